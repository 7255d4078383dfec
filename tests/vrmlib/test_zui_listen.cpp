// Listening: an unaddressed message reaches only the widgets whose class registered its
// type, in the walk's order; addressed messages and unregistered classes keep the old way.
#include <string>
#include <vector>

#include "zui_fixture.h"

namespace {

using Log = std::vector<std::string>;

Log& probeLog() {
    static Log entries;
    return entries;
}

// Logs "name:type" for every message its handleMsg is given.
struct ZUIListenProbe : ZUI {
    ZUI_CLASS_CREATE(ZUIListenProbe)
    ZUIListenProbe(const char* c, const char* s) : ZUI(c, s) {}
    ZUIListenProbe(const ZUIListenProbe&) = default;
    void handleMsg(ZHashTable* m) override {
        probeLog().push_back(std::string(name) + ":" + m->getS("type", ""));
        if (isS("consume", m->getS("type", ""))) zMsgMarkUsed(m);
        ZUI::handleMsg(m);
    }
    static ZUIListenProbe templateCopy;
};
ZUIListenProbe ZUIListenProbe::templateCopy("ZUIListenProbe", "ZUI");
ZUIListen listenProbe("ZUIListenProbe", "ProbePing ProbeClaim");

// Registers nothing of its own: it takes what its ancestor registered.
struct ZUIListenProbeChild : ZUIListenProbe {
    ZUI_CLASS_CREATE(ZUIListenProbeChild)
    ZUIListenProbeChild(const char* c, const char* s) : ZUIListenProbe(c, s) {}
    ZUIListenProbeChild(const ZUIListenProbeChild&) = default;
    static ZUIListenProbeChild templateCopy;
};
ZUIListenProbeChild ZUIListenProbeChild::templateCopy("ZUIListenProbeChild", "ZUIListenProbe");
ZUIListen listenProbeChild("ZUIListenProbeChild", "");

// Never registered: it may act on anything, so it is offered everything.
struct ZUIListenProbeOpen : ZUIListenProbe {
    ZUI_CLASS_CREATE(ZUIListenProbeOpen)
    ZUIListenProbeOpen(const char* c, const char* s) : ZUIListenProbe(c, s) {}
    ZUIListenProbeOpen(const ZUIListenProbeOpen&) = default;
    static ZUIListenProbeOpen templateCopy;
};
ZUIListenProbeOpen ZUIListenProbeOpen::templateCopy("ZUIListenProbeOpen", "ZUIListenProbe");

void route(const char* text) {
    ZHashTable* m = zHashTable("%s", text);
    ZUI::zuiDispatchTree(m);
    delete m;
}

class ZuiListenTest : public ZuiRootTest {
  protected:
    void SetUp() override {
        ZuiRootTest::SetUp();
        probeLog().clear();
    }
    ZUI* probe(const char* name, ZUI* parent, const char* cls = "ZUIListenProbe") {
        ZUI* z = ZUI::factory(name, cls);
        z->attachTo(parent);
        return z;
    }
};

// root(panel) > a, b > b1 b2, c(panel) > c1: the walk takes the last child first and a
// widget after its children, so b2 b1 b come before a, and c1 before either.
TEST_F(ZuiListenTest, UnaddressedReachesRegisteredWidgetsInTheWalksOrder) {
    probe("a", root);
    ZUI* b = probe("b", root);
    probe("b1", b, "ZUIListenProbeChild");
    probe("b2", b);
    ZUI* c = ZUI::factory("c", "ZUIPanel");
    c->attachTo(root);
    probe("c1", c);
    route("type=ProbePing");
    EXPECT_EQ(probeLog(), (Log{"c1:ProbePing", "b2:ProbePing", "b1:ProbePing", "b:ProbePing", "a:ProbePing"}));
    // A type none of them registered reaches none of them, and the walk is not taken.
    probeLog().clear();
    EXPECT_FALSE(ZUI::anyListens("ProbeElse"));
    route("type=ProbeElse");
    EXPECT_TRUE(probeLog().empty());
    // Use still ends the walk where it did.
    probeLog().clear();
    b->putS("consume", "ProbeClaim");
    route("type=ProbeClaim");
    EXPECT_EQ(probeLog(), (Log{"c1:ProbeClaim", "b2:ProbeClaim", "b1:ProbeClaim", "b:ProbeClaim"}));
}

TEST_F(ZuiListenTest, AddressedReachesItsWidgetAloneWhateverItsType) {
    ZUI* a = probe("a", root);
    probe("a1", a);
    probe("b", root);
    route("type=ProbeElse toZUI=a");
    route("type=ProbePing toZUI=a1");
    EXPECT_EQ(probeLog(), (Log{"a:ProbeElse", "a1:ProbePing"}));
}

TEST_F(ZuiListenTest, UnregisteredClassIsOfferedEveryTypeWhileItLives) {
    probe("a", root);
    ZUI* open = probe("open", root, "ZUIListenProbeOpen");
    EXPECT_TRUE(ZUI::anyListens("ProbeElse"));
    route("type=ProbeElse");
    EXPECT_EQ(probeLog(), (Log{"open:ProbeElse"}));
    open->die();
    ZUI::zuiGarbageCollect();
    EXPECT_FALSE(ZUI::anyListens("ProbeElse"));
}

TEST_F(ZuiListenTest, DeletedWidgetIsNeverReached) {
    probe("a", root);
    ZUI* gone = probe("gone", root);
    probe("inner", gone);
    gone->die();
    route("type=ProbePing");
    route("type=ProbePing toZUI=gone");
    ZUI::zuiGarbageCollect();
    route("type=ProbePing");
    route("type=ProbePing toZUI=inner");
    EXPECT_EQ(probeLog(), (Log{"a:ProbePing", "a:ProbePing"}));
}

// The walk turns these into per-widget events whatever the widgets registered.
TEST_F(ZuiListenTest, MouseMessagesAlwaysWalk) {
    ZUI* a = probe("a", root);
    a->w = 100;
    a->h = 100;
    EXPECT_TRUE(ZUI::anyListens("MouseClick"));
    route("type=MouseClick x=10 y=10 which=L dir=D");
    EXPECT_EQ(probeLog(), (Log{"a:ZUIMouseClickOn"}));
}

}  // namespace
