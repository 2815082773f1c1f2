// Netlib models for the factorization benchmarks: a model read through the
// C interface, handed back as its matrix by columns with its rows' data, so
// each benchmark can copy what it needs into a problem of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo_bench {

struct NetlibColumns {
    int nrows = 0;
    int ncols = 0;
    std::vector<std::int64_t> beg;
    std::vector<int> cnt;
    std::vector<int> ind;
    std::vector<double> val;
    std::vector<double> rhs;
    std::vector<char> sense;
    std::vector<double> rng;  // zero where the model gives no range
};

// False when the model cannot be read (the data folder may be absent).
inline bool read_netlib_columns(const char* name, NetlibColumns* out) {
    int st = 0;
    ZLMENVptr penv = ZLMopenZELMO(&st);
    ZLMLPptr plp = penv != nullptr ? ZLMcreateprob(penv, &st, name) : nullptr;
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
    if (plp == nullptr || ZLMreadcopyprob(penv, plp, path.c_str(), nullptr) != 0) {
        if (plp != nullptr) ZLMfreeprob(penv, &plp);
        if (penv != nullptr) ZLMcloseZELMO(&penv);
        return false;
    }
    const zelmo::lp_data* src = reinterpret_cast<zelmo::zlmlp*>(plp)->data;
    const int nr = src->nrows, nc = src->ncols;
    out->nrows = nr;
    out->ncols = nc;
    out->beg.assign(nc, 0);
    out->cnt.assign(nc, 0);
    out->ind.clear();
    out->val.clear();
    out->rhs.assign(src->rhs, src->rhs + nr);
    out->sense.assign(src->sense, src->sense + nr);
    out->rng.assign(nr, 0.0);
    if (src->rngval != nullptr) out->rng.assign(src->rngval, src->rngval + nr);
    for (int j = 0; j < nc; ++j) {
        out->beg[j] = static_cast<std::int64_t>(out->ind.size());
        out->cnt[j] = src->matcnt[j];
        for (std::int64_t p = src->matbeg[j]; p < src->matbeg[j] + src->matcnt[j]; ++p) {
            out->ind.push_back(src->matind[p]);
            out->val.push_back(src->matval[p]);
        }
    }
    ZLMfreeprob(penv, &plp);
    ZLMcloseZELMO(&penv);
    return true;
}

}  // namespace zelmo_bench
