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
    int err = pthread_mutex_lock(&mutex);
    zassert(!err && "mutex lock failed");
    return 0;
}

int PMutex::unlock() {
    int err = pthread_mutex_unlock(&mutex);
    zassert(!err && "mutex unlock failed");
    return 0;
}
