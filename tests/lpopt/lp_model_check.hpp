// Independent checks of what an LP optimizer hands back, computed from the
// problem as the caller holds it (read back through the public interface):
// the row and bound violations of a solution, and whether a Farkas
// certificate really proves infeasibility.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace lptest {

// The unscaled problem data of lp, column-wise, and the row intervals
// [rlo, rhi] that the senses, right-hand sides and ranges allow.
struct lp_model_data {
    int m = 0, n = 0;
    std::vector<int> beg, ind;
    std::vector<double> val, lb, ub, rhs, rlo, rhi;

    explicit lp_model_data(ZLMENVptr env, ZLMLPptr lp) {
        m = ZLMgetnumrows(env, lp);
        n = ZLMgetnumcols(env, lp);
        beg.assign(n + 1, 0);
        int nz = 0, surplus = 0;
        ZLMgetcols(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
        ind.resize(-surplus);
        val.resize(-surplus);
        ZLMgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1);
        beg[n] = nz;
        lb.resize(n);
        ub.resize(n);
        rhs.resize(m);
        std::vector<double> rng(m, 0.0);
        std::vector<char> sense(m);
        ZLMgetlb(env, lp, lb.data(), 0, n - 1);
        ZLMgetub(env, lp, ub.data(), 0, n - 1);
        ZLMgetrhs(env, lp, rhs.data(), 0, m - 1);
        ZLMgetsense(env, lp, sense.data(), 0, m - 1);
        ZLMgetrngval(env, lp, rng.data(), 0, m - 1);
        rlo.resize(m);
        rhi.resize(m);
        for (int i = 0; i < m; ++i) {
            switch (sense[i]) {
                case 'E': rlo[i] = rhi[i] = rhs[i]; break;
                case 'L': rlo[i] = -ZLM_INFBOUND, rhi[i] = rhs[i]; break;
                case 'G': rlo[i] = rhs[i], rhi[i] = ZLM_INFBOUND; break;
                default:
                    rlo[i] = std::min(rhs[i], rhs[i] + rng[i]);
                    rhi[i] = std::max(rhs[i], rhs[i] + rng[i]);
            }
        }
    }

    // Largest violation of a row interval relative to 1 + |rhs|, and of a
    // column bound relative to 1 + |bound|.
    double row_violation(const std::vector<double>& x) const {
        std::vector<double> act(m, 0.0);
        for (int j = 0; j < n; ++j)
            for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += val[k] * x[j];
        double worst = 0.0;
        for (int i = 0; i < m; ++i)
            worst = std::max(worst, std::max(rlo[i] - act[i], act[i] - rhi[i]) / (1.0 + std::fabs(rhs[i])));
        return worst;
    }
    double bound_violation(const std::vector<double>& x) const {
        double worst = 0.0;
        for (int j = 0; j < n; ++j) {
            worst = std::max(worst, (lb[j] - x[j]) / (1.0 + std::fabs(lb[j])));
            worst = std::max(worst, (x[j] - ub[j]) / (1.0 + std::fabs(ub[j])));
        }
        return worst;
    }
    // Largest share of its own terms by which the direction d leaves a
    // row's recession cone (0 when it meets every row); 1 when it leaves a
    // finite bound's side.
    double ray_row_break(const std::vector<double>& d) const {
        for (int j = 0; j < n; ++j)
            if ((lb[j] > -ZLM_INFBOUND && d[j] < 0.0) || (ub[j] < ZLM_INFBOUND && d[j] > 0.0)) return 1.0;
        std::vector<double> act(m, 0.0), size(m, 0.0);
        for (int j = 0; j < n; ++j)
            for (int k = beg[j]; k < beg[j + 1]; ++k) {
                act[ind[k]] += val[k] * d[j];
                size[ind[k]] += std::fabs(val[k] * d[j]);
            }
        double worst = 0.0;
        for (int i = 0; i < m; ++i) {
            double out = 0.0;
            if (rhi[i] < ZLM_INFBOUND && act[i] > 0.0) out = act[i];
            if (rlo[i] > -ZLM_INFBOUND && act[i] < 0.0) out = -act[i];
            if (out > 0.0) worst = std::max(worst, out / size[i]);
        }
        return worst;
    }

    // Whether y proves that no x within the column bounds meets the rows:
    // the interval y'Ax reaches over the bounds (entries of y'A below
    // 1e-9 (1 + max |y_i|) taken as rounding) must not meet the interval
    // the rows allow for y'(Ax). why says what failed.
    bool proves_infeasible(const std::vector<double>& y, std::string* why) const {
        const double inf = ZLM_INFBOUND;
        double ymax = 0.0;
        for (double v : y) ymax = std::max(ymax, std::fabs(v));
        const double noise = 1e-9 * (1.0 + ymax);
        // [lo, hi] of y'Ax over the bounds; [rl, rh] of y'(Ax) over the rows.
        double lo = 0.0, hi = 0.0, rl = 0.0, rh = 0.0;
        bool lo_inf = false, hi_inf = false, rl_inf = false, rh_inf = false;
        int open_columns = 0;
        for (int j = 0; j < n; ++j) {
            double a = 0.0;
            for (int k = beg[j]; k < beg[j + 1]; ++k) a += y[ind[k]] * val[k];
            if (std::fabs(a) <= noise) continue;
            const double to_lo = a > 0 ? lb[j] : ub[j], to_hi = a > 0 ? ub[j] : lb[j];
            if (std::fabs(to_lo) >= inf) lo_inf = true; else lo += a * to_lo;
            if (std::fabs(to_hi) >= inf) hi_inf = true; else hi += a * to_hi;
            open_columns += std::fabs(to_lo) >= inf || std::fabs(to_hi) >= inf;
        }
        for (int i = 0; i < m; ++i) {
            if (y[i] == 0.0) continue;
            const double to_lo = y[i] > 0 ? rlo[i] : rhi[i], to_hi = y[i] > 0 ? rhi[i] : rlo[i];
            if (std::fabs(to_lo) >= inf) rl_inf = true; else rl += y[i] * to_lo;
            if (std::fabs(to_hi) >= inf) rh_inf = true; else rh += y[i] * to_hi;
        }
        const bool below = !hi_inf && !rl_inf && hi < rl;
        const bool above = !lo_inf && !rh_inf && lo > rh;
        if (!below && !above && why != nullptr)
            *why = "y'Ax in [" + (lo_inf ? std::string("-inf") : std::to_string(lo)) + ", " +
                   (hi_inf ? std::string("inf") : std::to_string(hi)) + "], rows allow [" +
                   (rl_inf ? std::string("-inf") : std::to_string(rl)) + ", " +
                   (rh_inf ? std::string("inf") : std::to_string(rh)) + "], " + std::to_string(open_columns) +
                   " columns open to an infinite bound";
        return below || above;
    }

    // Whether z (scaled to a largest entry of 1) is a direction along which
    // every point of the problem stays within its bounds and rows (each
    // within tol, rows relative to the size of their terms) while the
    // objective c of the given sense (1 minimize, -1 maximize) improves by
    // more than rounding. why says what failed.
    bool recedes(const std::vector<double>& z, const std::vector<double>& c, int sense, double tol,
                 std::string* why) const {
        double big = 0.0;
        for (double v : z) big = std::max(big, std::fabs(v));
        if (!(big > 0.0) || !std::isfinite(big)) {
            if (why != nullptr) *why = "the direction is zero or not finite";
            return false;
        }
        double gain = 0.0, gain_size = 0.0;
        std::vector<double> act(m, 0.0), size(m, 0.0);
        for (int j = 0; j < n; ++j) {
            const double v = z[j] / big;
            if ((lb[j] > -ZLM_INFBOUND && v < -tol) || (ub[j] < ZLM_INFBOUND && v > tol)) {
                if (why != nullptr) *why = "column " + std::to_string(j) + " leaves a finite bound";
                return false;
            }
            gain += c[j] * v, gain_size += std::fabs(c[j] * v);
            for (int k = beg[j]; k < beg[j + 1]; ++k) act[ind[k]] += val[k] * v, size[ind[k]] += std::fabs(val[k] * v);
        }
        for (int i = 0; i < m; ++i) {
            const double t = tol * (1.0 + size[i]);
            if ((rhi[i] < ZLM_INFBOUND && act[i] > t) || (rlo[i] > -ZLM_INFBOUND && act[i] < -t)) {
                if (why != nullptr) *why = "row " + std::to_string(i) + " leaves its recession cone";
                return false;
            }
        }
        if (!(sense * gain < -1e-9 * (1.0 + gain_size))) {
            if (why != nullptr) *why = "the objective does not improve along it";
            return false;
        }
        return true;
    }

    // Whether z keeps each row's recession cone to the share tol of the
    // row's own terms along it, beyond the rounding of z's entries (1e-13 of
    // the largest) carried through the row's entries on them: a row of tiny
    // entries is held to its own size, not to the direction's largest entry.
    bool holds_row_by_row(const std::vector<double>& z, double tol, std::string* why) const {
        double big = 0.0;
        for (double v : z) big = std::max(big, std::fabs(v));
        std::vector<double> act(m, 0.0), size(m, 0.0), entries(m, 0.0);
        for (int j = 0; j < n; ++j) {
            if (z[j] == 0.0) continue;
            for (int k = beg[j]; k < beg[j + 1]; ++k) {
                act[ind[k]] += val[k] * z[j], size[ind[k]] += std::fabs(val[k] * z[j]);
                entries[ind[k]] += std::fabs(val[k]);
            }
        }
        for (int i = 0; i < m; ++i) {
            const double t = tol * size[i] + 1e-13 * big * entries[i];
            if ((rhi[i] < ZLM_INFBOUND && act[i] > t) || (rlo[i] > -ZLM_INFBOUND && act[i] < -t)) {
                if (why != nullptr)
                    *why = "row " + std::to_string(i) + " moves by " + std::to_string(act[i]) + " of terms " +
                           std::to_string(size[i]);
                return false;
            }
        }
        return true;
    }
};

// Reduced costs of x computed afresh from the caller's model and the
// returned duals: the largest amount by which one of them points away from
// the bound its column sits at (or from zero for a column between its
// bounds), beyond the rounding of its terms.
inline double reduced_cost_miss(ZLMENVptr env, ZLMLPptr lp, const lp_model_data& model,
                                const std::vector<double>& x) {
    std::vector<double> pi(model.m), obj(model.n);
    if (model.m > 0) {
        EXPECT_EQ(ZLMgetpi(env, lp, pi.data(), 0, model.m - 1), 0);
    }
    EXPECT_EQ(ZLMgetobj(env, lp, obj.data(), 0, model.n - 1), 0);
    const double sense = ZLMgetobjsen(env, lp);
    double worst = 0.0;
    for (int j = 0; j < model.n; ++j) {
        double d = obj[j], terms = std::fabs(obj[j]);
        for (int k = model.beg[j]; k < model.beg[j + 1]; ++k) {
            d -= pi[model.ind[k]] * model.val[k];
            terms += std::fabs(pi[model.ind[k]] * model.val[k]);
        }
        d *= sense;  // as a minimisation's
        const double slack = std::max(0.0, std::fabs(d) - 1e-12 * terms);
        const bool at_lower = x[j] <= model.lb[j] + 1e-9 * (1.0 + std::fabs(model.lb[j]));
        const bool at_upper = x[j] >= model.ub[j] - 1e-9 * (1.0 + std::fabs(model.ub[j]));
        if (d < 0.0 && !at_upper) worst = std::max(worst, slack);
        if (d > 0.0 && !at_lower) worst = std::max(worst, slack);
    }
    return worst;
}

// The answer's point read back and held to the caller's model: rows and
// bounds within tol, and reduced costs from its duals that price it within
// 1e-6.
inline void expect_point_priced(ZLMENVptr env, ZLMLPptr lp, double tol) {
    const lp_model_data model(env, lp);
    std::vector<double> x(model.n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, model.n - 1), 0);
    EXPECT_LE(model.row_violation(x), tol);
    EXPECT_LE(model.bound_violation(x), tol);
    EXPECT_LE(reduced_cost_miss(env, lp, model, x), 1e-6);
}

// The answer of a model that has an optimum: the optimum, at its value,
// or a weaker status (5, 6) that makes no claim; never infeasible or
// unbounded. True when the answer is optimal, with its point in *x.
inline bool expect_optimum_or_weaker(ZLMENVptr env, ZLMLPptr lp, double optimum, std::vector<double>* x) {
    const int stat = ZLMgetstat(env, lp);
    EXPECT_TRUE(stat == ZLM_STAT_OPTIMAL || stat == ZLM_STAT_OPTIMAL_INFEAS || stat == ZLM_STAT_NUM_BEST) << stat;
    if (stat != ZLM_STAT_OPTIMAL) return false;
    double obj = 0.0;
    EXPECT_EQ(ZLMgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, optimum, 1e-6 * std::fabs(optimum));
    x->assign(ZLMgetnumcols(env, lp), 0.0);
    EXPECT_EQ(ZLMgetx(env, lp, x->data(), 0, static_cast<int>(x->size()) - 1), 0);
    return true;
}

// The quadratic side of a problem as the caller holds it: c, the constant,
// the sense and Q by columns (both triangles), and the checks of a QP's
// answer computed from them alone.
struct qp_model_data {
    int n = 0, sense = 1;
    double offset = 0.0;
    std::vector<int> qbeg, qind;
    std::vector<double> qval, c;

    explicit qp_model_data(ZLMENVptr env, ZLMLPptr lp) {
        n = ZLMgetnumcols(env, lp);
        sense = ZLMgetobjsen(env, lp);
        ZLMgetobjoffset(env, lp, &offset);
        c.resize(n);
        if (n > 0) ZLMgetobj(env, lp, c.data(), 0, n - 1);
        qbeg.assign(n + 1, 0);
        int nz = 0, surplus = 0;
        if (n == 0) return;
        ZLMgetquad(env, lp, &nz, qbeg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
        qind.resize(-surplus);
        qval.resize(-surplus);
        if (surplus < 0)
            ZLMgetquad(env, lp, &nz, qbeg.data(), qind.data(), qval.data(), -surplus, &surplus, 0, n - 1);
        qbeg[n] = nz;
    }
    std::vector<double> qx(const std::vector<double>& x) const {
        std::vector<double> r(n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int k = qbeg[j]; k < qbeg[j + 1]; ++k) r[qind[k]] += qval[k] * x[j];
        return r;
    }
    // c'x + x'Qx / 2 + constant.
    double objective(const std::vector<double>& x) const {
        const std::vector<double> q = qx(x);
        double v = offset;
        for (int j = 0; j < n; ++j) v += c[j] * x[j] + 0.5 * x[j] * q[j];
        return v;
    }
    // Largest |c + Qx - A'pi - d| relative to 1 + the largest of the terms
    // it sums, over the columns.
    double stationarity(const lp_model_data& a, const std::vector<double>& x, const std::vector<double>& pi,
                        const std::vector<double>& d) const {
        const std::vector<double> q = qx(x);
        double worst = 0.0;
        for (int j = 0; j < n; ++j) {
            double v = c[j] + q[j] - d[j], size = std::max({std::fabs(c[j]), std::fabs(q[j]), std::fabs(d[j])});
            for (int k = a.beg[j]; k < a.beg[j + 1]; ++k) {
                v -= a.val[k] * pi[a.ind[k]];
                size = std::max(size, std::fabs(a.val[k] * pi[a.ind[k]]));
            }
            worst = std::max(worst, std::fabs(v) / (1.0 + size));
        }
        return worst;
    }
};

// A QP's answer checked from the problem alone: rows and bounds within
// tol (rows within row_tol when given), the objective recomputed from x and
// Q equal to the one reported, and the stationarity of x, pi and d within
// tol.
inline void expect_qp_answer_holds(ZLMENVptr env, ZLMLPptr lp, double tol, double row_tol = 0.0) {
    const lp_model_data a(env, lp);
    const qp_model_data q(env, lp);
    std::vector<double> x(a.n), pi(a.m), d(a.n);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, a.n - 1), 0);
    if (a.m > 0) {
        ASSERT_EQ(ZLMgetpi(env, lp, pi.data(), 0, a.m - 1), 0);
    }
    ASSERT_EQ(ZLMgetdj(env, lp, d.data(), 0, a.n - 1), 0);
    EXPECT_LE(a.row_violation(x), row_tol > 0.0 ? row_tol : tol);
    EXPECT_LE(a.bound_violation(x), tol);
    double reported = 0.0;
    ASSERT_EQ(ZLMgetobjval(env, lp, &reported), 0);
    const double z = q.objective(x);
    EXPECT_LE(std::fabs(z - reported), 1e-9 * std::max(1.0, std::fabs(z)));
    EXPECT_LE(q.stationarity(a, x, pi, d), tol);
}

// What a run hands back with its basis: with tol > 0 the point's rows and
// bounds within tol; each nonbasic column on the true bound its status
// names (within 1e-12, relative to the bound), never at an upper bound it
// does not have; with rows_held, each nonbasic row's activity at its
// right-hand side within 1e-9. A dual stop before the optimum leaves basic
// values out of bounds, but they still solve the rows with the nonbasic
// values, so a row whose own column is nonbasic holds at its bound there
// too.
inline void expect_nonbasic_on_true_bounds(ZLMENVptr env, ZLMLPptr lp, double tol, bool rows_held = false) {
    const lp_model_data data(env, lp);
    std::vector<double> x(data.n);
    std::vector<int> cstat(data.n), rstat(data.m);
    ASSERT_EQ(ZLMgetx(env, lp, x.data(), 0, data.n - 1), 0);
    ASSERT_EQ(ZLMgetbase(env, lp, cstat.data(), rstat.data()), 0);
    if (tol > 0.0) {
        EXPECT_LE(data.row_violation(x), tol);
        EXPECT_LE(data.bound_violation(x), tol);
    }
    if (rows_held) {
        std::vector<double> act(data.m, 0.0);
        for (int j = 0; j < data.n; ++j)
            for (int k = data.beg[j]; k < data.beg[j + 1]; ++k) act[data.ind[k]] += data.val[k] * x[j];
        for (int i = 0; i < data.m; ++i)
            if (rstat[i] != ZLM_BASIC) {
                EXPECT_NEAR(act[i], data.rhs[i], 1e-9 * (1.0 + std::fabs(data.rhs[i]))) << "row " << i;
            }
    }
    int off = 0, first = -1;
    for (int j = 0; j < data.n; ++j) {
        const bool lower = cstat[j] == ZLM_AT_LOWER, upper = cstat[j] == ZLM_AT_UPPER;
        const double b = lower ? data.lb[j] : data.ub[j];
        const bool wrong = (lower || upper) && (!(std::fabs(x[j] - b) <= 1e-12 * (1.0 + std::fabs(b))) ||
                                                (upper && data.ub[j] >= ZLM_INFBOUND));
        if (wrong && first < 0) first = j;
        off += wrong ? 1 : 0;
    }
    EXPECT_EQ(off, 0) << "nonbasic columns off their true bounds, the first " << first;
}

// Adds the row sense x c'x <= bound - offset (sense x objective at most
// sense x bound: every point better than bound is cut off); bound in the
// objective's own terms, its constant included.
inline void add_objective_cut(ZLMENVptr env, ZLMLPptr lp, double bound) {
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> c(n);
    ZLMgetobj(env, lp, c.data(), 0, n - 1);
    double offset = 0.0;
    ZLMgetobjoffset(env, lp, &offset);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j)
        if (c[j] != 0.0) ind.push_back(j), val.push_back(c[j]);
    const double rhs = bound - offset;
    const char s = ZLMgetobjsen(env, lp) > 0 ? 'L' : 'G';
    const int beg = 0;
    ASSERT_EQ(ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &s, &beg, ind.data(), val.data(), nullptr,
                         nullptr),
              0);
}

// The dual's Farkas certificate of the problem just solved proves it
// infeasible, checked against the model without the library's help.
inline void expect_dual_farkas_proves(ZLMENVptr env, ZLMLPptr lp) {
    const lp_model_data data(env, lp);
    std::vector<double> y(data.m);
    double proof = 0.0;
    ASSERT_EQ(ZLMdualfarkas(env, lp, y.data(), &proof), 0);
    std::string why;
    EXPECT_TRUE(data.proves_infeasible(y, &why)) << why;
    EXPECT_GT(proof, 0.0);
}

// A problem read from LP-format text through a file of its own (removed
// after the read); nullptr when it cannot be written or read.
inline ZLMLPptr read_model_text(ZLMENVptr env, const char* text, const char* tag) {
    const std::string path = std::string("/tmp/zelmo_") + tag + "_" + std::to_string(getpid()) + ".lp";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return nullptr;
    std::fputs(text, f);
    std::fclose(f);
    int status = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &status, tag);
    if (lp != nullptr && ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) ZLMfreeprob(env, &lp);
    std::remove(path.c_str());
    return lp;
}

}  // namespace lptest
