// cpui_status.cpp: the status line under the control panel and the report of the files an
// action wrote. Files are found by their modification time rather than named by every
// writer: a save or export writes through many writers (text, settings, the figure script)
// and the user needs each path, including those the plotting bridge chose.
#include "cpui_status.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <deque>
#include <utility>

#include "zglfont.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// Three lines leave the control panel most of the window; older lines stay in the trace.
const size_t kLinesKept = 3;
const char* const kStatusWidget = "kinStatusLine";
const char* const kStatusGround = "kinStatusBlock";
std::deque<std::string> gLines;

void showLines() {
    ZUI* line = ZUI::zuiFindByName(kStatusWidget);
    if (!line) return;
    line->putS("text", statusLineText().c_str());
    line->putI("hidden", gLines.empty());
    if (ZUI* ground = ZUI::zuiFindByName(kStatusGround)) ground->putI("hidden", gLines.empty());
    ZUI::layoutRequest();
    line->dirty(0, 0, 0, 0);
}

float textWidth(const std::string& text, const std::string& font) {
    float w = 0, h = 0, d = 0;
    zglFontGetDim(text.c_str(), w, h, d, font.c_str());
    return w;
}

// The line with drop characters of [from, to) replaced by "...": a third of what stays of
// that stretch before the gap, the rest after it.
std::string withGap(const std::string& line, size_t from, size_t to, size_t drop) {
    size_t kept = to - from - drop;
    size_t before = kept / 3;
    return line.substr(0, from + before) + "..." + line.substr(to - (kept - before));
}

// The fewest characters of [from, to) to leave out for the line to fit, or npos.
size_t fewestToDrop(const std::string& line, size_t from, size_t to, float width, const std::string& font) {
    if (textWidth(withGap(line, from, to, to - from), font) > width) return std::string::npos;
    size_t lo = 0, hi = to - from;
    while (lo < hi) {
        size_t drop = (lo + hi) / 2;
        if (textWidth(withGap(line, from, to, drop), font) <= width) hi = drop; else lo = drop + 1;
    }
    return lo;
}

// A line wider than the block loses characters from the folders of the path that follows
// its "<what>: ", so that the action, the file's name and what follows it (a reason) stay
// in view; a line that still does not fit loses them from all that follows the action.
std::string fittedToWidth(const std::string& line, float width, const std::string& font) {
    if (width <= 0 || textWidth(line, font) <= width) return line;
    size_t head = line.find(": ");
    head = head == std::string::npos ? 0 : head + 2;
    // "N files in " stays whole before the folder it counts.
    size_t digits = head;
    while (digits < line.size() && isdigit((unsigned char)line[digits])) digits++;
    for (const char* counted : {" files in ", " file in "})
        if (digits > head && line.compare(digits, strlen(counted), counted) == 0) head = digits + strlen(counted);
    size_t lastSlash = line.rfind('/');
    if (lastSlash != std::string::npos && lastSlash > head) {
        size_t drop = fewestToDrop(line, head, lastSlash, width, font);
        if (drop != std::string::npos) return withGap(line, head, lastSlash, drop);
    }
    size_t drop = fewestToDrop(line, head, line.size(), width, font);
    return drop == std::string::npos ? line : withGap(line, head, line.size(), drop);
}

// What one message shows: a line of its own, whatever the width of the block.
std::string shownLine(const std::string& text) {
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    ZUI* widget = ZUI::zuiFindByName(kStatusWidget);
    if (!widget) return line;
    return fittedToWidth(line, widget->getF("layout_forceW", 0), widget->getS("font", "controls"));
}

// The kernel stamps files with its coarse clock: the start is read from the same clock, so
// a file written after it is never stamped before it.
long long nowNs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long modifiedNs(const struct stat& st) {
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "." ? name : folder + (folder.back() == '/' ? "" : "/") + name;
}

void handleKin_StatusLine(ZHashTable* msg) { statusLineAdd(msg->getS("text", "")); }
ZMsgRegister registerStatusLine("Kin_StatusLine", handleKin_StatusLine);

}  // namespace

void statusLineAdd(const std::string& line) {
    if (line.empty()) return;
    trace("status: %s\n", line.c_str());
    gLines.push_back(shownLine(line));
    while (gLines.size() > kLinesKept) gLines.pop_front();
    showLines();
}

std::string statusLineText() {
    std::string text;
    for (const std::string& l : gLines) text += (text.empty() ? "" : "\n") + l;
    return text;
}

void statusLineClear() {
    gLines.clear();
    showLines();
}

std::vector<std::string> filesWrittenSince(const std::vector<std::string>& folders, long long startNs) {
    std::vector<std::string> written;
    for (const std::string& folder : folders) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) continue;
        std::vector<std::string> names;
        while (dirent* e = readdir(dir)) {
            std::string path = joined(folder, e->d_name);
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && modifiedNs(st) >= startNs) names.push_back(path);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& n : names)
            if (std::find(written.begin(), written.end(), n) == written.end()) written.push_back(n);
    }
    return written;
}

WrittenFilesReport::WrittenFilesReport(const char* what_, const std::string& filespec_, const std::string& plotCfg_)
    : what(what_), filespec(filespec_), plotCfg(plotCfg_), startNs(nowNs()) {
    if (filespec.empty()) return;
    std::string folder = folderOf(filespec);
    folders = {folder, joined(folder, "Text & cfg files")};
}

WrittenFilesReport::WrittenFilesReport(const char* what_, ZHashTable* msg)
    : WrittenFilesReport(what_, msg->getS("filespec", ""), msg->getS("plotcfg", "")) {}

WrittenFilesReport::~WrittenFilesReport() {
    if (ofJob && written.empty()) {
        if (filespec.empty()) return;
        std::string action = what;
        const std::string verb = " exported";
        if (action.size() > verb.size() && action.compare(action.size() - verb.size(), verb.size(), verb) == 0)
            action.erase(action.size() - verb.size());
        statusLineAdd(action + " not written: " + filespec);
        return;
    }
    if (!ofJob) written = filesWrittenSince(folders, startNs);
    if (written.empty()) return;
    // The settings file was written as the file was chosen, just before the export itself.
    struct stat st;
    if (!plotCfg.empty() && plotCfg != "none" && stat(plotCfg.c_str(), &st) == 0 &&
        std::find(written.begin(), written.end(), plotCfg) == written.end())
        written.push_back(plotCfg);
    // The block gets the file, or the folder and how many; the trace keeps every path.
    std::string all = what + ":";
    for (size_t i = 0; i < written.size(); i++) all += (i ? "; " : " ") + written[i];
    if (written.size() == 1) {
        statusLineAdd(all);
        return;
    }
    traceNoFormat(("written: " + all + "\n").c_str());
    statusLineAdd(what + ": " + writtenFilesPlaces(written));
}

std::string writtenFilesPlaces(const std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, int>> places;  // folder, files in it
    for (const std::string& p : paths) {
        std::string folder = folderOf(p);
        auto at = std::find_if(places.begin(), places.end(), [&](const auto& f) { return f.first == folder; });
        if (at == places.end()) places.emplace_back(folder, 1);
        else at->second++;
    }
    // A folder sorts before the folders inside it, so those can be named from it.
    std::sort(places.begin(), places.end());
    std::string text;
    for (const auto& [folder, count] : places) {
        std::string where = folder;
        const std::string& first = places[0].first;
        std::string prefix = first == "/" ? first : first + "/";
        // A folder inside the first is named from it: that name is what the user looks for
        // beside the chosen file, and the first's path says where it lies.
        if (&folder != &places[0].first && folder.compare(0, prefix.size(), prefix) == 0)
            where = "its " + folder.substr(prefix.size());
        text += (text.empty() ? "" : ", ") + std::to_string(count) + (count == 1 ? " file in " : " files in ") + where;
    }
    return text;
}
