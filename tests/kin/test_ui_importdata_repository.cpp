// Importing mapped columns into the repository: groups, keys, scaling, undo and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kin_data.h"
#include "kineticbase.h"
#include "import_fixture.h"
#include "ui_importdata.h"

namespace {

KineticTrace* traceAt(ProjectData& data, TraceCollection* c, size_t i) {
    return data.getTraceFromId(c->ids[i]);
}

}  // namespace

// The second "time" column opens a new group: A and B take their x values from column 0, while C
// takes them from column 3. Five columns therefore give three traces, and C's second point is
// (200, 31).
TEST(ImportRepository, GroupsByXColumns) {
    ImportLines lines({"1\t10\t20\t100\t30", "2\t11\t21\t200\t31"});
    ImportLines names({"time", "A", "B", "time", "C"});
    ImportRequest r = importRequestFor(lines, names, 2);
    r.filename = "/data/run.txt";
    ProjectData data;
    ImportOutcome out;
    TraceCollection* c = importColumnsIntoRepository(&data, r, &out);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->ids.size(), 3u);
    EXPECT_STREQ(out.title, "");
    KineticTrace* tc = traceAt(data, c, 2);
    EXPECT_STREQ(tc->attributes.getS("name"), "C");
    // importCol counts file columns from 0 and includes the x columns, so C is 4 although it is
    // the third trace.
    EXPECT_EQ(tc->attributes.getI("importCol"), 4);
    EXPECT_DOUBLE_EQ(tc->time[1], 200.0);
    EXPECT_DOUBLE_EQ(tc->data[1], 31.0);
    // With no deadtime or wavelength to append, the source text still ends in a space.
    EXPECT_STREQ(tc->attributes.getS("source"), "/data/run.txt ");
    EXPECT_EQ(c->properties.getI("repo_import"), 1);
}

// One column without a usable value refuses the whole import. The good column A must not stay
// behind either, hence the check that both counts are zero.
TEST(ImportRepository, AllNaNColumnLeavesTheRepositoryUnchanged) {
    ImportLines lines({"1\t10\tNaN", "2\t11\tNaN"});
    ImportLines names({"time", "A", "B"});
    ImportRequest r = importRequestFor(lines, names, 2);
    ProjectData data;
    ImportOutcome out;
    EXPECT_EQ(importColumnsIntoRepository(&data, r, &out), nullptr);
    EXPECT_EQ(data.traces.count, 0);
    EXPECT_EQ(data.collections.count, 0);
    EXPECT_STREQ(out.title, "Invalid Format");
}

TEST(ImportRepository, NaNSigmaIsReported) {
    ImportLines lines({"1\t10\t0.2", "2\t11\tNaN", "3\t12\t0.4"});
    ImportLines names({"time", "A", "sigma"});
    ImportRequest r = importRequestFor(lines, names, 3);
    ProjectData data;
    ImportOutcome out;
    TraceCollection* c = importColumnsIntoRepository(&data, r, &out);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(out.title, "Sigma Values Modified");
    // The NaN is replaced by the mean of the other sigmas, (0.2 + 0.4) / 2 = 0.3. The import still
    // succeeds, and the title is how the caller learns of the change.
    EXPECT_NEAR(traceAt(data, c, 0)->sigma[1], 0.3, 1e-12);
}

TEST(ImportRepository, SpectraVersusWavelengthScaleByConcentration) {
    ImportLines lines({"400\t1\t1\t1", "500\t2\t2\t2"});
    ImportLines names({"wave", "0.5", "2", "1"});
    ImportRequest r = importRequestFor(lines, names, 2);
    ProjectData data;
    TraceCollection* c = importColumnsIntoRepository(&data, r, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->ids.size(), 3u);
    // These factors are the reciprocals of the concentrations in the column titles. The second
    // reading of 2 becomes 4, 1 and 2 for concentrations 0.5, 2 and 1.
    const double scale[] = {2.0, 0.5, 1.0};
    const char* conc[] = {"0.5", "2", "1"};
    for (size_t i = 0; i < 3; i++) {
        KineticTrace* t = traceAt(data, c, i);
        EXPECT_STREQ(t->attributes.getS("name"), "1");
        EXPECT_STREQ(t->attributes.getS("impConcentration"), conc[i]);
        EXPECT_DOUBLE_EQ(t->data[1], 2.0 * scale[i]);
    }
    EXPECT_EQ(c->properties.getI("vsWavelength"), 1);
}

TEST(ImportRepository, SourceTextKeepsFullPrecision) {
    // The wavelength 632.8 once came out as "633".
    EXPECT_EQ(importSourceText(nullptr, "f.txt", -0.125, 632.8), "f.txt DT-0.125 W632.8");
    // An existing source text wins over the file name and gains the edit mark.
    EXPECT_EQ(importSourceText("f.txt DT1 W2", "g.txt", 0, 0), "f.txt DT1 W2 *Edit* ");
    // A text that already has the mark gets no second one, and what followed the mark is dropped.
    EXPECT_EQ(importSourceText("f.txt *Edit* DT1", nullptr, 0, 0), "f.txt *Edit* ");
    EXPECT_EQ(importSourceText(nullptr, nullptr, 0, 0), "Unknown Origin ");
    EXPECT_EQ(importSourceText("a Deadtime 3 *Edit*", nullptr, 0, 0), "a *Edit* ");
}

TEST(ImportRepository, SMHAfterImport) {
    ImportLines lines({"0\t1", "1\t2", "2\t1"});
    ImportLines names({"time", "A"});
    ImportRequest r = importRequestFor(lines, names, 3);
    r.smh = 1;
    ProjectData data;
    TraceCollection* c = importColumnsIntoRepository(&data, r, nullptr);
    ASSERT_NE(c, nullptr);
    // The running sums of 1, 2, 1 are 1, 3, 4. Divided by the total and subtracted from 1, the
    // first gives 1 - 1/4 = 0.75.
    EXPECT_NEAR(traceAt(data, c, 0)->data[0], 0.75, 1e-12);
}
