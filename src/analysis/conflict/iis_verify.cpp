// The check that follows the model's duals: the rows and bounds they pick
// are solved again as a system of their own, in the problem's own form, and
// members of small dual whose presence the duals leave in doubt are kept
// only when the system needs them.
//
// The system "iischeck" holds the member rows with the sides they take part
// with and the member bounds. A doubtful row side gets a column that can
// stretch the row past that side: fixed at 0 the side holds, with an
// infinite upper bound it never binds; a doubtful bound is switched between
// its value and infinity. Each switch is a bound change, so every check
// starts from the basis of the one before.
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
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr double kInf = 1e20;
// Duals below this are rounding, not proof. Not relative to the largest:
// the duals of one proof can span a dozen orders of magnitude.
constexpr double kDualNoise = 1e-13;
// A drop between neighbouring duals by more than this factor parts the
// proof from the rounding.
constexpr double kProofGap = 1e3;

// What a model row stands for.
enum member_kind : unsigned char { kUpperSide, kLowerSide, kLowerBound, kUpperBound };

struct check_system {
    zlmenv* env = nullptr;
    zlmlp* lp = nullptr;
    // Per listed member: the check's column it switches, and its value
    // when switched on (for a stretch column 0, for a bound the bound).
    std::int32_t* col = nullptr;
    double* value = nullptr;
    char* which = nullptr;
    mem_allocator* a = nullptr;
    bool second_opinion = false;
    ~check_system() {
        lp_free(env, &lp);
        mem_free_and_null(a, &col);
        mem_free_and_null(a, &value);
        mem_free_and_null(a, &which);
    }

    // Whether the members switched on are proven infeasible by a solve; any
    // other ending (feasible, or a verdict the solver could not settle)
    // counts as "not proven", so a member is dropped only on a proof.
    int proven_infeasible(bool* proven) {
        *proven = false;
        int st = iis_check_termination(env);
        if (st == 0) st = lpopt_solve_lp(env, lp, nullptr);
        if (st != 0) return st;
        if (const int code = iis_limit_code(lp->status); code != 0) return code;
        *proven = lp->status == ZLM_STAT_INFEASIBLE;
        if (!*proven || !second_opinion) return 0;
        // A verdict that rests on the last digits of an ill-conditioned
        // system flips between methods: the primal simplex from a slack
        // basis must agree before a member is given up.
        st = param_set_int(env, ZLM_PARAM_LPMETHOD, 1);
        if (st == 0) st = param_set_int(env, ZLM_PARAM_ADVIND, 0);
        if (st == 0) st = lpopt_solve_lp(env, lp, nullptr);
        const int put_back = param_set_int(env, ZLM_PARAM_LPMETHOD, 2);
        const int put_back2 = param_set_int(env, ZLM_PARAM_ADVIND, 1);
        if (st == 0) st = put_back != 0 ? put_back : put_back2;
        if (st != 0) return st;
        if (const int code = iis_limit_code(lp->status); code != 0) return code;
        *proven = lp->status == ZLM_STAT_INFEASIBLE;
        return 0;
    }
    // Listed members pos[0..count) switched on or off.
    int set(std::int32_t count, const std::int32_t* pos, bool on, std::int32_t* idx, char* lu, double* bd) {
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t p = pos[k];
            idx[k] = col[p];
            lu[k] = which[p];
            bd[k] = on ? value[p] : which[p] == 'L' ? -kInf : kInf;
        }
        return count > 0 ? lp_chg_bds(env, lp, count, idx, lu, bd) : 0;
    }
};

// The system of the listed model rows; members [0, on) are sure, the rest
// doubtful and switched off.
int build_check(zlmenv* env, iis_model* m, const std::int32_t* list, std::int32_t count, std::int32_t on,
                check_system* cs) {
    mem_allocator* a = env_allocator(env);
    const std::int32_t nr = m->nrows, nc = m->ncols;
    iis_row_data d;
    int st = iis_read_rows(env, m->lp, m, &d);
    if (st != 0) return st;
    const std::int32_t rows = m->first_sides + m->second_sides + m->lb_rows + m->ub_rows;
    iis_scratch<std::int32_t> owner(a, rows > 0 ? rows : 1), rowmap(a, nr > 0 ? nr : 1), colmap(a, nc > 0 ? nc : 1);
    iis_scratch<unsigned char> kind(a, rows > 0 ? rows : 1), sides(a, nr > 0 ? nr : 1);
    cs->a = a;
    cs->col = blk_alloc<std::int32_t>(a, count + 1);
    cs->value = blk_alloc<double>(a, count + 1);
    cs->which = blk_alloc<char>(a, count + 1);
    if (owner.p == nullptr || rowmap.p == nullptr || colmap.p == nullptr || kind.p == nullptr || sides.p == nullptr ||
        cs->col == nullptr || cs->value == nullptr || cs->which == nullptr)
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
        sides.p[i] = 0;
        rowmap.p[i] = -1;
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
        colmap.p[j] = -1;
    }
    // Rows with the sides their members use (1 upper, 2 lower), in order.
    std::int32_t crows = 0, ccols = 0, stretch = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t r = list[k];
        if (kind.p[r] == kUpperSide || kind.p[r] == kLowerSide) {
            sides.p[owner.p[r]] |= kind.p[r] == kUpperSide ? 1 : 2;
            stretch += k >= on ? 1 : 0;
        } else if (colmap.p[owner.p[r]] < 0) {
            colmap.p[owner.p[r]] = 0;
        }
    }
    std::int64_t nz = 0;
    for (std::int32_t i = 0; i < nr; ++i)
        if (sides.p[i] != 0) {
            rowmap.p[i] = crows++;
            nz += d.beg[i + 1] - d.beg[i];
            for (std::int64_t e = d.beg[i]; e < d.beg[i + 1]; ++e) colmap.p[d.ind[e]] = 0;
        }
    for (std::int32_t j = 0; j < nc; ++j)
        if (colmap.p[j] == 0) colmap.p[j] = ccols++;
        else colmap.p[j] = -1;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(m->nnz + 2 * (nr + nc + rows) + count));
    const std::int32_t allcols = ccols + stretch;
    iis_scratch<double> lo(a, allcols + 1), up(a, allcols + 1);
    if (lo.p == nullptr || up.p == nullptr) return ZLMERR_NO_MEMORY;
    iis_scratch<std::int32_t> su(a, crows + 1), sl(a, crows + 1);
    if (su.p == nullptr || sl.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t c = 0; c < crows; ++c) su.p[c] = sl.p[c] = -1;
    for (std::int32_t j = 0; j < allcols; ++j) {
        lo.p[j] = j < ccols ? -kInf : 0.0;
        up.p[j] = kInf;
    }
    // Members as switches. A doubtful side gets a stretch column: -1 in a
    // row whose upper side it relaxes, +1 for a lower side.
    std::int32_t s = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t r = list[k], o = owner.p[r];
        cs->which[k] = 'U';
        cs->value[k] = 0.0;
        cs->col[k] = -1;
        switch (kind.p[r]) {
            case kUpperSide:
            case kLowerSide:
                if (k < on) break;
                cs->col[k] = ccols + s;
                (kind.p[r] == kUpperSide ? su.p : sl.p)[rowmap.p[o]] = ccols + s;
                ++s;
                break;
            case kLowerBound:
                cs->col[k] = colmap.p[o];
                cs->which[k] = 'L';
                cs->value[k] = d.lb[o];
                if (k < on) lo.p[colmap.p[o]] = d.lb[o];
                break;
            default:
                cs->col[k] = colmap.p[o];
                cs->value[k] = d.ub[o];
                if (k < on) up.p[colmap.p[o]] = d.ub[o];
                break;
        }
    }
    iis_scratch<std::int64_t> beg(a, crows + 1);
    iis_scratch<std::int32_t> ind(a, nz + stretch + 1);
    iis_scratch<double> val(a, nz + stretch + 1), rhs(a, crows + 1), rng(a, crows + 1);
    iis_scratch<char> sense(a, crows + 1);
    if (beg.p == nullptr || ind.p == nullptr || val.p == nullptr || rhs.p == nullptr || rng.p == nullptr ||
        sense.p == nullptr)
        return ZLMERR_NO_MEMORY;
    nz = 0;
    for (std::int32_t i = 0; i < nr; ++i) {
        const std::int32_t c = rowmap.p[i];
        if (c < 0) continue;
        beg.p[c] = nz;
        for (std::int64_t e = d.beg[i]; e < d.beg[i + 1]; ++e) {
            ind.p[nz] = colmap.p[d.ind[e]];
            val.p[nz++] = d.val[e];
        }
        if (su.p[c] >= 0) {
            ind.p[nz] = su.p[c];
            val.p[nz++] = -1.0;
        }
        if (sl.p[c] >= 0) {
            ind.p[nz] = sl.p[c];
            val.p[nz++] = 1.0;
        }
        const double upper = iis_upper_limit(d, i);
        const double lower = d.sense[i] == 'G' ? d.rhs[i] : iis_lower_limit(d, i);
        rng.p[c] = 0.0;
        if (sides.p[i] == 1) {
            sense.p[c] = 'L';
            rhs.p[c] = upper;
        } else if (sides.p[i] == 2) {
            sense.p[c] = 'G';
            rhs.p[c] = lower;
        } else if (upper == lower) {
            sense.p[c] = 'E';
            rhs.p[c] = lower;
        } else {
            sense.p[c] = 'R';
            rhs.p[c] = lower;
            rng.p[c] = upper - lower;
        }
    }
    beg.p[crows] = nz;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(nz + crows + allcols));
    cs->env = env;
    cs->lp = lp_create(env, &st, "iischeck");
    if (cs->lp == nullptr) return st != 0 ? st : ZLMERR_NO_MEMORY;
    st = lp_new_cols(env, cs->lp, allcols, nullptr, lo.p, up.p, nullptr, nullptr);
    if (st == 0 && crows > 0)
        st = lp_add_rows(env, cs->lp, 0, crows, nz, rhs.p, sense.p, beg.p, ind.p, val.p, nullptr, nullptr);
    bool ranged = false;
    for (std::int32_t c = 0; c < crows; ++c) ranged = ranged || sense.p[c] == 'R';
    if (st == 0 && ranged) {
        iis_scratch<std::int32_t> rows_idx(a, crows);
        if (rows_idx.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t c = 0; c < crows; ++c) rows_idx.p[c] = c;
        st = lp_chg_rngval(env, cs->lp, crows, rows_idx.p, rng.p);
    }
    return st;
}

}  // namespace

int iis_verify(zlmenv* env, iis_model* m, const double* pi, std::int32_t rows, unsigned char* keep, double sure) {
    mem_allocator* a = env_allocator(env);
    const double noise = kDualNoise;
    iis_scratch<std::int32_t> list(a, rows > 0 ? rows : 1), pos(a, rows > 0 ? rows : 1), idx(a, rows > 0 ? rows : 1);
    iis_scratch<char> lu(a, rows > 0 ? rows : 1);
    iis_scratch<double> bd(a, rows > 0 ? rows : 1);
    if (list.p == nullptr || pos.p == nullptr || idx.p == nullptr || lu.p == nullptr || bd.p == nullptr)
        return ZLMERR_NO_MEMORY;
    // Where the proof ends: the duals of a proof are set apart from the
    // rounding by a clear gap, and below the threshold of the record's
    // rule the first such gap is the end. Without one (an ill-conditioned
    // proof whose duals fade out over many orders of magnitude) every dual
    // above the rounding takes part.
    std::int32_t n = 0;
    for (std::int32_t r = 0; r < rows; ++r)
        if (std::fabs(pi[r]) > noise) bd.p[n++] = std::fabs(pi[r]);
    std::sort(bd.p, bd.p + n, [](double x, double y) { return x > y; });
    double cut = n > 0 ? bd.p[n - 1] : sure;
    for (std::int32_t k = 0; k + 1 < n; ++k)
        if (bd.p[k + 1] <= sure && bd.p[k] > kProofGap * bd.p[k + 1]) {
            cut = bd.p[k];
            break;
        }
    cut = std::min(cut, std::nextafter(sure, 2.0 * sure));
    // The members of the proof first, then the doubtful ones by growing
    // dual (the most likely rounding first).
    std::int32_t sure_count = 0, count = 0;
    for (std::int32_t r = 0; r < rows; ++r) {
        keep[r] = std::fabs(pi[r]) >= cut ? 1 : 0;
        if (keep[r]) list.p[sure_count++] = r;
    }
    count = sure_count;
    for (std::int32_t r = 0; r < rows; ++r)
        if (const double v = std::fabs(pi[r]); v > noise && v < cut) list.p[count++] = r;
    std::sort(list.p + sure_count, list.p + count, [&](std::int32_t x, std::int32_t y) {
        const double vx = std::fabs(pi[x]), vy = std::fabs(pi[y]);
        return vx != vy ? vx < vy : x < y;
    });
    clk_charge(clk_current(env), static_cast<std::uint64_t>(4 * rows + n));
    // Bound changes keep the basis dual feasible (the system has no
    // objective): each check is a warm dual simplex run. The analysis
    // restores both settings.
    int st = param_set_int(env, ZLM_PARAM_LPMETHOD, 2);
    if (st == 0) st = param_set_int(env, ZLM_PARAM_ADVIND, 1);
    check_system cs;
    cs.second_opinion = count > sure_count;
    if (st == 0) st = build_check(env, m, list.p, count, sure_count, &cs);
    bool proven = false;
    if (st == 0) st = cs.proven_infeasible(&proven);
    if (st != 0 || proven || count == sure_count) return st;
    // The sure members alone are feasible: the doubtful ones take part,
    // each dropped again when the rest stays infeasible without it.
    const std::int32_t doubtful = count - sure_count;
    for (std::int32_t k = 0; k < doubtful; ++k) pos.p[k] = sure_count + k;
    st = cs.set(doubtful, pos.p, true, idx.p, lu.p, bd.p);
    if (st == 0) st = cs.proven_infeasible(&proven);
    // Not even every member of nonzero dual is proven infeasible: the
    // duals' own verdict stands.
    if (st != 0 || !proven) return st;
    for (std::int32_t k = 0; k < doubtful; ++k) keep[list.p[sure_count + k]] = 1;
    for (std::int32_t k = 0; k < doubtful && st == 0; ++k) {
        const std::int32_t p = sure_count + k;
        st = cs.set(1, &p, false, idx.p, lu.p, bd.p);
        if (st == 0) st = cs.proven_infeasible(&proven);
        if (st == 0 && !proven) st = cs.set(1, &p, true, idx.p, lu.p, bd.p);
        if (st == 0 && proven) keep[list.p[p]] = 0;
    }
    return st;
}

}  // namespace zelmo
