// bench_importdata: the import of measured data from delimited text, ours against the readers
// a scientist would use on the same files (peers_importdata.py: numpy.loadtxt and pandas'
// C reader, read_csv), in one run.
//
// Two files, written once to a scratch folder:
//   traces  - a title line "time A B C" and 1,000,000 tab-separated lines of 4 numbers;
//   spectra - a 2000 x 2000 text matrix, the widest the import takes: an empty corner cell
//             and 1999 times in the title line, then 2000 lines of a wavelength and 1999
//             absorbances.
// Ours does what the import does up to numbers in memory: read the lines, survey them
// (data block, titles, sigma line, column counts) and build the repository's traces from
// the mapped columns (traces), or read the matrix with its axes checked (spectra; the SVD
// that the import adds afterwards is not timed, the peers do none). The peers parse the
// same files into float64 arrays with the separator, title line and type given.
// Each round times every reader on every file once (CPU and wall), ours first, then the
// peers (a fresh interpreter per round, warmed by an untimed pass of its own); the per-round
// ratios peer / ours are summarised per file by their median and range. Above 1 ours is
// faster.
// Each round also takes the peak memory of every reader on every file: the resident size's
// high-water mark, reset before the read, less the resident size then, in a child process
// forked before any file was read (memory an earlier read freed but the process kept would
// hide a read's peak). Printed: ours against the file's size and against pandas', median
// and range over the rounds.
// Usage: bench_importdata [ROUNDS] (default 3). Release build only; not a test.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_timing.h"
#include "kin_data.h"
#include "kineticbase.h"
#include "ui_importdata.h"
#include "zplatform.h"

#ifndef KIN_BENCH_DIR
#define KIN_BENCH_DIR "bench"
#endif

namespace {

const int kTraceLines = 1000000;
const int kSpectraLines = 2000;
const int kSpectraTimes = 1999;  // with the wavelength column, 2000 fields a line

struct Scratch {
    std::string dir;
    Scratch() {
        char path[] = "/tmp/bench_importdata_XXXXXX";
        if (mkdtemp(path)) dir = path;
    }
    ~Scratch() {
        if (dir.empty()) return;
        unlink(file("traces.txt").c_str());
        unlink(file("spectra.txt").c_str());
        rmdir(dir.c_str());
    }
    std::string file(const char* name) const { return dir + "/" + name; }
};

// Decaying signals with a little deterministic noise, in the digits an instrument writes.
int writeTraces(const std::string& path) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return 0;
    fprintf(f, "time\tA\tB\tC\n");
    unsigned noise = 12345;
    for (int i = 0; i < kTraceLines; i++) {
        double t = i * 1e-4;
        noise = noise * 1103515245u + 12345u;
        double e = ((noise >> 16) & 0x7fff) / 32768.0 - 0.5;
        fprintf(f, "%.6g\t%.9g\t%.9g\t%.9g\n", t, exp(-3 * t) + 1e-3 * e, 1 - exp(-0.7 * t) - 1e-3 * e,
                0.25 * exp(-t) * (1 + 1e-2 * e));
    }
    return fclose(f) == 0;
}

int writeSpectra(const std::string& path) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return 0;
    for (int j = 0; j < kSpectraTimes; j++) fprintf(f, "\t%.6g", 0.01 * j);
    fprintf(f, "\n");
    for (int i = 0; i < kSpectraLines; i++) {
        double w = 300 + 0.2 * i;
        fprintf(f, "%.6g", w);
        for (int j = 0; j < kSpectraTimes; j++) {
            double t = 0.01 * j;
            double a = exp(-pow((w - 450) / 40, 2)) * exp(-t) + 0.5 * exp(-pow((w - 600) / 30, 2)) * (1 - exp(-t));
            fprintf(f, "\t%.7g", a);
        }
        fprintf(f, "\n");
    }
    return fclose(f) == 0;
}

// Ours on the traces file as the import dialog reads it: the lines and the survey at once,
// and one repository collection of the three observables against time, which spends the
// survey's numbers. Returns the number of points imported.
long importTraces(const std::string& path) {
    DataLines lines;
    long points = 0;
    ImportSurvey survey;
    if (surveyImportFile(path.c_str(), kImportTraces, lines, &survey) == 1) {
        ProjectData data;
        ImportRequest r;
        r.text = &lines;
        r.numbers = &survey.numbers;
        r.spend = &survey.numbers;
        r.firstDataLineIndex = survey.firstDataLineIndex;
        r.dataLineCount = survey.dataLineCount;
        r.columnNames = survey.dataColTitles;
        r.avgSigmas = survey.dataAvgSigma;
        r.filename = path.c_str();
        ImportOutcome outcome;
        TraceCollection* c = importColumnsIntoRepository(&data, r, &outcome);
        if (c) {
            for (int id : c->ids) {
                KineticTrace* t = data.getTraceFromId(id);
                points += t ? t->cols : 0;
            }
        }
    }
    return points;
}

// Ours on the spectra file: the lines, the survey and the checked matrix. Returns its size.
long importSpectra(const std::string& path) {
    DataLines lines;
    long values = 0;
    ImportSurvey survey;
    if (surveyImportFile(path.c_str(), kImport3dSpectra, lines, &survey) == 1) {
        SpectraMatrix m;
        if (readSpectraMatrix(lines, survey.firstDataLineIndex, survey.dataLineCount, survey.dataColTitles, 0,
                              &m, &survey.numbers, &survey.numbers)) {
            values = (long)m.spectra.rows * m.spectra.cols;
        }
    }
    return values;
}

struct Samples {
    std::vector<double> cpu, wall, peak;  // peak: bytes
};

// A value of /proc/self/status in bytes ("VmHWM", "VmRSS"); 0 when unreadable.
double statusBytes(const char* key) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    size_t n = strlen(key);
    while (fgets(line, sizeof line, f)) {
        if (!strncmp(line, key, n) && line[n] == ':') kb = atof(line + n + 1);
    }
    fclose(f);
    return kb * 1024;
}

// The peak memory of one import (item 0 traces, 1 spectra) in a child process: the
// high-water mark of its resident size, reset first, less its resident size before.
// 0 when it cannot be measured.
double peakBytes(const Scratch& s, int item) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double peak = 0;
        FILE* reset = fopen("/proc/self/clear_refs", "w");
        if (reset && fputs("5", reset) >= 0 && fclose(reset) == 0) {
            double before = statusBytes("VmRSS");
            long n = item == 0 ? importTraces(s.file("traces.txt")) : importSpectra(s.file("spectra.txt"));
            peak = n > 0 ? statusBytes("VmHWM") - before : 0;
        }
        ssize_t w = write(fds[1], &peak, sizeof peak);
        _exit(w == (ssize_t)sizeof peak ? 0 : 1);
    }
    close(fds[1]);
    double peak = 0;
    if (pid < 0 || read(fds[0], &peak, sizeof peak) != (ssize_t)sizeof peak) peak = 0;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return peak;
}

double fileBytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (double)st.st_size : 0;
}

// The peer's rounds by reader and file; empty when Python or numpy is missing.
std::map<std::string, std::map<std::string, Samples>> runPeers(const Scratch& s, int rounds) {
    std::map<std::string, std::map<std::string, Samples>> out;
    std::string script = std::string(KIN_BENCH_DIR) + "/peers_importdata.py";
    std::string traces = s.file("traces.txt"), spectra = s.file("spectra.txt");
    std::string roundsText = std::to_string(rounds);
    const char* args[] = {access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3",
                          script.c_str(), traces.c_str(), spectra.c_str(), roundsText.c_str(), nullptr};
    static char text[65536];
    int status = zPlatformSystemCapture(args, text, sizeof text, nullptr);
    if (status != 0) {
        printf("(peers unavailable: status %d)\n", status);
        return out;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string reader, item;
        double cpu = 0, wall = 0, peak = 0;
        long rows = 0, cols = 0;
        if (!(in >> reader >> item >> cpu >> wall >> rows >> cols >> peak)) continue;
        out[reader][item].cpu.push_back(cpu);
        out[reader][item].wall.push_back(wall);
        out[reader][item].peak.push_back(peak);
    }
    return out;
}

BenchSpread perRoundRatio(const std::vector<double>& peer, const std::vector<double>& ours) {
    std::vector<double> r;
    for (size_t i = 0; i < peer.size() && i < ours.size(); i++) {
        if (ours[i] > 0) r.push_back(peer[i] / ours[i]);
    }
    return benchSpread(r);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    Scratch s;
    if (s.dir.empty() || !writeTraces(s.file("traces.txt")) || !writeSpectra(s.file("spectra.txt"))) {
        printf("cannot write the scratch files\n");
        return 1;
    }
    printf("traces: %d lines x 4 columns; spectra: %d lines x %d columns; %d rounds\n", kTraceLines,
           kSpectraLines, kSpectraTimes + 1, rounds);
    benchPrintLoad("before");
    const char* items[] = {"traces", "spectra"};
    std::vector<double> peaks;
    for (int r = 0; r < rounds; r++) {
        for (int i = 0; i < 2; i++) peaks.push_back(peakBytes(s, i));
    }
    // One untimed pass, as each peer gets: the page cache holds both files for everyone.
    long expect[2] = {importTraces(s.file("traces.txt")), importSpectra(s.file("spectra.txt"))};
    if (expect[0] != 3L * kTraceLines || expect[1] != (long)kSpectraLines * kSpectraTimes) {
        printf("ours imported %ld points and %ld values: wrong\n", expect[0], expect[1]);
        return 1;
    }
    // Ours and the peers take turns round by round, so that a change of the machine's load
    // meets both sides of a round's ratio alike.
    std::map<std::string, Samples> ours;
    std::map<std::string, std::map<std::string, Samples>> peers;
    for (int r = 0; r < rounds; r++) {
        for (int i = 0; i < 2; i++) {
            BenchStopwatch watch;
            long n = i == 0 ? importTraces(s.file("traces.txt")) : importSpectra(s.file("spectra.txt"));
            ours[items[i]].cpu.push_back(watch.cpuSeconds());
            ours[items[i]].wall.push_back(watch.seconds());
            if (n != expect[i]) printf("round %d: %s imported %ld, not %ld\n", r, items[i], n, expect[i]);
            ours[items[i]].peak.push_back(peaks[(size_t)(r * 2 + i)]);
        }
        for (auto& p : runPeers(s, 1)) {
            for (auto& item : p.second) {
                Samples& to = peers[p.first][item.first];
                to.cpu.insert(to.cpu.end(), item.second.cpu.begin(), item.second.cpu.end());
                to.wall.insert(to.wall.end(), item.second.wall.begin(), item.second.wall.end());
                to.peak.insert(to.peak.end(), item.second.peak.begin(), item.second.peak.end());
            }
        }
    }
    benchPrintLoad("after");
    printf("\n%-16s %-8s %28s %28s\n", "reader", "file", "CPU s min/median/max", "wall s min/median/max");
    auto row = [](const char* reader, const char* item, const Samples& x) {
        BenchSpread c = benchSpread(x.cpu), w = benchSpread(x.wall);
        printf("%-16s %-8s %8.3f %8.3f %8.3f    %8.3f %8.3f %8.3f\n", reader, item, c.lo, c.median, c.hi, w.lo,
               w.median, w.hi);
    };
    for (const char* item : items) row("ours", item, ours[item]);
    for (auto& p : peers)
        for (const char* item : items)
            if (p.second.count(item)) row(p.first.c_str(), item, p.second[item]);
    printf("\nper-round ratio peer / ours (median, range); above 1 ours is faster\n");
    for (auto& p : peers) {
        for (const char* item : items) {
            if (!p.second.count(item)) continue;
            BenchSpread c = perRoundRatio(p.second[item].cpu, ours[item].cpu);
            BenchSpread w = perRoundRatio(p.second[item].wall, ours[item].wall);
            printf("%-16s %-8s CPU %6.2f (%.2f .. %.2f)   wall %6.2f (%.2f .. %.2f)\n", p.first.c_str(), item,
                   c.median, c.lo, c.hi, w.median, w.lo, w.hi);
        }
    }
    printf("\n%-16s %-8s %10s %28s\n", "reader", "file", "file MB", "peak MB min/median/max");
    for (const char* item : items) {
        double file = fileBytes(s.file((std::string(item) + ".txt").c_str()));
        auto peakRow = [&](const char* reader, const Samples& x) {
            BenchSpread p = benchSpread(x.peak);
            printf("%-16s %-8s %10.1f %8.1f %8.1f %8.1f\n", reader, item, file / 1e6, p.lo / 1e6, p.median / 1e6,
                   p.hi / 1e6);
        };
        peakRow("ours", ours[item]);
        for (auto& p : peers)
            if (p.second.count(item)) peakRow(p.first.c_str(), p.second[item]);
    }
    printf("\npeak memory per round (median, range): ours / file size, ours / pandas.read_csv's\n");
    for (const char* item : items) {
        double file = fileBytes(s.file((std::string(item) + ".txt").c_str()));
        std::vector<double> ofFile;
        for (double p : ours[item].peak) ofFile.push_back(file > 0 ? p / file : 0);
        BenchSpread f = benchSpread(ofFile);
        printf("%-8s of file %6.2f (%.2f .. %.2f)", item, f.median, f.lo, f.hi);
        if (peers.count("pandas.read_csv") && peers["pandas.read_csv"].count(item)) {
            // ours / pandas': the reciprocal of perRoundRatio's peer / ours.
            std::vector<double> ofPandas;
            const std::vector<double>& pandas = peers["pandas.read_csv"][item].peak;
            for (size_t i = 0; i < pandas.size() && i < ours[item].peak.size(); i++) {
                if (pandas[i] > 0) ofPandas.push_back(ours[item].peak[i] / pandas[i]);
            }
            BenchSpread q = benchSpread(ofPandas);
            printf("   of pandas %6.2f (%.2f .. %.2f)", q.median, q.lo, q.hi);
        }
        printf("\n");
    }
    return 0;
}
