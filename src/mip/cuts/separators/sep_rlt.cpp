// Reformulation-linearisation cuts of a linearised nonconvex QP: a row
// of the LP multiplied by a column x_j whose sign its bounds fix (or any
// equality row) is linear in the product columns that stand for x_j x_k;
// a product without a column is bounded through x_k's bounds. The cuts
// are valid over the box the bounds describe: the global one at the root,
// the node's below it (those go to the node's local pool).
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/separators/quadratic_cuts.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// The kind both pool calls tag these cuts with.
constexpr int kKindRlt = 20;
// Bounds of this magnitude or more count as infinite, so they cannot stand in for a column that
// has no product with x_j.
constexpr double kBigBound = 1e7;

struct rlt_cut {
    std::vector<std::int32_t> ind;
    std::vector<double> val;
    double maxc = 0.0, minc = 0.0;
    // Must run before the first add of a row: minc starts at 0 in a fresh object and no
    // coefficient could raise it, while 1e300 lets the first one set it.
    void clear() {
        ind.clear();
        val.clear();
        maxc = 0.0;
        minc = 1e300;
    }
    void add(std::int32_t k, double a) {
        ind.push_back(k);
        val.push_back(a);
        maxc = std::max(maxc, std::fabs(a));
        minc = std::min(minc, std::fabs(a));
    }
};

}  // namespace

// For each multiplier column j, the product columns of its partners go into map; each row is then
// rewritten over them, tested at the LP point and sent to a pool. A row yields at most one cut.
// Limits are tested before each row, so the last cut may carry *nonzeros past nonzero_limit.
// Returns 0 or the code of the first call that failed.
int sep_rlt(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state, cutgen_workspace* ws,
            search_controls* ctl, int cut_limit, std::int64_t nonzero_limit, cut_pool_set* set, int thread, int root,
            int* cuts, std::int64_t* nonzeros) {
    *cuts = 0;
    *nonzeros = 0;
    const miqp_side_record* side = problem != nullptr ? problem->miqp_side : nullptr;
    if (cut_limit < 1 || nonzero_limit < 1 || ws == nullptr || side == nullptr || side->term_begin == nullptr)
        return 0;
    if (int rc = cutgen_setup(env, ws, problem, node_lp, state); rc != 0) return rc;
    if (ws->nrows <= 0) return 0;
    const double* lb = ws->lb_glob;
    const double* ub = ws->ub_glob;
    if (!root) {
        if (int rc = cutgen_local_bounds(env, ws, state, node_lp, ctl); rc != 0) return rc;
        lb = ws->lb_loc;
        ub = ws->ub_loc;
    }
    const double* x = ws->xlp;
    if (x == nullptr || lb == nullptr || ub == nullptr) return 0;
    // Indices from n on are treated as product columns; map covers just those below n.
    const std::int32_t n = std::min(side->count_a, ws->ncols);
    detclock* counter = clk_current(env);
    std::vector<std::int32_t> map(static_cast<std::size_t>(n), -1);
    rlt_cut cut;
    cut.ind.reserve(static_cast<std::size_t>(n) + 1);
    cut.val.reserve(static_cast<std::size_t>(n) + 1);
    std::uint64_t units = 0;
    cut_pool* local = nullptr;
    // Sends the row in cut to the pool. Its rhs is 0 because multiplying by x_j turns the row's
    // constant into a coefficient of x_j.
    auto add = [&](char sense, int* counted) -> int {
        *counted = 0;
        // Coefficients spread over more than six orders of magnitude are refused: 2e6 beside 1 is
        // dropped, 5e5 beside 1 stays.
        if (cut.maxc > 1e6 * cut.minc) return 0;
        int dup = 0, position = 0, rejected = 0;
        const int len = static_cast<int>(cut.ind.size());
        int rc = 0;
        if (root) {
            rc = cpool_add_cut(env, set, thread, kKindRlt, 1, len, 0.0, 1e75, sense, cut.ind.data(), cut.val.data(),
                               &dup, &position, &rejected);
        } else {
            // The node cut loop turns the controls' local pool into rows of
            // this node's LP alone.
            if (ctl == nullptr) return 0;
            // Created by the first cut that needs it and left in the controls, so later calls with
            // the same controls add to the same pool.
            if (ctl->local_cut_pool == nullptr &&
                (rc = cpool_create(env, 1000, 10000, -2, 0, nullptr, &ctl->local_cut_pool)) != 0)
                return rc;
            local = ctl->local_cut_pool;
            rc = cpool_add_cut_to_pool(env, local, kKindRlt, 1, len, sense, 0.0, 1e75, cut.ind.data(), cut.val.data(),
                                       &dup, &position, &rejected);
        }
        // Duplicates and rejected cuts use up neither limit.
        if (rc == 0 && dup == 0 && rejected == 0) {
            ++*cuts;
            *nonzeros += len;
            *counted = 1;
        }
        return rc;
    };
    for (std::int32_t j = 0; j < n && *cuts < cut_limit && *nonzeros < nonzero_limit; ++j) {
        units += 4;
        const std::int32_t q = side->term_count[j];
        if (q <= 0 || ub[j] - lb[j] <= 1e-10) continue;
        const std::int64_t b = side->term_begin[j];
        for (std::int64_t p = b; p < b + q; ++p) map[static_cast<std::size_t>(side->term_partner[p])] = side->term_product[p];
        units += static_cast<std::uint64_t>(n) / 2 + 3 * static_cast<std::uint64_t>(q);
        // With a fixed sign, sigma is the sign of x_j and turns violations of flipped rows
        // positive. When x_j can take both signs it is 1, and just the sign-free equality form is
        // reached.
        const double sigma = ub[j] > 0.0 ? 1.0 : -1.0;
        const bool nonneg = lb[j] >= 0.0;
        const bool fixed_sign = nonneg || ub[j] <= 0.0;
        for (std::int32_t i = 0; i < ws->nrows && *cuts < cut_limit && *nonzeros < nonzero_limit; ++i) {
            units += 3;
            const char sense = ws->sense[i];
            if (sense != 'E' && sense != 'L' && sense != 'G') continue;
            const std::int64_t rb = ws->row_beg[i];
            std::int64_t re = ws->row_end[i];
            // The sense of the cut takes over the slack's role, and the slack has no product with
            // x_j. This relies on the slack being the row's last entry.
            if (sense != 'E' && re > rb) --re;  // the slack
            const auto len = static_cast<std::int64_t>(re - rb);
            // Nearly all the row's columns must have a product with x_j. With q = 9 a row of 10
            // entries passes (0.9 * 10 = 9) and one of 11 does not (9.9).
            if (len - 5 > q || 0.9 * static_cast<double>(len) > q) continue;
            // Multiplying an inequality by x_j keeps or flips its sense by the sign of x_j, so an
            // unknown sign leaves just equalities.
            if (sense != 'E' && !fixed_sign) continue;
            double k_rhs = ws->rhs[i], hi_sum = 0.0, lo_sum = 0.0;
            bool hi_ok = true, lo_ok = true, substituted = false, dropped = false;
            cut.clear();
            for (std::int64_t e = rb; e < re && !dropped; ++e) {
                units += 5;
                const std::int32_t k = ws->row_ind[e];
                const double a = ws->row_val[e];
                // A fixed x_k makes x_j x_k linear in x_j: with rhs 10 and 3 x_k fixed at x_k = 2,
                // k_rhs becomes 4. Tested first, so a fixed product column does not drop the row.
                if (ub[k] - lb[k] <= 1e-10) {
                    k_rhs -= a * lb[k];
                } else if (k >= n) {
                    dropped = true;  // a product column (of a cut row): no column for its product with x_j
                } else if (map[static_cast<std::size_t>(k)] >= 0) {
                    cut.add(map[static_cast<std::size_t>(k)], a);
                } else if (fixed_sign) {
                    // hi_sum collects the largest activity of the replaced columns, for the 'G'
                    // form, and lo_sum the smallest, for the 'L' form. For 2 x_k with x_k in [1,
                    // 4] they gain 8 and 2. One infinite side rules out its own form; two drop the
                    // row.
                    const bool hi_use = a > 0.0 ? ub[k] < kBigBound : lb[k] > -kBigBound;
                    const bool lo_use = a > 0.0 ? lb[k] > -kBigBound : ub[k] < kBigBound;
                    if (!hi_use && !lo_use) {
                        dropped = true;
                        break;
                    }
                    if (hi_use) hi_sum += a > 0.0 ? a * ub[k] : a * lb[k];
                    else hi_ok = false;
                    if (lo_use) lo_sum += a > 0.0 ? a * lb[k] : a * ub[k];
                    else lo_ok = false;
                    substituted = true;
                } else {
                    dropped = true;
                }
            }
            if (dropped || cut.ind.empty()) {
                units += 1;
                continue;
            }
            // Activity of the product part at the LP point, without the x_j term that depends on
            // the form.
            double s = 0.0;
            for (std::size_t t = 0; t < cut.ind.size(); ++t) s += cut.val[t] * x[cut.ind[t]];
            units += 3 * cut.ind.size();
            const std::size_t base = cut.ind.size();
            // The cut with x_j's coefficient -kk joined, sign 'E', 'L' or 'G';
            // counted when added.
            auto try_form = [&](double kk, char form, double viol_sign, int* counted) -> int {
                *counted = 0;
                cut.ind.resize(base);
                cut.val.resize(base);
                double st = s;
                if (std::fabs(kk) > 1e-13) {
                    cut.add(j, -kk);
                    st -= kk * x[j];
                }
                if (form == 'E') {
                    if (std::fabs(st) / cut.maxc <= 1e-5) return 0;
                    return add('E', counted);
                }
                // Violation relative to the largest coefficient. With x_j = 0.5 >= 0, s = 3 and kk
                // = 4, st is 3 - 2 = 1; an 'L' form is violated by 1 / 4 if 4 is the largest
                // coefficient.
                if (viol_sign * st * sigma / cut.maxc <= 1e-5) return 0;
                // A nonpositive x_j reverses the inequality.
                const char out = form == 'L' ? (nonneg ? 'L' : 'G') : (nonneg ? 'G' : 'L');
                return add(out, counted);
            };
            int counted = 0;
            // Without replaced columns the product of an equality is exact, holds for either sign
            // of x_j and can be violated on both sides.
            if (sense == 'E' && !substituted) {
                if (int rc = try_form(k_rhs, 'E', 1.0, &counted); rc != 0) return rc;
            } else {
                bool done = false;
                // Replaced columns contribute at least lo_sum, so for x_j >= 0 the products are at
                // most (k_rhs - lo_sum) x_j. An equality with replaced columns splits into this
                // form and the 'G' one below, which is tried only if this one is not violated.
                if ((sense == 'L' || sense == 'E') && lo_ok) {
                    const double kk = k_rhs - lo_sum;
                    if ((s - x[j] * kk) * sigma > 0.0) {
                        if (int rc = try_form(kk, 'L', 1.0, &counted); rc != 0) return rc;
                        done = true;
                    }
                }
                if (!done && (sense == 'G' || sense == 'E') && hi_ok) {
                    const double kk = k_rhs - hi_sum;
                    if ((x[j] * kk - s) * sigma > 0.0) {
                        if (int rc = try_form(kk, 'G', -1.0, &counted); rc != 0) return rc;
                    }
                }
            }
            units += counted ? 3 : 1;
        }
        // Resets just the entries set for this j, so that the next column does not see its
        // products, without a pass over all n.
        for (std::int64_t p = b; p < b + q; ++p) map[static_cast<std::size_t>(side->term_partner[p])] = -1;
    }
    clk_charge(counter, units);
    return 0;
}

}  // namespace zelmo
