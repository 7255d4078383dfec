// kin_export_job.h: exports whose writing and figure scripts run on a thread of their own,
// so that the window never waits on one. The main thread fills a job with copies of what it
// exports (texts, matrices) and prepared script runs; the export thread writes the files,
// then runs the scripts, reading nothing but the job: a save meanwhile writes what it would
// have written without the export, and nothing of the project is held. Jobs run one after
// another in the order they were queued. When a job's steps have ended, its done runs on
// the main thread ("Kin_ExportDone", queued by the export thread, collects it).
//
// Threads: kinExportQueue, kinExportCollect, kinExportShutdown and kinExportPending on the
// main thread; the steps on the export thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kin_python.h"
#include "zmat.h"

struct KinExportJob {
    struct File {
        std::string path, text;
    };
    // Written first, each whole or not at all (through a temporary file).
    std::vector<File> files;
    // Then saved as CSV.
    std::vector<std::pair<std::string, ZMat>> matrices;
    // Then run; a file or matrix that could not be written skips them.
    std::vector<PythonRun> runs;
    // Left by the export thread: the first path that could not be written and its errno;
    // empty when every one was.
    std::string failedPath;
    int failedErrno = 0;
    // How many runs were executed (their statuses are in runs).
    int runsDone = 0;
    // Left by the export thread: the files and matrices it wrote, in their order.
    std::vector<std::string> written;
    // Main thread, once the steps have ended; may be empty.
    std::function<void(KinExportJob&)> done;
};

// Queues the job; the export thread starts with the first.
void kinExportQueue(KinExportJob job);
// Calls done of every job whose steps have ended, in their order.
void kinExportCollect();
// 1 while a queued job has not had its done called.
int kinExportPending();
// At the program's end: skips the steps not begun, waits for the one under way, joins the
// export thread. The dones of the jobs left are not called.
void kinExportShutdown();
