// The fit record's printout and binary record (current and older versions).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fitdata.h"
#include "kineticbase.h"
#include "zendian.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

// A table's slots follow its history of puts and removals: a record read back from a file
// would save its properties in another order than the record it came from. Written in key
// order, an unchanged record saves to the same bytes.
int savePropertiesInKeyOrder(ZHashTable& table, FILE* f) {
    // A plain copy (taken under the table's lock when it has one) is read without locking.
    ZHashTable plain(table);
    std::vector<std::pair<std::string, int>> keys;
    for (int i = 0; i < plain.size; i++) {
        int len = 0;
        if (char* k = plain.getKey(i, &len)) keys.emplace_back(std::string(k, (size_t)len), i);
    }
    std::sort(keys.begin(), keys.end());
    ZHashTable ordered(plain.size > 0 ? plain.size : 64);
    for (const auto& key : keys) {
        int valLen = 0;
        char* val = plain.getValb(key.second, &valLen);
        int type = plain.getType(key.second);
        ordered.bputB(key.first.data(), (int)key.first.size(), val, valLen, type == zhPFR ? zhPTR : type,
                      plain.getFlags(key.second));
    }
    return zHashTableSave(ordered, f);
}

// Older record versions that the reader still accepts.
enum {
    kVersionWithForce = 20100208,   // no properties
    kVersionNoForce = 20100119,     // no properties, no forced weighting
    kVersionSigmaFlag = 20100108,   // weighting from a max-data and a sigma flag
    kVersionMaxDataFlag = 20080407, // weighting from a max-data flag
};

// Bytes of the shortest parameter record (16-byte names).
const long kMinParamBytes = 80;

// Position from which old records named rate constants in a form that is now renamed.
const int kFirstRenamedPosition = 18;

// The printout's one-character column of each constraint.
char constraintMark(int constraint) {
    static const char marks[] = " +RX-B";
    return constraint >= 0 && constraint < 6 ? marks[constraint] : '?';
}

}  // namespace

// ---------------------------------------------------------------------------
// Printout
// ---------------------------------------------------------------------------

void FitData::print() {
    double c = 1.0;
    if (!properties.getI("errorsScaledBySigma", 0) && dof > 0) {
        double scale = sqrt(chi2) / sqrt((double)dof);
        if (scale > c) c = scale;
    }
    const char* nt = normalizeType >= -1 && normalizeType <= 6
                         ? getNormalizeTypeString(normalizeType)
                         : "bugbugbug";
    trace("FitData chi2=%g, c=%g, nData=%d, normalizeType=%s\n", chi2, c, nDataPointsToFit, nt);
    trace(" %c %-15s %-12s %-12s %-12s\n", ' ', "name", "initial", "bestfit", "stderr*c");
    for (int pos = 0; pos < paramTotal(); pos++) {
        ParamInfo* p = paramByOrder(pos);
        if (!p) continue;
        char a[32], b[32], e[32];
        snprintf(a, sizeof a, "%g", p->initValue);
        snprintf(b, sizeof b, "%g", p->bestFitVal);
        snprintf(e, sizeof e, "%g", p->covarStdError * c);
        trace(" %c %-15s %-12s %-12s %-12s\n", constraintMark(p->constraint), p->name, a, b, e);
        if (p->constraint == CT_RATIO) printf(" ( == %g * %s )", p->ratio, p->ratioMasterParamName);
        if (p->constraint == CT_BOUNDED) printf(" [ %g, %g ]", p->lb, p->ub);
        printf("\n");
    }
}

// ---------------------------------------------------------------------------
// Binary record
// ---------------------------------------------------------------------------

int FitData::saveBinary(FILE* f) {
    int n = paramTotal();
    int ok = kineticRecordWriteInt(f, FitData_Version) && kineticRecordWriteInt(f, fitFuncType) &&
             kineticRecordWriteInt(f, typeOfDataToFit) && kineticRecordWriteInt(f, normalizeType) &&
             kineticRecordWriteInt(f, forceNormalizeType) && kineticRecordWriteInt(f, n);
    for (int i = 0; i < n && ok; i++) {
        ParamInfo* p = paramByOrder(i);
        zassert(p);
        ok = p->saveBinary(f);
    }
    ok = ok && kineticRecordWriteInt(f, nDataPointsToFit) && kineticRecordWriteInt(f, contextsSetUp) &&
         kineticRecordWriteDouble(f, chi2) && kineticRecordWriteInt(f, dof) &&
         kineticRecordWriteDouble(f, sigma) && covariance.saveBin(f) &&
         savePropertiesInKeyOrder(properties, f);
    return ok && !ferror(f);
}

int fitRecordReadCount(FILE* f, int swap, int& count, long minBytesEach) {
    if (!kineticRecordReadInt(f, swap, count)) return 0;
    long left = kineticRecordBytesLeft(f);
    return count >= 0 && (left < 0 || (long long)count * minBytesEach <= left);
}

// Read into a fresh record and taken over only when complete, so a damaged or
// unknown record leaves this one as it was.
int FitData::loadBinary(FILE* f, int swap) {
    int version = 0;
    if (!kineticRecordReadInt(f, swap, version)) return 0;
    bool current = version == FitData_Version || version == kVersionWithForce ||
                   version == kVersionNoForce;
    bool flagged = version == kVersionSigmaFlag || version == kVersionMaxDataFlag;
    if (!current && !flagged) return 0;

    FitData r;
    r.forceNormalizeType = forceNormalizeType;
    int nt = 0, n = 0;
    if (!kineticRecordReadInt(f, swap, r.fitFuncType) ||
        !kineticRecordReadInt(f, swap, r.typeOfDataToFit))
        return 0;
    if (current) {
        if (!kineticRecordReadInt(f, swap, nt)) return 0;
        r.forceNormalizeType = 0;
        if (version != kVersionNoForce && !kineticRecordReadInt(f, swap, r.forceNormalizeType))
            return 0;
    }
    if (!fitRecordReadCount(f, swap, n, kMinParamBytes)) return 0;
    for (int i = 0; i < n; i++) {
        ParamInfo* p = new ParamInfo;
        if (!p->loadBinary(f, swap)) {
            delete p;
            return 0;
        }
        unsigned char third = (unsigned char)p->name[2];
        if (i >= kFirstRenamedPosition && p->paramType == 1 && third >= 58 && third <= 127) {
            memset(p->name, 0, sizeof p->name);
            strncpy(p->name, KineticSystem::reactionGetRateName(i), PARAMNAME_MAXLEN - 1);
        }
        r.fileParam(p, i);
    }
    int maxDataFlag = 0, sigmaFlag = 0;
    if (flagged && !kineticRecordReadInt(f, swap, maxDataFlag)) return 0;
    if (!kineticRecordReadInt(f, swap, r.nDataPointsToFit) ||
        !kineticRecordReadInt(f, swap, r.contextsSetUp) || !kineticRecordReadDouble(f, swap, r.chi2) ||
        !kineticRecordReadInt(f, swap, r.dof) || !kineticRecordReadDouble(f, swap, r.sigma))
        return 0;
    if (version == kVersionSigmaFlag && !kineticRecordReadInt(f, swap, sigmaFlag)) return 0;
    if (!r.covariance.loadBin(f)) return 0;
    if (version == FitData_Version && !zHashTableLoad(f, r.properties)) return 0;
    if (flagged) nt = maxDataFlag ? ntMaxData : sigmaFlag ? ntSigma : ntNone;
    r.normalizeType = (::normalizeType)nt;
    takeLoaded(r);
    return 1;
}

void FitData::takeLoaded(FitData& r) {
    fitFuncType = r.fitFuncType;
    typeOfDataToFit = r.typeOfDataToFit;
    normalizeType = r.normalizeType;
    forceNormalizeType = r.forceNormalizeType;
    clearParams();
    for (int i = 0; i < r.paramTotal(); i++) fileParam(r.paramByOrder(i), i);
    // The parameters now belong to this record.
    r.paramsByName.clear();
    r.paramsByOrder.clear();
    r.paramsByFitIndex.clear();
    nDataPointsToFit = r.nDataPointsToFit;
    contextsSetUp = r.contextsSetUp;
    chi2 = r.chi2;
    dof = r.dof;
    sigma = r.sigma;
    gammaQ = 0.0;
    covariance.copy(r.covariance);
    properties.copyFrom(r.properties);
}
