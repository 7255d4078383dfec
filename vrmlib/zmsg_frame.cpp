// zmsg_frame.cpp: the two services the application frame lends the queue: the
// process-wide queue lock and the "default" handler.
#include <pthread.h>

#include "zmsg.h"
#include "zmsgzocket.h"
#include "zplatform.h"
#include "zui.h"

namespace {

// Default attributes: not recursive, so code holding the lock must never queue.
pthread_mutex_t msgQueueMutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void msgQueueMutexFunc(int lock) {
    int err = lock ? pthread_mutex_lock(&msgQueueMutex) : pthread_mutex_unlock(&msgQueueMutex);
    zassert(!err);
}

// Messages for other processes leave through their connections (and are then
// claimed); the rest are routed into the widget tree once there is one.
void defaultDispatch(ZHashTable* msg) {
    ZMsgZocket::dispatch(msg);
    if (zMsgUsed(msg) || ZUI::zuiByNameHash.numRecords == 0) return;
    ZUI::zuiDispatchTree(msg);
    // The wheel arrives as a "Key" message, which routing offers to key bindings
    // only; unbound, it goes down the tree so that the panel under the pointer scrolls.
    int wheel = zMsgIs(msg, "Key") && (msg->isS("which", "wheelforward") || msg->isS("which", "wheelbackward"));
    if (wheel && !zMsgUsed(msg)) {
        if (ZUI* root = ZUI::zuiFindByName("root")) root->dispatch(msg);
    }
}
