// cpui_status.cpp: the status line under the control panel and the report of the files an
// action wrote. Files are found by their modification time rather than named by every
// writer: a save or export writes through many writers (text, settings, the figure script)
// and the user needs each path, including those the plotting bridge chose.
#include "cpui_status.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <deque>

#include "zmsg.h"
#include "zui.h"

namespace {

const size_t kLinesKept = 4;
const char* const kStatusWidget = "kinStatusLine";
std::deque<std::string> gLines;

void showLines() {
    ZUI* line = ZUI::zuiFindByName(kStatusWidget);
    if (!line) return;
    line->putS("text", statusLineText().c_str());
    line->putI("hidden", gLines.empty());
    ZUI::layoutRequest();
    line->dirty(0, 0, 0, 0);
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
    gLines.push_back(line);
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

WrittenFilesReport::WrittenFilesReport(const char* what_, const std::string& filespec, const std::string& plotCfg_)
    : what(what_), plotCfg(plotCfg_), startNs(nowNs()) {
    if (filespec.empty()) return;
    std::string folder = folderOf(filespec);
    folders = {folder, joined(folder, "Text & cfg files")};
}

WrittenFilesReport::WrittenFilesReport(const char* what_, ZHashTable* msg)
    : WrittenFilesReport(what_, msg->getS("filespec", ""), msg->getS("plotcfg", "")) {}

WrittenFilesReport::~WrittenFilesReport() {
    std::vector<std::string> written = filesWrittenSince(folders, startNs);
    if (written.empty()) return;
    // The settings file was written as the file was chosen, just before the export itself.
    struct stat st;
    if (!plotCfg.empty() && plotCfg != "none" && stat(plotCfg.c_str(), &st) == 0 &&
        std::find(written.begin(), written.end(), plotCfg) == written.end())
        written.push_back(plotCfg);
    std::string line = what + ":";
    for (size_t i = 0; i < written.size(); i++) line += (i ? "; " : " ") + written[i];
    statusLineAdd(line);
}
