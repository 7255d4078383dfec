// Writes the starting inputs of every fuzz target, each made by the project's own
// writers (packers, savers, the parser's normalised text), into <folder>/<target>/.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fitdata.h"
#include "kin_data.h"
#include "kin_duvavovi2.h"
#include "kin_exp.h"
#include "kin_fileio.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_project.h"
#include "kin_system.h"
#include "kineticbase.h"
#include "zbitmapdesc.h"
#include "zbits.h"
#include "zconfig.h"
#include "zglmatlight.h"
#include "zgraphfile.h"
#include "zhashtable.h"
#include "zmat.h"
#include "zmsg.h"
#include "zmsgzocket.h"
#include "../kin/duvavovi_store_fixture.h"
#include "../kin/full_seed_parts.h"
#include "../kin/legacy_fixture.h"
#include "../common/read_all.h"

namespace {

using fullseed::buildFullProject;
using fullseed::fillDuvAvoviStore;
using fullseed::fillRepository;
using fullseed::sampleTrace;

// The seed folder, set by main before any seeds are written. Scratch files go directly into it,
// outside the targets' own folders, so that they are not taken for seeds.
std::string root;

// The result of mkdir is not looked at because the folder already exists from a target's second
// seed on. If it could not be made, the fopen in writeSeed fails and the program aborts there.
std::string folder(const char* target) {
    std::string dir = root + "/" + target;
    mkdir(dir.c_str(), 0777);
    return dir;
}

// The length comes from bytes.size(), so zero bytes inside a record are kept. A second seed with
// the same target and name replaces the first.
void writeSeed(const char* target, const char* name, const std::string& bytes) {
    std::string path = folder(target) + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    fclose(f);
}

// Runs a writer on a scratch file and returns what it wrote.
template <class W>
std::string written(W writer) {
    // One scratch name serves every call, so a writer must not call written itself. The writer
    // reports success by a nonzero result.
    std::string path = root + "/.scratch";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || !writer(f)) abort();
    // Closed before the file is read back, since bytes still in the stream's buffer would be
    // missing from the seed.
    fclose(f);
    std::string bytes = readAll(path);
    remove(path.c_str());
    return bytes;
}

// One entry through each of putS, putI, putD, putF and putB, so that the packed and the saved seed
// hold each of these kinds of value. The blob is two doubles in this machine's byte order.
void sampleTable(ZHashTable& t) {
    t.putS("name", "first experiment");
    t.putI("isEquilibrium", 0);
    t.putD("referenceTemperature", 298.0);
    t.putF("react-0-x", 1.5f);
    double bytes[2] = {1.0, 2.0};
    t.putB("blob", bytes, sizeof bytes);
}

// The two experiments differ on purpose of coverage: the first has two observables and a measured
// trace, the second an added mix step and one observable. Parameters are allocated and the system
// compiled only after both are complete, since the observables name parameters such as scale_1a.
void buildSystem(KineticSystem& s) {
    s.reactionsAddByFullText("A + B = C\nC = D");
    KineticExperiment* e0 = s.newExperiment();
    e0->observableInstructions.add(strdup("A + 2*C"));
    e0->observableInstructions.add(strdup("scale_1a*D + offset_1a"));
    e0->viewInfo.putS("name", "first");
    e0->measured.add(sampleTrace(1, 4, 1));
    e0->measuredOwned = 1;
    KineticExperiment* e1 = s.newExperiment();
    e1->newMixstep(nullptr, 0.5, 3.0);
    e1->observableInstructions.add(strdup("D"));
    s.allocParameterInfo(nullptr);
    s.compile();
}

void tableSeeds() {
    ZHashTable t(16);
    sampleTable(t);
    unsigned size = 0;
    char* block = zHashTablePack(t, &size);
    writeSeed("fuzz_table_packed", "packed", std::string(block, size));
    // The packed block is released with free, but the text from dumpToString below with delete[];
    // the two must not be exchanged.
    free(block);
    writeSeed("fuzz_table_packed", "saved", written([&](FILE* f) { return zHashTableSave(t, f); }));
    ZHashTable text(16);
    text.putS("type", "Kin_Open");
    text.putS("filespec", "/tmp/a b.mec");
    text.putI("count", 3);
    char* dumped = text.dumpToString(1);
    writeSeed("fuzz_table_text", "dumped", dumped);
    delete[] dumped;
}

void matrixSeeds() {
    ZMat m;
    m.alloc(3, 2, zmatF64);
    // Each element tells its place: row 2, column 1 holds 21.5. The halves are exact in binary, so
    // the text form loses nothing by rounding.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 2; c++) m.putD(r, c, r * 10.0 + c + 0.5);
    writeSeed("fuzz_matrix_file", "binary", written([&](FILE* f) { return m.saveBin(f); }));
    // saveCSV wants a path and not an open file, so written cannot be used and the scratch file is
    // handled here.
    std::string csv = root + "/.scratch.csv";
    if (!m.saveCSV(csv.c_str())) abort();
    writeSeed("fuzz_matrix_file", "csv", readAll(csv));
    remove(csv.c_str());
}

void recordSeeds() {
    KineticTrace* full = sampleTrace(2, 5, 1);
    KineticTrace empty(1, 0);
    // The zero byte in front is the one that the record targets take off before the record itself;
    // with bit 0 clear the record is in the order it was written in.
    writeSeed("fuzz_trace_record", "full", std::string(1, '\0') + written([&](FILE* f) { return full->saveBinary(f); }));
    writeSeed("fuzz_trace_record", "empty", std::string(1, '\0') + written([&](FILE* f) { return empty.saveBinary(f); }));
    delete full;

    KineticSystem s;
    buildSystem(s);
    for (int i = 0; i < s.experiments.count; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        std::string name = "experiment" + std::to_string(i);
        writeSeed("fuzz_experiment_record", name.c_str(),
                  std::string(1, '\0') + written([&](FILE* f) { return e->saveBinary(f); }));
    }
    // The system record goes in without a leading byte, unlike the trace and experiment records
    // above.
    writeSeed("fuzz_system_record", "system", written([&](FILE* f) { return s.saveBinary(f); }));
    KineticSystem shorthand;
    // E1, which the observable below uses, is not written in this text: it has to come from the
    // repeated E(i).
    shorthand.reactionsAddByFullText("{E(i) + S = E(i+1)}3\nE4 = P");
    shorthand.newExperiment()->observableInstructions.add(strdup("P + E1"));
    shorthand.allocParameterInfo(nullptr);
    writeSeed("fuzz_system_record", "shorthand", written([&](FILE* f) { return shorthand.saveBinary(f); }));
}

void bitsAndFitSeeds() {
    ZBits bits(4, 3, 1, 1, 0);
    writeSeed("fuzz_bits_record", "bits", written([&](FILE* f) { return zbitsWriteBinFile(&bits, f); }));
    FitData fit;
    FitSet set;
    GridSet grid;
    // The first byte: bit 0 the byte order, the rest which record follows.
    writeSeed("fuzz_fit_record", "fit", std::string(1, '\0') + written([&](FILE* f) { return fit.saveBinary(f); }));
    // The target computes (byte >> 1) % 3, so 2 gives kind 1, the FitSet, and 4 gives kind 2, the
    // GridSet. Both are even, which leaves the byte order bit clear.
    writeSeed("fuzz_fit_record", "set", std::string(1, '\2') + written([&](FILE* f) { return set.saveBinary(f); }));
    writeSeed("fuzz_fit_record", "grid", std::string(1, '\4') + written([&](FILE* f) { return grid.saveBinary(f); }));
}

void textSeeds() {
    ZHashTable config(16);
    config.putS("fontSize", "12");
    // The quotes here and the line breaks in the notes make the saver write text that needs its
    // escapes.
    config.putS("title", "Kinetics \"workbench\"");
    config.putS("notes", "line one\nline two\n");
    std::string cfg = root + "/.scratch.cfg";
    if (!zConfigSaveFile(cfg.c_str(), &config)) abort();
    // The command line is joined to the saved configuration because fuzz_config hands the whole
    // input to both parsers.
    writeSeed("fuzz_config", "saved", readAll(cfg) + "-window 800x600 data.mec");
    remove(cfg.c_str());

    const char* mechanisms[] = {"A + B = C\nC = D", "E + S = ES = EP = E + P", "{A=B}3",
                                "{E(i) + S = E(i+1)}(i=1,3)", "E + S^ = ES^\nES^ = P^"};
    int k = 0;
    for (const char* m : mechanisms) {
        KineticSystem s;
        s.reactionsAddByFullText(m);
        char buf[4096];
        int len = (int)sizeof buf;
        // The result may point into buf or into s, so it is used before this pass of the loop
        // ends.
        const char* normalised = s.viewInfo.getS("reactionText", m, buf, &len);
        std::string name = "mechanism" + std::to_string(k++);
        writeSeed("fuzz_mechanism", name.c_str(), std::string(m) + "\n" + (normalised ? normalised : ""));
    }
    // Five lines make five observables, below the 8 at which the target stops adding.
    writeSeed("fuzz_observable", "expressions",
              "A + 2*C\nscale_1a*(B - offset_1a)\nlog(A) + ln(B) + exp(C) + pow(D)\n"
              "C@1.5 + A::1 + 2.5e-3*TEMP\nDERIV(A)/CONC");

    // The escaped text is put between single quotes below and itself holds one, which would
    // otherwise end the value early.
    std::string quoted = escapeQuotes("it's \"a\" file\\name", 1);
    writeSeed("fuzz_msg_text", "messages",
              "type=Kin_Open filespec='" + quoted + "';type=Kin_Close __countdown__=2");

    ZHashTable msg(16);
    msg.putS("type", "Ping");
    msg.putI("serial", 7);
    unsigned size = 0;
    char* block = zHashTablePack(msg, &size);
    // A frame is two ints, the kind and the payload's byte count, followed by the payload. The
    // text frame below has a count of 21. Both frames go into one seed, so the second is found
    // only by stepping over the first by its count.
    int head[2] = {ZMSGZOCKET_PACKED, (int)size};
    std::string frame((const char*)head, sizeof head);
    frame.append(block, size);
    free(block);
    std::string text = "type=Hello who='peer'";
    int textHead[2] = {ZMSGZOCKET_TEXT, (int)text.size()};
    frame.append((const char*)textHead, sizeof textHead);
    frame += text;
    writeSeed("fuzz_socket_frame", "frames", frame);
    writeSeed("fuzz_socket_frame", "http", "GET /index.html HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // The closing zero byte is added by hand, because a string made from a literal stops before
    // it.
    writeSeed("fuzz_socket_frame", "policy", std::string("<policy-file-request/>") + '\0');
}

// "A = B" with a repository trace that a master and its series member refer to,
// saved empty first and then full, as the File menu saves them.
void legacyTextSeeds() {
    // The early format has no writer: the hand-written fixture of the reader tests.
    // The first byte picks the mode: even a whole project, odd a bare reaction list.
    writeSeed("fuzz_legacy_text", "project", std::string(1, '\0') + kProject);
    writeSeed("fuzz_legacy_text", "reactions", std::string(1, '\1') + "A + B = C\nC = D = E\n");
}

void duvAvoviSeeds() {
    DuvAvoviData d;
    fillDuvAvoviStore(d);
    writeSeed("fuzz_duvavovi_record", "store", written([&](FILE* f) { return d.saveBinary(f); }));
    // The plots are a member of the store, saved here alone for the target that reads just that
    // record.
    writeSeed("fuzz_plotdata_record", "scatter",
              written([&](FILE* f) { return d.duvAvoviPlots.saveBinary(f); }));
    DuvAvoviPlotData empty;
    writeSeed("fuzz_plotdata_record", "empty", written([&](FILE* f) { return empty.saveBinary(f); }));
}

void repositorySeeds() {
    ProjectData data;
    fillRepository(data);
    writeSeed("fuzz_repository_record", "collections", written([&](FILE* f) { return data.saveBinary(f); }));
}

void projectSeeds() {
    // saveBinary writes the program's global project, so it is emptied and given default options
    // before the first seed is taken. Each later seed is built on those same globals.
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    writeSeed("fuzz_project_file", "empty", written([](FILE* f) { return saveBinary(f); }));
    kSystem.reactionsAddByFullText("A = B");
    KineticTrace* trace = sampleTrace(1, 4, 1);
    // From here on the trace is reached through the repository by its id, and not through the
    // local pointer.
    int id = projectData.add(trace);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    e->observableInstructions.add(strdup("B"));
    e->mixstepSetDuration(0, 3);
    e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    // The series member is given the same repository trace as its master, so the saved project
    // holds one trace with two references to it.
    KineticExperiment* member = kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    dynamic_cast<TevrolExperiment*>(member)->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, 0, nullptr);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    renameExperiments(kSystem);
    globalFit.clear();
    globalFit.fitFuncType = FT_MODEL;
    globalFit.addParameter("k+1", 2.0, 1, CT_NONNEGATIVE);
    writeSeed("fuzz_project_file", "model", written([](FILE* f) { return saveBinary(f); }));
    modelClear(1);
    globalFit.clear();
    buildFullProject();
    writeSeed("fuzz_project_file", "full", written([](FILE* f) { return saveBinary(f); }));
    // The globals are emptied again and queued messages deleted, so that the seeds made after this
    // do not start from the full project.
    modelClear(1);
    lastModelFit.clear();
    globalFit.clear();
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

// Titration profiles have no writer: pairs of numbers as a user types them.
void titrationProfileSeeds() {
    // The second number is the square of the first, as in 0.75 and 0.5625, so both columns rise
    // together.
    writeSeed("fuzz_titration_profile", "rising", "0 0\n0.25 0.0625\n0.5 0.25\n0.75 0.5625\n1 1\n");
    // The first column goes 10, 0, 2.5, 7.5, one number has an exponent, and the last row has a
    // word after its pair.
    writeSeed("fuzz_titration_profile", "unordered", "10 5\n0 0\n2.5e0 1.25\n7.5 4 trailing\n");
}

// Band files as the default spectra write them: rows of centre, width and height.
void bandSeeds() {
    ZMat bands(2, 3, zmatF64);
    const double rows[2][3] = {{420, 30, 1}, {560.5, 45, 0.25}};
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++) bands.putD(r, c, rows[r][c]);
    std::string path = root + "/.scratch.gauss";
    if (!bands.saveCSV(path.c_str())) abort();
    writeSeed("fuzz_band_file", "bands", readAll(path));
    remove(path.c_str());
}

// Small pictures in every format the image target tries; the first byte picks the
// format (see fuzz_image_file.cpp), the rest is the file.
void imageSeeds() {
    // The index in this list becomes the seed's first byte, and the target looks it up in its own
    // list, so the order must match there: 4 means tga in both. New formats belong at the end.
    // Skipped formats still keep their index.
    const char* exts[] = {"png", "bmp", "jpg", "tif", "tga", "pgm", "ppm", "psd", "pcx", "ico"};
    for (int k = 0; k < (int)(sizeof exts / sizeof exts[0]); k++) {
        // FreeImage cannot write PCX, and its PSD writer leaks.
        if (!strcmp(exts[k], "pcx") || !strcmp(exts[k], "psd")) continue;
        // Icons are square.
        int w = strcmp(exts[k], "ico") ? 5 : 16, h = strcmp(exts[k], "ico") ? 3 : 16;
        // The depth is in bytes per pixel, so a row has w * d bytes. The pattern wraps at 256:
        // byte 14 of row 2 is 518 + 22 = 540, stored as 28.
        for (int d : {1, 3, 4}) {
            // These cannot hold an alpha channel; FreeImage leaks when a save is refused.
            const char* opaque[] = {"jpg", "pgm", "ppm"};
            bool refused = false;
            for (const char* o : opaque) refused = refused || (d == 4 && !strcmp(exts[k], o));
            if (refused) continue;
            ZBitmapDesc desc;
            desc.alloc(w, h, d);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w * d; x++) desc.row(y)[x] = (unsigned char)(x * 37 + y * 11);
            // The extension matters even for a scratch file, since zGraphFileSave is told the
            // format by nothing else.
            std::string path = root + "/.scratch." + exts[k];
            if (!zGraphFileSave(path.c_str(), &desc, 100, 1)) abort();
            std::string name = std::string(exts[k]) + std::to_string(d);
            writeSeed("fuzz_image_file", name.c_str(), std::string(1, (char)k) + readAll(path));
            remove(path.c_str());
        }
    }
}

void delimitedSeeds() {
    // The last row is shorter than the others and begins with an empty cell, so the seeds also
    // cover uneven rows.
    std::vector<std::vector<std::string>> table = {{"A + B", "C", "1.5"}, {"C", "D", "2e-3"}, {"", "E"}};
    std::string path = root + "/.scratch.txt";
    // The character that separates the cells is also the seed's first byte, so the target splits
    // the file as it was written.
    for (char delimiter : {',', '\t'}) {
        if (!tevrol::io::write_to_csv(path, table, delimiter)) abort();
        writeSeed("fuzz_delimited_text", delimiter == ',' ? "comma" : "tab",
                  std::string(1, delimiter) + readAll(path));
    }
    remove(path.c_str());
}

void importSeeds() {
    // The three texts end their lines differently: this one with \n, the spectra with \r\n and the
    // wave with \r alone. This one also has an empty line, a NaN and a missing last value.
    const char* traces = "Sample\nsigma\t0.1\t0.2\ntime\tA\tsigma\n1\t2\t0.1\n\n2\t3\tNaN\n3\t4\t\n0\t0\t0\n";
    const char* spectra = "\t0.0\t0.1\r\n350\t1\t2\r\n352\t3\t4\r\n";
    const char* wave = "wave, 0.5, 2\r400, 1, null\r500, 2, 3\r";
    // The bytes 0, 1 and 2 are their own remainders by 3, so each text goes to the import type it
    // was written for.
    writeSeed("fuzz_import_data", "traces", std::string(1, (char)0) + traces);
    writeSeed("fuzz_import_data", "spectra", std::string(1, (char)1) + spectra);
    writeSeed("fuzz_import_data", "wave", std::string(1, (char)2) + wave);
}

void matlightSeeds() {
    ZGLLight light = zglLightDefaults();
    light.active = 1;
    light.pos[2] = 5;
    ZGLMaterial material = zglMaterialDefaults();
    material.shininess = 40;
    // The savers take no record, only a path: they write what is in the global registries, so the
    // light and the material are declared there first.
    zglLightDeclare("key", &light);
    zglMaterialDeclare("plastic", &material);
    std::string path = root + "/.scratch.txt";
    if (!zglLightSaveAll(path.c_str())) abort();
    writeSeed("fuzz_matlight_text", "lights", std::string(1, '\0') + readAll(path));
    if (!zglMaterialSaveAll(path.c_str())) abort();
    writeSeed("fuzz_matlight_text", "materials", std::string(1, '\1') + readAll(path));
    remove(path.c_str());
    // The registries outlive this function, so the two sample records are taken out again.
    zglLightHash.clear();
    zglMaterialHash.clear();
}

// The layouts the program and its tests ship (no writer makes layouts).
void layoutSeeds(const char* sourceRoot) {
    for (const char* file : {"core/main.zui", "tests/vrmlib/zui/dialogs.zui"}) {
        std::string path = std::string(sourceRoot) + "/" + file;
        // Only the part after the last slash names the seed, so core/main.zui becomes main.zui.
        // Two layouts with the same base name would overwrite each other.
        std::string name = file;
        writeSeed("fuzz_zui_layout", name.substr(name.rfind('/') + 1).c_str(), readAll(path));
    }
    // Written by hand to bring nested panels, a multiline block, a palette entry, a message and a
    // delete into one small input.
    writeSeed("fuzz_zui_layout", "grammar",
              ":panel = ZUI {\n  text = '$title'\n  : ok = ZUI {\n    layout = pack\n  }\n}\n"
              "multiline notes\nfirst\nsecond\nendmultiline\n"
              "palette key=shade val=0x808080\nsendMsg type=Ping\ndelete ok\n");
}

}  // namespace

// Needs exactly one argument, and the folder's parent must exist, as mkdir makes one level only.
// Failed writes abort, so a return of 0 means that no step gave up on the way.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    root = argv[1];
    mkdir(root.c_str(), 0777);
    tableSeeds();
    matrixSeeds();
    recordSeeds();
    textSeeds();
    bitsAndFitSeeds();
    projectSeeds();
    duvAvoviSeeds();
    repositorySeeds();
    titrationProfileSeeds();
    bandSeeds();
    imageSeeds();
    legacyTextSeeds();
    delimitedSeeds();
    importSeeds();
    matlightSeeds();
    layoutSeeds(KIN_SOURCE_DIR);
    return 0;
}
