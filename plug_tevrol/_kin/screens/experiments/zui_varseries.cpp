// zui_varseries.cpp: the series entry field: its entry grammar, the message with the
// parsed values, and the editor that stays on top of the field while a series is shown.
#include "zui_varseries.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zmsg.h"
#include "zplatform.h"
#include "tbutil_text.h"
#include "zregexp.h"
#include "ztrace.h"
#include "zuitexteditor.h"

namespace {

// One number; the only capture group of each use.
const std::string kNum = "([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)";

// The editor's panel while the user edits a series: a colour of the screen file, dark,
// since the plug-in's field texts are light colours that a light grey would swallow.
const char* const kEditPanelColor = "seriesFieldEditPanel";

// Two list values closer than this are one value.
const double kDuplicateTolerance = 2.220446049250313e-16;

std::string exact(double v) {
    char b[40];
    formatDoubleExact(b, sizeof b, v);
    return b;
}

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    size_t a = s.find_first_not_of(" \t\r\n\f\v");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(a, b - a + 1);
}

// Compiled once per thread: a test keeps its text, so threads must not share one.
ZRegExp& purgePattern() {
    static thread_local ZRegExp re(("^\\s*%" + kNum + "?\\s*$").c_str());
    return re;
}
ZRegExp& purgeFixedPattern() {
    static thread_local ZRegExp re(("^\\s*\\[\\s*%" + kNum + "?\\s*\\]\\s*$").c_str());
    return re;
}
ZRegExp& titrationPattern() {
    static thread_local ZRegExp re(("@" + kNum + "\\s*-\\s*" + kNum + "\\s*,\\s*" + kNum + "\\s*").c_str());
    return re;
}
ZRegExp& fixedOnePattern() {
    static thread_local ZRegExp re(("\\[\\s*" + kNum + "\\s*\\]").c_str());
    return re;
}
ZRegExp& fixedListPattern() {
    static thread_local ZRegExp re(("\\[(\\s*" + kNum + "\\s*,?\\s*)+\\]").c_str());
    return re;
}
ZRegExp& fixedTitrationPattern() {
    static thread_local ZRegExp re(("\\[@" + kNum + "\\s*-\\s*" + kNum + "\\s*,\\s*" + kNum + "\\s*]").c_str());
    return re;
}

// The value of a purge ("%" alone purges to 0).
double purgeValue(ZRegExp& re) {
    return re.getPos(1) >= 0 ? strtod(re.get(1), nullptr) : 0.0;
}

void readPurge(ZRegExp& re, int fixed, VarSeriesEntry& out) {
    double v = purgeValue(re);
    out.isPurge = 1;
    out.isFixedConcentration = fixed;
    out.count = 1;
    out.values = {v};
    out.params = std::string(fixed ? "isPurge=1 isFixedConcentration=1" : "isPurge=1") + " val0=" + exact(v);
}

// "@a-b,n" at the start of text; 0 when it is no titration.
int readTitration(const char* text, VarSeriesEntry& out) {
    ZRegExp& re = titrationPattern();
    if (!re.test(text)) return 0;
    double a = strtod(re.get(1), nullptr), b = strtod(re.get(2), nullptr);
    double n = strtod(re.get(3), nullptr);
    // A count past an int saturates, so the handler refuses it rather than reading 0.
    int steps = !std::isfinite(n) ? 0 : n >= 2147483647.0 ? 2147483647 : n <= -2147483647.0 ? -2147483647 : (int)n;
    out.isEquilibrium = 1;
    out.count = 2;
    out.values = {a, b};
    out.params += "isEquilibrium=1 val0=" + exact(a) + " val1=" + exact(b) + " start=" + exact(a) +
                  " end=" + exact(b) + " steps=" + std::to_string(steps);
    return 1;
}

// Pieces split at every ","; each read as atof reads it, so an empty piece or one without
// a number is 0 and what follows a number is ignored.
void readList(const std::string& text, int discard, VarSeriesEntry& out) {
    std::vector<double> kept;
    size_t at = 0;
    for (;;) {
        size_t comma = text.find(',', at);
        std::string piece = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        double v = atof(piece.c_str());
        bool duplicate = false;
        if (discard) {
            for (double k : kept) duplicate = duplicate || fabs(k - v) <= kDuplicateTolerance;
        }
        if (duplicate) out.dropped++;
        else kept.push_back(v);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    for (size_t i = 0; i < kept.size(); i++) {
        out.params += " val" + std::to_string(i) + "=" + exact(kept[i]);
        out.echo += (i ? "," : "") + exact(kept[i]);
    }
    out.values = kept;
    out.count = (int)kept.size();
    out.isList = 1;
}

// The three bracket forms; 0 when the text is none of them.
int readBracket(const std::string& text, int discard, VarSeriesEntry& out) {
    const char* t = text.c_str();
    ZRegExp& one = fixedOnePattern();
    if (one.test(t)) {
        double v = strtod(one.get(1), nullptr);
        out.isFixedConcentration = 1;
        out.count = 1;
        out.values = {v};
        out.params = "isFixedConcentration=1 val0=" + exact(v);
        return 1;
    }
    if (fixedListPattern().test(t)) {
        out.isFixedConcentration = 1;
        out.params = "isFixedConcentration=1";
        readList(text.substr(1), discard, out);
        if (out.dropped) out.echo = "[" + out.echo + "]";
        return 1;
    }
    if (fixedTitrationPattern().test(t)) {
        out.isFixedConcentration = 1;
        out.params = "isFixedConcentration=1 ";
        return readTitration(t + 1, out);
    }
    return 0;
}

// The editor keeps a table of its lines: its text is changed through its own message,
// which rebuilds the table, so a shorter text is never drawn by the longer one's lines.
void setEditorText(ZUI* editor, const char* text) {
    ZHashTable* m = zHashTable("type=ZUITextEditor_SetText");
    m->putS("text", text);
    editor->handleMsg(m);
    delete m;
}

}  // namespace

int varSeriesParse(const char* text, int allowReagentPurge, int discardDuplicateValues, VarSeriesEntry& out) {
    out = VarSeriesEntry();
    std::string s = trimmed(text);
    if (s.empty()) {
        out.empty = 1;
        return 1;
    }
    const char* t = s.c_str();
    int ok = 1;
    if (allowReagentPurge && s.find('%') != std::string::npos) {
        // With a purge possible a bracketed text that is no purge is a list.
        if (purgePattern().test(t)) readPurge(purgePattern(), 0, out);
        else if (purgeFixedPattern().test(t)) readPurge(purgeFixedPattern(), 1, out);
        else if (s[0] == '@') ok = readTitration(t, out);
        else readList(s, discardDuplicateValues, out);
    } else if (s[0] == '@') {
        ok = readTitration(t, out);
    } else if (s[0] == '[') {
        ok = readBracket(s, discardDuplicateValues, out);
    } else {
        readList(s, discardDuplicateValues, out);
    }
    if (!ok) {
        out = VarSeriesEntry();
        out.invalid = 1;
    }
    return ok;
}

// ---------------------------------------------------------------------------
// The widget
// ---------------------------------------------------------------------------

ZUIVarSeries::ZUIVarSeries(const char* className, const char* superName) : ZUIVar(className, superName) {}

ZUIVarSeries::~ZUIVarSeries() {}

ZUIVarSeries ZUIVarSeries::templateCopy("ZUIVarSeries", "ZUIVar");
static ZUIListen listenZUIVarSeries("ZUIVarSeries", "ZUIVar_EditCallback ZUIVarSeries_SetSeries ZUITakeFocus ZUITextEditor_GainFocus ZUITextEditor_LostFocus");

void ZUIVarSeries::factoryInit() {
    ZUIVar::factoryInit();
    if (ZUI* editor = headChild) {
        editor->putI("panelColor", 0);
        editor->putS("style", "styleKinTwiddler");
    }
}

int ZUIVarSeries::showsSeries() {
    return getI("setSeries", 0) || getI("uniqueCount", 0) > 1 || getI("isPurge", 0) ||
           getI("isEquilibrium", 0) || getI("isFixedConcentration", 0);
}

void ZUIVarSeries::editorColors(ZUI* editor, int editing) {
    editor->dirty(0, 0, 0, 0);
    if (editing) {
        std::string color = getS("varPanelColorEditMode", kEditPanelColor);
        editor->putS("panelColor", color.c_str());
        editor->putI("panelFrame", getI("varPanelFrameEditMode", 2));
    } else {
        editor->putI("panelColor", 0);
        editor->putI("panelFrame", 0);
    }
}

void ZUIVarSeries::handleMsg(ZHashTable* msg) {
    ZUI* editor = headChild;
    int fromEditor = editor && editor->name && msg->isS("fromZUI", editor->name);
    if (zMsgIs(msg, "ZUIVar_EditCallback")) {
        editCallback(msg);
    } else if (zMsgIs(msg, "ZUIVarSeries_SetSeries")) {
        setSeries(msg);
    } else if (zMsgIs(msg, "ZUITakeFocus") && editor && showsSeries()) {
        editorColors(editor, 1);
        editor->handleMsg(msg);
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "ZUITextEditor_GainFocus") && fromEditor) {
        editorColors(editor, 1);
        // The editor that shows a series is clicked or tabbed into directly: when it takes
        // the focus, all of its text is selected, as a number field's editor opens, so that
        // what the user types replaces it. Later clicks inside place the cursor.
        if (!getI("editorFocused", 0)) {
            putI("editorFocused", 1);
            if (ZUITextEditor* text = dynamic_cast<ZUITextEditor*>(editor)) text->selectAll();
        }
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "ZUITextEditor_LostFocus") && fromEditor) {
        putI("editorFocused", 0);
        editorColors(editor, 0);
        zMsgMarkUsed(msg);
    } else {
        ZUIVar::handleMsg(msg);
    }
}

int ZUIVarSeries::entryUnchanged(ZHashTable* msg) {
    if (has("editorStartText")) return editUnchanged(msg);
    ZUI* editor = headChild;
    return showsSeries() && editor && editor->has("takeFocusContents") &&
           msg->isS("text", editor->getS("takeFocusContents", ""));
}

void ZUIVarSeries::editCallback(ZHashTable* msg) {
    // An entry left as it was shown (a click in and away) is no edit: the series and its
    // values stay as the model holds them, and the project unchanged.
    if (entryUnchanged(msg)) {
        if (showsSeries()) zMsgMarkUsed(msg);
        else ZUIVar::handleMsg(msg);
        return;
    }
    // A series entry does not close the number's editor: its start text must not stand
    // for what a later entry compares with.
    putS("editorStartText", nullptr);
    VarSeriesEntry entry;
    ZUI* editor = ZUI::zuiFindByName(msg->getS("fromZUI", ""));
    if (!varSeriesParse(msg->getS("text", ""), getI("allowReagentPurge", 0), getI("discardDuplicateValues", 0),
                        entry)) {
        if (editor) setEditorText(editor, "invalid");
        return;
    }
    // An empty entry says nothing: the field keeps its value (an empty list would be 0),
    // and a series on show stays on show.
    if (entry.empty) {
        if (showsSeries() && editor) {
            std::string shown = editor->getS("takeFocusContents", "");
            setEditorText(editor, shown.c_str());
            zMsgMarkUsed(msg);
            return;
        }
        ZUIVar::handleMsg(msg);
        return;
    }
    if (entryRefused(entry, msg->getS("text", ""), editor)) {
        zMsgMarkUsed(msg);
        return;
    }
    if (entry.isList) {
        for (size_t i = 0; i < entry.values.size(); i++) putD(("val" + std::to_string(i)).c_str(), entry.values[i]);
    }
    if (entry.dropped && editor) setEditorText(editor, entry.echo.c_str());
    if (has("sendMsg")) {
        std::string sendMsg = getS("sendMsg", "");
        zMsgQueue("%s seriesCount=%d %s oldVal0=%s", sendMsg.c_str(), entry.count, entry.params.c_str(),
                  exact(getDouble()).c_str());
        printf("** zuivarSERIES send (editCallback) %s\n", sendMsg.c_str());
        fflush(stdout);
    }
    putS("setSeries", nullptr);
    putI("uniqueCount", entry.count);
    putI("isPurge", entry.isPurge);
    putI("isEquilibrium", entry.isEquilibrium);
    putI("isFixedConcentration", entry.isFixedConcentration);
    if (entry.count > 1 || entry.isPurge || entry.isEquilibrium || entry.isFixedConcentration) {
        zMsgMarkUsed(msg);
        // The series stays on show over the field itself: the editor had grown to show the
        // number whole while it was typed.
        if (ZUI* shown = headChild) {
            shown->dirty(0, 0, 0, 0);
            shown->x = shown->goalX = 0;
            shown->w = w;
        }
    } else {
        ZUIVar::handleMsg(msg);
    }
}

void ZUIVarSeries::refuseEntry(const char* text, const char* takes, const char* why) {
    char shown[40];
    snprintf(shown, sizeof shown, "%s", trimmed(text).c_str());  // a long text is cut: the box names it
    const char* label = getS("label", "");
    std::string said = std::string(*label ? label : "This field") + takes + shown + why + " It stays " + editText() + ".";
    trace("ZUIVarSeries %s: typed text refused: %s\n", name ? name : "", said.c_str());
    zuiMessageBox("Value Not Accepted", said.c_str(), 1);
}

void ZUIVarSeries::restoreAfterRefusal(ZUI* editor) {
    if (showsSeries() && editor) {
        std::string shown = editor->getS("takeFocusContents", "");
        setEditorText(editor, shown.c_str());
    } else {
        editClose();
    }
}

int ZUIVarSeries::listRefused(const char* text, ZUI* editor) {
    // A list is read piece by piece as numbers; a piece that is none, or one outside the
    // field's range, must not reach the model as 0 or as the nearest bound.
    std::string s = trimmed(text);
    size_t at = 0;
    for (;;) {
        size_t comma = s.find(',', at);
        std::string piece = trimmed(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at).c_str());
        double v = 0;
        // An empty place ("1,,2", "1,2,") would be silently dropped by the number's own
        // check, which takes nothing typed as no edit: the user is told why nothing changed.
        if (piece.empty()) {
            refuseEntry(text, " takes a list of numbers with one between each two commas: \"", "\" has an empty place.");
            restoreAfterRefusal(editor);
            return 1;
        }
        if (editRefused(piece.c_str(), v)) {
            restoreAfterRefusal(editor);
            return 1;
        }
        if (comma == std::string::npos) return 0;
        at = comma + 1;
    }
}

int ZUIVarSeries::entryRefused(const VarSeriesEntry& entry, const char* text, ZUI* editor) {
    if (entry.isList && !entry.isFixedConcentration) return listRefused(text, editor);
    // The forms read by pattern (fixed values, a purge, a titration's ends) hold numbers
    // only: each is held to the field's range as a typed list's pieces are.
    for (double v : entry.values) {
        double typed = 0;
        if (editRefused(exact(v).c_str(), typed)) {
            restoreAfterRefusal(editor);
            return 1;
        }
    }
    // A titration's points and its plot's axis run from its first amount up to its last;
    // ends typed the other way round, or equal, leave the plot without an axis and the fit
    // without the points past the last amount.
    if (entry.isEquilibrium && entry.values.size() == 2 && !(entry.values[0] < entry.values[1])) {
        refuseEntry(text, " takes a titration that rises from its first value to its last: \"", "\" does not.");
        restoreAfterRefusal(editor);
        return 1;
    }
    return 0;
}

void ZUIVarSeries::setSeries(ZHashTable* msg) {
    ZUI* editor = headChild;
    zassert(editor);
    putI("setSeries", 1);
    setEditorText(editor, msg->getS("text", ""));
    editor->hidden = 0;
    editor->layoutManual = 1;
    editor->putS("layoutManual_x", "0");
    editor->putS("layoutManual_y", "-3");
    editor->putS("layoutManual_w", "W");
    editor->putS("layoutManual_h", "H 6 +");
    // The next layout places it so; a field laid out already shows it at once.
    if (w > 0) {
        editor->x = editor->goalX = 0;
        editor->y = editor->goalY = -3;
        editor->w = w;
        editor->h = h + 6;
    }
    if (has("style")) {
        std::string style = getS("style", "");
        std::string editorName = editor->name ? editor->name : "";
        editor->putS("style", style.c_str());
        ZHashTable* m = zHashTable("type=ZUIStyleChanged");
        m->putS("which", style.c_str());
        m->putS("toZUI", editorName.c_str());
        editor->handleMsg(m);
        delete m;
    }
    std::string textColor = getS("varTextColorEditMode", ""), markColor = getS("varTextEditMarkColor", "0xFF0000FF");
    editor->putS("textEditTextColor", textColor.c_str());
    editor->putS("textEditMarkColor", markColor.c_str());
    editor->putI("panelColor", 0);
    std::string me = name ? name : "";
    std::string callback = std::string("type=ZUIVar_EditCallback toZUI='") + escapeQuotes(me.c_str(), 1) + "'";
    editor->putS("sendMsg", callback.c_str());
    editor->putI("acceptEditOnClickOutside", 1);
    editor->dirty(0, 0, 0, 0);
    zMsgMarkUsed(msg);
}
