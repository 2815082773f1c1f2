// The budgeted robust counterpart, built in place. For a row r with budget
// G and uncertain data d_k on columns x_k the row becomes
//     a x + G z_r + sum p_k <= b,   z_r + p_k >= d_k |x_k|,  z_r, p_k >= 0,
// which is the worst case over any G of the data deviating at once (the
// dual of the inner selection problem). |x_k| is linear because each datum
// protects only the sign part of its column that it can hurt: the column
// itself when its bounds give it one sign, else one of a pair of split
// columns x = x+ + x- shared by every datum of that column. The objective
// is protected the same way with z_0.
//
// A row whose budget covers all its data (and the objective likewise) is
// the row with every datum at its worst, so the driver has those data go
// straight into the row: the worst value on the nominal entry, or on the
// split column of the sign it hurts. The counterpart then is the
// worst-case problem plus the split pairs, and the simplex works on the
// nominal rows only instead of one more row per datum.
//
// Every column, row and bound change of the counterpart is gathered first
// and applied in a handful of bulk calls: the indices are those a
// datum-by-datum construction would give, and the work stays linear in the
// uncertain data.
#include <cmath>
#include <cstring>

#include "analysis/robust/robust.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr double kBig = 1e20;

bool nonzero(double v) { return !(v == 0.0); }  // NaN counts as uncertain

// The counterpart under construction: new columns (at most one entry each),
// new rows (at most three entries each), bound changes, and the working
// bounds of the nominal columns that the equality rows change.
struct counterpart {
    zlmenv* env;
    std::int32_t n, m;
    void* block = nullptr;
    // columns
    std::int32_t ncol = 0;
    double *cobj = nullptr, *clb = nullptr, *cub = nullptr, *cval = nullptr;
    std::int64_t* cbeg = nullptr;
    std::int32_t* cind = nullptr;
    std::int64_t cnz = 0;
    // rows
    std::int32_t nrow = 0;
    double *rrhs = nullptr, *rval = nullptr;
    char* rsense = nullptr;
    std::int64_t* rbeg = nullptr;
    std::int32_t* rind = nullptr;
    std::int64_t rnz = 0;
    // bound changes
    std::int32_t nbd = 0;
    std::int32_t* bidx = nullptr;
    char* blu = nullptr;
    double* bval = nullptr;
    // nominal columns
    std::int32_t* pair = nullptr;
    double *wlb = nullptr, *wub = nullptr;

    ~counterpart() { mem_free_env(env, &block); }

    bool allocate(std::int64_t cols, std::int64_t rows) {
        std::uint64_t total = 0;
        const auto c = static_cast<std::uint64_t>(cols), r = static_cast<std::uint64_t>(rows);
        const auto nn = static_cast<std::uint64_t>(n) + 1;
        if (!mem_size_add(&total, 14, sizeof(double), c, sizeof(double), c, sizeof(double), c, sizeof(double), c,
                          sizeof(std::int64_t), c + 1, sizeof(std::int32_t), c, sizeof(double), r,
                          sizeof(char), r, sizeof(std::int64_t), r + 1, sizeof(std::int32_t), 3 * r,
                          sizeof(double), 3 * r, sizeof(std::int32_t), 2 * nn, sizeof(char), 2 * nn,
                          sizeof(double), 2 * nn) ||
            !mem_size_add(&total, 3, sizeof(std::int32_t), nn, sizeof(double), nn, sizeof(double), nn))
            return false;
        block = mem_env_alloc(env, total);
        if (block == nullptr) return false;
        mem_carver k{static_cast<char*>(block)};
        cobj = static_cast<double*>(k.take(sizeof(double), c));
        clb = static_cast<double*>(k.take(sizeof(double), c));
        cub = static_cast<double*>(k.take(sizeof(double), c));
        cval = static_cast<double*>(k.take(sizeof(double), c));
        cbeg = static_cast<std::int64_t*>(k.take(sizeof(std::int64_t), c + 1));
        cind = static_cast<std::int32_t*>(k.take(sizeof(std::int32_t), c));
        rrhs = static_cast<double*>(k.take(sizeof(double), r));
        rsense = static_cast<char*>(k.take(sizeof(char), r));
        rbeg = static_cast<std::int64_t*>(k.take(sizeof(std::int64_t), r + 1));
        rind = static_cast<std::int32_t*>(k.take(sizeof(std::int32_t), 3 * r));
        rval = static_cast<double*>(k.take(sizeof(double), 3 * r));
        bidx = static_cast<std::int32_t*>(k.take(sizeof(std::int32_t), 2 * nn));
        blu = static_cast<char*>(k.take(sizeof(char), 2 * nn));
        bval = static_cast<double*>(k.take(sizeof(double), 2 * nn));
        pair = static_cast<std::int32_t*>(k.take(sizeof(std::int32_t), nn));
        wlb = static_cast<double*>(k.take(sizeof(double), nn));
        wub = static_cast<double*>(k.take(sizeof(double), nn));
        return true;
    }

    // A new column; its index in the extended problem.
    std::int32_t column(double obj, double lo, double up, std::int32_t row, double value) {
        cobj[ncol] = obj;
        clb[ncol] = lo;
        cub[ncol] = up;
        cbeg[ncol] = cnz;
        if (row >= 0 && value != 0.0) {
            cind[cnz] = row;
            cval[cnz++] = value;
        }
        return n + ncol++;
    }
    void row(char sense, double rhs, std::int32_t c1, double v1, std::int32_t c2, double v2, std::int32_t c3,
             double v3) {
        rsense[nrow] = sense;
        rrhs[nrow] = rhs;
        rbeg[nrow++] = rnz;
        const std::int32_t cs[3] = {c1, c2, c3};
        const double vs[3] = {v1, v2, v3};
        for (int k = 0; k < 3; ++k) {
            if (cs[k] < 0) continue;
            rind[rnz] = cs[k];
            rval[rnz++] = vs[k];
        }
    }
    void bound(std::int32_t j, char lu, double v) {
        bidx[nbd] = j;
        blu[nbd] = lu;
        bval[nbd++] = v;
    }

    // The nonnegative part P and the nonpositive part N of column t under
    // its current bounds (-1 when absent); a split pair with its row is made
    // on the first request that needs it.
    void parts(std::int32_t t, std::int32_t* pos, std::int32_t* neg) {
        *pos = *neg = -1;
        if (!(wlb[t] < 0.0)) {
            *pos = t;
            return;
        }
        if (!(wub[t] > 0.0)) {
            *neg = t;
            return;
        }
        if (pair[t] < 0) {
            pair[t] = column(0.0, 0.0, kBig, -1, 0.0);
            column(0.0, -kBig, 0.0, -1, 0.0);
            row('E', 0.0, t, 1.0, pair[t], -1.0, pair[t] + 1, -1.0);
        }
        *pos = pair[t];
        *neg = pair[t] + 1;
    }

    // Protection of one datum: p >= 0 (objective `obj`, entry `sign` in
    // row `in_row` when it protects a row) and z + p + coef * target >= rhs.
    void protect(std::int32_t z, double obj, std::int32_t in_row, double sign, std::int32_t target, double coef,
                 double rhs) {
        const std::int32_t p = column(obj, 0.0, kBig, in_row, sign);
        row('G', rhs, z, 1.0, p, 1.0, target, coef);
    }

    // Equality rows take no protection: an uncertain entry there pins the
    // column's sign parts to 0 so that no deviation can move the row.
    void pin(std::int32_t t) {
        if (wlb[t] < 0.0) {
            wlb[t] = 0.0;
            bound(t, 'L', 0.0);
        }
        if (wub[t] > 0.0) {
            wub[t] = 0.0;
            bound(t, 'U', 0.0);
        }
    }
};

// What the fully budgeted rows need while the counterpart is built: the
// rows (and the objective) that take their data in whole, the position of
// each row's entry in the nominal column at work (-1 none), and the worst
// values that land on split columns.
struct folding {
    zlmenv* env;
    env_array<char> row;
    env_array<std::int64_t> pos;
    coef_list split_entries{};
    bool objective = false;
    bool any_row = false;
    std::int32_t m;
    folding(zlmenv* e, std::int32_t rows) : env(e), row(e, rows), pos(e, rows), m(rows) {}
    ~folding() { coef_list_free(env, &split_entries); }
    bool ready() const { return m == 0 || (row.p != nullptr && pos.p != nullptr); }

    template <class Budget>
    std::uint64_t decide(const lp_data* d, const lp_data* lo, const lp_data* up, std::int32_t nlo, std::int32_t nup,
                         std::int32_t mlo, std::int32_t mup, Budget budget, double obj_budget) {
        // Counted first in pos, then turned into the verdicts.
        for (std::int32_t i = 0; i < m; ++i) pos[i] = 0;
        std::uint64_t work = 2 * static_cast<std::uint64_t>(m);
        std::int64_t obj_data = 0;
        auto count = [&](const lp_data* dev, std::int32_t cols) {
            for (std::int32_t t = 0; t < cols; ++t) {
                obj_data += nonzero(dev->obj[t]) ? 1 : 0;
                for (std::int64_t k = dev->matbeg[t], e = k + dev->matcnt[t]; k < e; ++k)
                    if (dev->matind[k] < m) ++pos[dev->matind[k]];
                work += 1 + static_cast<std::uint64_t>(dev->matcnt[t]);
            }
        };
        count(up, nup);
        count(lo, nlo);
        for (std::int32_t i = 0; i < mlo; ++i) pos[i] += nonzero(lo->rhs[i]) ? 1 : 0;
        for (std::int32_t i = 0; i < mup; ++i) pos[i] += nonzero(up->rhs[i]) ? 1 : 0;
        for (std::int32_t i = 0; i < m; ++i) {
            const double g = budget(i);
            const bool whole = (d->sense[i] == 'L' || d->sense[i] == 'G') && g > 0.0 && g >= static_cast<double>(pos[i]);
            row[i] = whole ? 1 : 0;
            any_row |= whole;
            pos[i] = -1;
        }
        objective = obj_budget > 0.0 && obj_budget >= static_cast<double>(obj_data);
        return work;
    }
    // Marks (on) or clears the rows of nominal column t; the work done.
    std::uint64_t scatter(const lp_data* d, std::int32_t t, int on) {
        const std::int64_t b = d->matbeg[t], e = b + d->matcnt[t];
        for (std::int64_t k = b; k < e; ++k) pos[d->matind[k]] = on ? k : -1;
        return static_cast<std::uint64_t>(e - b);
    }
};

std::int64_t stored_nz(const lp_data* d, std::int32_t cols) {
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < cols; ++j) nz += d->matcnt[j];
    return nz;
}

}  // namespace

int robust_build_counterpart(zlmenv* env, zlmlp* lp, zlmlp* lower, zlmlp* upper, double obj_budget,
                             const double* row_budgets, int* infeasible, robust_saved_bounds* fold) {
    *infeasible = 0;
    int rc = chg_flush(env, lp);
    if (rc == 0) rc = chg_flush(env, lower);
    if (rc == 0) rc = chg_flush(env, upper);
    if (rc != 0) return rc;
    const lp_data* d = lp->data;
    const lp_data* lo = lower->data;
    const lp_data* up = upper->data;
    counterpart cp{env, d->ncols, d->nrows};
    const std::int32_t n = cp.n, m = cp.m;
    const std::int32_t nlo = lo->ncols < n ? lo->ncols : n, nup = up->ncols < n ? up->ncols : n;
    const std::int32_t mlo = lo->nrows < m ? lo->nrows : m, mup = up->nrows < m ? up->nrows : m;
    // Every datum makes at most one column and one row, every nominal
    // column at most one pair and one row.
    const std::int64_t data = stored_nz(lo, nlo) + stored_nz(up, nup) + nlo + nup + mlo + mup;
    const std::int64_t cols = 1 + static_cast<std::int64_t>(m) + data + 2 * static_cast<std::int64_t>(n);
    const std::int64_t rows = data + n;
    if (!cp.allocate(cols, rows)) return ZLMERR_NO_MEMORY;
    for (std::int32_t t = 0; t < n; ++t) {
        cp.pair[t] = -1;
        cp.wlb[t] = d->lb[t];
        cp.wub[t] = d->ub[t];
    }
    const double sigma = d->objsense < 0 ? -1.0 : 1.0;
    auto budget = [&](std::int32_t r) { return row_budgets != nullptr ? row_budgets[r] : 0.0; };
    // A budget column enters only the rows that get protection: in an
    // equality or ranged row, or under a budget that switches protection
    // off, it would be a free slack that relaxes the row.
    const std::int32_t z0 = cp.column(sigma * obj_budget, 0.0, kBig, -1, 0.0);
    for (std::int32_t r = 0; r < m; ++r) {
        const double g = budget(r);
        const bool guarded = g > 0.0 && (d->sense[r] == 'L' || d->sense[r] == 'G');
        cp.column(0.0, 0.0, kBig, r, guarded ? (d->sense[r] == 'G' ? -g : g) : 0.0);
    }
    auto zr = [&](std::int32_t r) { return n + 1 + r; };
    std::uint64_t work = static_cast<std::uint64_t>(n + m);
    // Which rows (and whether the objective) take their data in whole: a
    // budget at least the count of data that could ask for protection.
    folding fl(env, fold != nullptr ? m : 0);
    if (fold != nullptr) {
        if (!fl.ready()) return ZLMERR_NO_MEMORY;
        work += fl.decide(d, lo, up, nlo, nup, mlo, mup, budget, obj_budget);
    }
    lp_data* nominal = lp->data;
    int failed = 0;
    bool nz_changed = false;
    // One datum's protection: with its row (or the objective) taken in
    // whole, the datum's worst value on its target instead of a protection
    // column and row. A nominal target needs its entry in the row; without
    // one the datum keeps its protection, which the budget still covers.
    auto guard = [&](std::int32_t z, double obj, std::int32_t r, double sign, std::int32_t target, double coef) {
        if (fold != nullptr && target >= 0) {
            if (r < 0 && fl.objective) {
                const double delta = -sigma * coef;
                if (target >= n) {
                    cp.cobj[target - n] += delta;
                } else {
                    fold->obj_changed = 1;
                    nominal->obj[target] += delta;
                }
                return;
            }
            if (r >= 0 && fl.row[r] != 0) {
                const double delta = -sign * coef;
                if (target >= n) {
                    if (failed == 0) failed = coef_list_append(env, &fl.split_entries, target, r, delta);
                    return;
                }
                const std::int64_t k = fl.pos[r];
                if (k >= 0) {
                    if (failed == 0) failed = coef_list_append(env, &fold->folded, target, r, nominal->matval[k]);
                    if (failed == 0) {
                        nominal->matval[k] += delta;
                        nz_changed = true;
                    }
                    return;
                }
            }
        }
        cp.protect(z, obj, r, sign, target, coef, 0.0);
    };
    // The matrix entries of one deviation problem's column t; upper says
    // which side the datum moves the coefficient.
    auto entries = [&](const lp_data* dev, std::int32_t t, bool upward) {
        const std::int64_t b = dev->matbeg[t], e = b + dev->matcnt[t];
        work += static_cast<std::uint64_t>(e - b);
        for (std::int64_t k = b; k < e; ++k) {
            const std::int32_t r = dev->matind[k];
            if (r >= m || !(budget(r) > 0.0)) continue;
            const double v = std::fabs(dev->matval[k]);
            std::int32_t pos = -1, neg = -1;
            switch (d->sense[r]) {
                case 'E': cp.pin(t); break;
                case 'L':
                    // An increase hurts x >= 0, a decrease hurts x <= 0.
                    cp.parts(t, &pos, &neg);
                    if (upward && pos >= 0) guard(zr(r), 0.0, r, 1.0, pos, -v);
                    if (!upward && neg >= 0) guard(zr(r), 0.0, r, 1.0, neg, v);
                    break;
                case 'G':
                    cp.parts(t, &pos, &neg);
                    if (upward && neg >= 0) guard(zr(r), 0.0, r, -1.0, neg, v);
                    if (!upward && pos >= 0) guard(zr(r), 0.0, r, -1.0, pos, -v);
                    break;
                default: break;
            }
        }
    };
    // The objective datum of column t: for a minimisation an increase hurts
    // x >= 0; for a maximisation it hurts x <= 0.
    auto objective = [&](double dev, std::int32_t t, bool upward) {
        if (!(obj_budget > 0.0) || !nonzero(dev)) return;
        std::int32_t pos = -1, neg = -1;
        cp.parts(t, &pos, &neg);
        const bool hurts_positive = (sigma > 0) == upward;
        const std::int32_t target = hurts_positive ? pos : neg;
        if (target >= 0) guard(z0, sigma, -1, 0.0, target, hurts_positive ? -std::fabs(dev) : std::fabs(dev));
    };
    for (std::int32_t t = 0; t < n; ++t) {
        const bool scatter = fold != nullptr && fl.any_row &&
                             ((t < nup && up->matcnt[t] > 0) || (t < nlo && lo->matcnt[t] > 0));
        if (scatter) work += fl.scatter(nominal, t, 1);
        if (t < nup) {
            objective(up->obj[t], t, true);
            entries(up, t, true);
        }
        if (t < nlo) {
            objective(lo->obj[t], t, false);
            entries(lo, t, false);
        }
        if (scatter) fl.scatter(nominal, t, 0);
    }
    if (failed != 0) return failed;
    if (nz_changed) chg_notify(env, lp, kChgNonzeros);
    if (fold != nullptr && fold->obj_changed) chg_notify(env, lp, kChgObjective);
    // Right-hand sides: a decrease tightens a less-than row, an increase a
    // greater-than row; an equality row cannot be protected at all.
    for (std::int32_t r = 0; r < m; ++r) {
        if (!(budget(r) > 0.0)) continue;
        const char s = d->sense[r];
        const bool lo_dev = r < mlo && nonzero(lo->rhs[r]);
        const bool up_dev = r < mup && nonzero(up->rhs[r]);
        if (s == 'E' && (lo_dev || up_dev)) {
            *infeasible = 1;
            lp->status = ZLM_STAT_INFEASIBLE;
            return 0;
        }
        if (lo_dev && s == 'L') cp.protect(zr(r), 0.0, r, 1.0, -1, 0.0, std::fabs(lo->rhs[r]));
        if (up_dev && s == 'G') cp.protect(zr(r), 0.0, r, -1.0, -1, 0.0, std::fabs(up->rhs[r]));
    }
    clk_charge_env(env, work);
    cp.cbeg[cp.ncol] = cp.cnz;
    rc = lp_add_cols(env, lp, cp.ncol, cp.cnz, cp.cobj, cp.cbeg, cp.cind, cp.cval, cp.clb, cp.cub, nullptr);
    if (rc == 0 && cp.nrow > 0)
        rc = lp_add_rows(env, lp, 0, cp.nrow, cp.rnz, cp.rrhs, cp.rsense, cp.rbeg, cp.rind, cp.rval, nullptr,
                         nullptr);
    if (rc == 0 && cp.nbd > 0) rc = lp_chg_bds(env, lp, cp.nbd, cp.bidx, cp.blu, cp.bval);
    // The worst values on split columns, which the bulk add gave no entries.
    const coef_list& se = fl.split_entries;
    if (rc == 0 && se.count > 0) rc = lp_chg_coeflist(env, lp, se.count, se.rows, se.cols, se.vals);
    return rc;
}

}  // namespace zelmo
