// dlg_freeenergy_dialog.cpp: the free-energy dialog "kinFreeEnergyDialog": its message
// handlers, the plot's draw callback with the state labels, and the export.
#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_status.h"
#include "dlg_freeenergy.h"
#include "kin_export_job.h"
#include "kin_options.h"
#include "kin_python.h"
#include "kineticbase.h"
#include "tbutil_text.h"
#include "ui_colors.h"
#include "ui_export.h"
#include "zfilereplace.h"
#include "zglfont.h"
#include "zgltools.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zuifilepicker.h"

// Message handlers check the model's rates and settings, refresh the activation energies and the
// paths, and then fill and show the dialog. Edited settings are stored in kSystem.viewInfo first,
// and a queued Kin_freeEnergy message runs the whole refresh again. The plot's draw callback walks
// the paths anew on each draw, draws their curves, picks a label font that fits and adjusts the
// axis range. The export reuses the curve points, label positions and font index left by the last
// drawing, so a drawing has to come before it.
int labelFontSizeIndex = 0;
// Both size tables share labelFontSizeIndex, largest first: index 0 pairs 14 on screen with 9 in
// the exported figure, and index 3 pairs 8 with 5.
const int labelOpenGLFontSize[4] = {14, 12, 10, 8};
const int labelExportFontSize[4] = {9, 7, 6, 5};

namespace {

// Null until displayFreeEnergyDialog has found the plot, so the handlers test it before asking for
// a redraw.
ZUI* plot = nullptr;

// A path's curve and its state labels share its colour.
void traceColor(int i) {
    // Red sits in the top byte, then green, then blue. The lowest byte is ignored and alpha is
    // fixed at 255.
    unsigned c = kinTraceColor(i);
    glColor4ub((GLubyte)(c >> 24), (GLubyte)(c >> 16), (GLubyte)(c >> 8), 255);
}

// Ligands the rows were last built for: a refresh that meets a new one rebuilds them.
size_t ligandRowsBuiltFor = (size_t)-1;

const char* const kZeroRateText =
    "Your model contains some 0-valued rates, which prevents the free energy diagram from being "
    "computed.\n\nPlease edit any 0-rates to arbitrarily small values to display the free energy "
    "diagram.";

// The text is copied before the lock is released, so callers never hold a pointer into viewInfo. A
// missing key gives an empty string.
std::string modelText(const char* key) {
    kSystem.viewInfo.lock();
    const char* v = kSystem.viewInfo.getS(key, nullptr, nullptr, nullptr, 1);
    std::string text = v ? v : "";
    kSystem.viewInfo.unlock();
    return text;
}

// The "preprocessReactionsInputText" entry takes precedence when it is not empty; otherwise
// "reactionText" is used.
std::string ownMechanismText() {
    std::string t = modelText("preprocessReactionsInputText");
    return t.empty() ? modelText("reactionText") : t;
}

void eraseModelKey(const char* key) { kSystem.viewInfo.bputB(key, -1, nullptr, 0, 0); }

const char* unitText() { return freeEnergyJoules() ? "kJoules/mol" : "kcal/mol"; }

// Forward and reverse rates are separate entries here, so a zero in either direction is enough to
// refuse the profile: its logarithm would not be finite.
int hasZeroRate() {
    for (int i = 0; i < kSystem.reactionCount(); i++)
        if (kSystem.paramGetReactionRate(i) == 0) return 1;
    return 0;
}

// A stored path text that no longer fits the model is forgotten.
int pathTextFits(const std::string& text) {
    // The text is parsed into a scratch system, so kSystem stays as it is. Empty text counts as
    // not fitting, which sends the caller to the model's own mechanism.
    if (text.empty()) return 0;
    KineticSystem parsed;
    if (parsed.reactionsAddByFullText(text.c_str()) != 1) return 0;
    ZTLVec<int> indices;
    return findUnmatchedReactions(kSystem, parsed, indices) == -1;
}

// The numbers of a file that may be read back: the shortest text giving the same float.
std::string shortestFloat(float v) {
    // Nine significant digits are enough to restore any finite float, so the loop ends with an
    // exact text. 0.1f already matches at six digits and gives "0.1"; 1/3 as a float needs eight
    // and gives "0.33333334".
    char b[32];
    for (int p = 6; p <= 9; p++) {
        snprintf(b, sizeof b, "%.*g", p, (double)v);
        if (strtof(b, nullptr) == v) break;
    }
    return b;
}

void project(float x, float y, float& sx, float& sy) {
    float world[3] = {x, y, 0}, window[3] = {0, 0, 0};
    zglProjectWorldCoordsOnScreenPlane(world, window);
    sx = window[0];
    sy = window[1];
}

// Intersects the pixel's line of sight with the plane z = 0. On failure x and y keep the caller's
// values.
int unproject(float sx, float sy, float& x, float& y) {
    float window[3] = {sx, sy, 0}, planePoint[3] = {0, 0, 0}, normal[3] = {0, 0, 1}, world[3] = {0, 0, 0};
    if (!zglProjectScreenCoordsOnWorldPlane(window, planePoint, normal, world)) return 0;
    x = world[0];
    y = world[1];
    return 1;
}

std::string fontName(int size) { return "verdana" + std::to_string(size); }

void refuse(const std::string& why) { zuiMessageBox("Free Energy Error", why.c_str(), 1); }

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void handleKin_freeEnergy(ZHashTable* msg) {
    // Both checks come before anything is changed, so a refused request leaves the ligand tables,
    // the energies and the paths as they were.
    if (hasZeroRate()) {
        refuse(kZeroRateText);
        return;
    }
    std::string problem = freeEnergySettingsProblem();
    if (!problem.empty()) {
        refuse(problem);
        return;
    }
    int init = msg->getI("initLigands", 0);
    // A ligand row names its ligand: the value goes into the table by key.
    const char* ligand = msg->getS("ligand", nullptr);
    // With initLigands set the tables are emptied just below, so a value stored here would be
    // lost. A missing "val" reads as 0 and fails the v > 0 test, which leaves the old
    // concentration in force.
    if (ligand && *ligand && !init) {
        double v = msg->getD("val", 0);
        if (v > 0 && std::isfinite(v)) ligandConcentrations.putD(ligand, v);
    }
    if (init) {
        ligandNames.clear();
        ligandConcentrations.clear();
    }
    // Without a view the module's own graph is built afresh from the model as it is now.
    freeEnergyDropOwnGraph();
    // Counted after the possible clearing and before the computation, so that a ligand registered
    // by computeFreeEnergies shows up as a difference further down.
    size_t ligandsBefore = ligandNames.size();
    computeFreeEnergies(init);
    std::string paths = modelText("freeEnergyReactionText");
    if (pathTextFits(paths)) {
        updateFreeEnergyGraphFromText(paths.c_str());
    } else {
        eraseModelKey("freeEnergyReactionText");
        updateFreeEnergyGraphFromText(ownMechanismText().c_str());
    }
    // Each concentration is also written into the model under its own key; a ligand named ATP goes
    // to "feLigand-ATP".
    for (const std::string& l : ligandNames)
        kSystem.viewInfo.putD(("feLigand-" + l).c_str(), ligandConcentrations.getD(l.c_str(), 0));
    std::string title = std::string("Free Energy Profile  ") + (freeEnergyJoules() ? "(kJoules/mol)" : "(kcal/mol)");
    // Rows are rebuilt on an initial request or when the ligand count has changed. Rebuilding on
    // every refresh would destroy the field the user is editing, because that field's own messages
    // lead here. The count ligandRowsBuiltFor starts at the largest size_t, so the first display
    // builds the rows.
    int rebuild = init || ligandNames.size() != ligandsBefore || ligandRowsBuiltFor != ligandNames.size();
    displayFreeEnergyDialog(title.c_str(), "                                     Reaction Coordinate", 0, rebuild);
}

void handleKin_freeEnergyPathOverlap(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    // The check announces its state when first drawn: the value in force is no change
    // to the project, which would otherwise ask to be saved after a look at the dialog.
    if (val == kSystem.viewInfo.getI("freeEnergyPathOverlap", 1)) return;
    // Overlap changes just the starting coordinate of each path, and the walk reads it on every
    // draw. A redraw is therefore enough and no energies are recomputed.
    kSystem.viewInfo.putI("freeEnergyPathOverlap", val);
    if (plot) plot->dirty(0, 0, 0, 0);
}

void handleKin_freeEnergyUnitsJoules(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    if (val == kSystem.viewInfo.getI("feJoules", 0)) return;  // as the path overlap's check
    kSystem.viewInfo.putI("feJoules", val);
    // Energies are held in the chosen unit, so a new unit needs the full computation and a new
    // title, not just a redraw.
    zMsgQueue("type=Kin_freeEnergy");
}

// Temperature and transmission below or at 0 have no logarithm: refused, the field shows
// the value in force again.
void settingEdited(ZHashTable* msg, const char* key, const char* field, const char* what) {
    double v = msg->getD("val", 0);
    // Written as !(v > 0) so that NaN is refused too; a test for v <= 0 would let it through.
    // Infinity is caught by isfinite.
    if (!(v > 0) || !std::isfinite(v)) {
        refuse(std::string("The ") + what + " must be a number greater than 0.");
        if (ZUI* f = ZUI::zuiFindByName(field)) {
            // Shows the stored value if it is usable, otherwise 300 for "feTemp" and 1 for the
            // transmission coefficient, the same defaults displayFreeEnergyDialog uses. The strcmp
            // result is nonzero for every key but "feTemp".
            f->putD("val", kSystem.viewInfo.getD(key, 0) > 0 ? kSystem.viewInfo.getD(key, 0)
                                                              : (strcmp(key, "feTemp") ? 1.0 : 300.0));
            f->dirty(0, 0, 0, 0);
        }
        return;
    }
    // Stored before the message is queued, because the refresh reads its settings from viewInfo
    // and not from the message.
    kSystem.viewInfo.putD(key, v);
    zMsgQueue("type=Kin_freeEnergy");
}

void handleKin_freeEnergyTemp(ZHashTable* msg) {
    settingEdited(msg, "feTemp", "freeEnergyTemperature", "temperature");
}

void handleKin_freeEnergyTrans(ZHashTable* msg) {
    settingEdited(msg, "feTrans", "freeEnergyTransmission", "transmission coefficient");
}

void handleKin_FreeEnergyClose(ZHashTable*) {
    // The paths share their vertices with the mechanism graph, so the walk's marks are cleared on
    // that graph once the paths are gone.
    resetFreeEnergyGraphs();
    dfsClear(freeEnergyMechanismGraph());
}

// The text and the figure's settings are made here; the files and the figure are written
// on the export thread from those copies, so the window goes on meanwhile. A file that
// cannot be written gets the save error box once the thread has tried it.
void handleKin_ExportFreeEnergy(ZHashTable* msg) {
    // Held by a shared pointer because the completion callback below needs the report after this
    // handler has returned.
    auto written = std::make_shared<WrittenFilesReport>("Free energy exported", msg);
    std::string filespec = msg->getS("filespec", "");
    if (filespec.empty()) return;
    written->forJob();
    std::vector<std::string> figures;  // beside each run, the figure it draws
    updateDefaultPaths(filespec.c_str(), "Kin_outputSimPath", "txt", 1);
    // Python decides the extent of the export. Without it the job holds the text file alone, with
    // no settings file and no figure.
    int python = pythonIsAvailable();
    // The text goes where the user pointed; the figure's settings into the text folder.
    std::string textPath = filespec, settingsBase = filespec;
    if (python) {
        // A failure here returns before the job is queued, so the text file is not written either.
        char* sub = addSubfolder(filespec.c_str(), kExportTextFolder, true);
        if (!sub) {
            zuiMessageBox("Export Free Energy", saveErrorMsg);
            return;
        }
        settingsBase = sub;
    }
    KinExportJob job;
    job.files.push_back({textPath, freeEnergyExportText()});
    if (python) {
        // replaceExtension answers in one buffer: each result is copied before the next call.
        const char* cfg = replaceExtension(settingsBase.c_str(), ".cfg", true);
        std::string cfgPath = cfg ? cfg : "";
        const char* epsName = replaceExtension(filespec.c_str(), ".eps", true);
        std::string eps = epsName ? epsName : "";
        if (cfgPath.empty() || eps.empty()) {
            zuiMessageBox("Export Free Energy", saveErrorMsg);
            return;
        }
        // The index is clamped to 0..3 before the table lookup. Index 2, for instance, writes
        // "annotate_fontsize 6".
        int idx = std::min(std::max(labelFontSizeIndex, 0), labelFontSizeCount - 1);
        job.files.push_back({cfgPath, "annotate_fontsize " + std::to_string(labelExportFontSize[idx]) + "\n"});
        std::string yLabel = std::string("Free Energy (") + unitText() + ")";
        PythonRun run;
        // If the run cannot be prepared, the text and the settings file are still exported. The
        // run and its figure are appended together, so that figures[i] belongs to runs[i] in the
        // completion callback.
        if (pythonPrepareRun("plotFreeEnergy.py", plotFreeEnergyArgs(textPath.c_str(), eps.c_str(), "Reaction Coordinate",
                                                                     yLabel.c_str(), cfgPath.c_str()),
                             run)) {
            job.runs.push_back(run);
            figures.push_back(eps);
        }
    }
    job.done = [written, figures](KinExportJob& j) {
        if (!j.failedPath.empty()) {
            trace("%s\n", zFileSaveFailureText(j.failedPath.c_str(), j.failedErrno).c_str());
            zuiMessageBox("Export Free Energy", saveErrorMsg);
        }
        // Starts from the files the job reports as written. A figure is added when its run was
        // done and pythonFinishRun accepts it; that call stands first in the condition, so it is
        // made for each run done.
        std::vector<std::string> paths = j.written;
        for (int i = 0; i < j.runsDone; i++)
            if (pythonFinishRun(j.runs[(size_t)i]) && (size_t)i < figures.size()) paths.push_back(figures[(size_t)i]);
        written->jobWrote(paths);
    };
    kinExportQueue(std::move(job));
}

void handleKin_ExportFreeEnergyAs(ZHashTable* msg) {
    const char* path = composeExportFilename("Kin_outputSimPath", "-fe", msg->getS("fileExt", ""));
    // Nothing is exported yet: the chooser is handed the message that starts
    // handleKin_ExportFreeEnergy, with the composed name as its suggestion.
    zuiChooseFile("Export Free Energy", path, 0, "type=Kin_ExportFreeEnergy", nullptr, 0, nullptr);
}

void handleKin_FreeEnergyReactionsUpdate(ZHashTable*) {
    ZUI* editor = ZUI::zuiFindByName("reactionText");
    std::string t = editor ? editor->getS("text", "") : "";
    updateFreeEnergyGraphFromText(t.c_str());
    // One leading header of six characters is dropped so that a single path equal to the mechanism
    // compares equal below. Later "PATH:" lines stay, and updateFreeEnergyGraphFromText has
    // already had the full text.
    if (t.compare(0, 6, "PATH:\n") == 0) t.erase(0, 6);
    // Text equal to the model's own mechanism is not stored. With the key erased, the next refresh
    // takes the mechanism as it is then, so the profile follows later edits of the model.
    if (t != ownMechanismText()) kSystem.viewInfo.putS("freeEnergyReactionText", t.c_str());
    else eraseModelKey("freeEnergyReactionText");
    if (ZUI* dlg = ZUI::zuiFindByName("editReactionDlg")) {
        dlg->modal(0);
        dlg->putI("hidden", 1);
    }
    if (plot) plot->dirty(0, 0, 0, 0);
}

// These file-scope objects tie each message name to its handler. The names must match the strings
// queued by the handlers, the file chooser and the ligand fields.
ZMsgRegister registerFreeEnergy("Kin_freeEnergy", handleKin_freeEnergy);
ZMsgRegister registerPathOverlap("Kin_freeEnergyPathOverlap", handleKin_freeEnergyPathOverlap);
ZMsgRegister registerUnitsJoules("Kin_freeEnergyUnitsJoules", handleKin_freeEnergyUnitsJoules);
ZMsgRegister registerTemp("Kin_freeEnergyTemp", handleKin_freeEnergyTemp);
ZMsgRegister registerTrans("Kin_freeEnergyTrans", handleKin_freeEnergyTrans);
ZMsgRegister registerClose("Kin_FreeEnergyClose", handleKin_FreeEnergyClose);
ZMsgRegister registerExport("Kin_ExportFreeEnergy", handleKin_ExportFreeEnergy);
ZMsgRegister registerExportAs("Kin_ExportFreeEnergyAs", handleKin_ExportFreeEnergyAs);
ZMsgRegister registerReactionsUpdate("Kin_FreeEnergyReactionsUpdate", handleKin_FreeEnergyReactionsUpdate);

}  // namespace

// ---------------------------------------------------------------------------
// The dialog
// ---------------------------------------------------------------------------

void displayFreeEnergyDialog(const char* title, const char* xLabel, int userid, int rebuildLigands) {
    ZUI* dlg = ZUI::zuiFindByName("kinFreeEnergyDialog");
    if (!dlg) {
        trace("displayFreeEnergyDialog: the dialog is not in the screen file\n");
        return;
    }
    if (ZUI* t = ZUI::zuiFindByName("kinFreeEnergyDialog/dialogTitle")) t->putS("text", title);
    if (ZUI* t = ZUI::zuiFindByName("kinFreeEnergyDialog/plotXLabel")) t->putS("text", xLabel);
    plot = ZUI::zuiFindByName("kinFreeEnergyDialog/dialogPlot");
    if (plot) {
        // Sets just the left edge and the scales. The callback finds x1, y0 and y1 from the drawn
        // profile and its labels.
        plot->putF("x0", 0);
        plot->putF("scaleX", 1);
        plot->putF("scaleY", 1);
        plot->putI("userid", userid);
        plot->putP("unrangedCallback", (void*)freeEnergyPlotCallback);
        plot->dirty(0, 0, 0, 0);
    }
    // The default of 1 has to agree with the one in handleKin_freeEnergyPathOverlap; otherwise the
    // check's first announcement would look like an edit and be stored.
    zMsgQueue("type=ZUISet key=selected val=%d toZUI=freeEnergyPathOverlap",
              kSystem.viewInfo.getI("freeEnergyPathOverlap", 1));
    for (const char* r : {"rvc1", "rvc2", "rvc3"})
        if (ZUI* z = ZUI::zuiFindByName(r)) z->putI("hidden", 1);
    int n = (int)ligandNames.size();
    // Each ligand row adds 17 to the height: three ligands give 536, none gives 495.
    dlg->putI("layoutManual_h", n ? 485 + 17 * n : 495);
    if (rebuildLigands) rebuildLigandConcUI();
    if (ZUI* f = ZUI::zuiFindByName("freeEnergyTransmission")) f->putD("val", kSystem.viewInfo.getD("feTrans", 1));
    if (ZUI* f = ZUI::zuiFindByName("freeEnergyTemperature")) f->putD("val", kSystem.viewInfo.getD("feTemp", 300));
    if (ZUI* f = ZUI::zuiFindByName("freeEnergyJoules")) f->putI("selected", kSystem.viewInfo.getI("feJoules", 0));
    dlg->hidden = 0;
    dlg->dirty(0, 0, 0, 0);
    ZUI::layoutRequest();
}

void rebuildLigandConcUI() {
    ZUI* rows = ZUI::zuiFindByName("kinFreeEnergyDialog/ligandConcentrations");
    if (!rows) return;
    rows->killChildren();
    // Recorded before the early return, so an empty list also counts as built and does not cause a
    // rebuild on every refresh.
    ligandRowsBuiltFor = ligandNames.size();
    if (ligandNames.empty()) return;
    ZUI* head = ZUI::factory(nullptr, "ZUIText");
    head->putS("style", "styleSubheader");
    head->putS("text", "Ligand");
    head->attachTo(rows);
    head = ZUI::factory(nullptr, "ZUIText");
    head->putS("style", "styleSubheader");
    head->putS("text", "Concentration");
    head->attachTo(rows);
    for (size_t i = 0; i < ligandNames.size(); i++) {
        const std::string& l = ligandNames[i];
        ZUI* name = ZUI::factory(nullptr, "ZUIText");
        name->putS("text", l.c_str());
        name->attachTo(rows);
        // The field keeps its own value and names its ligand in its messages: the
        // handler stores the value under that key, so no pointer into the table (which
        // grows when a ligand is added) is ever held.
        ZUI* field = ZUI::factory(nullptr, "ZUIVar");
        field->putS("style", "styleKinTwiddler");
        field->putS("type", "double");
        // The fallback equals the field's lower limit. That limit is above 0 because
        // handleKin_freeEnergy ignores concentrations of 0 or less.
        field->putD("val", ligandConcentrations.getD(l.c_str(), 1e-9));
        field->putI("stdNotationPowLimit", 3);
        field->putI("significantDigits", 4);
        field->putI("formatShortest", 1);
        field->putD("rangeLow", 1e-9);
        field->putD("rangeHigh", 1e15);
        field->putF("layout_forceW", 100);
        field->putS("ligand", l.c_str());
        // The name stands between single quotes in the message, so quotes inside it are escaped to
        // keep the message readable to its parser.
        std::string sent = std::string("type=Kin_freeEnergy ligand='") + escapeQuotes(l.c_str(), 1) + "'";
        field->putS("sendMsgOnVarChanging", sent.c_str());
        field->putS("sendMsgOnEditComplete", sent.c_str());
        field->attachTo(rows);
    }
    ZUI::layoutRequest();
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void layoutFreeEnergyLabels(float& yBottom, int& fontIndex) {
    // Finds the rightmost and the lowest state over all paths. Labels hang below the lowest one,
    // in one row per path.
    float xRight = -FLT_MAX, yLow = FLT_MAX;
    for (auto& pts : freeEnergyLabels)
        for (feName& p : pts) {
            if (p.isTransition) continue;
            xRight = std::max(xRight, p.x);
            yLow = std::min(yLow, p.y);
        }
    // These are the answers when there is nothing to label; FLT_MAX tells the callback to leave
    // the axis range alone.
    yBottom = FLT_MAX;
    fontIndex = labelFontSizeCount - 1;
    if (xRight == -FLT_MAX) return;
    float leftLimit = 0, rightLimit = 0, unused = 0;
    // The limits match the ends of the tails. A path that starts at 1 has its left tail from 0.75,
    // and the right tail ends 0.25 past the last state.
    project(0.75f, 0, leftLimit, unused);
    project(xRight + 0.25f, 0, rightLimit, unused);
    for (int f = 0; f < labelFontSizeCount; f++) {
        std::string font = fontName(labelOpenGLFontSize[f]);
        // Reset for every font, since a rejected larger font would otherwise leave its deeper
        // bottom edge behind.
        yBottom = FLT_MAX;
        int overlap = 0;
        for (size_t p = 0; p < freeEnergyLabels.size() && !overlap; p++) {
            float prevX = 0, prevW = 0;
            int first = 1;
            for (feName& pt : freeEnergyLabels[p]) {
                if (pt.isTransition) continue;
                float sx = 0, sy = 0, w = 0, h = 0, d = 0;
                project(pt.x, yLow, sx, sy);
                zglFontGetDim(pt.name, w, h, d, font.c_str());
                // Centres the label on its state, then keeps it inside the limits. With sx 100 and
                // width 60 it starts at 70. The right limit is applied last, so it wins for a
                // label wider than the space.
                pt.screenX = std::max(sx - w / 2, leftLimit);
                if (pt.screenX + w > rightLimit) pt.screenX = rightLimit - w;
                // Rows are stacked downwards by path: with sy 200 and height 14, the first path's
                // labels go to 181 and the second's to 167.
                pt.screenY = sy - h * (float)(p + 1) - 5;
                float wx = pt.x, wy = pt.y;
                if (unproject(pt.screenX, pt.screenY, wx, wy)) {
                    pt.worldX = wx;
                    pt.worldY = wy;
                }
                float bx = 0, by = 0;
                // Measured one label height below the print position, which leaves room under the
                // lowest row when this becomes the plot's lower edge.
                if (unproject(pt.screenX, pt.screenY - h, bx, by)) yBottom = std::min(yBottom, by);
                // Neighbours on a path need a gap of 5 pixels: after a label at 70 with width 60,
                // the next must start at 135 or later. The smallest font skips the test and is
                // accepted even with overlaps, so that every label gets a position.
                if (f < labelFontSizeCount - 1 && !first && pt.screenX < prevX + prevW + 5) {
                    overlap = 1;
                    break;
                }
                first = 0;
                prevX = pt.screenX;
                prevW = w;
            }
        }
        if (!overlap) {
            fontIndex = f;
            return;
        }
    }
}

// Prints at the pixel positions left by layoutFreeEnergyLabels, so the layout must run first and
// the font must be the one it measured. The matrices are restored afterwards for the rest of the
// plot.
void printFreeEnergyLabels(const char* font) {
    zglPushBoth();
    zglPixelMatrixFirstQuadrant();
    for (size_t p = 0; p < freeEnergyLabels.size(); p++) {
        traceColor((int)p);
        for (feName& pt : freeEnergyLabels[p])
            if (!pt.isTransition) zglFontPrint(pt.name, pt.screenX, pt.screenY, font, 1);
    }
    zglPopBoth();
}

void freeEnergyPlotCallback(int) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glLineWidth(2);
    // Refills the curve points and labels on each draw, so changed energies, paths or overlap need
    // no other step than a redraw.
    freeEnergyWalkPaths();
    for (size_t i = 0; i < freeEnergyVertices.size(); i++) {
        traceColor((int)i);
        const std::vector<FEPoint>& v = freeEnergyVertices[i];
        // Separate segments are needed because neighbours in the list need not touch: the left
        // tail is stored after the whole walk, and a line strip would run back across the plot to
        // reach it.
        glBegin(GL_LINES);
        // Pieces of eleven points each; no segment joins two pieces.
        for (size_t k = 0; k + 11 <= v.size(); k += 11)
            for (size_t j = k; j < k + 10; j++) {
                glVertex2f(v[j].x, v[j].y);
                glVertex2f(v[j + 1].x, v[j + 1].y);
            }
        glEnd();
    }
    labelFontSizeIndex = 0;
    float yBottom = 0;
    layoutFreeEnergyLabels(yBottom, labelFontSizeIndex);
    if (plot && yBottom != FLT_MAX && xmax > -1e9) {
        // A profile that never rises above 0 would have its top at or below its peak.
        double top = ymax > 0 ? 1.2 * ymax : ymax + 0.2 * std::max(1.0, ymax - yBottom);
        // With ymax 50 the top is 60; with ymax -10 and yBottom -30 it is -6. The values are cast
        // to float first so that they compare equal to what the plot stores.
        float x1 = (float)xmax, y0 = yBottom, y1 = (float)top;
        // The labels were laid out under the old range, so a changed range asks for another draw.
        // Unchanged values ask for none, which is what ends the redraws.
        if (plot->getF("x1") != x1 || plot->getF("y0") != y0 || plot->getF("y1") != y1) {
            plot->putF("x1", x1);
            plot->putF("y0", y0);
            plot->putF("y1", y1);
            plot->dirty(0, 0, 0, 0);
        }
    }
    printFreeEnergyLabels(fontName(labelOpenGLFontSize[labelFontSizeIndex]).c_str());
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
}

std::string freeEnergyExportText() {
    std::string out;
    for (size_t i = 0; i < freeEnergyVertices.size(); i++) {
        out += std::string("\nReactionCoordinate\t") + unitText() + "\n";
        // A copy is sorted, because the drawing relies on the original order in groups of eleven.
        // Sorting moves the left tail, stored after the walk, to the front. A joint between two
        // pieces appears twice with the same y.
        std::vector<FEPoint> sorted = freeEnergyVertices[i];
        if (!sorted.empty()) qsort(sorted.data(), sorted.size(), sizeof(FEPoint), freeEnergyVertexCompare);
        for (const FEPoint& p : sorted) out += shortestFloat(p.x) + "\t" + shortestFloat(p.y) + "\n";
        out += "\nLabel\tx\ty\n";
        if (i < freeEnergyLabels.size())
            for (const feName& pt : freeEnergyLabels[i])
                if (!pt.isTransition)
                    out += std::string(pt.name) + "\t" + shortestFloat(pt.worldX) + "\t" + shortestFloat(pt.worldY) + "\n";
        out += "\n";
    }
    return out;
}
