// pmutex.h: PMutex, the non-recursive lock behind tables, models, fit results and the trace log.
//
// Threads: Any thread. Every lock of the system is non-recursive; where two are taken, the
// order the model headers give holds (a system's structure mutex before its
// simulation-state mutex, an experiment's trace mutexes inside both).
#pragma once

#include <pthread.h>

#include <atomic>

// One platform mutex with default attributes. Never lock it twice from one thread.
struct PMutex {
    pthread_mutex_t mutex;
    std::atomic<int> waiting{0};  // threads blocked in lock() now: a long holder may give way

    PMutex();
    ~PMutex();
    PMutex(const PMutex&) = delete;
    PMutex& operator=(const PMutex&) = delete;

    int lock();
    // 1 when the lock was free and is now held; 0 (not held, nothing waits) when taken.
    int tryLock();
    int unlock();
    int waiters() const { return waiting.load(std::memory_order_relaxed); }
};

// Holds a PMutex for the life of a scope, so every early return unlocks it.
// A null mutex is allowed and locks nothing (callers whose lock is optional).
struct PMutexLock {
    PMutex* held;

    explicit PMutexLock(PMutex& m) : held(&m) { held->lock(); }
    explicit PMutexLock(PMutex* m) : held(m) { if (held) held->lock(); }
    ~PMutexLock() { if (held) held->unlock(); }
    PMutexLock(const PMutexLock&) = delete;
    PMutexLock& operator=(const PMutexLock&) = delete;
};
