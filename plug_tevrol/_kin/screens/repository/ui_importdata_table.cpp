// ui_importdata_table.cpp: the mapper table of the import dialog: average sigmas, column
// names and a preview of the first and last data lines.
#include "ui_importdata_table.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "kin_ui_names.h"
#include "zui.h"

namespace {

// Makes one table cell editable. Finishing an edit is reported with the column number, so column 2
// of the sigma row carries "type=Kin_AvgSigmaEdited which=2".
void editCell(ZUI* cell, const char* msgType, int col) {
    cell->putS("layout_cellFill", "w");
    cell->putKeyStr("sendMsg", "type=%s which=%d", msgType, col);
    cell->putS("style", "styleTextEdit");
    cell->putI("acceptEditOnClickOutside", 1);
    cell->putI("noScissor", 1);
}

// A column without an entry gets a made-up name: Time for column 0, then S1, S2 and so on. An
// entry that exists but is blank stays empty, which the name row shows in another colour.
std::string titleText(ZStr* titles, int c) {
    ZStr* t = titles ? titles->get(c) : nullptr;
    if (!t) {
        char name[16];
        snprintf(name, sizeof name, c ? "S%d" : "Time", c);
        return name;
    }
    std::string text = t->str ? t->str : "";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    // Only a leading digit counts as a number, so "350.000" becomes "350" while "-5" and ".5" stay
    // as written.
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        char buf[64];
        snprintf(buf, sizeof buf, "%g", atof(text.c_str()));
        text = buf;
    }
    return text;
}

// Cells are named by the index of the data line, not by their place in the preview, and hold "-"
// until a value is put in.
void addDataRow(ZUI* panel, int lineIndex, int nCols) {
    for (int c = 0; c < nCols; c++) {
        char name[48];
        snprintf(name, sizeof name, "val_row%d_col%d", lineIndex, c);
        ZUI* cell = kinMakeText(panel, "-", name);
        cell->putI("layout_forceW", 100);
    }
    kinMakeText(panel, "");
}

}  // namespace

void createImportMapperTable(const ImportSurvey& s, const DataLines& lines) {
    ZUI* panel = ZUI::zuiFindByName("importDynamicTablePanel2");
    if (!panel) return;
    panel->killChildren();
    int nCols = s.maxDataLineCols;
    // One column more than the data has: each row must end with an empty filler cell, or all later
    // rows shift sideways.
    panel->putI("table_cols", nCols + 1);
    for (int c = 0; c < nCols; c++) {
        std::string title = titleText(s.dataColTitles, c);
        ZUI* cell;
        if (isImportAxisOrSigmaName(title.c_str())) {
            cell = kinMakeText(panel, c == 0 ? "Avg Sigma:" : "");
        } else {
            char name[32];
            snprintf(name, sizeof name, "AvgSigma%d", c);
            cell = kinMakeWidget("ZUITextEditor", panel, name);
            ZStr* sigma = s.dataAvgSigma ? s.dataAvgSigma->get(c) : nullptr;
            // "*" stands in the editor when the survey has no average sigma for this column.
            cell->putS("text", sigma && sigma->str ? sigma->str : "*");
        }
        editCell(cell, "Kin_AvgSigmaEdited", c);
    }
    kinMakeText(panel, "");
    for (int c = 0; c < nCols; c++) {
        char name[32];
        snprintf(name, sizeof name, "ImportName%d", c);
        ZUI* cell = kinMakeWidget("ZUITextEditor", panel, name);
        std::string title = titleText(s.dataColTitles, c);
        cell->putS("text", title.c_str());
        cell->putS("panelColor", title.empty() ? "0xC0A0A0FF" : "0xA0C0A0FF");
        // The light name cells need dark text: the editors' white did not read on them.
        cell->putS("textEditTextColor", "0x000000FF");
        editCell(cell, "Kin_ImportNamedEdited", c);
    }
    kinMakeText(panel, "");
    std::vector<int> rows = importPreviewLineIndexes(lines, s.firstDataLineIndex, s.dataLineCount);
    int m = (int)rows.size();
    // The first half takes the odd row: 7 preview lines give 4 above the dots and 3 below.
    int head = m - m / 2;
    for (int i = 0; i < head; i++) addDataRow(panel, rows[(size_t)i], nCols);
    for (int c = 0; c < nCols; c++) kinMakeText(panel, "...");
    kinMakeText(panel, "");
    for (int i = head; i < m; i++) addDataRow(panel, rows[(size_t)i], nCols);
    ZUI::layoutRequest();
}
