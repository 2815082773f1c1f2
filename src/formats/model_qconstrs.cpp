// Quadratic constraints between the text formats and the store: the staged
// records of the MPS and LP readers become the set the problem-file driver
// installs, and a problem's set becomes the records the writers read.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/mps/mps.hpp"
#include "formats/mps/mps_scan.hpp"
#include "io/io.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int fmt_qconstrs_to_set(zlmenv* env, const mps_qconstr* qc, int nqc, int symmetric, std::int32_t ncols,
                        qconstr_set** out) {
    *out = nullptr;
    if (nqc <= 0) return 0;
    auto* set = static_cast<qconstr_set*>(mem_env_calloc(env, 1, sizeof(qconstr_set)));
    if (set == nullptr) return ZLMERR_NO_MEMORY;
    int st = qcp_reserve(env, set, nqc);
    for (int k = 0; k < nqc && st == 0; ++k) {
        const mps_qconstr& q = qc[k];
        // A constraint on a free row (or any other letter) has no meaning the
        // solvers agree on: refuse it before it reaches the store.
        if (q.sense != 'L' && q.sense != 'G' && q.sense != 'E') {
            mps_errline(env, "Quadratic constraint '%s' has sense '%c'; only L, G and E are allowed.\n",
                        q.name != nullptr ? q.name : "", q.sense);
            st = err_print(env, ZLMERR_BAD_ARGUMENT);
            break;
        }
        bool inside = q.linnz >= 0 && q.quadnz >= 0 && q.quadnz <= 2147483647;
        for (int t = 0; inside && t < q.linnz; ++t) inside = q.linind[t] >= 0 && q.linind[t] < ncols;
        for (std::int64_t t = 0; inside && t < q.quadnz; ++t)
            inside = q.quadrow[t] >= 0 && q.quadrow[t] < ncols && q.quadcol[t] >= 0 && q.quadcol[t] < ncols;
        if (!inside) {
            st = ZLMERR_COL_INDEX_RANGE;
            break;
        }
        st = qcp_append_qconstr(env, set, symmetric, q.linnz, q.quadnz, q.sense, q.rhs, q.linind, q.linval,
                                q.quadrow, q.quadcol, q.quadval, q.name);
        if (st == ZLMERR_Q_NOT_SYMMETRIC) st = err_print(env, ZLMERR_Q_NOT_SYMMETRIC);
    }
    if (st != 0) {
        qcp_free_qconstrs(env, &set);
        return st;
    }
    *out = set;
    return 0;
}

int mps_model_add_qconstrs(zlmenv* env, zlmlp* lp, mps_model* m, void** block) {
    *block = nullptr;
    const qconstr_set* set = lp->qconstrs;
    if (set == nullptr || set->count == 0) return 0;
    auto* qc = static_cast<mps_qconstr*>(mem_env_calloc(env, static_cast<std::uint64_t>(set->count), sizeof(mps_qconstr)));
    if (qc == nullptr) return ZLMERR_NO_MEMORY;
    // The view borrows the store's arrays; the writers only read them.
    for (std::int32_t i = 0; i < set->count; ++i) {
        const qconstr* q = set->items[i];
        mps_qconstr& v = qc[i];
        v.name = set->names != nullptr ? names_get(set->names, i) : nullptr;
        v.sense = q->sense;
        v.rhs = q->rhs;
        v.linnz = q->lin_count;
        v.linind = q->lin_ind;
        v.linval = q->lin_val;
        v.quadnz = q->quad_count;
        v.quadrow = q->quad_row;
        v.quadcol = q->quad_col;
        v.quadval = q->quad_val;
    }
    m->nqc = set->count;
    m->qc = qc;
    *block = qc;
    return 0;
}

}  // namespace zelmo
