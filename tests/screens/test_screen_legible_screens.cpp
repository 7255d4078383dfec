// Every dialog and panel the window can show, opened one after another in the default
// 1024x700 window and held to one rule: each control lies inside its panel and the window,
// no two controls overlap and no text runs past its control's edge, and every text keeps a
// contrast of 4.5:1 against the ground it is drawn on (the ground its widgets paint, and
// for a text in view the ground the screenshot shows around it). The table names each
// screen and how a user gets to it; a dialog placed over the window, a section of the
// control panel or a kind of plot panel that is not in the table fails the test, so a new
// screen is held to the same rule. One program and one start for all the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cpui.h"
#include "cpui_project.h"
#include "cpui_status.h"
#include "dlg_misc.h"
#include "duvavovi_fixture.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "kin_tuning.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "screen_project_files.h"
#include "vsconc_fixture.h"
#include "zcontrast.h"
#include "zglfont.h"
#include "zui.h"
#include "zuibutton.h"
#include "zuipanel.h"
#include "zuitext.h"
#include "zuitexteditor.h"
#include "zuivar.h"

namespace {

using screentest::Rect;
using screentest::shown;
using screentest::windowRect;

// What a row's check found, by kind: "outside", "overlap", "cut" (a text wider than its
// control), "contrast".
using Findings = std::map<std::string, std::vector<std::string>>;

// Faults another change mends: a finding of the row and kind given whose text holds the
// part given is printed, not failed. Remove an entry once its fault is mended.
struct KnownCase {
    const char* row;
    const char* kind;
    const char* part;
};
// None is open now; the list stays for the next screen whose fix is under way.
const std::vector<KnownCase> kKnownOpenCases = {};

bool knownOpen(const char* row, const std::string& kind, const std::string& finding) {
    for (const KnownCase& k : kKnownOpenCases)
        if (!strcmp(k.row, row) && kind == k.kind && finding.find(k.part) != std::string::npos) return true;
    return false;
}

// Widgets laid over the window that are no screen of their own.
const std::set<std::string> kNotScreens = {
    "fpsGraph",              // the frame-rate overlay, a developer's tool
    "zuiDialogBigTemplate",  // the frame the big message box is cloned from (a row of its own)
    "pluginPanel",           // the plot area: its panels are rows
    "kinZUI",                // the control panel: its sections are rows
};

std::string nameOf(ZUI* z) { return z && z->name ? z->name : "?"; }

// A colour laid over another with its own alpha; the result is opaque.
unsigned over(unsigned top, unsigned under) {
    unsigned a = top & 0xFF, out = 0xFF;
    for (int shift = 8; shift <= 24; shift += 8) {
        unsigned t = (top >> shift) & 0xFF, u = (under >> shift) & 0xFF;
        out |= ((t * a + u * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

// What the panels from the window's root down to z (z too) paint under z's text.
unsigned groundOf(ZUI* z) {
    std::vector<ZUI*> chain;
    for (ZUI* a = z; a; a = a->parent) chain.push_back(a);
    unsigned ground = 0x000000FF;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        // A panel with no colour of its own paints the default, white.
        if (dynamic_cast<ZUIPanel*>(*it)) ground = over((*it)->getColorI("panelColor"), ground);
    return ground;
}

// The colour z draws its text in and the ground under it; false when z draws no text.
bool textColours(ZUI* z, unsigned& fg, unsigned& bg) {
    int disabled = z->getI("disabled", 0);
    if (auto* check = dynamic_cast<ZUICheck*>(z)) {
        if (!*check->getText()) return false;
        fg = z->getU("checkTextColor", 0) ? z->getU("checkTextColor", 0) : z->getColorI("textColor");
        bg = groundOf(z->parent);
    } else if (auto* button = dynamic_cast<ZUIButton*>(z)) {
        if (!*button->getText()) return false;
        fg = z->getColorI(disabled ? "buttonDisabledTextColor" : "buttonTextColor");
        const char* key = disabled                 ? "buttonDisabledColor"
                          : z->getI("pressed", 0)  ? "buttonPressedColor"
                          : button->getSelected(1) ? "buttonSelectedColor"
                                                   : "buttonColor";
        bg = over(z->getColorI(key), groundOf(z->parent));
    } else if (dynamic_cast<ZUITextEditor*>(z)) {
        if (!*z->getS("text", "")) return false;
        fg = z->getColorI(disabled ? "textEditTextColorDisabled" : "textEditTextColor");
        bg = groundOf(z);
    } else if (dynamic_cast<ZUIVar*>(z)) {
        fg = z->getColorI(disabled ? "varTextColorDisabled" : "varTextColor");
        bg = groundOf(z);
    } else if (auto* text = dynamic_cast<ZUIText*>(z)) {
        if (!*text->getText()) return false;
        fg = z->getColorI("textColor");
        bg = groundOf(z);
    } else {
        return false;
    }
    fg = over(fg, bg);
    return true;
}

bool inside(const Rect& r, const Rect& box) {
    const float slack = 0.5f;
    return r.x0 >= box.x0 - slack && r.y0 >= box.y0 - slack && r.x1 <= box.x1 + slack && r.y1 <= box.y1 + slack;
}

bool hasArea(ZUI* z) { return z->w >= 1 && z->h >= 1; }

// A panel that shows a moving part of its children (a scrolled or clipped list or view):
// its children may lie beyond its edges.
bool scrolls(ZUI* z) {
    return z->scrollX != 0 || z->scrollY != 0 || z->has("maxScrollY") || z->getI("clipToBounds", 0);
}

std::string describe(ZUI* z) {
    char box[96];
    Rect r = windowRect(z);
    snprintf(box, sizeof box, " [%g,%g..%g,%g]", r.x0, r.y0, r.x1, r.y1);
    std::string text;
    if (auto* b = dynamic_cast<ZUIButton*>(z))
        text = b->getText();
    else if (auto* t = dynamic_cast<ZUIText*>(z))
        text = t->getText();
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    return nameOf(z) + (text.empty() ? "" : " \"" + text + "\"") + box;
}

// The colour most pixels of the window rectangle r show on the shot, leaving out those
// near fg (the text's own): the ground the text is drawn on as the screen shows it.
bool groundOnShot(const ScreenShot& shot, Rect r, unsigned fg, unsigned& ground) {
    float rootH = ZUI::zuiFindByName("root")->h;
    int x0 = (int)r.x0 + 1, x1 = (int)r.x1 - 1, y0 = (int)(rootH - r.y1) + 1, y1 = (int)(rootH - r.y0) - 1;
    if (x0 < 0 || y0 < 0 || x1 > shot.w || y1 > shot.h || x1 <= x0 || y1 <= y0) return false;
    auto near = [](int v, unsigned c) { return std::abs(v - (int)(c & 0xFF)) <= 48; };
    std::map<unsigned, int> seen;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const unsigned char* p = shot.at(x, y);
            if (near(p[0], fg >> 24) && near(p[1], fg >> 16) && near(p[2], fg >> 8)) continue;
            seen[(unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | 0xFFu]++;
        }
    int most = 0;
    for (const auto& c : seen)
        if (c.second > most) ground = c.first, most = c.second;
    return most > 0;
}

// The part of z's box its text is drawn in: a check's lies right of its box.
Rect textBox(ZUI* z) {
    Rect r = windowRect(z);
    if (dynamic_cast<ZUICheck*>(z)) r.x0 += z->h + 2;
    return r;
}

// How far z's text, drawn on one line, runs past z's right edge (0 when it fits or z
// draws no such text): a text draws from its left edge, a check's after its box, a
// button's centred and cut 2 pixels in from the left and 4 from the right edge.
float textOverrun(ZUI* z) {
    if (z->getI("wordWrap", 0)) return 0;
    std::string text, font = z->getS("font", "");
    float room = z->w;
    if (auto* check = dynamic_cast<ZUICheck*>(z)) {
        text = std::string(check->getText()) + check->keyLabel();
        room = z->w - (z->h + 2);
    } else if (auto* button = dynamic_cast<ZUIButton*>(z)) {
        text = std::string(button->getText()) + button->keyLabel();
        if (button->has("buttonFont")) font = button->getS("buttonFont", "");
        room = z->w - 8;
    } else if (auto* t = dynamic_cast<ZUIText*>(z)) {
        // An elided label draws the part of its text that fits.
        text = t->shownText();
    }
    if (text.empty()) return 0;
    float w = 0, h = 0, d = 0;
    zglFontGetDim(text.c_str(), w, h, d, font.c_str());
    return std::max(0.f, w - room - 0.5f);
}

// The panel nearest z, below top, that shows a moving part of its children; null when none.
ZUI* scrollerOf(ZUI* z, ZUI* top) {
    for (ZUI* a = z->parent; a && a != top; a = a->parent)
        if (scrolls(a)) return a;
    return nullptr;
}

// A control laid out by the framework: shown, with an area, and no shown child of its own
// with one (a panel that only frames controls is not one).
bool isLaidOutControl(ZUI* z) {
    if (z->hidden || !hasArea(z) || z->layoutManual || z->layoutIgnore) return false;
    for (ZUI* c = z->headChild; c; c = c->nextSibling)
        if (!c->hidden && hasArea(c)) return false;
    return true;
}

// Walks the shown widgets under top and records what breaks the rule: a widget outside its
// parent (one that scrolls excepted) or top outside the window; two siblings placed by the
// layout, or two controls anywhere in the screen (in the same scrolled part), that overlap;
// a text below the contrast it needs.
// A text's ground is taken from the widgets' colours and, where the text lies in view,
// from the shot's pixels around it; the lower contrast counts.
void checkScreen(ZUI* top, bool inWindow, const ScreenShot& shot, const Rect& view, Findings& found) {
    Rect window = windowRect(ZUI::zuiFindByName("root"));
    if (inWindow && !inside(windowRect(top), window)) found["outside"].push_back(describe(top) + " leaves the window");
    std::vector<ZUI*> stack{top}, controls;
    std::set<std::pair<ZUI*, ZUI*>> told;
    auto overlap = [&](ZUI* a, ZUI* b) {
        if (!told.insert({std::min(a, b), std::max(a, b)}).second) return;
        found["overlap"].push_back(describe(a) + " overlaps " + describe(b));
    };
    while (!stack.empty()) {
        ZUI* p = stack.back();
        stack.pop_back();
        if (p != top && isLaidOutControl(p)) controls.push_back(p);
        std::vector<ZUI*> laid;
        for (ZUI* c = p->headChild; c; c = c->nextSibling) {
            if (c->hidden) continue;
            stack.push_back(c);
            if (!hasArea(c)) continue;
            if (!scrolls(p) && !inside(windowRect(c), windowRect(p)))
                found["outside"].push_back(describe(c) + " leaves " + describe(p));
            if (!c->layoutManual && !c->layoutIgnore) laid.push_back(c);
        }
        for (size_t i = 0; i < laid.size(); i++)
            for (size_t j = i + 1; j < laid.size(); j++)
                if (windowRect(laid[i]).meets(windowRect(laid[j]))) overlap(laid[i], laid[j]);
        if (float over = hasArea(p) ? textOverrun(p) : 0) {
            char c[48];
            snprintf(c, sizeof c, ": its text runs %.0f pixels past its edge", over);
            found["cut"].push_back(describe(p) + c);
        }
        unsigned fg = 0, bg = 0, seen = 0;
        if (hasArea(p) && textColours(p, fg, bg)) {
            if (!dynamic_cast<ZUIButton*>(p) || dynamic_cast<ZUICheck*>(p)) {
                Rect r = textBox(p);
                if (inside(r, view) && groundOnShot(shot, r, fg, seen) &&
                    zContrastRatio(fg, seen) < zContrastRatio(fg, bg))
                    bg = seen;
            }
            if (zContrastRatio(fg, bg) < ZCONTRAST_MIN) {
                char c[64];
                snprintf(c, sizeof c, " %08x on %08x: %.2f", fg, bg, zContrastRatio(fg, bg));
                found["contrast"].push_back(describe(p) + c);
            }
        }
    }
    for (size_t i = 0; i < controls.size(); i++)
        for (size_t j = i + 1; j < controls.size(); j++)
            if (scrollerOf(controls[i], top) == scrollerOf(controls[j], top) &&
                windowRect(controls[i]).meets(windowRect(controls[j])))
                overlap(controls[i], controls[j]);
}

// The kind of a panel whose name ends in an index ("Kin_ExperimentPlotPanel1"):
// its name without the index.
std::string kindOf(const char* name) {
    std::string s = name ? name : "";
    while (!s.empty() && (isdigit((unsigned char)s.back()) || s.back() == '_')) s.pop_back();
    return s;
}

class LegibleScreensTest : public ScreenTest {
  public:
    void click(const char* name) { screentest::clickNamed(screen, name); }
    // Shows the section's contents with its head button, as a user opens it.
    void openSection(const char* toggle, const char* inside) {
        if (!shown(screen.widget(inside))) click(toggle);
    }
};

// A dialog lies inside the window and leaves the stack of modal widgets when closed; a
// plot-area panel lies inside the window; a section of the control panel scrolls.
enum Kind { kDialog, kPanel, kSection };

struct ScreenRow {
    const char* name;  // the dialog or panel; a message box by its title
    std::function<void(LegibleScreensTest&, ScreenHarness&)> open;
    const char* close;  // the message that closes it; null: the dialog's close alone
    Kind kind;
};

// A row names a widget, a message box by its title, or a kind of plot-area panel whose
// index the table cannot know (the first shown one is looked at).
ZUI* rowWidget(const ScreenRow& row) {
    if (ZUI* z = ZUI::zuiFindByName(row.name)) return z;
    if (ZUI* box = screenMessageBox(row.name)) return box;
    for (ZUI* c = ZUI::zuiFindByName("pluginPanel")->headChild; c; c = c->nextSibling)
        if (shown(c) && kindOf(c->name) == row.name) return c;
    return nullptr;
}

// A finished double-exponential fit of a series of three members, as the amplitude and
// rate dialogs plot it.
void seriesFit() {
    if (globalFit.fitSystem) return;
    // The project is replaced as "New" replaces it: its panels go first.
    clearModelUI();
    vsconc::buildSeries({4, 1, 2});
    vsconc::makeSeriesFit(globalFit, FT_EXP2, [](int i) {
        return std::vector<vsconc::Param>{{"a1", -(i + 1) / 10.0, 0, 0, CT_FREE},
                                          {"b1", 5, 0.2, 1, CT_NONNEGATIVE},
                                          {"a2", 0.5 + i, 0.05, 0, CT_FREE},
                                          {"b2", 0.5, 0.01, 1, CT_NONNEGATIVE},
                                          {"a0", 0.1, 0.01, 0, CT_FREE}};
    });
    createModelUI();
}

// The long text that puts a message box in its big frame.
std::string longText() {
    std::string t;
    for (int i = 0; i < 12; i++) t += "A line of the long message that the big box shows in its frame.\n";
    return t;
}

const ScreenRow kScreens[] = {
    // --- dialogs ---
    {"kinFreeEnergyDialog",
     [](LegibleScreensTest& t, ScreenHarness&) {
         t.openSection("toggleModelEditor", "freeEnergyProfile");
         t.click("freeEnergyProfile");
     },
     "type=Kin_FreeEnergyClose; type=ZUIHide toZUI=kinFreeEnergyDialog", kDialog},
    {"cyclesDlg",
     [](LegibleScreensTest& t, ScreenHarness&) {
         t.openSection("toggleModelEditor", "editCycles");
         t.click("editCycles");
     },
     "type=cyclesDlgCancel; type=zuiDialogClose dialogName=cyclesDlg", kDialog},
    {"batchFitDialog", [](LegibleScreensTest&, ScreenHarness& s) { s.send("type=Kin_BatchFitDialog"); },
     "type=Kin_BatchFitDialog hide=1", kDialog},
    {"unsavedChangesDialog",
     [](LegibleScreensTest& t, ScreenHarness&) {
         // A change a save writes: New asks about it.
         Kin_duvavoviGridSteps++;
         t.click("newProject");
     },
     "type=Kin_UnsavedChangesAnswer answer=cancel", kDialog},
    {"kinDuvavoviRangesDialog",
     [](LegibleScreensTest&, ScreenHarness& s) {
         screentest::fakeBestFit({"k+1", "k-1"});
         s.send("type=Kin_duvavoviSetParamBounds");
     },
     "type=ZUISet key=hidden val=1 toZUI=kinDuvavoviRangesDialog", kDialog},
    {"kinTutorial", [](LegibleScreensTest&, ScreenHarness& s) { s.send("type=ZUIShow toZUI=kinTutorial"); },
     "type=ZUIHide toZUI=kinTutorial", kDialog},
    {"kinMinimalUI", [](LegibleScreensTest&, ScreenHarness& s) { s.send("type=Kin_ToggleUI minimal=1"); },
     "type=Kin_ToggleUI minimal=0", kDialog},
    {"floatingDataRepoDlg", [](LegibleScreensTest& t, ScreenHarness&) { t.click("detachRepo"); }, "type=Kin_DetachRepo",
     kDialog},
    {"kinColorPicker",
     [](LegibleScreensTest&, ScreenHarness&) { pickColor("Observable Colour", "", (int)0x3366CCFF, (int)0xFF0000FF); },
     nullptr, kDialog},
    {"editReactionDlg", [](LegibleScreensTest& t, ScreenHarness&) { t.click("editReactionsButton"); },
     "type=Kin_ReactionsCancel", kDialog},
    {"batchEditDialog", [](LegibleScreensTest&, ScreenHarness& s) { s.send("type=Kin_batchEditRateConstants"); },
     nullptr, kDialog},
    {"importMapperDlg2",
     [](LegibleScreensTest& t, ScreenHarness& s) {
         ASSERT_NO_FATAL_FAILURE(screentest::answerFilePanelWithText(
             s.root + "/mapped.txt", "Time\tB\tSigma\n0\t0.1\t0.005\n1\t0.2\t0.005\n2\t0.3\t0.005\n"));
         t.click("repoImportTraces");
         unsetenv("KIN_FILE_PANEL_ANSWER");
     },
     // Imported, the traces fill the repository's list and plot for the rows below.
     "type=Kin_FinishImportData2 showDataPlot=1", kDialog},
    {"exportDialog",
     [](LegibleScreensTest&, ScreenHarness& s) {
         s.send(
             "type=Kin_ExportDialog dlgName=exportDialog expType=exportSim exportHandler=Kin_ExportSim "
             "dlgTitle='Export Simulation' pathKey=Kin_outputSimPath fileSuf=-sim");
     },
     nullptr, kDialog},
    {"exportData2Dialog",
     [](LegibleScreensTest&, ScreenHarness& s) {
         s.send(
             "type=Kin_ExportDialog dlgName=exportData2Dialog expType=exportData2 "
             "exportHandler=Kin_ExportDataWithFilename dlgTitle='Export 2D Data' pathKey=Kin_outputDataPath "
             "fileSuf=-data");
     },
     nullptr, kDialog},
    {"exportData3Dialog",
     [](LegibleScreensTest&, ScreenHarness& s) {
         s.send(
             "type=Kin_ExportDialog dlgName=exportData3Dialog expType=exportData3 "
             "exportHandler=Kin_ExportDataWithFilename dlgTitle='Export 3D Data' pathKey=Kin_outputDataPath "
             "fileSuf=-data");
     },
     nullptr, kDialog},
    {"exportWavelenDialog",
     [](LegibleScreensTest&, ScreenHarness& s) {
         s.send(
             "type=Kin_ExportDialog dlgName=exportWavelenDialog expType=exportWavelen "
             "exportHandler=Kin_ExportDataWithFilename dlgTitle='Export vs Wavelen' pathKey=Kin_outputDataPath "
             "fileSuf=-data");
     },
     nullptr, kDialog},
    {"Legible Box",
     [](LegibleScreensTest&, ScreenHarness&) {
         zuiMessageBox("Legible Box", "A message over two lines:\nthe box keeps its text and its button inside.", 1,
                       "type=Nothing", "type=Nothing");
     },
     nullptr, kDialog},
    {"Legible Big Box",
     [](LegibleScreensTest&, ScreenHarness&) { zuiMessageBox("Legible Big Box", longText().c_str(), 0); }, nullptr,
     kDialog},
    {"legibleProgress",
     [](LegibleScreensTest&, ScreenHarness&) {
         zuiProgressBox("legibleProgress", "Working", "A task runs; this box says so.", "type=Nothing", nullptr);
     },
     nullptr, kDialog},
    // --- the control panel's sections, with their contents shown ---
    {"projectContainerPanel", nullptr, "", kSection},
    {"modelContainerPanel",
     [](LegibleScreensTest& t, ScreenHarness&) { t.openSection("toggleModelEditor", "editCycles"); }, "", kSection},
    {"dataFitContainerPanel",
     [](LegibleScreensTest& t, ScreenHarness&) { t.openSection("fitOptionsToggle", "normalizeData"); }, "", kSection},
    {"duvavoviContainerPanel",
     [](LegibleScreensTest& t, ScreenHarness&) { t.openSection("toggleDuvAvoviEditor", "viewDuvAvovi"); }, "",
     kSection},
    {"experimentContainerPanel", nullptr, "", kSection},
    {"rawDataContainerPanel", nullptr, "", kSection},
    {"kinStatusBlock",
     [](LegibleScreensTest&, ScreenHarness&) {
         statusLineAdd("Saved: a project with a name long enough to fill the status block's line");
     },
     "", kSection},
    {"pluginButtonPanel", nullptr, "", kPanel},
    // --- the plot area's panels ---
    {"Kin_ExperimentPlotPanel0",
     [](LegibleScreensTest& t, ScreenHarness& s) {
         if (!s.propI("toggleExperimentEditor", "selected")) t.click("toggleExperimentEditor");
     },
     "", kPanel},
    {"Kin_ExperimentPlotPanel1", nullptr, "", kPanel},
    {"Kin_ModelViewFS", nullptr, "", kPanel},
    {"Kin_DataPlotPanel", nullptr, "", kPanel},  // the traces imported above
    {"Kin_ZUIDuvavoviNorm",
     [](LegibleScreensTest&, ScreenHarness& s) {
         screentest::showRatesPlot(s, {"k+1", "k-1", "k+12"});
     },
     "", kPanel},
    {"Kin_ZUIDuvavovi2D", nullptr, "", kPanel},
    {"Kin_ZUIDuvavoviChi2", nullptr, "type=Kin_viewDuvAvovi display=0", kPanel},
    // --- last, as they replace the project: the dialogs of a series fit, and the hint an
    // empty project shows ---
    {"ampkinPlotDialog",
     [](LegibleScreensTest&, ScreenHarness& s) {
         seriesFit();
         s.send("type=Kin_AmpVsConcDialog repo=0");
     },
     "type=ZUIHide toZUI=ampkinPlotDialog", kDialog},
    {"kinPlotDialog",
     [](LegibleScreensTest&, ScreenHarness& s) {
         seriesFit();
         s.send("type=Kin_RateVsConcDialog repo=0");
     },
     "type=ZUIHide toZUI=kinPlotDialog", kDialog},
    {"kinFirstStepsHint",
     [](LegibleScreensTest& t, ScreenHarness& s) {
         s.send("type=Kin_ProjectUnchanged");
         t.click("newProject");
         if (!s.propI("editReactionDlg", "hidden", 1)) t.click("reactionCancelButton");
     },
     "", kPanel},
};

const ScreenRow* rowFor(const std::string& name) {
    for (const ScreenRow& r : kScreens)
        if (name == r.name || kindOf(r.name) == name) return &r;
    return nullptr;
}

// The screens the window holds now that the table must name: the panels placed over the
// window, the control panel's sections and the kinds of panel in the plot area.
std::vector<std::string> screensOfTheWindow() {
    std::vector<std::string> out;
    for (ZUI* c = ZUI::zuiFindByName("root")->headChild; c; c = c->nextSibling) {
        if (!c->layoutManual) continue;
        // The message boxes are cloned from their frames: their rows are the boxes'.
        if (c->isS("localName", "zuiDialog") || c->isS("localName", "zuiDialogBig")) continue;
        out.push_back(nameOf(c));
    }
    for (ZUI* c = screentest::scroller()->headChild; c; c = c->nextSibling) out.push_back(nameOf(c));
    for (ZUI* c = ZUI::zuiFindByName("pluginPanel")->headChild; c; c = c->nextSibling)
        if (shown(c)) out.push_back(kindOf(c->name));
    return out;
}

TEST_F(LegibleScreensTest, EveryDialogAndPanelKeepsItsControlsInsideApartAndReadable) {
    screentest::startWithProject(screen);
    std::set<std::string> unknown;
    int checkedRows = 0;
    for (const ScreenRow& row : kScreens) {
        SCOPED_TRACE(row.name);
        if (row.open) row.open(*this, screen);
        ASSERT_TRUE(screen.settle());
        // A section is looked at where the wheel brings it into the panel's view.
        if (row.kind == kSection) screentest::bringIntoView(screen, row.name);
        for (const std::string& s : screensOfTheWindow())
            if (!rowFor(s) && !kNotScreens.count(s)) unknown.insert(s);
        ZUI* top = rowWidget(row);
        EXPECT_TRUE(top && shown(top)) << row.name << " did not open";
        if (top && shown(top)) {
            Findings found;
            // KIN_SCREENSHOT names a folder that keeps the picture of each screen, to look at.
            ScreenShot shot = screen.screenshot(vsconc::keepShot((std::string(row.name) + ".ppm").c_str()));
            Rect view = row.kind == kSection ? screentest::scrollerView() : windowRect(ZUI::zuiFindByName("root"));
            checkScreen(top, row.kind != kSection, shot, view, found);
            for (const auto& kind : found) {
                for (const std::string& f : kind.second) {
                    if (knownOpen(row.name, kind.first, f))
                        printf("known open case, %s %s: %s\n", row.name, kind.first.c_str(), f.c_str());
                    else
                        ADD_FAILURE() << row.name << " " << kind.first << ": " << f;
                }
            }
            checkedRows++;
        }
        if (row.close && *row.close) screen.send("%s", row.close);
        // A dialog leaves the stack of modal widgets too, however its own close hid it.
        if (row.kind == kDialog && top) screen.send("type=zuiDialogClose dialogName='%s'", nameOf(top).c_str());
        ASSERT_TRUE(screen.settle());
    }
    for (const std::string& s : unknown) ADD_FAILURE() << s << " is a screen the table does not name";
    EXPECT_EQ(checkedRows, (int)(sizeof kScreens / sizeof kScreens[0]));
}

}  // namespace
