// Cone cuts over the lifted rows of a MIQCP. A lifted cone row reads
// -a x_h + sum c_k y_k <= 0 with y_k standing for x_k^2 / x_h, so the cone
// holds exactly when every term sits on its rotated cone x_k^2 <= y_k x_h.
// One tangent per violated term, taken where the row's point is moved onto
// the cone surface (x_h replaced by the norm N = sqrt(sum c_k x_k^2 / a),
// y_k by x_k^2 / N), is the cut: 2u x_k - (R + A) y_k + (R - A) x_h <= 0
// with R = (N - x_k^2/N)/2 and A = sqrt(u^2 + R^2), the gradient cut of
// the rotated cone written as the second-order cone
// ||(x_k, (y_k - x_h)/2)|| <= (y_k + x_h)/2. A square column s standing
// for x^2 gets the tangent 2u x - s <= u^2. Both are valid wherever the
// definitions hold, so they never cut off a point that satisfies the cone.
//
// A square column s of a column x that a binary z switches off (z = 0
// forces x = 0, x >= 0) takes the perspective form 2u x - s - u^2 z <= 0:
// at z = 1 the tangent, at z = 0 the bound s >= 0, and tighter than the
// tangent wherever z is fractional.
//
// Without tangents a row gets one gradient cut over its base columns: the
// row's form f(x) = sum c_k x_k^2 + (linear part) is convex over a
// headless row, so f(P) + grad f(P) (x - P) <= 0 holds wherever f <= 0;
// over a row with a head, P is the point moved onto the cone surface and
// the cut is the cone's supporting half-space sum c_k P_k x_k <= a N x_h.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/cuts/cone/cone_cuts.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/presolve/propagation/cone_record.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "mip/quadratic/qconstr_lift.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kSmallBase = 1e-6;    // u^2 below this gives no tangent
constexpr double kNormFloor = 1e-10;
constexpr double kRelaxedFloor = -1e8;
constexpr double kMinRelViolation = 1e-5;
constexpr double kZeroLower = 1e-10;         // a switched column's lower bound
constexpr double kPerspectiveFloor = 1e-9;

bool row_accepted(int mode, double k, double tol) {
    if (mode == kConeModeAlways) return true;
    if (mode == kConeModeRelaxed) return k > kRelaxedFloor;
    return k > tol;
}

// A term's violation is measured in x^2 units: small bases get a larger
// share so that a tangent at u = 0.01 is not asked for a violation of
// 1e-6 in u^2.
double term_tolerance(double tol, double u) {
    const double a = std::fabs(u);
    return a < 1.0 ? tol / std::max(0.01, a) : tol;
}

}  // namespace

double miqp_cone_cut_finish(const double* x, int* count, int* ind, double* val, bool prune, double* range,
                            double rhs, double rel_floor, double abs_floor) {
    double big = 0.0;
    for (int k = 0; k < *count; ++k) big = std::max(big, std::fabs(val[k]));
    const double r = std::max({abs_floor, std::fabs(rhs), big});
    int n = 0;
    for (int k = 0; k < *count; ++k) {
        const double a = std::fabs(val[k]);
        if (prune && a <= rel_floor * r && a <= 0.001) continue;
        ind[n] = ind[k];
        val[n] = val[k];
        ++n;
    }
    *count = n;
    double act = -rhs, t = 0.0, u = 1e300;
    for (int k = 0; k < n; ++k) {
        act += val[k] * x[ind[k]];
        t = std::max(t, std::fabs(val[k]));
        u = std::min(u, std::fabs(val[k]));
    }
    if (n == 0 || u <= 1e-13) {
        *count = 0;
        *range = 1.0;
        return 0.0;
    }
    *range = t / u;
    return act / std::max(t, r);
}

int miqp_cone_cuts_lift(zlmenv* env, const zlmlp* problem, cut_pool* pool, const double* x, double ratio_limit,
                        int mode, double tol, cone_cut_counts* out, bool tangents, const cone_lift_switches* sw) {
    cone_cut_counts counts;
    if (out != nullptr) *out = counts;
    const qconstr_lift* r = miqp_lift_of(problem);
    if (r == nullptr || pool == nullptr || x == nullptr) return 0;
    const std::int32_t base = r->word1;
    std::vector<char> squared(static_cast<std::size_t>(std::max(r->n_first, 1)), 0);
    std::uint64_t work = 0;
    int status = 0;
    auto add_cut = [&](int len, int* ind, double* val, double rhs, bool prune, double floor) {
        double range = 1.0;
        const double rel = miqp_cone_cut_finish(x, &len, ind, val, prune, &range, rhs, prune ? floor : 0.1, 0.0);
        if (len == 0 || range > ratio_limit || (mode < kConeModeRelaxed && rel <= kMinRelViolation)) return false;
        int dup = 0;
        status = cpool_add_cut_to_pool(env, pool, kCutCone, 0, len, 'L', rhs, 1e75, ind, val, &dup, nullptr, nullptr);
        if (status != 0 || dup != 0) return false;
        ++counts.added;
        counts.nonzeros += len;
        return true;
    };
    auto add = [&](int len, int* ind, double* val, double rhs) { return add_cut(len, ind, val, rhs, false, 0.1); };
    auto base_of = [&](std::int32_t c) {
        const std::int32_t k = c - base;
        return k >= 0 && k < r->n_first ? r->first[k] : -1;
    };
    auto switch_of = [&](std::int32_t xb) {
        if (sw == nullptr || sw->binary == nullptr || sw->lower == nullptr || xb < 0 || xb >= sw->count) return -1;
        return std::fabs(sw->lower[xb]) <= kZeroLower ? sw->binary[xb] : -1;
    };
    std::vector<int> gind;
    std::vector<double> gval;
    // The gradient cut of row i at P (base values of x, the head at ph):
    // sum c P_x x + (linear part)/2 <= sum c P_x^2 / 2 for a headless row,
    // sum c P_x x - a P_h x_h <= 0 for a row with a head on its surface.
    auto gradient = [&](std::int32_t i, std::int32_t kind, double ph) {
        gind.clear();
        gval.clear();
        double rhs = 0.0;
        for (std::int64_t p = r->list_beg[i]; p < r->list_beg[i + 1]; ++p) {
            const std::int32_t c = r->list_ind[p];
            const double v = r->list_val[p];
            const std::int32_t xb = base_of(c);
            if (xb >= 0) {
                gind.push_back(xb);
                gval.push_back(v * x[xb]);
                if (kind == kLiftNoHead) rhs += 0.5 * v * x[xb] * x[xb];
            } else if (c >= 0 && c < base) {
                gind.push_back(c);
                gval.push_back(0.5 * v);
            }
        }
        const std::int32_t h = r->item[0][i];
        if (h >= 0) {
            gind.push_back(h);
            gval.push_back(kind == kLiftNoHead ? -0.5 * r->item_val[i] : -r->item_val[i] * ph);
        }
        // Entries on one column summed, so the pool sees each column once.
        std::vector<std::size_t> order(gind.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b2) { return gind[a] < gind[b2]; });
        std::vector<int> ind;
        std::vector<double> val;
        for (std::size_t k : order) {
            if (!ind.empty() && ind.back() == gind[k]) val.back() += gval[k];
            else {
                ind.push_back(gind[k]);
                val.push_back(gval[k]);
            }
        }
        work += 6 * static_cast<std::uint64_t>(ind.size());
        if (ind.empty()) return false;
        return add_cut(static_cast<int>(ind.size()), ind.data(), val.data(), rhs, true, 0.001);
    };
    for (std::int32_t i = 0; i < r->n_items && status == 0; ++i) {
        const std::int32_t kind = r->item[2][i];
        if (kind == kLiftKeptCone) continue;
        const std::int64_t b = r->list_beg[i], e = r->list_beg[i + 1];
        work += 8 + 4 * static_cast<std::uint64_t>(e - b);
        double value = 0.0;
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t c = r->list_ind[p];
            const std::int32_t xb = base_of(c);
            if (xb >= 0) value += r->list_val[p] * x[xb] * x[xb];
            else if (c >= 0 && c < base) value += r->list_val[p] * x[c];  // a paired member, linear
        }
        // A headless row's head made linear by a pairing.
        if (kind == kLiftNoHead && r->item[0][i] >= 0) value -= r->item_val[i] * x[r->item[0][i]];
        bool cut = false;
        if (kind == kLiftWithHead) {
            const std::int32_t h = r->item[0][i];
            const double a = r->item_val[i];
            if (h < 0 || a <= 0.0) continue;
            const double norm = std::sqrt(std::max(value, 0.0) / a);
            const double k = norm - x[h];
            if (!row_accepted(mode, k, tol)) {
                if (k > tol) ++counts.unresolved;
                continue;
            }
            const bool on_surface = norm > kNormFloor;
            const double ph = on_surface ? norm : x[h];
            if (!tangents) {
                // The supporting half-space needs the point on the surface.
                if (on_surface) cut = gradient(i, kind, ph);
                if (!cut && status == 0 && k > tol) ++counts.unresolved;
                continue;
            }
            for (std::int64_t p = b; p < e && status == 0; ++p) {
                const std::int32_t y = r->list_ind[p];
                const std::int32_t xb = base_of(y);
                if (xb < 0) continue;
                const double u = x[xb];
                if (u * u < kSmallBase) continue;
                if (mode < kConeModeRelaxed && !(u * u - x[y] * ph > term_tolerance(tol, u))) continue;
                const double py = on_surface ? u * u / norm : u * u;
                const double rr = 0.5 * (ph - py);
                const double aa = std::sqrt(u * u + rr * rr);
                int ind[3] = {xb, y, h};
                double val[3] = {2.0 * u, -(rr + aa), rr - aa};
                cut = add(3, ind, val, 0.0) || cut;
            }
        } else {
            const double k = value;  // the row's activity at the squares, <= 0 as built
            if (!row_accepted(mode, k, tol)) {
                if (k > tol) ++counts.unresolved;
                continue;
            }
            for (std::int64_t p = b; p < e && status == 0 && tangents; ++p) {
                const std::int32_t s = r->list_ind[p];
                const std::int32_t xb = base_of(s);
                if (xb < 0 || squared[static_cast<std::size_t>(s - base)] != 0) continue;
                const double u = x[xb];
                if (u * u < kSmallBase) continue;
                if (mode < kConeModeRelaxed && !(u * u - x[s] > term_tolerance(tol, u))) continue;
                squared[static_cast<std::size_t>(s - base)] = 1;
                const std::int32_t z = switch_of(xb);
                if (z >= 0 && u * u > std::max(2.0 * u, 1.0) * kPerspectiveFloor) {
                    int ind[3] = {xb, s, z};
                    double val[3] = {2.0 * u, -1.0, -u * u};
                    ++counts.perspective;
                    cut = add(3, ind, val, 0.0) || cut;
                    continue;
                }
                int ind[2] = {xb, s};
                double val[2] = {2.0 * u, -1.0};
                cut = add(2, ind, val, u * u) || cut;
            }
            // A row whose head a pairing made linear can be violated by
            // its linear part alone, which no tangent reaches.
            if (status == 0 && (!tangents || (!cut && r->item[0][i] >= 0))) cut = gradient(i, kind, 0.0) || cut;
        }
        if (!cut && status == 0 && (kind == kLiftWithHead ? std::sqrt(std::max(value, 0.0) / r->item_val[i]) - x[r->item[0][i]] : value) > tol)
            ++counts.unresolved;
    }
    clk_charge(clk_current(env), work);
    if (out != nullptr) *out = counts;
    return status;
}

int miqp_cone_cuts(zlmenv* env, const mip_solve_state* state, const zlmlp* problem, cut_pool* pool, const double* x,
                   double ratio_limit, int mode, double* viol, cone_cut_counts* out, int lift) {
    cone_cut_counts list;
    int rc = miqp_cone_cuts_list(env, state, pool, x, ratio_limit, mode, viol, &list);
    if (rc == 0 && lift != 0 && miqp_lift_present(problem)) {
        const cone_record* cones = mpre_cone_of(state);
        const double tol = cones != nullptr ? cones->feastol : param_dbl(env, ZLM_PARAM_EPRHS);
        cone_cut_counts terms;
        cone_lift_switches sw;
        const auto* table = state != nullptr ? static_cast<const implication_table*>(state->parts[kPartImplTable].current)
                                              : nullptr;
        sw.binary = impl_switch_columns(table);
        sw.lower = state != nullptr ? state->global_lb : nullptr;
        sw.count = problem->data != nullptr ? problem->data->ncols : 0;
        if (table != nullptr && table->n_cols < sw.count) sw.count = table->n_cols;
        rc = miqp_cone_cuts_lift(env, problem, pool, x, ratio_limit, mode, tol, &terms, true, &sw);
        list.added += terms.added;
        list.nonzeros += terms.nonzeros;
        list.unresolved += terms.unresolved;
        list.perspective += terms.perspective;
    }
    if (out != nullptr) *out = list;
    return rc;
}

}  // namespace zelmo
