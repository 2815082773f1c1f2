// Quadratic constraints as propagation records. Each member column in turn
// is the variable of a one-dimensional quadratic inequality e x^2 + b x <= R
// whose other terms are bounded below by their minimum over the current box;
// b runs over an interval when the column has bilinear partners. Only the
// convex form is handled: a constraint with a negative normalised product
// coefficient tightens nothing.
#include <algorithm>
#include <cfenv>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {


namespace {

// The record keeps its own copy of the constraint's terms behind the nodes.
struct prop_qc_record {
    // The head stands first because the callbacks receive a prop_record pointer and cast it back
    // to this type.
    prop_record head;
    std::int32_t nmem;
    std::int32_t index;
    char sense;
    double rhs;
    std::int32_t linnz;
    std::int64_t quadnz;
    // These five pointers lead into the record's own block, past the nodes, so the arrays share
    // the block's lifetime and are not freed one by one.
    std::int32_t* linind;
    double* linval;
    std::int32_t* qrow;
    std::int32_t* qcol;
    double* qval;
};

// The nodes start right behind the struct, so this holds only for a record allocated with room for
// nmem nodes after it.
prop_col_node* qc_nodes(prop_qc_record* r) { return reinterpret_cast<prop_col_node*>(r + 1); }

// Relies on every node's column being filled in already; add_qc_record does that and sets the
// first watches itself.
void prop_qc_link(prop_record* rec, prop_engine* e, detclock* counter) {
    auto* r = reinterpret_cast<prop_qc_record*>(rec);
    prop_col_node* nodes = qc_nodes(r);
    for (std::int32_t k = 0; k < r->nmem; ++k) prop_watch_node(e, nodes[k].col, &nodes[k].head);
    clk_charge(counter, static_cast<std::uint64_t>(r->nmem));
}

// The return value is 0 even for an impossible constraint, because prop_quadratic_row signals that
// by crossing a column's bounds.
int prop_qc_propagate(prop_record* rec, prop_engine* e, std::int64_t, detclock* counter) {
    auto* r = reinterpret_cast<prop_qc_record*>(rec);
    prop_quadratic_row(e, r->nmem, qc_nodes(r), r->sense, r->linnz, r->linind, r->linval, r->quadnz, r->qrow,
                       r->qcol, r->qval, e->lb, e->ub, counter, r->rhs);
    return 0;
}

// There is no init callback in the second slot, unlike for linear rows: no activity is kept
// between runs, and each propagation sums the minima afresh from the current bounds.
const prop_ops prop_qc_ops = {prop_qc_link, nullptr, nullptr, nullptr, prop_qc_propagate};

// Adds the term's minimum to an interval end that an infinite partner bound
// has not yet made infinite for good.
void add_end(double* end, double value, bool infinite, double inf) {
    // Infinity has to stick: adding a later finite term to it would give a number that no longer
    // compares equal to the infinite mark, and the end would pass for a finite one.
    if (*end == inf) return;
    *end = infinite ? inf : *end + value;
}

// Builds one record; mark is a per-column scratch of -1 entries, left so.
int add_qc_record(zlmenv* env, prop_engine* e, std::int32_t* mark, std::int32_t index, char sense, double rhs,
                  std::int32_t linnz, const std::int32_t* linind, const double* linval, std::int64_t quadnz,
                  const std::int32_t* qrow, const std::int32_t* qcol, const double* qval) {
    if (e->nrecs >= e->rec_capacity) return ZLMERR_NO_MEMORY;
    // All indices are checked before mark is written, so these early returns leave the scratch at
    // -1 without any cleanup.
    for (std::int32_t k = 0; k < linnz; ++k)
        if (linind[k] < 0 || linind[k] >= e->ncols) return ZLMERR_COL_INDEX_RANGE;
    for (std::int64_t k = 0; k < quadnz; ++k)
        if (qrow[k] < 0 || qrow[k] >= e->ncols || qcol[k] < 0 || qcol[k] >= e->ncols) return ZLMERR_COL_INDEX_RANGE;
    std::int32_t nmem = 0;
    // The first appearance of a column gives it the next free position and repeats keep it. Linear
    // columns 4 and 7 with a product 7*9 get positions 0, 1 and 2, so nmem is 3 although four
    // entries were visited.
    auto visit = [&](std::int32_t j) {
        if (mark[j] < 0) mark[j] = nmem++;
    };
    for (std::int32_t k = 0; k < linnz; ++k) visit(linind[k]);
    for (std::int64_t k = 0; k < quadnz; ++k) visit(qrow[k]), visit(qcol[k]);
    std::uint64_t bytes = 0;
    const std::uint64_t nl = static_cast<std::uint64_t>(linnz), nq = static_cast<std::uint64_t>(quadnz);
    // Doubles are placed before the 32-bit integers so that they stay aligned without padding. The
    // integers are linind, qrow and qcol, hence nl + 2 * nq, plus one spare. A size that cannot be
    // formed is reported as lack of memory.
    const bool sized = mem_size_add1(&bytes, sizeof(prop_qc_record), 1) &&
                       mem_size_add1(&bytes, sizeof(prop_col_node), static_cast<std::uint64_t>(nmem)) &&
                       mem_size_add1(&bytes, sizeof(double), nl + nq) &&
                       mem_size_add1(&bytes, sizeof(std::int32_t), nl + 2 * nq + 1);
    int status = sized ? 0 : ZLMERR_NO_MEMORY;
    char* block = status == 0 ? static_cast<char*>(prop_alloc_block(env, e, bytes, &status)) : nullptr;
    if (block == nullptr) {
        // Resetting through the terms touches just the entries that were set, so the cost follows
        // the constraint's length and not the number of columns.
        for (std::int32_t k = 0; k < linnz; ++k) mark[linind[k]] = -1;
        for (std::int64_t k = 0; k < quadnz; ++k) mark[qrow[k]] = mark[qcol[k]] = -1;
        return status;
    }
    auto* r = reinterpret_cast<prop_qc_record*>(block);
    r->head.ops = &prop_qc_ops;
    r->head.state = kPropQuadratic;
    r->nmem = nmem;
    r->index = index;
    r->sense = sense;
    r->rhs = rhs;
    r->linnz = linnz;
    r->quadnz = quadnz;
    prop_col_node* nodes = qc_nodes(r);
    // The carving order must match the sizes added up above: nodes, linval, qval, linind, qrow,
    // qcol.
    r->linval = reinterpret_cast<double*>(nodes + nmem);
    r->qval = r->linval + nl;
    r->linind = reinterpret_cast<std::int32_t*>(r->qval + nq);
    r->qrow = r->linind + nl;
    r->qcol = r->qrow + nq;
    std::copy(linind, linind + nl, r->linind);
    std::copy(linval, linval + nl, r->linval);
    std::copy(qrow, qrow + nq, r->qrow);
    std::copy(qcol, qcol + nq, r->qcol);
    std::copy(qval, qval + nq, r->qval);
    // The number is taken before prop_add_record, since it is the one the nodes must carry to wake
    // this record.
    const std::int64_t rec = e->nrecs;
    prop_add_record(e, &r->head);
    // Clearing the mark after the first placement turns later appearances of the column into
    // no-ops, so each member is watched once, and it also brings the scratch back to -1.
    auto place = [&](std::int32_t j) {
        if (mark[j] < 0) return;
        prop_fill_node(&nodes[mark[j]], rec, j);
        prop_watch_node(e, j, &nodes[mark[j]].head);
        mark[j] = -1;
    };
    for (std::int32_t k = 0; k < linnz; ++k) place(linind[k]);
    for (std::int64_t k = 0; k < quadnz; ++k) place(qrow[k]), place(qcol[k]);
    clk_charge(clk_current(env), 2 * (nl + nq) + static_cast<std::uint64_t>(nmem));
    return 0;
}

}  // namespace

// Adds a single constraint given by its arrays. The terms are copied into the record, so the
// caller keeps ownership of the arrays and may release them after the call.
int prop_add_qc_record(zlmenv* env, prop_engine* e, std::int32_t index, char sense, double rhs,
                       std::int32_t linnz, const std::int32_t* linind, const double* linval,
                       std::int64_t quadnz, const std::int32_t* qrow, const std::int32_t* qcol,
                       const double* qval) {
    int status = 0;
    // Propagation takes its scratch from e->work, so the work arrays are requested before any
    // record that would need them exists.
    if (prop_work_arrays(env, e, e->lp, &status) == nullptr) return status;
    // The size is at least one entry, so a null result means failure even for a problem without
    // columns.
    auto* mark = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * std::max(e->ncols, 1)));
    if (mark == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(mark, mark + e->ncols, -1);
    status = add_qc_record(env, e, mark, index, sense, rhs, linnz, linind, linval, quadnz, qrow, qcol, qval);
    mem_free(env_allocator(env), mark);
    return status;
}

// Adds a record for each quadratic constraint of the problem. One mark array and one set of term
// buffers serve the whole loop, which works because add_qc_record copies the terms and leaves mark
// at -1. The first error ends the loop.
int prop_build_qcs(zlmenv* env, prop_engine* e, zlmlp* lp) {
    if (lp->qconstrs == nullptr) return 0;
    const int count = qcp_get_num_qconstrs(env, lp);
    if (count <= 0) return 0;
    int status = 0;
    if (prop_work_arrays(env, e, lp, &status) == nullptr) return status;
    mem_allocator* a = env_allocator(env);
    auto* mark = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * std::max(e->ncols, 1)));
    if (mark == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(mark, mark + e->ncols, -1);
    int lspace = 0, qspace = 0;
    std::int32_t* lind = nullptr;
    std::int32_t* qrow = nullptr;
    std::int32_t* qcol = nullptr;
    double* lval = nullptr;
    double* qval = nullptr;
    for (int q = 0; q < count && status == 0; ++q) {
        int linnz = 0, quadnz = 0, ls = 0, qs = 0;
        double rhs = 0;
        char sense = 'L';
        // A sizing call, then the call that reads the terms.
        status = qcp_get_qconstr(env, lp, &linnz, &quadnz, &rhs, &sense, lind, lval, 0, &ls, qrow, qcol, qval, 0,
                                 &qs, q);
        if (status < 0) status = -status;
        // With zero space offered, a negative surplus is the expected answer of the sizing call
        // and not an error.
        if (status == ZLMERR_NEGATIVE_SURPLUS) status = 0;
        if (status != 0) break;
        // The surplus is minus the missing space, which here is the whole length: ls = -5 with
        // lspace 3 grows the buffers to 5, and a later constraint of 4 terms reuses them.
        if (-ls > lspace || -qs > qspace) {
            lspace = std::max(lspace, -ls);
            qspace = std::max(qspace, -qs);
            // The old contents need not be kept, because the second call fills the buffers from
            // the start.
            mem_free_and_null(a, &lind), mem_free_and_null(a, &lval);
            mem_free_and_null(a, &qrow), mem_free_and_null(a, &qcol), mem_free_and_null(a, &qval);
            lind = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * (lspace + 1)));
            lval = static_cast<double*>(mem_env_alloc(env, sizeof(double) * (lspace + 1)));
            qrow = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * (qspace + 1)));
            qcol = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * (qspace + 1)));
            qval = static_cast<double*>(mem_env_alloc(env, sizeof(double) * (qspace + 1)));
            // Leaving by break and not by return lets the releases after the loop free the buffers
            // that were obtained.
            if (!lind || !lval || !qrow || !qcol || !qval) {
                status = ZLMERR_NO_MEMORY;
                break;
            }
        }
        status = qcp_get_qconstr(env, lp, &linnz, &quadnz, &rhs, &sense, lind, lval, lspace, &ls, qrow, qcol, qval,
                                 qspace, &qs, q);
        if (status < 0) status = -status;
        if (status == 0)
            status = add_qc_record(env, e, mark, q, sense, rhs, linnz, lind, lval, quadnz, qrow, qcol, qval);
    }
    mem_free_and_null(a, &lind), mem_free_and_null(a, &lval);
    mem_free_and_null(a, &qrow), mem_free_and_null(a, &qcol), mem_free_and_null(a, &qval);
    mem_free(a, mark);
    return status;
}

// The first two passes collect, per column, its coefficients and its own share of the total
// minimum M. The third takes that share out of M again, which leaves the room R for the column's
// own inequality. The six work arrays must be zero for the members on entry and are zero again on
// both ways out, so the next constraint can use them.
void prop_quadratic_row(prop_engine* e, std::int32_t nmem, prop_col_node* members, char sense,
                        std::int32_t linnz, const std::int32_t* linind, const double* linval,
                        std::int64_t quadnz, const std::int32_t* qrow, const std::int32_t* qcol,
                        const double* qval, double* lb, double* ub, detclock* counter, double rhs) {
    double** w = e->work;
    // Indexed by column: cw is the linear coefficient, ew the coefficient of the square, lmin and
    // qmin the column's shares of M from linear terms and products, and wlo and whi the range of
    // the coefficient that its bilinear partners give it.
    double* cw = w[0];
    double* ew = w[1];
    double* lmin = w[2];
    double* qmin = w[3];
    double* wlo = w[4];
    double* whi = w[5];
    const bool directed = e->directed_rounding != 0;
    const int caller_mode = std::fegetround();
    // Whatever way the routine is left, the caller's mode comes back.
    const prop_round_guard restore_on_exit(caller_mode);
    // Any sense other than 'L' is negated into the <= form, so x^2 >= 4 is handled as -x^2 <= -4
    // and then stops at the negative product coefficient.
    const double s = sense == 'L' ? 1.0 : -1.0;
    auto clear_members = [&] {
        for (std::int32_t k = 0; k < nmem; ++k) {
            const std::int32_t j = members[k].col;
            cw[j] = ew[j] = lmin[j] = qmin[j] = wlo[j] = whi[j] = 0;
        }
    };
    // Without directed rounding, a bound within one kPropUp factor of the limit already counts as
    // infinite.
    auto linf = [&](double l) { return directed ? l <= -kPropInf : l * kPropUp <= -kPropInf; };
    auto uinf = [&](double u) { return directed ? u >= kPropInf : u * kPropUp >= kPropInf; };
    // Without directed rounding, finite bounds are moved slightly outward, so the minima built
    // from them err on the low side.
    auto widen_l = [&](double l) { return directed ? l : l * (l < 0 ? kPropUp : kPropDown); };
    auto widen_u = [&](double u) { return directed ? u : u * (u <= 0 ? kPropDown : kPropUp); };
    // Sums of minima round downward in directed mode (the mode restored at
    // every exit and around each bound operation).
    if (directed) std::fesetround(FE_DOWNWARD);
    double M = 0;
    std::int64_t N = 0;
    // 1. Linear terms.
    for (std::int32_t k = 0; k < linnz; ++k) {
        const std::int32_t j = linind[k];
        const double c = s * linval[k];
        cw[j] += c;
        if (c == 0) continue;
        // A term c*x is smallest at the lower bound for positive c and at the upper bound for
        // negative c: -2x over [1, 5] contributes -10.
        const double bound = c > 0 ? lb[j] : ub[j];
        if (c > 0 ? linf(bound) : uinf(bound)) {
            // Infinite minima are counted and kept out of M, so M remains a usable finite sum for
            // the one column that may own the single infinite term.
            ++N;
            lmin[j] = kPropInf;
        } else {
            const double t = c * (c > 0 ? widen_l(bound) : widen_u(bound));
            M += t;
            lmin[j] = t;
        }
    }
    // 2. Products.
    for (std::int64_t k = 0; k < quadnz; ++k) {
        const std::int32_t r = std::min(qrow[k], qcol[k]), q = std::max(qrow[k], qcol[k]);
        const double d = s * qval[k];
        // The linear pass has already filled the work arrays, so they must be cleared before
        // leaving, or their values would leak into the next constraint.
        if (d < 0) {
            clear_members();
            if (directed) std::fesetround(caller_mode);
            clk_charge(counter, 6 * static_cast<std::uint64_t>(linnz));
            return;
        }
        if (r != q) {
            const double lr = widen_l(lb[r]), ur = widen_u(ub[r]);
            const double lq = widen_l(lb[q]), uq = widen_u(ub[q]);
            const bool lr_inf = linf(lb[r]), ur_inf = uinf(ub[r]);
            const bool lq_inf = linf(lb[q]), uq_inf = uinf(ub[q]);
            if (d > 0) {
                // Each partner sees the product as a linear term whose coefficient is d times the
                // other column: with d = 2 and x_r in [1, 3], x_q gains a coefficient range of [2,
                // 6].
                add_end(&wlo[q], d * lr, lr_inf, -kPropInf);
                add_end(&whi[q], d * ur, ur_inf, kPropInf);
                add_end(&wlo[r], d * lq, lq_inf, -kPropInf);
                add_end(&whi[r], d * uq, uq_inf, kPropInf);
            } else {
                add_end(&wlo[q], 0, ur_inf, -kPropInf);
                add_end(&whi[q], 0, lr_inf, kPropInf);
                add_end(&wlo[r], 0, uq_inf, -kPropInf);
                add_end(&whi[r], 0, lq_inf, kPropInf);
            }
            // The product alone falls without limit when an infinite end of
            // one column meets a side of the other of the opposite sign. The
            // sums of the coefficient ranges above do not always show it (a
            // product with a negative range can cancel this one's positive
            // end), and its minimum entered as a huge finite number would
            // then cancel out of the residuals to no precision at all.
            const bool product_unbounded = (lr_inf && ub[q] > 0) || (ur_inf && lb[q] < 0) ||
                                           (lq_inf && ub[r] > 0) || (uq_inf && lb[r] < 0);
            // Besides this product alone, the coefficient range summed so far for q is tested: an
            // infinite end of q against a coefficient of the unfavourable sign, or the reverse,
            // also has no finite minimum.
            const bool unbounded = product_unbounded || (lq_inf && whi[q] > 0) ||
                                   (lb[q] < 0 && whi[q] >= kPropInf) || (uq_inf && wlo[q] < 0) ||
                                   (ub[q] > 0 && wlo[q] <= -kPropInf);
            if (unbounded) {
                qmin[r] = qmin[q] = -kPropInf;
                // A count this large makes the examine test fail for every member, so nothing is
                // tightened, while the third pass still runs and clears the work arrays.
                N = 2100000000;
                break;
            }
            // A product over a box takes its minimum at a corner. With d = 2, x_r in [1, 3] and
            // x_q in [-1, 4] the corners give -2, 8, -6 and 24, so m is -6.
            double m = std::min(std::min(d * lr * lq, d * lr * uq), std::min(d * ur * lq, d * ur * uq));
            if (m > 0 && ((lb[q] <= 0 && 0 <= ub[q]) || (lb[r] <= 0 && 0 <= ub[r]))) m = 0;
            // The same minimum is entered for both columns but once in M, because each of them
            // takes the whole product out again when its own turn comes.
            qmin[r] += m;
            qmin[q] += m;
            M += directed ? m : m * (m >= 0 ? kPropDown : kPropUp);
        } else {
            ew[r] = d;
            // A square is smallest at the end nearest zero, or 0 when the range holds zero: 3x^2
            // gives 12 over [2, 5] and also over [-5, -2].
            double m = 0;
            if (lb[r] > 0) m = d * lb[r] * lb[r];
            else if (ub[r] < 0) m = d * ub[r] * ub[r];
            qmin[r] += m;
            M += directed ? m : m * kPropDown;
        }
    }
    clk_charge(counter, 6 * static_cast<std::uint64_t>(linnz) + 6 * static_cast<std::uint64_t>(quadnz) +
                            4 * static_cast<std::uint64_t>(nmem));
    // 3. Tightening, member by member.
    bool infeasible = false;
    // The value is computed and stored before the mode goes back to downward, which the
    // surrounding sums and lower bounds rely on.
    auto up = [&](auto f) {
        if (!directed) return f();
        std::fesetround(FE_UPWARD);
        const double v = f();
        std::fesetround(FE_DOWNWARD);
        return v;
    };
    // A larger root widens the interval at both ends, so rounding it upward suits lo as well as
    // hi.
    auto root = [&](double D) {
        return directed ? up([&] { return std::sqrt(D) * kPropUp; }) : std::sqrt(D);
    };
    // The bound operations run in the caller's rounding mode, and downward rounding resumes
    // afterwards. A candidate no tighter than the current bound is dropped.
    auto apply = [&](std::int32_t j, double lo, double hi, bool have) {
        if (!have) return;
        if (directed) std::fesetround(caller_mode);
        if (hi < ub[j]) round_upper_bound_by_type(e, j, hi);
        if (lo > lb[j]) round_bound_by_type(e, j, lo);
        if (directed) std::fesetround(FE_DOWNWARD);
    };
    for (std::int32_t k = 0; k < nmem; ++k) {
        const std::int32_t j = members[k].col;
        // With one infinite minimum, just the column that owns it has finite room: in x + y^2 <= 4
        // with x unbounded below, x gets the bound 4 while y gets nothing.
        const bool examine = !infeasible && (N == 0 || (N == 1 && lmin[j] >= kPropInf));
        if (examine) {
            // An infinite own minimum was never added to M, so there is nothing to take out.
            const double own = lmin[j] >= kPropInf ? 0.0 : lmin[j];
            // M still holds the minima from the start of the call even when earlier members were
            // tightened since. Those are lower than the present ones, so R is at worst too large
            // and the bound weaker, not wrong.
            double R = up([&] { return s * rhs - (M - own - qmin[j]); });
            // The others' minima meet the side at a point that holds the row
            // exactly (x = min(-4 x2 + 3 x5, -1) and y = |x| met it with no
            // room at all), but their rounded sum overshoots it by a few
            // units in the last place: a room short by no more than the
            // feasibility tolerance is no room, not an impossible row.
            if (R < 0 && R >= -e->feas_tol * std::max({1.0, std::fabs(rhs), std::fabs(M)})) R = 0;
            const double c = cw[j], ej = ew[j];
            const double bm = c + wlo[j], bp = c + whi[j];
            double lo = -kPropInf, hi = kPropInf;
            bool have = false;
            auto quad_roots = [&](double b, double bl, double bh) {
                // e x^2 + b x <= R: the roots of the widest interval.
                const double D = up([&] { return b * b + 4 * ej * R; });
                if (D < 0) {
                    infeasible = true;
                    return;
                }
                const double sq = root(D);
                hi = up([&] { return (-bl + sq) / (2 * ej); });
                lo = (-bh - sq) / (2 * ej);
                have = true;
            };
            if (ej == 0) {
                // The whole coefficient range is negative, so dividing turns the inequality into a
                // lower bound, and the weakest quotient is taken: for b in [-3, -2], R = -6 gives
                // 2 through bm, and R = 6 gives -3 through bp.
                if (bm <= 1e-10 && bp < -1e-10) {
                    lo = R / (R <= 0 ? bm : bp);
                    have = true;
                } else if (bm > 1e-10) {
                    // The mirrored case for a positive range: for b in [2, 3], R = 6 gives 3
                    // through bm, and R = -6 gives -2 through bp. A range that reaches across zero
                    // enters neither branch and yields no bound.
                    hi = up([&] { return R / (R <= 0 ? bp : bm); });
                    have = true;
                }
            } else if (ej > 0 && wlo[j] == 0 && whi[j] == 0) {
                // Without a linear part the interval is symmetric: 2x^2 <= 8 gives [-2, 2].
                if (c == 0) {
                    if (R < 0) {
                        infeasible = true;
                    } else {
                        const double sq = directed ? up([&] { return std::sqrt(R / ej) * kPropUp; }) : std::sqrt(R / ej);
                        hi = sq;
                        lo = -sq;
                        have = true;
                    }
                } else {
                    quad_roots(c, c, c);
                }
            } else if (ej > 0) {
                // For x >= 0 the smallest coefficient makes b x smallest and so covers every other
                // one; for x <= 0 the largest does. That is why one finite end of the range is
                // enough in these two cases.
                if (lb[j] >= 0 && wlo[j] > -kPropInf) quad_roots(bm, bm, bm);
                else if (ub[j] <= 0 && whi[j] < kPropInf) quad_roots(bp, bp, bp);
                else if (ub[j] > 0 && wlo[j] > -kPropInf && whi[j] < kPropInf)
                    quad_roots(std::max(std::fabs(bm), std::fabs(bp)), bm, bp);
            }
            if (!infeasible) apply(j, lo, hi, have);
        }
        // This runs for members that were not examined too, also after infeasibility was found,
        // because the work arrays must be zero for the next constraint.
        cw[j] = ew[j] = lmin[j] = qmin[j] = wlo[j] = whi[j] = 0;
    }
    if (directed) std::fesetround(caller_mode);
    // 4. An impossible one-dimensional inequality shows as crossing bounds
    // of the last member, which the column phase reports.
    if (infeasible && nmem > 0) {
        const std::int32_t j = members[nmem - 1].col;
        // A finite bound is kept and the other placed one beyond it, so [2, 7] becomes [2, 1].
        // With both infinite the pair becomes lb = 1 and ub = -1.
        if (lb[j] > -kPropInf) ub[j] = lb[j] - 1;
        else if (ub[j] >= kPropInf) ub[j] = -1, lb[j] = 1;
        else lb[j] = ub[j] + 1;
        // The bounds were written directly and not through the rounding helpers, so the column is
        // queued here by hand for the crossing to be noticed.
        prop_queue_push(e->col_queue, j);
    }
}

}  // namespace zelmo
