// zuivar.h: ZUIVar, a number field bound to a variable outside the widget (a
// lookup its creator registered, a plain pointer to a variable that lives as
// long as the program, a registered tweakable variable, or its own "val"
// property). Dragging the pointer up or down from a press twiddles the
// value exponentially; a press that moves no more than a click's slip opens an
// in-place text editor, with the value's whole text selected.
// The widget writes the variable itself, then queues the message texts its
// creator stored, with its name and the new and old values appended. Typed text
// accepted as the editor showed it stores nothing and queues only
// "sendMsgOnEditUnchanged", for a creator that must know the edit ended.
#pragma once

#include <string>

#include "pmutex.h"
#include "zuipanel.h"

// Number field; all of its state is in its properties.
class ZUIVar : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUIVar)
    ZUIVar(const char* className, const char* superName);
    ZUIVar(const ZUIVar&) = default;

    void render() override;
    void factoryInit() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW,
                                float& outH, int query) override;
    void handleMsg(ZHashTable* msg) override;
    using ZUI::dirty;
    // Marks the whole widget and the twiddle arrow's window rectangle dirty.
    virtual void dirty();

    // 1 int, 2 float, 3 double, 4 text, 0 none.
    int getType();
    double getDouble();
    // Clamps into "rangeLow"/"rangeHigh", writes by type, returns the clamped value.
    double setDouble(double v);
    // The display text, in a buffer of the calling thread that the next call overwrites.
    char* getDoubleStr();

    static ZUIVar templateCopy;

    // 1 when an accepted edit's "text" is the text the editor opened with: the user
    // changed nothing.
    int editUnchanged(ZHashTable* msg);

    // The address the field reads and writes now: its lookup's answer, else "valPtr";
    // null for a field of its own value or of a value that has gone.
    void* boundAddress();

  protected:
    // 0 with typed set when text is a number the field takes; else 1 after a box that
    // names the range and the value the field keeps (its "label" names the field).
    int editRefused(const char* text, double& typed);
    // Ends the edit: the editor goes away and the field shows its value again.
    void editClose();
    // The text the editor opens with: the value in full (the shortest text that reads
    // back as the stored value), whatever the display rounds to.
    std::string editText();

  private:
    // 1 when the field names a lookup that finds nothing: what it showed has gone.
    int targetGone();
    // The lock its lookup's values are stored under; null for none.
    PMutex* storeLock();
    // Queues the text stored under storedKey, when present, with the extra
    // texts, the field's name as "key" and the two values.
    void queueValues(const char* storedKey, const char* before, double val, double oldval,
                     const char* after);
    // 1 when the press's vertical move dy has left the zone in which it is still a click.
    int leftClickZone(double dy);
    void twiddle(ZHashTable* msg);
    void finishPress(ZHashTable* msg);
    // Widens the editor to show text whole and places it over the field.
    void placeEditor(ZUI* editor, const std::string& text);
    void openEditor();
    void editAccepted(ZHashTable* msg);
    void editCancelled(ZHashTable* msg);
    // The values the field takes, in words ("a number from 1e-09 to 1e+15").
    std::string rangeText();
    void escapeTwiddle(ZHashTable* msg);
};

// A lookup a field calls on every read and write: the address of the value it
// shows, found afresh from the ids the field keeps among its own properties, or
// null when that value has gone. A field names its lookup in "valSource"; a
// field whose value has gone shows "-" and takes no edits, so that no field
// ever keeps an address into data that a later change may free.
// Values that another thread reads under a lock (a simulation under its model's
// structure lock) name that lock: the field stores into them only while holding it.
typedef void* (*ZUIVarSource)(ZUI* field);
void zuiVarSourceRegister(const char* name, ZUIVarSource lookup, PMutex* storeLock = nullptr);

// The shortest text of v that reads back as the same double; values travel in
// messages in this form so that no digit is lost on the way.
void zuiVarFormatExact(char* dst, int size, double v);

// The shortest text of v that reads back as the same value (as a float when isFloat),
// written as a plain decimal ("10", "0.000125") when plain is set and the plain form is
// short enough to read; an editor opens with it.
std::string zuiVarFormatEditable(double v, int isFloat, int plain);

// 1 with out set when the whole text (blanks around it allowed) is one finite
// number; else 0 and out unchanged. Typed text goes through this so that a typo
// never reaches the model as 0.
int zuiVarParseNumber(const char* text, double& out);
