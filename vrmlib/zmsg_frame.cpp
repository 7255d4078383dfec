// zmsg_frame.cpp: the service the application frame lends the queue: the process-wide
// queue lock. (Its "default" handler routes into the widget tree: zui_dispatch.cpp.)
#include <pthread.h>

#include "zmsg.h"
#include "zplatform.h"

namespace {

// Default attributes: not recursive, so code holding the lock must never queue.
pthread_mutex_t msgQueueMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void msgQueueMutexFunc(int lock) {
    int err = lock ? pthread_mutex_lock(&msgQueueMutex) : pthread_mutex_unlock(&msgQueueMutex);
    zassert(!err);
}
