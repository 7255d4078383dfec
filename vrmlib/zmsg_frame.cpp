// zmsg_frame.cpp: the two services the application frame lends the queue: the
// process-wide queue lock and the "default" handler.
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

// Sockets and the widget tree hook in here once they exist; until then nothing
// claims a message, so its type handler always runs.
void defaultDispatch(ZHashTable* msg) { (void)msg; }
