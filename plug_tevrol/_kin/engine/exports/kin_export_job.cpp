// kin_export_job.cpp: the export thread and its queue of jobs.
#include "kin_export_job.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "zfilereplace.h"
#include "zmsg.h"
#include "ztrace.h"

namespace {

// The state shared by the main and export threads; mutex guards the lists and both flags. A job
// passes from waiting to the export thread's own pointer and then to ended, so one side at a time
// owns it.
struct ExportQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<KinExportJob>> waiting, ended;
    int working = 0;  // a job is out of waiting and not yet in ended
    int stop = 0;
    std::thread thread;
    // A program that ends without the plug-in's shutdown still joins the thread.
    ~ExportQueue() {
        {
            // This lock ends before the join, since the export thread needs the mutex to see stop
            // and leave.
            std::lock_guard<std::mutex> lock(mutex);
            stop = 1;
            wake.notify_all();
        }
        if (thread.joinable()) thread.join();
    }
};

ExportQueue& queue() {
    static ExportQueue q;
    return q;
}

int writeText(const KinExportJob::File& f) {
    return zFileWriteReplacing(f.path.c_str(), "w", [&](FILE* out) {
        // A short write returns 0, which makes the replacement fail; an empty text counts as
        // written.
        return fwrite(f.text.data(), 1, f.text.size(), out) == f.text.size() ? 1 : 0;
    });
}

// The steps of one job, reading and writing only the job.
void runSteps(KinExportJob& job, ExportQueue& q) {
    auto failed = [&](const std::string& path) {
        job.failedPath = path;
        job.failedErrno = errno;
    };
    for (const KinExportJob::File& f : job.files) {
        // The first failure ends the job. If the second of two files fails, written holds the
        // first, and no matrix is saved or script run.
        if (!writeText(f)) return failed(f.path);
        job.written.push_back(f.path);
    }
    for (const auto& m : job.matrices) {
        if (!m.second.saveCSV(m.first.c_str())) return failed(m.first);
        job.written.push_back(m.first);
    }
    for (PythonRun& run : job.runs) {
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            // Stop is checked between scripts, and the lock is released before each run so that
            // the main thread can queue meanwhile.
            if (q.stop) return;
        }
        pythonExecuteRun(run);
        job.runsDone++;
    }
}

void exportThread() {
    ExportQueue& q = queue();
    for (;;) {
        std::unique_ptr<KinExportJob> job;
        {
            std::unique_lock<std::mutex> lock(q.mutex);
            // The condition is tested before sleeping and after each wake, so a job queued earlier
            // is not missed. Stop takes precedence over waiting jobs.
            q.wake.wait(lock, [&] { return q.stop || !q.waiting.empty(); });
            if (q.stop) return;
            job = std::move(q.waiting.front());
            q.waiting.pop_front();
            // Set under the lock that removed the job, so kinExportPending finds no gap between
            // the two.
            q.working = 1;
        }
        try {
            runSteps(*job, q);
        } catch (...) {
            trace("export thread: a step failed with an exception\n");
            if (job->failedPath.empty()) job->failedPath = "?";
        }
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            q.ended.push_back(std::move(job));
            q.working = 0;
        }
        // Sent after the job is in ended, so the handler finds it there.
        zMsgQueue("type=Kin_ExportDone");
    }
}

void handleKin_ExportDone(ZHashTable*) { kinExportCollect(); }
ZMsgRegister registerExportDone("Kin_ExportDone", handleKin_ExportDone);

}  // namespace

void kinExportQueue(KinExportJob job) {
    ExportQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    // Lets the queue be used again after a shutdown; the joined thread is then replaced below.
    q.stop = 0;
    q.waiting.push_back(std::make_unique<KinExportJob>(std::move(job)));
    if (!q.thread.joinable()) q.thread = std::thread(exportThread);
    q.wake.notify_one();
}

void kinExportCollect() {
    ExportQueue& q = queue();
    for (;;) {
        std::unique_ptr<KinExportJob> job;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.ended.empty()) return;
            job = std::move(q.ended.front());
            q.ended.pop_front();
        }
        // Called without the lock, so done may queue another job without deadlock. The job is
        // destroyed after this turn, so done must not keep its reference.
        if (job->done) job->done(*job);
    }
}

int kinExportPending() {
    ExportQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return !q.waiting.empty() || q.working || !q.ended.empty();
}

void kinExportShutdown() {
    ExportQueue& q = queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.stop = 1;
        q.wake.notify_all();
    }
    // Joined outside the lock, which the export thread still needs to hand over its last job.
    if (q.thread.joinable()) q.thread.join();
    // Declared outside the locked block, so the leftover jobs are destroyed after the mutex is
    // released.
    std::deque<std::unique_ptr<KinExportJob>> left, ended;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        left.swap(q.waiting);
        ended.swap(q.ended);
    }
}
