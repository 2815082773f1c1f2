// The disjunctive cut from the optimal bases of the two branches of a
// split v <= f or v >= f + 1.
//
// Each branch's reduced costs, read against its own nonbasic columns, give
// an inequality that holds on that branch (the branch's objective bound).
// The cut is kept in both coordinate systems at once: g^D on the columns
// nonbasic in the down basis that differ between the bases, g^U on those
// nonbasic in the up basis. Steps along directions w that leave its value
// at both branch optima unchanged (the rows of M hold these conditions, in
// echelon form) move it to the largest Euclidean violation at the node
// point while both coefficient sets stay dual feasible; every blocking
// event adds a row to M, so at most p - 1 steps are made. The result is
// checked for dual feasibility and agreement of the two systems, projected
// back onto the structural columns by eliminating the slack columns,
// strengthened on integer columns by the split's two coefficients of v,
// scaled and checked once more against the node point.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/cuts/separators/disjunctive.hpp"
#include "mip/cuts/work_charge.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kZero = 1e-10;
constexpr double kHuge = 1e75;
constexpr std::int32_t kMaxDown = 200;
constexpr std::int32_t kNoPos = -2100000000;
// How far, relative to the terms of the inequality, the up optimum may
// fall short of its right side: rounding, not more.
constexpr double kUpShortfall = 1e-9;

bool at_lower(std::int32_t s) { return s == ZLM_AT_LOWER; }
bool nonbasic_bound(std::int32_t s) { return s == ZLM_AT_LOWER || s == ZLM_AT_UPPER; }

// The dot product of extended column j with a row vector y.
double column_dot(const disj_problem* p, std::int32_t j, const double* y, std::uint64_t* work) {
    double s = 0.0;
    for (std::int64_t k = p->cbeg[j]; k < p->cbeg[j + 1]; ++k) s += p->cval[k] * y[p->cind[k]];
    *work += 3u * static_cast<std::uint64_t>(p->cbeg[j + 1] - p->cbeg[j]) + 1;
    return s;
}

// Value of a column in a branch solution by its status there.
double bound_value(const disj_problem* p, std::int32_t j, std::int32_t s) {
    return s == ZLM_AT_LOWER ? p->lb[j] : s == ZLM_AT_UPPER ? p->ub[j] : 0.0;
}

struct cut_work {
    zlmenv* env;
    std::int32_t* D = nullptr;
    std::int32_t* U = nullptr;
    std::int32_t* posD = nullptr;
    std::int32_t* map = nullptr;    // N: up position map, then down positions
    std::int32_t* head = nullptr;   // m
    std::int32_t* side = nullptr;   // n: strengthening record side (-1 none, 0 down, 1 up)
    double* gD = nullptr;
    double* gU = nullptr;
    double* delta = nullptr;
    double* M = nullptr;
    double* w = nullptr;
    double* wU = nullptr;
    double* lam = nullptr;
    double* y = nullptr;            // m
    double* pi = nullptr;           // N
    double* hval = nullptr;         // n: strengthening record value
    ~cut_work() {
        for (std::int32_t** a : {&D, &U, &posD, &map, &head, &side}) mem_free_env(env, a);
        for (double** a : {&gD, &gU, &delta, &M, &w, &wU, &lam, &y, &pi, &hval}) mem_free_env(env, a);
    }
};

}  // namespace

void disj_step_range(std::int32_t count, const double* w, const std::int32_t* statuses, const std::int32_t* list,
                     const double* g, double* up, std::int32_t* up_pos, double* down, std::int32_t* down_pos,
                     std::uint64_t* work) {
    double hi = kHuge, lo = -kHuge;
    std::int32_t hi_pos = -1, lo_pos = -1;
    bool free_hit = false;
    std::int32_t scanned = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        ++scanned;
        if (std::fabs(w[i]) < kZero) continue;
        const std::int32_t s = statuses[list[i]];
        if (s == ZLM_FREE_SUPER) {
            // A free column's coefficient must stay 0: no step at all.
            hi = 0.0;
            hi_pos = i;
            free_hit = true;
            break;
        }
        if (s == ZLM_BASIC) continue;
        const double ratio = -g[i] / w[i];
        // At lower the coefficient must stay >= 0, at upper <= 0.
        const bool bounds_above = s == ZLM_AT_LOWER ? w[i] < 0 : w[i] > 0;
        if (bounds_above) {
            if (ratio < hi) hi = ratio, hi_pos = i;
        } else if (ratio > lo) {
            lo = ratio, lo_pos = i;
        }
    }
    *work += 3u * static_cast<std::uint64_t>(scanned);
    if (free_hit) {
        *up = 0.0;
        *up_pos = hi_pos;
    } else {
        *up = hi_pos >= 0 ? std::max(0.0, hi) : kHuge;
        *up_pos = hi_pos;
    }
    *down = lo_pos >= 0 ? std::min(0.0, lo) : -kHuge;
    *down_pos = lo_pos;
}

void disj_unit_row(std::int32_t row, std::int32_t length, std::int32_t column, double* matrix, std::uint64_t* work) {
    double* r = matrix + static_cast<std::int64_t>(row) * length;
    for (std::int32_t c = 0; c < length; ++c) r[c] = 0.0;
    r[column] = 1.0;
    *work += static_cast<std::uint64_t>(length);
}

int disj_build_cut(zlmenv* env, zlmlp* lp, const disj_problem* p, const double* x, disj_branches* br,
                   std::int32_t* ind, double* val, std::int32_t* count, double* rhs, int* status) {
    *status = 0;
    *count = 0;
    *rhs = 0.0;
    const std::int32_t N = p->ncols_ext, n = p->n, m = p->m, v = br->v;
    std::int32_t* SD = br->s_down;
    const std::int32_t* SU = br->s_up;
    clk_deferred_charge charge{clk_current(env)};
    std::uint64_t& work = charge.units;

    // Step 1: the two lists. v is marked at lower in the down statuses for
    // the moment so that it enters neither list; it takes the last place
    // of both.
    const std::int32_t v_status = SD[v];
    SD[v] = ZLM_AT_LOWER;
    const double d1 = br->z_down + br->d_down[v] - br->z_up;
    const double d2 = br->z_down + br->d_up[v] - br->z_up;
    std::int32_t pc = 0, qc = 0;
    for (std::int32_t j = 0; j < N; ++j) {
        if (SD[j] == SU[j]) continue;
        if (SD[j] != ZLM_BASIC) ++pc;
        if (SU[j] != ZLM_BASIC) ++qc;
    }
    work += 2u * static_cast<std::uint64_t>(N);
    if (pc > kMaxDown) {
        SD[v] = v_status;
        return kDisjReject;
    }
    cut_work a{env};
    const std::int64_t mrows = static_cast<std::int64_t>(pc) * std::max(pc - 1, 0) + 1;
    if (!mem_env_take(env, &a.D, pc + 1) || !mem_env_take(env, &a.U, qc + 1) || !mem_env_take(env, &a.posD, pc + 1) ||
        !mem_env_take(env, &a.map, N) || !mem_env_take(env, &a.head, std::max(m, 1)) ||
        !mem_env_take(env, &a.side, std::max(n, 1)) || !mem_env_take(env, &a.gD, pc + 1) ||
        !mem_env_take(env, &a.gU, qc + 1) || !mem_env_take(env, &a.delta, pc + 1) || !mem_env_take(env, &a.M, mrows) ||
        !mem_env_take(env, &a.w, pc + 1) || !mem_env_take(env, &a.wU, qc + 1) || !mem_env_take(env, &a.lam, pc + 1) ||
        !mem_env_take(env, &a.y, std::max(m, 1)) || !mem_env_take(env, &a.pi, N) ||
        !mem_env_take(env, &a.hval, std::max(n, 1))) {
        SD[v] = v_status;
        return kDisjNoMemory;
    }
    std::int32_t P = 0, Q = 0;
    for (std::int32_t j = 0; j < N; ++j) {
        a.map[j] = kNoPos;
        if (SD[j] == SU[j]) continue;
        if (SD[j] != ZLM_BASIC) a.D[P++] = j;
        if (SU[j] != ZLM_BASIC) {
            a.map[j] = -Q - 1;
            a.U[Q++] = j;
        }
    }
    work += 3u * static_cast<std::uint64_t>(N);
    for (std::int32_t i = 0; i < P; ++i) a.gD[i] = br->d_down[a.D[i]];
    a.gD[P] = d1;
    a.D[P] = v;
    for (std::int32_t e = 0; e < Q; ++e) a.gU[e] = br->d_up[a.U[e]];
    a.gU[Q] = d2;
    a.U[Q] = v;
    auto fail = [&](int st) {
        SD[v] = v_status;
        *status = st;
        return kDisjStop;
    };
    if (int st = spx_get_bhead(env, lp, a.head, nullptr); st != 0) return fail(st);
    for (std::int32_t r = 0; r < m; ++r)
        if (a.head[r] >= 0 && a.head[r] < N) a.map[a.head[r]] = r;
    for (std::int32_t i = 0; i < P; ++i) a.posD[i] = a.map[a.D[i]];
    work += static_cast<std::uint64_t>(m + P);

    // The difference of the two branch optima on the down columns.
    for (std::int32_t i = 0; i < P; ++i) {
        const std::int32_t j = a.D[i];
        double dv = bound_value(p, j, SD[j]);
        if (SU[j] == ZLM_BASIC) dv -= br->x_up[j];
        else if (nonbasic_bound(SU[j])) dv -= bound_value(p, j, SU[j]);
        a.delta[i] = dv;
    }
    std::int32_t first = -1;
    for (std::int32_t i = 0; i < P && first < 0; ++i)
        if (std::fabs(a.delta[i]) > kZero) first = i;
    if (first < 0) {
        SD[v] = v_status;
        return kDisjReject;
    }
    auto swap_down = [&](std::int32_t i, std::int32_t k) {
        std::swap(a.D[i], a.D[k]);
        std::swap(a.posD[i], a.posD[k]);
        std::swap(a.gD[i], a.gD[k]);
    };
    if (first > 0) {
        swap_down(0, first);
        std::swap(a.delta[0], a.delta[first]);
    }
    double* M = a.M;
    for (std::int32_t i = 0; i < P; ++i) M[i] = a.delta[i];

    // Distances of the node point from the down bounds.
    auto h_of = [&](std::int32_t j) {
        return SD[j] == ZLM_AT_LOWER ? x[j] - p->lb[j] : SD[j] == ZLM_AT_UPPER ? x[j] - p->ub[j] : x[j];
    };
    const double xv_off = (x[v] - br->f) * br->d_down[v];

    // Step 2: improvement steps.
    for (std::int32_t k = 1; k <= P - 1; ++k) {
        double* w = a.w;
        for (std::int32_t i = k + 1; i < P; ++i) w[i] = 0.0;
        w[k] = 1.0;
        for (std::int32_t i = k - 1; i >= 0; --i) {
            double s = -M[static_cast<std::int64_t>(i) * P + k];
            for (std::int32_t j = i + 1; j < k; ++j) s -= M[static_cast<std::int64_t>(i) * P + j] * w[j];
            w[i] = s / M[static_cast<std::int64_t>(i) * P + i];
        }
        work += static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(k) / 2 + static_cast<std::uint64_t>(P);
        double S = 0.0, E = 0.0, V0 = xv_off, N0 = a.gD[P] * a.gD[P], T = 0.0;
        for (std::int32_t i = 0; i <= k; ++i) {
            S += w[i] * w[i];
            E += w[i] * h_of(a.D[i]);
        }
        for (std::int32_t i = 0; i < P; ++i) {
            V0 += a.gD[i] * h_of(a.D[i]);
            N0 += a.gD[i] * a.gD[i];
            T += a.gD[i] * w[i];
        }
        work += 4u * static_cast<std::uint64_t>(P);
        // The direction on the up positions.
        for (std::int32_t e = 0; e <= Q; ++e) a.wU[e] = 0.0;
        for (std::int32_t r = 0; r < m; ++r) a.y[r] = 0.0;
        for (std::int32_t i = 0; i <= k; ++i) {
            if (a.posD[i] < 0) a.wU[-a.posD[i] - 1] = w[i];
            else a.y[a.posD[i]] = w[i];
        }
        if (int st = spx_btran_api(env, lp, a.y); st != 0) return fail(st);
        for (std::int32_t e = 0; e <= Q; ++e) a.wU[e] -= column_dot(p, a.U[e], a.y, &work);
        work += static_cast<std::uint64_t>(m + Q);

        double bD, cD, bU, cU;
        std::int32_t iD, eD, iU, eU;
        disj_step_range(k + 1, w, SD, a.D, a.gD, &bD, &iD, &cD, &eD, &work);
        disj_step_range(Q + 1, a.wU, SU, a.U, a.gU, &bU, &iU, &cU, &eU, &work);
        double t = 0.0;
        std::int32_t beta = k;
        auto V = [&](double s) { return V0 + s * E; };
        auto Qn = [&](double s) { return N0 + 2.0 * s * T + s * s * S; };
        if (bD < kZero) beta = iD;
        else if (cD > -kZero) beta = eD;
        else if (bU < kZero) beta = -iU - 1;
        else if (cU > -kZero) beta = -eU - 1;
        else {
            double tu = bD, tl = cD;
            std::int32_t bu = iD, bl = eD;
            if (bU < bD) tu = bU, bu = -iU - 1;
            if (cU > cD) tl = cU, bl = -eU - 1;
            double Fl = 0.0;
            if (-tl < 100 && V(tl) < 0) {
                if (std::fabs(Qn(tl)) < 1e-20) return fail(0);
                Fl = V(tl) * V(tl) / Qn(tl);
            }
            if (tu < 100 && V(tu) < 0) {
                if (std::fabs(Qn(tu)) < 1e-20) return fail(0);
                const double Fu = V(tu) * V(tu) / Qn(tu);
                if (Fl > Fu) t = tl, beta = bl;
                else t = tu, beta = bu;
                if (Fu == 0.0) t = 0.0, beta = k;
            } else if (Fl > 0) {
                t = tl, beta = bl;
            }
        }
        // A negative step is not taken; its blocking event still enters M.
        if (t > kZero) {
            for (std::int32_t i = 0; i < P; ++i) a.gD[i] += t * w[i];
            for (std::int32_t e = 0; e <= Q; ++e) a.gU[e] += t * a.wU[e];
            work += static_cast<std::uint64_t>(P + Q);
        }
        if (k == P - 1) break;

        // The blocking event's row, reduced against the rows above.
        double* Mk = M + static_cast<std::int64_t>(k) * P;
        std::int32_t pivot = k;
        if (beta >= k) {
            disj_unit_row(k, P, beta, M, &work);
            pivot = beta;
        } else {
            double* r = a.w;  // the direction is no longer needed
            for (std::int32_t i = 0; i < P; ++i) r[i] = 0.0;
            if (beta >= 0) {
                r[beta] = 1.0;
            } else {
                const std::int32_t e = -beta - 1, j = a.U[e];
                for (std::int32_t i = 0; i < m; ++i) a.y[i] = 0.0;
                for (std::int64_t q = p->cbeg[j]; q < p->cbeg[j + 1]; ++q) a.y[p->cind[q]] = -p->cval[q];
                if (int st = spx_ftran_api(env, lp, a.y); st != 0) return fail(st);
                for (std::int32_t i = 0; i < P; ++i)
                    if (a.posD[i] >= 0) r[i] = a.y[a.posD[i]];
                if (SD[j] != ZLM_BASIC && e != Q) {
                    std::int32_t at = -1;
                    for (std::int32_t i = 0; i < P && at < 0; ++i)
                        if (a.D[i] == j) at = i;
                    if (at < 0) return fail(0);
                    r[at] = 1.0;
                }
                work += 2u * static_cast<std::uint64_t>(m + P);
            }
            for (std::int32_t q = 0; q < k; ++q) {
                double s = r[q];
                for (std::int32_t i = 0; i < q; ++i) s -= a.lam[i] * M[static_cast<std::int64_t>(i) * P + q];
                a.lam[q] = s / M[static_cast<std::int64_t>(q) * P + q];
            }
            for (std::int32_t c = 0; c < P; ++c) {
                if (c < k) {
                    Mk[c] = 0.0;
                    continue;
                }
                double s = r[c];
                for (std::int32_t i = 0; i < k; ++i) s -= a.lam[i] * M[static_cast<std::int64_t>(i) * P + c];
                Mk[c] = s;
            }
            work += 2u * static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(P);
            double best = kZero;
            pivot = -1;
            for (std::int32_t c = k; c < P; ++c)
                if (std::fabs(Mk[c]) > best) best = std::fabs(Mk[c]), pivot = c;
            if (pivot < 0) {
                disj_unit_row(k, P, k, M, &work);
                pivot = k;
            }
        }
        if (pivot != k) {
            for (std::int32_t i = 0; i <= k; ++i)
                std::swap(M[static_cast<std::int64_t>(i) * P + k], M[static_cast<std::int64_t>(i) * P + pivot]);
            swap_down(k, pivot);
            work += static_cast<std::uint64_t>(k + 1);
        }
    }

    // Step 3: the cut.
    SD[v] = v_status;
    for (std::int32_t r = 0; r < m; ++r) a.y[r] = 0.0;
    for (std::int32_t i = 0; i < P; ++i)
        if (a.posD[i] >= 0) a.y[a.posD[i]] = a.gD[i];
    if (int st = spx_btran_api(env, lp, a.y); st != 0) return fail(st);
    SD[v] = v_status;
    auto dual_violation = [](double g, std::int32_t s) { return s == ZLM_AT_LOWER ? -g : s == ZLM_AT_UPPER ? g : std::fabs(g); };
    double worst = 0.0;
    for (std::int32_t i = 0; i <= P; ++i) worst = std::max(worst, dual_violation(a.gD[i], SD[a.D[i]]));
    for (std::int32_t e = 0; e <= Q; ++e) worst = std::max(worst, dual_violation(a.gU[e], SU[a.U[e]]));
    if (worst > 1e-6) return kDisjReject;
    // Agreement: each up coefficient as the down system gives it.
    for (std::int32_t j = 0; j < N; ++j) a.map[j] = -1;
    for (std::int32_t i = 0; i < P; ++i) a.map[a.D[i]] = i;
    work += static_cast<std::uint64_t>(N + P);
    double dev = 0.0;
    for (std::int32_t e = 0; e < Q; ++e) {
        const std::int32_t j = a.U[e];
        double me = SD[j] != ZLM_BASIC && a.map[j] >= 0 ? a.gD[a.map[j]] : 0.0;
        me -= column_dot(p, j, a.y, &work);
        dev = std::max(dev, std::fabs(me) < 1.0 ? std::fabs(a.gU[e] - me) : std::fabs(a.gU[e] / me - 1.0));
    }
    if (dev > 1e-6) return kDisjReject;
    const double aD = a.gD[P], aU = a.gU[Q];

    // Strengthening records on integer structural columns.
    for (std::int32_t j = 0; j < n; ++j) a.side[j] = -1;
    for (std::int32_t i = 0; i < P; ++i)
        if (a.D[i] < n && p->ctype[a.D[i]] != 'C') a.side[a.D[i]] = 0, a.hval[a.D[i]] = a.gD[i];
    for (std::int32_t e = 0; e < Q; ++e)
        if (a.U[e] < n && p->ctype[a.U[e]] != 'C' && a.side[a.U[e]] < 0) a.side[a.U[e]] = 1, a.hval[a.U[e]] = a.gU[e];
    double* pi = a.pi;
    for (std::int32_t j = 0; j < N; ++j) pi[j] = 0.0;
    for (std::int32_t i = 0; i <= P; ++i)
        if (std::fabs(a.gD[i]) > kZero) pi[a.D[i]] = a.gD[i];
    work += 2u * static_cast<std::uint64_t>(N + n);
    for (std::int32_t j = 0; j < N; ++j) {
        if (SD[j] != SU[j] || SD[j] == ZLM_BASIC) continue;
        const double aj = column_dot(p, j, a.y, &work);
        if (at_lower(SD[j])) {
            if (aj > kZero) pi[j] = aj;
        } else if (SD[j] == ZLM_AT_UPPER) {
            if (aj < -kZero) pi[j] = aj;
        } else if (std::fabs(aj) > kZero) {
            return kDisjStop;
        }
        if (j < n && p->ctype[j] != 'C' && std::fabs(aj) > kZero && nonbasic_bound(SD[j])) {
            const bool own_sign = at_lower(SD[j]) ? aj > kZero : aj < -kZero;
            a.side[j] = own_sign ? 0 : 1;
            a.hval[j] = own_sign ? aj : -aj;
        }
    }
    // The value of the inequality's left side at the down optimum. Slack
    // columns count too: a ranged row's slack may rest at a nonzero bound.
    double rho = br->f * pi[v];
    for (std::int32_t j = 0; j < N; ++j) {
        if (j == v || pi[j] == 0.0) continue;
        if (SD[j] == ZLM_AT_LOWER && std::fabs(p->lb[j]) < 1e20) rho += pi[j] * p->lb[j];
        else if (SD[j] == ZLM_AT_UPPER && std::fabs(p->ub[j]) < 1e20) rho += pi[j] * p->ub[j];
    }
    // The right side comes from the down optimum, where the inequality is
    // tight; the up system says it is tight at the up optimum as well. The
    // two agree as far as the branch solutions and their reduced costs are
    // exact, and the agreement test above compares coefficients, not this
    // constant. An error small against the objective is not small against
    // a cut built from rises of 1e-5 and then scaled to a largest
    // coefficient of 1: a cut whose coefficients reached 1.8e-5 lay 3.6e-7
    // above the up optimum, 2% once scaled, and removed points of the up
    // branch. Where the up optimum falls short of the right side beyond
    // rounding, the cut does not hold on that branch: no cut.
    if (br->x_up != nullptr) {
        double at_up = 0.0, size = std::fabs(rho);
        for (std::int32_t j = 0; j < N; ++j) {
            if (pi[j] == 0.0) continue;
            const double t = pi[j] * br->x_up[j];
            at_up += t;
            size += std::fabs(t);
        }
        work += 2u * static_cast<std::uint64_t>(N);
        if (rho - at_up > kUpShortfall * size) return kDisjReject;
    }
    double tau = 1e-8;
    for (std::int32_t j = p->first_cut_slack; j < N; ++j)
        if (pi[j] != 0.0) tau = 1e-4;
    // Slack elimination through the slack's own row.
    for (std::int32_t j = n; j < N; ++j) {
        const double theta = -pi[j] * p->slack_coef[j - n];
        if (theta == 0.0) continue;
        const std::int32_t i = p->slack_row[j - n];
        rho += theta * p->rhs[i];
        for (std::int64_t k = p->rbeg[i]; k < p->rbeg[i + 1]; ++k) pi[p->rind[k]] += theta * p->rval[k];
        pi[j] = 0.0;
        work += 3u * static_cast<std::uint64_t>(p->rbeg[i + 1] - p->rbeg[i]);
    }
    work += 3u * static_cast<std::uint64_t>(N);
    // Strengthening by the integrality of the columns with records.
    if (std::fabs(aD - aU) > 1e-5) {
        const double Dl = aD - aU;
        for (std::int32_t j = 0; j < n; ++j) {
            if (a.side[j] < 0) continue;
            const double h = a.hval[j];
            const bool lower = a.side[j] == 0 ? at_lower(SD[j]) : at_lower(SU[j]);
            const double bound = lower ? p->lb[j] : p->ub[j];
            if (!(std::fabs(bound) < 1e20)) continue;
            double mu;
            if (a.side[j] == 0) {
                const double q = std::floor(h / Dl);
                mu = lower ? std::max((-1.0 - q) * aU, h - q * aD) : std::min(-q * aU, h - (q + 1.0) * aD);
            } else {
                const double q = std::floor(h / -Dl);
                mu = lower ? std::max(-q * aD, h - (q + 1.0) * aU) : std::min((-1.0 - q) * aD, h - q * aU);
            }
            pi[j] -= mu;
            rho -= mu * bound;
        }
        work += 4u * static_cast<std::uint64_t>(n);
    }
    const int out = disj_extract_cut(n, pi, rho, p->lb, p->ub, x, tau, ind, val, count, rhs);
    work += 2u * static_cast<std::uint64_t>(n);
    return out;
}

int disj_extract_cut(std::int32_t n, const double* pi, double rho, const double* lb, const double* ub,
                     const double* x, double tau, std::int32_t* ind, double* val, std::int32_t* count, double* rhs) {
    *count = 0;
    *rhs = 0.0;
    // sum (-pi) x <= -rho, scaled to a largest coefficient of 1.
    double sigma = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (!std::isfinite(pi[j])) return kDisjReject;
        if (std::fabs(pi[j]) > kZero) sigma = std::max(sigma, std::fabs(pi[j]));
    }
    if (sigma < 1e-5) return kDisjReject;
    double r = -rho / sigma;
    std::int32_t nz = 0;
    double activity = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (pi[j] == 0.0) continue;
        const double c = -pi[j] / sigma;
        if (!(std::fabs(pi[j]) > kZero) || std::fabs(c) <= kZero) {
            // Too small to keep, but not nothing: a term of 1e-10 on a
            // column that reaches 3e4 weighs 3e-6, as much as a whole term
            // of a cut whose largest coefficient sits on a column of range
            // 3e-6. Dropped as it stands, the cut would be tighter than the
            // two branches allow and could cut off the optimum; the most
            // the term can weigh within the column's bounds goes to the
            // right side instead, and without a finite bound there is no
            // cut.
            const double bound = c > 0.0 ? lb[j] : ub[j];
            if (!(std::fabs(bound) < 1e20)) return kDisjReject;
            r -= c * bound;
            continue;
        }
        if (std::fabs(c) < tau) return kDisjReject;
        ind[nz] = j;
        val[nz++] = c;
        activity += c * x[j];
    }
    if (nz == 0 || !std::isfinite(r)) return kDisjReject;
    if (activity - r < 1e-5) return kDisjReject;
    *count = nz;
    *rhs = r;
    return kDisjCut;
}

}  // namespace zelmo
