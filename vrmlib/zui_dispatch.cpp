// zui_dispatch.cpp: the "default" handler the application frame installs: messages
// for other processes leave through their connections, the rest go into the widget tree.
#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zmsgzocket.h"
#include "zui.h"

namespace {

// Page up and down carry no position: unbound and unused, they go down the tree at the
// pointer's, so that the panel under it turns a page as the wheel would scroll it.
void dispatchPageKey(ZHashTable* msg) {
    int page = zMsgIs(msg, "Key") && (msg->isS("which", "pageup") || msg->isS("which", "pagedown"));
    if (!page || zMsgUsed(msg) || msg->has("x")) return;
    ZUI* root = ZUI::zuiFindByName("root");
    if (!root) return;
    msg->putI("x", zMouseMsgX);
    msg->putI("y", zMouseMsgY);
    root->dispatch(msg);
}

}  // namespace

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
    if (ZUI::modalStackTop == 0) dispatchPageKey(msg);
}
