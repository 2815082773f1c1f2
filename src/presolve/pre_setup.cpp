// Presolve set-up: the skip words, a fresh state with its working copy
// loaded, and the parameters and decisions the driver and the passes read
// from the state rather than from the environment.
#include <algorithm>
#include <cmath>

#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/core_presolve.hpp"
#include "mip/ind_search.hpp"
#include "mip/mip_records.hpp"
#include "presolve/aggregator/aggregate.hpp"
#include "presolve/driver.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "presolve/setup_hooks.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"
#include "runtime/threads_count.hpp"
#include "runtime/locks.hpp"

namespace zelmo {

// Services of neighbouring subsystems that set-up asks for where their
// problems need them.
int qc_presolve_build(zlmenv* env, zlmlp* lp, int has_q_cols, std::int32_t n_qconstr, std::int32_t cols,
                      void** record, int primal, double* lb, double* ub, presolve_state* ps);
int qc_presolve_setup(zlmenv* env, zlmlp* lp, double* lb, double* ub, int make_psd, void* record,
                      presolve_state* ps, int* q_flag);
void qc_presolve_room(const void* record, std::int32_t* rows, std::int32_t* cols, std::int64_t* nnz);
int qpbar_build_q_ldl(zlmenv* env, zlmlp* lp);
void qpbar_ldl_counts(const void* ldl, detclock* counter, std::int64_t* a, std::int64_t* b);
const std::int32_t* bend_column_partition(const zlmlp* lp);

namespace {

constexpr int kParamAggFill = 1002;
constexpr int kParamAggInd = 1003;
constexpr int kParamDepInd = 1008;
constexpr int kParamPreInd = 1030;
constexpr int kParamPrePass = 1052;
constexpr int kParamReduce = 1057;
constexpr int kParamPreLinear = 1058;
constexpr int kParamPreDual = 1044;
constexpr int kParamOptTarget = 1131;
constexpr int kParamBndStrenInd = 2029;
constexpr int kParamCoeRedInd = 2004;
constexpr int kParamSymmetry = 2059;
constexpr int kParamQpMakePsd = 4010;
constexpr int kParamQtoLin = 4012;
constexpr int kParamCalcQcpDuals = 4003;

void read_skip_words(const zlmenv* env, int method, std::uint64_t* w) {
    if (method == kPreMethodBenders) {
        w[0] = static_cast<std::uint64_t>(param_long(env, 1504));
        w[1] = static_cast<std::uint64_t>(param_long(env, 1505));
        w[2] = static_cast<std::uint64_t>(param_long(env, 1506));
        // Only the passes that keep a Benders partition valid stay possible.
        w[0] |= ~std::uint64_t{0x76ffc};
        w[1] |= 0xdf1cb09f010f9003ULL;
        w[2] |= 0xffffffffffffefdfULL;
        return;
    }
    w[0] = static_cast<std::uint64_t>(param_long(env, 1145));
    w[1] = static_cast<std::uint64_t>(param_long(env, 2189));
    w[2] = static_cast<std::uint64_t>(param_long(env, 2200));
}

// The primal values of a solve of a clone of the problem, made in a child
// environment with presolve off so that it cannot come back here (hidden
// parameter 1085 at 3). A MIP has no search to solve it with, and a solve
// that gives no primal-feasible solution gives no point: both leave *out
// NULL and set-up goes on.
int solve_reference_clone(zlmenv* env, zlmlp* lp, double** out) {
    *out = nullptr;
    if (lp_is_mip(lp)) return 0;
    int rc = 0;
    zlmenv* child = env_clone_for_thread(env, 0, &rc);
    if (child == nullptr) return rc == ZLMERR_NO_MEMORY ? rc : 0;
    (void)param_set_int(child, 1030, 0);
    (void)param_set_int(child, 2064, 0);
    (void)param_set_int(child, 1085, 0);
    zlmlp* copy = lp_clone_full(env, lp, &rc);
    if (copy == nullptr) {
        env_free_child(env, &child);
        return rc == ZLMERR_NO_MEMORY ? rc : 0;
    }
    rc = lpopt_solve_lp(child, copy, nullptr);
    int pfeas = 0;
    if (rc == 0) rc = lp_solninfo(child, copy, nullptr, nullptr, &pfeas, nullptr);
    const std::int32_t n = copy->data->ncols;
    if (rc == 0 && pfeas != 0) {
        double* x = blk_alloc<double>(env_allocator(env), std::max(n, 1));
        if (x == nullptr) rc = ZLMERR_NO_MEMORY;
        else if (n > 0 && lp_get_x(child, copy, x, 0, n - 1) != 0) mem_free(env_allocator(env), x);
        else *out = x;
    }
    lp_free(env, &copy);
    env_free_child(env, &child);
    // Only running out of memory stops set-up; any other failure of the
    // clone's solve just leaves the presolve without a point.
    return rc == ZLMERR_NO_MEMORY ? rc : 0;
}

// A reference point that later reductions must keep feasible: the caller's
// start (hidden parameter 1085 at 2) or the solution of a clone (at 3), its
// structural columns from those primal values, range columns closing their
// rows. A point that is not feasible for the loaded copy, or that breaks an
// indicator implication of the copy, is dropped.
int load_reference_point(zlmenv* env, zlmlp* lp, presolve_state* ps, int mode) {
    const lp_basis* b = lp->basis;
    const lp_data* d = lp->data;
    if (mode == 2 && (b == nullptr || b->xstart == nullptr)) return 0;
    mem_allocator* a = env_allocator(env);
    double* solved = nullptr;
    if (mode == 3) {
        if (int rc = solve_reference_clone(env, lp, &solved); rc != 0 || solved == nullptr) return rc;
    }
    const double* source = mode == 3 ? solved : b->xstart;
    double* x = blk_calloc<double>(a, std::max(ps->col_cap, 1));
    if (x == nullptr) {
        mem_free(a, solved);
        return ZLMERR_NO_MEMORY;
    }
    const std::int32_t s = std::min(d->ncols, ps->orig_cols);
    for (std::int32_t j = 0; j < s; ++j) x[j] = source[j] / (d->colscale != nullptr ? d->colscale[j] : 1.0);
    mem_free(a, solved);
    std::uint64_t units = static_cast<std::uint64_t>(ps->orig_cols);
    for (std::int32_t j = s; j < ps->orig_cols; ++j) {
        if (ps->col_len[j] != 1) continue;
        const std::int32_t i = ps->row_ind[ps->col_beg[j]];
        double rest = 0.0, own = 0.0;
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
            if (ps->rw_col_ind[p] == j) own = ps->rw_val[p];
            else rest += ps->rw_val[p] * x[ps->rw_col_ind[p]];
        if (own != 0.0) x[j] = (ps->rhs[i] - rest) / own;
        units += static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
    }
    bool ok = true;
    for (std::int32_t j = 0; j < ps->orig_cols && ok; ++j) {
        if (ps->col_len[j] < 0) continue;
        if (ps->lb[j] - x[j] > ps->feas_tol || x[j] - ps->ub[j] > ps->feas_tol) ok = false;
        if (ps->ctype != nullptr && ps->ctype[j] != 'C' && ps->ctype[j] != 'c' &&
            std::fabs(x[j] - std::floor(x[j] + 0.5)) > ps->int_tol)
            ok = false;
    }
    for (std::int32_t i = 0; i < ps->orig_rows && ok; ++i) {
        if (ps->row_len[i] < 0) continue;
        double r = -ps->rhs[i];
        for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p)
            if (ps->col_len[ps->rw_col_ind[p]] > 0) r += ps->rw_val[p] * x[ps->rw_col_ind[p]];
        units += 4 * static_cast<std::uint64_t>(ps->row_end[i] - ps->row_beg[i]);
        if ((ps->sense[i] == 'L' || ps->sense[i] == 'E') && r > ps->feas_tol) ok = false;
        if ((ps->sense[i] == 'E' || ps->sense[i] == 'G') && -r > ps->feas_tol) ok = false;
    }
    clk_charge(pre_counter(env), units);
    if (ok && ps->ind_info != nullptr) {
        std::int32_t broken = 0;
        if (int rc = ind_count_violated_at(env, lp, ps->ind_info, x, &broken); rc != 0) {
            mem_free(a, x);
            return rc;
        }
        ok = broken == 0;
    }
    if (!ok) {
        mem_free(a, x);
        return 0;
    }
    mem_free_and_null(a, &ps->ref_point);
    ps->ref_point = x;
    return 0;
}


// Rows, columns and nonzeros the rewriting of Q adds to the copy, and the
// decisions the passes read.
struct qp_plan {
    int keep = 0, use_factor = 0, use_ldl = 0, lin_binary = 0, strict = 0, convex = 1;
    std::int32_t rows = 0, cols = 0;
    std::int64_t nnz = 0;
};

// At the default a convex QP whose Q is not separable takes the road whose
// factorization costs less: the separable form appends the significant
// rows of Q's factor, and its normal equations carry their fill squared
// (a Q with a few scattered entries per column: 10,000 columns did not
// finish), where the augmented system factors Q's own graph beside A.
// The augmented factor's flops count twice the normal equations': its
// pivot search, 2x2 pivots and delays cost more per flop, and it takes a
// few more iterations (one thread, CVXQP1_M and CVXQP3_M: 1.6 and 1.5
// times as long per flop, 9 and 11 iterations against 7 and 8, so 0.54
// and 0.92 of the normal equations' time at flop ratios 0.26 and 0.46).
// The estimate of the normal equations is the better of minimum degree
// and one nested dissection, as their own ordering chooses. Below 1e8
// flops on the normal equations both roads are quick and the normal
// equations keep the QP. Measured (augmented over normal-equations
// estimate): generated QPs with two scattered off-diagonal entries per
// column 0.29 to 0.31 from 500 to 10,000 columns, CVXQP1_M 0.28, CVXQP3_M
// 0.40, CVXQP1_L 0.74, CVXQP3_L 1.5, STCQP1 0.71, GOULDQP2 1,400.
constexpr double kAugmentedFlopWeight = 2.0;
constexpr double kRoadChoiceFlops = 1e8;

bool augmented_is_cheaper(zlmenv* env, const zlmlp* lp, const qp_q_factor* f, int* status) {
    *status = 0;
    double aug = 0, ne = 0;
    if (int rc = pre_qp_road_costs(env, lp, f, &aug, &ne); rc != 0) {
        *status = rc;
        return false;
    }
    return ne >= kRoadChoiceFlops && kAugmentedFlopWeight * aug < ne;
}

int not_convex(zlmenv* env) {
    return err_print(env, ZLMERR_Q_NOT_POS_DEF, "objective");
}

// How presolve treats a quadratic objective: kept as it is, rewritten with
// its Cholesky or LDL factor, or linearised into products (a MIQP solved
// to global optimality). An indefinite Q that no setting allows ends
// set-up with -5002, its messages printed.
int decide_qp(zlmenv* env, zlmlp* lp, int method, bool primal, qp_plan* plan) {
    detclock* counter = pre_counter(env);
    const bool mip = lp_is_mip(lp) != 0;
    const bool simplex = method == kAlgPrimal || method == kAlgDual;
    const int h26 = param_int(env, 1126), h25 = param_int(env, 1125);
    const int target = param_int(env, kParamOptTarget);
    const int bardisplay = param_int(env, 3010);
    q_objective* rec = lp->q_obj;
    const q_matrix* q = rec != nullptr ? rec->q : nullptr;
    if (h25 == 0 && mip && (target == 0 || target == 1)) {
        plan->keep = 1;
        return 0;
    }
    const bool separable = q == nullptr || q->diagonal != 0;
    const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
    if (!separable && qp_current_factor(lp) == nullptr)
        if (int rc = qp_factor_q(env, rec, sense); rc != 0) return pre_limit_to_error(rc);
    plan->strict = simplex || mip ? 1 : 0;
    plan->convex = qp_is_convex(lp, plan->strict, counter);
    const int fixed = primal ? qp_terms_all_fixed(lp, counter) : 0;
    const qp_q_factor* f = qp_current_factor(lp);
    if (plan->convex) {
        if (mip || simplex) {
            plan->keep = h26 <= 1;
            plan->use_factor = h26 > 1;
        } else {
            if (bardisplay != 0 && fixed == 0 && !separable && f != nullptr && f->perturb < -1e-10) {
                chan_print(env, env->channel[kChanWarning], "\nWarning:  diagonal perturbation of %.1e ", -f->perturb);
                chan_print(env, env->channel[kChanWarning], "required to create PSD Q.\n\n");
            }
            // At the default the cheaper road decides (above).
            bool fills = false;
            if (h26 == 1 && f != nullptr && !separable) {
                int rc = 0;
                fills = augmented_is_cheaper(env, lp, f, &rc);
                if (rc != 0) return rc;
            }
            plan->keep = h26 <= 0 || fills;
            plan->use_factor = h26 > 0 && !fills;
        }
    } else {
        if (h25 != 0) return not_convex(env);
        if (fixed) {
            plan->keep = 1;
        } else if (target == 3) {
            // The global target is met by the MIP optimizer only; a
            // continuous solve (barrier, simplex) of an indefinite Q cannot
            // meet it, which is what the caller needs to hear.
            if (!mip) {
                const int rc = not_convex(env);
                chan_print(env, env->channel[kChanWarning],
                           "QP with an indefinite objective is solved to global optimality\n"
                           "with optimality target 3 by the QP or MIP optimizer\n");
                return rc;
            }
            // Under global optimality Q stays as it is: presolve appends one
            // product column per cross term and the side record carries the
            // column-wise map the BQP and RLT cuts and spatial branching work
            // on, for binary, integer and continuous factors alike. The LDL
            // rewriting leaves only square terms, whose envelopes alone ended
            // binary programs with a row, bilinear box programs and integer
            // grids at a worse point.
            const int lin = param_int(env, kParamQtoLin);
            if (lin == 1) {
                plan->lin_binary = 1;
            } else if (lin == 0) {
                plan->keep = 1;
            } else {
                std::int64_t k = static_cast<std::int64_t>(lp->data->ncols) + 3;
                double v = -1e10;
                if (f != nullptr) {
                    k = f->indef_count;
                    v = f->perturb;
                }
                const std::int64_t qcols = q != nullptr ? q->nnz_cols : 0;
                if (k < 3 || v > -1e-6 || 0.05 * static_cast<double>(qcols) > static_cast<double>(k))
                    plan->keep = 1;
                else plan->lin_binary = 1;
            }
        } else if (simplex || target != 2) {
            const int rc = not_convex(env);
            chan_print(env, env->channel[kChanWarning],
                       mip ? "MIQP with an indefinite objective can be solved\nto global optimality with optimality "
                             "target 3\n"
                           : "QP with an indefinite objective can be solved\nto local optimality with optimality "
                             "target 2,\nor to global optimality with optimality target 3\n");
            return rc;
        } else if (mip) {
            return not_convex(env);
        } else {
            plan->keep = h26 <= 1;
            plan->use_ldl = h26 > 1;
        }
        if (bardisplay >= 1)
            chan_print(env, env->channel[kChanResults], "Note: Q in objective is not positive semi-definite.\n");
    }
    if (separable) {
        plan->keep = plan->use_factor = plan->use_ldl = plan->lin_binary = 0;
        return 0;
    }
    if (plan->use_factor) {
        // The rewriting appends the factor's rows and columns; without its
        // layout service (or without a factor) Q stays as it is.
        if (f == nullptr) {
            plan->use_factor = 0;
            plan->keep = 1;
        } else {
            plan->rows = f->dim;
            plan->cols = f->dim;
            plan->nnz = f->nnz + f->dim;
        }
    }
    if (plan->use_ldl) {
        const int saved = param_int(env, 3010);
        (void)param_set_int(env, 3010, 0);
        const int rc = qpbar_build_q_ldl(env, lp);
        (void)param_set_int(env, 3010, saved);
        if (rc != 0) return rc;
        std::int64_t ca = 0, cb = 0;
        qpbar_ldl_counts(rec->ldl, counter, &ca, &cb);
        const std::int64_t dim = q->nnz_cols;
        const std::int64_t r = dim + 2 * ca, c = dim + 3 * ca + cb;
        if (r > INT32_MAX || c > INT32_MAX) return ZLMERR_LIMITS_TOO_BIG;
        plan->rows = static_cast<std::int32_t>(r);
        plan->cols = static_cast<std::int32_t>(c);
        // The columns keep room behind them for the significant
        // entries of their rows of L (sig_total in all), which fill can
        // make more than the entries of Q.
        std::int64_t room = 0;
        const std::int32_t* pos = nullptr;
        const std::int32_t* sig = nullptr;
        qpbar_ldl_layout(lp, &pos, &sig);
        if (sig != nullptr)
            for (std::int64_t t = 0; t < dim; ++t) room += sig[t];
        clk_charge(counter, static_cast<std::uint64_t>(dim));
        plan->nnz = dim + q->nnz + 6 * ca + room;
    }
    if (!plan->keep && !plan->convex) {
        // Columns whose own square term points the wrong way each get a
        // product column.
        std::int32_t wrong = 0;
        for (std::int32_t j = 0; j < q->ncols; ++j)
            if (q->cnt[j] > 0 && sense * q->diag[j] < 0.0) ++wrong;
        clk_charge(counter, static_cast<std::uint64_t>(q->ncols));
        if (plan->cols > INT32_MAX - wrong) return ZLMERR_LIMITS_TOO_BIG;
        plan->cols += wrong;
    }
    return 0;
}

// The problem asks for columns a continuous copy lacks: general
// constraints or semi-continuous columns.
int needs_mip_columns(const zlmlp* lp) {
    const lp_data* d = lp->data;
    if (d->gencons != nullptr && d->gencons->total > 0) return 1;
    if (d->ctype != nullptr)
        for (std::int32_t j = 0; j < d->ncols; ++j)
            if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return 1;
    return 0;
}

// The reformulated copy presolve works on, when the problem needs one:
// quadratic equalities aggregated, general constraints and semi-continuous
// columns linearised. *work is the problem itself when none is needed.
int take_working_copy(zlmenv* env, zlmlp* lp, int caller_mode, const std::uint64_t* skip, zlmlp** work) {
    *work = lp;
    const int aggr = aggr_needed(env, lp);
    // A MIP whose objective is one free column bounded by its one quadratic
    // constraint keeps that constraint as it is: solving the column out
    // (aggr_presolve_eliminate's epigraph form) is not done by this set-up.
    const int epigraph = 0;
    const int mipcols = needs_mip_columns(lp);
    if (aggr == 0 && epigraph == 0 && mipcols == 0) return 0;
    int rc = 0;
    zlmlp* copy = gc_take_working_copy(env, lp, &rc);
    if (copy == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    if (aggr != 0 || epigraph != 0) rc = aggr_presolve_eliminate(env, copy, epigraph);
    if (rc == 0 && mipcols != 0) {
        const int saved = param_int(env, kParamPreInd);
        if (caller_mode == 2) (void)param_set_int(env, kParamPreInd, 0);
        rc = gc_linearize_all(env, copy, nullptr, 0, skip[1], skip[2]);
        (void)param_set_int(env, kParamPreInd, saved);
        if (rc == 0) {
            rc = mip_check_bounds(env, copy, param_dbl(env, 2010));
            if (rc == kMipBoundInfeasible) {
                copy->status = ZLMMIP_INFEASIBLE;
                rc = ZLMERR_PRESLV_INF;
            }
        }
    }
    if (rc == 0) rc = chg_flush(env, copy);
    if (rc != 0) {
        if (copy != lp) lp_free(env, &copy);
        return rc;
    }
    *work = copy;
    return 0;
}

// The quadratic constraints' presolve record and the room it asks for.
struct qc_prep {
    void* record = nullptr;
    double* lb = nullptr;
    double* ub = nullptr;
    std::int32_t rows = 0, cols = 0;
    std::int64_t nnz = 0;
};

void qc_prep_free(zlmenv* env, qc_prep* qc) {
    if (qc->record != nullptr) qc_presolve_record_free(env, &qc->record);
    qc->record = nullptr;
    mem_free_and_null(env_allocator(env), &qc->lb);
    mem_free_and_null(env_allocator(env), &qc->ub);
}

int prepare_qconstrs(zlmenv* env, zlmlp* lp, const std::uint64_t* skip, bool primal, qc_prep* qc) {
    const lp_data* d = lp->data;
    const std::int32_t nqc = qcp_get_num_qconstrs(env, lp);
    const int q_cols = lp->q_obj != nullptr && lp->q_obj->q != nullptr && lp->q_obj->q->nnz > 0 ? 1 : 0;
    if (q_cols == 0 && nqc == 0) return 0;
    // Without the quadratic-constraint presolve the constraints cannot be
    // carried through a presolve.
    mem_allocator* a = env_allocator(env);
    if (lp_is_mip(lp) && primal && param_int(env, kParamPreInd) != 0) {
        const std::int32_t n = std::max(d->ncols, 1);
        qc->lb = blk_alloc<double>(a, n);
        qc->ub = blk_alloc<double>(a, n);
        if (qc->lb == nullptr || qc->ub == nullptr) return ZLMERR_NO_MEMORY;
        std::copy(d->lb, d->lb + d->ncols, qc->lb);
        std::copy(d->ub, d->ub + d->ncols, qc->ub);
        // The constraints reason on the bounds that propagation gives.
        if ((skip[1] & (std::uint64_t{1} << 53)) == 0) {
            if (int rc = chg_flush(env, lp); rc != 0) return rc;
            if (int rc = pre_basic_presolve(env, lp, qc->lb, qc->ub, nullptr); rc != 0) return rc;
        }
    }
    if (int rc = qc_presolve_build(env, lp, q_cols, nqc, d->ncols, &qc->record, primal ? 1 : 0, qc->lb, qc->ub,
                                   nullptr);
        rc != 0)
        return rc;
    // The room comes from the test's counts, so the test runs here, before
    // the copy is sized; the state it would write to does not exist yet and
    // takes the outcome over from the record afterwards.
    const int psd = primal && d->ctype != nullptr ? param_int(env, kParamQpMakePsd) : 0;
    int q_flag = q_cols;
    if (int rc = qc_presolve_setup(env, lp, qc->lb, qc->ub, psd, qc->record, nullptr, &q_flag); rc != 0) return rc;
    qc_presolve_room(qc->record, &qc->rows, &qc->cols, &qc->nnz);
    if (static_cast<std::int64_t>(d->nrows) + qc->rows > INT32_MAX ||
        static_cast<std::int64_t>(std::max(d->ncols_rng, d->ncols)) + qc->cols > INT32_MAX)
        return ZLMERR_LIMITS_TOO_BIG;
    return 0;
}

// Set-up on the problem presolve works on (work, the caller's problem lp or
// its working copy): the decisions on Q and the quadratic constraints, the
// copy loaded with room for what they append, then the parameters the
// passes read from the state.
int setup_on(zlmenv* env, zlmlp* lp, zlmlp* work, int method, int caller_mode, int with_threads,
             const std::uint64_t* skip) {
    const bool qobj = lp_has_qobj_type(work) != 0;
    const bool qcon = lp_has_qconstr_type(work) != 0;
    const bool primal = param_int(env, kParamReduce) % 2 == 1;
    qc_prep qc;
    if (qcon)
        if (int rc = prepare_qconstrs(env, work, skip, primal, &qc); rc != 0) {
            qc_prep_free(env, &qc);
            return rc;
        }
    // Beside quadratic constraints the objective's Q is an entry of their
    // record (it becomes a cone), not a Q of the copy.
    qp_plan plan;
    if (qobj && qc.record == nullptr)
        if (int rc = decide_qp(env, work, method, primal, &plan); rc != 0) return rc;
    // Basic presolve at set-up, when asked for, with primal reductions
    // allowed and nothing quadratic: its redundant rows are left out of the
    // copy (and for a MIP its bounds kept).
    const int basic = param_int(env, 1060) != 0 && primal && !qobj && !qcon &&
                      (skip[1] & (std::uint64_t{1} << 54)) == 0;
    const std::int64_t extra_rows = static_cast<std::int64_t>(plan.rows) + qc.rows;
    const std::int64_t extra_cols = static_cast<std::int64_t>(plan.cols) + qc.cols;
    const std::int64_t extra_nz = plan.nnz + (plan.lin_binary ? 0 : qc.nnz);
    if (extra_rows > INT32_MAX || extra_cols > INT32_MAX || extra_nz < 0) {
        qc_prep_free(env, &qc);
        return ZLMERR_LIMITS_TOO_BIG;
    }
    // The cone plan took columns that propagation fixed for fixed and
    // substituted them out of its copies of the constraints: the copy has
    // to start from those bounds, or such a column keeps its old range with
    // nothing left to hold it to its value.
    if (int rc = pre_prepare_copy_basic(env, work, static_cast<std::int32_t>(extra_rows),
                                        static_cast<std::int32_t>(extra_cols), extra_nz, basic,
                                        plan.use_factor ? 1 : plan.use_ldl ? 2 : 0, &qc.record, qc.lb, qc.ub);
        rc != 0) {
        qc_prep_free(env, &qc);
        return rc;
    }
    presolve_state* ps = work->presolve;
    const bool mip = ps->is_mip != 0;
    ps->on_working_copy = work != lp ? 1 : 0;
    ps->skip_word[0] = skip[0];
    ps->skip_word[1] = skip[1];
    ps->skip_word[2] = skip[2];
    ps->method = method == kPreMethodBenders && mip ? kPreMethodWrite : method;
    ps->caller_mode = caller_mode;
    ps->user_cols = lp->data->ncols;
    ps->p_preind = param_int(env, kParamPreInd);
    ps->p_prepass = param_int(env, kParamPrePass);
    ps->p_reduce = param_int(env, kParamReduce);
    ps->p_prelinear = param_int(env, kParamPreLinear);
    ps->p_aggind = param_int(env, kParamAggInd);
    ps->p_depind = param_int(env, kParamDepInd);
    ps->p_predual = param_int(env, kParamPreDual);
    ps->p_aggfill = param_long(env, kParamAggFill);
    ps->p_bndstrenind = param_int(env, kParamBndStrenInd);
    ps->p_opttarget = param_int(env, kParamOptTarget);
    ps->p_qpmakepsd = param_int(env, kParamQpMakePsd);
    ps->p_qtolin = param_int(env, kParamQtoLin);
    ps->sw_1092 = param_int(env, 1092);
    ps->sw_1059 = param_int(env, 1059);
    ps->sw_1069 = param_int(env, 1069);
    ps->sw_1060 = param_int(env, 1060);
    ps->sw_1061 = param_int(env, 1061);
    ps->sw_1094 = param_int(env, 1094);
    ps->sw_1070 = param_int(env, 1070);
    ps->sw_1072 = param_int(env, 1072);
    ps->sw_1071 = param_int(env, 1071);
    ps->sw_1091 = param_int(env, 1091);
    ps->mip_sw_2180 = param_int(env, 2180);
    if (method == kPreMethodBenders && ps->mip_sw_2180 == -1) ps->mip_sw_2180 = 4;
    ps->sw_1100 = param_int(env, 1100);
    ps->tol_1055 = param_dbl(env, 1055);
    ps->tol_2096 = param_dbl(env, 2096);
    ps->tol_2097 = param_dbl(env, 2097);
    ps->tol_1095 = param_dbl(env, 1095);
    ps->mip_sw_1042 = param_int(env, 1042);
    ps->bar_3031 = param_dbl(env, 3031);
    ps->qp_sw_1126 = param_int(env, 1126);
    ps->qp_sw_1125 = param_int(env, 1125);
    const std::int32_t load_duals = ps->qcp_duals, load_lost = ps->duals_unavailable;
    ps->qcp_duals = mip ? 0 : param_int(env, kParamCalcQcpDuals);
    if (!qcon) ps->qcp_duals = 0;
    ps->duals_unavailable = ps->qcp_duals == 0 ? 1 : 0;
    // The load took the quadratic constraints' decisions over from their
    // record (and freed it).
    if (ps->qc_info != nullptr) {
        ps->qcp_duals = load_duals;
        ps->duals_unavailable = load_lost;
    }
    ps->qp_use_factor = plan.use_factor;
    ps->qp_use_ldl = plan.use_ldl;
    ps->qp_lin_binary = plan.lin_binary;
    ps->qp_strict = plan.strict;
    ps->qp_convex = plan.convex;
    // A node problem whose parent holds a primal-feasible point says so.
    if (lp->base == nullptr || lp->base == lp) ps->node_kind = 0;
    else ps->node_kind = lp_solution_primal_feasible(lp->base) != 0 ? 2 : 1;
    ps->range_sw_1079 = qcon || ps->p_prelinear == 0 || plan.use_factor || plan.use_ldl || plan.lin_binary
                            ? 0
                            : param_int(env, 1079);
    if (mip) {
        const int c = param_int(env, kParamCoeRedInd);
        ps->p_coeredind = c == -1 ? 2 : c;
        ps->p_symmetry = param_int(env, kParamSymmetry);
    } else {
        ps->p_coeredind = 0;
        ps->p_symmetry = 0;
    }
    // Forming the dual needs a continuous linear problem of one's own.
    bool skip_keep = false;
    if (method != kPreMethodBenders && !mip && !qobj && !qcon &&
        (ps->p_predual != 0 || method == kAlgPrimal || method == kAlgDual || method == kAlgBarrier)) {
        ps->dual_mode = ps->p_predual;
        if (ps->p_predual == 1) {
            ps->keep_mode = kInStepOff;
            skip_keep = true;
        }
    } else {
        ps->dual_mode = -1;
    }
    if (!skip_keep) {
        const lp_data* d = lp->data;
        const bool ranged = d->ncols_rng > d->ncols;
        const bool keep = ps->p_preind != 0 && ps->range_sw_1079 == 0 && !qobj && !qcon && !mip && !ranged &&
                          lp->probtype != kProbNodeLp && (ps->p_reduce == 1 || ps->p_reduce == 2);
        ps->keep_mode = keep ? kInStepOn : kInStepOff;
    }
    ps->reform_flags = work->copy_mark;
    // Benders: the column partition the pass masks keep valid; range
    // columns belong to the master.
    if (method == kPreMethodBenders)
        if (const std::int32_t* part = bend_column_partition(work); part != nullptr) {
            const std::int32_t s = work->data->ncols;
            ps->benders_part = blk_calloc<std::int32_t>(env_allocator(env), std::max(ps->orig_cols, 1));
            if (ps->benders_part == nullptr) {
                qc_prep_free(env, &qc);
                return ZLMERR_NO_MEMORY;
            }
            std::copy(part, part + std::min(s, ps->orig_cols), ps->benders_part);
            ps->benders_count = ps->orig_cols;
            clk_charge(pre_counter(env), static_cast<std::uint64_t>(ps->orig_cols));
        }
    qc_prep_free(env, &qc);
    // Reference point: the caller's start (value 2) or the solution of a
    // clone solved without presolve (value 3).
    if (const int ref = param_int(env, 1085);
        (ref == 2 || ref == 3) && !qcon && ps->range_sw_1079 == 0 && ps->tol_2096 >= 1e20 &&
        !(qobj && method == kAlgBarrier))
        if (int rc = load_reference_point(env, work, ps, ref); rc != 0) return rc;
    // The LP driver asks for no threads and the state keeps its own empty
    // record; a caller that asks gets one monitor per thread, hidden
    // parameter 1154 limiting them (-1 none, 0 as many as the task allows).
    if (with_threads) {
        const int t = thr_threads_for_task(env, 3, nullptr);
        const int h = param_int(env, 1154);
        const int n = h == -1 ? 0 : h == 0 ? t : std::min(h, t);
        if (n >= 2)
            if (int rc = pre_threads_create(env, ps, n); rc != 0) return rc;
    }
    return 0;
}

}  // namespace

int pre_setup_state(zlmenv* env, zlmlp* lp, int method, int caller_mode, int with_threads) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    std::uint64_t skip[3];
    read_skip_words(env, method, skip);
    pre_free_state(env, lp);
    // The problem presolve works on: a reformulated working copy when the
    // problem asks for one, else the problem itself.
    zlmlp* work = lp;
    if (int rc = take_working_copy(env, lp, caller_mode, skip, &work); rc != 0) return rc;
    const int rc = setup_on(env, lp, work, method, caller_mode, with_threads, skip);
    if (work != lp) {
        // The state and the reformulation list move to the caller's
        // problem; the copy itself is not needed any more.
        if (work->presolve != nullptr) {
            {
                thr_state_registry_hold hold;
                lp->presolve = work->presolve;
                work->presolve = nullptr;
            }
            lp->presolve->orig_lb = lp->data->lb;
            lp->presolve->orig_ub = lp->data->ub;
            lp->presolve->user_cols = lp->data->ncols;
            lp->presolve->on_working_copy = 1;
        }
        pre_free_hook_list(env, lp);
        lp->reform_head = work->reform_head;
        lp->reform_tail = work->reform_tail;
        work->reform_head = work->reform_tail = nullptr;
        lp_free(env, &work);
    }
    return rc;
}

}  // namespace zelmo
