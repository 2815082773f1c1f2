// The postsolve pool and the records every reduction leaves behind: taking a
// record with its payload from the chunks, recording a fixed column, and
// recording a removed column or row with its active entries.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"

namespace zelmo {

// The quadratic-constraint store notes a column fixed at value inside the
// constraints that still hold it, for their duals (a record of kind 30 per
// constraint, from this pool); 0 or 1001. Weak so that presolve links
// before the store exists.
int qc_presolve_record_fixed(zlmenv* env, presolve_state* ps, std::int32_t j, double value);

namespace {

// A new chunk of the given bytes linked at the head of the chunk list;
// nothing is left allocated when either block fails.
void* new_chunk(mem_allocator* a, presolve_state* ps, std::uint64_t bytes) {
    auto* node = blk_alloc<pool_chunk_node>(a, 1);
    if (node == nullptr) return nullptr;
    void* chunk = mem_alloc(a, bytes == 0 ? 1 : bytes);
    if (chunk == nullptr) {
        mem_free(a, node);
        return nullptr;
    }
    node->chunk = chunk;
    node->next = ps->chunk_list;
    ps->chunk_list = node;
    return chunk;
}

template <class T>
T* payload(mem_allocator* a, presolve_state* ps, T** current, std::int64_t* used,
           std::int64_t per_chunk, std::int64_t n) {
    // A request that would exactly fill the chunk starts a new one; so does
    // one larger than a whole chunk, which gets a chunk of its own size.
    if (*current != nullptr && *used + n < per_chunk) {
        T* p = *current + *used;
        *used += n;
        return p;
    }
    const std::int64_t size = n > per_chunk ? n : per_chunk;
    std::uint64_t bytes = 0;
    if (!mem_size_add1(&bytes, sizeof(T), static_cast<std::uint64_t>(size))) return nullptr;
    T* chunk = static_cast<T*>(new_chunk(a, ps, bytes));
    if (chunk == nullptr) return nullptr;
    *current = chunk;
    *used = n;
    return chunk;
}

}  // namespace

int pre_pool_start(zlmenv* env, presolve_state* ps, std::int64_t rows_cols, std::int64_t nnz) {
    mem_allocator* a = env_allocator(env);
    postsolve_pool* pool = blk_calloc<postsolve_pool>(a, 1);
    if (pool == nullptr) return ZLMERR_NO_MEMORY;
    ps->pool = pool;
    const double f = param_dbl(env, 1045);
    pool->recs_per_chunk = static_cast<std::int32_t>(f * static_cast<double>(rows_cols)) + 1;
    pool->dbls_per_chunk = static_cast<std::int64_t>(f * static_cast<double>(nnz)) + 8;
    pool->ints_per_chunk = pool->dbls_per_chunk;
    // The first chunks; when one fails all go, and the first push fails.
    pool->rec_chunk = static_cast<char*>(
        new_chunk(a, ps, kLongRecordBytes * static_cast<std::uint64_t>(pool->recs_per_chunk)));
    pool->dbl_chunk = pool->rec_chunk == nullptr
                          ? nullptr
                          : static_cast<double*>(new_chunk(
                                a, ps, sizeof(double) * static_cast<std::uint64_t>(pool->dbls_per_chunk)));
    pool->int_chunk =
        pool->dbl_chunk == nullptr
            ? nullptr
            : static_cast<std::int32_t*>(new_chunk(
                  a, ps, sizeof(std::int32_t) * static_cast<std::uint64_t>(pool->ints_per_chunk)));
    if (pool->int_chunk == nullptr) {
        for (pool_chunk_node* n = ps->chunk_list; n != nullptr;) {
            pool_chunk_node* next = n->next;
            mem_free(a, n->chunk);
            mem_free(a, n);
            n = next;
        }
        ps->chunk_list = nullptr;
        pool->rec_chunk = nullptr;
        pool->dbl_chunk = nullptr;
        pool->int_chunk = nullptr;
    }
    // An absent chunk counts as full, so that the next request makes one.
    pool->recs_used = pool->rec_chunk == nullptr ? pool->recs_per_chunk : 0;
    pool->dbls_used = 0;
    pool->ints_used = 0;
    return 0;
}

postsolve_record* pre_push_postsolve(zlmenv* env, presolve_state* ps, std::int64_t n) {
    postsolve_pool* pool = ps->pool;
    if (pool == nullptr) return nullptr;
    mem_allocator* a = env_allocator(env);
    const std::uint64_t slot = ps->is_mip ? kShortRecordBytes : kLongRecordBytes;
    postsolve_record* rec = nullptr;
    if (pool->rec_chunk != nullptr && pool->recs_used < pool->recs_per_chunk) {
        rec = reinterpret_cast<postsolve_record*>(pool->rec_chunk +
                                                  slot * static_cast<std::uint64_t>(pool->recs_used));
        ++pool->recs_used;
    } else {
        char* chunk = static_cast<char*>(
            new_chunk(a, ps, kLongRecordBytes * static_cast<std::uint64_t>(pool->recs_per_chunk)));
        pool->rec_chunk = chunk;
        if (chunk == nullptr) return nullptr;
        rec = reinterpret_cast<postsolve_record*>(chunk);
        pool->recs_used = 1;
    }
    rec->next = nullptr;
    rec->ind = nullptr;
    rec->val = nullptr;
    if (n > 0) {
        double* v = payload(a, ps, &pool->dbl_chunk, &pool->dbls_used, pool->dbls_per_chunk, n);
        if (v == nullptr) return nullptr;
        std::int32_t* i = payload(a, ps, &pool->int_chunk, &pool->ints_used, pool->ints_per_chunk, n);
        if (i == nullptr) return nullptr;
        rec->ind = i;
        rec->val = v;
    }
    return rec;
}

int pre_fix_column(zlmenv* env, presolve_state* ps, std::int32_t j, double x) {
    std::int32_t& status = ps->col_map[j];
    if (status != kColDualReduced && status != kColIneqSubstituted) {
        if (j < ps->user_cols && ps->node_kind == 0) {
            // At a bound of the unreduced problem the value needs no record,
            // when that bound is also the column's bound now. A column whose
            // bounds reach past the unreduced ones (a semi-continuous column
            // rewritten with its zero, lower bound 0 below its own of 1) keeps
            // its bounds: the row activities were summed over them, and the
            // fixing that follows takes them out again. The value is read
            // back at the bound only where the difference moves no row and
            // no cost by 1e-10: a column solved from a row through a tiny
            // entry carries a move of another column times the ratio of
            // their entries (2e13), and x4 fixed at 5e-14 but read back at
            // its bound 0 gave x3 = 1 for 0, 3 units of objective (kinds
            // 2989/208).
            auto at = [&](double bound, double now) {
                if (!(std::fabs(bound - x) <= 1e-10 && std::fabs(now - x) <= 1e-10)) return false;
                double w = std::fabs(ps->obj[j]);
                for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
                    w = std::max(w, std::fabs(ps->mat_val[p]));
                return std::fabs(bound - x) * w < 1e-10;
            };
            if (at(ps->orig_lb[j], ps->lb[j])) {
                ps->lb[j] = ps->orig_lb[j];
                status = kColAtLower;
                return 0;
            }
            if (at(ps->orig_ub[j], ps->ub[j])) {
                ps->ub[j] = ps->orig_ub[j];
                status = kColAtUpper;
                return 0;
            }
        }
        status = kColByRecord;
    }
    postsolve_record* rec = pre_push_postsolve(env, ps, 0);
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    rec->col = j;
    rec->nterms = kSubstFixing;
    rec->value = x;
    rec->next = ps->subst_list;
    ps->subst_list = rec;
    return 0;
}

int pre_push_removed_column(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t kind,
                            std::int32_t n, const std::int32_t* crossing_len, double a, double b,
                            double c, const std::int64_t* starts, const std::int64_t* ends,
                            const std::int32_t* indices, const double* values, std::int32_t side) {
    detclock* counter = pre_counter(env);
    postsolve_record* rec = pre_push_postsolve(env, ps, n);
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    const double g = side == 0 ? b : side == 1 ? c : 0.0;
    if (side >= 0 && ps->col_map[j] != kColDualReduced) {
        std::int32_t& status = ps->col_map[j];
        if (j >= ps->user_cols - ps->tail_count) status = kColByRecord;
        else if (std::fabs(ps->orig_lb[j] - g) < 1e-10) status = kColRemovedAtLower;
        else if (std::fabs(ps->orig_ub[j] - g) < 1e-10) status = kColRemovedAtUpper;
        else status = kColByRecord;
    }
    rec->kind = kind;
    rec->index = j;
    rec->count = n;
    rec->a = a;
    rec->b = b;
    rec->c = c;
    rec->next = ps->reduction_list;
    ps->reduction_list = rec;
    std::uint64_t scanned = 0;
    if (n > 0) {
        std::int32_t k = 0;
        for (std::int64_t p = starts[j]; p < ends[j] && k < n; ++p, ++scanned) {
            if (crossing_len[indices[p]] <= 0) continue;
            rec->ind[k] = indices[p];
            rec->val[k] = values[p];
            ++k;
        }
    }
    if (kind == kPsFixedColumn || kind == kPsFixAtLower || kind == kPsFixAtUpper) {
        const double gq = side < 0 ? 0.0 : g;
        if (ps->qcp_duals != 0 && ps->qc_info != nullptr) {
            if (int rc = qc_presolve_record_fixed(env, ps, j, kind == kPsFixAtUpper ? c : b); rc != 0) {
                clk_charge(counter, 6 * scanned);
                return rc;
            }
        }
        if (ps->q_diag != nullptr && ps->q_diag[j] != 0.0) {
            rec->a += ps->q_diag[j] * gq;
        } else if (ps->q_beg != nullptr && ps->q_cnt[j] > 0) {
            // The Q column of a removed column: its diagonal with the fixed
            // value, and the other entries whose column is still active.
            const std::int64_t qb = ps->q_beg[j];
            const std::int64_t qe = qb + ps->q_cnt[j];
            double diag = 0.0;
            std::int32_t others = 0;
            for (std::int64_t p = qb; p < qe; ++p) {
                if (ps->q_ind[p] == j) diag = ps->q_val[p];
                else if (ps->col_len[ps->q_ind[p]] >= 0) ++others;
            }
            scanned += static_cast<std::uint64_t>(2 * (qe - qb));
            // Only the diagonal left (its partners removed before it): the
            // term is a constant of the column's reduced cost, like a
            // separable one. Without it the reduced cost a singleton row
            // reads for its dual missed the column's own curvature.
            if (others == 0) {
                rec->a += diag * gq;
                clk_charge(counter, 6 * scanned);
                return 0;
            }
            postsolve_record* q = pre_push_postsolve(env, ps, others);
            if (q == nullptr) {
                clk_charge(counter, 6 * scanned);
                return ZLMERR_NO_MEMORY;
            }
            q->kind = kPsQColumn;
            q->index = j;
            q->count = others;
            q->a = gq * diag;
            q->b = 0.0;
            q->c = 0.0;
            std::int32_t k = 0;
            for (std::int64_t p = qb; p < qe; ++p) {
                if (ps->q_ind[p] == j || ps->col_len[ps->q_ind[p]] < 0) continue;
                q->ind[k] = ps->q_ind[p];
                q->val[k] = ps->q_val[p];
                ++k;
            }
            q->next = ps->reduction_list;
            ps->reduction_list = q;
        }
    }
    clk_charge(counter, 6 * scanned);
    return 0;
}

int pre_push_qp_fix(zlmenv* env, presolve_state* ps, std::int32_t j, double x, double d) {
    // A reduction record needs a long record; MIP mode records nothing.
    if (ps->is_mip) return 0;
    postsolve_record* rec = pre_push_postsolve(env, ps, 0);
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    rec->kind = kPsQuadraticFix;
    rec->index = j;
    rec->count = 0;
    rec->a = d;
    rec->b = x;
    rec->c = x;
    rec->next = ps->reduction_list;
    ps->reduction_list = rec;
    return 0;
}

}  // namespace zelmo
