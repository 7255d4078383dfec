// The fit record's binary form (current and older versions) and its printout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fitdata.h"
#include "fitdata_fixture.h"
#include "kineticbase.h"

namespace {

// A fit with two parameters, a 2 x 2 covariance and properties.
void sampleFit(FitData& fd) {
    fd.fitFuncType = FT_MODEL;
    fd.typeOfDataToFit = DT_EMPIRICAL;
    fd.normalizeType = ntSigmaAvg;
    fd.forceNormalizeType = 1;
    // The ASSERT macros return from the enclosing function, which therefore has to be void; that
    // is why the fit is filled through a reference.
    ASSERT_EQ(fd.addParameter("k+1", 2.0, 1, CT_NONNEGATIVE), 1);
    ASSERT_EQ(fd.addParameter("k-1", 0.5, 1, CT_BOUNDED), 1);
    double* x = nullptr;
    // Two parameters take part in the fit, and the records expect them at fit indexes 0 and 1. The
    // vector itself is not needed here; it belongs to the caller, who releases it with free.
    ASSERT_EQ(fd.createParamVectorFromParams(&x, 0), 2);
    free(x);
    fd.paramByName("k+1")->bestFitVal = 2.25;
    fd.paramByName("k+1")->covarStdError = 0.125;
    fd.nDataPointsToFit = 50;
    fd.contextsSetUp = 1;
    fd.chi2 = 2.5;
    fd.dof = 48;
    // gammaQ is set although the record has no place for it, so the round trip can show that it
    // comes back as 0.
    fd.gammaQ = 0.75;
    fd.sigma = 0.3;
    fd.covariance.alloc(2, 2, zmatF32);
    fd.covariance.putF(0, 0, 4.0f);
    fd.covariance.putF(1, 0, -0.5f);
    fd.covariance.putF(0, 1, -0.5f);
    fd.covariance.putF(1, 1, 1.0f);
    fd.properties.putI("errorsScaledBySigma", 1);
    fd.properties.putS("fitStopReason", "small gradient");
}

// The matrix and the table write their own records. Taking the expected bytes from those writers
// keeps the fit tests about where the parts sit, not about what is inside them.
std::string covarianceBytes(const ScratchFolder& dir, const ZMat& m) {
    return savedBytes(dir, [&](FILE* f) { return m.saveBin(f); });
}

std::string tableBytes(const ScratchFolder& dir, ZHashTable& t) {
    return savedBytes(dir, [&](FILE* f) { return zHashTableSave(t, f); });
}

std::string saveFit(const ScratchFolder& dir, FitData& fd) {
    return savedBytes(dir, [&](FILE* f) { return fd.saveBinary(f); });
}

// swap tells the loader that the bytes are in the other byte order; the loader is told this and
// does not find it out from the version.
int loadFit(const ScratchFolder& dir, FitData& fd, const std::string& bytes, int swap = 0) {
    return loadBytes(dir, bytes, [&](FILE* f) { return fd.loadBinary(f, swap); });
}

}  // namespace

TEST(FitDataRecord, LayoutIsByteExact) {
    ScratchFolder dir;
    FitData fd;
    sampleFit(fd);
    Bytes want;
    // Six 4-byte numbers form the header: version, function type, data type, weighting, its force
    // flag and the parameter count. The count thus lies at offset 20 and the first parameter at
    // 24, which the damage test below relies on.
    want.i(20110523).i(FT_MODEL).i(DT_EMPIRICAL).i(ntSigmaAvg).i(1).i(2);
    paramRecord(want, 20171024, "k+1", 2.0, 1, CT_NONNEGATIVE, "", 1.0, 0, 2.25, 0.125);
    paramRecord(want, 20171024, "k-1", 0.5, 1, CT_BOUNDED, "", 1.0, 1, 0.5, 0.0);
    // Data points, contexts flag, chi2, degrees of freedom and sigma follow the parameters, 28
    // bytes in total. gammaQ is left out.
    want.i(50).i(1).d(2.5).i(48).d(0.3);
    want.bytes(covarianceBytes(dir, fd.covariance)).bytes(tableBytes(dir, fd.properties));
    EXPECT_EQ(saveFit(dir, fd), want.s);
}

TEST(FitDataRecord, RoundTripKeepsEverythingStored) {
    ScratchFolder dir;
    FitData fd;
    sampleFit(fd);
    std::string bytes = saveFit(dir, fd);
    FitData back;
    ASSERT_EQ(loadFit(dir, back, bytes), 1);
    EXPECT_EQ(back.fitFuncType, FT_MODEL);
    EXPECT_EQ(back.typeOfDataToFit, DT_EMPIRICAL);
    EXPECT_EQ(back.normalizeType, ntSigmaAvg);
    EXPECT_EQ(back.forceNormalizeType, 1);
    ASSERT_EQ(back.paramTotal(), 2);
    for (int i = 0; i < 2; i++) {
        ParamInfo* a = fd.paramByOrder(i);
        ParamInfo* b = back.paramByOrder(i);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(a->name, b->name);
        EXPECT_EQ(a->initValue, b->initValue);
        EXPECT_EQ(a->constraint, b->constraint);
        EXPECT_EQ(a->bestFitVal, b->bestFitVal);
        EXPECT_EQ(a->covarStdError, b->covarStdError);
        // Lookup by name and by fit index must lead to the very object held in the ordered list,
        // so loading has to rebuild those links and not just the values.
        EXPECT_EQ(back.paramByName(a->name), b);
        EXPECT_EQ(back.paramByFitIndex(i), b);
    }
    EXPECT_EQ(back.nDataPointsToFit, 50);
    EXPECT_EQ(back.contextsSetUp, 1);
    EXPECT_EQ(back.chi2, 2.5);
    EXPECT_EQ(back.dof, 48);
    EXPECT_EQ(back.sigma, 0.3);
    // The source held 0.75; since the record does not carry gammaQ, the loaded fit keeps its
    // default.
    EXPECT_EQ(back.gammaQ, 0.0);
    EXPECT_EQ(back.covariance.binaryCompare(fd.covariance), 1);
    EXPECT_EQ(back.properties.getI("errorsScaledBySigma"), 1);
    EXPECT_STREQ(back.properties.getS("fitStopReason"), "small gradient");
    // Saving what was read gives the same bytes.
    EXPECT_EQ(saveFit(dir, back), bytes);
}

// Records older than the properties table; the two oldest weight by flags.
TEST(FitDataRecord, OlderVersions) {
    ScratchFolder dir;
    ZMat cov(1, 1, zmatF32);
    cov.putF(0, 0, 0.25f);
    std::string covBytes = covarianceBytes(dir, cov);
    // 20100208 stores the weighting type and the force flag, 20100119 the type alone, which loads
    // the flag as 0. The other two store flags instead: maxData gives type 6, sigmaFlag gives 1,
    // neither gives 0, and maxData wins when both are set.
    struct Case {
        int version;
        int maxData, sigmaFlag;  // flag versions only
        int wantNt, wantForce;
    } cases[] = {
        {20100208, 0, 0, 4, 1}, {20100119, 0, 0, 4, 0},
        {20080407, 1, 0, 6, 7}, {20080407, 0, 0, 0, 7},
        {20100108, 0, 1, 1, 7}, {20100108, 1, 1, 6, 7}, {20100108, 0, 0, 0, 7},
    };
    for (auto& c : cases) {
        bool flagged = c.version == 20080407 || c.version == 20100108;
        for (int swap = 0; swap < 2; swap++) {
            Bytes b;
            b.swap = swap;
            b.i(c.version).i(3).i(DT_SIMULATED);
            if (!flagged) b.i(4);
            if (c.version == 20100208) b.i(1);
            b.i(1);
            // The oldest version has a parameter record of its own, with 16-byte names and an
            // error that is halved on loading. The other three hold the 112-byte form.
            if (c.version == 20080407) {
                b.i(20080407).bytes(nameField("a0", 16)).d(1.0).i(0).i(CT_FREE);
                b.bytes(nameField("", 16)).d(1.0).i(0).d(1.5).d(0.5);
            } else {
                b.i(20171024).bytes(nameField("a0")).d(1.0).i(0).i(CT_FREE).bytes(nameField(""));
                b.d(1.0).i(0).d(1.5).d(0.5);
            }
            // The flags are not next to each other: maxData follows the parameters, while the
            // sigma flag of 20100108 comes after the sigma value.
            if (flagged) b.i(c.maxData);
            b.i(20).i(1).d(4.0).i(19).d(0.5);
            if (c.version == 20100108) b.i(c.sigmaFlag);
            // The matrix record carries its own byte-order flag.
            b.bytes(covBytes);
            FitData fd;
            // 7 is a marker. The flag versions carry no force flag, and the loader must leave the
            // field alone, so 7 is expected back for them, against 0 or 1 for the others.
            fd.forceNormalizeType = 7;
            ASSERT_EQ(loadFit(dir, fd, b.s, swap), 1) << c.version << " swap " << swap;
            EXPECT_EQ(fd.fitFuncType, 3);
            EXPECT_EQ(fd.normalizeType, c.wantNt) << c.version;
            EXPECT_EQ(fd.forceNormalizeType, c.wantForce) << c.version;
            ASSERT_EQ(fd.paramTotal(), 1);
            EXPECT_STREQ(fd.paramByOrder(0)->name, "a0");
            // The stored error is 0.5 in every case; the oldest parameter record halves it to
            // 0.25.
            EXPECT_EQ(fd.paramByOrder(0)->covarStdError, c.version == 20080407 ? 0.25 : 0.5);
            EXPECT_EQ(fd.nDataPointsToFit, 20);
            EXPECT_EQ(fd.chi2, 4.0);
            EXPECT_EQ(fd.dof, 19);
            EXPECT_EQ(fd.covariance.fetchF(0, 0), 0.25f);
        }
    }
}

// Old records named rate constants from position 18 on in a form now replaced by
// the rate's own name.
TEST(FitDataRecord, LoadRenamesOldRateNames) {
    ScratchFolder dir;
    std::vector<std::string> names(20);
    // Plain names fill the list so that the three set below are the ones that could be taken for
    // old rate names. They differ in position and in type, which together decide about the
    // renaming.
    for (int i = 0; i < 20; i++) names[(size_t)i] = "p" + std::to_string(i);
    names[17] = "k_A17";  // before position 18: kept
    names[18] = "k_B18";  // a rate: renamed "k+10"
    names[19] = "k_C19";  // not a rate: kept
    Bytes b;
    b.i(20110523).i(FT_MODEL).i(DT_EMPIRICAL).i(0).i(0).i(20);
    for (int i = 0; i < 20; i++) {
        // Type 1 marks a rate. Position 19 gets type 2, so it is late enough to be renamed but is
        // not a rate.
        int type = i == 19 ? 2 : 1;
        paramRecord(b, 20171024, names[(size_t)i].c_str(), 1.0, type, CT_FREE, "", 1.0, -1, 1.0, 0);
    }
    b.i(0).i(0).d(0).i(0).d(0);
    // An empty fit supplies a valid empty matrix and an empty table to complete the record.
    FitData empty;
    b.bytes(covarianceBytes(dir, empty.covariance)).bytes(tableBytes(dir, empty.properties));
    FitData fd;
    ASSERT_EQ(loadFit(dir, fd, b.s), 1);
    EXPECT_STREQ(fd.paramByOrder(17)->name, "k_A17");
    EXPECT_STREQ(fd.paramByOrder(18)->name, "k+10");
    // The name lookup must know the new name, so renaming cannot be confined to the text inside
    // the parameter.
    EXPECT_EQ(fd.paramByName("k+10"), fd.paramByOrder(18));
    EXPECT_STREQ(fd.paramByOrder(19)->name, "k_C19");
    // The twenty parameters are all stored with fit index -1, meaning not in the fit. Looking up
    // -1 must find none of them.
    EXPECT_EQ(fd.paramByFitIndex(-1), nullptr);
}

// Damaged project files never end the program: the record is refused whole.
TEST(FitDataRecord, DamagedRecordsLeaveTheRecordUnchanged) {
    ScratchFolder dir;
    FitData src;
    sampleFit(src);
    std::string good = saveFit(dir, src);
    std::vector<std::string> damaged;
    // The parameters occupy bytes 24 to 247. The cuts fall at the start, in the version, before
    // the count, after the header, in the first and second parameter, in chi2 (bytes 256 to 263)
    // and one byte before the end.
    for (size_t cut : {0ul, 3ul, 20ul, 24ul, 100ul, 240ul, 260ul, good.size() - 1})
        damaged.push_back(good.substr(0, cut));
    std::string unknown = good;
    unknown[0] ^= 0x01;
    damaged.push_back(unknown);
    std::string negative = good;
    int minus = -1, huge = 1 << 28;
    // Offset 20 is the parameter count, after five 4-byte numbers. A negative count must not reach
    // a loop or an allocation.
    memcpy(&negative[20], &minus, 4);
    damaged.push_back(negative);
    std::string tooMany = good;
    // 2^28 parameters of 112 bytes would be about 30 GB, far more than the file holds, so the
    // count has to be refused and not believed.
    memcpy(&tooMany[20], &huge, 4);
    damaged.push_back(tooMany);
    std::string badMatrix = good;
    // 24 bytes of header, two parameters of 112 and 28 bytes of numbers put the matrix record at
    // 276. Its first byte is overwritten, so the damage appears after the parameters have been
    // read.
    badMatrix[24 + 2 * 112 + 28] = 'X';
    damaged.push_back(badMatrix);

    for (auto& bytes : damaged) {
        FitData fd;
        ASSERT_EQ(fd.addParameter("keep", 1.0, 0, CT_FIXED), 1);
        fd.chi2 = 9.0;
        fd.properties.putI("mark", 3);
        // Comparing saved bytes checks the parameters, the numbers, the matrix and the properties
        // at once. The loader can meet this only if it changes the fit after the whole record has
        // been read.
        std::string before = saveFit(dir, fd);
        EXPECT_EQ(loadFit(dir, fd, bytes), 0) << bytes.size();
        EXPECT_EQ(saveFit(dir, fd), before);
    }
}

TEST(FitDataPrint, ScaleAndParameterLines) {
    FitData fd;
    fd.chi2 = 8.0;
    // The scale c is sqrt(chi2 / dof) = sqrt(8 / 2) = 2, and the printed error of k-1 is 0.25 * 2
    // = 0.5.
    fd.dof = 2;
    fd.nDataPointsToFit = 10;
    fd.normalizeType = ntSigma;
    ASSERT_EQ(fd.addParameter("k+1", 1.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("k-1", 2.0, 1, CT_BOUNDED), 1);
    ASSERT_EQ(fd.addParameter("k+2", 0.5, 1, CT_FREE), 1);
    fd.paramByName("k-1")->lb = 0;
    fd.paramByName("k-1")->ub = 10;
    fd.paramByName("k-1")->covarStdError = 0.25;
    // k+2 is tied to k+1 with 0.5 / 1 = 0.5; its line is marked R and names the factor and the
    // master where a bounded parameter shows its limits.
    ASSERT_EQ(fd.paramByName("k+2")->setRatioMaster(fd.paramByName("k+1")), 1);
    testing::internal::CaptureStdout();
    fd.print();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("FitData chi2=8, c=2, nData=10, normalizeType=Sigma\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   name            initial      bestfit      stderr*c    \n"), std::string::npos) << out;
    EXPECT_NE(out.find(" B k-1             2            2            0.5         \n [ 0, 10 ]\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find(" R k+2             0.5          0.5          0           \n ( == 0.5 * k+1 )\n"),
              std::string::npos) << out;

    // This property says the errors already contain the scale. c is then 1, and the stored 0.25 is
    // printed without being multiplied a second time.
    fd.properties.putI("errorsScaledBySigma", 1);
    testing::internal::CaptureStdout();
    fd.print();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("c=1,"), std::string::npos) << out;
    EXPECT_NE(out.find(" B k-1             2            2            0.25        \n"), std::string::npos);

    // Without degrees of freedom there is no scale to apply.
    fd.properties.putI("errorsScaledBySigma", 0);
    fd.dof = 0;
    testing::internal::CaptureStdout();
    fd.print();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("FitData chi2=8, c=1,"), std::string::npos) << out;
}

// Two parameters of one name and a ratio whose master is missing come only from
// damaged files: both are kept and nothing ends the program or leaks.
TEST(FitDataRecord, DuplicateNamesAndLostMastersAreSurvived) {
    ScratchFolder dir;
    FitData empty;
    Bytes b;
    b.i(20110523).i(FT_MODEL).i(DT_EMPIRICAL).i(0).i(0).i(3);
    paramRecord(b, 20171024, "a", 1.0, 0, CT_FREE, "", 1.0, 0, 1.0, 0);
    paramRecord(b, 20171024, "a", 2.0, 0, CT_FREE, "", 1.0, 1, 2.0, 0);
    paramRecord(b, 20171024, "r", 3.0, 0, CT_RATIO, "gone", 0.5, -1, 3.0, 0);
    b.i(0).i(0).d(0).i(0).d(0);
    b.bytes(covarianceBytes(dir, empty.covariance)).bytes(tableBytes(dir, empty.properties));
    FitData fd;
    ASSERT_EQ(loadFit(dir, fd, b.s), 1);
    EXPECT_EQ(fd.paramTotal(), 3);
    // The later parameter takes over the name, while the earlier one stays reachable by its order.
    EXPECT_EQ(fd.paramByName("a"), fd.paramByOrder(1));
    double* x = nullptr;
    // Both parameters called a enter the vector; r does not, because a ratio is not varied by the
    // fit.
    ASSERT_EQ(fd.createParamVectorFromParams(&x, 0), 2);
    fd.updateParamsFromParamVector(x);
    free(x);
    // With no master to compute from, the ratio keeps its stored best fit of 3 instead of taking
    // 0.5 times something.
    EXPECT_EQ(fd.paramByName("r")->bestFitVal, 3.0);
    // The saved size is the same as the input, so neither the duplicate nor the ratio was dropped
    // on the way.
    EXPECT_EQ(saveFit(dir, fd).size(), b.s.size());
}
