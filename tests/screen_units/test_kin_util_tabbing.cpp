// The Tab ring over number fields: each field's editor names its neighbours.
#include <gtest/gtest.h>

#include <string>

#include "../vrmlib/zui_fixture.h"
#include "kin_ui_names.h"
#include "zuivar.h"

namespace {

// A ZUIVar wraps its editor as first child, and that child holds the links, so next and back read
// tabToZUI and tabToZUIBack there and not on the field itself.
class TabRingTest : public ZuiTest {
  protected:
    ZUI* field(const char* name) {
        ZUI* v = ZUI::factory(name, "ZUIVar");
        // EXPECT, since ASSERT returns without a value and cannot stand in a function that returns
        // ZUI*.
        EXPECT_NE(v->headChild, nullptr);
        return v;
    }
    static std::string next(ZUI* f) { return f->headChild->getS("tabToZUI", ""); }
    static std::string back(ZUI* f) { return f->headChild->getS("tabToZUIBack", ""); }
};

TEST_F(TabRingTest, FieldsFormARingBothWays) {
    v2::ZTLVec<ZUI*> fields;
    for (const char* n : {"k1", "k2", "k3"}) fields.add(field(n));
    setupZUIVarTabbing(fields);
    EXPECT_EQ(next(fields[0]), "k2");
    // The ring closes here: k3 leads on to k1, and k1 leads back to k3.
    EXPECT_EQ(next(fields[2]), "k1");
    EXPECT_EQ(back(fields[0]), "k3");
    EXPECT_EQ(back(fields[1]), "k1");
}

TEST_F(TabRingTest, OneFieldPointsToItselfAndNoFieldsDoNothing) {
    v2::ZTLVec<ZUI*> none;
    setupZUIVarTabbing(none);
    v2::ZTLVec<ZUI*> one;
    one.add(field("only"));
    setupZUIVarTabbing(one);
    EXPECT_EQ(next(one[0]), "only");
    EXPECT_EQ(back(one[0]), "only");
}

}  // namespace
