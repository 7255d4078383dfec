// Small helpers of the plug-in.
#include "kin_util.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int allowNegativeObservableConstant(const char* name) {
    if (!name) return 0;
    return strncmp(name, "offset_", 7) == 0 || strncmp(name, "svd_", 4) == 0;
}

// Rounded before it is split, so 59.6 s reads "1m0s" and never "60s".
const char* secondsToHMSString(double seconds) {
    thread_local char buf[64];
    double whole = std::round(seconds);
    if (!std::isfinite(whole) || whole < 0.0 || whole > 1e15) {
        snprintf(buf, sizeof buf, "%gs", seconds);
        return buf;
    }
    long long total = (long long)whole;
    long long h = total / 3600, m = (total % 3600) / 60, s = total % 60;
    int n = 0;
    if (h > 0) n = snprintf(buf, sizeof buf, "%lldh%lldm", h, m);
    else if (m > 0) n = snprintf(buf, sizeof buf, "%lldm", m);
    snprintf(buf + n, sizeof buf - (size_t)n, "%llds", s);
    return buf;
}

std::string attributeText(ZHashTable& table, const char* key, const char* dflt) {
    table.lock();
    const char* s = table.getSLocked(key, dflt);
    std::string text = s ? s : "";
    table.unlock();
    return text;
}

double attributeNumber(ZHashTable& table, const char* key, double dflt) {
    switch (table.getType(key)) {
        // The record is there: no default is read (and a NaN default has no int).
        case zhS32: return table.getI(key, 0);
        case zhU32: return table.getU(key, 0);
        case zhS64: return (double)table.getL(key, 0);
        case zhFLT: return table.getF(key, (float)dflt);
        case zhDBL: return table.getD(key, dflt);
        case zhSTR: {
            std::string text = attributeText(table, key, "");
            char* end = nullptr;
            double v = strtod(text.c_str(), &end);
            return end != text.c_str() && std::isfinite(v) ? v : dflt;
        }
        default: return dflt;
    }
}

int attributeInt(ZHashTable& table, const char* key, int dflt) {
    if (table.getType(key) == zhS32) return table.getI(key, dflt);
    double v = attributeNumber(table, key, dflt);
    return v >= -2147483648.0 && v <= 2147483647.0 ? (int)v : dflt;
}

std::string lookedForFromText(const std::string& path) {
    if (path.empty() || path[0] == '/') return "";
    // A working folder may be longer than any fixed buffer: the buffer grows until it fits.
    std::vector<char> cwd(1024);
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE || cwd.size() > (1u << 20)) return "";
        cwd.resize(cwd.size() * 2);
    }
    return std::string(" (looked for from ") + cwd.data() + ")";
}
