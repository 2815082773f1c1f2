// Basic presolve: bound propagation over a whole problem without building a
// presolved problem. Reports the tightened column bounds and the rows that
// propagation found redundant; the problem's data stay as they are, except
// that a scaled problem is unscaled first.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/gencons.hpp"
#include "mip/mip.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

// Lets every general constraint of kinds 6 to 26 append its own records;
// absent while no kind propagates.
int gc_register_propagation(zlmenv* env, prop_engine* e, zlmlp* lp);

namespace {

// Infeasible bounds driven to an infinite value come back as a finite pair
// that still crosses.
constexpr double kReportedCross = 2.1e9;
constexpr double kReportedInner = 2099999999.0;

std::int64_t count_records(zlmenv* env, zlmlp* lp) {
    std::int64_t n = lp->data->nrows;
    if (lp->qconstrs != nullptr) n += std::max(qcp_get_num_qconstrs(env, lp), 0);
    if (lp->data->sos != nullptr) n += std::max(lp->data->sos->count, 0);
    for (int kind = 6; kind <= 26; ++kind) n += gc_count_of_kind(env, lp, lp->data->gencons, kind);
    return n;
}

}  // namespace

int prop_engine_load_problem(zlmenv* env, prop_engine* e, zlmlp* lp) {
    lp_unscale(env, lp);
    const lp_data* d = lp->data;
    prop_load_columns(e, d->ncols, d->lb, d->ub, d->ctype, clk_current(env));
    e->lp = lp;
    int rc = prop_build_rows(env, e, lp);
    if (rc == 0) rc = prop_build_qcs(env, e, lp);
    if (rc == 0) rc = prop_build_sos(env, e, lp);
    if (rc == 0) rc = gc_register_propagation(env, e, lp);
    return rc;
}

int pre_basic_presolve(zlmenv* env, zlmlp* lp, double* lb, double* ub, int* rstat) {
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    int rc = 0;
    prop_engine* e = prop_engine_create(env, n, count_records(env, lp), &rc);
    if (e == nullptr) return rc;
    rc = prop_engine_load_problem(env, e, lp);
    if (rc != 0) {
        prop_engine_free(env, &e);
        return rc;
    }
    e->extra_redundancy = 0;
    e->max_rounds = 32;
    detclock* counter = clk_current(env);
    rc = prop_propagate(e, counter);
    if (rc != 0 && rc != ZLMERR_PRESLV_INF) {
        prop_engine_free(env, &e);
        return rc;
    }
    const double tol = e->feas_tol;
    if (lb != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) {
            lb[j] = e->lb[j];
            if (e->lb[j] > kReportedCross && e->lb[j] - e->ub[j] > tol) {
                lb[j] = kReportedCross;
                e->ub[j] = kReportedInner - tol;
            }
        }
        clk_charge(counter, 3 * static_cast<std::uint64_t>(n));
    }
    if (ub != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) {
            ub[j] = e->ub[j];
            if (e->ub[j] < -kReportedCross && e->lb[j] - e->ub[j] > tol) {
                ub[j] = -kReportedCross;
                if (lb != nullptr) lb[j] = tol - kReportedInner;
            }
        }
        clk_charge(counter, 3 * static_cast<std::uint64_t>(n));
    }
    if (rstat != nullptr) {
        std::fill(rstat, rstat + m, 0);
        for (std::int64_t k = 0; k < e->ndropped; ++k)
            if (e->dropped[k] < m) rstat[e->dropped[k]] = 1;
        clk_charge(counter, static_cast<std::uint64_t>(m) + 2 * static_cast<std::uint64_t>(e->ndropped));
    }
    prop_engine_free(env, &e);
    return rc;
}

// Only a fixed subset of the passes may run on a problem with a Benders
// partition: every other skip bit is set.
void pre_skip_passes_b(std::uint64_t* first) { *first |= ~std::uint64_t{0x76ffc}; }

void pre_skip_passes_a(std::uint64_t* second_and_third) {
    second_and_third[0] |= 0xdf1cb09f010f9003ULL;
    second_and_third[1] |= 0xffffffffffffefdfULL;
}

}  // namespace zelmo
