// The working model of variable aggregation and the eliminations on it. The
// objective and every row are rows of one kind holding a list of linear
// entries sorted by column; every column reaches its entries through a list
// of its own. Columns are eliminated in least-fill order: each elimination
// substitutes the column's expression from its pivot row into every other
// row and the objective, and leaves a record from which the column's value
// is computed again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/gencons.hpp"
#include "mip/mip.hpp"
#include "presolve/aggregator/aggregate.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/heap.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Entries below this magnitude never serve as a pivot or a column choice.
constexpr double kPivotTiny = 1e-10;
// Objective coefficients at or below this magnitude are no entries.
constexpr double kObjZero = 1e-13;
// A fill estimate at or above this is never chosen.
constexpr double kNoFill = 2.1e9;

double fill(const aggr_work* w, std::int32_t r, std::int32_t c) {
    return (static_cast<double>(w->rows[r].nlin - 1) + static_cast<double>(w->rows[r].nquad - 1)) *
           static_cast<double>(w->cols[c].nlin - 1);
}

// The elimination record:
//   x[col] = constant - sum coef * x[lin col] - sum coef * x[first] x[second].
struct aggr_record {
    std::int32_t col;
    std::int32_t nlin;
    std::int64_t nquad;
    std::int32_t* lin_cols;
    double* lin_vals;
    std::int32_t* q_first;
    std::int32_t* q_second;
    double* q_vals;
    double constant;
};

void aggr_record_free(zlmenv* env, void* data) { mem_free(env_allocator(env), data); }

int aggr_record_recover(zlmenv*, void* data, double* x) {
    const auto* rec = static_cast<const aggr_record*>(data);
    double v = rec->constant;
    for (std::int32_t k = 0; k < rec->nlin; ++k) v -= rec->lin_vals[k] * x[rec->lin_cols[k]];
    for (std::int64_t k = 0; k < rec->nquad; ++k) v -= rec->q_vals[k] * x[rec->q_first[k]] * x[rec->q_second[k]];
    x[rec->col] = v;
    return 0;
}

const gc_reform_ops aggr_record_ops = {aggr_record_free, nullptr, aggr_record_recover};

void entry_release(aggr_work* w, aggr_lin_entry* e) {
    e->row_next = w->lin_pool.free_list;
    w->lin_pool.free_list = e;
}

// Merges mult times the source list into row t's sorted list. Source
// entries of eliminated columns are skipped; the target's entry of an
// eliminated column (the one being substituted) is dropped; an equal column
// adds, a missing one is inserted at its place.
int merge_lin(zlmenv* env, aggr_work* w, const aggr_lin_entry* src, std::int32_t t, double mult) {
    aggr_row& row = w->rows[t];
    aggr_lin_entry** link = &row.lin;
    std::uint64_t visited = 0;
    for (;;) {
        while (src != nullptr && w->cols[src->col].state == kAggrEliminated) src = src->row_next;
        aggr_lin_entry* cur = *link;
        if (cur != nullptr && w->cols[cur->col].state == kAggrEliminated) {
            *link = cur->row_next;
            entry_release(w, cur);
            ++visited;
            continue;
        }
        if (src == nullptr) {
            // The rest of the target may still hold the eliminated entry.
            if (cur == nullptr) break;
            link = &cur->row_next;
            ++visited;
            continue;
        }
        ++visited;
        if (cur != nullptr && cur->col < src->col) {
            link = &cur->row_next;
        } else if (cur != nullptr && cur->col == src->col) {
            cur->val += mult * src->val;
            link = &cur->row_next;
            src = src->row_next;
        } else {
            aggr_lin_entry* e = nullptr;
            const int rc = aggr_lin_entry_new(env, w, t, src->col, mult * src->val, &e);
            if (rc != 0) return rc;
            e->row_next = cur;
            *link = e;
            e->col_next = w->cols[src->col].lin;
            w->cols[src->col].lin = e;
            ++w->cols[src->col].nlin;
            ++row.nlin;
            link = &e->row_next;
            src = src->row_next;
        }
    }
    clk_charge_env(env, visited);
    return 0;
}

// A new product entry of row t at the list place link, pushed at the heads
// of both column lists.
int insert_quad(zlmenv* env, aggr_work* w, std::int32_t t, aggr_quad_entry** link, std::int32_t first,
                std::int32_t second, double val) {
    aggr_quad_entry* e = nullptr;
    if (int rc = aggr_quad_entry_new(env, &w->quad_pool, t, first, second, val, &e); rc != 0) return rc;
    e->row_next = *link;
    *link = e;
    e->first_next = w->cols[first].first;
    w->cols[first].first = e;
    ++w->cols[first].nfirst;
    e->second_next = w->cols[second].second;
    w->cols[second].second = e;
    ++w->cols[second].nsecond;
    ++w->rows[t].nquad;
    return 0;
}

// Merges mult times the sorted source product list into row t's sorted
// list: equal pairs add, missing ones are inserted at their place; source
// entries on eliminated columns are skipped.
int merge_quad(zlmenv* env, aggr_work* w, const aggr_quad_entry* src, std::int32_t t, double mult) {
    aggr_quad_entry** link = &w->rows[t].quad;
    std::uint64_t visited = 0;
    for (; src != nullptr; src = src->row_next) {
        ++visited;
        if (w->cols[src->first].state == kAggrEliminated || w->cols[src->second].state == kAggrEliminated) continue;
        while (*link != nullptr && ((*link)->first < src->first ||
                                    ((*link)->first == src->first && (*link)->second < src->second)))
            link = &(*link)->row_next, ++visited;
        aggr_quad_entry* cur = *link;
        if (cur != nullptr && cur->first == src->first && cur->second == src->second) {
            cur->val += mult * src->val;
        } else if (int rc = insert_quad(env, w, t, link, src->first, src->second, mult * src->val); rc != 0) {
            return rc;
        }
        link = &(*link)->row_next;
    }
    clk_charge_env(env, visited);
    return 0;
}

// Substitutes the linear occurrence of x in row t: t gains -a/e times the
// pivot row r (its linear and its product entries), x's own entry goes.
int substitute_row(zlmenv* env, aggr_work* w, std::int32_t x, std::int32_t r, std::int32_t t, double inv) {
    aggr_row& target = w->rows[t];
    double a = 0;
    bool found = false;
    for (const aggr_lin_entry* e = target.lin; e != nullptr; e = e->row_next)
        if (e->col == x) {
            a = e->val;
            found = true;
            break;
        }
    if (!found) return 0;
    const double mult = -a * inv;
    target.rhs += mult * w->rows[r].rhs;
    int rc = merge_lin(env, w, w->rows[r].lin, t, mult);
    if (rc != 0) return rc;
    --target.nlin;
    if (w->rows[r].quad != nullptr) rc = merge_quad(env, w, w->rows[r].quad, t, mult);
    return rc;
}

// One product term to add to a row.
struct quad_add {
    std::int32_t first;
    std::int32_t second;
    double val;
};

// Unlinks a product entry from its row's list position (through link) and
// retires it: its row becomes -1 and it stays in the column lists, where
// every walk skips retired entries; the pool takes it back at reset.
void retire_quad(aggr_work* w, aggr_quad_entry** link, aggr_quad_entry* e) {
    *link = e->row_next;
    --w->rows[e->row].nquad;
    --w->cols[e->first].nfirst;
    --w->cols[e->second].nsecond;
    e->row = -1;
}

// Substitutes x = alpha + sum beta(k) y(k), the expression of pivot row r,
// into the product terms of row t that hold x:
//   g x z  gives  g alpha z + sum g beta(k) y(k) z,
//   s x^2  gives  s alpha^2 + sum 2 s alpha beta(k) y(k)
//                 + sum over k <= l of s beta(k) beta(l) (2 if k < l) y(k) y(l).
// The constant goes to the row's right-hand side with opposite sign, the
// linear terms are merged into its linear list, the products into its
// product list, both lists staying sorted.
int substitute_quad(zlmenv* env, aggr_work* w, std::int32_t x, std::int32_t r, std::int32_t t, double inv) {
    aggr_row& target = w->rows[t];
    const aggr_row& pivot = w->rows[r];
    // A quadratic pivot row in a product term would go beyond degree two.
    if (pivot.nquad > 0) return ZLMERR_UNSUPPORTED_OPERATION;
    std::int64_t nz = 0;
    double square = 0.0;
    std::uint64_t visited = 0;
    // Partners z of x and their coefficients; a row holds each pair once.
    const std::uint64_t cap = static_cast<std::uint64_t>(std::max<std::int64_t>(target.nquad, 1));
    auto* partners = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * cap));
    auto* coefs = static_cast<double*>(mem_env_alloc(env, sizeof(double) * cap));
    if (partners == nullptr || coefs == nullptr) {
        mem_free(env_allocator(env), partners);
        mem_free(env_allocator(env), coefs);
        return ZLMERR_NO_MEMORY;
    }
    for (aggr_quad_entry** link = &target.quad; *link != nullptr;) {
        aggr_quad_entry* e = *link;
        ++visited;
        if (e->first != x && e->second != x) {
            link = &e->row_next;
            continue;
        }
        if (e->first == x && e->second == x) {
            square += e->val;
        } else {
            partners[nz] = e->first == x ? e->second : e->first;
            coefs[nz++] = e->val;
        }
        retire_quad(w, link, e);
    }
    const double alpha = pivot.rhs * inv;
    std::int32_t k_count = 0;
    for (const aggr_lin_entry* e = pivot.lin; e != nullptr; e = e->row_next)
        if (e->col != x && w->cols[e->col].state != kAggrEliminated) ++k_count;
    // The additions, linear and product.
    const std::uint64_t nlin = static_cast<std::uint64_t>(nz) + static_cast<std::uint64_t>(k_count);
    const std::uint64_t nprod = static_cast<std::uint64_t>(nz) * static_cast<std::uint64_t>(k_count) +
                                (square != 0.0 ? static_cast<std::uint64_t>(k_count) * (k_count + 1) / 2 : 0);
    auto* lin = static_cast<aggr_lin_entry*>(mem_env_alloc(env, sizeof(aggr_lin_entry) * std::max<std::uint64_t>(nlin, 1)));
    auto* prod = static_cast<quad_add*>(mem_env_alloc(env, sizeof(quad_add) * std::max<std::uint64_t>(nprod, 1)));
    auto* ks = static_cast<const aggr_lin_entry**>(mem_env_alloc(env, sizeof(void*) * std::max<std::int32_t>(k_count, 1)));
    int rc = lin == nullptr || prod == nullptr || ks == nullptr ? ZLMERR_NO_MEMORY : 0;
    if (rc == 0) {
        std::int32_t kk = 0;
        for (const aggr_lin_entry* e = pivot.lin; e != nullptr; e = e->row_next)
            if (e->col != x && w->cols[e->col].state != kAggrEliminated) ks[kk++] = e;
        std::uint64_t nl = 0, np = 0;
        for (std::int64_t q = 0; q < nz; ++q) {
            const std::int32_t z = partners[q];
            const double g = coefs[q];
            lin[nl++] = aggr_lin_entry{nullptr, nullptr, t, z, g * alpha};
            for (std::int32_t a = 0; a < k_count; ++a) {
                const std::int32_t y = ks[a]->col;
                const double v = -g * ks[a]->val * inv;
                prod[np++] = quad_add{std::min(y, z), std::max(y, z), v};
            }
        }
        if (square != 0.0) {
            target.rhs -= square * alpha * alpha;
            for (std::int32_t a = 0; a < k_count; ++a) {
                const double ba = -ks[a]->val * inv;
                lin[nl++] = aggr_lin_entry{nullptr, nullptr, t, ks[a]->col, 2 * square * alpha * ba};
                for (std::int32_t b = a; b < k_count; ++b) {
                    const double bb = -ks[b]->val * inv;
                    const std::int32_t ya = ks[a]->col, yb = ks[b]->col;
                    prod[np++] = quad_add{std::min(ya, yb), std::max(ya, yb), (a == b ? 1.0 : 2.0) * square * ba * bb};
                }
            }
        }
        visited += nl + np;
        // Linear additions: sorted and summed by column, then merged.
        std::sort(lin, lin + nl, [](const aggr_lin_entry& u, const aggr_lin_entry& v) { return u.col < v.col; });
        std::uint64_t m = 0;
        for (std::uint64_t q = 0; q < nl; ++q) {
            if (m > 0 && lin[m - 1].col == lin[q].col) lin[m - 1].val += lin[q].val;
            else lin[m++] = lin[q];
        }
        for (std::uint64_t q = 0; q + 1 < m; ++q) lin[q].row_next = &lin[q + 1];
        if (m > 0) lin[m - 1].row_next = nullptr;
        if (m > 0) rc = merge_lin(env, w, lin, t, 1.0);
        // Product additions: sorted and summed by pair, then merged.
        std::sort(prod, prod + np, [](const quad_add& u, const quad_add& v) {
            return u.first != v.first ? u.first < v.first : u.second < v.second;
        });
        aggr_quad_entry** link = &target.quad;
        for (std::uint64_t q = 0; q < np && rc == 0;) {
            quad_add add = prod[q++];
            while (q < np && prod[q].first == add.first && prod[q].second == add.second) add.val += prod[q++].val;
            while (*link != nullptr && ((*link)->first < add.first ||
                                        ((*link)->first == add.first && (*link)->second < add.second)))
                link = &(*link)->row_next, ++visited;
            aggr_quad_entry* cur = *link;
            if (cur != nullptr && cur->first == add.first && cur->second == add.second) {
                cur->val += add.val;
                continue;
            }
            rc = insert_quad(env, w, t, link, add.first, add.second, add.val);
            if (rc != 0) break;
            link = &(*link)->row_next;
        }
    }
    mem_free(env_allocator(env), partners);
    mem_free(env_allocator(env), coefs);
    mem_free(env_allocator(env), lin);
    mem_free(env_allocator(env), prod);
    mem_free(env_allocator(env), ks);
    clk_charge_env(env, visited);
    return rc;
}

int attach_record(zlmenv* env, aggr_work* w, zlmlp* lp, std::int32_t r, std::int32_t x, double inv) {
    auto live = [w](std::int32_t c) { return w->cols[c].state != kAggrEliminated; };
    std::int32_t k = 0;
    std::int64_t p = 0;
    for (const aggr_lin_entry* e = w->rows[r].lin; e != nullptr; e = e->row_next)
        if (live(e->col)) ++k;
    for (const aggr_quad_entry* e = w->rows[r].quad; e != nullptr; e = e->row_next)
        if (live(e->first) && live(e->second)) ++p;
    const std::uint64_t uk = static_cast<std::uint64_t>(k), up = static_cast<std::uint64_t>(p);
    std::uint64_t bytes = 0;
    if (!mem_size_add1(&bytes, sizeof(aggr_record), 1) || !mem_size_add1(&bytes, 16, 1) ||
        !mem_size_add1(&bytes, sizeof(double), uk + up) || !mem_size_add1(&bytes, sizeof(std::int32_t), uk + 2 * up))
        return ZLMERR_NO_MEMORY;
    auto* rec = static_cast<aggr_record*>(mem_env_alloc(env, bytes));
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    rec->col = x;
    rec->nlin = k;
    rec->nquad = p;
    rec->lin_vals = reinterpret_cast<double*>(reinterpret_cast<char*>(rec) + ((sizeof(aggr_record) + 15) & ~15ULL));
    rec->q_vals = rec->lin_vals + k;
    rec->lin_cols = reinterpret_cast<std::int32_t*>(rec->q_vals + p);
    rec->q_first = rec->lin_cols + k;
    rec->q_second = rec->q_first + p;
    k = 0;
    for (const aggr_lin_entry* e = w->rows[r].lin; e != nullptr; e = e->row_next)
        if (live(e->col)) rec->lin_cols[k] = e->col, rec->lin_vals[k++] = e->val * inv;
    p = 0;
    for (const aggr_quad_entry* e = w->rows[r].quad; e != nullptr; e = e->row_next)
        if (live(e->first) && live(e->second))
            rec->q_first[p] = e->first, rec->q_second[p] = e->second, rec->q_vals[p++] = e->val * inv;
    rec->constant = w->rows[r].rhs * inv;
    clk_charge_env(env, 2 * (uk + up) + 1);
    const int rc = gc_reform_attach(env, lp, &aggr_record_ops, rec);
    if (rc != 0) aggr_record_free(env, rec);
    return rc;
}

}  // namespace

// ---------------------------------------------------------------- the pool

namespace {

// An entry from the free list, else from the newest block, else from a new
// block of the pool's size; NULL when the block table or a block cannot be
// had.
template <class Entry>
Entry* pool_take(zlmenv* env, aggr_pool<Entry>& p) {
    if (Entry* e = p.free_list; e != nullptr) {
        p.free_list = e->row_next;
        return e;
    }
    if (p.nblocks == 0 || p.used >= p.per_block) {
        if (p.nblocks == p.capacity) {
            const std::int64_t cap = p.capacity == 0 ? 20 : 2 * p.capacity;
            const std::uint64_t bytes = static_cast<std::uint64_t>(cap) * sizeof(void*);
            auto* t = static_cast<Entry**>(p.blocks == nullptr ? mem_env_alloc(env, bytes)
                                                               : mem_env_realloc(env, p.blocks, bytes));
            if (t == nullptr) return nullptr;
            p.blocks = t;
            p.capacity = cap;
        }
        std::uint64_t bytes = 0;
        if (!mem_size_add1(&bytes, sizeof(Entry), static_cast<std::uint64_t>(std::max<std::int64_t>(p.per_block, 1))))
            return nullptr;
        auto* b = static_cast<Entry*>(mem_env_alloc(env, bytes));
        if (b == nullptr) return nullptr;
        p.blocks[p.nblocks++] = b;
        p.used = 0;
    }
    return p.blocks[p.nblocks - 1] + p.used++;
}

template <class Entry>
void pool_reset(zlmenv* env, aggr_pool<Entry>& p) {
    mem_allocator* a = env_allocator(env);
    for (std::int64_t b = 0; b < p.nblocks; ++b) mem_free(a, p.blocks[b]);
    clk_charge_env(env, static_cast<std::uint64_t>(p.nblocks));
    mem_free_and_null(a, &p.blocks);
    p.free_list = nullptr;
    p.capacity = 0;
    p.nblocks = 0;
    p.used = p.per_block;
}

}  // namespace

void aggr_lin_pool_reset(zlmenv* env, aggr_work* w) { pool_reset(env, w->lin_pool); }

void aggr_quad_pool_reset(zlmenv* env, aggr_work* w) { pool_reset(env, w->quad_pool); }

int aggr_lin_entry_new(zlmenv* env, aggr_work* w, std::int32_t row, std::int32_t col, double value,
                       aggr_lin_entry** out) {
    aggr_lin_entry* e = pool_take(env, w->lin_pool);
    *out = e;
    if (e == nullptr) return ZLMERR_NO_MEMORY;
    e->row_next = nullptr;
    e->col_next = nullptr;
    e->row = row;
    e->col = col;
    e->val = value;
    return 0;
}

int aggr_quad_entry_new(zlmenv* env, aggr_quad_pool* pool, std::int32_t row, std::int32_t first, std::int32_t second,
                        double value, aggr_quad_entry** out) {
    aggr_quad_entry* e = pool_take(env, *pool);
    *out = e;
    if (e == nullptr) return ZLMERR_NO_MEMORY;
    e->row_next = e->first_next = e->second_next = nullptr;
    e->row = row;
    e->first = first;
    e->second = second;
    e->val = value;
    return 0;
}

// ---------------------------------------------------------------- the model

void aggr_release(zlmenv* env, aggr_work* w) {
    aggr_lin_pool_reset(env, w);
    aggr_quad_pool_reset(env, w);
    mem_free_and_null(env_allocator(env), &w->block);
}

void aggr_exclude_columns(aggr_work* w, std::int32_t count, const std::int32_t* cols) {
    for (std::int32_t k = 0; k < count; ++k)
        if (w->cols[cols[k]].state >= kAggrExcluded) w->cols[cols[k]].state = kAggrExcluded;
}

namespace {

// The quadratic constraints as rows m+1.. of the model: linear terms by
// column, product terms as (min, max) pairs sorted with equal pairs merged,
// each list pushed from its end so that it comes out ascending.
int load_qconstrs(zlmenv* env, aggr_work* w, const qconstr_set* qcs, std::int32_t m) {
    if (qcs == nullptr || qcs->count == 0) return 0;
    std::int64_t lmax = 1, qmax = 1;
    for (std::int32_t k = 0; k < qcs->count; ++k) {
        lmax = std::max<std::int64_t>(lmax, qcs->items[k]->lin_count);
        qmax = std::max<std::int64_t>(qmax, qcs->items[k]->quad_count);
    }
    env_array<std::int32_t> lorder(env, lmax);
    env_array<std::int64_t> qorder(env, qmax);
    if (lorder.p == nullptr || qorder.p == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t work = 0;
    for (std::int32_t k = 0; k < qcs->count; ++k) {
        const qconstr* q = qcs->items[k];
        const std::int32_t t = m + 1 + k;
        aggr_row& row = w->rows[t];
        for (std::int32_t e = 0; e < q->lin_count; ++e) lorder.p[e] = e;
        std::sort(lorder.p, lorder.p + q->lin_count,
                  [q](std::int32_t a, std::int32_t b) { return q->lin_ind[a] < q->lin_ind[b]; });
        for (std::int32_t e = q->lin_count - 1; e >= 0; --e) {
            const std::int32_t j = q->lin_ind[lorder.p[e]];
            double v = q->lin_val[lorder.p[e]];
            // A repeated column (the store merges them) still gives one entry.
            while (e > 0 && q->lin_ind[lorder.p[e - 1]] == j) v += q->lin_val[lorder.p[--e]];
            aggr_lin_entry* en = nullptr;
            if (int rc = aggr_lin_entry_new(env, w, t, j, v, &en); rc != 0) return rc;
            en->row_next = row.lin;
            row.lin = en;
            ++row.nlin;
            en->col_next = w->cols[j].lin;
            w->cols[j].lin = en;
            ++w->cols[j].nlin;
        }
        auto lo = [q](std::int64_t e) { return std::min(q->quad_row[e], q->quad_col[e]); };
        auto hi = [q](std::int64_t e) { return std::max(q->quad_row[e], q->quad_col[e]); };
        for (std::int64_t e = 0; e < q->quad_count; ++e) qorder.p[e] = e;
        std::sort(qorder.p, qorder.p + q->quad_count, [&](std::int64_t a, std::int64_t b) {
            return lo(a) != lo(b) ? lo(a) < lo(b) : hi(a) < hi(b);
        });
        for (std::int64_t e = q->quad_count - 1; e >= 0; --e) {
            const std::int32_t f = lo(qorder.p[e]), g = hi(qorder.p[e]);
            double v = q->quad_val[qorder.p[e]];
            while (e > 0 && lo(qorder.p[e - 1]) == f && hi(qorder.p[e - 1]) == g) v += q->quad_val[qorder.p[--e]];
            aggr_quad_entry** head = &row.quad;
            if (int rc = insert_quad(env, w, t, head, f, g, v); rc != 0) return rc;
        }
        work += 4 * static_cast<std::uint64_t>(q->lin_count) + 6 * static_cast<std::uint64_t>(q->quad_count) + 1;
    }
    clk_charge_env(env, work);
    return 0;
}

}  // namespace

int aggr_build_copy(aggr_work* w, zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    if (m >= 2147483647 - 1) return ZLMERR_NO_MEMORY;
    w->lin_pool.per_block = 0;
    w->quad_pool.per_block = 0;
    aggr_lin_pool_reset(env, w);
    aggr_quad_pool_reset(env, w);
    const q_matrix* qm = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    const std::int32_t qcols = qm != nullptr ? std::min(qm->ncols, n) : 0;
    const qconstr_set* qcs = lp->qconstrs;
    const std::int32_t nqc = qcs != nullptr ? qcs->count : 0;
    if (static_cast<std::int64_t>(m) + nqc >= 2147483647 - 1) return ZLMERR_NO_MEMORY;
    w->ncols = n;
    w->nrows = m;
    w->nrecs = m + nqc + 1;
    const std::uint64_t un = static_cast<std::uint64_t>(std::max(n, 1)), ur = static_cast<std::uint64_t>(w->nrecs);
    std::uint64_t bytes = 0;
    if (!mem_size_add1(&bytes, sizeof(aggr_col), un) || !mem_size_add1(&bytes, sizeof(std::int32_t), un) ||
        !mem_size_add1(&bytes, sizeof(aggr_row), ur) || !mem_size_add1(&bytes, sizeof(std::int32_t), ur) ||
        !mem_size_add1(&bytes, sizeof(double), un))
        return ZLMERR_NO_MEMORY;
    char* p = static_cast<char*>(mem_env_calloc(env, 1, bytes));
    if (p == nullptr) return ZLMERR_NO_MEMORY;
    w->block = p;
    auto carve = [&](std::uint64_t size, std::uint64_t count) {
        char* q = p;
        p += (size * count + 15) & ~std::uint64_t{15};
        return q;
    };
    w->cols = reinterpret_cast<aggr_col*>(carve(sizeof(aggr_col), un));
    w->col_mark = reinterpret_cast<std::int32_t*>(carve(sizeof(std::int32_t), un));
    w->rows = reinterpret_cast<aggr_row*>(carve(sizeof(aggr_row), ur));
    w->row_mark = reinterpret_cast<std::int32_t*>(carve(sizeof(std::int32_t), ur));
    w->scratch = reinterpret_cast<double*>(carve(sizeof(double), un));
    w->rows[0].sense = 'O';
    w->rows[0].qc_index = -1;
    for (std::int32_t i = 0; i < m; ++i) {
        aggr_row& r = w->rows[i + 1];
        r.sense = d->sense[i];
        r.rhs = d->rhs[i];
        r.rng = d->rngval != nullptr ? d->rngval[i] : 0.0;
        r.qc_index = -1;
    }
    std::int64_t qc_lin = 0, qc_quad = 0;
    for (std::int32_t k = 0; k < nqc; ++k) {
        const qconstr* q = qcs->items[k];
        aggr_row& r = w->rows[m + 1 + k];
        r.sense = q->sense;
        r.rhs = q->rhs;
        r.qc_index = k;
        qc_lin += q->lin_count;
        qc_quad += q->quad_count;
    }
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
    w->lin_pool.per_block = n + (nnz + n + qc_lin) / 10;
    w->lin_pool.used = w->lin_pool.per_block;
    std::int64_t qnnz = 0;
    for (std::int32_t i = 0; i < qcols; ++i) qnnz += qm->cnt[i];
    w->quad_pool.per_block = n + (qnnz + qc_quad) / 10;
    w->quad_pool.used = w->quad_pool.per_block;
    auto push = [&](std::int32_t row, std::int32_t col, double v) {
        aggr_lin_entry* e = nullptr;
        const int rc = aggr_lin_entry_new(env, w, row, col, v, &e);
        if (rc != 0) return rc;
        e->row_next = w->rows[row].lin;
        w->rows[row].lin = e;
        ++w->rows[row].nlin;
        e->col_next = w->cols[col].lin;
        w->cols[col].lin = e;
        ++w->cols[col].nlin;
        return 0;
    };
    // Columns downward, so that every row list comes out ascending.
    for (std::int32_t j = n - 1; j >= 0; --j)
        if (std::fabs(d->obj[j]) > kObjZero)
            if (int rc = push(0, j, d->obj[j]); rc != 0) return rc;
    for (std::int32_t j = n - 1; j >= 0; --j)
        for (std::int64_t q = d->matbeg[j] + d->matcnt[j] - 1; q >= d->matbeg[j]; --q)
            if (int rc = push(d->matind[q] + 1, j, d->matval[q]); rc != 0) return rc;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(nnz + n));
    // The objective's quadratic part, as the polynomial 1/2 x'Qx of a
    // symmetric Q: a diagonal entry halved, each pair once with its full
    // value. Columns downward and rows within a column downward, so that
    // the row list comes out sorted by (first, second).
    if (qcols > 0) {
        std::int32_t* order = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int64_t) * std::max<std::uint64_t>(qnnz, 1)));
        if (order == nullptr) return ZLMERR_NO_MEMORY;
        int rc = 0;
        for (std::int32_t i = qcols - 1; i >= 0 && rc == 0; --i) {
            const std::int64_t b = qm->beg[i];
            const std::int32_t c = qm->cnt[i];
            for (std::int32_t t = 0; t < c; ++t) order[t] = t;
            std::sort(order, order + c, [&](std::int32_t u, std::int32_t v) { return qm->ind[b + u] < qm->ind[b + v]; });
            for (std::int32_t t = c - 1; t >= 0 && rc == 0; --t) {
                const std::int32_t k = qm->ind[b + order[t]];
                if (k < i) break;
                if (k >= n) continue;
                const double v = k == i ? 0.5 * qm->val[b + order[t]] : qm->val[b + order[t]];
                aggr_quad_entry* e = nullptr;
                rc = aggr_quad_entry_new(env, &w->quad_pool, 0, i, k, v, &e);
                if (rc != 0) break;
                e->row_next = w->rows[0].quad;
                w->rows[0].quad = e;
                ++w->rows[0].nquad;
                e->first_next = w->cols[i].first;
                w->cols[i].first = e;
                ++w->cols[i].nfirst;
                e->second_next = w->cols[k].second;
                w->cols[k].second = e;
                ++w->cols[k].nsecond;
            }
        }
        mem_free(env_allocator(env), order);
        if (rc != 0) return rc;
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(qnnz + qcols));
    }
    if (int rc = load_qconstrs(env, w, qcs, m); rc != 0) return rc;
    // Column states.
    for (std::int32_t j = 0; j < n; ++j) {
        aggr_col& c = w->cols[j];
        const bool lf = d->lb[j] > -kInfBound, uf = d->ub[j] < kInfBound;
        const char t = d->ctype != nullptr ? d->ctype[j] : 'C';
        const bool singleton = c.nlin == 1 && c.nfirst == 0 && c.nsecond == 0;
        bool excluded = (lf && uf) || ((lf || uf) && !singleton) || (t != 'B' && t != 'I' && t != 'C') ||
                        gc_col_ref_count(lp, j) > 0;
        c.state = excluded ? kAggrExcluded : (t == 'B' || t == 'I') ? kAggrInteger
                                            : (lf || uf)             ? kAggrBoundedSingleton
                                                                     : kAggrFree;
    }
    if (lp->protected_cols != nullptr) aggr_exclude_columns(w, lp->protected_cols->count, lp->protected_cols->cols);
    if (const sos_data* s = d->sos; s != nullptr && s->count > 0) {
        for (std::int64_t k = 0; k < s->begin[s->count]; ++k)
            if (s->index[k] >= 0 && s->index[k] < n) w->cols[s->index[k]].state = kAggrExcluded;
    }
    std::fill(w->col_mark, w->col_mark + n, -1);
    std::fill(w->row_mark, w->row_mark + w->nrecs, -1);
    return 0;
}

// ---------------------------------------------------------------- elimination

std::int32_t aggr_pick_row(aggr_work* w, std::int32_t col, double* coef) {
    const aggr_col& c = w->cols[col];
    if (c.state != kAggrFree && c.state != kAggrInteger) return -1;
    double best = kNoFill, best_coef = 0;
    std::int32_t best_row = -1;
    for (const aggr_lin_entry* e = c.lin; e != nullptr; e = e->col_next) {
        if (std::fabs(e->val) < kPivotTiny) continue;
        const aggr_row& r = w->rows[e->row];
        if (r.flag != kAggrRowAvailable || r.sense != 'E') continue;
        if (c.state == kAggrInteger) {
            // Only b x + b y = b or c x - c y = 0 keep an integer integral.
            if (r.nlin != 2) continue;
            const double c1 = r.lin->val, c2 = r.lin->row_next->val, b = r.rhs;
            if (std::fabs(b) > kPivotTiny) {
                if (std::fabs(c1 / b - 1) > kPivotTiny || std::fabs(c1 / b - c2 / b) > kPivotTiny) continue;
            } else if (std::fabs(c1 + c2) > kPivotTiny) {
                continue;
            }
        }
        const double f = fill(w, e->row, col);
        if (f < best) best = f, best_row = e->row, best_coef = e->val;
    }
    if (coef != nullptr) *coef = best_coef;
    return best_row;
}

std::int32_t aggr_pick_column(zlmenv* env, aggr_work* w, std::int32_t r, double* coef) {
    aggr_row& row = w->rows[r];
    std::uint64_t visited = 0;
    // Columns of the row's products cannot be solved for.
    for (const aggr_quad_entry* e = row.quad; e != nullptr; e = e->row_next) {
        w->col_mark[e->first] = r;
        w->col_mark[e->second] = r;
        ++visited;
    }
    double best = kNoFill, best_coef = 0;
    std::int32_t best_col = -1;
    for (const aggr_lin_entry* e = row.lin; e != nullptr; e = e->row_next) {
        ++visited;
        if (std::fabs(e->val) < kPivotTiny || w->col_mark[e->col] == r) continue;
        aggr_col& c = w->cols[e->col];
        const bool no_products = c.nfirst == 0 && c.nsecond == 0;
        if (c.state == kAggrBoundedSingleton) {
            // Taken at once, whatever the fills: it changes no other row.
            if (c.nlin == 1 && no_products) {
                best_col = e->col, best_coef = e->val;
                break;
            }
            c.state = kAggrExcluded;
            continue;
        }
        if (c.state != kAggrFree || (row.nquad > 0 && !no_products)) continue;
        const double f = fill(w, r, e->col);
        if (f < best) best = f, best_col = e->col, best_coef = e->val;
    }
    clk_charge_env(env, visited);
    if (coef != nullptr) *coef = best_coef;
    return best_col;
}

namespace {

// The "is not convex" report of a quadratic equality row that no column
// can eliminate, naming the quadratic constraint it stems from; returns
// the code negated (already printed).
int not_convex(zlmenv* env, zlmlp* lp, const aggr_row& row) {
    char quoted[300];
    const char* name = qcp_get_qconstr_name(env, lp, row.qc_index >= 0 ? row.qc_index : 0);
    std::snprintf(quoted, sizeof quoted, "'%.255s'", name != nullptr ? name : "");
    return err_print(env, ZLMERR_Q_NOT_POS_DEF, static_cast<const char*>(quoted));
}

// After a substitution into row t: a row that had no products, has some now
// and is an equality has become a quadratic equality; it must be
// eliminated too, so it joins the queue (5002 when no column can do it).
int requeue_if_quadratic(zlmenv* env, aggr_work* w, zlmlp* lp, std::int32_t t, bool had_products, heap_index* heap) {
    const aggr_row& row = w->rows[t];
    if (had_products || row.nquad == 0 || row.sense != 'E' || row.flag == kAggrRowPivot) return 0;
    const std::int32_t c = aggr_pick_column(env, w, t, nullptr);
    if (c < 0) return not_convex(env, lp, row);
    if (heap == nullptr) return 0;
    return heap_insert_dbl(env, heap, t, w->cols[c].state == kAggrBoundedSingleton ? 0.0 : fill(w, t, c));
}

// A bounded singleton x occurs in row r only: the row keeps its flag and
// becomes the inequality its other terms satisfy over x's one finite bound.
void eliminate_singleton(zlmenv* env, aggr_work* w, zlmlp* lp, std::int32_t r, std::int32_t x, double inv) {
    aggr_row& row = w->rows[r];
    w->cols[x].state = kAggrEliminated;
    std::uint64_t visited = 0;
    for (aggr_lin_entry** link = &row.lin; *link != nullptr;) {
        aggr_lin_entry* e = *link;
        ++visited;
        if (e->col == x) {
            *link = e->row_next;
            entry_release(w, e);
            --row.nlin;
            continue;
        }
        e->val *= inv;
        link = &e->row_next;
    }
    for (aggr_quad_entry* e = row.quad; e != nullptr; e = e->row_next) e->val *= inv, ++visited;
    row.rhs *= inv;
    const double l = lp->data->lb[x], u = lp->data->ub[x];
    if (l > -kInfBound) {
        row.sense = 'L';
        row.rhs -= l;
    } else {
        row.sense = 'G';
        row.rhs -= u;
    }
    clk_charge_env(env, visited);
}

}  // namespace

int aggr_eliminate(zlmenv* env, aggr_work* w, std::int32_t r, std::int32_t x, zlmlp* lp, heap_index* heap,
                   double pivot) {
    const double inv = 1.0 / pivot;
    if (w->cols[x].state == kAggrBoundedSingleton) {
        // The record is read from the row before the row is rewritten.
        w->cols[x].state = kAggrEliminated;
        if (int rc = attach_record(env, w, lp, r, x, inv); rc != 0) return rc;
        eliminate_singleton(env, w, lp, r, x, inv);
        w->cols[x].lin = nullptr;
        return 0;
    }
    w->rows[r].flag = kAggrRowPivot;
    w->cols[x].state = kAggrEliminated;
    std::uint64_t visited = 0;
    auto into = [&](std::int32_t t, bool product) -> int {
        aggr_row& target = w->rows[t];
        if (target.qc_index < 0) target.qc_index = w->rows[r].qc_index;
        const bool had = target.nquad > 0;
        const int rc = product ? substitute_quad(env, w, x, r, t, inv) : substitute_row(env, w, x, r, t, inv);
        return rc != 0 ? rc : requeue_if_quadratic(env, w, lp, t, had, heap);
    };
    for (aggr_lin_entry* e = w->cols[x].lin; e != nullptr;) {
        aggr_lin_entry* next = e->col_next;
        const std::int32_t t = e->row;
        ++visited;
        if (w->rows[t].flag != kAggrRowPivot) {
            w->row_mark[t] = r;
            if (int rc = into(t, false); rc != 0) return rc;
        }
        e = next;
    }
    // Product terms holding x: each row once, since substituting into a row
    // retires all of its entries with x.
    for (int side = 0; side < 2; ++side) {
        aggr_quad_entry* e = side == 0 ? w->cols[x].first : w->cols[x].second;
        while (e != nullptr) {
            aggr_quad_entry* next = side == 0 ? e->first_next : e->second_next;
            ++visited;
            if (e->row >= 0 && w->rows[e->row].flag != kAggrRowPivot)
                if (int rc = into(e->row, true); rc != 0) return rc;
            e = next;
        }
    }
    clk_charge_env(env, visited);
    if (int rc = attach_record(env, w, lp, r, x, inv); rc != 0) return rc;
    w->cols[x].lin = nullptr;
    return 0;
}

int aggr_run(aggr_work* w, zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t end) {
    int rc = 0;
    // Phase 1: every quadratic equality row, least fill first (a bounded
    // singleton first of all); rows that become quadratic equalities on the
    // way join the queue.
    heap_index* heap = heap_create(env, std::max(w->nrecs, 1), &rc);
    if (heap == nullptr) return rc;
    for (std::int32_t r = 0; r < w->nrecs && rc == 0; ++r) {
        const aggr_row& row = w->rows[r];
        if (row.nquad == 0 || row.flag != kAggrRowAvailable || row.sense != 'E') continue;
        const std::int32_t c = aggr_pick_column(env, w, r, nullptr);
        if (c < 0) rc = not_convex(env, lp, row);
        else rc = heap_insert_dbl(env, heap, r, w->cols[c].state == kAggrBoundedSingleton ? 0.0 : fill(w, r, c));
    }
    while (rc == 0 && heap->size > 0) {
        const std::int32_t r = heap->heap[0];
        heap_remove_dbl(heap, r, 1e75);
        double e = 0;
        const std::int32_t c = aggr_pick_column(env, w, r, &e);
        rc = c < 0 ? not_convex(env, lp, w->rows[r]) : aggr_eliminate(env, w, r, c, lp, heap, e);
    }
    heap_free(env, &heap);
    if (rc != 0 || first >= end) return rc;
    // Phase 2: the columns of the range through linear equality rows.
    heap = heap_create(env, std::max(end - first, 1), &rc);
    if (heap == nullptr) return rc;
    for (std::int32_t j = first; j < end && rc == 0; ++j) {
        if (w->cols[j].state == kAggrExcluded || w->cols[j].state == kAggrEliminated) continue;
        const std::int32_t r = aggr_pick_row(w, j, nullptr);
        if (r >= 0) rc = heap_insert_dbl(env, heap, j - first, fill(w, r, j));
    }
    while (rc == 0 && heap->size > 0) {
        const std::int32_t j = heap->heap[0] + first;
        heap_remove_dbl(heap, j - first, 1e75);
        double e = 0;
        const std::int32_t r = aggr_pick_row(w, j, &e);
        if (r >= 0) rc = aggr_eliminate(env, w, r, j, lp, nullptr, e);
    }
    heap_free(env, &heap);
    return rc;
}

}  // namespace zelmo
