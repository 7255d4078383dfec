// cpui_status.h: the status line under the control panel. It tells the user what a save or
// an export wrote, with every path, and why a figure was not drawn; it keeps the latest
// few lines so that a figure's failure and its export's confirmation are read together.
// Main thread only; other code queues "type=Kin_StatusLine text=..." instead.
#pragma once

#include <string>
#include <vector>

#include "zhashtable.h"

// Adds a line (the oldest falls off past a few) and shows the lines.
void statusLineAdd(const std::string& line);
// What the status line shows now, its lines joined by newlines.
std::string statusLineText();
// Empties the status line.
void statusLineClear();

// Notes the time an action starts and the folders it may write in: the folder of the
// message's "filespec" and the "Text & cfg files" beside it, and its "plotcfg". When it
// ends (goes out of scope), adds "<what>: " and every file of those that was written
// since, or nothing when no file was written (the action was refused or failed).
//
// An export whose files the export thread writes reports what its own job wrote instead
// (forJob, then jobWrote from the job's done), never another export's files of the same
// folder; a job that ends without writing, or is dropped before its done (the program ends),
// says "<what> not written: <its file>", with "exported" left out of what.
struct WrittenFilesReport {
    WrittenFilesReport(const char* what, const std::string& filespec, const std::string& plotCfg = "");
    WrittenFilesReport(const char* what, ZHashTable* msg);
    ~WrittenFilesReport();
    WrittenFilesReport(const WrittenFilesReport&) = delete;
    WrittenFilesReport& operator=(const WrittenFilesReport&) = delete;

    void forJob() { ofJob = 1; }
    void jobWrote(const std::vector<std::string>& paths) { written = paths; }

    std::string what;
    std::string filespec;
    std::vector<std::string> folders;
    std::string plotCfg;
    long long startNs;
    int ofJob = 0;
    std::vector<std::string> written;  // of a job: the paths it wrote
};

// Where paths lie, for the status line: "N files in <folder>" for one folder; for several,
// one such part per folder, parents first, a folder inside the first named from it
// ("1 file in /p, 6 files in its Text & cfg files").
std::string writtenFilesPlaces(const std::vector<std::string>& paths);

// The files, in the order of the folders and by name within one, that were written in
// folders at or after startNs (nanoseconds since the epoch).
std::vector<std::string> filesWrittenSince(const std::vector<std::string>& folders, long long startNs);
