#include "filedialog_native.h"

#include "zfilespec.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztrace.h"

#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Room for any path the system can name, and the answer line around it.
const int kAnswerSize = 8192;

int limitsToType(const char* extension) {
    return extension && *extension && *extension != '*';
}

// How often a shown panel is looked at while it runs.
const int kWatchIntervalMs = 100;

ZFilePanelAreaFn panelArea = nullptr;
ZFilePanelKeepInsideFn panelKeepInside = nullptr;

struct Watch {
    ZFilePanelArea area;
};

void keepPanelInside(int pid, void* context) {
    if (panelKeepInside) panelKeepInside(pid, &((Watch*)context)->area);
}

// The chosen path in out, or 0 when the user cancelled or no panel could be shown.
// The desktop chooser takes its own size from its font, whatever it is asked, so it is
// watched while shown and brought inside the screen it opens on.
int askPanel(const std::vector<std::string>& args, const ZFilePanelArea* area, char* out, int outSize) {
    const char* answer = getenv(FILE_PANEL_ANSWER_VARIABLE);
    if (answer) {
        if ((int)strlen(answer) >= outSize) return 0;
        strcpy(out, answer);
        return *out != 0;
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int truncated = 0;
    Watch watch;
    if (area) watch.area = *area;
    int status = area && panelKeepInside
                     ? zPlatformSystemCaptureWatching(argv.data(), out, outSize, &truncated, keepPanelInside, &watch,
                                                    kWatchIntervalMs)
                     : zPlatformSystemCapture(argv.data(), out, outSize, &truncated);
    if (status == -1 || !WIFEXITED(status)) {
        trace("file panel: zenity could not be run\n");
        return 0;
    }
    if (WEXITSTATUS(status) == 1) return 0;  // the user cancelled
    if (WEXITSTATUS(status) != 0 || truncated) {
        trace("file panel: zenity gave no usable answer (status %d)\n", WEXITSTATUS(status));
        return 0;
    }
    size_t len = strlen(out);
    if (len > 0 && out[len - 1] == '\n') out[--len] = 0;
    return len > 0;
}

// Queues okMessage with the options and the quoted path, or the cancel text. The
// cancel text is data, never a format: a '%' in it must not read arguments.
void answer(int chosen, char* path, const char* options, const char* okMessage,
            const char* cancelMessage) {
    if (chosen && okMessage) {
        // Backslashes are escaped too, so that a path holding "\'" or ending in "\"
        // reads back unchanged and cannot close the quoted value early.
        const char* quoted = escapeQuotes(path, 1);
        if (snprintf(nullptr, 0, "%s %s filespec='%s'", okMessage, options, quoted) < ZMSG_TEXT_SIZE) {
            zMsgQueue("%s %s filespec='%s'", okMessage, options, quoted);
            return;
        }
        trace("file panel: the chosen path is too long for a message\n");
        chosen = 0;
    }
    if (!chosen && cancelMessage) zMsgQueue("%s", cancelMessage);
}

std::string folderWithSlash(const char* folder) {
    std::string f = folder ? folder : "";
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

// A save panel limited to a type names files of that type. Returns 1 when it added the
// extension.
int addExtension(char* path, int size, const char* extension) {
    if (!limitsToType(extension)) return 0;
    size_t len = strlen(path), extLen = strlen(extension);
    if (len > extLen && path[len - extLen - 1] == '.' && !strcasecmp(path + len - extLen, extension)) {
        return 0;
    }
    if ((int)(len + extLen + 2) > size) return 0;
    path[len] = '.';
    strcpy(path + len + 1, extension);
    return 1;
}

int exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

}  // namespace

void zFilePanelSetHooks(ZFilePanelAreaFn where, ZFilePanelKeepInsideFn keepInside) {
    panelArea = where;
    panelKeepInside = keepInside;
}

void zFilePanelGetHooks(ZFilePanelAreaFn* where, ZFilePanelKeepInsideFn* keepInside) {
    *where = panelArea;
    *keepInside = panelKeepInside;
}

std::vector<std::string> zFilePanelArgs(char kind, const char* folder, const char* file,
                                        const char* extension, const ZFilePanelArea* area) {
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (kind == 's') {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (kind == 'd') args.push_back("--directory");
    std::string start = folderWithSlash(folder) + (kind == 's' && file ? file : "");
    if (!start.empty()) args.push_back("--filename=" + start);
    if (kind != 'd' && limitsToType(extension)) args.push_back(std::string("--file-filter=*.") + extension);
    if (area && area->w > 0 && area->h > 0) {
        int w = area->w - 2 * kFilePanelMargin, h = area->h - 2 * kFilePanelMargin;
        args.push_back("--width=" + std::to_string(w > 1 ? w : 1));
        args.push_back("--height=" + std::to_string(h > 1 ? h : 1));
    }
    return args;
}

namespace {

// Shows the panel on the screen the window is on; 1 with the chosen path in out.
int showPanel(char kind, const char* folder, const char* file, const char* extension, char* out, int outSize) {
    ZFilePanelArea area;
    int known = panelArea && panelArea(&area) && area.w > 0 && area.h > 0;
    std::vector<std::string> args = zFilePanelArgs(kind, folder, file, extension, known ? &area : nullptr);
    return askPanel(args, known ? &area : nullptr, out, outSize);
}

}  // namespace

void GetOpenFileFromUser(const char*, const char* folder, const char*, const char* extension,
                         const char* okMessage, const char* cancelMessage) {
    char path[kAnswerSize];
    int chosen = showPanel('o', folder, nullptr, extension, path, sizeof path);
    answer(chosen, path, "osx=1", okMessage, cancelMessage);
}

void GetFolderFromUser(const char*, const char* folder, const char* okMessage, const char* cancelMessage) {
    char path[kAnswerSize];
    int chosen = showPanel('d', folder, nullptr, nullptr, path, sizeof path);
    answer(chosen, path, "osx=1", okMessage, cancelMessage);
}

void GetSaveFileFromUser(const char*, const char* folder, const char* file, const char* extension,
                         const char* okMessage, const char* cancelMessage) {
    char path[kAnswerSize];
    int chosen = showPanel('s', folder, file, extension, path, sizeof path);
    // The panel asked before replacing the name the user gave; a file that only the added
    // extension names was never asked about, so the answer leaves the question to the caller.
    int confirmed = !(chosen && addExtension(path, sizeof path, extension) && exists(path));
    answer(chosen, path, confirmed ? "overwriteExisting=1 osx=1" : "osx=1", okMessage, cancelMessage);
}

void chooseFileNative(const char* prompt, const char* path, int isOpen, const char* okMessage,
                      const char* cancelMessage) {
    ZFileSpec parts(path ? path : "", 1);
    char folder[ZFileSpec::kLen * 2], file[ZFileSpec::kLen], extension[ZFileSpec::kLen];
    snprintf(folder, sizeof folder, "%s%s", parts.getDrive(), parts.getDir(-1));
    folder[ZFileSpec::kLen - 1] = 0;
    snprintf(file, sizeof file, "%s", parts.getFile(1));
    snprintf(extension, sizeof extension, "%s", parts.getExt());
    if (isOpen) {
        GetOpenFileFromUser(prompt, folder, file, extension, okMessage, cancelMessage);
    } else {
        GetSaveFileFromUser(prompt, folder, file, extension, okMessage, cancelMessage);
    }
}
