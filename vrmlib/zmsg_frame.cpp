// zmsg_frame.cpp: the two services the application frame lends the queue: the
// process-wide queue lock and the "default" handler.
#include <pthread.h>

#include "zmsg.h"
#include "zmsgzocket.h"
#include "zplatform.h"

namespace {

// Default attributes: not recursive, so code holding the lock must never queue.
pthread_mutex_t msgQueueMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void msgQueueMutexFunc(int lock) {
    int err = lock ? pthread_mutex_lock(&msgQueueMutex) : pthread_mutex_unlock(&msgQueueMutex);
    zassert(!err);
}

// Messages for other processes leave through their connections (and are then
// claimed); the widget tree hooks in here once it exists.
void defaultDispatch(ZHashTable* msg) {
    ZMsgZocket::dispatch(msg);
}
