// Cliques found inside rows: in a row with slack e, the free binaries whose
// coefficient takes up the whole slack at their activity-raising ("bad")
// value cannot be bad two at a time. Each such clique lowers the
// coefficients and right-hand side of the other inequality rows it touches
// so that they are tight exactly when one member is bad, and makes a pure
// clique row an equality when some other row needs a member to be bad.
#include <algorithm>
#include <cmath>

#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/structure/structure_passes.hpp"
#include "presolve/presolve.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kSettled = -1e75;

struct tighten_pass {
    presolve_state* ps;
    detclock* ticks;
    double* raise;  // per row: the members' raise at their bad values
    double* fall;   // per row: the members' fall at their other values
    std::int8_t* mark;  // -1 no member, 0 bad at 1, 1 bad at 0
    std::int32_t* touched;  // rows whose accumulators are in use
    std::uint8_t* seen;
    std::int32_t listed = 0;
    double work = 0.0;
    std::uint64_t units = 0;
};

double at_most_factor(char sense) { return sense == 'G' ? -1.0 : 1.0; }
double at_most_max(const presolve_state* ps, std::int32_t r) {
    return ps->sense[r] == 'G' ? -ps->act_min[r] : ps->act_max[r];
}
double at_most_min(const presolve_state* ps, std::int32_t r) {
    return ps->sense[r] == 'G' ? -ps->act_max[r] : ps->act_min[r];
}
bool finite_row(const presolve_state* ps, std::int32_t r) {
    return ps->act_min_inf[r] == 0 && ps->act_max_inf[r] == 0;
}

// Writes v for (row, column) into the column-wise copy; v = 0 drops the
// entry, the later ones moving up in order.
void patch_column(tighten_pass& w, std::int32_t row, std::int32_t column, double v) {
    presolve_state* ps = w.ps;
    const std::int64_t b = ps->col_beg[column], e = ps->col_end[column];
    std::int64_t p = b;
    while (p < e && ps->row_ind[p] != row) ++p;
    w.units += static_cast<std::uint64_t>(p - b) + 1;
    if (p == e) return;
    if (v != 0.0) {
        ps->mat_val[p] = v;
        return;
    }
    for (std::int64_t q = p + 1; q < e; ++q) ps->row_ind[q - 1] = ps->row_ind[q], ps->mat_val[q - 1] = ps->mat_val[q];
    --ps->col_end[column];
    --ps->col_len[column];
    w.units += static_cast<std::uint64_t>(e - p);
}

// R's coefficients on the members lowered by the clique: R is then tight
// exactly when one member is at its bad value.
void tighten_row(tighten_pass& w, std::int32_t R) {
    presolve_state* ps = w.ps;
    const double Q = at_most_factor(ps->sense[R]);
    double G = at_most_max(ps, R), S2 = 0.0;
    for (std::int64_t p = ps->row_beg[R]; p < ps->row_end[R]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double b = Q * ps->rw_val[p];
        if (w.mark[j] == 0 && b > 0) G -= b;
        else if (w.mark[j] == 1 && b < 0) G += b;
        S2 += b * b;
    }
    const double X = Q * ps->rhs[R] - G;
    double rhs = G;
    const double z = 1e-10 * std::min(std::max(0.01 * std::sqrt(S2), 1.0), 1e4);
    for (std::int64_t p = ps->row_beg[R]; p < ps->row_end[R]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0 || w.mark[j] < 0) continue;
        const double b = Q * ps->rw_val[p];
        double nb;
        if (w.mark[j] == 0 && b > 0) {
            nb = b - X < z ? 0.0 : b - X;
        } else if (w.mark[j] == 1 && b < 0) {
            nb = b + X > -z ? 0.0 : b + X;
            rhs += nb == 0.0 ? -b : X;
        } else {
            continue;
        }
        ++ps->coefs_changed;
        ps->rw_val[p] = Q * nb;
        patch_column(w, R, j, Q * nb);
    }
    ps->rhs[R] = Q * rhs;
    w.raise[R] = kSettled;
    mpre_refresh_row(ps, R, w.ticks);
}

// The clique of row P's side (c = 1 its <= side, -1 its >= side) with slack
// e used on the rows of its members.
void use_clique(tighten_pass& w, std::int32_t P, double c, double e) {
    presolve_state* ps = w.ps;
    const double tol = ps->feas_tol;
    std::int32_t members = 0;
    for (std::int64_t p = ps->row_beg[P]; p < ps->row_end[P]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        const double a = ps->rw_val[p];
        if (ps->col_len[j] <= 0 || ps->ctype[j] != 'B' || ps->lb[j] != 0.0 || ps->ub[j] != 1.0) continue;
        if (!(std::fabs(a) > e - tol)) continue;
        w.mark[j] = a * c > 0 ? 0 : 1;
        ++members;
    }
    w.units += 6 * static_cast<std::uint64_t>(ps->row_end[P] - ps->row_beg[P]);
    bool pure = ps->sense[P] != 'E' && ps->row_len[P] == members;
    if (members >= 2) {
        for (std::int64_t p = ps->row_beg[P]; p < ps->row_end[P]; ++p) {
            const std::int32_t x = ps->rw_col_ind[p];
            if (ps->col_len[x] <= 0 || w.mark[x] < 0) continue;
            for (std::int64_t q = ps->col_beg[x]; q < ps->col_end[x]; ++q) {
                const std::int32_t R = ps->row_ind[q];
                const char s = ps->sense[R];
                if (R == P || ps->row_len[R] <= 0 || !finite_row(ps, R) || (s != 'L' && s != 'G')) continue;
                const double Q = at_most_factor(s), r = Q * ps->mat_val[q];
                if (w.seen[R] == 0) w.seen[R] = 1, w.touched[w.listed++] = R;
                if (w.mark[x] == 0 && r > 0) w.raise[R] += r;
                else if (w.mark[x] == 1 && r < 0) w.raise[R] -= r;
                if (Q * ps->rhs[R] + w.raise[R] - at_most_max(ps, R) > 100.0 * tol && ps->row_len[R] >= 2) {
                    tighten_row(w, R);
                    // The entry of R in this column may have gone.
                    if (q < ps->col_end[x] && ps->row_ind[q] != R) --q;
                    if (!finite_row(ps, R) || ps->row_len[R] <= 0) continue;
                }
                if (pure) {
                    if (w.mark[x] == 1 && r > 0) w.fall[R] += r;
                    else if (w.mark[x] == 0 && r < 0) w.fall[R] -= r;
                    if (at_most_min(ps, R) + w.fall[R] > Q * ps->rhs[R] + 100.0 * tol) {
                        // Some member must be bad, and at most one can be.
                        ps->sense[P] = 'E';
                        pure = false;
                    }
                }
            }
            w.work += static_cast<double>(ps->col_end[x] - ps->col_beg[x]);
            w.units += 6 * static_cast<std::uint64_t>(ps->col_end[x] - ps->col_beg[x]);
        }
    }
    // By the list: a tightened row may have left the columns it was met in.
    for (std::int32_t k = 0; k < w.listed; ++k) {
        const std::int32_t R = w.touched[k];
        w.raise[R] = w.fall[R] = 0.0;
        w.seen[R] = 0;
    }
    w.units += 2 * static_cast<std::uint64_t>(w.listed);
    w.listed = 0;
    for (std::int64_t p = ps->row_beg[P]; p < ps->row_end[P]; ++p) w.mark[ps->rw_col_ind[p]] = -1;
}

}  // namespace

int mpre_clique_tighten(zlmenv* env, presolve_state* ps) {
    if (ps->ctype == nullptr || ps->row_int_cnt == nullptr) return 0;
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    env_array<double> raise(env, m), fall(env, m);
    env_array<std::int8_t> mark(env, n);
    env_array<std::int32_t> touched(env, m);
    env_array<std::uint8_t> seen(env, m);
    if (raise.p == nullptr || fall.p == nullptr || mark.p == nullptr || touched.p == nullptr || seen.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill(seen.p, seen.p + std::max(m, 1), static_cast<std::uint8_t>(0));
    std::fill(raise.p, raise.p + std::max(m, 1), 0.0);
    std::fill(fall.p, fall.p + std::max(m, 1), 0.0);
    std::fill(mark.p, mark.p + std::max(n, 1), static_cast<std::int8_t>(-1));
    tighten_pass w{ps, pre_counter(env), raise.p, fall.p, mark.p, touched.p, seen.p};
    double nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += ps->col_len[j] > 0 ? ps->col_len[j] : 0;
    const double budget = 100.0 * (n + nnz) + 100000.0;
    for (std::int32_t P = 0; P < m && w.work < budget; ++P) {
        w.units += 5;
        if (ps->row_len[P] <= 1 || ps->row_int_cnt[P] <= 1 || !finite_row(ps, P)) continue;
        const char s = ps->sense[P];
        if (s != 'L' && s != 'G' && s != 'E') continue;
        const double tol = ps->feas_tol;
        if (s != 'G') {
            const double e = ps->rhs[P] - ps->act_min[P];
            if (e >= 3.0 * tol) use_clique(w, P, 1.0, e);
        }
        if (s != 'L' && ps->row_len[P] > 1 && finite_row(ps, P)) {
            const double e = ps->act_max[P] - ps->rhs[P];
            if (e >= 3.0 * tol) use_clique(w, P, -1.0, e);
        }
    }
    clk_charge(w.ticks, w.units);
    return 0;
}

}  // namespace zelmo
