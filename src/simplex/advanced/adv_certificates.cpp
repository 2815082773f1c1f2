// Certificates read off the final basis of a simplex run: the Farkas
// multipliers that prove an LP infeasible, and the direction along which
// the objective of an unbounded LP improves without limit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "problem/row_interval.hpp"
#include "env/channel.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Farkas rows tried, most infeasible first: the dual simplex stops at a row
// whose infeasibility no entering column can repair, which is nearly always
// among the worst few.
constexpr std::int32_t kFarkasTries = 32;
// Entries of y'A below this share of 1 + max |y_i| count as rounding.
constexpr double kFarkasNoise = 1e-9;
// ... and, on an unscaled model, below this share of their own terms.
constexpr double kFarkasOwnNoise = 1e-9;

struct farkas_try {
    double proof;
    bool warned;
};

// y := row p of B^-1 in the caller's units, oriented and sign-restricted;
// the proof value y'b - max over the bounds of y'Ax, in the unscaled
// problem's terms. row is a sparse vector of capacity m for the solve.
farkas_try farkas_from_row(zlmenv* env, zlmlp* lp, std::int32_t p, double* y, spx_svec* row) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    const bool scaled = lp_is_scaled(lp) != 0;
    farkas_try out{-kSpxHuge, false};
    const std::int32_t v = s->head[p];
    // Row p of B^-1 weighted by the basic variable's unscale factor, so that
    // it proves the same thing at the same size on a scaled problem.
    row->count = 1;
    row->ind[0] = p;
    row->val[0] = !scaled ? 1.0 : (v < d->ncols_rng ? 1.0 / d->colscale[v] : d->rowscale[spx_column_row(lp, v)]);
    detclock* clk = clk_current(env);
    if (lu_btran_sparse(lp->factor, row, row, clk) != 0) return out;
    std::memset(y, 0, sizeof(double) * static_cast<std::size_t>(m));
    for (std::int32_t q = 0; q < row->count; ++q)
        y[row->ind[q]] = scaled ? row->val[q] / d->rowscale[row->ind[q]] : row->val[q];
    std::uint64_t work = static_cast<std::uint64_t>(m) + (scaled ? 4u : 3u) * static_cast<std::uint64_t>(row->count);
    double l, u;
    spx_adv_bounds(d, v, &l, &u);
    if (l > s->xbasic[p]) {
        for (std::int32_t i = 0; i < m; ++i) y[i] = -y[i];
        work += static_cast<std::uint64_t>(m);
    }
    double ymax = 0.0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (d->sense[i] == 'L') y[i] = std::min(0.0, y[i]);
        else if (d->sense[i] == 'G') y[i] = std::max(0.0, y[i]);
        ymax = std::max(ymax, std::fabs(y[i]));
    }
    // Entries of y'A this small are the rounding of the row's solve; any
    // larger one that meets an infinite bound leaves nothing proven.
    const double noise = kFarkasNoise * (1.0 + ymax);
    bool unbounded = false;
    // The proof reads the data through the scale factors: b_i = b'_i r_i,
    // a_ij = a'_ij r_i c_j, bounds l'_j / c_j.
    double proof = 0.0;
    for (std::int32_t i = 0; i < m; ++i) proof += y[i] * (scaled ? d->rhs[i] * d->rowscale[i] : d->rhs[i]);
    work += 4 * static_cast<std::uint64_t>(m);
    for (std::int32_t j = 0; j < d->ncols_rng; ++j) {
        double a = 0.0, a_size = 0.0;
        if (scaled) {
            for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
                const double t = y[d->matind[k]] * d->rowscale[d->matind[k]] * d->matval[k];
                a += t;
                a_size += std::fabs(t);
            }
            a *= d->colscale[j];
            a_size *= d->colscale[j];
        } else {
            for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
                const double t = y[d->matind[k]] * d->matval[k];
                a += t;
                a_size += std::fabs(t);
            }
        }
        work += 3 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]) + 3;
        if (std::fabs(a) <= 1e-13) continue;
        const double bound = a > 0.0 ? d->ub[j] : d->lb[j];
        if (std::fabs(bound) >= kInfBound) {
            // The combination could be pushed without limit through this
            // column: the row proves nothing, unless the entry is noise.
            // Noise is the rounding of the column's own terms (2.7e-9 left
            // of terms of 2e3 that cancel, 165 left of 4.8e11), and scaled
            // a share of the largest multiplier as well; unscaled not that
            // share: a multiplier of 1e3 on an entry of 3e-11 is a term of
            // 3e-8, no noise however large y is elsewhere.
            const double own = kFarkasOwnNoise * a_size;
            const double rounding = scaled ? std::max(noise, own) : own;
            if (std::fabs(a) > rounding) unbounded = out.warned = true;
            else if (std::fabs(a) > 1e-8) out.warned = true;
            continue;
        }
        proof -= (scaled ? bound / d->colscale[j] : bound) * a;
    }
    clk_charge(clk, work);
    out.proof = unbounded ? -kSpxHuge : proof;
    return out;
}

// A ray is claimed on the caller's model, so it is checked there, scaled to
// a largest entry of 1: no entry may leave a finite bound's side, and no row
// its recession cone, by more than the feasibility tolerance of a unit step
// (rows relative to the size of their terms), and the objective must
// improve by more than rounding. z: in the model's units.
constexpr double kRayTol = 1e-6;
// The rounding of a direction whose largest entry is 1.
constexpr double kRayRounding = 1e-14;
// The smallest share of the entering column's largest entry the ray search
// pivots on while a larger blocking entry is there.
constexpr double kRaySafePivot = 1e-7;

// A column whose entries all stay below this share of 1 is tiny: on an
// unscaled model its reduced cost is read in its own unit as well.
constexpr double kTinyColumn = 1e-3;
// A reduced cost at or below this share of the size of its terms is
// rounding.
constexpr double kReducedCostRounding = 1e-12;

// The largest |entry| of structural column j.
double column_max(const lp_data* d, std::int32_t j) {
    double big = 0.0;
    for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) big = std::max(big, std::fabs(d->matval[k]));
    return big;
}

// Whether the reduced cost dj of nonbasic structural column j of an
// unscaled model, inside the optimality tolerance, still improves the
// objective per unit of the column's own entries: a column of entries near
// 1e-9 whose reduced cost is -1.25e-9 moves its rows by 1 for a gain of
// 1.25, and towards an infinite bound that is an unbounded direction the
// tolerance hides. Rounding of the reduced cost's terms proves nothing.
bool tiny_column_improves(const lp_data* d, std::int32_t j, double dj, const double* y, double tol) {
    const double big = column_max(d, j);
    if (!(big > 0.0) || big >= kTinyColumn || !(std::fabs(dj) > tol * big)) return false;
    double size = std::fabs(d->obj[j]);
    for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) size += std::fabs(d->matval[k] * y[d->matind[k]]);
    return std::fabs(dj) > kReducedCostRounding * size;
}

// How a row's miss beyond its terms' share is floored: by a unit step's
// feasibility tolerance (the ray search's own check), or by the rounding of
// the direction's entries carried through the row's entries on them.
enum class ray_floor { unit_step, entry_rounding };

// Rounds of the entry-rounding check at most: each passes over the tiny
// entries of the rows met only through the floor, and checks the direction
// left.
constexpr int kRayFloorRounds = 16;

// broken (optional, m entries): set for each row the direction breaks.
// Under the entry-rounding floor a row met only through the floor (beyond
// its terms' share) has the direction's tiny entries on it passed over as
// the rounding of a direction whose largest entry is 1; the direction is
// a ray only if it holds without them too, with its floors read from the
// entries left. A bounded model's "ray" of 4.5e14 along a free column,
// with entries of 1 and 2 on two columns that an equality row of 0.07
// and 0.03 ties to a third the ray left at 0, broke that row by the whole
// of its terms at 1.6e-16 of the largest entry, under the floor; without
// those entries the large one breaks the row of 4e-11 that they balanced.
bool ray_holds_on_model(zlmenv* env, const zlmlp* lp, const double* z, ray_floor floor = ray_floor::unit_step,
                        unsigned char* broken = nullptr) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    if (broken != nullptr) std::memset(broken, 0, static_cast<std::size_t>(m));
    double big = 0.0;
    for (std::int32_t j = 0; j < n; ++j) big = std::max(big, std::fabs(z[j]));
    if (!(big > 0.0) || !std::isfinite(big)) return false;
    const bool scaled = lp_is_scaled(lp);
    for (std::int32_t j = 0; j < n; ++j) {
        const double v = z[j] / big;
        if ((d->lb[j] > -kInfBound && v < -kRayTol) || (d->ub[j] < kInfBound && v > kRayTol)) return false;
    }
    // The direction scaled to a largest entry of 1, with the entries passed
    // over set to 0; per row its activity, the size of its terms and the
    // sum of |a_ij| over the direction's nonzero entries (each such entry
    // carries the rounding of a direction whose largest entry is 1, so the
    // row's activity carries that rounding through its entries on them, no
    // more: a fixed floor of a unit step's rounding let a row of 4e-12
    // entries met at its limit be broken by the whole of its only term,
    // 7e-16 per unit step along a bounded model's "ray"); rows met only
    // through the floor.
    double* dir = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(n) + 3 * static_cast<std::int64_t>(m) + 1);
    unsigned char* leaning = mem_env_alloc_array<unsigned char>(env, static_cast<std::int64_t>(m) + 1);
    if (dir == nullptr || leaning == nullptr) {
        mem_free_env(env, &dir);
        mem_free_env(env, &leaning);
        return false;
    }
    double* act = dir + n;
    double* size = act + m;
    double* entries = size + m;
    for (std::int32_t j = 0; j < n; ++j) dir[j] = z[j] / big;
    std::uint64_t work = 2 * static_cast<std::uint64_t>(n);
    bool ok = false;
    for (int round = 0; round < kRayFloorRounds; ++round) {
        double gain = 0.0, gain_size = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            const double c = (scaled ? d->colscale[j] : 1.0) * d->obj[j] * dir[j];
            gain += c;
            gain_size += std::fabs(c);
        }
        if (!(d->objsense * gain < -1e-9 * (1.0 + gain_size))) break;
        std::memset(act, 0, sizeof(double) * 3 * static_cast<std::size_t>(m));
        for (std::int32_t j = 0; j < n; ++j) {
            const double v = dir[j];
            if (v == 0.0) continue;
            const double cs = scaled ? d->colscale[j] : 1.0;
            for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
                const std::int32_t i = d->matind[k];
                const double a = d->matval[k] * (scaled ? d->rowscale[i] * cs : 1.0);
                act[i] += a * v;
                size[i] += std::fabs(a * v);
                entries[i] += std::fabs(a);
            }
            work += 2 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
        }
        ok = true;
        bool leans = false;
        for (std::int32_t i = 0; i < m && (ok || broken != nullptr); ++i) {
            const double share = kRayTol * size[i];
            const double tol = share + (floor == ray_floor::unit_step ? kRayTol : kRayRounding * entries[i]);
            const char sense = d->sense[i];
            const bool miss = (sense != 'G' && act[i] > tol) || (sense != 'L' && act[i] < -tol);
            const bool beyond_share = (sense != 'G' && act[i] > share) || (sense != 'L' && act[i] < -share);
            if (broken != nullptr && (miss || (round > 0 && leaning[i] != 0))) broken[i] = 1;
            if (miss) ok = false;
            leaning[i] = !miss && beyond_share && floor == ray_floor::entry_rounding ? 1 : 0;
            leans = leans || leaning[i] != 0;
        }
        work += 3 * static_cast<std::uint64_t>(n + m);
        if (!ok || !leans) break;
        // The tiny entries on the rows met through the floor go.
        bool dropped = false;
        for (std::int32_t j = 0; j < n; ++j) {
            if (dir[j] == 0.0 || std::fabs(dir[j]) > kRayRounding) continue;
            for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
                if (leaning[d->matind[k]] == 0) continue;
                dir[j] = 0.0;
                dropped = true;
                break;
            }
            work += static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
        }
        if (!dropped) break;
        ok = false;
    }
    clk_charge_env(env, work);
    mem_free_env(env, &dir);
    mem_free_env(env, &leaning);
    return ok;
}

}  // namespace

int spx_dualfarkas(zlmenv* env, zlmlp* lp, double* y, double* proof) {
    if (!lp_solution_is_dual_simplex(lp) || lp->status != ZLM_STAT_INFEASIBLE ||
        lp->solution == nullptr || !lp->solution->exists)
        return ZLMERR_NOT_DUAL_UNBOUNDED;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (int rc = spx_adv_install(env, lp, kAdvQuery); rc != 0) return rc;
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    const double tol = param_dbl(env, ZLM_PARAM_EPRHS);

    // Positions of the infeasible basic variables, worst first.
    std::int32_t* cand = mem_env_alloc_array<std::int32_t>(env, m);
    double* viol = mem_env_alloc_array<double>(env, m);
    double* work = mem_env_alloc_array<double>(env, 2 * static_cast<std::int64_t>(m));
    spx_svec row{0, mem_env_alloc_array<std::int32_t>(env, m), mem_env_alloc_array<double>(env, m)};
    int rc = cand == nullptr || viol == nullptr || work == nullptr || row.ind == nullptr || row.val == nullptr
                 ? ZLMERR_NO_MEMORY
                 : 0;
    std::int32_t count = 0;
    for (std::int32_t k = 0; rc == 0 && k < m; ++k) {
        double l, u;
        spx_adv_bounds(d, s->head[k], &l, &u);
        const double x = s->xbasic[k];
        const double v = x < l ? l - x : (x > u ? x - u : 0.0);
        viol[k] = v;
        if (v > tol) cand[count++] = k;
    }
    std::sort(cand, cand + count, [&](std::int32_t a, std::int32_t b) {
        return viol[a] > viol[b] || (viol[a] == viol[b] && a < b);
    });
    // The row the run found no entering column for comes first: it is the
    // one the conclusion rests on, however small its infeasibility.
    const std::int32_t proved = lp->dspx != nullptr ? lp->dspx->infeasible_pos : -1;
    if (rc == 0 && proved >= 0 && proved < m) {
        std::int32_t* at = std::find(cand, cand + count, proved);
        if (at != cand + count) std::rotate(cand, at, at + 1);
    }
    if (rc == 0 && count == 0) rc = ZLMERR_NOT_DUAL_UNBOUNDED;
    if (rc == 0) {
        double* best = work;
        double* trial = work + m;
        farkas_try chosen{-kSpxHuge, false};
        const std::int32_t tries = std::min(count, kFarkasTries);
        for (std::int32_t t = 0; t < tries; ++t) {
            const farkas_try f = farkas_from_row(env, lp, cand[t], trial, &row);
            // A row that proves nothing is kept only when no other does.
            if (t == 0 || f.proof > chosen.proof) {
                chosen = f;
                std::swap(best, trial);
            }
            if (chosen.proof > tol) break;
        }
        if (chosen.warned)
            chan_print(env, env->channel[kChanWarning], "Warning in Dual Farkas: possible scaling problem\n");
        if (y != nullptr) std::memcpy(y, best, sizeof(double) * static_cast<std::size_t>(m));
        if (proof != nullptr) *proof = chosen.proof;
    }
    mem_free_env(env, &cand);
    mem_free_env(env, &viol);
    mem_free_env(env, &work);
    mem_free_env(env, &row.ind);
    mem_free_env(env, &row.val);
    return rc;
}

int spx_dual_farkas_row(zlmenv* env, zlmlp* lp, double* y, double* proof, std::int32_t basic) {
    if (basic < 0) return spx_dualfarkas(env, lp, y, proof);
    if (!lp_solution_is_dual_simplex(lp) || lp->status != ZLM_STAT_INFEASIBLE || lp->solution == nullptr ||
        !lp->solution->exists)
        return ZLMERR_NOT_DUAL_UNBOUNDED;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (int rc = spx_adv_install(env, lp, kAdvQuery); rc != 0) return rc;
    const std::int32_t m = lp->data->nrows;
    if (basic >= m) return ZLMERR_INDEX_RANGE;
    double* row_y = y != nullptr ? y : mem_env_alloc_array<double>(env, m);
    spx_svec row{0, mem_env_alloc_array<std::int32_t>(env, m), mem_env_alloc_array<double>(env, m)};
    int rc = row_y == nullptr || row.ind == nullptr || row.val == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (rc == 0) {
        const farkas_try f = farkas_from_row(env, lp, basic, row_y, &row);
        if (f.warned) chan_print(env, env->channel[kChanWarning], "Warning in Dual Farkas: possible scaling problem\n");
        if (proof != nullptr) *proof = f.proof;
    }
    if (row_y != y) mem_free_env(env, &row_y);
    mem_free_env(env, &row.ind);
    mem_free_env(env, &row.val);
    return rc;
}

int spx_get_ray(zlmenv* env, zlmlp* lp, double* z) { return spx_get_ray_checked(env, lp, z, nullptr); }

namespace {

// Whether column v of the search (structural, range or slack) meets a row
// of held.
bool held_column(const zlmlp* lp, const unsigned char* held, std::int32_t v) {
    const lp_data* d = lp->data;
    if (v >= d->ncols) {
        const std::int32_t row = spx_column_row(lp, v);
        return row >= 0 && held[row] != 0;
    }
    for (std::int64_t k = d->matbeg[v]; k < d->colend[v]; ++k)
        if (held[d->matind[k]] != 0) return true;
    return false;
}

// Whether entry mag of position p in column q's solve stands above the
// rounding of its own terms: the entry is row p of B^-1 times the column,
// and its rounding a share of that product's terms, however small it
// stands beside the column's largest. An unscaled bounded LP's ray passed
// over an entry of 1.07e-10 beside a largest of 1.97 that was the whole of
// its own terms, a coefficient of the model, and broke a row by that much
// per unit step where the model has no ray (its optimum -3156684.78, held
// by that row with a dual of -2.2e10). rho: m doubles of work.
constexpr double kOwnTermsRounding = 1e-9;

int entry_is_own_terms(zlmenv* env, zlmlp* lp, std::int32_t p, std::int32_t q, double mag, double* rho,
                       bool* own) {
    *own = false;
    if (int rc = spx_adv_btran_row(env, lp, p, rho, nullptr); rc != 0) return rc;
    spx_svec col;
    spx_get_column(lp, q, &col);
    double size = 0.0;
    for (std::int32_t k = 0; k < col.count; ++k) size += std::fabs(rho[col.ind[k]] * col.val[k]);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(col.count));
    *own = mag > kOwnTermsRounding * size;
    return 0;
}

// The ray search on the installed basis of a solved simplex run, whatever
// its status. held (optional, m entries): rows whose columns (their slacks
// too) block the direction on any entry the search sees, none passed over
// as rounding. own_terms (unscaled models only): an entry below 1e-10 of
// the column's largest blocks when it stands above the rounding of its own
// terms and its basic value reaches the block (entry_is_own_terms).
int search_ray_once(zlmenv* env, zlmlp* lp, double* z, bool* refuted, const unsigned char* held, bool own_terms) {
    if (refuted != nullptr) *refuted = false;
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    const std::int32_t ncur = d->ncols_cur;
    // A pivot whose factorization is repaired appends unit columns behind
    // the slacks, so the column count grows during the search: the arrays
    // read per column are sized for every column the unit arrays can hold,
    // not for the count at the start.
    const std::int64_t room = static_cast<std::int64_t>(d->ncols_rng) + d->rowcap + 1;
    const double tol = param_dbl(env, ZLM_PARAM_EPOPT);
    std::memset(z, 0, sizeof(double) * static_cast<std::size_t>(n));
    // The basis is put back afterwards: the search pivots on the problem's
    // own records.
    double* dj = mem_env_alloc_array<double>(env, room);
    double* alpha = mem_env_alloc_array<double>(env, m);
    // Unscaled, a tiny column's reduced cost is read in its own unit too.
    const bool unscaled = !lp_is_scaled(lp);
    double* y = unscaled ? mem_env_alloc_array<double>(env, static_cast<std::int64_t>(m) + 1) : nullptr;
    const bool weigh_own = unscaled && own_terms;
    double* rho = weigh_own ? mem_env_alloc_array<double>(env, static_cast<std::int64_t>(m) + 1) : nullptr;
    std::int32_t* head0 = mem_env_alloc_array<std::int32_t>(env, m);
    std::int32_t* vstat0 = mem_env_alloc_array<std::int32_t>(env, ncur);
    // Columns whose exchange the factor refused as singular, passed over
    // until the basis next changes.
    unsigned char* refused = mem_env_alloc_array<unsigned char>(env, room);
    int rc = dj == nullptr || alpha == nullptr || head0 == nullptr || vstat0 == nullptr || refused == nullptr ||
                     (unscaled && y == nullptr) || (weigh_own && rho == nullptr)
                 ? ZLMERR_NO_MEMORY
                 : 0;
    if (rc == 0) std::memset(refused, 0, static_cast<std::size_t>(room));
    // A repaired exchange raises the factor's pivot threshold for the runs
    // to come; the query puts it back with the basis, so that every query
    // of one answer searches from the same factor.
    const bool kept_threshold = lp->spx_work != nullptr;
    const double threshold0 = kept_threshold ? lp->spx_work->markowitz : 0.0;
    if (rc == 0) {
        std::memcpy(head0, s->head, sizeof(std::int32_t) * static_cast<std::size_t>(m));
        std::memcpy(vstat0, s->vstat, sizeof(std::int32_t) * static_cast<std::size_t>(ncur));
    }
    // A ray is an unbounded direction of the homogeneous problem: right-hand
    // sides 0, finite bounds 0. Every basis is feasible there at the point
    // 0, so the primal simplex on it, with the smallest-index rule against
    // cycling on its degenerate steps, ends at a column that no basic
    // variable blocks, or proves there is none.
    bool found = false, changed = false, any_refused = false;
    const std::int64_t limit = 50 * static_cast<std::int64_t>(m + ncur) + 1000;
    const double reach = param_dbl(env, ZLM_PARAM_EPRHS) / std::numeric_limits<double>::epsilon();
    for (std::int64_t it = 0; rc == 0 && !found && it < limit; ++it) {
        if ((rc = spx_adv_duals(env, lp, y, dj)) != 0) break;
        std::int32_t q = -1;
        int dir = 0;
        // A tiny column that improves only in its own unit may end the
        // search as the ray's column, never enter the basis: a pivot on
        // entries near 1e-9 is no step the factor takes safely.
        bool tiny = false;
        for (std::int32_t j = 0; j < d->ncols_cur && q < 0; ++j) {
            if (s->vstat[j] == kBasic || refused[j] != 0) continue;
            double l, u;
            spx_adv_bounds(d, j, &l, &u);
            const bool up = dj[j] < 0.0 && u >= kInfBound, down = dj[j] > 0.0 && l <= -kInfBound;
            if (!up && !down) continue;
            tiny = !(std::fabs(dj[j]) > tol);
            if (tiny && !(unscaled && j < n && tiny_column_improves(d, j, dj[j], y, tol))) continue;
            dir = up ? 1 : -1;
            q = j;
        }
        if (q < 0) break;
        // Without rows there is no factor, and no basic variable to block.
        if (m > 0 && (rc = spx_adv_ftran_column(env, lp, q, alpha)) != 0) break;
        double big = 0.0;
        for (std::int32_t k = 0; k < m; ++k) big = std::max(big, std::fabs(alpha[k]));
        const double floor = tiny ? 0.0 : 1e-12;
        std::int32_t r = -1;
        std::int32_t rstat = kAtLower;
        double rmag = 0.0;
        for (std::int32_t k = 0; k < m; ++k) {
            const double a = -dir * alpha[k];
            // Only entries at rounding level are passed over: a bounded
            // basic variable passed over moves along the ray, and on a model
            // whose rows and columns scale far apart a share of 1e-7 of the
            // column's largest entry becomes a step off a row of 1e-4 in the
            // model's units.
            // A tiny column's entries are all far below 1e-12 of a unit
            // column; for it only the share of its own largest counts (its
            // entry of 8e-13 against a bounded basic column, passed over,
            // made a bounded LP a ray).
            // Weighed against its own terms (own_terms), an entry far below
            // the column's largest may be the whole of them: it blocks as
            // the model's data.
            bool passed = false;
            if (held != nullptr && held_column(lp, held, s->head[k])) {
                if (a == 0.0) continue;
            } else if (std::fabs(a) <= floor) {
                continue;
            } else if (std::fabs(a) < 1e-10 * big) {
                if (rho == nullptr || tiny) continue;
                passed = true;
            }
            double bl, bu;
            spx_adv_bounds(d, s->head[k], &bl, &bu);
            const bool blocks = a > 0.0 ? bu < kInfBound : bl > -kInfBound;
            if (!blocks) continue;
            if (passed) {
                // Only a block the basic value reaches within what double
                // precision holds to the feasibility tolerance (a step times
                // the column's largest entry below feas_tol / epsilon): a
                // farther one is none a run could take (planted rays of
                // unbounded draws stood beside such entries 1.9e11 out).
                const double gap = std::fabs((a > 0.0 ? bu : bl) - s->xbasic[k]);
                if (!(gap / std::fabs(a) * big < reach)) continue;
                bool own = false;
                if ((rc = entry_is_own_terms(env, lp, k, q, std::fabs(a), rho, &own)) != 0) break;
                if (!own) continue;
            }
            // Every step is 0, so any blocking row may leave: the smallest
            // index among the pivots a factor takes safely keeps the rule's
            // guard against cycling, and an entry near rounding level leaves
            // only when no other blocks (a pivot of 1e-10 of the column's
            // largest made the next factor singular).
            const double mag = std::fabs(a);
            const bool safe = mag >= kRaySafePivot * big;
            const bool chosen_safe = r >= 0 && rmag >= kRaySafePivot * big;
            const bool better = r < 0 || (safe && !chosen_safe) ||
                                (safe && chosen_safe && s->head[k] < s->head[r]) ||
                                (!safe && !chosen_safe && mag > rmag);
            if (better) {
                r = k;
                rmag = mag;
                rstat = a > 0.0 && s->head[k] < d->ncols_rng ? kAtUpper : kAtLower;
            }
        }
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(m));
        if (rc != 0) break;
        if (r >= 0 && tiny) {
            refused[q] = 1;
            any_refused = true;
            continue;
        }
        if (r < 0) {
            found = true;
            if (q < n) z[q] = dir;
            for (std::int32_t k = 0; k < m; ++k) {
                if (s->head[k] >= n) continue;
                const double a = -dir * alpha[k];
                // An entry passed over as rounding is 0 in the ray as well
                // where it would move its column past a bound: kept, 1e-6
                // against an entry of 2.5e5 took a column below its lower
                // bound along the whole ray.
                double bl, bu;
                spx_adv_bounds(d, s->head[k], &bl, &bu);
                const bool bounded_side = a > 0.0 ? bu < kInfBound : bl > -kInfBound;
                const bool rounding = (std::fabs(a) <= floor || std::fabs(a) < 1e-10 * big) &&
                                      !(held != nullptr && held_column(lp, held, s->head[k]));
                const double zero = tiny ? 1e-13 * big : 1e-13;
                z[s->head[k]] = std::fabs(a) <= zero || (rounding && bounded_side) ? 0.0 : a;
            }
            break;
        }
        changed = true;
        const int x = spx_adv_exchange(env, lp, r, rstat, q);
        if (x == ZLMERR_SINGULAR) {
            // The exchange put the basis back: another column may still
            // show the ray.
            refused[q] = 1;
            any_refused = true;
        } else if (x != 0) {
            rc = x;
        } else if (any_refused) {
            std::memset(refused, 0, static_cast<std::size_t>(d->ncols_cur));
            any_refused = false;
            clk_charge_env(env, static_cast<std::uint64_t>(d->ncols_cur) / 8);
        }
    }
    if (changed && head0 != nullptr && vstat0 != nullptr) {
        std::memcpy(s->head, head0, sizeof(std::int32_t) * static_cast<std::size_t>(m));
        std::memcpy(s->vstat, vstat0, sizeof(std::int32_t) * static_cast<std::size_t>(ncur));
        // Unit columns a repair appended during the search are outside the
        // start's head: they rest at their only bound, 0.
        for (std::int32_t j = ncur; j < d->ncols_cur; ++j) s->vstat[j] = kAtLower;
        if (kept_threshold && lp->spx_work != nullptr) lp->spx_work->markowitz = threshold0;
        const int back = spx_adv_refactor(env, lp);
        if (rc == 0 && back != 0) rc = back;
    }
    if (rc == 0 && !found) rc = ZLMERR_NOT_UNBOUNDED;
    if (rc == 0 && lp_is_scaled(lp))
        for (std::int32_t j = 0; j < n; ++j) z[j] /= d->colscale[j];
    // A direction the search's tolerances let through that is no ray of the
    // model proves nothing.
    if (rc == 0 && !ray_holds_on_model(env, lp, z)) {
        std::memset(z, 0, sizeof(double) * static_cast<std::size_t>(n));
        rc = ZLMERR_NOT_UNBOUNDED;
        if (refuted != nullptr) *refuted = true;
    }
    mem_free_env(env, &dj);
    mem_free_env(env, &alpha);
    mem_free_env(env, &y);
    mem_free_env(env, &rho);
    mem_free_env(env, &head0);
    mem_free_env(env, &vstat0);
    mem_free_env(env, &refused);
    return rc;
}

// The query's direction moves every basic column the entering one moves,
// and the search passes over entries far below the column's largest as
// rounding, leaving such a column out of the direction where it would pass
// a bound: a row of tiny entries that the column balanced is then broken by
// the rest of its terms (1e-9 on a column moved by 4e-6 of the largest
// entry), on a model whose planted ray keeps every row. Where the direction
// breaks rows beyond the rounding of its entries, the search is made again
// with the basic columns that meet those rows (their slacks too) blocking
// on any entry, a few times over; the first direction that holds row by
// row is the answer, and without one the first direction found stands
// (and proves nothing to the row-by-row check).
constexpr int kRayRetries = 3;

// A direction whose largest entries are the ray and whose small ones are
// the rounding of a near-singular factor's solve breaks rows with those
// alone: entries near 1e2 beside a planted ray of 1.9e13 broke equality
// rows whose only terms they were. Below this share of the largest entry a
// direction is tried without them, and taken only if it then holds.
constexpr double kRayCleanShare = 1e-10;

bool cleaned_ray_holds(zlmenv* env, zlmlp* lp, const double* z, double* out) {
    const std::int32_t n = lp->data->ncols;
    double big = 0.0;
    for (std::int32_t j = 0; j < n; ++j) big = std::max(big, std::fabs(z[j]));
    bool dropped = false;
    for (std::int32_t j = 0; j < n; ++j) {
        const bool small = std::fabs(z[j]) < kRayCleanShare * big;
        out[j] = small ? 0.0 : z[j];
        dropped = dropped || (small && z[j] != 0.0);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    return dropped && ray_holds_on_model(env, lp, out, ray_floor::entry_rounding);
}

// holds (optional): set when the direction answered holds row by row.
int search_ray(zlmenv* env, zlmlp* lp, double* z, bool* refuted, bool* holds = nullptr, bool own_terms = false) {
    if (holds != nullptr) *holds = false;
    int rc = search_ray_once(env, lp, z, refuted, nullptr, own_terms);
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    if (rc == 0 && m == 0 && holds != nullptr) *holds = true;
    if (rc != 0 || m == 0) return rc;
    unsigned char* broken = mem_env_alloc_array<unsigned char>(env, 2 * static_cast<std::int64_t>(m));
    double* trial = mem_env_alloc_array<double>(env, 2 * static_cast<std::int64_t>(n) + 1);
    if (broken == nullptr || trial == nullptr) {
        mem_free_env(env, &broken);
        mem_free_env(env, &trial);
        return rc;
    }
    unsigned char* held = broken + m;
    std::memset(held, 0, static_cast<std::size_t>(m));
    double* clean = trial + n;
    const double* last = z;
    for (int t = 0; t < kRayRetries; ++t) {
        if (ray_holds_on_model(env, lp, last, ray_floor::entry_rounding, broken)) {
            if (last != z) std::memcpy(z, last, sizeof(double) * static_cast<std::size_t>(n));
            if (holds != nullptr) *holds = true;
            break;
        }
        if (cleaned_ray_holds(env, lp, last, clean)) {
            std::memcpy(z, clean, sizeof(double) * static_cast<std::size_t>(n));
            if (holds != nullptr) *holds = true;
            break;
        }
        bool more = false;
        for (std::int32_t i = 0; i < m; ++i)
            if (broken[i] != 0 && held[i] == 0) held[i] = 1, more = true;
        if (!more) break;
        bool refused = false;
        if (search_ray_once(env, lp, trial, &refused, held, own_terms) != 0) break;
        last = trial;
    }
    mem_free_env(env, &broken);
    mem_free_env(env, &trial);
    return rc;
}

}  // namespace

namespace {

// A ray the query found that holds row by row is kept with the solution
// and answered again while the solution, its basis and the problem's
// columns stand as they were: the search pivots away from the solution's
// basis and back, and on a near-singular basis the repairs on the way
// append unit columns and move the factor's threshold, so that a later
// search starts elsewhere. On an unscaled draw (lp_random_roads 315882)
// the primal's unbounded claim was held to the ray of the query made for
// the check, while the caller's query, made after it, found a direction
// that broke eight rows by the whole of their terms.
// The kept ray sits in the solution's ray array, its n entries followed by
// the key it was found under (n, then the hash of the basis and the
// columns' costs and bounds, both as bits).
std::uint64_t ray_key(const zlmlp* lp) {
    const lp_data* d = lp->data;
    std::uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
    auto bits = [](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (std::int32_t i = 0; i < d->nrows; ++i) mix(static_cast<std::uint64_t>(lp->solution->head[i]));
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        mix(bits(d->obj[j]));
        mix(bits(d->lb[j]));
        mix(bits(d->ub[j]));
    }
    return h;
}

bool kept_ray(zlmenv* env, const zlmlp* lp, double* z) {
    const lp_solution* s = lp->solution;
    const std::int32_t n = lp->data->ncols;
    if (s->ray == nullptr) return false;
    std::int64_t cols = 0;
    std::uint64_t key = 0;
    std::memcpy(&cols, s->ray + n, sizeof cols);
    if (cols != n) return false;
    std::memcpy(&key, s->ray + n + 1, sizeof key);
    clk_charge_env(env, static_cast<std::uint64_t>(lp->data->nrows) + 3 * static_cast<std::uint64_t>(n));
    if (key != ray_key(lp)) return false;
    std::memcpy(z, s->ray, sizeof(double) * static_cast<std::size_t>(n));
    return true;
}

void keep_ray(zlmenv* env, zlmlp* lp, const double* z) {
    lp_solution* s = lp->solution;
    const std::int32_t n = lp->data->ncols;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &s->ray);
    s->ray = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(n) + 2);
    if (s->ray == nullptr) return;
    const std::int64_t cols = n;
    const std::uint64_t key = ray_key(lp);
    std::memcpy(s->ray, z, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(s->ray + n, &cols, sizeof cols);
    std::memcpy(s->ray + n + 1, &key, sizeof key);
    clk_charge_env(env, static_cast<std::uint64_t>(lp->data->nrows) + 4 * static_cast<std::uint64_t>(n));
}

}  // namespace

int spx_get_ray_checked(zlmenv* env, zlmlp* lp, double* z, bool* refuted) {
    if (refuted != nullptr) *refuted = false;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp->solution == nullptr || !lp->solution->exists) return ZLMERR_NO_SOLN;
    if (lp->status != ZLM_STAT_UNBOUNDED) return ZLMERR_NOT_UNBOUNDED;
    if (int rc = spx_adv_install(env, lp, kAdvQuery); rc != 0) return rc;
    if (kept_ray(env, lp, z)) return 0;
    bool holds = false;
    const int rc = search_ray(env, lp, z, refuted, &holds);
    if (rc == 0 && holds) keep_ray(env, lp, z);
    return rc;
}

// On an unscaled model a ray's entries spread over 1e-13 .. 1, and a unit
// step's tolerance lets a row met by entries far below 1 be broken by all
// of them: a bounded model's ray (its query passed over a basic column's
// entry of 0.0017 as rounding beside one of 3.3e9, from a row of 9e-10
// entries) broke an equality row by the whole of its only term, 5e-13 of
// the largest entry. Here each row holds to its own terms' share, beyond
// the rounding of the direction carried through the row's entries on it.
bool spx_ray_holds_row_by_row(zlmenv* env, zlmlp* lp) {
    const std::int32_t n = lp->data->ncols;
    double* ray = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(n) + 1);
    if (ray == nullptr) return false;
    bool holds = spx_get_ray(env, lp, ray) == 0 && ray_holds_on_model(env, lp, ray, ray_floor::entry_rounding);
    // Unscaled, the search passes over entries far below the column's
    // largest that may be the model's data: the claim holds only on a ray
    // found with such entries weighed against their own terms, which then
    // is the one kept.
    if (holds && !lp_is_scaled(lp)) {
        bool own = false;
        holds = search_ray(env, lp, ray, nullptr, &own, true) == 0 && own;
        if (holds) keep_ray(env, lp, ray);
    }
    mem_free_env(env, &ray);
    return holds;
}

// A simplex run's "unbounded" stands only with a ray that holds on the
// caller's model: the ratio tests that end such a run decide within
// tolerances, and on a bounded model whose optimum lies far out a run can
// find no pivot that holds the objective. Where the ray query finds no
// direction, or one the model refuses, the run's point is the best it has,
// no proof: its unblocked column on a fresh factor is none either when the
// entries passed over are data of an unscaled model (a bounded LP, entries
// spread over 1e-12 .. 1e4, was answered unbounded with no ray to show).
// Any query that shows no ray leaves the claim unshown, whatever stopped it
// (no solution record to start from, an install that failed, a limit): the
// answer is the run's best point then, and a memory failure is the call's
// error besides, with no claim left standing behind it.
int spx_test_ray_query_error = 0;
int spx_test_ray_query_replaced = 0;

namespace {

// Whether the point a linear program's unbounded claim stands on misses the
// caller's bounds or rows beyond the feasibility tolerance, read as the
// caller reads it. A ray proves unboundedness only from a feasible point:
// a model both infeasible and dual infeasible has a ray that holds and no
// such point. Each bound's miss counts against 1 + |bound|, each row's
// against 1 + |side| + the size of its terms (such points lie far out,
// where the terms' rounding alone passes a fixed share of the side). A
// point that cannot be read is taken as it is.
bool unbounded_point_misses(zlmenv* env, zlmlp* lp) {
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    if (n == 0) return false;
    const lp_caller_columns cols(env, lp);
    if (!cols.ok()) return false;
    const std::int64_t nz = cols.nz;
    const std::int64_t* beg = cols.beg;
    const int* ind = cols.ind;
    const double* val = cols.val;
    double* v = mem_env_alloc_array<double>(env, 3 * static_cast<std::int64_t>(n) + 4 * static_cast<std::int64_t>(m) + 1);
    char* sense = mem_env_alloc_array<char>(env, static_cast<std::int64_t>(m) + 1);
    bool ok = v != nullptr && sense != nullptr;
    double *x = v, *lb = v + n, *ub = v + 2 * static_cast<std::int64_t>(n), *rhs = ub + n, *rng = rhs + m,
           *act = rng + m, *size = act + m;
    ok = ok && lp_get_x(env, lp, x, 0, n - 1) == 0 && lp_get_lb(env, lp, lb, 0, n - 1) == 0 &&
         lp_get_ub(env, lp, ub, 0, n - 1) == 0;
    if (ok && m > 0)
        ok = lp_get_rhs(env, lp, rhs, 0, m - 1) == 0 && lp_get_rngval(env, lp, rng, 0, m - 1) == 0 &&
             lp_get_sense(env, lp, sense, 0, m - 1) == 0;
    bool misses = false;
    if (ok) {
        const double tol = param_dbl(env, ZLM_PARAM_EPRHS);
        for (std::int32_t i = 0; i < m; ++i) act[i] = size[i] = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (!std::isfinite(x[j]) || (lb[j] > -kInfBound && x[j] < lb[j] - tol * (1.0 + std::fabs(lb[j]))) ||
                (ub[j] < kInfBound && x[j] > ub[j] + tol * (1.0 + std::fabs(ub[j]))))
                misses = true;
            for (std::int64_t k = beg[j]; k < beg[j + 1]; ++k) {
                act[ind[k]] += val[k] * x[j];
                size[ind[k]] += std::fabs(val[k] * x[j]);
            }
        }
        for (std::int32_t i = 0; i < m && !misses; ++i) {
            double lo = 0.0, hi = 0.0;
            row_interval(sense[i], rhs[i], rng[i], &lo, &hi);
            const double t = tol * (1.0 + std::fabs(rhs[i]) + size[i]);
            misses = (lo > -kInfBound && act[i] < lo - t) || (hi < kInfBound && act[i] > hi + t);
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(nz) + 4 * static_cast<std::uint64_t>(n) +
                                4 * static_cast<std::uint64_t>(m));
    }
    mem_free_env(env, &v);
    mem_free_env(env, &sense);
    return misses;
}

}  // namespace

int spx_confirm_unbounded(zlmenv* env, zlmlp* lp) {
    if (lp->status != ZLM_STAT_UNBOUNDED || lp->solution == nullptr) return 0;
    const std::int32_t method = lp->solution->method;
    if (method != kAlgPrimal && method != kAlgDual) return 0;
    const auto unshown = [lp] {
        lp->status = ZLM_STAT_NUM_BEST;
        lp->solution->dfeas = 0;
    };
    double* ray = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(lp->data->ncols) + 1);
    if (ray == nullptr) {
        unshown();
        return ZLMERR_NO_MEMORY;
    }
    bool refuted = false;
    int rc = spx_get_ray_checked(env, lp, ray, &refuted);
    if (spx_test_ray_query_error != 0) {
        rc = spx_test_ray_query_error;
        refuted = false;
        ++spx_test_ray_query_replaced;
    }
    if (rc != 0 || refuted) unshown();
    // A ray that holds from a point that does not is no proof that the
    // model has points: the claim is that it is infeasible or unbounded.
    // The caller's linear programs only: a search's node relaxations keep
    // their own rules for an unbounded node.
    else if (!lp_is_mip(lp) && lp->probtype != kProbNodeLp && !lp_has_qobj_type(lp) && !lp_has_qconstr_type(lp) &&
             unbounded_point_misses(env, lp)) {
        // That claim still rests on the ray alone, held to each row's own
        // terms as an unbounded claim's is: a bounded model's "ray" that
        // broke two rows of 1e-7 entries by the whole of their terms, from
        // a point that missed one of them by 2.2e-6, was answered
        // infeasible or unbounded where the model's optimum is 582337.2.
        // Without such a ray the run's point is its best, no claim.
        if (ray_holds_on_model(env, lp, ray, ray_floor::entry_rounding)) {
            lp->status = ZLM_STAT_INForUNBD;
            lp->solution->pfeas = 0;
            lp->solution->dfeas = 0;
        } else {
            unshown();
        }
    }
    mem_free_env(env, &ray);
    return rc == ZLMERR_NO_MEMORY ? rc : 0;
}

// An optimal simplex run on an unscaled model is held to the reduced costs
// of its tiny columns read in their own unit: one that improves towards an
// infinite bound inside the tolerance may open a ray (a column of entries
// near 1e-9 with reduced cost -1.25e-9 made a cold run stop optimal on an
// unbounded LP). The ray search then decides; a ray that holds on the
// caller's model makes the answer unbounded. The first scan reads only the
// model's data and charges nothing, so every other run's ticks stand.
int spx_confirm_optimal_rays(zlmenv* env, zlmlp* lp) {
    if (lp->status != ZLM_STAT_OPTIMAL || lp->solution == nullptr || !lp->solution->exists) return 0;
    const std::int32_t method = lp->solution->method;
    if ((method != kAlgPrimal && method != kAlgDual) || lp_is_scaled(lp) || spx_adv_lp_only(lp) != 0) return 0;
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    if (s->vstat == nullptr) return 0;
    bool candidate = false;
    for (std::int32_t j = 0; j < d->ncols && !candidate; ++j) {
        if (s->vstat[j] == kBasic || (d->lb[j] > -kInfBound && d->ub[j] < kInfBound)) continue;
        const double big = column_max(d, j);
        candidate = big > 0.0 && big < kTinyColumn;
    }
    if (!candidate) return 0;
    if (int rc = spx_adv_install(env, lp, kAdvQuery); rc != 0) return rc == ZLMERR_NO_MEMORY ? rc : 0;
    double* ray = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(d->ncols) + 1);
    if (ray == nullptr) return ZLMERR_NO_MEMORY;
    // An optimum is overturned only by a direction that holds every row to
    // the rounding of its own terms: one that breaks an equation by the
    // whole of its only term on it (-6e-12 on a row of one entry 6e-12, the
    // gain 1.2e-9 coming from a column moved by 3e-11) is the search's
    // tolerances, not a ray, and the optimum stands.
    bool refuted = false, holds = false;
    const int rc = search_ray(env, lp, ray, &refuted, &holds);
    mem_free_env(env, &ray);
    if (rc == ZLMERR_NO_MEMORY) return rc;
    if (rc == 0 && !refuted && holds) {
        lp->status = ZLM_STAT_UNBOUNDED;
        lp->solution->dfeas = 0;
    }
    return 0;
}

}  // namespace zelmo
