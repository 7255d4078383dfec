// The frame's "default" handler: messages for other processes leave through the
// message sockets and never reach the widget tree; the rest are routed into the tree
// once it exists, and an unbound wheel goes down from the root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zmsg.h"
#include "zmsgzocket.h"
#include "zui.h"
#include "zui_fixture.h"

namespace {

using Log = std::vector<std::string>;

class DefaultHandler : public ZuiTest {
  protected:
    void TearDown() override {
        while (ZMsgZocket::listCount > 0) delete ZMsgZocket::list[0];
        ZuiTest::TearDown();
    }
    static int used(const char* text) {
        ZHashTable* m = zHashTable("%s", text);
        defaultDispatch(m);
        int u = m->getI("__used__", 0);
        delete m;
        return u;
    }
};

TEST_F(DefaultHandler, WithoutWidgetsNothingTakesTheMessage) {
    EXPECT_EQ(used("type=Ping toZUI=panel"), 0);
    EXPECT_TRUE(ZUIRecorder::log().empty());
}

TEST_F(DefaultHandler, TreeMessagesReachTheirWidget) {
    ZUIRecorder* root = make("root");
    make("panel", root)->putS("consume", "Ping");
    EXPECT_EQ(used("type=Ping toZUI=panel"), 1);
    EXPECT_EQ(ZUIRecorder::log(), (Log{"panel:Ping"}));
}

TEST_F(DefaultHandler, MessageForAConnectionNeverReachesTheTree) {
    ZUIRecorder* root = make("root");
    make("panel", root)->putS("consume", "Ping");
    ZMsgZocket* listener = new ZMsgZocket("tcp://127.0.0.1:0", ZO_TCP | ZO_LISTENING | ZO_NONBLOCKING, nullptr, nullptr);
    ASSERT_TRUE(listener->isOpen());
    std::string text = "type=Ping toZUI=panel toRemote=" + std::to_string(listener->id);
    EXPECT_EQ(used(text.c_str()), 1);
    EXPECT_TRUE(ZUIRecorder::log().empty());
}

TEST_F(DefaultHandler, UnboundWheelGoesDownFromTheRoot) {
    ZUIRecorder* root = make("root");
    root->w = 100;
    root->h = 100;
    used("type=Key which=wheelforward");
    ASSERT_FALSE(ZUIRecorder::log().empty());
    EXPECT_EQ(ZUIRecorder::log().back(), "root:Key");
}

}  // namespace
