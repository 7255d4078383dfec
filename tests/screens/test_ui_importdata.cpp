// The import mapper in the running program: a batch import without the dialog shown, the
// mapping check of an interactive one, and cancelling.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "_kin.h"
#include "kin_data.h"
#include "kineticbase.h"
#include "main.h"
#include "screen_harness.h"
#include "screen_project_files.h"
#include "zui.h"

using screentest::firstDifference;
using screentest::sendFile;
using screentest::takeFileErrorBox;

namespace {

std::string writeFile(ScreenHarness& screen, const char* name, const std::string& text) {
    std::string path = screen.dir.file(name);
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    return path;
}

std::string countingFile() {
    std::string text = "time\tA\n";
    for (int i = 1; i <= 10; i++) text += std::to_string(i) + "\t" + std::to_string(i) + "\n";
    return text;
}

}  // namespace

TEST_F(ScreenTest, BatchImportAddsTracesWithoutTheDialog) {
    ASSERT_TRUE(screen.start());
    std::string path = writeFile(screen, "run.txt", countingFile());
    int before = projectData.collections.count;
    screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=0 wavelength=632.8",
                path.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 1);
    EXPECT_EQ(screen.prop("importTotalDatapoints2", "text"), "Datapoints: 10");
    // Shown and imported in full: three digits once made 632.8 into 633.
    EXPECT_EQ(screen.prop("importWavelen2", "text"), "632.8");
    EXPECT_EQ(screen.propI("mapperImportButton2", "disabled", -1), 0);
    EXPECT_NE(std::string(options.getS("Kin_rawdataPath", "")).find(screen.dir.path), std::string::npos);
    screen.send("type=Kin_FinishImportData2");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(projectData.collections.count, before + 1);
    TraceCollection* c = projectData.collections.vec[projectData.collections.count - 1];
    ASSERT_EQ(c->ids.size(), 1u);
    KineticTrace* t = projectData.getTraceFromId(c->ids[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cols, 10);
    EXPECT_STREQ(t->attributes.getS("name"), "A");
    EXPECT_DOUBLE_EQ(t->attributes.getD("wavelength"), 632.8);
    EXPECT_NE(std::string(t->attributes.getS("source")).find(" W632.8"), std::string::npos);
    EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 1);
}

// The repository's import button asks for the file and shows it in the mapper.
TEST_F(ScreenTest, ImportButtonOpensTheChosenFileInTheMapper) {
    ASSERT_TRUE(screen.start());
    std::string path = writeFile(screen, "run.txt", countingFile());
    setenv("KIN_FILE_PANEL_ANSWER", path.c_str(), 1);
    screen.send("%s", screen.prop("repoImportTraces", "sendMsg").c_str());
    bool settled = screen.settle();
    unsetenv("KIN_FILE_PANEL_ANSWER");
    ASSERT_TRUE(settled);
    EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 0);
    EXPECT_EQ(screen.prop("importTotalDatapoints2", "text"), "Datapoints: 10");
    EXPECT_EQ(screen.propI("mapperImportButton2", "disabled", -1), 0);
}

TEST_F(ScreenTest, InteractiveImportShowsTheMapperAndChecksNames) {
    ASSERT_TRUE(screen.start());
    std::string path = writeFile(screen, "bad.txt", "Times\tA\n1\t2\n2\t3\n");
    screen.send("type=Kin_BeginImportData2 filespec='%s' importDataType=0", path.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 0);
    // Only the whole word time names an x column: "Times" and A are observables with no x
    // column before them (one error each), and no x column is named at all (one more).
    EXPECT_EQ(screen.propI("mapperImportButton2", "disabled", -1), 3);
    int before = projectData.traces.count;
    screen.send("type=Kin_CancelImportData2");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 1);
    screen.send("type=Kin_FinishImportData2");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectData.traces.count, before);
}

TEST_F(ScreenTest, SecondFileBegunWhileOneIsLoadedReplacesIt) {
    ASSERT_TRUE(screen.start());
    std::string first = writeFile(screen, "first.txt", "time\tA\n1\t2\n2\t3\n");
    std::string second = writeFile(screen, "second.txt", countingFile());
    screen.send("type=Kin_BeginImportData2 filespec='%s' importDataType=0", first.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("importTotalDatapoints2", "text"), "Datapoints: 2");
    screen.send("type=Kin_BeginImportData2 filespec='%s' importDataType=0", second.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("importFilename2", "text"), second);
    EXPECT_EQ(screen.prop("importTotalDatapoints2", "text"), "Datapoints: 10");
    screen.send("type=Kin_CancelImportData2");
    ASSERT_TRUE(screen.settle());
}

TEST_F(ScreenTest, MapperTablePreviewsFirstAndLastLinesAndFollowsNameEdits) {
    ASSERT_TRUE(screen.start());
    std::string text = "Times\tA\tB\tC\tD\tE\n";
    for (int i = 1; i <= 20; i++) text += std::to_string(i) + "\t0.5\t1\t2\t3\t4\n";
    std::string path = writeFile(screen, "twenty.txt", text);
    screen.send("type=Kin_BeginImportData2 filespec='%s' importDataType=0", path.c_str());
    ASSERT_TRUE(screen.settle());
    // Lines 1 to 4 and 17 to 20 of the block (file lines 1-4 and 17-20).
    for (int line : {1, 4, 17, 20}) {
        std::string name = "val_row" + std::to_string(line) + "_col0";
        EXPECT_EQ(screen.prop(name.c_str(), "text"), std::to_string(line)) << name;
    }
    EXPECT_EQ(screen.widget("val_row5_col0"), nullptr);
    EXPECT_EQ(screen.prop("val_row4_col1", "text"), "0.5");
    EXPECT_EQ(screen.propI("dragHorizontal", "hidden", -1), 1);
    // "Times" is no axis name, so even column 0 has an average-sigma editor.
    EXPECT_NE(screen.widget("AvgSigma0"), nullptr);
    EXPECT_NE(screen.widget("AvgSigma1"), nullptr);
    EXPECT_GT(screen.propI("mapperImportButton2", "disabled", -1), 0);
    // Renaming the first column "time" makes the mapping valid.
    screen.widget("ImportName0")->putS("text", "time ");
    screen.send("type=Kin_ImportNamedEdited which=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("ImportName0", "text"), "time");
    EXPECT_EQ(screen.widget("AvgSigma0"), nullptr);
    EXPECT_EQ(screen.prop("val_row20_col0", "text"), "20");
    EXPECT_EQ(screen.propI("mapperImportButton2", "disabled", -1), 0);
    // The dialog hangs from the window's top, so in the default window, lower than the
    // dialog, its file name and column rows stay in sight.
    ZUI* dialog = screen.widget("importMapperDlg2");
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->parent, nullptr);
    EXPECT_LE(dialog->y + dialog->h, dialog->parent->h);
    EXPECT_GT(dialog->y + dialog->h, dialog->parent->h - 40);
    // The valid mapping as its user sees it, kept for a look when asked for.
    if (const char* dir = getenv("KIN_SCREENSHOT")) screen.screenshot(std::string(dir) + "/import_mapper.ppm");
    // An average sigma of letters becomes "*" and stays valid; 2x is not a number.
    screen.widget("AvgSigma1")->putS("text", "abc");
    screen.widget("AvgSigma2")->putS("text", "2x");
    screen.send("type=Kin_AvgSigmaEdited which=2");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("AvgSigma1", "text"), "*");
    EXPECT_EQ(screen.propI("mapperImportButton2", "disabled", -1), 1);
    screen.send("type=Kin_CancelImportData2");
    ASSERT_TRUE(screen.settle());
}

TEST_F(ScreenTest, SpectraImportAddsTheMatrixAndItsDecomposition) {
    ASSERT_TRUE(screen.start());
    std::string path = writeFile(screen, "matrix.txt", "\t0.0\t0.1\t0.2\n350\t1\t2\t3\n352\t2\t4\t7\n354\t1\t1\t1\n");
    int before = projectData.collections.count;
    screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=1", path.c_str());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(projectData.collections.count, before + 3);
    TraceCollection* spectra = projectData.collections.vec[before];
    EXPECT_EQ(spectra->properties.getI("dimensions"), 3);
    EXPECT_NE(projectData.getTraceCollectionFromId(spectra->properties.getI("idU")), nullptr);
    EXPECT_NE(projectData.getTraceCollectionFromId(spectra->properties.getI("idVt")), nullptr);
    EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 1);
}

// The imported file's folder is remembered in the user options, written once when the
// folder changes: a batch importing file after file from one folder wrote them every time.
TEST_F(ScreenTest, ImportsWriteTheUserOptionsOnlyWhenTheDataFolderChanges) {
    ASSERT_TRUE(screen.start());
    std::string optionsFile = screen.home + "/.kin/dodozudiz.opt";
    auto importBatch = [&](const std::string& path, const char* extra) {
        screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=0 %s", path.c_str(),
                    extra);
        screen.send("type=Kin_FinishImportData2 __countdown__=3");
        return screen.settle();
    };
    int before = projectData.collections.count;
    ASSERT_TRUE(importBatch(writeFile(screen, "0001.01.txt", countingFile()), ""));
    EXPECT_NE(screen.userFile("dodozudiz.opt").find(screen.dir.path + "/*.txt"), std::string::npos);
    // The rest of the batch comes from the same folder: nothing to write.
    ASSERT_EQ(remove(optionsFile.c_str()), 0);
    for (const char* name : {"0001.02.txt", "0002.01.txt"}) {
        ASSERT_TRUE(importBatch(writeFile(screen, name, countingFile()), ""));
    }
    EXPECT_EQ(screen.userFile("dodozudiz.opt"), "");
    // A re-import's temporary file says nothing about the user's folders.
    ASSERT_EQ(mkdir(screen.dir.file("tmp").c_str(), 0700), 0);
    ASSERT_TRUE(importBatch(writeFile(screen, "tmp/reimport.txt", countingFile()), "tmpPath=1"));
    EXPECT_EQ(screen.userFile("dodozudiz.opt"), "");
    // Another folder is remembered and written at once.
    ASSERT_EQ(mkdir(screen.dir.file("day2").c_str(), 0700), 0);
    ASSERT_TRUE(importBatch(writeFile(screen, "day2/0001.01.txt", countingFile()), ""));
    EXPECT_NE(screen.userFile("dodozudiz.opt").find(screen.dir.file("day2") + "/*.txt"), std::string::npos);
    EXPECT_EQ(projectData.collections.count, before + 5);
}

// Refused files sent in a row (a batch, or faster than the user answers) leave one box that
// counts them, not one box each: the seventeenth box once overflowed the modal stack.
// Once the user has closed it, the next refusal starts a new count.
TEST_F(ScreenTest, RefusedImportsInARowLeaveOneBoxThatCountsThem) {
    ASSERT_TRUE(screen.start());
    std::string path = writeFile(screen, "times.txt", countingFile());
    const std::string why = "You are attempting to import 2D spectra, but the 'wave' column title does not exist.";
    for (int i = 0; i < 20; i++)
        screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=2", path.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBoxCount("Invalid Format"), 1);
    EXPECT_EQ(ZUI::modalStackTop, 1);
    ZUI* box = screenMessageBox("Invalid Format");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box), "20 files could not be imported.  The last one:\n\n" + path + "\n\n" + why);

    ZUI* ok = ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str());
    ASSERT_NE(ok, nullptr);
    screen.send("%s", ok->getS("sendMsg", ""));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBoxCount("Invalid Format"), 0);
    EXPECT_EQ(ZUI::modalStackTop, 0);
    screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=2", path.c_str());
    ASSERT_TRUE(screen.settle());
    box = screenMessageBox("Invalid Format");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box), path + "\n\n" + why);
    EXPECT_EQ(ZUI::modalStackTop, 1);
}

// A file with no line of numbers (columns in another order with a text column) does not open
// the mapper on an empty table: the box says which line and column could not be read.
TEST_F(ScreenTest, FileWithoutDataSaysWhyAndOpensNoMapper) {
    ASSERT_TRUE(screen.start());
    struct Case {
        const char* name;
        const char* text;
        const char* why;
    } cases[] = {
        {"names.txt", "A\ttime\tname\n0.5\t0\tfirst\n0.4\t1\tsecond\n",
         "No block of numbers was found in the file.  Line 3 has 3 columns, and its column 3 (\"second\") is "
         "not a number."},
        // A file that is no data at all: prose.
        {"notes.txt", "Measured on Monday.\nThe lamp was warm.\n",
         "No block of numbers was found in the file.  Line 2 has 4 columns, and its column 1 (\"The\") is "
         "not a number."},
    };
    for (const Case& c : cases) {
        std::string path = writeFile(screen, c.name, c.text);
        setenv("KIN_FILE_PANEL_ANSWER", path.c_str(), 1);
        screen.send("%s", screen.prop("repoImportTraces", "sendMsg").c_str());
        bool settled = screen.settle();
        unsetenv("KIN_FILE_PANEL_ANSWER");
        ASSERT_TRUE(settled);
        EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 1) << c.name;
        ZUI* box = screenMessageBox("Invalid Format");
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_EQ(screenMessageBoxText(box), path + "\n\n" + c.why);
        // Its OK: a refusal after the answered one is counted afresh.
        ZUI* ok = screen.widget((std::string(box->name) + "/dlgOK").c_str());
        ASSERT_NE(ok, nullptr);
        screen.send("%s", ok->getS("sendMsg", ""));
        ASSERT_TRUE(screen.settle());
    }
}

// A mapping that cannot be imported says why under the counts, naming the column it cannot
// use; a valid one says nothing (or only the advice on large files).
TEST_F(ScreenTest, GreyedImportNamesTheColumnItCannotUse) {
    ASSERT_TRUE(screen.start());
    struct Case {
        const char* header;
        const char* says;
    } cases[] = {
        {"A\ttime", "Column 1 (\"A\") cannot be used: an observable needs a time, wavelength or concentration column before it."},
        {"B\tA", "Column 1 (\"B\") cannot be used: an observable needs a time, wavelength or concentration column before it."},
        {"sigma\tA\ttime", "Column 2 (\"A\") cannot be used: an observable needs a time, wavelength or concentration column before it."},
        {"A\ttime\tB", "Column 1 (\"A\") cannot be used: an observable needs a time, wavelength or concentration column before it."},
        {"time\tA\ttime", "Column 3 (\"time\") cannot be used: no observable column follows it."},
        {"time\tA", ""},
        {"time\tA\tsigma", ""},
    };
    for (const Case& c : cases) {
        std::string text = std::string(c.header) + "\n";
        int columns = 1;
        for (const char* h = c.header; *h; h++) columns += *h == '\t';
        for (int i = 1; i <= 4; i++) {
            for (int k = 0; k < columns; k++) text += (k ? "\t" : "") + std::to_string(i + k);
            text += "\n";
        }
        std::string path = writeFile(screen, "order.txt", text);
        screen.send("type=Kin_BeginImportData2 filespec='%s' importDataType=0", path.c_str());
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(screen.prop("datapointCountWarning2", "text"), c.says) << c.header;
        EXPECT_EQ(screen.propI("mapperImportButton2", "disabled", -1) > 0, *c.says != 0) << c.header;
        screen.send("type=Kin_CancelImportData2");
        ASSERT_TRUE(screen.settle());
    }
}

// The note under the counts keeps its room whatever it says: Import and Cancel stay under
// the pointer, and the note never reaches them.
TEST_F(ScreenTest, MapperNotesMoveNoButton) {
    ASSERT_TRUE(screen.start());
    const char* headers[] = {"time\tA", "A\ttime", "time\tA\ttime", "sigma\tA\ttime", "time\tA"};
    float buttonsY = 0, buttonsX = 0;
    for (const char* const& header : headers) {
        std::string text = std::string(header) + "\n";
        int columns = 1;
        for (const char* h = header; *h; h++) columns += *h == '\t';
        for (int i = 1; i <= 4; i++) {
            for (int k = 0; k < columns; k++) text += (k ? "\t" : "") + std::to_string(i + k);
            text += "\n";
        }
        std::string path = writeFile(screen, "notes.txt", text);
        screen.send("type=Kin_BeginImportData2 filespec='%s' importDataType=0", path.c_str());
        ASSERT_TRUE(screen.settle());
        ZUI* buttons = screen.widget("mapperImportButton2")->parent;
        ZUI* note = screen.widget("datapointCountWarning2");
        float x, y, nx, ny;
        buttons->getWindowXY(x, y);
        note->getWindowXY(nx, ny);
        if (&header == &headers[0]) buttonsX = x, buttonsY = y;
        EXPECT_FLOAT_EQ(y, buttonsY) << header;
        EXPECT_FLOAT_EQ(x, buttonsX) << header;
        EXPECT_GE(ny, y + buttons->h) << header << ": the note runs into the buttons";
        float noteW = 0, noteH = 0;
        note->layoutQueryNonContainer(note->w, 10000, note->w, 10000, noteW, noteH, 1);
        EXPECT_LE(noteH, note->h) << header << ": the note is cut";
        if (const char* keep = getenv("KIN_SCREENSHOT"))
            screen.screenshot(std::string(keep) + "/mapper_note_" + std::to_string(&header - headers) + ".ppm");
        screen.send("type=Kin_CancelImportData2");
        ASSERT_TRUE(screen.settle());
    }
}

namespace {

// Presses "Import Traces" with a stand-in for the desktop's chooser that records what it was
// asked and answers with the file given; returns the chooser's arguments, one a line.
std::string importChooserAsked(ScreenHarness& screen, const std::string& answer) {
    std::string bin = screen.dir.file("bin"), asked = screen.dir.file("asked.txt");
    mkdir(bin.c_str(), 0755);
    std::string script = writeFile(screen, "bin/zenity",
                                   "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + asked + "'\necho '" + answer + "'\n");
    chmod(script.c_str(), 0755);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    unsetenv("KIN_FILE_PANEL_ANSWER");
    screen.send("%s", screen.prop("repoImportTraces", "sendMsg").c_str());
    bool settled = screen.settle();
    // The chooser runs beside the frame loop: its answer is waited for, up to what only a hang reaches.
    for (int i = 0; settled && i < 12000 && screen.propI("importMapperDlg2", "hidden") == 1; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        settled = screen.settle();
    }
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(settled);
    std::string args;
    if (FILE* f = fopen(asked.c_str(), "rb")) {
        char buf[4096];
        args.assign(buf, fread(buf, 1, sizeof buf, f));
        fclose(f);
    }
    return args;
}

}  // namespace

// Once a file has been imported from a folder, the import chooser opens there listing every
// file of it: a ".csv" table beside the ".txt" one is offered and read.
TEST_F(ScreenTest, ImportChooserOffersEveryDataFileOfItsFolder) {
    ASSERT_TRUE(screen.start());
    std::string txt = writeFile(screen, "run.txt", countingFile());
    std::string csv = writeFile(screen, "run.csv", countingFile());
    screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=0", txt.c_str());
    screen.send("type=Kin_CancelImportData2");
    ASSERT_TRUE(screen.settle());
    std::string args = importChooserAsked(screen, csv);
    EXPECT_NE(args.find("--filename=" + screen.dir.path), std::string::npos) << args;
    EXPECT_EQ(args.find("--file-filter=*.txt"), std::string::npos) << args;
    EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 0);
    EXPECT_EQ(screen.prop("importFilename2", "text"), csv);
    EXPECT_EQ(screen.prop("importTotalDatapoints2", "text"), "Datapoints: 10");
}

// Before any import, the chooser opens in the folder of the project just saved, listing every
// file there, the ".csv" data beside it among them; it opened on the desktop's recent files.
TEST_F(ScreenTest, FirstImportChooserOpensInTheProjectsFolder) {
    ASSERT_TRUE(screen.start());
    std::string folder = screen.dir.file("study");
    mkdir(folder.c_str(), 0755);
    std::string csv = writeFile(screen, "study/run.csv", countingFile());
    setenv("KIN_FILE_PANEL_ANSWER", (folder + "/study.mec").c_str(), 1);
    screen.send("type=Kin_Save");
    ASSERT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");
    struct stat st;
    ASSERT_EQ(stat((folder + "/study.mec").c_str(), &st), 0) << "the project was not saved";
    ASSERT_EQ(std::string(options.getS("Kin_rawdataPath", "")), "") << "an import was made before";
    std::string args = importChooserAsked(screen, csv);
    EXPECT_NE(args.find("--filename=" + folder + "/"), std::string::npos) << args;
    EXPECT_EQ(args.find("--file-filter="), std::string::npos) << args;
    EXPECT_EQ(screen.prop("importFilename2", "text"), csv);
    EXPECT_EQ(screen.prop("importTotalDatapoints2", "text"), "Datapoints: 10");
}

namespace {

// Closes every shown message box, as its OK button does; their texts, one per line.
std::string closeMessageBoxes(ScreenHarness& screen) {
    std::string texts;
    for (int round = 0; round < 100; round++) {
        ZUI* root = ZUI::zuiFindByName("root");
        ZUI* ok = nullptr;
        for (ZUI* z = root ? root->headChild : nullptr; z && !ok; z = z->nextSibling) {
            if (z->hidden || !z->name) continue;
            ok = ZUI::zuiFindByName((std::string(z->name) + "/dlgOK").c_str());
            if (ok) texts += screenMessageBoxText(z) + "\n";
        }
        if (!ok) break;
        screen.send("%s", ok->getS("sendMsg", ""));
        EXPECT_TRUE(screen.settle());
    }
    return texts;
}

// Data files a user may well have, and damaged ones: each is imported three ways below.
struct OddDataFile {
    const char* name;
    std::string text;
};

std::vector<OddDataFile> oddDataFiles() {
    std::string wide = "time";
    for (int c = 0; c < 250; c++) wide += "\tS" + std::to_string(c);
    wide += "\n0";
    for (int c = 0; c < 250; c++) wide += "\t1";
    wide += "\n";
    return {
        {"spreadsheet.csv", "\xef\xbb\xbfTime,B\r\n0,0.1\r\n0.5,0.4\r\n1,0.6\r\n\r\n"},
        {"old-mac.txt", "time\tA\r0\t1\r1\t0.5\r2\t0.25\r"},
        {"decimal-commas.csv", "Time;B\n0;0,1\n0,5;0,4\n"},
        {"unordered.txt", "time\tA\n0.5\t0.5\n0.2\t0.2\n0.2\t0.25\n0\t0\n"},
        {"not-numbers.txt", "time\tA\n0\tnan\n1\tinf\n2\tnull\n3\t-inf\n4\t1\n"},
        {"beyond-float.txt", "time\tA\n0\t1e308\n1\t-1e308\n2\t1e-320\n3\t4e38\n"},
        {"all-nan.txt", "time\tA\n0\tNaN\n1\tNaN\n"},
        {"times-alone.txt", "time\n0\n1\n2\n"},
        {"sigmas.txt", "time\tA\tsigma\n0\t1\t0\n1\t0.5\tNaN\n2\t0.2\tNaN\n3\t0.1\t-1\n"},
        {"one-line.txt", "time\tA\n0\t1\n"},
        {"times-out-of-range.txt", "time\tA\n-1\t1\n2e10\t2\n1e10\t3\n"},
        {"empty-fields.txt", "time\t\tA\t\n0\t\t1\t\n1\t\t\t\n2\t\t3\t\n"},
        {"spectrum-point.txt", "\t0\n400\t1\n"},
        {"spectra-zero.txt", "\t0\t1\t2\n400\t0\t0\t0\n410\t0\t0\t0\n"},
        {"spectra-ragged.txt", "\t0\t1\t2\n400\t1\t2\n410\t1\t2\t3\t4\n420\n"},
        {"wavelengths.txt", "wave\t0.1\t0.2\n400\t1\t2\n410\t2\t3\n"},
        {"too-wide.txt", wide},
        {"words.txt", "no numbers here\njust words\n"},
        {"empty.txt", ""},
        {"zero-bytes.txt", std::string("time\tA\n0\t1\0\n1\t2\n", 16)},
    };
}

// Every file imported through the program as traces, as spectra and as 2-D spectra, the way a
// batch fit imports (no dialog shown), then drawn, saved and opened again.
void importEachThreeWays(ScreenHarness& screen, const std::vector<std::string>& files) {
    ASSERT_TRUE(screen.start());
    const std::string empty = screen.dir.file("empty.mec"), saved = screen.dir.file("saved.mec"),
                      again = screen.dir.file("again.mec");
    sendFile(screen, "Kin_Save", empty);
    ASSERT_TRUE(screen.settle());
    size_t tried = 0, kept = 0;
    for (const std::string& f : files) {
        for (int type = 0; type < 3; type++) {
            std::string what = f + " as import type " + std::to_string(type);
            printf("import: %s\n", what.c_str());
            fflush(stdout);
            // Traces, not collections: one holding none (a file of times alone) is not saved.
            int before = projectData.traces.count;
            screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=%d",
                        escapeQuotes(f.c_str(), 1), type);
            screen.send("type=Kin_FinishImportData2 __countdown__=3");
            ASSERT_TRUE(screen.settle()) << what;
            closeMessageBoxes(screen);
            tried++;
            int count = projectData.traces.count;
            if (count == before) continue;
            kept++;
            // What was imported is saved and comes back as it was.
            sendFile(screen, "Kin_Save", saved);
            ASSERT_TRUE(screen.settle()) << what;
            ASSERT_EQ(takeFileErrorBox(screen), "") << what;
            sendFile(screen, "Kin_Open", saved);
            ASSERT_TRUE(screen.settle()) << what;
            ASSERT_EQ(takeFileErrorBox(screen), "") << what;
            EXPECT_EQ(projectData.traces.count, count) << what;
            sendFile(screen, "Kin_Save", again);
            ASSERT_TRUE(screen.settle()) << what;
            std::string first = readAll(saved), second = readAll(again);
            ASSERT_TRUE(first == second) << what << ": " << firstDifference(first, second);
            sendFile(screen, "Kin_Open", empty);
            ASSERT_TRUE(screen.settle()) << what;
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    printf("%zu imports tried, %zu of them added traces\n", tried, kept);
    EXPECT_GT(kept, 0u);
}

}  // namespace

// Odd and damaged data files imported each way the program imports, drawn, saved and opened
// again, without ending the program. By hand, KIN_IMPORT_FOLDER=dir imports every file of the
// folder instead: given the inputs the importer's fuzzer kept (build-fuzz/corpus/fuzz_import_data
// after `sh scripts/fuzz.sh long`), what the reader takes meets the repository's plots,
// decompositions and project files.
TEST_F(ScreenTest, EveryDataFileImportsOrIsRefusedWithoutEndingTheProgram) {
    const char* folder = getenv("KIN_IMPORT_FOLDER");
    std::vector<std::string> files;
    if (folder && *folder) {
        files = filesOf(folder);
        ASSERT_FALSE(files.empty()) << "no files in " << folder;
    } else {
        for (const OddDataFile& f : oddDataFiles()) files.push_back(writeFile(screen, f.name, f.text));
    }
    importEachThreeWays(screen, files);
}

// A note that comes once the mapper stands (a field typed wrong) is wrapped across the
// dialog, as one that came with the file: it ran down the dialog's left edge a letter a line.
TEST_F(ScreenTest, MapperNoteOfATypedFieldIsWrappedAcrossTheDialog) {
    ASSERT_TRUE(screen.start());
    std::string path = writeFile(screen, "typed.txt", "time\tA\n0\t1\n1\t2\n2\t3\n");
    screen.send("type=Kin_BeginImportData2 filespec='%s' importDataType=0", path.c_str());
    ASSERT_TRUE(screen.settle());
    ZUI* note = screen.widget("datapointCountWarning2");
    ZUI* dialog = note->parent;
    screen.widget("importTimeOffset2")->putS("text", "0,5");
    screen.send("type=Kin_ValidateImportColumnData2");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.prop("datapointCountWarning2", "text"), "The time offset is not a number.");
    EXPECT_GE(note->w, dialog->w / 2) << "the note is " << note->w << " wide in a dialog " << dialog->w << " wide";
    float noteW = 0, noteH = 0;
    note->layoutQueryNonContainer(note->w, 10000, note->w, 10000, noteW, noteH, 1);
    EXPECT_LE(noteH, note->h) << "the note is cut";
    screen.send("type=Kin_CancelImportData2");
    ASSERT_TRUE(screen.settle());
}
