// Class factory: widgets made by class name as real objects of their class,
// the error trap, init and cloning of single widgets and subtrees.
#include <cstring>
#include <string>

#include "zui_fixture.h"

namespace {

TEST_F(ZuiTest, FactoryMakesAnObjectOfTheRegisteredClass) {
    ZUI* z = ZUI::factory("made", "ZUIRecorder");
    // The cast succeeds only if the factory built a real ZUIRecorder; a plain ZUI that merely
    // carried the class name in its table would give null here.
    ZUIRecorder* r = dynamic_cast<ZUIRecorder*>(z);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->marker, 42) << "members come from the prototype";
    EXPECT_STREQ(z->getS("class"), "ZUIRecorder");
    EXPECT_EQ(z->getI("inits"), 1) << "factoryInit of the class ran once";
    EXPECT_EQ(z->styleDirty, 1);
    EXPECT_EQ(z->parent, nullptr);
    EXPECT_STREQ(z->getNotifyMsg("hidden"),
                 "type=ZUIDirty toZUI=$this; type=ZUINotifyHiddenChanged toZUI=$this");
    // The class's own handleMsg answers, so the copy is a working object.
    ZHashTable* m = zHashTable("type=Anything");
    z->handleMsg(m);
    delete m;
    EXPECT_EQ(ZUIRecorder::log(), std::vector<std::string>{"made:Anything"});
    ZUI* plain = ZUI::factory("plain", "ZUI");
    EXPECT_EQ(dynamic_cast<ZUIRecorder*>(plain), nullptr);
}

// A class that forgot its create operation would be made as its base class.
struct ZUIForgetful : ZUIRecorder {
    // Leaves out ZUI_CLASS_CREATE on purpose, so the create operation it inherits is the one of
    // ZUIRecorder.
    ZUIForgetful(const char* c, const char* s) : ZUIRecorder(c, s) {}
    static ZUIForgetful templateCopy;
};
// Constructing this static object makes the class name known to the factory before any test runs,
// so the lookup succeeds and the later create check is what fails.
ZUIForgetful ZUIForgetful::templateCopy("ZUIForgetful", "ZUIRecorder");

TEST_F(ZuiTest, ClassWithoutItsOwnCreateEndsTheProgram) {
    // The death statement runs in a child process, so this test's own process goes on unharmed.
    EXPECT_DEATH(ZUI::factory("f", "ZUIForgetful"), "class lacks ZUI_CLASS_CREATE");
}

TEST_F(ZuiTest, UnknownClassEndsTheProgramUnlessTrapped) {
    EXPECT_DEATH(ZUI::factory("x", "ZUINoSuchClass"), "ZUI widget not found.");
    ZUI::zuiSetErrorTrap(1);
    // With the trap on, a failed lookup still returns a widget: it keeps the requested class name,
    // can be found by its name, but is no ZUIRecorder.
    ZUI* a = ZUI::factory("x", "ZUINoSuchClass");
    ZUI* b = ZUI::factory("y", "ZUIOther");
    EXPECT_STREQ(a->getS("class"), "ZUINoSuchClass");
    EXPECT_EQ(dynamic_cast<ZUIRecorder*>(a), nullptr);
    EXPECT_EQ(ZUI::zuiFindByName("y"), b);
    // Messages accumulate in order, one line for each failed lookup, rather than the last
    // replacing the first.
    EXPECT_STREQ(ZUI::zuiErrorMsg,
                 "ZUI Error: Factory failed to find type=ZUINoSuchClass\n"
                 "ZUI Error: Factory failed to find type=ZUIOther\n");
    // Switching the trap off also drops the collected text, and leaves unknown classes fatal again
    // for later tests.
    ZUI::zuiSetErrorTrap(0);
    EXPECT_EQ(ZUI::zuiErrorMsg, nullptr);
}

TEST_F(ZuiTest, InitEmptiesTheTableAndRunsFactoryInitAgain) {
    ZUI* z = make("re");
    z->putS("text", "t");
    z->init();
    EXPECT_EQ(z->has("text"), 0);
    // The counter lives in the table that init empties, so the second factoryInit counts from 0 to
    // 1; a 2 would mean the old table survived.
    EXPECT_EQ(z->getI("inits"), 1);
}

TEST_F(ZuiTest, CloneCopiesPropertiesButNotGeometry) {
    ZUI* src = make("src");
    src->putS("text", "hello");
    src->setNotifyMsg("text", "type=TextChanged");
    src->putI("selected", 3);
    src->x = 5;
    src->w = 70;
    src->hidden = 1;
    src->container = 1;
    dropQueued();
    ZUI* c = src->cloneMe((char*)"copy");
    ASSERT_NE(dynamic_cast<ZUIRecorder*>(c), nullptr);
    EXPECT_EQ(ZUI::zuiFindByName("copy"), c);
    EXPECT_STREQ(c->getS("text"), "hello");
    EXPECT_STREQ(c->getNotifyMsg("text"), "type=TextChanged");
    EXPECT_STREQ(c->getS("class"), "ZUIRecorder");
    EXPECT_EQ(c->getI("selected"), 3);
    // The source had x 5 and w 70; the copy starts at 0 and is marked styleDirty, while flags such
    // as hidden and container carry over.
    EXPECT_EQ(c->x, 0);
    EXPECT_EQ(c->w, 0);
    EXPECT_EQ(c->hidden, 1);
    EXPECT_EQ(c->container, 1);
    EXPECT_EQ(c->styleDirty, 1);
    EXPECT_EQ(c->parent, nullptr);
}

TEST_F(ZuiTest, CloneCopiesTheSubtreeInOrder) {
    ZUI* p = make("dialog");
    ZUI* ok = make("ok", p);
    ZUI* cancel = make("cancel", p);
    ok->putS("localName", "okButton");
    cancel->putS("localName", "cancelButton");
    make("inner", cancel)->putS("localName", "icon");
    ZUI* c = ZUI::clone(p, (char*)"dialog2");
    ASSERT_EQ(c->childCount(), 2);
    ZUI* c1 = c->headChild;
    ZUI* c2 = c1->nextSibling;
    // rfind with position 0 is a prefix test: cloned children get generated names, so only
    // localName still tells them apart.
    EXPECT_EQ(std::string(c1->name).rfind("zui-", 0), 0u);
    EXPECT_STREQ(c1->getS("localName"), "okButton");
    EXPECT_STREQ(c2->getS("localName"), "cancelButton");
    EXPECT_EQ(ZUI::zuiFindByName("dialog2/cancelButton"), c2);
    // The icon is a grandchild, yet the path names just the root and the localName. Each root's
    // path leads into its own subtree, so the original's icon stays reachable below.
    EXPECT_EQ(ZUI::zuiFindByName("dialog2/icon"), c2->headChild);
    EXPECT_EQ(ZUI::zuiFindByName("dialog/icon"), cancel->headChild);
}

TEST_F(ZuiTest, CanLayoutOnlyWhenShownAndManaged) {
    ZUI* z = make("lay");
    EXPECT_EQ(z->canLayout(), 1);
    const char* flags[] = {"hidden", "layoutManual", "layoutIgnore"};
    for (const char* f : flags) {
        z->putI(f, 1);
        EXPECT_EQ(z->canLayout(), 0) << f;
        // Cleared again so that the next flag is tested alone.
        z->putI(f, 0);
    }
}

}  // namespace
