// The 82 outputs of ZLMEgetprobstats as two arrays, in the entry's order:
// i[0..32] the counts of outputs 3 to 35, d[0..29] the magnitudes of
// outputs 36 to 65, i[33..51] the counts of outputs 66 to 84.
#pragma once

#include <array>

#include "zelmo/zelmo.h"

namespace qualtest {

struct probstats_out {
    std::array<int, 52> i{};
    std::array<double, 30> d{};
    // Positions of a few outputs by name.
    enum : int { kRows = 0, kCols, kObjNz, kRhsNz, kNz, kEq, kGe, kLe, kRng, kPos, kFree, kFixed, kBoxed, kOther,
                 kBin, kInt, kSemiCont, kSemiInt, kQpCols, kQpNz };
    enum : int { kSos = 33, kSos1, kSos1Nz, kSos1Kind, kSos2, kSos2Nz, kSos2Kind };
    enum : int { kMaxCoef = 0, kMinCoef, kMinRhs, kMaxRhs, kMinRng, kMaxRng, kMinObj, kMaxObj, kMinLb, kMaxUb };
    int call(ZLMCENVptr env, ZLMLPptr lp) {
        return ZLMEgetprobstats(env, lp, &i[0], &i[1], &i[2], &i[3], &i[4], &i[5], &i[6], &i[7], &i[8], &i[9], &i[10], &i[11], &i[12], &i[13], &i[14], &i[15], &i[16], &i[17], &i[18], &i[19], &i[20], &i[21], &i[22], &i[23], &i[24], &i[25], &i[26], &i[27], &i[28], &i[29], &i[30], &i[31], &i[32], &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10], &d[11], &d[12], &d[13], &d[14], &d[15], &d[16], &d[17], &d[18], &d[19], &d[20], &d[21], &d[22], &d[23], &d[24], &d[25], &d[26], &d[27], &d[28], &d[29], &i[33], &i[34], &i[35], &i[36], &i[37], &i[38], &i[39], &i[40], &i[41], &i[42], &i[43], &i[44], &i[45], &i[46], &i[47], &i[48], &i[49], &i[50], &i[51]);
    }
};

}  // namespace qualtest
