#include "pmutex.h"

#include "zplatform.h"

PMutex::PMutex() {
    int err = pthread_mutex_init(&mutex, nullptr);
    zassert(!err && "mutex init failed");
}

PMutex::~PMutex() {
    int err = pthread_mutex_destroy(&mutex);
    zassert(!err && "mutex destroy failed");
}

int PMutex::lock() {
    // Only a lock that has to wait is counted, so an uncontended one costs nothing more.
    if (pthread_mutex_trylock(&mutex) == 0) return 0;
    waiting.fetch_add(1, std::memory_order_relaxed);
    int err = pthread_mutex_lock(&mutex);
    waiting.fetch_sub(1, std::memory_order_relaxed);
    zassert(!err && "mutex lock failed");
    return 0;
}

int PMutex::tryLock() { return pthread_mutex_trylock(&mutex) == 0 ? 1 : 0; }

int PMutex::unlock() {
    int err = pthread_mutex_unlock(&mutex);
    zassert(!err && "mutex unlock failed");
    return 0;
}
