// Seeded random sequences of the registered messages, with random and extreme values in
// the keys their handlers read, sent to the program holding a full project: a titration, a
// series, a fit record and a DuvAvovi result. Whatever comes, the program goes on, settles,
// saves, and reopens its own save; under the sanitizers a memory fault or an undefined
// conversion ends the test program. Each step is printed before it is sent, so the last
// line before a fault names the message that made it.
//
// CI runs the fixed seeds below (the ones that found faults among them). By hand, longer:
//   KIN_MSGFUZZ_SEEDS=200 KIN_MSGFUZZ_FIRST=1000 KIN_MSGFUZZ_LENGTH=400
//     ./screens_test_message_fuzz --gtest_filter='*Seeds*'
// runs 200 seeds from 1000, 400 messages each; KIN_MSGFUZZ_SEEDS=1 KIN_MSGFUZZ_FIRST=s
// replays seed s alone; KIN_MSGFUZZ_SEARCHES=1 lets the DuvAvovi searches the messages
// start run to their end (minutes each) instead of stopping them at once;
// KIN_MSGFUZZ_SKIP=Kin_A,Kin_B leaves those types out.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "_kin.h"
#include "filedialog_native.h"
#include "../kin/full_seed_project.h"
#include "kin_jobs.h"
#include "kin_loadsave.h"
#include "kin_python.h"
#include "message_fuzz_keys.h"
#include "read_all.h"
#include "screen_harness.h"
#include "zmsg.h"
#include "ztime.h"
#include "zui.h"

namespace {

// Types not sent, each with the reason. File panels are not among them: every panel a
// message opens answers cancel at once (FILE_PANEL_ANSWER_VARIABLE), and the plotting
// interpreter is taken as missing, so exports refuse instead of starting it.
const std::map<std::string, const char*> kNotSent = {
    {"default", "the dispatcher's hook that sees every message, not a message type"},
    {"QuitApp", "ends the program"},
    {"Kin_Shutdown", "ends the program"},
    {"PluginChange", "replaces the running plug-in by design"},
    {"Kin_Autotest", "runs fits and searches and ends the program by design"},
    {"Kin_AutotestMultipleFitters", "runs fits and searches by design"},
    {"Kin_AutotestRepeatDuvavovi", "runs searches by design"},
    {"Kin_AutotestStartCheck", "steps the automatic run, which fits and searches by design"},
    {"Kin_AutotestFitEndCheck", "steps the automatic run, which fits and searches by design"},
    {"Kin_AutotestDuvAvoviEndCheck", "steps the automatic run, which fits and searches by design"},
    {"Test_StopSearch", "the test's own: it stops searches the fuzzed messages start"},
};

// The messages given more weight than the others: those that make the project's structure
// (experiments, steps, series, data) change, after which the others meet new shapes.
const char* const kStructural[] = {
    "Kin_NewExperiment",        "Kin_CopyExperiment",          "Kin_DeleteExperiment",
    "Kin_NewMixingStep",        "Kin_DelMixingStep",           "Kin_MixingStepSelect",
    "Kin_ExperimentSelect",     "Kin_InitialConcSeriesEdit",   "Kin_VoltageOrTemperatureSeriesEdit",
    "Kin_ReactionsChanged",     "Kin_ReactionsUpdate",         "Kin_ObservableExpressionChanged",
    "Kin_DeleteRawData",        "Kin_AssignData",              "Kin_ModelDirty",
    "Kin_Open",                 "Kin_IncrementalTitration",    "Kin_ClearData",
};

// Keys of the common kinds, added now and then to any message: a handler may read keys
// the table (written from the handlers' sources) does not see.
const char* const kCommonKeys[] = {"exp:i", "which:i", "index:i", "val:d",  "mode:i",
                                   "ms:i",  "repo:i",  "id:i",    "text:s", "selected:i"};

struct Key {
    std::string name;
    char kind;  // 'i', 'd' or 's', as in message_fuzz_keys.h
};

std::vector<Key> parseKeys(const char* text) {
    std::vector<Key> keys;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        size_t colon = item.find(':');
        if (colon != std::string::npos && colon + 1 < item.size()) keys.push_back({item.substr(0, colon), item[colon + 1]});
    }
    return keys;
}

const std::map<std::string, std::vector<Key>>& keyTable() {
    static std::map<std::string, std::vector<Key>> table;
    if (table.empty())
        for (const MessageFuzzKeys& k : kMessageFuzzKeys) table[k.type] = parseKeys(k.keys);
    return table;
}

std::vector<std::string> registeredTypes() {
    std::vector<std::string> types;
    ZHashTable* table = zMsgDispatchInstructions;
    for (int i = 0; table && i < table->size; i++) {
        const char* key = table->getKey(i);
        if (key) types.push_back(key);
    }
    std::sort(types.begin(), types.end());  // the table's order is its hashing's, not ours
    return types;
}

struct Fuzzer {
    std::mt19937_64 rng;
    std::string scratch;               // every path a message names lies in here
    std::vector<std::string> types;    // what may be sent, structural ones repeated

    explicit Fuzzer(unsigned seed) : rng(seed) {}

    size_t below(size_t n) { return n ? (size_t)(rng() % n) : 0; }
    bool chance(int percent) { return (int)below(100) < percent; }
    template <size_t N>
    const char* pick(const char* const (&list)[N]) { return list[below(N)]; }

    // Mostly the small numbers that name what the project has (three or four experiments,
    // reagents, steps, observables, traces), else the ends of every range.
    std::string whole() {
        static const char* const extreme[] = {"-1", "-5", "-2147483648", "2147483647", "2147483648",
                                              "4294967296", "65536", "1e300", "-1e300", "nan",
                                              "inf", "", "x", "1.5", "99999999999999999999"};
        if (chance(60)) return std::to_string((int)below(6));
        return pick(extreme);
    }
    std::string real() {
        static const char* const values[] = {"0", "1", "0.5", "2", "-1", "1e-300", "1e300", "-1e300",
                                             "nan", "-nan", "inf", "-inf", "", "x", "1e400", "273.15",
                                             "5e-324", "1.7976931348623157e308", "3"};
        return pick(values);
    }
    std::string path() {
        static const char* const names[] = {"project.mec", "missing.mec", "text.txt", "folder", "saved.mec",
                                            "new.mec", "it's \"quoted\".mec", "", "data.txt", "odd-data.txt"};
        const char* n = pick(names);
        if (chance(10)) return std::string(300, 'p');  // longer than a file name may be
        return scratch + "/" + n;
    }
    // A widget of the live tree by name, so that messages naming widgets reach real ones.
    std::string widgetName() {
        std::vector<const char*> names;
        std::vector<ZUI*> stack = {ZUI::zuiFindByName("root")};
        while (!stack.empty() && names.size() < 20000) {
            ZUI* z = stack.back();
            stack.pop_back();
            if (!z) continue;
            if (z->name) names.push_back(z->name);
            for (ZUI* c = z->headChild; c; c = c->nextSibling) stack.push_back(c);
        }
        return names.empty() ? "root" : names[below(names.size())];
    }
    std::string text(const std::string& key) {
        if (key == "filespec" || key == "tmpPath" || key == "reimportSource") return path();
        if (key.find("ZUI") != std::string::npos || key.find("zui") != std::string::npos ||
            key.find("Name") != std::string::npos || key == "panel")
            if (chance(70)) return widgetName();
        static const char* const texts[] = {"", "A", "B", "C", "A + B = C", "A = B\nB = C\nC = D", "A = B",
                                            "B*2", "scale_1a*C", "k+1", "k-1", "nan", "-1", "2147483647",
                                            "it's", "a'b\"c", "x' val='nan", "a;type=Kin_StatusLine",
                                            "\\", "%s%n%d", "\xc3\xa9\xe2\x82\xac", "DisplayLayout",
                                            "1,2,3", "@0.1-10,5", "0", "yes"};
        if (chance(8)) return std::string(3000, 'A' + (char)below(26));
        return pick(texts);
    }
    std::string value(const Key& k) {
        if (k.kind == 'i') return whole();
        if (k.kind == 'd') return chance(70) ? real() : whole();
        return text(k.name);
    }

    ZHashTable* message(const std::string& type) {
        ZHashTable* m = new ZHashTable(64);
        m->putS("type", type.c_str());
        std::vector<Key> keys;
        auto found = keyTable().find(type);
        if (found != keyTable().end()) keys = found->second;
        if (found == keyTable().end() || chance(20))
            for (int n = 1 + (int)below(3); n > 0; n--) keys.push_back(parseKeys(pick(kCommonKeys))[0]);
        // A key absent is a value too: the handler's default.
        for (const Key& k : keys)
            if (chance(85)) m->putS(k.name.c_str(), value(k).c_str());
        // The flags some handlers read to skip a question or to ask one.
        if (chance(10)) m->putS("askUnsaved", chance(50) ? "1" : "nan");
        return m;
    }
};

// The message as a line the trace and the test's output show.
std::string shown(ZHashTable* m) {
    std::string out = std::string("type=") + m->getS("type", "");
    for (int i = 0; i < m->size; i++) {
        const char* k = m->getKey(i);
        if (!k || !strcmp(k, "type")) continue;
        std::string v = m->getS(k, "");
        if (v.size() > 40) v = v.substr(0, 12) + "...(" + std::to_string(v.size()) + " characters)";
        out += std::string(" ") + k + "='" + escapeQuotes(v.c_str(), 1) + "'";
    }
    return out;
}

// What a user does with boxes left open before the next command: closes them, topmost
// first. Hidden, not killed: some dialogs are the layout's own and opened again later.
void closeModalBoxes(ScreenHarness& screen) {
    for (int guard = 0; ZUI::modalStackTop > 0 && guard < 64; guard++) {
        ZUI* top = ZUI::modalStack[ZUI::modalStackTop - 1];
        if (!top || !top->name) break;
        screen.send("type=zuiDialogClose die=0 dialogName='%s'", escapeQuotes(top->name, 1));
        screen.settle(120);
    }
}

// Every shown box of this title, modal or not.
void closeShownBoxes(ScreenHarness& screen, const char* title) {
    for (int guard = 0; guard < 64; guard++) {
        ZUI* box = screenMessageBox(title);
        if (!box) break;
        screen.send("type=zuiDialogClose die=1 dialogName='%s'", escapeQuotes(box->name, 1));
        screen.settle(120);
    }
}

// A step that takes longer than a hang would: the test ends naming the step, before
// CTest's limit ends it without a word.
char gStep[512];
void hangReport(int) {
    const char head[] = "\nmessage fuzz: no end within the hang cap of ";
    ssize_t ignored = write(2, head, sizeof head - 1);
    ignored = write(2, gStep, strnlen(gStep, sizeof gStep));
    (void)ignored;
    _exit(3);
}

int envInt(const char* name, int dflt) {
    const char* v = getenv(name);
    return v && *v ? atoi(v) : dflt;
}

// A DuvAvovi search on the full project takes minutes under the sanitizers. Unless the
// long mode lets searches run (KIN_MSGFUZZ_SEARCHES=1), this message follows every fuzzed
// one and stops a search that one started, as the button's second press does: the start,
// the worker's first steps and the stop are reached, not the hours. It waits behind what
// the fuzzed message queued, which may start the search later.
// A stop is refused while the search is still starting (in the frame of its request, or
// before a worker took it): this asks again at the next frame.
int gSearchStartFrame = -1;

void handleTestStopSearch(ZHashTable* msg) {
    int left = msg->getI("left", 0);
    if (kinJobRun(KJ_DUVAVOVI)) {
        if (gSearchStartFrame < 0) gSearchStartFrame = ZUI::zuiFrameCounter;
        bool starting = kinJobDuvAvoviStarting() || ZUI::zuiFrameCounter == gSearchStartFrame;
        if (!starting && kinJobDuvAvoviWorking()) {
            zMsgQueue("type=Kin_computeDuvAvoviBegin");
            gSearchStartFrame = -1;
            return;
        }
        if (left > 0) zMsgQueue("type=Test_StopSearch left=%d __countdown__=1", left - 1);
        return;
    }
    gSearchStartFrame = -1;
    if (zMsgMutex) zMsgMutex(1);
    bool more = zMsgRead != zMsgWrite;
    if (zMsgMutex) zMsgMutex(0);
    if (left > 0 && more) zMsgQueue("type=Test_StopSearch left=%d __countdown__=1", left - 1);
}
ZMsgRegister registerTestStopSearch("Test_StopSearch", handleTestStopSearch);

// The fixed seeds CI runs, each with its length. A seed that found a fault stays here: 1
// (a forced DuvAvovi resume), 4 (a dialog button's long text), 3013 (a widget shown as an
// export dialog, at its 114th message), 2004 (a field drawn with the line table of a longer
// text it held before), 50003 (a panel toggle without a panel, whose hide with an empty
// address hid the whole window, at its 145th message: the next frames never settled).
struct Seed {
    unsigned seed;
    int length;
};
const Seed kSeeds[] = {{1, 80}, {3, 80}, {4, 80}, {3013, 120}, {2004, 120}, {50003, 165}};
const int kLength = 80;

// The cap that only a hang reaches: no job this project starts takes minutes.
const double kSettleCap = kHangSeconds;
// A step whose handler never returns: past the settling cap, so that a slow step fails with its own words.
const unsigned kStepAlarm = (unsigned)kHangSeconds + 60;

}  // namespace

struct MessageFuzz : ScreenTest {
    std::string fixture, fixtureBytes;

    // The full project (fullseed: a series member, the fit record and DuvAvovi results)
    // with a titration besides, saved and opened through the program's own open.
    void startWithFullProject() {
        setenv(FILE_PANEL_ANSWER_VARIABLE, "", 1);
        ASSERT_TRUE(screen.start());
        // Exports refuse as without the interpreter, instead of starting one.
        _pythonAvailable = 0;
        fixture = screen.dir.file("fullproject.mec");
        fullseed::buildAndSave(fixture);
        screen.send("type=Kin_Open filespec='%s'", escapeQuotes(fixture.c_str(), 1));
        ASSERT_TRUE(screen.settle(kSettleCap));
        screen.send("type=Kin_NewExperiment");
        ASSERT_TRUE(screen.settle(kSettleCap));
        int last = kSystem.experiments.count - 1;
        screen.send("type=Kin_InitialConcSeriesEdit exp=%d which=%d seriesCount=2 isEquilibrium=1 val0=0.1 val1=10 "
                    "start=0.1 end=10 steps=5",
                    last, kSystem.reagentFindByName("B"));
        ASSERT_TRUE(screen.settle(kSettleCap));
        ASSERT_GE(kSystem.experiments.count, 4);
        ASSERT_EQ(modelSave(fixture.c_str()), 1);
        screen.send("type=Kin_Open filespec='%s'", escapeQuotes(fixture.c_str(), 1));
        ASSERT_TRUE(screen.settle(kSettleCap));
        fixtureBytes = readAll(fixture);
    }

    // The files the paths in messages name, as every seed finds them: a seed replayed
    // alone meets what it met in a run of many.
    void resetScratchFiles() {
        for (const char* made : {"saved.mec", "new.mec", "it's \"quoted\".mec", "missing.mec"})
            unlink(screen.dir.file(made).c_str());
        std::ofstream(screen.dir.file("project.mec"), std::ios::binary) << fixtureBytes;
        std::ofstream(screen.dir.file("text.txt")) << "0 1\n1 2\n";
        std::ofstream(screen.dir.file("data.txt")) << "time\tA\n0\t1\n1\t0.5\n2\t0.25\n";
        // Numbers beyond the doubles read as infinite, a missing value, a zero sigma.
        std::ofstream(screen.dir.file("odd-data.txt"))
            << "time\tA\tsigma\n0\t1\t0.1\n0.5\t1e400\t0.1\n1\tnan\t0.1\n1.5\t0.3\t1e400\n2\t0.25\t0\n";
        mkdir(screen.dir.file("folder").c_str(), 0755);
    }

    // One seed: length messages, then the project saves and the save reopens.
    void runSeed(unsigned seed, int length, const std::vector<std::string>& types) {
        printf("message fuzz: seed %u, %d messages\n", seed, length);
        fflush(stdout);
        resetScratchFiles();
        Fuzzer fuzz(seed);
        fuzz.scratch = screen.dir.path;
        double begun = zTimeNow();
        bool searches = envInt("KIN_MSGFUZZ_SEARCHES", 0) != 0;
        for (int step = 0; step < length; step++) {
            ZHashTable* m = fuzz.message(types[fuzz.below(types.size())]);
            std::string line = shown(m);
            snprintf(gStep, sizeof gStep, "seed %u step %d (%.1f s): %s\n", seed, step, zTimeNow() - begun,
                     line.c_str());
            fputs(gStep, stdout);
            fflush(stdout);
            alarm(kStepAlarm);
            zMsgQueue(m);
            if (!searches) screen.send("type=Test_StopSearch left=1000");
            bool settled = screen.settle(kSettleCap);
            ASSERT_TRUE(screen.frame()) << "the program ended at " << gStep;
            ASSERT_TRUE(settled) << "no settling in " << kSettleCap << " s after " << gStep;
            closeModalBoxes(screen);
            alarm(0);
        }
        // The project as the sequence left it saves, and the program opens its own save. A
        // save is refused only while an observable expression the user typed is invalid, and
        // then the box says so.
        // A box the sequence itself opened (a fuzzed open of a file named "0") may be left shown
        // but no longer modal: it is not the reopen's answer.
        closeShownBoxes(screen, "File Error");
        std::string saved = screen.dir.file(("seed" + std::to_string(seed) + ".mec").c_str());
        if (!modelSave(saved.c_str())) {
            ASSERT_TRUE(screen.settle(kSettleCap));
            EXPECT_NE(screenMessageBox("Observable Expression Error"), nullptr)
                << "seed " << seed << ": the save failed and no box says why";
            closeModalBoxes(screen);
            saved = fixture;
        }
        screen.send("type=Kin_Open filespec='%s'", escapeQuotes(saved.c_str(), 1));
        ASSERT_TRUE(screen.settle(kSettleCap)) << "seed " << seed;
        EXPECT_EQ(screenMessageBox("File Error"), nullptr)
            << "seed " << seed << ": the program refused its own save: " << screenMessageBoxText(screenMessageBox("File Error"));
        closeModalBoxes(screen);
        // The next seed starts from the full project again.
        screen.send("type=Kin_Open filespec='%s'", escapeQuotes(fixture.c_str(), 1));
        ASSERT_TRUE(screen.settle(kSettleCap));
        closeModalBoxes(screen);
    }

    std::vector<std::string> sendable() {
        std::vector<std::string> types;
        // By hand, types whose known fault is still open can be left out (a comma list), so
        // that the run gets past it to others.
        std::string skip = std::string(",") + (getenv("KIN_MSGFUZZ_SKIP") ? getenv("KIN_MSGFUZZ_SKIP") : "") + ",";
        for (const std::string& t : registeredTypes())
            if (!kNotSent.count(t) && skip.find("," + t + ",") == std::string::npos) types.push_back(t);
        // The structural ones three times as often.
        for (const char* t : kStructural)
            if (std::count(types.begin(), types.end(), t)) types.insert(types.end(), 2, t);
        return types;
    }
};

// The registrations are made as the program loads: no frame is needed.
TEST_F(MessageFuzz, EveryTypeNotSentIsRegisteredAndTheKeyTableKnowsMost) {
    std::vector<std::string> types = registeredTypes();
    for (const auto& n : kNotSent) {
        if (n.first == "default") continue;
        EXPECT_NE(zMsgDispatchInstructions->getp(n.first.c_str()), nullptr) << n.first;
    }
    int known = 0;
    for (const std::string& t : types) known += keyTable().count(t) != 0;
    // The table is written from the sources; most registered types are in it.
    EXPECT_GT(known, (int)types.size() * 9 / 10) << "rerun tests/screens/message_fuzz_keys.py";
}

TEST_F(MessageFuzz, SeedsOfRandomMessagesLeaveAProgramThatSavesAndReopens) {
    signal(SIGALRM, hangReport);
    startWithFullProject();
    std::vector<std::string> types = sendable();
    ASSERT_GT(types.size(), 150u);  // the registry as the program has it, not an empty table
    int count = envInt("KIN_MSGFUZZ_SEEDS", 0), length = envInt("KIN_MSGFUZZ_LENGTH", kLength);
    std::vector<Seed> seeds(std::begin(kSeeds), std::end(kSeeds));
    if (count > 0) {
        seeds.clear();
        for (int i = 0; i < count; i++) seeds.push_back({(unsigned)(envInt("KIN_MSGFUZZ_FIRST", 1000) + i), length});
    }
    for (const Seed& s : seeds) {
        runSeed(s.seed, s.length, types);
        if (HasFatalFailure()) return;
    }
    unsetenv(FILE_PANEL_ANSWER_VARIABLE);
}

// What the seeds found, each case alone: the value is refused with a trace line naming the
// message, and the program goes on.
TEST_F(MessageFuzz, ValuesTheSeedsFoundAreRefusedWithATraceNamingThem) {
    startWithFullProject();
    const std::string longText(300, 'W');
    struct Case {
        std::string msg, traced;
    } cases[] = {
        // Seed 1: data made for other parameters cannot be forced on; the search starts afresh.
        {"type=Kin_computeDuvAvoviBegin forceResume=1", "Kin_computeDuvAvoviBegin: forceResume=1 out of range [0, 0]"},
        // Seed 4: a button label longer than a button measures.
        {"type=zuiDialogOpen name=fuzzBox title=T dlgControlsName=messageBoxText modal=1 cancelMsg='' "
         "dlgCancelText='" + longText + "'",
         "zuiDialogOpen: dlgCancelText of 300 characters is longer than a button takes (190); \"Cancel\" shown"},
        // Seed 3013: any widget shown as an export dialog.
        {"type=Kin_ExportDialog dlgName=Kin_ExperimentPlotSSE0 expType=x",
         "Kin_ExportDialog: no export dialog named 'Kin_ExperimentPlotSSE0'; ignored"},
        // Seed 70607: a batch trial whose next trial no int holds.
        {"type=Kin_BatchProcess phase=fitComplete valid=1 trial=2147483647",
         "Kin_BatchProcess: trial=2147483647 out of range [0, 10000]"},
    };
    for (const Case& c : cases) {
        screen.send("%s", c.msg.c_str());
        screen.send("type=Test_StopSearch left=1000");
        ASSERT_TRUE(screen.settle(kSettleCap)) << c.msg;
        EXPECT_NE(screen.traceLog().find(c.traced), std::string::npos) << c.msg;
        closeModalBoxes(screen);
    }
}
