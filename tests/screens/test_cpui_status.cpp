// The status line in the running program: a save and the exports name every file they
// wrote, a refused export names none, and a figure whose script fails says so with the
// interpreter's last error line.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "_kin.h"
#include "../kin/python_fixture.h"
#include "cpui_status.h"
#include "kin_data.h"
#include "kin_export_job.h"
#include "kin_loadsave.h"
#include "kin_python.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "tbutil_text.h"
#include "ui_zuilist_data.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zui.h"

using screentest::buildModel;

namespace {

// Every regular file under folder and its "Text & cfg files".
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const std::string& f : {folder, folder + "/Text & cfg files"}) {
        DIR* d = opendir(f.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            std::string path = f + "/" + e->d_name;
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
        }
        closedir(d);
    }
    return files;
}

// An interpreter that has matplotlib for the search but whose every script fails with a
// traceback ending in reason.
std::string failingInterpreter(const std::string& folder, const std::string& reason) {
    mkdir(folder.c_str(), 0777);
    std::string program = folder + "/python3";
    std::ofstream(program) << "#!/bin/sh\n"
                              "case \"$1\" in --version) echo 'Python 3.99.1'; exit 0;; -c) exit 0;; esac\n"
                              "case \"$1\" in *pythonTest.py) printf 'p-3.99.1\\nm-9.9\\n' > \"$2\"; exit 0;; esac\n"
                              "echo 'Traceback (most recent call last):' >&2\n"
                              "echo '" + reason + "' >&2\n"
                              "exit 1\n";
    chmod(program.c_str(), 0755);
    return folder;
}

}  // namespace

TEST_F(ScreenTest, SaveNamesTheFileItWrote) {
    ASSERT_TRUE(screen.start());
    EXPECT_EQ(screen.propI("kinStatusLine", "hidden", -1), 1);  // nothing to say yet
    buildModel(1, true);
    ASSERT_TRUE(screen.settle());
    std::string path = screen.dir.file("my study.mec");
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(statusLineText(), "Saved: " + path);
    EXPECT_EQ(screen.prop("kinStatusLine", "text"), "Saved: " + path);
    EXPECT_EQ(screen.propI("kinStatusLine", "hidden", -1), 0);

    // A save that fails writes nothing and confirms nothing.
    statusLineClear();
    screen.send("type=Kin_Save filespec='%s'", screen.dir.file("missing/x.mec").c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(statusLineText(), "");
}

TEST_F(ScreenTest, ExportsNameEveryFileTheyWrote) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    experimentSelected = 0;
    kSystem.experiments.vec[0]->viewInfo.putI("obs0-plot", 1);
    // A selected repository collection for the data export.
    std::unique_ptr<KineticTrace> source(screentest::trace4(2.0));  // copied row by row
    TraceCollection* collection = projectData.addAsCollection(source.get());
    viewDataCreate(0);
    setSelectedCollection(collection, 1);
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    struct Case {
        const char* message;
        const char* confirmation;
    } cases[] = {
        {"type=Kin_ExportSim", "Simulation exported: "},
        {"type=Kin_ExportEndpoints", "Endpoints exported: "},
        {"type=Kin_ExportReactionsTSVSelected", "Rate table exported: "},
        {"type=Kin_ExportDataWithFilename", "Data exported: "},
        {"type=Kin_ExportFreeEnergy", "Free energy exported: "},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string folder = screen.dir.file(("out" + std::to_string(n++)).c_str());
        mkdir(folder.c_str(), 0777);
        statusLineClear();
        screen.send("%s filespec='%s'", c.message, (folder + "/run.txt").c_str());
        ASSERT_TRUE(screen.settle());
        std::string line = statusLineText();
        ASSERT_EQ(line.rfind(c.confirmation, 0), 0u) << c.message << ": " << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << "one line per message: " << line;
        std::vector<std::string> written = filesIn(folder);
        ASSERT_FALSE(written.empty()) << c.message;
        // The block names the file, or each folder and how many went there; the trace names
        // every file.
        size_t beside = 0;
        for (const std::string& f : written) beside += f.rfind(folder + "/Text & cfg files/", 0) != 0;
        size_t tables = written.size() - beside;
        auto files = [](size_t n) { return std::to_string(n) + (n == 1 ? " file in " : " files in "); };
        std::string said = c.confirmation;
        if (written.size() == 1)
            said += written[0];
        else if (!tables)
            said += files(beside) + folder;
        else if (!beside)
            said += files(tables) + folder + "/Text & cfg files";
        else
            said += files(beside) + folder + ", " + files(tables) + "its Text & cfg files";
        // The block may leave out the middle of a line too wide for it, never the count of
        // the first folder; the trace keeps the whole line.
        size_t in = said.find(" in ");
        std::string first = in == std::string::npos ? c.confirmation : said.substr(0, in + 4);
        EXPECT_EQ(line.rfind(first, 0), 0u) << line << "\n" << said;
        if (line.find("...") == std::string::npos) {
            EXPECT_EQ(line, said);
        }
        EXPECT_NE(screen.traceLog().find("status: " + said + "\n"), std::string::npos) << said;
        std::string trace = screen.traceLog();
        for (const std::string& f : written) EXPECT_NE(trace.find(f), std::string::npos) << f;
    }
}

// Where the files of an export lie, as the status block says it: one folder by its path,
// a folder inside the first by its name there, whatever order the files were written in.
TEST(WrittenFilesPlaces, NamesEachFolderWithItsCount) {
    struct Case {
        std::vector<std::string> paths;
        const char* said;
    } cases[] = {
        {{"/p/a.txt", "/p/b.txt"}, "2 files in /p"},
        {{"/p/Text & cfg files/a.txt", "/p/x.eps", "/p/Text & cfg files/b.txt"},
         "1 file in /p, 2 files in its Text & cfg files"},
        {{"/p/q/r/a", "/p/b", "/p/c"}, "2 files in /p, 1 file in its q/r"},
        {{"/b/x", "/a/y", "/a/z"}, "2 files in /a, 1 file in /b"},
        {{"/p/Text & cfg files/a", "/p/Text & cfg files/b"}, "2 files in /p/Text & cfg files"},
        {{"/pq/a", "/p/b"}, "1 file in /p, 1 file in /pq"},
    };
    for (const Case& c : cases) EXPECT_EQ(writtenFilesPlaces(c.paths), c.said) << c.said;
}

// However many saves and exports a session makes, the block keeps the last three, one
// line each, on its own ground below the panel's scrolled part; a new project empties it.
TEST_F(ScreenTest, TheStatusBlockKeepsThreeLinesOfItsOwnAndANewProjectEmptiesIt) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    ASSERT_TRUE(screen.settle());
    std::string deep = screen.dir.file("a folder whose name is long enough to need more than one line of the status "
                                       "block/and another level of folders/and one more");
    std::string cmd = "mkdir -p '" + deep + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    for (int i = 0; i < 5; i++) {
        std::string path = deep + "/study " + std::to_string(i) + ".mec";
        screen.send("type=Kin_Save filespec='%s'", escapeQuotes(path.c_str(), 1));
        ASSERT_TRUE(screen.settle());
    }
    std::string text = statusLineText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    // Each line ends with the file's name, with the middle of the folder left out.
    EXPECT_NE(text.find("study 4.mec"), std::string::npos) << text;
    EXPECT_EQ(text.find("study 1.mec"), std::string::npos) << text;
    EXPECT_NE(text.find("..."), std::string::npos) << text;
    EXPECT_NE(screen.traceLog().find(deep + "/study 4.mec"), std::string::npos);

    // Three lines of the block's font, and the scrolled sections end where it begins.
    ZUI* line = ZUI::zuiFindByName("kinStatusLine");
    ZUI* block = ZUI::zuiFindByName("kinStatusBlock");
    ZUI* scrolled = ZUI::zuiFindByName("kinZUIScrollable");
    ASSERT_TRUE(line && block && scrolled);
    EXPECT_EQ(block->getI("hidden", 1), 0);
    EXPECT_LE(line->h, 3.5f * zglFontGetLineH("controls")) << line->h;
    EXPECT_GE(line->h, 2.5f * zglFontGetLineH("controls")) << line->h;
    EXPECT_LE(block->y + block->h, scrolled->y + 0.5f);
    EXPECT_EQ((block->getColorI("panelColor") & 0xFF), 0xFFu) << "an opaque ground";

    screen.send("type=Kin_NewProject no_edit=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(statusLineText(), "");
    EXPECT_EQ(block->getI("hidden", 0), 1);
}

// Three exports asked for at once into one folder, another project opened while the first
// still draws its figure: each status report names the files its own job wrote, never the
// first export's. A report whose job never ran (the program ended first) says its file was
// not written.
TEST_F(ScreenTest, AnExportNamesOnlyTheFilesItsOwnJobWrote) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    std::string other = screen.dir.file("other.mec");
    ASSERT_EQ(modelSave(other.c_str()), 1);
    // An interpreter whose figure of the first export waits until the test lets it go.
    std::string bin = screen.dir.file("bin"), out = screen.dir.file("together");
    mkdir(bin.c_str(), 0777);
    mkdir(out.c_str(), 0777);
    std::string go = out + "/go", started = bin + "/started";
    std::ofstream(bin + "/python3") << "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\n"
                                       "case \"$3\" in *a.txt)\n  touch '" + started + "'\n  i=0\n"
                                       "  while [ ! -e '" + go + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done;;\n"
                                       "esac\ncase \"$1\" in *plotFreeEnergy.py) echo fig > \"$2\";; esac\nexit 0\n";
    chmod((bin + "/python3").c_str(), 0755);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    pythonForget();
    ASSERT_EQ(pythonInitialize(), 1);

    screen.send("type=Kin_ExportFreeEnergy filespec='%s/a.txt'; type=Kin_ExportFreeEnergy filespec='%s/b.txt'; "
                "type=Kin_ExportFreeEnergy filespec='%s/c.txt'",
                out.c_str(), out.c_str(), out.c_str());
    ASSERT_TRUE(screen.frame());
    for (int i = 0; i < 600 && access(started.c_str(), F_OK) != 0; i++) usleep(100000);
    ASSERT_EQ(access(started.c_str(), F_OK), 0) << "the first figure did not start";
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(other.c_str(), 1));
    for (int i = 0; i < 5; i++) ASSERT_TRUE(screen.frame());
    std::ofstream(go) << "go\n";
    ASSERT_TRUE(screen.settle(60));
    setenv("PATH", path.c_str(), 1);
    pythonForget();

    // The trace holds each report's whole list of files.
    std::vector<std::string> reports;
    std::string log = screen.traceLog();
    for (size_t at = log.find("written: Free energy exported: "); at != std::string::npos;
         at = log.find("written: Free energy exported: ", at + 1))
        reports.push_back(log.substr(at, log.find('\n', at) - at));
    ASSERT_EQ(reports.size(), 3u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    const char* stems[] = {"a", "b", "c"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(stems[i]);
        for (int j = 0; j < 3; j++) {
            bool own = reports[(size_t)i].find(out + "/" + stems[j] + ".txt") != std::string::npos;
            EXPECT_EQ(own, i == j) << reports[(size_t)i];
            EXPECT_EQ(reports[(size_t)i].find(out + "/" + stems[j] + ".eps") != std::string::npos, i == j)
                << reports[(size_t)i];
        }
    }

    // A job dropped before its steps (the program's end leaves those not begun) never calls
    // its done: its report says the file was not written.
    statusLineClear();
    {
        auto report = std::make_shared<WrittenFilesReport>("Free energy exported", out + "/d.txt");
        report->forJob();
        KinExportJob dropped;
        dropped.done = [report](KinExportJob& j) { report->jobWrote(j.written); };
    }
    EXPECT_EQ(statusLineText(), "Free energy not written: " + out + "/d.txt");
}

TEST_F(ScreenTest, AFigureThatFailsSaysWhyInTheStatusLine) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    experimentSelected = 0;
    kSystem.experiments.vec[0]->viewInfo.putI("obs0-plot", 1);
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    std::string savedPath = getenv("PATH");
    std::string bin = failingInterpreter(screen.dir.file("badbin"), "RuntimeError: no fonts for the figure");
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    pythonForget();
    ASSERT_EQ(pythonInitialize(), 1);
    EXPECT_EQ(pythonProgram(), bin + "/python3");
    statusLineClear();
    std::string txt = screen.dir.file("fig.txt");
    screen.send("type=Kin_ExportSim filespec='%s'", txt.c_str());
    ASSERT_TRUE(screen.settle());
    setenv("PATH", savedPath.c_str(), 1);
    pythonForget();
    std::string line = statusLineText();
    // The block keeps the file's name and the reason; the trace has the whole path.
    EXPECT_NE(line.find("Figure not drawn: "), std::string::npos) << line;
    EXPECT_NE(line.find("fig.eps: RuntimeError: no fonts for the figure"), std::string::npos) << line;
    EXPECT_NE(screen.traceLog().find("Figure not drawn: " + screen.dir.file("fig.eps") +
                                     ": RuntimeError: no fonts for the figure"),
              std::string::npos);
    // The text tables were written all the same, and are named.
    EXPECT_NE(line.find("Simulation exported: "), std::string::npos) << line;
    EXPECT_NE(screen.traceLog().find(txt), std::string::npos);
    EXPECT_EQ(pythonLastError(), "RuntimeError: no fonts for the figure");
}
