// Indicators moved onto a column that a two-column row ties to theirs: with
// x_v + x_u = 1 or x_v = x_u (or, for an inequality, the one direction that
// matters) and v used nowhere else, the indicator acts on u or on its
// complement, u becomes binary, and an equality keeps v tied to u. The
// row-wise copy follows the substitutions so that later indicators see the
// rows as they would read after them.
#include <cmath>
#include <cstdint>
#include <limits>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/gencons.hpp"
#include "gencons/ind_linearize.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr std::int64_t kNeverMove = std::numeric_limits<std::int64_t>::max();

struct relink_work {
    ind_rows rows;
    double* rhs;
    std::int32_t* h;
    std::int64_t* usage;
    std::uint8_t* sos_member;
};

bool near(double a, double b) { return std::fabs(a - b) < 1e-13; }

// Follows the replacement map; every negative step toggles *comp.
std::int32_t resolve(const std::int32_t* h, std::int32_t c, int* comp) {
    while (c >= 0 && h[c] != 0) {
        if (h[c] < 0) *comp ^= 1;
        c = h[c] > 0 ? h[c] - 1 : -h[c] - 1;
    }
    return c;
}

// Takes entry q out of row i of the copy (the row's last entry moves in).
void drop_entry(ind_rows& r, std::int32_t i, std::int64_t q) {
    const std::int64_t last = --r.end[i];
    r.ind[q] = r.ind[last];
    r.val[q] = r.val[last];
}

bool binary(const lp_data* d, std::int32_t u) {
    if (d->ctype == nullptr) return false;
    return d->ctype[u] == 'B' || (d->ctype[u] == 'I' && d->lb[u] >= 0 && d->ub[u] <= 1);
}

// Relinks indicator i to u (to its complement when comp); 1 when the tying
// row was added.
int reform_indicator_relink_one(zlmenv* env, zlmlp* lp, relink_work& w, std::int32_t i, std::int32_t u, int comp,
                                int* done) {
    ind_table* t = lp->data->indicators;
    const std::int32_t v = t->ind_col[i];
    const std::int32_t c = resolve(w.h, u, &comp);
    int added = 0;
    if (c != v && c >= 0) {
        lp_data* d = lp->data;
        if (d->ctype == nullptr && mip_ctype_alloc(env, lp) != 0) {
            if (done != nullptr) *done = 0;
            return 0;
        }
        if (d->ctype[c] == 'C') ++d->nint;
        d->ctype[c] = 'B';
        std::uint64_t work = 0;
        for (std::int64_t p = d->matbeg[v]; p < d->matbeg[v] + d->matcnt[v]; ++p) {
            const std::int32_t r = d->matind[p];
            if (r >= w.rows.m) continue;
            std::int64_t qv = -1, qc = -1;
            for (std::int64_t q = w.rows.beg[r]; q < w.rows.end[r]; ++q, ++work) {
                if (w.rows.ind[q] == v) qv = q;
                if (w.rows.ind[q] == c) qc = q;
            }
            if (qv < 0) continue;
            if (qc >= 0) {
                const double av = w.rows.val[qv];
                if (comp) {
                    w.rows.val[qc] -= av;
                    w.rhs[r] -= av;
                } else {
                    w.rows.val[qc] += av;
                }
                if (w.rows.val[qc] == 0) {
                    drop_entry(w.rows, r, qc);
                    --w.usage[c];
                    if (qv == w.rows.end[r]) qv = qc;  // v was the entry moved in
                }
            }
            drop_entry(w.rows, r, qv);
            --w.usage[v];
        }
        clk_charge_env(env, work);
        t->ind_col[i] = c;
        w.h[v] = c + 1;
        const std::int32_t ind[2] = {c, v};
        const double val[2] = {1.0, comp ? 1.0 : -1.0};
        const double rhs = comp ? 1.0 : 0.0;
        const char sense = 'E';
        const std::int64_t beg = 0;
        if (comp) {
            t->state[i] = -t->state[i];
            w.h[v] = -w.h[v];
        }
        if (gc_add_rows(env, lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr) == 0) {
            --w.usage[v];
            added = 1;
        }
    }
    if (done != nullptr) *done = added;
    return added;
}

}  // namespace

void reform_indicator_relink(zlmenv* env, zlmlp* lp) {
    if (chg_flush_cache(env, lp, 0) != 0) return;
    ind_table* t = lp->data->indicators;
    if (t == nullptr || t->count == 0) return;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    relink_work w{};
    mem_allocator* a = env_allocator(env);
    w.rhs = mem_env_alloc_array<double>(env, m > 0 ? m : 1);
    w.h = static_cast<std::int32_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(n > 0 ? n : 1), sizeof(std::int32_t)));
    w.usage = static_cast<std::int64_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(n > 0 ? n : 1), sizeof(std::int64_t)));
    w.sos_member = static_cast<std::uint8_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(n > 0 ? n : 1), 1));
    bool ok = w.rhs != nullptr && w.h != nullptr && w.usage != nullptr && w.sos_member != nullptr &&
              ind_rows_build(env, d, &w.rows) == 0;
    if (ok) {
        for (std::int32_t i = 0; i < m; ++i) w.rhs[i] = d->rhs[i];
        for (std::int32_t j = 0; j < n; ++j) w.usage[j] = d->matcnt[j];
        for (std::int32_t e = 0; e < t->count; ++e) {
            if (t->ind_col[e] >= 0 && t->ind_col[e] < n) ++w.usage[t->ind_col[e]];
            if (t->target[e] >= 0 && t->target[e] < n) ++w.usage[t->target[e]];
        }
        // A quadratic objective counts once on every column: no inequality
        // link is taken for a column it may involve.
        if (lp_has_qobj(lp))
            for (std::int32_t j = 0; j < n; ++j) ++w.usage[j];
        if (d->sos != nullptr)
            for (std::int64_t k = 0; k < d->sos->begin[d->sos->count]; ++k) {
                w.usage[d->sos->index[k]] = kNeverMove;
                w.sos_member[d->sos->index[k]] = 1;
            }
        clk_charge_env(env, static_cast<std::uint64_t>(n + m + t->count));
        for (std::int32_t i = 0; i < t->count; ++i) {
            int comp = 0;
            const std::int32_t v = resolve(w.h, t->ind_col[i], &comp);
            if (v < 0) continue;
            if (comp) t->state[i] = -t->state[i];
            t->ind_col[i] = v;
            d = lp->data;
            const std::int64_t vb = d->matbeg[v], ve = d->matbeg[v] + d->matcnt[v];
            for (std::int64_t p = vb; p < ve; ++p) {
                d = lp->data;
                const std::int32_t r = d->matind[p];
                if (r >= w.rows.m || w.rows.end[r] - w.rows.beg[r] != 2) continue;
                const std::int64_t q0 = w.rows.beg[r];
                const bool first_v = w.rows.ind[q0] == v;
                const std::int32_t u = first_v ? w.rows.ind[q0 + 1] : w.rows.ind[q0];
                const double av = first_v ? w.rows.val[q0] : w.rows.val[q0 + 1];
                const double au = first_v ? w.rows.val[q0 + 1] : w.rows.val[q0];
                if (w.sos_member[v] && w.sos_member[u]) break;
                if (std::fabs(av) < 1e-13 || std::fabs(au) < 1e-13) continue;
                const double rho = au / av, beta = w.rhs[r] / av;
                char s = d->sense[r];
                if (s == 'L' || s == 'G') {
                    if (!binary(d, u) || w.usage[v] != 2) continue;
                    if (av < 0) s = s == 'L' ? 'G' : 'L';
                    if (!((t->state[i] < 0 && s == 'L') || (t->state[i] >= 0 && s == 'G'))) continue;
                } else if (s != 'E') {
                    continue;
                }
                int added = 0;
                if (near(rho, 1) && near(beta, 1)) reform_indicator_relink_one(env, lp, w, i, u, 1, &added);
                else if (near(rho, -1) && near(beta, 0)) reform_indicator_relink_one(env, lp, w, i, u, 0, &added);
                else continue;
                t = lp->data->indicators;
                // Relinked (with or without its row): v is no longer the column.
                if (added || t->ind_col[i] != v) break;
            }
        }
        for (std::int32_t i = 0; i < t->count; ++i) {
            int comp = 0;
            const std::int32_t v = resolve(w.h, t->ind_col[i], &comp);
            if (comp) t->state[i] = -t->state[i];
            t->ind_col[i] = v;
        }
    }
    ind_rows_free(env, &w.rows);
    mem_free(a, w.rhs);
    mem_free(a, w.h);
    mem_free(a, w.usage);
    mem_free(a, w.sos_member);
}

}  // namespace zelmo
