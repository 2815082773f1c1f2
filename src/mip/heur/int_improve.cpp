// Integer improvement of a feasible integral point: unit shifts of single
// integer columns whose effect column singletons absorb, then unit moves
// of pairs of integer columns, every move keeping each row satisfied.
#include <cmath>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "mip/heur/heur.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/search/relaxation/node_relax.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kTiny = 1e-10;
// Singletons looked at per row and search, from a rotating start.
constexpr int kSingletonLook = 20;
constexpr int kMaxShiftPasses = 10;
constexpr int kMaxSweeps = 3;
// Partner lists: at most this many candidates, and the nonzeros scanned
// to find them.
constexpr int kMaxPartners = 10;
constexpr std::int64_t kPartnerNonzeros = 5000;
constexpr std::int64_t kBucketLimit = 10000;

bool is_int(const char* ctype, std::int32_t j) {
    return ctype != nullptr && (ctype[j] == 'B' || ctype[j] == 'I');
}

// The coefficient in slack terms: a move of +1 lowers the slack of a row
// by this much ('G' slacks count activity above the right-hand side).
double slack_coef(const lp_data* d, std::int32_t r, double a) { return d->sense[r] == 'G' ? -a : a; }

// Row-wise copy of the problem's matrix.
struct row_matrix {
    env_array<std::int64_t> begin;
    env_array<std::int32_t> col;
    env_array<double> val;
    row_matrix(zlmenv* env, const lp_data* d, std::int64_t nz) : begin(env, d->nrows + 1), col(env, nz), val(env, nz) {
        if (!ok()) return;
        std::memset(begin.p, 0, static_cast<std::size_t>(d->nrows + 1) * sizeof(std::int64_t));
        for (std::int32_t j = 0; j < d->ncols; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++begin[d->matind[p] + 1];
        for (std::int32_t r = 0; r < d->nrows; ++r) begin[r + 1] += begin[r];
        for (std::int32_t j = 0; j < d->ncols; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const std::int32_t r = d->matind[p];
                col[begin[r]] = j;
                val[begin[r]++] = d->matval[p];
            }
        for (std::int32_t r = d->nrows; r > 0; --r) begin[r] = begin[r - 1];
        begin[0] = 0;
    }
    bool ok() const { return begin.p != nullptr && col.p != nullptr && val.p != nullptr; }
};

std::int64_t nonzeros(const lp_data* d) {
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) nz += d->matcnt[j];
    return nz;
}

// The integer towards zero (away == false) or away from zero of k.
double round_step(double k, bool away, double eps_int) {
    if (away) return k > 0 ? std::ceil(k - eps_int) : std::floor(k + eps_int);
    return k > 0 ? std::floor(k + eps_int) : std::ceil(k - eps_int);
}

// The state of a pass of pair moves.
struct pair_work {
    const lp_data* d;
    const double* glb;
    const double* gub;
    double* x;
    double* slack;
    double eps_int;
    double tol;
    double sense;
    env_array<double> change;      // per row, the pair's effect
    env_array<std::int32_t> rows;  // rows the pair touches
    env_array<char> listed;        // per row: in rows
    env_array<std::int32_t> cand_of;
    env_array<std::int32_t> partner, kind, hits;
    pair_work(zlmenv* env, const lp_data* dd)
        : d(dd), change(env, dd->nrows), rows(env, dd->nrows), listed(env, dd->nrows), cand_of(env, dd->ncols), partner(env, dd->ncols),
          kind(env, dd->ncols), hits(env, dd->ncols) {}
    bool ok() const {
        return change.p != nullptr && rows.p != nullptr && listed.p != nullptr && cand_of.p != nullptr && partner.p != nullptr &&
               kind.p != nullptr && hits.p != nullptr;
    }
    double cost(std::int32_t j) const { return d->obj[j] * sense; }
};

// Exact test of moving i by L and p by Z; applies the pair when every row
// stays satisfied.
bool try_pair(pair_work* w, std::int32_t i, double dl, std::int32_t p, double z, double* objective,
              std::uint64_t* visited) {
    const lp_data* d = w->d;
    std::int32_t nrows = 0;
    auto add = [&](std::int32_t j, double step) {
        for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
            const std::int32_t r = d->matind[k];
            if (w->listed[r] == 0) {
                w->listed[r] = 1;
                w->rows[nrows++] = r;
            }
            w->change[r] += step * d->matval[k];
        }
        *visited += static_cast<std::uint64_t>(d->matcnt[j]);
    };
    add(i, dl);
    if (p != i && z != 0.0) add(p, z);
    bool fits = true;
    for (std::int32_t k = 0; k < nrows && fits; ++k) {
        const std::int32_t r = w->rows[k];
        double c = w->change[r];
        if (std::fabs(c) < kTiny) c = 0.0;
        const double s = w->slack[r];
        if (d->sense[r] == 'G') fits = s + c >= -w->tol;
        else if (d->sense[r] == 'E') fits = std::fabs(s - c) <= w->tol;
        else fits = s - c >= -w->tol;
    }
    if (fits) {
        for (std::int32_t k = 0; k < nrows; ++k) {
            const std::int32_t r = w->rows[k];
            double c = w->change[r];
            if (std::fabs(c) < kTiny) c = 0.0;
            w->slack[r] += d->sense[r] == 'G' ? c : -c;
        }
        *objective += dl * w->cost(i) + (p != i ? z * w->cost(p) : 0.0);
        w->x[i] += dl;
        if (p != i) w->x[p] += z;
    }
    for (std::int32_t k = 0; k < nrows; ++k) {
        w->change[w->rows[k]] = 0.0;
        w->listed[w->rows[k]] = 0;
    }
    return fits;
}

bool admissible(const pair_work* w, std::int32_t i, double dl, std::int32_t p, double z) {
    if ((dl * w->d->obj[i] + (p != i ? z * w->d->obj[p] : 0.0)) * w->sense > -kTiny) return false;
    return w->glb[p] <= w->x[p] + z + w->eps_int && w->gub[p] >= w->x[p] + z - w->eps_int;
}

// Partners of i from the rows its move would break: the columns that
// repair the first critical row (and, when there are many, every later one
// scanned). Returns the candidate count in w->partner / w->kind.
std::int32_t partners_from_rows(pair_work* w, const row_matrix& rm, std::int32_t i, double dl,
                                std::uint64_t* visited) {
    const lp_data* d = w->d;
    std::int32_t ncand = 0, ncrit = 0;
    std::int64_t scanned = 0;
    bool any_critical = false;
    for (std::int64_t k = d->matbeg[i]; k < d->matbeg[i] + d->matcnt[i]; ++k) {
        const std::int32_t r = d->matind[k];
        const double dd = dl * slack_coef(d, r, d->matval[k]);
        if (std::fabs(dd) <= kTiny) continue;
        const bool eq = d->sense[r] == 'E';
        if (!eq && dd - w->slack[r] <= w->tol) continue;
        any_critical = true;
        const std::int64_t len = rm.begin.p[r + 1] - rm.begin.p[r];
        scanned += len;
        if (scanned > kPartnerNonzeros) break;
        *visited += static_cast<std::uint64_t>(len);
        ++ncrit;
        for (std::int64_t q = rm.begin.p[r]; q < rm.begin.p[r + 1]; ++q) {
            const std::int32_t p = rm.col.p[q];
            if (p == i || !is_int(d->ctype, p)) continue;
            const double sp = w->cost(p) >= 0 ? 1.0 : -1.0;
            const double e = sp * slack_coef(d, r, rm.val.p[q]);
            const bool worse = eq ? std::fabs(dd + e) < w->tol : dd + e < w->tol;
            const bool better = i < p && (eq ? std::fabs(dd - e) < w->tol : dd - e < w->tol);
            if (ncrit == 1) {
                if (!worse && !better) continue;
                w->cand_of[p] = ncand;
                w->partner[ncand] = p;
                w->kind[ncand] = worse ? 0 : 2;
                w->hits[ncand++] = 1;
            } else if (w->cand_of[p] >= 0) {
                const std::int32_t c = w->cand_of[p];
                if (w->kind[c] == 0 ? worse : better) ++w->hits[c];
            }
        }
        if (ncrit == 1 && ncand <= kMaxPartners) break;
    }
    // Keep those that repair every critical row scanned, and no more than
    // the nonzero budget allows when they are many.
    std::int32_t kept = 0;
    std::int64_t length = 0;
    for (std::int32_t c = 0; c < ncand; ++c) {
        const std::int32_t p = w->partner[c];
        w->cand_of[p] = -1;
        if (w->hits[c] != ncrit) continue;
        w->partner[kept] = p;
        w->kind[kept++] = w->kind[c];
    }
    if (kept > kMaxPartners) {
        std::int32_t k = 0;
        for (; k < kept; ++k) {
            length += d->matcnt[w->partner[k]];
            if (length > kPartnerNonzeros) break;
        }
        kept = k;
    }
    if (!any_critical && dl * w->cost(i) < -kTiny) {
        w->partner[0] = i;
        w->kind[0] = 3;
        kept = 1;
    }
    return kept;
}

}  // namespace

int heur_int_shift_pass(zlmenv* env, const zlmlp* lp, const double* glb, const double* gub, double* x,
                        double* slack, std::int32_t* shifts, double eps_int, double tol, double* objective) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    detclock* ticks = clk_current(env);
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    // Column singletons of each row and a rotating start per row.
    env_array<std::int64_t> sbeg(env, m + 1);
    env_array<std::int32_t> scol(env, n);
    env_array<std::int64_t> spos(env, m);
    std::int64_t maxlen = 0;
    for (std::int32_t j = 0; j < n; ++j) maxlen = d->matcnt[j] > maxlen ? d->matcnt[j] : maxlen;
    env_array<std::int32_t> mcol(env, maxlen + 1);
    env_array<double> mstep(env, maxlen + 1);
    if (sbeg.p == nullptr || scol.p == nullptr || spos.p == nullptr || mcol.p == nullptr || mstep.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::memset(sbeg.p, 0, static_cast<std::size_t>(m + 1) * sizeof(std::int64_t));
    for (std::int32_t j = 0; j < n; ++j)
        if (d->matcnt[j] == 1) ++sbeg[d->matind[d->matbeg[j]] + 1];
    for (std::int32_t r = 0; r < m; ++r) sbeg[r + 1] += sbeg[r];
    for (std::int32_t r = 0; r < m; ++r) spos[r] = sbeg[r];
    for (std::int32_t j = 0; j < n; ++j)
        if (d->matcnt[j] == 1) scol[spos[d->matind[d->matbeg[j]]]++] = j;
    for (std::int32_t r = 0; r < m; ++r) spos[r] = sbeg[r];
    std::uint64_t visited = static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m);

    // The best singleton of row r for slack g: repair (the new slack must
    // be feasible; away from zero for integers) or gain (towards zero, the
    // objective must fall).
    auto best_singleton = [&](std::int32_t r, std::int32_t i, double g, bool repair, double* step) {
        const std::int64_t b = sbeg[r], e = sbeg[r + 1];
        std::int32_t best = -1;
        double best_change = repair ? 1e75 : 0.0;
        std::int64_t at = spos[r];
        for (int look = 0; look < kSingletonLook && e > b; ++look) {
            if (at >= e) {
                at = b;
                if (look > 0) break;
            }
            const std::int32_t p = scol[at++];
            ++visited;
            if (p == i) continue;
            const double ap = slack_coef(d, r, d->matval[d->matbeg[p]]);
            if (std::fabs(ap) <= kTiny) continue;
            double k = g / ap;
            if (is_int(d->ctype, p)) k = round_step(k, repair, eps_int);
            const double ns = g - ap * k;
            if (ns < -tol || (repair && d->sense[r] == 'E' && ns > tol)) continue;
            if (x[p] + k < glb[p] - tol || x[p] + k > gub[p] + tol) continue;
            const double change = d->obj[p] * sense * k;
            if (!repair && change >= 0) continue;
            if (change < best_change) {
                best_change = change;
                best = p;
                *step = k;
            }
        }
        // A list looked at to its end starts at its head next time.
        spos[r] = at >= e ? b : at;
        return best;
    };

    for (std::int32_t i = 0; i < n; ++i) {
        if (!is_int(d->ctype, i)) continue;
        for (int dir = -1; dir <= 1; dir += 2) {
            const double j = dir;
            if (x[i] + j < glb[i] - tol || x[i] + j > gub[i] + tol) continue;
            std::int32_t nmoves = 0;
            mcol[nmoves] = i;
            mstep[nmoves++] = j;
            double delta = d->obj[i] * sense * j;
            bool abandoned = false;
            for (std::int64_t k = d->matbeg[i]; k < d->matbeg[i] + d->matcnt[i] && !abandoned; ++k) {
                const std::int32_t r = d->matind[k];
                const double g = slack[r] - slack_coef(d, r, d->matval[k]) * j;
                ++visited;
                const bool eq = d->sense[r] == 'E';
                if (!eq && g >= -tol) {
                    if (g <= tol) continue;
                    double step = 0;
                    const std::int32_t p = best_singleton(r, i, g, false, &step);
                    const double change = p >= 0 ? d->obj[p] * sense * step : 0.0;
                    if (p >= 0 && change < -tol) {
                        mcol[nmoves] = p;
                        mstep[nmoves++] = step;
                        delta += change;
                    }
                    continue;
                }
                double step = 0;
                const std::int32_t p = best_singleton(r, i, g, true, &step);
                if (p < 0) {
                    abandoned = true;
                    continue;
                }
                mcol[nmoves] = p;
                mstep[nmoves++] = step;
                delta += d->obj[p] * sense * step;
            }
            if (abandoned || delta >= -tol) continue;
            for (std::int32_t k = 0; k < nmoves; ++k) {
                const std::int32_t c = mcol[k];
                x[c] += mstep[k];
                for (std::int64_t p = d->matbeg[c]; p < d->matbeg[c] + d->matcnt[c]; ++p)
                    slack[d->matind[p]] -= slack_coef(d, d->matind[p], d->matval[p]) * mstep[k];
                visited += static_cast<std::uint64_t>(d->matcnt[c]);
            }
            *objective += delta;
            ++*shifts;
        }
    }
    clk_charge(ticks, visited);
    return 0;
}

std::int32_t heur_int_pair_sweeps(zlmenv* env, const zlmlp* lp, const double* glb, const double* gub, double* x,
                                  double* slack, double eps_int, double tol, double* objective, int* status) {
    *status = 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    detclock* ticks = clk_current(env);
    pair_work w(env, d);
    row_matrix rm(env, d, nonzeros(d));
    env_array<std::int32_t> signature(env, n);
    env_array<std::int32_t> bucket_head(env, n + 2), bucket_next(env, n + 2), bucket_col(env, n + 2);
    env_array<std::int64_t> bucket_len(env, n + 2);
    if (!w.ok() || !rm.ok() || signature.p == nullptr || bucket_head.p == nullptr || bucket_next.p == nullptr ||
        bucket_col.p == nullptr || bucket_len.p == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return 0;
    }
    w.glb = glb;
    w.gub = gub;
    w.x = x;
    w.slack = slack;
    w.eps_int = eps_int;
    w.tol = tol;
    w.sense = d->objsense < 0 ? -1.0 : 1.0;
    for (std::int32_t r = 0; r < m; ++r) {
        w.change[r] = 0.0;
        w.listed[r] = 0;
    }
    for (std::int32_t j = 0; j < n; ++j) w.cand_of[j] = -1;
    std::uint64_t visited = 2 * static_cast<std::uint64_t>(rm.begin.p[m]) + static_cast<std::uint64_t>(n + m);

    // Columns in the same equality rows tend to share a signature: a cheap
    // hash of their equality rows sorts them into buckets of partners.
    for (std::int32_t b = 0; b < n + 2; ++b) {
        bucket_head[b] = -1;
        bucket_len[b] = 0;
    }
    std::int32_t nmembers = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        signature[j] = 0;
        if (!is_int(d->ctype, j)) continue;
        std::uint32_t sum = 0;
        bool any = false;
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t r = d->matind[p];
            if (d->sense[r] != 'E') continue;
            double ip = 0;
            const double frac = std::modf(r * 1.6180339887, &ip);
            sum += static_cast<std::uint32_t>(std::floor(frac * n + 11.0 * n / (r + 1) + eps_int));
            any = true;
        }
        if (!any) continue;
        const std::int32_t s = static_cast<std::int32_t>(sum % static_cast<std::uint32_t>(n)) + 1;
        signature[j] = s;
        bucket_col[nmembers] = j;
        bucket_next[nmembers] = bucket_head[s];
        bucket_head[s] = nmembers++;
        bucket_len[s] += d->matcnt[j];
    }

    const std::int64_t budget = 20 * static_cast<std::int64_t>(n) + 10000;
    std::int32_t total = 0;
    std::int64_t evaluations = 0;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        std::int32_t improvements = 0;
        evaluations = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (evaluations > 4 * budget || (evaluations > budget && improvements == 0)) break;
            if (!is_int(d->ctype, i)) continue;
            double dl;
            if (w.cost(i) >= 0) {
                if (!(x[i] > glb[i] + eps_int)) continue;
                dl = -1.0;
            } else {
                if (!(x[i] < gub[i] - eps_int)) continue;
                dl = 1.0;
            }
            std::int32_t ncand = 0;
            const std::int32_t s = signature[i];
            if (s != 0 && bucket_len[s] <= kBucketLimit) {
                for (std::int32_t b = bucket_head[s]; b >= 0; b = bucket_next[b]) {
                    const std::int32_t p = bucket_col[b];
                    if (p == i) continue;
                    w.partner[ncand] = p;
                    w.kind[ncand++] = i < p ? 1 : 0;
                    ++visited;
                }
            } else {
                ncand = partners_from_rows(&w, rm, i, dl, &visited);
            }
            for (std::int32_t c = 0; c < ncand; ++c) {
                const std::int32_t p = w.partner[c];
                const int kind = w.kind[c];
                ++evaluations;
                const double sp = w.cost(p) >= 0 ? 1.0 : -1.0;
                double dirs[2];
                int ndirs = 0;
                if (kind == 3) dirs[ndirs++] = 0.0;
                if (kind == 0 || kind == 1) dirs[ndirs++] = sp;
                if (kind == 1 || kind == 2) dirs[ndirs++] = -sp;
                bool moved = false;
                for (int t = 0; t < ndirs && !moved; ++t)
                    if (admissible(&w, i, dl, p, dirs[t])) moved = try_pair(&w, i, dl, p, dirs[t], objective, &visited);
                if (moved) {
                    ++improvements;
                    break;
                }
            }
        }
        total += improvements;
        if (improvements == 0) break;
    }
    clk_charge(ticks, visited + static_cast<std::uint64_t>(evaluations));
    return total;
}

int heur_int_improve(zlmenv* env, mip_solve_state* state, zlmlp* lp, zlmlp* node_lp, mip_ext* ext,
                     void* cb_context, double* objective_out) {
    detclock* ticks = clk_current(env);
    if (lp_objective_is_zero(lp, ticks) || !lp_solution_primal_feasible(node_lp)) return 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    // Ranged rows have two sides; the moves below only know one.
    for (std::int32_t r = 0; r < m; ++r)
        if (d->sense[r] == 'R') return 0;
    const double eps_int = ext != nullptr && ext->controls != nullptr ? ext->controls->s.int_tol
                                                                       : param_dbl(env, ZLM_PARAM_EPINT);
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    env_array<double> x(env, n);
    env_array<double> slack(env, m);
    env_array<std::int32_t> cols(env, n);
    env_array<char> kinds(env, n);
    env_array<double> values(env, n);
    if (x.p == nullptr || slack.p == nullptr || cols.p == nullptr || kinds.p == nullptr || values.p == nullptr)
        return ZLMERR_NO_MEMORY;
    double objective = 0;
    if (lp_get_objval(env, node_lp, &objective) != 0 || (n > 0 && lp_get_x(env, node_lp, x.p, 0, n - 1) != 0))
        return 0;
    objective *= sense;
    if (int rc = qual_slack_from_x(env, lp, x.p, slack.p, 0); rc != 0) return rc;
    for (std::int32_t r = 0; r < m; ++r) {
        if (d->sense[r] == 'G') slack[r] = -slack[r];
        if (d->sense[r] == 'E' ? std::fabs(slack[r]) > tol : slack[r] < -tol) return 0;
    }
    const double* glb = state != nullptr && state->global_lb != nullptr ? state->global_lb : d->lb;
    const double* gub = state != nullptr && state->global_ub != nullptr ? state->global_ub : d->ub;

    std::int32_t shifts = 0;
    for (int pass = 0; pass < kMaxShiftPasses; ++pass) {
        const std::int32_t before = shifts;
        if (int rc = heur_int_shift_pass(env, lp, glb, gub, x.p, slack.p, &shifts, eps_int, tol, &objective); rc != 0)
            return rc;
        if (shifts == before) break;
    }
    int st = 0;
    const std::int32_t pairs = heur_int_pair_sweeps(env, lp, glb, gub, x.p, slack.p, eps_int, tol, &objective, &st);
    if (st != 0) return st;
    if (shifts + pairs == 0) return 0;
    double cutoff = 1e75;
    if (state != nullptr && state->incumbents != nullptr)
        cutoff = inc_get_cutoff(env, state->incumbents);
    if (!(cutoff > objective)) return 0;

    // The node LP keeps the improved integers and its relaxation is solved
    // again, so that the caller finds the point there.
    std::int32_t nfix = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (!is_int(d->ctype, j)) continue;
        cols[nfix] = j;
        kinds[nfix] = 'B';
        values[nfix++] = std::floor(x[j] + eps_int);
    }
    st = node_lp_tighten_bounds(env, node_lp, nfix, cols.p, kinds.p, values.p);
    if (st != 0) return st;
    return node_solve_relaxation(env, state, node_lp, ext, cb_context, d->ctype, 0, nullptr, nullptr, nullptr,
                                 objective_out, nullptr);
}

}  // namespace zelmo
