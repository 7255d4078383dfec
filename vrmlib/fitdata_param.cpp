// Fit parameters: construction, ratio links, debug text, binary record, and the
// display names of the weighting modes.
#include <cmath>
#include <cstring>
#include <sstream>

#include "fitdata.h"
#include "kineticbase.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

// Older record versions that the reader still accepts.
enum {
    kVersionFullError = 20151105,  // errors were stored doubled
    kVersionShortNames = 20080407, // 16-byte names, errors stored doubled
};

// Copies a name into a field, zero-filling every unused byte so that saved records
// carry no stale memory and two saves of one record are identical.
void setName(char* field, const char* text) {
    memset(field, 0, PARAMNAME_MAXLEN);
    if (text) strncpy(field, text, PARAMNAME_MAXLEN - 1);
}

// A name field as it is to be written: its text, then zeros.
void writableName(const char* field, char* out) {
    memset(out, 0, PARAMNAME_MAXLEN);
    memcpy(out, field, strnlen(field, PARAMNAME_MAXLEN - 1));
}

// Reads n bytes of a stored name into a field, which ends terminated and zero-filled
// whatever the file held.
int readName(FILE* f, char* field, int n) {
    char raw[PARAMNAME_MAXLEN] = {0};
    if (fread(raw, 1, n, f) != (size_t)n) return 0;
    raw[PARAMNAME_MAXLEN - 1] = 0;
    setName(field, raw);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// ParamInfo
// ---------------------------------------------------------------------------

ParamInfo::ParamInfo() { clear(); }

ParamInfo::ParamInfo(const char* name_, double value, ::paramType type, constraintType ct) {
    clear();
    zassert(strlen(name_) < PARAMNAME_MAXLEN);
    setName(name, name_);
    initValue = bestFitVal = value;
    paramType = type;
    constraint = ct;
}

ParamInfo::ParamInfo(const ParamInfo& src) { copy(src); }

ParamInfo& ParamInfo::operator=(const ParamInfo& src) {
    copy(src);
    return *this;
}

// lb, ub and bestFitValLast are written before they are read; zeros keep them defined.
void ParamInfo::clear() {
    memset((void*)this, 0, sizeof *this);
    ratio = 1.0;
}

void ParamInfo::copy(const ParamInfo& src) {
    if (&src != this) memcpy((void*)this, (const void*)&src, sizeof *this);
}

int ParamInfo::usedByFit() const { return constraint != CT_RATIO && constraint != CT_FIXED; }

int ParamInfo::setRatioMaster(ParamInfo* master) {
    double r = master->initValue != 0.0 ? initValue / master->initValue : 0.0;
    if (!(r >= 0.0)) {
        trace("Fit parameter '%s' cannot follow '%s': their starting values %g and %g have "
              "opposite signs; it stays unlinked\n",
              name, master->name, initValue, master->initValue);
        return 0;
    }
    constraint = CT_RATIO;
    ratio = r;
    setName(ratioMasterParamName, master->name);
    return 1;
}

int setupRatioConstraints(ParamInfo** list, int n, ParamInfo* master) {
    if (n <= 0) return 0;
    if (!master) master = list[0];
    int refused = 0;
    for (int i = 0; i < n; i++) {
        if (list[i] != master && !list[i]->setRatioMaster(master)) refused++;
    }
    return refused;
}

std::string ParamInfo::to_debug_string() {
    std::ostringstream s;
    s << "Param Info Addr(" << (void*)this << "), name: " << name << ", INPUTS: [initValue"
      << initValue << ", constraint" << (int)constraint << ", paramType: " << paramType
      << ", ratioMasterParamName: " << ratioMasterParamName << ", ratio: " << ratio
      << ", lb, ub: (" << lb << ", " << ub << "), fitIndex: " << fitIndex
      << "]. OUTPUTS [betsFitVal: " << bestFitVal << ", bestFitValLast" << bestFitValLast
      << ", covarStdError: " << covarStdError << "]";
    return s.str();
}

int ParamInfo::saveBinary(FILE* f) {
    char n1[PARAMNAME_MAXLEN], n2[PARAMNAME_MAXLEN];
    writableName(name, n1);
    writableName(ratioMasterParamName, n2);
    int version = ParamInfo_Version, type = paramType, ct = constraint;
    int ok = fwrite(&version, 4, 1, f) == 1 && fwrite(n1, 1, sizeof n1, f) == sizeof n1 &&
             fwrite(&initValue, 8, 1, f) == 1 && fwrite(&type, 4, 1, f) == 1 &&
             fwrite(&ct, 4, 1, f) == 1 && fwrite(n2, 1, sizeof n2, f) == sizeof n2 &&
             fwrite(&ratio, 8, 1, f) == 1 && fwrite(&fitIndex, 4, 1, f) == 1 &&
             fwrite(&bestFitVal, 8, 1, f) == 1 && fwrite(&covarStdError, 8, 1, f) == 1;
    return ok && !ferror(f);
}

// Read into a fresh record and taken over whole, so a short or unknown record
// leaves this one as it was.
int ParamInfo::loadBinary(FILE* f, int swap) {
    int version = 0;
    if (!kineticRecordReadInt(f, swap, version)) return 0;
    if (version != ParamInfo_Version && version != kVersionFullError &&
        version != kVersionShortNames)
        return 0;
    int nameBytes = version == kVersionShortNames ? 16 : PARAMNAME_MAXLEN;
    ParamInfo p;
    int type = 0, ct = 0;
    int ok = readName(f, p.name, nameBytes) && kineticRecordReadDouble(f, swap, p.initValue) &&
             kineticRecordReadInt(f, swap, type) && kineticRecordReadInt(f, swap, ct) &&
             readName(f, p.ratioMasterParamName, nameBytes) && kineticRecordReadDouble(f, swap, p.ratio) &&
             kineticRecordReadInt(f, swap, p.fitIndex) && kineticRecordReadDouble(f, swap, p.bestFitVal) &&
             kineticRecordReadDouble(f, swap, p.covarStdError);
    if (!ok) return 0;
    p.paramType = type;
    p.constraint = (constraintType)ct;
    if (version != ParamInfo_Version) p.covarStdError *= 0.5;
    copy(p);
    return 1;
}

int fitParamNameFits(const char* name, const char* what, const char* source) {
    if (strlen(name) < (size_t)PARAMNAME_MAXLEN) return 1;
    trace("The fit parameter name '%s' made from the %s '%s' is too long: a fit parameter "
          "name has at most %d characters\n",
          name, what, source, PARAMNAME_MAXLEN - 1);
    return 0;
}

std::string fitInitCondParamName(const char* name, int experimentId, int mixstepId) {
    std::string s = name;
    s += "_e" + std::to_string(experimentId) + "_m" + std::to_string(mixstepId);
    return s;
}

// ---------------------------------------------------------------------------
// Weighting names
// ---------------------------------------------------------------------------

const char ntString[8][32] = {"Invalid",          "None",         "Sigma",
                              "SigmaAvg",         "SigmaAvgExternal", "SigmaAvgAFit",
                              "SigmaAvgAFitFamily", "MaxData"};

const char* getNormalizeTypeString(normalizeType t) { return ntString[(int)t + 1]; }

char* getNormalizeTypeString(v2::ZTLVec<normalizeType>& list, int* count) {
    static thread_local char buffer[512];
    buffer[0] = 0;
    int n = 0;
    bool seen[8] = {false};
    // Appends as much as fits: a long list of invalid values must not overrun.
    auto append = [](const char* text) {
        size_t used = strlen(buffer);
        if (used < sizeof buffer - 1) strncat(buffer, text, sizeof buffer - 1 - used);
    };
    for (size_t i = 0; i < list.size(); i++) {
        int t = (int)list[i];
        if (t == -1) continue;
        if (t < -1 || t > 6) {
            append("bugbugbug");
            n++;
            continue;
        }
        if (seen[t + 1]) continue;
        if (n > 0) append(" ");
        append(ntString[t + 1]);
        seen[t + 1] = true;
        n++;
    }
    if (count) *count = n;
    return buffer;
}
