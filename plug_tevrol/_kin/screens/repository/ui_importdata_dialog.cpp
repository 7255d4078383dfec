// ui_importdata_dialog.cpp: the message handlers of the import mapper dialog: beginning an
// import (survey, spectra), checking the column names, finishing, clearing and cancelling.
// The loaded lines and the survey belong to this file while an import is loaded; the
// dialog "importMapperDlg2" shows its plain values.
#include "ui_importdata.h"
#include "ui_importdata_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <string>

#include "_kin.h"
#include "cpui_project.h"
#include "kin_data.h"
#include "kin_options.h"
#include "kin_tuning.h"
#include "tbutil_text.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "ztrace.h"
#include "main.h"
#include "zui.h"
#include "zuifilepicker.h"

namespace {

const char* const kDialog = "importMapperDlg2";

std::unique_ptr<DataLines> gLines;
std::unique_ptr<ImportSurvey> gSurvey;

ZUI* dialog() { return ZUI::zuiFindByName(kDialog); }

void setText(const char* widget, const char* text) {
    if (ZUI* w = ZUI::zuiFindByName(widget)) {
        w->putS("text", text);
        w->dirty(0, 0, 0, 0);
    }
}

std::string widgetText(const char* widget) {
    ZUI* w = ZUI::zuiFindByName(widget);
    std::string text = w ? w->getS("text", "") : "";
    size_t start = text.find_first_not_of(" \t\r\n");
    size_t end = text.find_last_not_of(" \t\r\n");
    return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

// The file's free text above the data, as the dialog shows it: line by line (an
// instrument's header would otherwise run together on one line), tabs opened to blanks,
// and no more than fits above the table, so that the table and the Import button stay in
// the dialog. The whole text is kept with the import.
std::string shownHeader(const char* header) {
    const int kMaxLines = 8;
    const size_t kMaxChars = 100;
    std::string shown, line;
    int lines = 0, more = 0;
    auto endLine = [&]() {
        if (lines == kMaxLines) {
            more++;
        } else {
            if (line.size() > kMaxChars) line = line.substr(0, kMaxChars) + "...";
            shown += (lines ? "\n" : "") + line;
            lines++;
        }
        line.clear();
    };
    for (const char* c = header ? header : ""; *c; c++) {
        if (*c == '\n') endLine();
        else if (*c == '\t') line += "    ";
        else if (*c != '\r') line += *c;
    }
    if (!line.empty()) endLine();
    if (more) shown += "\n... and " + std::to_string(more) + (more == 1 ? " more line" : " more lines");
    return shown;
}

int selected(const char* widget) {
    ZUI* w = ZUI::zuiFindByName(widget);
    return w ? w->getI("selected", 0) : 0;
}

void releaseImport() {
    gLines.reset();
    gSurvey.reset();
    if (ZUI* d = dialog()) d->putP("data", nullptr, 0, 1);
}

// Set while the dialog holds the modal state: a batch import never takes it.
int gDialogModal = 0;

// The one box that tells of refused files, and the refusals it has told of since the user
// last closed it: files refused in a row (a batch, or messages sent faster than the user
// answers) update that box instead of piling up boxes on the modal stack.
const char* const kRefusalBox = "importRefusedBox";
int gRefusedInRow = 0;

void showRefusal(const char* path, const char* why) {
    gRefusedInRow++;
    std::string text;
    if (gRefusedInRow > 1) text = std::to_string(gRefusedInRow) + " files could not be imported.  The last one:\n\n";
    text += std::string(path ? path : "") + "\n\n" + (why ? why : "");
    zuiMessageBox("Invalid Format", text.c_str(), 1, "type=Kin_ImportRefusalSeen", nullptr, nullptr, nullptr,
                  kRefusalBox);
}

void hideDialog() {
    if (ZUI* d = dialog()) {
        if (gDialogModal) d->modal(0);
        gDialogModal = 0;
        d->putI("hidden", 1);
        d->dirty(0, 0, 0, 0);
    }
}

// Full precision: a wavelength of 632.8 shown as 633 would be imported as 633.
std::string exactText(double v) {
    char buf[64];
    formatDoubleExact(buf, sizeof buf, v);
    return buf;
}

void storeSurvey(ZUI* d, const ImportSurvey& s) {
    d->putI("firstDataLineIndex", s.firstDataLineIndex);
    d->putI("lastDataLineIndex", s.lastDataLineIndex);
    d->putI("dataLineCount", s.dataLineCount);
    d->putI("maxDataLineCols", s.maxDataLineCols);
    d->putI("sigmaLine", s.sigmaLine);
    d->putI("labelsLine", s.labelsLine);
    d->putI("importing2dSpectra", s.importing2dSpectra);
    if (s.headerText) {
        d->putS("headerText", s.headerText);
    } else {
        d->putS("headerText", "");
    }
    if (ZUI* series = ZUI::zuiFindByName("importTypeSeries")) series->putI("selected", s.proposeSeries);
    if (ZUI* smh = ZUI::zuiFindByName("importTypeSMH")) smh->putI("selected", 0);
    if (ZUI* itc = ZUI::zuiFindByName("importTypeITC")) itc->putI("selected", 0);
}

// The 3-D spectra path: the matrix goes to the repository at once, no mapping.
void importLoadedSpectra(ZUI* d) {
    SpectraMatrix m;
    if (!readSpectraMatrix(*gLines, gSurvey->firstDataLineIndex, gSurvey->dataLineCount,
                           gSurvey->dataColTitles, Kin_spectraImportTimeScale, &m, &gSurvey->numbers,
                           &gSurvey->numbers)) {
        showRefusal(d->getS("filename", ""), m.refusal);
    } else if (int ids = 2 + 2 * (int)(m.times.size() + m.wavelengths.size() + 1); !projectData.roomFor(ids)) {
        // The matrix, its collection and its decomposition's two collections of factors.
        zuiMessageBox("Data Repository Full", repositoryFullText(ids).c_str(), 0);
    } else {
        setSelectedCollection(importSpectraToRepo(m, d->getS("filename", nullptr), gSurvey->headerText), 0);
    }
    releaseImport();
    zMsgQueue("type=Kin_UpdateProjectDataList");
}

// The name of column c: its editor when the mapper table has one, else its title.
std::string columnName(int c) {
    char name[32];
    snprintf(name, sizeof name, "ImportName%d", c);
    if (ZUI::zuiFindByName(name)) return widgetText(name);
    ZStr* title = gSurvey && gSurvey->dataColTitles ? gSurvey->dataColTitles->get(c) : nullptr;
    std::string text = title && title->str ? title->str : "";
    while (!text.empty() && strchr(" \t\r\n", text.back())) text.pop_back();
    return text;
}

// Number of errors of the mapping, plus 1 when no x column is named or the last mapped
// column is not an observable: 0 enables the import button.
int mappingErrors(int nCols) {
    int errors = 0, sawX = 0, lastIsObservable = 0;
    for (int c = 0; c < nCols; c++) {
        std::string name = columnName(c);
        const char* s = name.c_str();
        if (name.empty() || !strcasecmp(s, "sigma")) continue;
        if (!strcasecmp(s, "time") || !strncasecmp(s, "wave", 4) || !strncasecmp(s, "conc", 4)) {
            sawX = 1;
            lastIsObservable = 0;
        } else {
            errors += !sawX;
            lastIsObservable = 1;
        }
    }
    return errors + (!sawX || !lastIsObservable ? 1 : 0);
}

// Why the mapping cannot be imported, naming the column it cannot use; "" when it can.
std::string mappingProblem(int nCols) {
    int sawX = 0, lastIsObservable = 0, last = -1;
    std::string lastName;
    for (int c = 0; c < nCols; c++) {
        std::string name = columnName(c);
        const char* s = name.c_str();
        if (name.empty() || !strcasecmp(s, "sigma")) continue;
        last = c;
        lastName = name;
        if (!strcasecmp(s, "time") || !strncasecmp(s, "wave", 4) || !strncasecmp(s, "conc", 4)) {
            sawX = 1;
            lastIsObservable = 0;
        } else {
            if (!sawX)
                return "Column " + std::to_string(c + 1) + " (\"" + name +
                       "\") cannot be used: an observable needs a time, wavelength or concentration column before it.";
            lastIsObservable = 1;
        }
    }
    if (!sawX) return "No column is named time, wavelength or concentration: the data have no x values.";
    if (!lastIsObservable)
        return "Column " + std::to_string(last + 1) + " (\"" + lastName +
               "\") cannot be used: no observable column follows it.";
    return "";
}

int numericOrEmptyEntry(const char* widget) {
    std::string text = widgetText(widget);
    if (text.empty()) return 1;
    int ok = isNumericValue(text.c_str(), nullptr);
    zMsgQueue("type=ZUISet key=textEditTextColor val=%s toZUI=%s", ok ? "0xFFFFFFFF" : "0xFF0000FF",
              widget);
    return ok;
}

// Every preview row of the table shows its line's fields (6 significant digits).
void showPreview() {
    int nCols = gSurvey->maxDataLineCols;
    for (int index : importPreviewLineIndexes(*gLines, gSurvey->firstDataLineIndex, gSurvey->dataLineCount)) {
        char name[48];
        snprintf(name, sizeof name, "val_row%d_col0", index);
        if (!ZUI::zuiFindByName(name)) continue;
        ZStr* fields = splitImportFields(chompWhiteLeading((char*)gLines->line(index), 0));
        for (int c = 0; c < nCols; c++) {
            ZStr* f = fields ? fields->get(c) : nullptr;
            char value[32];
            snprintf(value, sizeof value, "%.6g", f && f->str ? atof(f->str) : 0.0);
            snprintf(name, sizeof name, "val_row%d_col%d", index, c);
            setText(name, value);
        }
        zStrDelete(fields);
    }
}

// Average sigmas of columns 1 on: empty or zero becomes "*"; "*" or a number is valid.
int averageSigmaErrors(int nCols) {
    int errors = 0;
    for (int c = 1; c < nCols; c++) {
        char name[32];
        snprintf(name, sizeof name, "AvgSigma%d", c);
        ZUI* editor = ZUI::zuiFindByName(name);
        if (!editor) continue;
        std::string text = editor->getS("text", "");
        while (!text.empty() && strchr(" \t\r\n", text.back())) text.pop_back();
        if (text.empty() || atof(text.c_str()) == 0.0) {
            text = "*";
            editor->putS("text", "*");
            if (ZStr* entry = gSurvey->dataAvgSigma ? gSurvey->dataAvgSigma->get(c) : nullptr) entry->set("*");
        }
        int valid = text == "*" || isNumericValue(text.c_str(), nullptr);
        editor->putI("textEditTextColor", valid ? -1 : (int)0xFF0000FF);
        editor->dirty(0, 0, 0, 0);
        errors += !valid;
    }
    return errors;
}

// The imported file's folder becomes the user's raw-data folder. The user options are
// written when that changes, so an import writes them at most once and a batch that
// imports file after file from one folder does not rewrite them for every file.
void rememberRawDataFolder(const char* path) {
    std::string before = options.getS("Kin_rawdataPath", "");
    updateDefaultPaths(path, "Kin_rawdataPath", "txt", 0);
    if (before != options.getS("Kin_rawdataPath", "")) saveUserProgramOptions();
}

// The importer reads a text table whatever its file is called (".txt", ".csv", ".dat"), so
// the chooser lists every file of the folder the last import came from, not only the type
// of that file. Before any import the data most likely lie beside the project, as the
// other choosers start there.
std::string importChooserStart() {
    std::string last = options.getS("Kin_rawdataPath", "");
    if (last.find('/') == std::string::npos) last = options.getS("Kin_modelPath", "");
    return last.substr(0, last.find_last_of('/') + 1) + "*";
}

int averagingFactor() {
    ZUI* n = ZUI::zuiFindByName("importAvgN2");
    int v = n ? n->getI("val", 1) : 1;
    return v < 1 ? 1 : v;
}

void handleKin_BeginImportData2(ZHashTable* msg) {
    ZUI* d = dialog();
    if (!d) {
        trace("Kin_BeginImportData2: no dialog %s\n", kDialog);
        return;
    }
    int importType = msg->getI("importDataType", 0);
    const char* path = msg->getS("filespec", nullptr);
    // Another file replaces the one loaded: carrying on with the old lines would import
    // the wrong file under the new one's name.
    if (path && gLines && strcmp(path, d->getS("filename", "")) != 0) releaseImport();
    if (!path) {
        char okMsg[64];
        snprintf(okMsg, sizeof okMsg, "type=Kin_BeginImportData2 importDataType=%d", importType);
        zuiChooseFile("Import File", importChooserStart().c_str(), 1, okMsg, nullptr, 0, nullptr);
    } else if (!gLines) {
        // A temporary file (a re-import) says nothing about where the user keeps data.
        if (!msg->getI("tmpPath", 0)) rememberRawDataFolder(path);
        // Read and surveyed at once: the data block's text is not kept, its numbers are.
        std::unique_ptr<DataLines> lines(new DataLines);
        std::unique_ptr<ImportSurvey> survey(new ImportSurvey);
        int surveyed = surveyImportFile(path, importType, *lines, survey.get());
        if (surveyed < 0) return;
        setText("importFilename2", path);
        if (ZUI* n = ZUI::zuiFindByName("importAvgN2")) n->putI("val", 1);
        setText("importWavelen2", exactText(msg->getD("wavelength", 0)).c_str());
        setText("importTimeOffset2", exactText(0).c_str());
        gLines = std::move(lines);
        d->putP("data", gLines.get());
        d->putS("filename", path);
        d->putS("reimportSource", "");
        if (msg->has("reimportSource")) d->putS("reimportSource", msg->getS("reimportSource"));
        gSurvey = std::move(survey);
        if (!surveyed) {
            showRefusal(path, gSurvey->refusal);
            releaseImport();
            return;
        }
        if (gSurvey->noData[0]) {
            trace("Kin_BeginImportData2: %s\n", gSurvey->noData);
            showRefusal(path, gSurvey->noData);
            releaseImport();
            return;
        }
        storeSurvey(d, *gSurvey);
    }
    if (!gLines || !gSurvey) return;
    if (importType == kImport3dSpectra) {
        importLoadedSpectra(d);
        return;
    }
    setText("headerText", shownHeader(gSurvey->headerText).c_str());
    if (ZUI* drag = ZUI::zuiFindByName("dragHorizontal")) drag->putI("hidden", gSurvey->maxDataLineCols < 7);
    int spectra2d = gSurvey->importing2dSpectra;
    // The table of an ordinary file takes the window's height less the dialog's margins.
    d->putS("layoutManual_h", spectra2d ? "550" : "H 40 -");
    if (ZUI* standard = ZUI::zuiFindByName("importParametersForStandardData")) {
        standard->putI("hidden", spectra2d);
    }
    createImportMapperTable(*gSurvey, *gLines);
    if (!msg->getI("noImportUI", 0)) {
        d->putI("hidden", 0);
        if (!gDialogModal) d->modal(1);
        gDialogModal = 1;
        d->dirty(0, 0, 0, 0);
    }
    zMsgQueue("type=Kin_ValidateImportColumnData2");
}

void handleKin_ValidateImportColumnData2(ZHashTable*) {
    if (!gSurvey) return;
    int count = gSurvey->dataLineCount;
    int result = importResultDatapointCount(count, averagingFactor());
    char text[64];
    snprintf(text, sizeof text, "Datapoints: %d", count);
    setText("importTotalDatapoints2", text);
    snprintf(text, sizeof text, "Result Datapoints: %d", result);
    setText("importResultDatapoints2", text);
    showPreview();
    // A greyed Import says why on the line under the counts, in place of the advice.
    std::string why;
    int errors = 0;
    if (int e = averageSigmaErrors(gSurvey->maxDataLineCols)) {
        errors += e;
        why = "An average sigma (marked red) is neither a number nor *.";
    }
    if (!numericOrEmptyEntry("importTimeOffset2")) {
        errors++;
        if (why.empty()) why = "The time offset is not a number.";
    }
    if (!numericOrEmptyEntry("importWavelen2")) {
        errors++;
        if (why.empty()) why = "The wavelength is not a number.";
    }
    if (int e = mappingErrors(gSurvey->maxDataLineCols)) {
        errors += e;
        std::string problem = mappingProblem(gSurvey->maxDataLineCols);
        if (why.empty()) why = problem.empty() ? "The column names cannot be imported." : problem;
    }
    // Nothing left to import after averaging: no Import.
    if (result <= 0) {
        errors++;
        if (why.empty()) why = "Averaging leaves no data points to import.";
    }
    if (why.empty() && result > 2000)
        why = "For best performance, it is recommended that you average to 2000 or fewer data points.";
    zMsgQueue("type=ZUISet key=textColor val=%d toZUI=datapointCountWarning2", (int)0xFFFF00FF);
    zMsgQueue("type=ZUISet key=text val='%s' toZUI=datapointCountWarning2", escapeQuotes(why.c_str(), 1));
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=mapperImportButton2", errors);
}

void handleKin_FinishImportData2(ZHashTable* msg) {
    hideDialog();
    if (!gLines || !gSurvey) {
        releaseImport();
        zMsgQueue("type=Kin_UpdateProjectDataList");
        return;
    }
    ZUI* d = dialog();
    ZStr* nameList = nullptr;
    for (int c = 0; c < gSurvey->maxDataLineCols; c++) zStrAppendS(nameList, columnName(c).c_str());
    ImportRequest r;
    r.text = gLines.get();
    r.numbers = &gSurvey->numbers;
    // The import is the numbers' last use: they go as the traces fill.
    r.spend = &gSurvey->numbers;
    r.firstDataLineIndex = gSurvey->firstDataLineIndex;
    r.dataLineCount = gSurvey->dataLineCount;
    r.columnNames = nameList;
    r.avgSigmas = gSurvey->dataAvgSigma;
    r.n = averagingFactor();
    // Offsets and wavelengths keep double precision: 632.8 must not turn into 633.
    r.timeOffset = atof(widgetText("importTimeOffset2").c_str());
    r.wavelength = atof(widgetText("importWavelen2").c_str());
    r.concSeries = selected("importTypeSeries");
    r.smh = selected("importTypeSMH");
    r.itc = selected("importTypeITC");
    r.showDataPlot = msg->getI("showDataPlot", 0);
    r.headerText = gSurvey->headerText;
    r.filename = d ? d->getS("filename", nullptr) : nullptr;
    // An empty text stands for no re-import (the dialog's property cannot be removed).
    const char* reimport = d ? d->getS("reimportSource", "") : "";
    r.reimportSource = reimport && *reimport ? reimport : nullptr;
    ImportOutcome outcome;
    TraceCollection* imported = importColumnsIntoRepository(&projectData, r, &outcome);
    if (imported) gProjectChanged = 1;
    setSelectedCollection(imported, 0);
    zStrDelete(nameList);
    if (!strcmp(outcome.title, "Invalid Format")) showRefusal(r.filename, outcome.text);
    else if (outcome.title[0]) zuiMessageBox(outcome.title, outcome.text, 0);
    releaseImport();
    zMsgQueue("type=Kin_UpdateProjectDataList");
}

void handleKin_ImportDataType(ZHashTable* msg) {
    const char* it = msg->getS("it", "");
    ZUI* clicked = ZUI::zuiFindByName(it);
    if (!clicked) return;
    for (const char* name : {"importTypeSeries", "importTypeSMH", "importTypeITC"}) {
        ZUI* box = ZUI::zuiFindByName(name);
        if (!box || box == clicked) continue;
        box->putI("selected", 0);
        box->putI("sentUnselectedMsg", 1);
        box->dirty(0, 0, 0, 0);
    }
}

// The edited text of editor prefix + which, trailing white space removed; null when absent.
ZUI* editedCell(const char* prefix, int which, std::string& text) {
    char name[32];
    snprintf(name, sizeof name, "%s%d", prefix, which);
    ZUI* editor = ZUI::zuiFindByName(name);
    if (!editor) return nullptr;
    text = editor->getS("text", "");
    while (!text.empty() && strchr(" \t\r\n", text.back())) text.pop_back();
    editor->putS("text", text.c_str());
    return editor;
}

void handleKin_ImportNamedEdited(ZHashTable* msg) {
    int which = msg->getI("which", -1);
    std::string text;
    ZUI* editor = editedCell("ImportName", which, text);
    if (!editor || !gSurvey) return;
    editor->putS("panelColor", text.empty() ? "0xC0A0A0FF" : "0xA0C0A0FF");
    if (ZStr* title = gSurvey->dataColTitles ? gSurvey->dataColTitles->get(which) : nullptr) {
        title->set(text.c_str());
    }
    // An axis or sigma name has a different average-sigma cell: the whole table changes.
    createImportMapperTable(*gSurvey, *gLines);
    zMsgQueue("type=Kin_ValidateImportColumnData2");
}

void handleKin_AvgSigmaEdited(ZHashTable* msg) {
    int which = msg->getI("which", -1);
    std::string text;
    if (!editedCell("AvgSigma", which, text) || !gSurvey) return;
    if (ZStr* entry = gSurvey->dataAvgSigma ? gSurvey->dataAvgSigma->get(which) : nullptr) {
        entry->set(text.c_str());
    }
    zMsgQueue("type=Kin_ValidateImportColumnData2");
}

void handleKin_ClearImportData2(ZHashTable*) { releaseImport(); }

void handleKin_CancelImportData2(ZHashTable*) {
    hideDialog();
    releaseImport();
}

void handleKin_ImportRefusalSeen(ZHashTable*) { gRefusedInRow = 0; }

ZMsgRegister registerBeginImport("Kin_BeginImportData2", handleKin_BeginImportData2);
ZMsgRegister registerValidateImport("Kin_ValidateImportColumnData2", handleKin_ValidateImportColumnData2);
ZMsgRegister registerFinishImport("Kin_FinishImportData2", handleKin_FinishImportData2);
ZMsgRegister registerImportDataType("Kin_ImportDataType", handleKin_ImportDataType);
ZMsgRegister registerNameEdited("Kin_ImportNamedEdited", handleKin_ImportNamedEdited);
ZMsgRegister registerAvgSigmaEdited("Kin_AvgSigmaEdited", handleKin_AvgSigmaEdited);
ZMsgRegister registerClearImport("Kin_ClearImportData2", handleKin_ClearImportData2);
ZMsgRegister registerCancelImport("Kin_CancelImportData2", handleKin_CancelImportData2);
ZMsgRegister registerRefusalSeen("Kin_ImportRefusalSeen", handleKin_ImportRefusalSeen);

}  // namespace
