// Brute force for the MIP presolve tests: problems as dense arrays, their
// optimum by enumeration of every integer point, random small MIPs, and the
// check that presolve, an enumeration of the reduced problem and the
// uncrush agree with an enumeration of the original.
#pragma once

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "mip/mip.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve_fixture.hpp"

namespace zelmo::test {

// A problem as plain arrays, read from a problem's data or built at random.
struct dense_mip {
    int n = 0, m = 0;
    std::vector<double> obj, lb, ub, rhs, rng, a;  // a row-major m x n
    std::string sense, ctype;
    std::vector<std::vector<int>> sos;  // members of the sets, in order
    std::string sos_type;               // '1' or '2' per set
    double offset = 0.0;
};

inline dense_mip read_problem(const zlmlp* lp) {
    const lp_data* d = lp->data;
    dense_mip p;
    p.n = d->ncols;
    p.m = d->nrows;
    p.obj.assign(d->obj, d->obj + p.n);
    p.lb.assign(d->lb, d->lb + p.n);
    p.ub.assign(d->ub, d->ub + p.n);
    p.rhs.assign(d->rhs, d->rhs + p.m);
    p.sense.assign(d->sense, d->sense + p.m);
    p.rng.assign(static_cast<std::size_t>(p.m), 0.0);
    if (d->rngval != nullptr) p.rng.assign(d->rngval, d->rngval + p.m);
    p.ctype = d->ctype != nullptr ? std::string(d->ctype, d->ctype + p.n) : std::string(p.n, 'C');
    p.a.assign(static_cast<std::size_t>(p.m) * p.n, 0.0);
    for (int j = 0; j < p.n; ++j)
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
            p.a[static_cast<std::size_t>(d->matind[k]) * p.n + j] = d->matval[k];
    if (d->sos != nullptr)
        for (int k = 0; k < d->sos->count; ++k) {
            p.sos_type += d->sos->type[k];
            p.sos.emplace_back(d->sos->index + d->sos->begin[k], d->sos->index + d->sos->begin[k + 1]);
        }
    p.offset = d->objoffset;
    return p;
}

inline bool feasible(const dense_mip& p, const std::vector<double>& x, double tol) {
    for (int j = 0; j < p.n; ++j) {
        if (x[j] < p.lb[j] - tol || x[j] > p.ub[j] + tol) return false;
        if (p.ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > tol) return false;
    }
    for (int i = 0; i < p.m; ++i) {
        double s = 0;
        for (int j = 0; j < p.n; ++j) s += p.a[static_cast<std::size_t>(i) * p.n + j] * x[j];
        const double r = p.rhs[i];
        const bool ok = p.sense[i] == 'L'   ? s <= r + tol
                        : p.sense[i] == 'G' ? s >= r - tol
                        : p.sense[i] == 'E' ? std::fabs(s - r) <= tol
                                            : s >= std::min(r, r + p.rng[i]) - tol && s <= std::max(r, r + p.rng[i]) + tol;
        if (!ok) return false;
    }
    for (std::size_t k = 0; k < p.sos.size(); ++k) {
        // An SOS2 allows two nonzero members when they are neighbours.
        int nonzero = 0, first = -1, last = -1;
        for (int q = 0; q < static_cast<int>(p.sos[k].size()); ++q)
            if (std::fabs(x[p.sos[k][q]]) > tol) ++nonzero, last = q, first = first < 0 ? q : first;
        if (nonzero > (p.sos_type[k] == '2' ? 2 : 1) || (nonzero == 2 && last != first + 1)) return false;
    }
    return true;
}

inline double objective(const dense_mip& p, const std::vector<double>& x) {
    double s = p.offset;
    for (int j = 0; j < p.n; ++j) s += p.obj[j] * x[j];
    return s;
}

// The minimum over every integer point of the box; false when there is
// none or a column is continuous or unbounded.
inline bool enumerate(const dense_mip& p, double* best, std::vector<double>* arg, bool* complete) {
    *complete = true;
    for (int j = 0; j < p.n; ++j)
        if (p.ctype[j] == 'C' || p.lb[j] < -50 || p.ub[j] > 50) *complete = false;
    if (!*complete) return false;
    std::vector<double> x(static_cast<std::size_t>(p.n));
    bool found = false;
    std::function<void(int)> walk = [&](int j) {
        if (j == p.n) {
            if (!feasible(p, x, 1e-9)) return;
            const double v = objective(p, x);
            if (!found || v < *best - 1e-12) *best = v, *arg = x, found = true;
            return;
        }
        for (double v = std::ceil(p.lb[j] - 1e-9); v <= p.ub[j] + 1e-9; v += 1) {
            x[j] = v;
            walk(j + 1);
        }
    };
    walk(0);
    return found;
}

inline small_lp random_mip(std::mt19937& rng, int n, int m) {
    std::uniform_int_distribution<int> coef(-3, 3), width(0, 3), low(-2, 1), unit(0, 99);
    small_lp s;
    s.rows = m;
    s.cols = n;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < m; ++i)
            if (const int a = coef(rng); a != 0 && unit(rng) < 55) s.entries.push_back({i, j, static_cast<double>(a)});
        if (j == 0 && s.entries.empty()) s.entries.push_back({0, 0, 1.0});
        const double l = unit(rng) < 40 ? 0.0 : low(rng);
        s.lb.push_back(l);
        s.ub.push_back(l + width(rng));
        s.obj.push_back(coef(rng));
        s.ctype += l == 0.0 && s.ub.back() == 1.0 && unit(rng) < 50 ? 'B' : 'I';
    }
    // Right-hand sides around the activity of a random point of the box:
    // mostly feasible, now and then (a negative margin) not.
    std::vector<double> point;
    for (int j = 0; j < n; ++j) point.push_back(s.lb[j] + std::floor((s.ub[j] - s.lb[j] + 1) * unit(rng) / 100.0));
    std::uniform_int_distribution<int> margin(-1, 3);
    for (int i = 0; i < m; ++i) {
        double act = 0;
        for (const triplet& t : s.entries)
            if (t.row == i) act += t.val * point[t.col];
        const char sense = "LLGGE"[unit(rng) % 5];
        s.sense += sense;
        s.rhs.push_back(sense == 'L' ? act + margin(rng) : sense == 'G' ? act - margin(rng) : act);
    }
    return s;
}

enum class verdict { agrees, infeasible, unchanged, emptied, reduced, open, wrong };

// Presolve, an enumeration of the reduced problem, the uncrush: the same
// status and optimum as an enumeration of the original, and the uncrushed
// point feasible there.
class BruteForce : public PresolveTest {
protected:
    zlmlp* build_with_sos(const small_lp& s, bool sos) {
        zlmlp* lp = build(s);
        std::vector<int> members;
        std::vector<double> weights;
        for (int j = 0; j < s.cols; ++j)
            if (s.lb[j] == 0.0) members.push_back(j), weights.push_back(j + 1.0);
        if (sos && members.size() >= 2) {
            const std::int64_t beg[2] = {0, static_cast<std::int64_t>(members.size())};
            EXPECT_EQ(mip_add_sos(env_, lp, 1, beg[1], "1", beg, members.data(), weights.data(), nullptr), 0);
        }
        return lp;
    }

    verdict check(const small_lp& s, bool sos, std::string* why) { return check_problem(build_with_sos(s, sos), why); }

    // The same for a problem built by the caller (sets of any type).
    verdict check_problem(zlmlp* lp, std::string* why) {
        const int n = lp->data->ncols;
        const dense_mip orig = read_problem(lp);
        double best = 0;
        std::vector<double> arg;
        bool complete = false;
        const bool has_solution = enumerate(orig, &best, &arg, &complete);
        if (!complete) return verdict::open;
        const int rc = mpre_presolve(env_, lp, 0);
        if (rc == ZLMERR_PRESLV_INF || rc == ZLMERR_PRESLV_INForUNBD) {
            if (!has_solution) return verdict::infeasible;
            *why = "presolve says infeasible, optimum " + std::to_string(best);
            return verdict::wrong;
        }
        if (rc != 0) {
            *why = "status " + std::to_string(rc);
            return verdict::wrong;
        }
        // A presolve that changed nothing keeps no state.
        if (lp->presolve == nullptr) return verdict::unchanged;
        zlmlp* red = lp->presolve->reduced_lp;
        std::vector<double> x(static_cast<std::size_t>(n));
        verdict v = verdict::emptied;
        if (red == nullptr) {
            if (post_uncrush_x(env_, lp, x.data(), nullptr, n) != 0) return *why = "uncrush", verdict::wrong;
        } else {
            const dense_mip r = read_problem(red);
            double rbest = 0;
            std::vector<double> rarg;
            bool rcomplete = false;
            const bool rsol = enumerate(r, &rbest, &rarg, &rcomplete);
            if (!rcomplete) return verdict::open;
            if (rsol != has_solution) return *why = "reduced problem feasibility differs", verdict::wrong;
            if (!rsol) return verdict::infeasible;
            if (post_uncrush_x(env_, lp, x.data(), rarg.data(), n) != 0) return *why = "uncrush", verdict::wrong;
            v = verdict::reduced;
        }
        if (!has_solution) return *why = "presolve found a point of an infeasible problem", verdict::wrong;
        if (!feasible(orig, x, 1e-6)) return *why = "uncrushed point infeasible", verdict::wrong;
        if (std::fabs(objective(orig, x) - best) > 1e-6)
            return *why = "objective " + std::to_string(objective(orig, x)) + " optimum " + std::to_string(best),
                   verdict::wrong;
        return v;
    }
};

}  // namespace zelmo::test
