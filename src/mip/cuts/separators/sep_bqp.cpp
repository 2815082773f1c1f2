// BQP cuts of a linearised nonconvex QP. The LP point is mapped into the
// [0, 1] space of the boolean quadric polytope (y_j for the base columns,
// z_ij for the products); the McCormick inequalities are checked there
// directly and the zero-half separator runs on the polytope's 0-1 problem
// "bqplp" at that point. The cuts found map back into the problem's
// columns through the same affine change of variables, so they hold over
// the box the scaling used: the global one at the root, the node's below.
// At the root the point handed to the search moves in from an interior
// point of the polytope (in-out separation), which finds deeper cuts than
// separating the LP point alone.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/quadratic_cuts.hpp"
#include "mip/cuts/separators/zero_half.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/quadratic/miqp_bqp.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Separates the LP point of a product-linearised problem in scaled 0-1 coordinates and maps what
// it finds back. sep_bqp computes the scaled point U, calls separate_at at one or more points to
// fill a private pool, then passes the cuts to transform, which adds them to the shared set or the
// local pool. Scaling and mapping must use the same bounds l and u, or the cuts would not hold.
// The interior point and bqp_word live in the search controls and so carry over from one call to
// the next.
constexpr int kKindBqp = 19;
// Factors with a bound beyond this scale too badly for the polytope's
// inequalities to mean anything in the problem's columns.
constexpr double kBigBound = 1e5;
// A range at or below this counts as zero width: the scaled coordinate is left at 0 and range_of
// gives 1 to divide by.
constexpr double kTinyRange = 1e-5;
// Measured in the scaled space, where coordinates nominally run from 0 to 1, so it means the same
// for each product whatever its original bounds.
constexpr double kMcCormickViolation = 0.01;
constexpr int kInOutSteps = 4;

// Frees the private pool on each return path of sep_bqp.
struct pool_holder {
    zlmenv* env;
    cut_pool* pool = nullptr;
    ~pool_holder() { cpool_free(env, &pool); }
};

struct lp_holder {
    zlmenv* env;
    zlmlp* lp = nullptr;
    ~lp_holder() { lp_free(env, &lp); }
};

// The divisor of the scaling. Returning 1 for a tiny range avoids dividing by almost zero, and (x
// - l) / 1 is then itself at most about 1e-5, in line with the 0 that sep_bqp stores in U.
double range_of(const double* l, const double* u, std::int32_t j) {
    const double d = u[j] - l[j];
    return d > kTinyRange ? d : 1.0;
}

// One separation at point p over "bqplp": the McCormick checks, then
// zero-half on a private copy of its node LP that holds p as its solution.
int separate_at(zlmenv* env, const miqp_side_record* side, std::int32_t n, miqp_bqp* bqp, const double* p,
                int cut_limit, std::int64_t nonzero_limit, cut_pool* out, std::uint64_t* units) {
    // ind and val are shared with the add lambda, which sends their first len entries. Each check
    // has to fill them right before calling it.
    std::int32_t ind[3];
    double val[3];
    auto add = [&](int len, char sense, double rhs) -> int {
        int dup = 0, pos = 0, rej = 0;
        *units += 3;
        return cpool_add_cut_to_pool(env, out, kKindBqp, 0, len, sense, rhs, 1e75, ind, val, &dup, &pos, &rej);
    };
    for (std::int32_t a = 0; a < n; ++a) {
        *units += 7;
        for (std::int64_t e = side->term_begin[a]; e < side->term_begin[a] + side->term_count[a]; ++e) {
            *units += 2;
            const std::int32_t b = side->term_partner[e], w = side->term_product[e];
            // A pair is handled only from its smaller index, so one listed under both factors is
            // checked once. The same test drops squares, where b equals a, and terms without a
            // product column.
            if (w < 0 || b <= a) continue;
            *units += 3;
            int rc = 0;
            // Tests w >= a + b - 1. With a = b = 0.8 and w = 0.5 the left side is 1 - 0.8 + 0.5 -
            // 0.8 = -0.1, below -0.01, so -a - b + w >= -1 is added.
            if (1.0 - p[a] + p[w] - p[b] < -kMcCormickViolation) {
                ind[0] = a, ind[1] = b, ind[2] = w;
                val[0] = -1, val[1] = -1, val[2] = 1;
                rc = add(3, 'G', -1.0);
            }
            if (rc == 0 && p[w] < -kMcCormickViolation) {
                ind[0] = w, val[0] = 1;
                rc = add(1, 'G', 0.0);
            }
            // Tests w <= a, and the next block w <= b. At w = 0.6 and a = 0.5 the excess of 0.1
            // gives the cut w - a <= 0. The rc == 0 guards stop further adds once one has failed,
            // so the first error is what gets returned.
            if (rc == 0 && p[w] - p[a] > kMcCormickViolation) {
                ind[0] = a, ind[1] = w, val[0] = -1, val[1] = 1;
                rc = add(2, 'L', 0.0);
            }
            if (rc == 0 && p[w] - p[b] > kMcCormickViolation) {
                ind[0] = b, ind[1] = w, val[0] = -1, val[1] = 1;
                rc = add(2, 'L', 0.0);
            }
            if (rc != 0) return rc;
        }
    }
    zlmlp* problem = bqp->problem;
    // Without a polytope LP to work on, the McCormick cuts already in the pool are the whole
    // result, and that counts as success.
    if (problem == nullptr || problem->copy2 == nullptr || bqp->nrows <= 0) return 0;
    int rc = 0;
    lp_holder copy{env};
    // The solution vector is about to be overwritten with p, so the work happens on a clone and
    // the stored node LP keeps its own state.
    copy.lp = lp_clone_full(env, problem->copy2, &rc);
    if (copy.lp == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    if (rc != 0) return rc;
    // Has to come before the copy below, which writes into the solution arrays. If there is still
    // no x afterwards, the zero-half step is skipped without an error.
    if ((rc = lp_solution_prepare(env, copy.lp, kAlgFeasopt)) != 0) return rc;
    if (copy.lp->solution == nullptr || copy.lp->solution->x == nullptr) return 0;
    // p must have bqp->ncols entries, one for each column of the polytope LP and not merely for
    // those of the problem.
    std::copy_n(p, bqp->ncols, copy.lp->solution->x);
    mip_solve_state* state = problem->mip != nullptr ? problem->mip->solve_state : nullptr;
    cutgen_workspace* ws = nullptr;
    if ((rc = cutgen_ws_create(env, &ws, problem, copy.lp, state, 1, 0)) != 0) return rc;
    int cuts = 0;
    std::int64_t nz = 0;
    // The null cut set together with out sends the zero-half cuts to the same private pool as the
    // McCormick ones. The workspace is freed before rc is looked at.
    rc = sep_zerohalf(env, problem, copy.lp, state, ws, nullptr, cut_limit, nonzero_limit, nullptr, out, 0, &cuts,
                      &nz);
    cutgen_ws_free(env, &ws);
    return rc;
}

// A cut of the polytope in the problem's columns: y_m = (x_m - l_m)/D_m,
// z_w = (x_w - l_r x_m - l_m x_r + l_m l_r)/(D_m D_r) for w = x_m x_r.
int transform(zlmenv* env, const miqp_side_record* side, std::int32_t n, std::int32_t ncols, const cut_record* cut,
              const double* l, const double* u, std::vector<double>& g, std::vector<double>& c,
              std::vector<std::int32_t>& ind, std::vector<double>& val, cut_pool_set* set, cut_pool* local,
              int thread, int* cuts, std::int64_t* nonzeros, std::uint64_t* units) {
    // Scatters the sparse cut into c so that coefficients can be looked up by column while walking
    // the product terms.
    for (int k = 0; k < cut->nnz; ++k) c[static_cast<std::size_t>(cut->ind[k])] = cut->val[k];
    *units += 3 * static_cast<std::uint64_t>(cut->nnz);
    double rho = cut->rhs;
    for (std::int32_t m = 0; m < n; ++m) {
        *units += 5;
        if (side->term_count[m] <= 0) continue;
        const double dm = range_of(l, u, m);
        const double cm = c[static_cast<std::size_t>(m)];
        if (cm != 0.0) {
            // Adds instead of assigning, because a product with a smaller partner may already have
            // put a share into g[m]. The constant -c_m l_m / D_m moves to the right-hand side with
            // its sign turned.
            g[static_cast<std::size_t>(m)] += cm / dm;
            rho += cm * l[m] / dm;
        }
        for (std::int64_t e = side->term_begin[m]; e < side->term_begin[m] + side->term_count[m]; ++e) {
            *units += 9;
            const std::int32_t r = side->term_partner[e], w = side->term_product[e];
            // The same selection as in the scaling loop of sep_bqp: each product once, from its
            // smaller factor, squares left out.
            if (w < 0 || r <= m || w >= ncols) continue;
            const double cw = c[static_cast<std::size_t>(w)];
            if (cw == 0.0) continue;
            const double d = dm * range_of(l, u, r);
            // Expanding (x_m - l_m)(x_r - l_r) spreads one product coefficient over three columns
            // and a constant. The product column is met once, so its entry is assigned while the
            // two factors accumulate.
            g[static_cast<std::size_t>(w)] = cw / d;
            g[static_cast<std::size_t>(m)] -= l[r] * cw / d;
            g[static_cast<std::size_t>(r)] -= l[m] * cw / d;
            rho -= l[m] * l[r] * cw / d;
        }
    }
    // Clears just the touched entries, which is cheaper than wiping the whole vector for each cut.
    for (int k = 0; k < cut->nnz; ++k) c[static_cast<std::size_t>(cut->ind[k])] = 0.0;
    ind.clear();
    val.clear();
    *units += 2 * static_cast<std::uint64_t>(ncols);
    for (std::int32_t j = 0; j < ncols; ++j) {
        const double v = g[static_cast<std::size_t>(j)];
        if (v == 0.0) continue;
        g[static_cast<std::size_t>(j)] = 0.0;
        if (std::fabs(v) <= 1e-10) {
            rho -= v > 0.0 ? v * l[j] : v * u[j];
            continue;
        }
        ind.push_back(j);
        val.push_back(v);
    }
    if (ind.empty()) return 0;
    int dup = 0, pos = 0, rej = 0;
    const int len = static_cast<int>(ind.size());
    // With a set the cut goes to the shared pools under this thread, otherwise to the node's local
    // pool. The two calls take the right-hand side and the sense in a different order.
    const int rc = set != nullptr ? cpool_add_cut(env, set, thread, kKindBqp, cut->status, len, rho, 1e75,
                                                  cut->sense, ind.data(), val.data(), &dup, &pos, &rej)
                                  : cpool_add_cut_to_pool(env, local, kKindBqp, cut->status, len, cut->sense, rho,
                                                          1e75, ind.data(), val.data(), &dup, &pos, &rej);
    // Duplicates and rejected cuts are not counted, so *cuts tells how many were really added.
    if (rc == 0 && dup == 0 && rej == 0) {
        ++*cuts;
        *nonzeros += len;
    }
    return rc;
}

}  // namespace

int sep_bqp(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state, cutgen_workspace* ws,
            search_controls* ctl, int cut_limit, std::int64_t nonzero_limit, cut_pool_set* set, int thread,
            int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    if (cut_limit < 1 || nonzero_limit < 1) return 0;
    if (ws == nullptr || ctl == nullptr || miqp_has_qside(problem) == 0) return 0;
    // state is dereferenced without a test, so callers must pass one whenever ws and ctl are set
    // and the problem has a quadratic side.
    auto* bqp = static_cast<miqp_bqp*>(state->parts[kPartBqpLp].current);
    if (bqp == nullptr) return 0;
    // cutgen_setup and cutgen_local_bounds have to run before ws->lb_loc, ws->ub_loc and ws->xlp
    // are read below.
    if (int rc = cutgen_setup(env, ws, problem, node_lp, state); rc != 0) return rc;
    if (int rc = cutgen_local_bounds(env, ws, state, node_lp, ctl); rc != 0) return rc;
    const double* l = ws->lb_loc;
    const double* u = ws->ub_loc;
    const double* x = ws->xlp;
    if (l == nullptr || u == nullptr || x == nullptr) return 0;
    const miqp_side_record* side = problem->miqp_side;
    // The two LPs may differ in width, so columns are limited to those both have, and n further to
    // the base columns.
    const std::int32_t ncols = std::min(ws->ncols, bqp->ncols);
    const std::int32_t n = std::min(side->count_a, ncols);
    detclock* counter = clk_current(env);
    std::uint64_t units = 0;

    // The scaled point.
    std::vector<double> U(static_cast<std::size_t>(bqp->ncols), 0.0);
    for (std::int32_t j = 0; j < n; ++j) {
        units += 5;
        const double dj = u[j] - l[j];
        // Columns without terms or with almost no range keep the 0 from the initialisation.
        if (side->term_count[j] > 0 && dj > kTinyRange) U[static_cast<std::size_t>(j)] = (x[j] - l[j]) / dj;
        for (std::int64_t e = side->term_begin[j]; e < side->term_begin[j] + side->term_count[j]; ++e) {
            const std::int32_t r = side->term_partner[e], w = side->term_product[e];
            if (w < 0 || r < j || w >= ncols) continue;
            units += 3;
            if (r == j) continue;
            // One product with such a factor ends the whole separation, not just that term, and
            // the work done so far is charged first.
            if (std::fabs(l[j]) > kBigBound || std::fabs(u[j]) > kBigBound || std::fabs(l[r]) > kBigBound ||
                std::fabs(u[r]) > kBigBound) {
                clk_charge(counter, units);
                return 0;
            }
            const double dr = u[r] - l[r];
            // This is (x_w - l_r x_j - l_j x_r + l_j l_r) / (D_j D_r) regrouped. With x_j = 2 in
            // [1, 3], x_r = 2 in [0, 4] and x_w = 5 it gives ((0 - 2) * 1 + 5) / 8 = 0.375, while
            // the true product 4 would give 0.25.
            if (dj > kTinyRange && dr > kTinyRange)
                U[static_cast<std::size_t>(w)] = ((l[r] - x[r]) * l[j] + (x[w] - x[j] * l[r])) / (dj * dr);
        }
    }

    pool_holder found{env};
    if (int rc = cpool_create(env, 1000, 10000, kCutDupNone, 0, nullptr, &found.pool); rc != 0) return rc;
    // With a set the loop makes up to four in-out passes and then one at U itself; without a set
    // steps is 0 and only the pass at U runs.
    const int steps = set != nullptr ? kInOutSteps : 0;
    double lambda = 0.5;
    std::vector<double> point(static_cast<std::size_t>(bqp->ncols), 0.0);
    int status = 0;
    bool ended = false;
    for (int step = 0; step <= steps && status == 0 && !ended; ++step) {
        const bool in_out = step < steps;
        if (in_out) {
            // The interior point is kept between calls and rebuilt only when it does not exist yet
            // or bqp_word is -1.
            if (ctl->bqp_interior == nullptr || ctl->bqp_word == -1) {
                if (ctl->bqp_interior == nullptr &&
                    !mem_env_take(env, &ctl->bqp_interior, static_cast<std::int64_t>(bqp->ncols)))
                    return ZLMERR_NO_MEMORY;
                std::fill_n(ctl->bqp_interior, bqp->ncols, 0.0);
                for (std::int32_t j = 0; j < n; ++j) {
                    units += 5;
                    ctl->bqp_interior[j] = 0.5;
                    for (std::int64_t e = side->term_begin[j]; e < side->term_begin[j] + side->term_count[j]; ++e) {
                        const std::int32_t r = side->term_partner[e], w = side->term_product[e];
                        if (w < 0 || r < j || w >= ncols) continue;
                        units += 3;
                        // 0.25 is 0.5 * 0.5, so the start point satisfies the McCormick
                        // inequalities strictly: 0 < 0.25 < 0.5. Squares get 0 to agree with U,
                        // where they are never filled in.
                        ctl->bqp_interior[w] = r == j ? 0.0 : 0.25;
                    }
                }
                ctl->bqp_word = 0;
            }
            double dist = 0.0;
            for (std::int32_t j = 0; j < bqp->ncols; ++j) {
                const double a = U[static_cast<std::size_t>(j)], b = ctl->bqp_interior[j];
                // lambda is the weight of the LP point: 0.5 starts halfway, and values near 1 come
                // close to U.
                point[static_cast<std::size_t>(j)] = lambda * a + (1.0 - lambda) * b;
                dist += (a - b) * (a - b);
            }
            units += 5 * static_cast<std::uint64_t>(bqp->ncols);
            // The distance is taken from U to the interior point, not to the mixed point. When
            // they nearly coincide the break leaves the whole loop, the pass at U included, and
            // cuts from earlier steps are still mapped below.
            if (std::sqrt(dist) < 0.01) {
                ctl->bqp_word = 1;
                break;
            }
        } else {
            point = U;
            ctl->bqp_word = 0;
        }
        // The private pool gathers the cuts of every step: those found at
        // the in-out points are as valid as the final pass's and cut
        // deeper; clearing it per step threw them away whenever the last
        // separation found fewer.
        status = separate_at(env, side, n, bqp, point.data(), cut_limit, nonzero_limit, found.pool, &units);
        if (status != 0) break;
        const int count = cpool_live_count(found.pool);
        if (in_out) {
            // The count covers all steps so far. Twenty or more cuts end the loop; fewer move
            // lambda halfway to 1, as in 0.5, 0.75, 0.875. With none, the tested point becomes the
            // new interior point and lambda starts again at 0.5, so the next point still lies
            // nearer to U.
            if (count > 19) ended = true;
            else if (count > 0) lambda += (1.0 - lambda) / 2.0;
            else {
                std::copy_n(point.data(), bqp->ncols, ctl->bqp_interior);
                lambda = 0.5;
            }
        }
    }
    if (status != 0) {
        clk_charge(counter, units);
        return status;
    }

    if (cpool_live_count(found.pool) > 0) {
        cut_pool* local = nullptr;
        if (set == nullptr) {
            // The local pool is created on first need, sized to hold at least what was found, and
            // stays with the controls for later use.
            if (ctl->local_cut_pool == nullptr &&
                (status = cpool_create(env, std::max(1000, cpool_live_count(found.pool)),
                                       std::max<std::int64_t>(10000, cpool_live_nnz(found.pool)), kCutDupNone, 0,
                                       nullptr, &ctl->local_cut_pool)) != 0)
                return status;
            local = ctl->local_cut_pool;
        }
        // c is indexed by polytope columns and g by problem columns, hence the different lengths.
        // Both start at zero, as transform requires.
        std::vector<double> g(static_cast<std::size_t>(ncols), 0.0), c(static_cast<std::size_t>(bqp->ncols), 0.0);
        std::vector<std::int32_t> ind;
        std::vector<double> val;
        ind.reserve(static_cast<std::size_t>(ncols));
        val.reserve(static_cast<std::size_t>(ncols));
        for (int q = 0; q < found.pool->count && status == 0; ++q) {
            cut_record* r = nullptr;
            // Entries with a negative status are passed over, which is why the loop runs to count
            // and not to the live count.
            if (cpool_cut_at(found.pool, q, &r) != 0 || r == nullptr || r->status < 0) continue;
            status = transform(env, side, n, ncols, r, l, u, g, c, ind, val, set, local, thread, cuts, nonzeros,
                               &units);
        }
    }
    if (*cuts == 0) ctl->bqp_word = 1;
    clk_charge(counter, units);
    return status;
}

}  // namespace zelmo
