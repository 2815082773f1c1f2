// The check that follows the model's duals: the rows and bounds they pick
// are solved again as a problem of their own, the way a caller reads the
// conflict back (its rows whole, with their senses, right-hand sides and
// ranges, its bounds, every other bound free). Members of small dual whose
// presence the duals leave in doubt take part only when that problem needs
// them to be infeasible.
#include <algorithm>
#include <cmath>

#include "analysis/conflict/conflict.hpp"
#include "analysis/conflict/iis_model.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr double kInf = 1e20;
// Duals below this are rounding, not proof. Not relative to the largest:
// the duals of one proof can span a dozen orders of magnitude.
constexpr double kDualNoise = 1e-13;
// A warm solve's point shows a drop feasible only when it meets the rows
// and bounds taken this closely, relative to the sizes of their terms.
// A warm "infeasible" is never taken on the solve's word: on etamacro's
// subsystems the dual simplex from the last basis claims infeasibility for
// drops that a cold solve finds feasible, and only the certificate test
// tells them apart.
constexpr double kPointTol = 1e-9;

// A solve of the check stops after this many iterations per row and column
// of its problem (plus kCheckPivotsBase): the dual simplex can cycle on
// data of 1e10 and more, and the check solves many such problems. A solve
// stopped there decides nothing: a warm one falls back to the cold solve,
// a cold one ends the analysis with kIisNothingProven.
constexpr std::int64_t kCheckPivotsPerLine = 50;
constexpr std::int64_t kCheckPivotsBase = 1000;

// What a model row stands for.
enum member_kind : unsigned char { kUpperSide, kLowerSide, kLowerBound, kUpperBound };

struct checker {
    zlmenv* env;
    const iis_model* m;
    const iis_row_data& d;
    const std::int32_t* owner;
    const unsigned char* kind;
    // Scratch: row and bound flags, and the problem's arrays.
    unsigned char* row_on;
    double* lb;
    double* ub;
    std::int64_t* beg;
    std::int32_t* ind;
    double* val;
    double* rhs;
    double* rng;
    char* sense;
    std::int32_t* idx;
    double* dj;

    // The dual simplex on a problem of the check, under its iteration cap
    // (or the caller's limit when that is lower); *capped when the cap
    // stopped it.
    int solve_capped(zlmlp* lp, bool* capped) {
        const std::int64_t cap = kCheckPivotsBase + kCheckPivotsPerLine * (lp_num_rows(env, lp) + lp_num_cols(env, lp));
        const bool ours = cap < param_long(env, ZLM_PARAM_ITLIM);
        const param_saved itlim = param_remember(env, ZLM_PARAM_ITLIM);
        int st = ours ? param_set_long(env, ZLM_PARAM_ITLIM, cap) : 0;
        if (st == 0) st = lpopt_solve_dual(env, lp, nullptr);
        param_put_back(env, itlim);
        *capped = ours && st == 0 && lp->status == ZLM_STAT_ABORT_IT_LIM;
        return st;
    }

    // Whether the duals of the model rows r with on[r] set already prove
    // those rows and bounds infeasible, with a margin past the feasibility
    // tolerance and the rounding of the sums: the row sides combined with
    // weights |pi| give d'x <= R, and the least d'x over the bounds taken
    // exceeds R. When it does no solve is needed; an open column (entry of
    // d beyond rounding with no bound on its way down) leaves it undecided.
    bool certified(const unsigned char* on, std::int32_t rows, const double* pi, double tol) {
        const std::int32_t nc = m->ncols;
        double ymax = 0.0;
        for (std::int32_t r = 0; r < rows; ++r)
            if (on[r] && (kind[r] == kUpperSide || kind[r] == kLowerSide)) ymax = std::max(ymax, std::fabs(pi[r]));
        if (!(ymax > 0.0) || !std::isfinite(ymax)) return false;
        for (std::int32_t j = 0; j < nc; ++j) {
            dj[j] = 0.0;
            lb[j] = -kInf;
            ub[j] = kInf;
        }
        double rhs_sum = 0.0, ysum = 0.0, scale = 0.0;
        std::int64_t work = 0;
        for (std::int32_t r = 0; r < rows; ++r) {
            if (!on[r]) continue;
            const std::int32_t o = owner[r];
            if (kind[r] == kLowerBound) {
                lb[o] = d.lb[o];
                continue;
            }
            if (kind[r] == kUpperBound) {
                ub[o] = d.ub[o];
                continue;
            }
            const double y = std::fabs(pi[r]) / ymax;
            if (y == 0.0) continue;
            const bool upper = kind[r] == kUpperSide;
            const double b = upper ? iis_upper_limit(d, o) : iis_lower_limit(d, o);
            if (std::fabs(b) >= kInf) return false;
            const double w = upper ? y : -y;
            rhs_sum += w * b;
            scale += std::fabs(w * b);
            ysum += y;
            for (std::int64_t e = d.beg[o]; e < d.beg[o + 1]; ++e) dj[d.ind[e]] += w * d.val[e];
            work += d.beg[o + 1] - d.beg[o];
        }
        clk_charge(clk_current(env), static_cast<std::uint64_t>(2 * work + 2 * nc + rows));
        // Only cancellation-size entries count as zero: a column left open
        // by an entry of 1e-9 can still carry the system to feasibility.
        const double noise = 1e-13;
        double least = 0.0, dsum = 0.0;
        for (std::int32_t j = 0; j < nc; ++j) {
            const double a = dj[j];
            if (std::fabs(a) <= noise) continue;
            const double to = a > 0 ? lb[j] : ub[j];
            if (std::fabs(to) >= kInf) return false;
            least += a * to;
            scale += std::fabs(a * to);
            dsum += std::fabs(a);
        }
        return least > rhs_sum + tol * (ysum + dsum) + 1e-9 * (1.0 + scale);
    }

    // Whether the model rows r with on[r] set, read as a problem of their
    // own, are proven infeasible by the dual simplex; a limit gives its
    // code, any other ending "not proven".
    int proven(const unsigned char* on, std::int32_t rows, bool* out, zlmlp** keep_lp = nullptr) {
        *out = false;
        const std::int32_t nr = m->nrows, nc = m->ncols;
        for (std::int32_t i = 0; i < nr; ++i) row_on[i] = 0;
        for (std::int32_t j = 0; j < nc; ++j) {
            lb[j] = -kInf;
            ub[j] = kInf;
        }
        for (std::int32_t r = 0; r < rows; ++r) {
            if (!on[r]) continue;
            const std::int32_t o = owner[r];
            if (kind[r] == kLowerBound) lb[o] = d.lb[o];
            else if (kind[r] == kUpperBound) ub[o] = d.ub[o];
            else row_on[o] = 1;
        }
        std::int32_t count = 0;
        std::int64_t nz = 0;
        bool ranged = false;
        for (std::int32_t i = 0; i < nr; ++i) {
            if (!row_on[i]) continue;
            beg[count] = nz;
            for (std::int64_t e = d.beg[i]; e < d.beg[i + 1]; ++e) {
                ind[nz] = d.ind[e];
                val[nz++] = d.val[e];
            }
            sense[count] = d.sense[i];
            rhs[count] = d.rhs[i];
            rng[count] = d.rng != nullptr && d.sense[i] == 'R' ? d.rng[i] : 0.0;
            ranged = ranged || d.sense[i] == 'R';
            idx[count] = count;
            ++count;
        }
        beg[count] = nz;
        clk_charge(clk_current(env), static_cast<std::uint64_t>(2 * nz + nr + 2 * nc + rows));
        int st = iis_check_termination(env);
        if (st != 0) return st;
        zlmlp* lp = lp_create(env, &st, "iischeck");
        if (lp == nullptr) return st != 0 ? st : ZLMERR_NO_MEMORY;
        st = lp_new_cols(env, lp, nc, nullptr, lb, ub, nullptr, nullptr);
        if (st == 0 && count > 0) st = lp_add_rows(env, lp, 0, count, nz, rhs, sense, beg, ind, val, nullptr, nullptr);
        if (st == 0 && ranged) st = lp_chg_rngval(env, lp, count, idx, rng);
        bool capped = false;
        if (st == 0) st = solve_capped(lp, &capped);
        if (st == 0) st = capped ? kIisNothingProven : iis_limit_code(lp->status);
        if (st == 0) *out = lp->status == ZLM_STAT_INFEASIBLE;
        if (st == 0 && keep_lp != nullptr) {
            *keep_lp = lp;
            for (std::int32_t i = 0, k = 0; i < nr; ++i)
                if (row_on[i]) warm_row[k++] = i;
            warm_count = count;
            return 0;
        }
        lp_free(env, &lp);
        return st;
    }

    // The drops of the deletion loop are first decided on one problem kept
    // from the cold solve of all the candidates, changed by one member at
    // a time and solved from its last basis. A warm verdict is taken only
    // when it is shown in the model's own units: "infeasible" by the
    // multipliers of the solve's Farkas proof passing certified(), and
    // "feasible" by a point that meets every row and bound taken within
    // kPointTol. Anything else falls back to the cold solve, whose verdict
    // stands as before. warm_row[k] is the problem's row of the kept
    // problem's row k.
    zlmlp* warm = nullptr;
    std::int32_t* warm_row = nullptr;
    std::int32_t warm_count = 0;
    double* warm_pi = nullptr;
    double* warm_y = nullptr;
    double* warm_x = nullptr;

    // The kept problem without model row r, or with it back (on true).
    // Returns 0 or an error; *same is set when r's row stays in through
    // its other side, so the system does not change.
    int warm_change(const unsigned char* on, std::int32_t r, bool back, bool* same) {
        *same = false;
        const std::int32_t o = owner[r];
        if (kind[r] == kLowerBound || kind[r] == kUpperBound) {
            const char lu = kind[r] == kLowerBound ? 'L' : 'U';
            const double given = kind[r] == kLowerBound ? d.lb[o] : d.ub[o];
            const double bd = back ? given : (kind[r] == kLowerBound ? -kInf : kInf);
            return lp_chg_bds(env, warm, 1, &o, &lu, &bd);
        }
        const std::int32_t f = m->first_map[o], g = m->second_map[o];
        if ((f >= 0 && f != r && on[f]) || (g >= 0 && g != r && on[g])) {
            *same = true;
            return 0;
        }
        if (!back) {
            std::int32_t k = 0;
            while (k < warm_count && warm_row[k] != o) ++k;
            if (k == warm_count) return ZLMERR_NO_MEMORY;
            int st = lp_del_rows(env, warm, k, k);
            if (st != 0) return st;
            for (; k + 1 < warm_count; ++k) warm_row[k] = warm_row[k + 1];
            --warm_count;
            return 0;
        }
        const std::int64_t b0 = 0;
        const double rh = d.rhs[o];
        const char sn = d.sense[o];
        int st = lp_add_rows(env, warm, 0, 1, d.beg[o + 1] - d.beg[o], &rh, &sn, &b0, d.ind + d.beg[o],
                             d.val + d.beg[o], nullptr, nullptr);
        if (st == 0 && sn == 'R') {
            const std::int32_t at = warm_count;
            const double rg = d.rng != nullptr ? d.rng[o] : 0.0;
            st = lp_chg_rngval(env, warm, 1, &at, &rg);
        }
        if (st == 0) warm_row[warm_count++] = o;
        return st;
    }

    // The warm verdict on the kept problem: 1 infeasible, 0 feasible, -1
    // not shown (or a limit: the cold solve then meets it too).
    int warm_verdict(const unsigned char* on, std::int32_t rows, double tol) {
        if (iis_check_termination(env) != 0) return -1;
        bool capped = false;
        if (solve_capped(warm, &capped) != 0 || capped) return -1;
        const std::int32_t nc = m->ncols;
        if (warm->status == ZLM_STAT_INFEASIBLE) {
            double proof = 0.0;
            if (spx_dualfarkas(env, warm, warm_y, &proof) != 0) return -1;
            // The proof's orientation of a two-sided row is read either
            // way; certified() checks whatever combination it is given.
            for (double sign : {1.0, -1.0}) {
                for (std::int32_t r = 0; r < rows; ++r) warm_pi[r] = 0.0;
                for (std::int32_t k = 0; k < warm_count; ++k) {
                    const double y = sign * warm_y[k];
                    if (y == 0.0) continue;
                    const std::int32_t o = warm_row[k];
                    const std::int32_t f = m->first_map[o], g = m->second_map[o];
                    std::int32_t r = -1;
                    if (m->greater[o]) r = f;
                    else if (d.sense[o] == 'L') r = f;
                    else r = y > 0 ? f : g;
                    if (r >= 0 && on[r]) warm_pi[r] = std::fabs(y);
                }
                if (certified(on, rows, warm_pi, tol)) return 1;
            }
            return -1;
        }
        if (warm->status != ZLM_STAT_OPTIMAL || nc == 0) return -1;
        if (lp_get_x(env, warm, warm_x, 0, nc - 1) != 0) return -1;
        std::int64_t work = 0;
        for (std::int32_t r = 0; r < rows; ++r) {
            if (!on[r]) continue;
            const std::int32_t o = owner[r];
            if (kind[r] == kLowerBound) {
                if (warm_x[o] < d.lb[o] - kPointTol * (1.0 + std::fabs(d.lb[o]))) return -1;
                continue;
            }
            if (kind[r] == kUpperBound) {
                if (warm_x[o] > d.ub[o] + kPointTol * (1.0 + std::fabs(d.ub[o]))) return -1;
                continue;
            }
            double ax = 0.0, mag = 0.0;
            for (std::int64_t e = d.beg[o]; e < d.beg[o + 1]; ++e) {
                ax += d.val[e] * warm_x[d.ind[e]];
                mag += std::fabs(d.val[e] * warm_x[d.ind[e]]);
            }
            work += d.beg[o + 1] - d.beg[o];
            // The row is in whole, as the cold solve takes it: both its
            // sides are met.
            const char sn = d.sense[o];
            const double hi = iis_upper_limit(d, o), lo = iis_lower_limit(d, o);
            if (sn != 'G' && ax > hi + kPointTol * (1.0 + std::fabs(hi) + mag)) return -1;
            if (sn != 'L' && ax < lo - kPointTol * (1.0 + std::fabs(lo) + mag)) return -1;
        }
        clk_charge(clk_current(env), static_cast<std::uint64_t>(2 * work + rows));
        return 0;
    }
};

}  // namespace

int iis_verify(zlmenv* env, iis_model* m, const double* pi, std::int32_t rows, unsigned char* keep, double sure) {
    mem_allocator* a = env_allocator(env);
    const std::int32_t nr = m->nrows, nc = m->ncols;
    // The members of the proof, then the doubtful ones by growing dual
    // (the most likely rounding first).
    std::int32_t doubtful = 0;
    for (std::int32_t r = 0; r < rows; ++r) {
        const double v = std::fabs(pi[r]);
        keep[r] = v > sure ? 1 : 0;
        doubtful += v > kDualNoise && v <= sure ? 1 : 0;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(2 * rows));
    iis_row_data d;
    int st = iis_read_rows(env, m->lp, m, &d);
    if (st != 0) return st;
    iis_scratch<std::int32_t> owner(a, rows + 1), list(a, rows + 1), idx(a, nr + 1), ind(a, m->nnz + 1);
    iis_scratch<unsigned char> kind(a, rows + 1), row_on(a, nr + 1), on(a, rows + 1);
    iis_scratch<double> lb(a, nc + 1), ub(a, nc + 1), dj(a, nc + 1), val(a, m->nnz + 1), rhs(a, nr + 1), rng(a, nr + 1);
    iis_scratch<std::int64_t> beg(a, nr + 1);
    iis_scratch<char> sense(a, nr + 1);
    if (owner.p == nullptr || list.p == nullptr || idx.p == nullptr || ind.p == nullptr || kind.p == nullptr ||
        row_on.p == nullptr || on.p == nullptr || lb.p == nullptr || ub.p == nullptr || dj.p == nullptr || val.p == nullptr ||
        rhs.p == nullptr || rng.p == nullptr || beg.p == nullptr || sense.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < nr; ++i) {
        if (m->first_map[i] >= 0) {
            owner.p[m->first_map[i]] = i;
            kind.p[m->first_map[i]] = m->greater[i] ? kLowerSide : kUpperSide;
        }
        if (m->second_map[i] >= 0) {
            owner.p[m->second_map[i]] = i;
            kind.p[m->second_map[i]] = kLowerSide;
        }
    }
    for (std::int32_t j = 0; j < nc; ++j) {
        if (m->lb_map[j] >= 0) {
            owner.p[m->lb_map[j]] = j;
            kind.p[m->lb_map[j]] = kLowerBound;
        }
        if (m->ub_map[j] >= 0) {
            owner.p[m->ub_map[j]] = j;
            kind.p[m->ub_map[j]] = kUpperBound;
        }
    }
    checker c{env,  m,       d,       owner.p, kind.p, row_on.p, lb.p,   ub.p,
              beg.p, ind.p, val.p, rhs.p,   rng.p,  sense.p,  idx.p, dj.p};
    // The duals' own certificate, when conclusive, spares the solve that
    // shows the proof's members infeasible; it does not show them minimal.
    // The support of one certificate may hold rows and bounds that another
    // certificate does without (grow7 with its objective held 0.1 % below
    // the optimum: eight lower bounds of a 213-member proof, each of which
    // the rest stays infeasible without), so the deletion loop below tests
    // every member, the proof's own last.
    bool proven = c.certified(keep, rows, pi, param_dbl(env, ZLM_PARAM_EPRHS));
    if (!proven) {
        st = c.proven(keep, rows, &proven);
        if (st != 0) return st;
    }
    iis_scratch<std::int32_t> warm_row(a, nr + 1);
    iis_scratch<double> warm_pi(a, rows + 1), warm_y(a, nr + 1), warm_x(a, nc + 1);
    if (warm_row.p == nullptr || warm_pi.p == nullptr || warm_y.p == nullptr || warm_x.p == nullptr)
        return ZLMERR_NO_MEMORY;
    c.warm_row = warm_row.p;
    c.warm_pi = warm_pi.p;
    c.warm_y = warm_y.p;
    c.warm_x = warm_x.p;
    // The proof's members alone are feasible: the doubtful ones take part,
    // and every member is dropped again when the rest stays infeasible
    // without it. When there are none, or they do not make the system
    // infeasible either, the duals are not a proof of it (a solve that
    // dropped duals far below its tolerances: a chain from a bound of 1e15
    // against a limit of 1 kept only that bound), and every member takes
    // part, those of no dual first in the drops. A system that even then is not proven
    // infeasible leaves the duals' own verdict standing, and when they
    // name no member (a model whose solve failed) nothing is proven.
    std::int32_t n = 0;
    if (proven) {
        // The proof's members and nothing else, solved once to keep the
        // problem the drops are decided on. Should that solve not confirm
        // the certificate the proof stands as it is, untested.
        for (std::int32_t r = 0; r < rows; ++r) {
            on.p[r] = keep[r];
            if (on.p[r]) list.p[n++] = r;
        }
        clk_charge(clk_current(env), static_cast<std::uint64_t>(rows));
        bool again = false;
        st = c.proven(on.p, rows, &again, &c.warm);
        if (st != 0 || !again) {
            lp_free(env, &c.warm);
            return st;
        }
    }
    for (int pass = 0; pass < 2 && st == 0 && !proven; ++pass) {
        if (pass == 0 && doubtful == 0) continue;
        lp_free(env, &c.warm);
        n = 0;
        for (std::int32_t r = 0; r < rows; ++r) {
            const double v = std::fabs(pi[r]);
            on.p[r] = pass == 1 || v > kDualNoise ? 1 : 0;
            if (on.p[r]) list.p[n++] = r;
        }
        clk_charge(clk_current(env), static_cast<std::uint64_t>(rows));
        st = c.proven(on.p, rows, &proven, &c.warm);
    }
    if (st != 0 || !proven) {
        lp_free(env, &c.warm);
        if (st != 0) return st;
        // With no member of its own the duals' verdict is no verdict.
        for (std::int32_t r = 0; r < rows; ++r)
            if (keep[r]) return 0;
        return kIisNothingProven;
    }
    std::sort(list.p, list.p + n, [&](std::int32_t x, std::int32_t y) {
        const double vx = std::fabs(pi[x]), vy = std::fabs(pi[y]);
        return vx != vy ? vx < vy : x < y;
    });
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    const param_saved advind = param_remember(env, ZLM_PARAM_ADVIND);
    for (std::int32_t k = 0; k < n && st == 0; ++k) {
        const std::int32_t r = list.p[k];
        on.p[r] = 0;
        bool same = false;
        int verdict = -1;
        if (c.warm != nullptr) {
            param_set_int(env, ZLM_PARAM_ADVIND, 1);
            st = c.warm_change(on.p, r, false, &same);
            verdict = st != 0 ? -1 : same ? 1 : c.warm_verdict(on.p, rows, tol);
            param_put_back(env, advind);
            // A kept problem that cannot be changed is given up for the
            // cold solves.
            if (st != 0) {
                lp_free(env, &c.warm);
                st = 0;
            }
        }
        if (verdict >= 0) proven = verdict == 1;
        else st = c.proven(on.p, rows, &proven);
        if (!proven) {
            on.p[r] = 1;
            if (c.warm != nullptr && st == 0 && c.warm_change(on.p, r, true, &same) != 0) lp_free(env, &c.warm);
        }
    }
    lp_free(env, &c.warm);
    for (std::int32_t r = 0; r < rows && st == 0; ++r) keep[r] = on.p[r];
    return st;
}

}  // namespace zelmo
