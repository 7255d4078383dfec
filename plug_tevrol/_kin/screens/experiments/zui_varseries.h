// zui_varseries.h: ZUIVarSeries, the experiment editor's number field for a condition
// that may differ between the members of a series. Besides a plain number its typed
// entry takes a list of values (one per member), a value held fixed ("[x]", "[x1, x2]"),
// a purge ("%", "%x", "[%x]", only with "allowReagentPurge") and an equilibrium
// titration ("@a-b,n", "[@a-b,n]"). It stores the parsed values on itself and queues its
// "sendMsg" with them; a plain single number also goes through the ordinary ZUIVar edit.
// "type=ZUIVarSeries_SetSeries text=... toZUI=..." shows a series text in the field.
// Main thread only, like every widget.
#pragma once

#include <string>
#include <vector>

#include "zuivar.h"

// What a typed entry says, read by the field's grammar.
struct VarSeriesEntry {
    int invalid = 0;               // a bracket or titration text that matches none of its forms
    int empty = 0;                 // nothing but white space was typed
    int isPurge = 0;
    int isEquilibrium = 0;
    int isFixedConcentration = 0;
    int isList = 0;                // a list (also a fixed one): its values go on the widget
    int count = 0;                 // the message's "seriesCount"
    std::vector<double> values;    // a list's values (duplicates dropped when asked), a fixed or
                                   // purge value, a titration's first and last
    int dropped = 0;               // list pieces dropped as duplicates
    std::string params;            // the keys of the entry as message text
    std::string echo;              // the kept list as the editor shows it after a drop
};

// Reads text (trimmed first) by the field's grammar. Values are written in their shortest
// exact form, so they reach the handlers unchanged. Returns 0 for an invalid entry.
int varSeriesParse(const char* text, int allowReagentPurge, int discardDuplicateValues,
                   VarSeriesEntry& out);

// The series field; all of its state is in its properties.
class ZUIVarSeries : public ZUIVar {
  public:
    ZUI_CLASS_CREATE(ZUIVarSeries)
    ZUIVarSeries(const char* className, const char* superName);
    ZUIVarSeries(const ZUIVarSeries&) = default;
    ~ZUIVarSeries() override;

    void factoryInit() override;
    void handleMsg(ZHashTable* msg) override;

    static ZUIVarSeries templateCopy;

  private:
    // 1 when the entry is the text the field showed when the edit began.
    int entryUnchanged(ZHashTable* msg);
    void editCallback(ZHashTable* msg);
    void setSeries(ZHashTable* msg);
    // 1 after a refusal box when a piece of the typed list is no number the field takes;
    // the editor then shows what it showed before.
    int listRefused(const char* text, ZUI* editor);
    // 1 after a refusal box when the entry holds a value outside the field's range, or is a
    // titration whose last value is not above its first.
    int entryRefused(const VarSeriesEntry& entry, const char* text, ZUI* editor);
    // The refusal box: the field's label, what it takes, the typed text and why it is not that.
    void refuseEntry(const char* text, const char* takes, const char* why);
    // After a refusal the editor shows the series it showed before, or closes on the number.
    void restoreAfterRefusal(ZUI* editor);
    // A series, a flag or a fixed value is on show in the editor.
    int showsSeries();
    void editorColors(ZUI* editor, int editing);
};
