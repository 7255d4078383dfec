// zuitexteditor.cpp: the text entry field: its display lines and word wrap,
// cursor moves and selection, the key table, the clipboard, the accept, cancel
// and change messages, the cursor blink and the drawing.
#include "zuitexteditor.h"

#include <GL/gl.h>
#include <cassert>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zglfont.h"
#include "zmsg.h"
#include "zplatform.h"

// Keeps a text, a cursor, a selection and a scroll offset as widget properties, and edits them in
// answer to messages. The line table is derived from the text as pairs of start and length, and
// positions are turned into pixels and back through it. A key runs from handleMsg through
// handleKey to the leave, move or change handlers. After an edit the order is fixed: store the
// text, rebuild the lines, move the cursor, then update the marks, since each step reads what the
// one before it left. Drawing uses the pixel positions cached by cursorMove and markPosUpdate and
// does not work them out again.
#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

ZUITextEditor ZUITextEditor::templateCopy("ZUITextEditor", "ZUIPanel");
// Names each message that handleMsg tests for; a new branch there needs its message in this list
// too.
static ZUIListen listenZUITextEditor("ZUITextEditor", "ZUIEnable ZUIDisable ZUIMouseClickOutside ZUITakeFocus ZUIMouseClickOn ZUIExclusiveMouseDrag ZUIMouseReleaseDrag ZUITextEditor_LinesUpdate ZUITextEditor_SetText ZUIResized Key KeyDown");

namespace {

// ASCII only: the bytes of a multi-byte character fail this test, so they add no width in
// textWidth and linesUpdate and are not accepted as typed keys.
int printable(unsigned char c) { return c >= 32 && c <= 126; }

// Moves far enough to reach the first or last line from anywhere.
const int kFar = 2000000000;

// Clipboard reads are cut to this many bytes, terminator included.
const int kClipboardSize = 16384;

int hasFocus(ZUI* z) { return ZUI::focusStackTop && ZUI::focusStack[0] == z; }

// The character a key stands for: a one-byte name is the byte itself.
char keyCharacter(const std::string& which) {
    return which.size() == 1 ? which[0] : zMsgTranslateCharacter(which.c_str());
}

// Longer key names are refused even when they translate to a line break; only the raw byte 10 or
// 13 counts.
int isEnterKey(const std::string& which) {
    char c = keyCharacter(which);
    return which.size() == 1 && (c == 10 || c == 13);
}

// A byte that goes into the text: printable, or a line break.
int isTypedKey(const std::string& which) {
    char c = keyCharacter(which);
    return which.size() == 1 && (printable((unsigned char)c) || c == 10 || c == 13);
}

// Ctrl+Left: back over the separators before the cursor (unless only one byte
// precedes it), then to the start of the word.
int wordStartBefore(const std::string& t, int p) {
    // In "ab, cd" position 6 gives 4, the start of "cd"; position 4 skips the blank and the comma
    // and gives 0. A position of 0 or less comes back unchanged.
    if (p <= 0) return p;
    if (p >= 2 && !ZUITextEditor::isAlphaNum(t[p - 1])) {
        while (p > 0 && !ZUITextEditor::isAlphaNum(t[p - 1])) p--;
    }
    while (p > 0 && ZUITextEditor::isAlphaNum(t[p - 1])) p--;
    return p;
}

// Ctrl+Right: to the end of the word under the cursor, then over the separators.
int wordStartAfter(const std::string& t, int p) {
    // In "ab, cd" position 0 passes "ab" to 2, then the comma and the blank to 4; from 4 it runs
    // to the end, 6.
    int n = (int)t.size();
    while (p < n && ZUITextEditor::isAlphaNum(t[p])) p++;
    while (p < n && !ZUITextEditor::isAlphaNum(t[p])) p++;
    return p;
}

}  // namespace

void ZUITextEditor::factoryInit() {
    // The base class goes first so that the defaults put below are the ones that stay.
    ZUIPanel::factoryInit();
    lineTable.clear();
    // A count of zero marks the table as not built, which makes linesEnsure build it on first use.
    lineCount = 0;
    putI("scaleAlphaMouseOver", 1);
    putI("restoreTextOnCancel", 1);
    putI("viewWindowPixelX", 0);
    putI("viewWindowPixelY", 0);
    putI("disabled", 0);
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

const char* ZUITextEditor::text() { return getS("text", ""); }

int ZUITextEditor::isEditting() { return getI("focused", 0); }

void ZUITextEditor::getWH(float& ow, float& oh) {
    ow = w;
    oh = h;
    if (getI("multiline", 0)) ow = std::max(0.f, ow);
}

int ZUITextEditor::getXYWH(float& ox, float& oy, float& ow, float& oh) {
    ox = x;
    oy = y;
    getWH(ow, oh);
    return getI("multiline", 0);
}

void ZUITextEditor::getViewWH(float& vw, float& vh) {
    // Leaves 3 pixels free on each side, matching the shift in render and the 3 subtracted in
    // strPosUnderPointer; change all three together. The result is zero or negative for a very
    // small field, which cursorMove checks for.
    vw = w - 6;
    vh = h - 6;
}

// The height of "Q" serves as the height of every row, in drawing, scrolling and pointer hits
// alike.
float ZUITextEditor::lineH() {
    float tw = 0, th = 0, td = 0;
    printSize("Q", tw, th, td);
    return th;
}

// Adds up the advances of the first len bytes, skipping those that are not printable. It does not
// look for a terminator, so len must stay within the string. Without a font the width is 0.
float ZUITextEditor::textWidth(const char* s, int len) {
    const char* font = getS("font", "");
    ZGLFont* f = zglFontGet(font);
    if (!f) return 0;
    float sum = 0;
    for (int i = 0; i < len; i++) {
        unsigned char c = (unsigned char)s[i];
        if (printable(c)) sum += (float)f->advance[c];
    }
    return sum;
}

// Rebuilds the line table from the stored text. Lines cover the text without gaps, line breaks
// included, so each start is the end of the line before. At least one line results even for an
// empty text, and only the last can be empty: "a\n" gives (0,2) and (2,0).
void ZUITextEditor::linesUpdate() {
    std::string t = text();
    int n = (int)t.size();
    linesText = t;
    // The text may have shrunk since the positions were set, so they are pulled into range before
    // anything converts them through the new table.
    boundPositions(n);
    lineTable.clear();
    if (!getI("multiline", 0)) {
        // A single-line field is one entry over the whole text, whatever its width or line breaks.
        lineTable = {0, n};
        lineCount = 1;
        return;
    }
    float W = std::max(0.f, w);
    ZGLFont* f = zglFontGet(getS("font", ""));
    int p = 0;
    while (true) {
        int start = p, lastSpace = -1, end = n, atEnd = 0;
        float width = 0;
        while (true) {
            if (p >= n) {
                atEnd = 1;
                end = n;
                break;
            }
            char c = t[p];
            if (c == '\n') {
                end = p + 1;
                break;
            }
            if (c == '\r') {
                // A carriage return followed by a line feed is one break of two bytes and must not
                // be split, or an extra empty line would appear.
                end = (p + 1 < n && t[p + 1] == '\n') ? p + 2 : p + 1;
                break;
            }
            if (!printable((unsigned char)c)) {
                p++;
                continue;
            }
            if (c == ' ') lastSpace = p;
            width += f ? (float)f->advance[(unsigned char)c] : 0.f;
            // With advances of 10 and a width of 35, "ab cd" reaches 40 at "c"; the last space was
            // at 2, so the line ends at 3 and the table becomes (0,3), (3,2).
            if (width < W) {
                p++;
                continue;
            }
            // The space stays at the end of its line. A word with no space before it is cut in
            // front of the byte that overflows; if that byte is the first of the line it is taken
            // anyway, because an empty line here would loop forever.
            if (lastSpace >= 0) end = lastSpace + 1;
            else end = p == start ? p + 1 : p;
            break;
        }
        lineTable.push_back(start);
        lineTable.push_back(end - start);
        // The line that meets the end of the text is stored before leaving, which is what gives a
        // text ending in a line break its empty last line.
        if (atEnd) break;
        p = end;
    }
    lineCount = (int)lineTable.size() / 2;
}

void ZUITextEditor::linesEnsure() {
    // Only the text is compared. A new width, font or "multiline" setting goes unnoticed here and
    // needs a call of linesUpdate, as the ZUIResized and ZUITextEditor_LinesUpdate messages make.
    if (!lineCount || linesText != text()) linesUpdate();
}

// A text stored from outside may be shorter than the one the positions were set in.
void ZUITextEditor::boundPositions(int n) {
    for (const char* key : {"cursor", "markBeg", "markEnd", "markStart", "dragStart"}) {
        if (!has(key)) continue;
        int v = getI(key, 0);
        // With 3 bytes of text a cursor of 7 becomes 3 and one of -1 becomes 0. A negative
        // "markStart" is left alone, since -1 there means that no selection is being extended.
        if (v > n || (v < 0 && strcmp(key, "markStart"))) putI(key, std::min(std::max(v, 0), n));
    }
}

int ZUITextEditor::boundStrPos(int pos) {
    int n = (int)strlen(text());
    return std::min(std::max(pos, 0), n);
}

void ZUITextEditor::strPosToLineAndChar(int pos, int& line, int& ch) {
    linesEnsure();
    pos = boundStrPos(pos);
    // The last line that starts at or before the position; lines are in order.
    int lo = 0, hi = lineCount - 1;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        if (lineStart(mid) <= pos) lo = mid;
        else hi = mid - 1;
    }
    line = lo;
    ch = pos - lineStart(lo);
}

// Turns a line and a byte offset into a text position, where the offset may lie outside the line
// and is carried into its neighbours. The line itself must exist, or the program stops.
int ZUITextEditor::lineAndCharToStrPos(int line, int c) {
    linesEnsure();
    if (!(line >= 0 && line < lineCount)) zuiFail("line >= 0 && line < lineCount");
    while (c < 0 && line > 0) {
        line--;
        c += lineLen(line);
    }
    while (c >= lineLen(line) && line < lineCount - 1) {
        c -= lineLen(line);
        line++;
    }
    if (line == lineCount - 1) c = std::min(c, lineLen(line));
    if (line == 0) c = std::max(c, 0);
    if (!(c >= 0 && c <= lineLen(line))) zuiFail("c >= 0 && c <= lineLen(line)");
    return lineStart(line) + c;
}

// Gives the left edge of the position and the top of its row, counted down from the top of the
// view with the scroll taken off. Values are negative for a place scrolled out to the left or
// above.
void ZUITextEditor::strPosToPixelXY(int pos, float& px, float& py) {
    int line = 0, ch = 0;
    strPosToLineAndChar(pos, line, ch);
    px = textWidth(text() + lineStart(line), ch) - (float)getI("viewWindowPixelX", 0);
    py = (float)line * lineH() - (float)getI("viewWindowPixelY", 0);
}

int ZUITextEditor::lineEndPos(int line) {
    int s = lineStart(line), n = lineLen(line);
    if (n > 0 && text()[s + n - 1] == '\n') return s + n - 1;
    return s + n;
}

int ZUITextEditor::strPosFromPixelXY(float px, float py) {
    linesEnsure();
    float L = lineH();
    if (!(L > 0)) return 0;  // no font: nothing was drawn where one could point
    int line = (int)((py + (float)getI("viewWindowPixelY", 0)) / L);
    if (line < 0) line = 0;
    // A point below the last line means the end of the text.
    if (line >= lineCount) return (int)strlen(text());
    int s = lineStart(line), n = lineLen(line);
    if (n <= 0) return s;
    float X = px + (float)getI("viewWindowPixelX", 0);
    if (X <= 0) return s;
    const char* t = text() + s;
    float prev = 0;
    for (int k = 1; k <= n; k++) {
        float wk = textWidth(t, k);
        if (X <= wk) {
            // Between two byte edges the nearer one wins: with advances of 10, X = 14 lies 4 past
            // the first edge and 6 before the second, so it gives 1, while X = 17 gives 2.
            if (prev > 0 && wk - X > X - prev) return s + k - 1;
            return s + k;
        }
        prev = wk;
    }
    // A point to the right of the text stays on its line, in front of the line feed.
    return lineEndPos(line);
}

// ---------------------------------------------------------------------------
// Cursor and focus
// ---------------------------------------------------------------------------

void ZUITextEditor::cursorMove(int dc, int dl) {
    float vw = 0, vh = 0;
    getViewWH(vw, vh);
    if (vw <= 0 || vh <= 0) return;
    linesEnsure();
    int line = 0, ch = 0;
    strPosToLineAndChar(getI("cursor", 0), line, ch);
    long nl = (long)line + dl;
    line = (int)std::min(std::max(nl, 0L), (long)lineCount - 1);
    long nc = (long)ch + dc;
    // The sum is made in long and cut to the range of kFar, so that the conversion to int below
    // cannot overflow. A jump of kFar therefore simply ends at the last byte or line.
    nc = std::min(std::max(nc, (long)-kFar), (long)kFar);
    int cursor = lineAndCharToStrPos(line, (int)nc);
    putI("cursor", cursor);
    float cx = 0, cy = 0;
    strPosToPixelXY(cursor, cx, cy);
    int cursorLine = 0, cursorCh = 0;
    strPosToLineAndChar(cursor, cursorLine, cursorCh);
    if (cx > vw) {
        // Places the cursor 4 pixels inside the right edge: at 210 in a view 200 wide the scroll
        // grows by 14, and the cursor then shows at 196.
        putI("viewWindowPixelX", getI("viewWindowPixelX", 0) + (int)(cx - vw + 4));
    } else if (cx < 0) {
        if (cursorCh > 0) {
            // Going left scrolls back by half a view at once, but not past 0, so some text before
            // the cursor comes into sight too.
            int vx = getI("viewWindowPixelX", 0);
            putI("viewWindowPixelX", vx - std::min((int)(vw / 2), vx));
        } else {
            putI("viewWindowPixelX", 0);
        }
    }
    float L = lineH();
    // The bottom of the cursor's row within the view. Below the view, the scroll grows by the
    // excess: a bottom of 80 in a view 50 high adds 30. Above it, the cursor's row becomes the top
    // one.
    float b = (float)(cursorLine + 1) * L - (float)getI("viewWindowPixelY", 0);
    if (b > vh) putI("viewWindowPixelY", getI("viewWindowPixelY", 0) + (int)(b - vh));
    else if (b < L) putI("viewWindowPixelY", std::max(0, (int)((float)cursorLine * L)));
    // The scroll may have changed above, so the pixel place is taken again before it is cached.
    strPosToPixelXY(cursor, cx, cy);
    putF("cursorX", cx);
    putF("cursorY", cy);
}

// Sets the selection after a cursor move; anchor is where the cursor stood before it. Call it
// after cursorMove, because the cached mark pixels depend on the scroll.
void ZUITextEditor::markPosUpdate(int anchor, int extending) {
    int cursor = getI("cursor", 0);
    if (extending) {
        // The anchor is taken only when an extension begins. With Shift+Right twice from 5, the
        // first call stores 5 and marks 5 to 6, and the second ignores its anchor of 6 and marks 5
        // to 7.
        if (getI("markStart", -1) == -1) putI("markStart", anchor);
        int ms = getI("markStart", -1);
        putI("markBeg", std::min(ms, cursor));
        putI("markEnd", std::max(ms, cursor));
    } else {
        putI("markStart", -1);
        putI("markBeg", cursor);
        putI("markEnd", cursor);
    }
    float bx = 0, by = 0, ex = 0, ey = 0;
    strPosToPixelXY(getI("markBeg", 0), bx, by);
    strPosToPixelXY(getI("markEnd", 0), ex, ey);
    putF("markBegX", bx);
    putF("markBegY", by);
    putF("markEndX", ex);
    putF("markEndY", ey);
}

// The cast matters: isalnum is undefined for the negative values that a char above 127 can have.
int ZUITextEditor::isAlphaNum(int c) { return c == '_' || isalnum((unsigned char)c); }

void ZUITextEditor::takeFocus(int pos) {
    // Read before focus(1) changes the stack; it tells a new edit from another click in the field
    // already being edited.
    int had = hasFocus(this);
    focus(1);
    putI("markBeg", pos);
    putI("markEnd", pos);
    putI("cursor", pos);
    putI("dragStart", pos);
    putI("focused", 1);
    // Only the focused field blinks: a screen of fields costs no frame a visit per field.
    setUpdate(1);
    linesUpdate();
    cursorMove(0, 0);
    putI("scaleAlphaMouseOver", 0);
    // The text to return to on cancel is saved once per edit. Saving it on each click inside the
    // field would make cancel restore a half-edited text.
    if (!had) {
        std::string t = text();
        putS("takeFocusContents", t.c_str());
    }
    ::zMsgQueue("type=ZUITextEditor_GainFocus fromZUI='%s'", escapeQuotes(name ? name : "", 1));
}

// Gives up the focus and stops the updates, but leaves the text and "takeFocusContents" as they
// are, so callers may still send or restore them afterwards.
void ZUITextEditor::releaseFocusState() {
    focus(0);
    putI("cursor", -1);
    putI("scaleAlphaMouseOver", 1);
    putI("focused", 0);
    setUpdate(0);
    dirty(0, 0, 0, 0);
    ::zMsgQueue("type=ZUITextEditor_LostFocus fromZUI='%s'", escapeQuotes(name ? name : "", 1));
}

void ZUITextEditor::cancelFocus() { releaseFocusState(); }

// The stored text may hold several messages joined by ";"; each gets the extra
// keys and the text, put as values so that no typed character can add keys.
void ZUITextEditor::sendMsg(const char* extra, int cancel) {
    const char* key = cancel ? "sendMsgOnCancel" : "sendMsg";
    if (!has(key)) return;
    std::string stored = getS(key, ""), t = text(), me = name ? name : "";
    std::string old = getS("takeFocusContents", "");
    // The split gets a writable, terminated copy, which keeps the stored property intact for the
    // next time.
    std::vector<char> buf(stored.begin(), stored.end());
    buf.push_back(0);
    for (char* piece : zMsgSplit(buf.data())) {
        // Skips a piece made of blanks alone, such as the one after a closing ";".
        if (!piece[strspn(piece, " \t\r\n")]) continue;
        ZHashTable* m = zHashTable("%s %s", piece, extra);
        m->putS("fromZUI", me.c_str());
        m->putS("text", t.c_str());
        if (cancel) {
            m->putS("oldText", old.c_str());
            m->putI("fromCancel", 1);
        }
        ::zMsgQueue(m);
    }
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void ZUITextEditor::handleMsg(ZHashTable* msg) {
    if (zMsgIs(msg, "ZUIEnable") || zMsgIs(msg, "ZUIDisable")) {
        // An enable or disable that names no target is dropped here and does not reach the panel
        // either.
        if (!msg->has("toZUI") && !msg->has("toZUIGroup")) return;
        putI("disabled", zMsgIs(msg, "ZUIDisable"));
        layoutRequest();
    }
    if (zMsgIs(msg, "ZUIMouseClickOutside")) {
        if (getI("focused", 0)) {
            handleClickOutside();
            return;
        }
    } else if (zMsgIs(msg, "ZUITakeFocus")) {
        zMsgMarkUsed(msg);
        // Focus given by message, as on tabbing in, puts the cursor at the end of the text.
        takeFocus((int)strlen(text()));
        if (msg->getI("selectAll", 0)) selectAll();
    } else if (zMsgIs(msg, "ZUIMouseClickOn")) {
        handleClick(msg);
    } else if (zMsgIs(msg, "ZUIExclusiveMouseDrag")) {
        handleDrag(msg);
    } else if (zMsgIs(msg, "ZUIMouseReleaseDrag")) {
        handleRelease(msg);
    } else if (zMsgIs(msg, "ZUITextEditor_LinesUpdate")) {
        dirty(0, 0, 0, 0);
        zMsgMarkUsed(msg);
        linesUpdate();
        // Drops the selection and takes new mark pixels, since the old ones belonged to the
        // previous lines.
        markPosUpdate(0, 0);
    } else if (zMsgIs(msg, "ZUITextEditor_SetText")) {
        dirty(0, 0, 0, 0);
        zMsgMarkUsed(msg);
        std::string t = msg->getS("text", "");
        putS("text", t.c_str());
        linesUpdate();
        // Puts the cursor behind the new text. No change message goes out for a text set this way,
        // as only handleKey sends "sendMsgOnChange".
        cursorMove(kFar, 0);
        markPosUpdate(0, 0);
    } else if (zMsgIs(msg, "ZUIResized")) {
        // Scrolling starts from zero and the lines are wrapped to the new width first; cursorMove
        // then scrolls just as far as the cursor needs.
        putI("viewWindowPixelX", 0);
        putI("viewWindowPixelY", 0);
        dirty(0, 0, 0, 0);
        linesUpdate();
        cursorMove(0, 0);
        markPosUpdate(0, 0);
    } else if (zMsgIs(msg, "Key") && getI("focused", 0)) {
        handleKey(msg);
        // A tab with no target was left unmarked, so without this return it would be passed to the
        // panel below.
        if (getI("dead", 0) || msg->has("__tabIgnored__")) return;
    } else if (zMsgIs(msg, "KeyDown") && getI("focused", 0) && isSelectAllKey(msg->getS("which", ""))) {
        // The field's select-all, not the program's shortcut on the same key.
        zMsgMarkUsed(msg);
    }
    if (!zMsgUsed(msg)) ZUIPanel::handleMsg(msg);
}

// A click elsewhere ends the edit: accepted or cancelled as the field says, or
// just left.
void ZUITextEditor::handleClickOutside() {
    // Accepting wins when both properties are set. The message is queued before the text is
    // restored, because sendMsg reads the current text.
    if (getI("acceptEditOnClickOutside", 0)) {
        sendMsg("fromClickOutside=1", 0);
    } else if (getI("cancelEditOnClickOutside", 0)) {
        sendMsg("fromClickOutside=1", 1);
        if (getI("restoreTextOnCancel", 0)) restoreTakeFocusText();
    }
    releaseFocusState();
}

// A left press puts the cursor under the pointer and starts a selecting drag;
// a right press starts scrolling the text unless the field forbids it.
void ZUITextEditor::handleClick(ZHashTable* msg) {
    if (!msg->isS("dir", "D")) return;
    if (msg->isS("which", "L")) {
        dirty(0, 0, 0, 0);
        zMsgMarkUsed(msg);
        takeFocus(strPosUnderPointer(msg));
        // Clears the anchor of an earlier selection, so that the drag that follows starts its own.
        markPosUpdate(0, 0);
        requestExclusiveMouse(1, 1);
    } else if (msg->isS("which", "R") && !getI("disableTextScroll", 0)) {
        dirty(0, 0, 0, 0);
        zMsgMarkUsed(msg);
        requestExclusiveMouse(1, 1);
        // The line and the pointer height at the press are kept so that each drag message is
        // measured from the press and not from the message before.
        putI("scrollStart", getI("textScrollY", 0));
        putF("scrollStartPix", msg->getF("localY", 0));
    }
}

int ZUITextEditor::strPosUnderPointer(ZHashTable* msg) {
    // Local y grows upwards while text rows count downwards, hence the flip: in a field 30 high, a
    // pointer at 13, 25 becomes 10, 2 inside the margin.
    return strPosFromPixelXY(msg->getF("localX", 0) - 3, h - msg->getF("localY", 0) - 3);
}

// With the right button held the text scrolls by whole lines; with the left
// the selection runs from where the press was to the pointer.
void ZUITextEditor::handleDrag(ZHashTable* msg) {
    dirty(0, 0, 0, 0);
    if (msg->getI("r", 0)) {
        zMsgMarkUsed(msg);
        float L = lineH();
        int line = getI("scrollStart", 0);
        if (L > 0) line += (int)((msg->getF("localY", 0) - getF("scrollStartPix", 0)) / L);
        line = std::max(0, std::min(line, lineCount - 1));
        putI("textScrollY", line);
        // Remembers that the mouse-over scaling was switched off only for this drag, so that
        // handleRelease can switch it on again. A focused field has it off already and must keep
        // it off.
        if (!getI("focused", 0)) putI("tempDisableAlphaScale", 1);
        putI("scaleAlphaMouseOver", 0);
    } else if (msg->getI("l", 0)) {
        zMsgMarkUsed(msg);
        int pos = strPosUnderPointer(msg);
        // On the first drag message the cursor is still where the press put it, so markPosUpdate
        // takes that place as the anchor. A press at 2 dragged to 6 marks 2 to 6, and dragged on
        // to 1 marks 1 to 2.
        int before = getI("cursor", 0), start = getI("dragStart", 0);
        putI("markBeg", std::min(pos, start));
        putI("markEnd", std::max(pos, start));
        putI("cursor", pos);
        linesUpdate();
        cursorMove(0, 0);
        markPosUpdate(before, 1);
    }
}

void ZUITextEditor::handleRelease(ZHashTable* msg) {
    dirty(0, 0, 0, 0);
    zMsgMarkUsed(msg);
    requestExclusiveMouse(1, 0);
    // Ends the extension only; the marks stay, so the selection outlives the release.
    putI("markStart", -1);
    if (getI("tempDisableAlphaScale", 0)) {
        putI("scaleAlphaMouseOver", 1);
        putI("tempDisableAlphaScale", 0);
    }
}

void ZUITextEditor::replaceSelection(std::string& t, const std::string& with) {
    // Both marks are forced into the text and into order, since replace throws for a start beyond
    // the end. With nothing selected this inserts at the mark: "hello" with marks 1 and 3 and "XY"
    // becomes "hXYlo", cursor 3.
    int mb = std::max(0, std::min(getI("markBeg", 0), (int)t.size()));
    int me = std::max(mb, std::min(getI("markEnd", 0), (int)t.size()));
    t.replace((size_t)mb, (size_t)(me - mb), with);
    putS("text", t.c_str(), (int)t.size());
    putI("cursor", mb + (int)with.size());
}

void ZUITextEditor::handleKey(ZHashTable* msg) {
    dirty(0, 0, 0, 0);
    // Comes before the cursor is read: if the text was changed from outside, the rebuild brings
    // the cursor back into range.
    linesEnsure();
    std::string before = text(), t = before;
    int c0 = getI("cursor", 0);
    std::string which = msg->getS("which", "");
    if (handleEditKey(msg, which, t, c0)) return;
    if (!zMsgUsed(msg)) return;
    std::string now = text();
    // The texts are compared, so a key that was used but altered nothing, such as a cursor move or
    // a key in a disabled field, sends no change message.
    if (now != before && has("sendMsgOnChange")) {
        std::string stored = getS("sendMsgOnChange", "");
        std::vector<char> buf(stored.begin(), stored.end());
        buf.push_back(0);
        for (char* piece : zMsgSplit(buf.data())) {
            if (!piece[strspn(piece, " \t\r\n")]) continue;
            ZHashTable* m = zHashTable("%s", piece);
            m->putS("text", now.c_str());
            m->putS("fromZUI", name ? name : "");
            ::zMsgQueue(m);
        }
    }
}

// Leaving keys end the edit, move keys take the cursor (and with shift the
// selection) along, change keys edit the text.
int ZUITextEditor::handleEditKey(ZHashTable* msg, const std::string& which, std::string& t, int c0) {
    // Leaving keys are tried first; otherwise Return in a single-line field would be typed into
    // the text. Their result of 1 also makes handleKey skip the change message.
    if (handleLeaveKey(msg, which)) return 1;
    if (handleMoveKey(msg, which, t, c0) || handleChangeKey(which, t, c0)) zMsgMarkUsed(msg);
    return 0;
}

int ZUITextEditor::handleLeaveKey(ZHashTable* msg, const std::string& which) {
    int shift = msg->getI("shift", 0);
    if (which == "tab") {
        tabAway(msg, shift);
    } else if (isEnterKey(which) && (!getI("multiline", 0) || shift || getI("enterAccepts", 0))) {
        // A wrapped field of one-line text ("enterAccepts") takes Return as a single-line
        // field does: its text has no lines to add.
        zMsgMarkUsed(msg);
        // Despite its name this only releases the focus, so the lost-focus message is queued ahead
        // of the accept message.
        cancelFocus();
        sendMsg("fromEnter=1", 0);
    } else if (which == "escape") {
        zMsgMarkUsed(msg);
        cancelFocus();
        // Sent before the text is restored, so "text" carries the abandoned edit and "oldText" the
        // text from when the focus was taken.
        sendMsg("fromEscape=1", 1);
        if (getI("restoreTextOnCancel", 0)) restoreTakeFocusText();
    } else {
        return 0;
    }
    return 1;
}

// Tab, or Shift+Tab with back set, accepts the edit and gives the focus to the
// field named by the widget's or else its parent's "tabToZUI" ("tabToZUIBack").
void ZUITextEditor::tabAway(ZHashTable* msg, int back) {
    const char* key = back ? "tabToZUIBack" : "tabToZUI";
    std::string target = getS(key, "");
    if (target.empty() && parent) target = parent->getS(key, "");
    if (target.empty()) {
        // Ignored entirely: not even the panel sees it.
        msg->putI("__tabIgnored__", 1);
        return;
    }
    // The queue receives the lost focus, then the accept message, then the focus for the next
    // field. The accept message says "fromEnter=1", the same as for Return.
    zMsgMarkUsed(msg);
    cancelFocus();
    sendMsg("fromEnter=1", 0);
    ::zMsgQueue("type=ZUITakeFocus toZUI='%s'", escapeQuotes(target.c_str(), 1));
}

int ZUITextEditor::isSelectAllKey(const std::string& which) { return which == "ctrl_a" || which == "cmd_a"; }

void ZUITextEditor::selectAll() {
    int n = (int)strlen(text());
    putI("cursor", n);
    cursorMove(0, 0);
    markPosUpdate(0, 0);
    // Overrides the empty selection just set. The anchor at 0 stays for later shift moves: in a
    // text of 5 bytes, Shift+Left then marks 0 to 4.
    putI("markStart", 0);
    putI("markBeg", 0);
    putI("markEnd", n);
    float bx = 0, by = 0, ex = 0, ey = 0;
    strPosToPixelXY(0, bx, by);
    strPosToPixelXY(n, ex, ey);
    putF("markBegX", bx);
    putF("markBegY", by);
    putF("markEndX", ex);
    putF("markEndY", ey);
    dirty(0, 0, 0, 0);
}

int ZUITextEditor::handleMoveKey(ZHashTable* msg, const std::string& which, const std::string& t, int c0) {
    int ctrl = msg->getI("ctrl", 0);
    if (isSelectAllKey(which)) {
        selectAll();
        return 1;
    }
    if (which == "left" || which == "right") {
        if (ctrl) {
            putI("cursor", which == "left" ? wordStartBefore(t, c0) : wordStartAfter(t, c0));
            // The new position was stored directly, so this call brings it into view and refreshes
            // its cached pixels.
            cursorMove(0, 0);
        } else {
            cursorMove(which == "left" ? -1 : 1, 0);
        }
    } else if (which == "up" || which == "down") {
        cursorMove(0, which == "up" ? -1 : 1);
    } else if (which == "pageup" || which == "pagedown") {
        float L = lineH();
        // Whole rows in the field's height: 100 pixels with rows of 18 give 5. Without a row
        // height the page keys move by no line.
        int page = L > 0 ? (int)(h / L) : 0;
        cursorMove(0, which == "pageup" ? -page : page);
    } else if (which == "home" || which == "end") {
        moveHomeOrEnd(which == "end", ctrl);
    } else {
        return 0;
    }
    // c0 is the cursor from before the move and becomes the anchor if shift starts a selection
    // here; without shift the selection collapses to the cursor.
    markPosUpdate(c0, msg->getI("shift", 0));
    return 1;
}

// Home and End go to the start or end of the cursor's line; with ctrl, of the
// first or last line.
void ZUITextEditor::moveHomeOrEnd(int end, int ctrl) {
    // Goes to the first or last line beforehand, so the step below finds the start or end of that
    // line.
    if (ctrl) cursorMove(0, end ? kFar : -kFar);
    int line = 0, ch = 0;
    strPosToLineAndChar(getI("cursor", 0), line, ch);
    putI("cursor", end ? lineEndPos(line) : lineStart(line));
    cursorMove(0, 0);
}

// A disabled field still takes the change keys, and changes nothing but the
// clipboard.
int ZUITextEditor::handleChangeKey(const std::string& which, std::string& t, int c0) {
    if (which == "ctrl_c" || which == "cmd_c") {
        copySelection(t);
        return 1;
    }
    int backspace = which == "backspace" || which == "\b";
    int paste = which == "ctrl_v" || which == "cmd_v";
    int cut = which == "ctrl_x" || which == "cmd_x";
    int erase = cut || which == "delete";
    // A key refused here stays unmarked and goes on to the panel.
    if (!backspace && !paste && !erase && !isTypedKey(which)) return 0;
    if (getI("disabled", 0)) return 1;
    if (backspace) deleteBackward(t, c0);
    else if (paste) pasteClipboard(t, c0);
    else if (erase) deleteForward(t, c0, cut);
    else typeCharacter(which, t, c0);
    return 1;
}

void ZUITextEditor::copySelection(const std::string& t) {
    int mb = getI("markBeg", 0), me = getI("markEnd", 0);
    // Relies on ordered marks inside the text, as linesUpdate and markPosUpdate leave them.
    zplatformCopyToClipboard(t.c_str() + mb, me - mb);
}

// Removes the selection from the text; a cursor behind it moves back by its
// length, one inside it to its start.
void ZUITextEditor::eraseSelection(std::string& t) {
    int mb = getI("markBeg", 0), me = getI("markEnd", 0);
    t.erase((size_t)mb, (size_t)(me - mb));
    putS("text", t.c_str(), (int)t.size());
    int cur = getI("cursor", 0);
    // With marks 2 and 5, a cursor at 7 goes to 4, at 5 or 3 to 2, and at 1 it stays. The marks
    // still hold the old range afterwards, so the caller must go on to markPosUpdate.
    if (cur >= me) putI("cursor", cur - (me - mb));
    else if (cur > mb) putI("cursor", mb);
}

int ZUITextEditor::hasSelection() { return getI("markBeg", 0) != getI("markEnd", 0); }

// Backspace removes the selection, or else the byte before the cursor.
void ZUITextEditor::deleteBackward(std::string& t, int c0) {
    if (hasSelection()) {
        eraseSelection(t);
    } else if (c0 > 0) {
        t.erase((size_t)c0 - 1, 1);
        putS("text", t.c_str(), (int)t.size());
        putI("cursor", c0 - 1);
    }
    linesUpdate();
    cursorMove(0, 0);
    markPosUpdate(c0, 0);
}

// Delete and cut remove the byte after the cursor when nothing is selected,
// else the selection, which a cut copies first.
void ZUITextEditor::deleteForward(std::string& t, int c0, int cut) {
    // The cursor stays in place here, so only the lines and marks are renewed. At the end of the
    // text with nothing selected, the code below erases an empty range.
    if (!hasSelection() && c0 < (int)t.size()) {
        t.erase((size_t)c0, 1);
        putS("text", t.c_str(), (int)t.size());
        linesUpdate();
        markPosUpdate(c0, 0);
        return;
    }
    // The copy must come first, as the marks describe the text before the erasure.
    if (cut) copySelection(t);
    eraseSelection(t);
    linesUpdate();
    cursorMove(0, 0);
    markPosUpdate(c0, 0);
}

void ZUITextEditor::pasteClipboard(std::string& t, int c0) {
    // Filled with zeros, so if nothing is written to it the paste is an empty string and just
    // removes the selection.
    std::vector<char> clip(kClipboardSize, 0);
    zplatformGetTextFromClipboard(clip.data(), kClipboardSize);
    replaceSelection(t, clip.data());
    linesUpdate();
    markPosUpdate(c0, 0);
}

// The typed byte replaces the selection; the cursor ends behind it.
void ZUITextEditor::typeCharacter(const std::string& which, std::string& t, int c0) {
    replaceSelection(t, which);
    // Goes back to where the byte was put in, so that cursorMove can step over it once the lines
    // are rebuilt and scroll if needed: "abc" with "b" replaced by "X" ends with the cursor at 2.
    putI("cursor", getI("markBeg", 0));
    linesUpdate();
    cursorMove(1, 0);
    markPosUpdate(c0, 0);
}

void ZUITextEditor::restoreTakeFocusText() {
    std::string old = getS("takeFocusContents", "");
    putS("text", old.c_str());
    // The restored text may be shorter; the rebuild also pulls the cursor and marks into it.
    linesUpdate();
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void ZUITextEditor::update() {
    if (!getI("focused", 0)) return;
    // Measured in elapsed time, so the blink does not speed up with the frame rate. Each flip asks
    // for a redraw.
    if (ZUI::zuiTime - lastBlinkTime > 0.15) {
        cursorBright = !cursorBright;
        lastBlinkTime = ZUI::zuiTime;
        dirty(0, 0, 0, 0);
    }
}

int ZUITextEditor::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH,
                                           int) {
    float tw = 0, th = 0, td = 0;
    // An empty field keeps the size of a short entry: a field of no size cannot be seen,
    // nor clicked to type into it.
    const char* t = text();
    printSize(t && *t ? t : "00000000", tw, th, td);
    // Asks for the size of the text plus a border, whatever room is offered.
    outW = tw + 8;
    outH = th + td + 4;
    return 0;
}

void ZUITextEditor::render() {
    // The text may have been set from outside since the last message, and the line table must
    // match it before its starts are used as offsets.
    linesEnsure();
    ZUIPanel::render();
    glPushAttrib(GL_SCISSOR_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glPushMatrix();
    glTranslatef(3, -3, 0);
    if (!getI("noScissor", 0)) {
        float wx = 0, wy = 0;
        getWindowXY(wx, wy);
        // The scissor box is in window pixels and ignores the matrix, so the widget's window
        // position is added by hand.
        glEnable(GL_SCISSOR_TEST);
        scissorIntersect((int)wx + 2, (int)wy + 3, (int)ceilf(w) - 6, (int)ceilf(h) - 6);
    }
    float L = lineH(), vw = 0, vh = 0;
    getViewWH(vw, vh);
    // Pixel rows count down from the top edge of the field.
    auto rowY = [&](float py) { return h - py; };
    if (getI("focused", 0)) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (getI("markBeg", 0) != getI("markEnd", 0)) {
            setupColor("textEditMarkColor");
            float bx = getF("markBegX", 0), by = getF("markBegY", 0);
            float ex = getF("markEndX", 0), ey = getF("markEndY", 0);
            auto fill = [&](float x0, float x1, float topY) {
                glRectf(x0, rowY(topY + L), x1, rowY(topY));
            };
            // Both heights come from the same formula, so marks on one row compare exactly equal.
            if (by == ey) {
                fill(bx + 1, ex + 1, by);
            } else {
                // The first row is filled from the mark to the right edge, the rows between in
                // full, the last up to its mark. With rows of 20 and marks at heights 0 and 60,
                // the full rows are those at 20 and 40.
                fill(bx, vw, by);
                for (float yy = by + L; yy < ey; yy += L) fill(0, vw, yy);
                fill(0, ex, ey);
            }
        }
        unsigned cc = getColorI("textEditCursorColor");
        // The low byte of the colour is its alpha. Full alpha gives 229 in the bright phase and 25
        // in the dim one, so the cursor never vanishes entirely.
        float alpha = (float)(cc & 0xFF) / 255.f * (cursorBright ? 0.9f : 0.1f);
        glColor4ub((GLubyte)(cc >> 24), (GLubyte)(cc >> 16), (GLubyte)(cc >> 8), (GLubyte)(alpha * 255.f));
        float cx = getF("cursorX", 0), cy = getF("cursorY", 0);
        glRectf(cx, rowY(cy + L), cx + 2, rowY(cy));
        glDisable(GL_BLEND);
    }
    setupColor(getI("disabled", 0) ? "textEditTextColorDisabled" : "textEditTextColor");
    float vx = (float)getI("viewWindowPixelX", 0), vy = (float)getI("viewWindowPixelY", 0);
    const char* t = text();
    // Starts at the first row that is at least partly in view: scrolled by 45 with rows of 20,
    // that is row 2, whose top lies 5 above the edge.
    int firstLine = L > 0 ? std::max(0, (int)(vy / L)) : 0;
    for (int i = firstLine; i < lineCount; i++) {
        float top = (float)i * L - vy;
        // Rows are in order, so nothing after this one can be in view.
        if (top > vh + L) break;
        int len = lineLen(i);
        while (len > 0 && (t[lineStart(i) + len - 1] == '\n' || t[lineStart(i) + len - 1] == '\r')) len--;
        print(t + lineStart(i), -vx, rowY(top), len);
    }
    glPopMatrix();
    glPopAttrib();
}
