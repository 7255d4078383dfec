// pmutex.h: PMutex, the non-recursive lock behind tables, models, fit results and the trace log.
#pragma once

#include <pthread.h>

// One platform mutex with default attributes. Never lock it twice from one thread.
struct PMutex {
    pthread_mutex_t mutex;

    PMutex();
    ~PMutex();
    PMutex(const PMutex&) = delete;
    PMutex& operator=(const PMutex&) = delete;

    int lock();
    int unlock();
};
