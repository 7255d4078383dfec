// zuitexteditor.h: ZUITextEditor, the one text entry field of the widget set:
// single-line fields and word-wrapped text areas, with a cursor, a selection,
// the desktop clipboard and a view that follows the cursor. It reports only by
// queueing the message texts stored in its properties ("sendMsg" on accept,
// "sendMsgOnCancel" on cancel, "sendMsgOnChange" after each change).
//
// Sections:
//   Lines      - the display line table and position conversions
//   Cursor     - moves, selection, focus
//   Messages   - accept and cancel messages, the key table (zuitexteditor.cpp)
//   Drawing    - blink, size query, rendering
//
// Only bytes 32 to 126 are typed and have a width; other bytes stay in the
// text but take no room.
#pragma once

#include <string>
#include <vector>

#include "zuipanel.h"

// Text entry field; positions are byte offsets into its "text" property.
class ZUITextEditor : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUITextEditor)
    ZUITextEditor(const char* className, const char* superName) : ZUIPanel(className, superName) {}
    ZUITextEditor(const ZUITextEditor&) = default;

    double lastBlinkTime = 0;
    int cursorBright = 0;
    int lineCount = 0;
    // Start offset and length of each display line, two ints per line. It grows
    // as the text needs: a pasted table may hold many thousand lines.
    std::vector<int> lineTable;
    // The text the line table was made for. Callers store "text" directly (putS) and
    // may not say so: every reader compares and remakes the table first.
    std::string linesText;

    void render() override;
    void factoryInit() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW,
                                float& outH, int query) override;
    void update() override;
    void handleMsg(ZHashTable* msg) override;

    // --- lines ---------------------------------------------------------------
    const char* text();
    int isEditting();
    // The widget's size; returns "multiline" from the longer form.
    void getWH(float& ow, float& oh);
    int getXYWH(float& ox, float& oy, float& ow, float& oh);
    // The text area inside the frame.
    void getViewWH(float& vw, float& vh);
    void linesUpdate();
    // Remakes the line table when the text is not the one it was made for.
    void linesEnsure();
    void strPosToLineAndChar(int pos, int& line, int& ch);
    int lineAndCharToStrPos(int line, int ch);
    int boundStrPos(int pos);
    void strPosToPixelXY(int pos, float& px, float& py);
    int strPosFromPixelXY(float px, float py);
    // Height of a display line: the printed height of "Q".
    float lineH();
    // Printed width of len bytes of s; bytes outside 32..126 take none.
    float textWidth(const char* s, int len);

    // --- cursor and focus ------------------------------------------------------
    void cursorMove(int dc, int dl);
    void markPosUpdate(int anchor, int extending);
    static int isAlphaNum(int c);
    // Queues the accept message ("sendMsg") or, with cancel, "sendMsgOnCancel".
    void sendMsg(const char* extra, int cancel);
    void takeFocus(int pos);
    // The whole text selected, the cursor at its end ("ZUITakeFocus" with "selectAll",
    // ctrl+a): a typed key replaces it.
    void selectAll();
    static int isSelectAllKey(const std::string& which);
    void cancelFocus();

    static ZUITextEditor templateCopy;

  private:
    // Puts the cursor and the selection inside a text of n bytes.
    void boundPositions(int n);
    int lineStart(int line) { return lineTable[2 * line]; }
    int lineLen(int line) { return lineTable[2 * line + 1]; }
    // Where "end" puts the cursor on a line: before a closing line feed.
    int lineEndPos(int line);
    // handleMsg by kind of message.
    void handleClickOutside();
    void handleClick(ZHashTable* msg);
    void handleDrag(ZHashTable* msg);
    void handleRelease(ZHashTable* msg);
    // The text position under the pointer of a mouse message.
    int strPosUnderPointer(ZHashTable* msg);
    void handleKey(ZHashTable* msg);
    // 1 when the key was handled as an accept, a cancel or Tab. t is a copy of the
    // text that the edits work on, c0 the cursor before the key.
    int handleEditKey(ZHashTable* msg, const std::string& which, std::string& t, int c0);
    // The key table by kind; each returns 1 when the key is of its kind.
    int handleLeaveKey(ZHashTable* msg, const std::string& which);
    int handleMoveKey(ZHashTable* msg, const std::string& which, const std::string& t, int c0);
    int handleChangeKey(const std::string& which, std::string& t, int c0);
    void tabAway(ZHashTable* msg, int back);
    void moveHomeOrEnd(int end, int ctrl);
    int hasSelection();
    void copySelection(const std::string& t);
    void eraseSelection(std::string& t);
    void deleteBackward(std::string& t, int c0);
    void deleteForward(std::string& t, int c0, int cut);
    void pasteClipboard(std::string& t, int c0);
    void typeCharacter(const std::string& which, std::string& t, int c0);
    void replaceSelection(std::string& t, const std::string& with);
    // Puts back the text the field had when it took the focus.
    void restoreTakeFocusText();
    void releaseFocusState();
};
