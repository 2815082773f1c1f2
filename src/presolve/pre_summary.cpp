// The end of a presolve: the summary lines, the decision whether presolve
// achieved anything, and the reduced problem built in place from the
// presolve copy (rows and columns that survived packed to the front, the
// maps written, the arrays handed to the problem constructor).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "presolve/ind_presolve.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "qp/qp.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/detclock.hpp"
#include "runtime/locks.hpp"

namespace zelmo {

std::uint64_t pre_next_reduced_serial() {
    // Only compared for equality, never ordered or printed, so the order in
    // which threads draw serials changes nothing.
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Services of the optimizers of MIP and quadratically constrained problems
// that the reduced-problem build calls on their problems. None of those
// problems reaches an LP presolve without them: where one is missing for a
// problem that needs it, the build answers 1811.
int qcp_map_to_reduced(zlmenv* env, zlmlp* lp, std::int32_t cols);
int qcp_to_cones(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t* cols, std::int32_t* rows,
                 qconstr_set** out);
int mpre_map_sos_to_reduced(zlmenv* env, zlmlp* lp, zlmlp* red, const std::int32_t* col_map,
                            const std::int32_t* row_map);
int qp_repair_indefinite(zlmenv* env, zlmlp* lp);
int qp_create_empty(zlmenv* env, zlmlp* lp);
// Benders, symmetry and the quadratic side record.
int bend_is_internal_problem(const zlmlp* lp);
int bend_copy_to_reduced(zlmenv* env, zlmlp* lp, benders_record** out);
int symmetry_patterns(zlmenv* env, zlmlp* lp, int* outcome);
int miqp_side_create(zlmenv* env, zlmlp* lp);
int miqp_has_qside(const zlmlp* lp);
int miqp_lift_cones(zlmenv* env, presolve_state* ps, const qconstr_set* cones, std::int32_t* cols,
                    std::int32_t rows, qconstr_index** out);
int miqp_install_lift_rows(zlmenv* env, zlmlp* red, qconstr_index** lift);

namespace {

constexpr int kParamMessages = 1043;

void say(zlmenv* env, const char* format, const char* word, long long a, long long b) {
    chan_print(env, env->channel[kChanResults], format, word, a, b);
}

// Names of the kept entries in one compact store, in their new order: the
// reduced problem's name table owns its store. Either both come back or
// neither (no names, or no memory: status 1001).
int compact_names(zlmenv* env, char* const* names, std::int32_t count, char*** out_names, char** out_store,
                  std::int64_t* out_size) {
    *out_names = nullptr;
    *out_store = nullptr;
    *out_size = 0;
    if (names == nullptr || count == 0) return 0;
    mem_allocator* a = env_allocator(env);
    std::int64_t bytes = 0;
    for (std::int32_t k = 0; k < count; ++k) bytes += static_cast<std::int64_t>(std::strlen(names[k])) + 1;
    char** table = blk_alloc<char*>(a, count);
    char* store = blk_alloc<char>(a, bytes);
    if (table == nullptr || store == nullptr) {
        mem_free_and_null(a, &table);
        mem_free_and_null(a, &store);
        return ZLMERR_NO_MEMORY;
    }
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::size_t len = std::strlen(names[k]);
        std::memcpy(store + at, names[k], len + 1);
        table[k] = store + at;
        at += static_cast<std::int64_t>(len) + 1;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(bytes / 8));
    *out_names = table;
    *out_store = store;
    *out_size = bytes;
    return 0;
}

// The quadratic objective of the kept columns and the protected columns,
// both through the column map, installed on the reduced problem.
int install_reduced_extras(zlmenv* env, zlmlp* lp, presolve_state* ps, zlmlp* red, std::int32_t n,
                           std::int32_t cols, bool sos) {
    std::vector<std::int32_t> first, second;
    std::vector<double> vals;
    std::uint64_t units = 0;
    if (ps->q_diag != nullptr) {
        for (std::int32_t k = 0; k < cols; ++k)
            if (ps->q_diag[k] != 0.0) {
                first.push_back(k);
                second.push_back(k);
                vals.push_back(ps->q_diag[k]);
            }
        units += static_cast<std::uint64_t>(cols);
    } else if (ps->q_beg != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) {
            if (!pre_keep_column(ps->col_len, ps->col_aux, sos, j) || ps->col_map[j] < 0) continue;
            for (std::int64_t p = ps->q_beg[j]; p < ps->q_beg[j] + ps->q_cnt[j]; ++p) {
                const std::int32_t i = ps->q_ind[p];
                if (i < 0 || i >= n || !pre_keep_column(ps->col_len, ps->col_aux, sos, i) || ps->col_map[i] < 0)
                    continue;
                first.push_back(ps->col_map[i]);
                second.push_back(ps->col_map[j]);
                vals.push_back(ps->q_val[p]);
            }
            units += 2 * static_cast<std::uint64_t>(std::max(ps->q_cnt[j], 0));
        }
    }
    if (!vals.empty()) {
        if (int rc = q_apply_pending(env, red, static_cast<std::int64_t>(vals.size()), first.data(), second.data(),
                                     vals.data());
            rc != 0)
            return rc;
        lp_set_type(red);
    }
    // Protected columns stay protected in the reduced problem.
    if (ps->col_aux != nullptr && lp->protected_cols != nullptr) {
        std::vector<std::int32_t> prot;
        for (std::int32_t j = 0; j < n; ++j)
            if ((ps->col_aux[j] & 0x40007) != 0 && pre_keep_column(ps->col_len, ps->col_aux, sos, j) &&
                ps->col_map[j] >= 0)
                prot.push_back(ps->col_map[j]);
        units += static_cast<std::uint64_t>(n);
        if (!prot.empty())
            if (int rc = post_copyprotected(env, red, static_cast<std::int32_t>(prot.size()), prot.data()); rc != 0)
                return rc;
    }
    clk_charge(pre_counter(env), units);
    return 0;
}

// The optimality target that accepts a nonconvex objective (local or
// global optimum).
bool nonconvex_target(const zlmenv* env) { return param_int(env, 1131) >= 2; }

// Q of the reduced problem factored (when not separable and not yet
// factored) with the barrier display off; limit statuses become presolve
// codes.
int factor_reduced_q(zlmenv* env, zlmlp* red) {
    q_objective* rec = red->q_obj;
    if (rec == nullptr || rec->q == nullptr || rec->q->diagonal != 0 || qp_current_factor(red) != nullptr) return 0;
    const int saved = param_int(env, 3010);
    (void)param_set_int(env, 3010, 0);
    const int rc = qp_factor_q(env, rec, red->data->objsense < 0 ? -1.0 : 1.0);
    (void)param_set_int(env, 3010, saved);
    return pre_limit_to_error(rc);
}

// The reduced problem's quadratic objective after the build: an empty Q
// kept when asked for, then the convexity the optimizer needs (a MIP may
// first have an indefinite Q on binaries repaired).
int settle_reduced_q(zlmenv* env, zlmlp* lp, presolve_state* ps, zlmlp* red) {
    if (lp_has_qobj_type(lp) && !lp_has_qobj_type(red) && param_int(env, 1087) == 0) {
        if (int rc = qp_create_empty(env, red); rc != 0) return rc;
        lp_set_type(red);
    }
    if (!lp_has_qobj_type(red)) return 0;
    const bool mip = lp_is_mip(red) != 0;
    const bool nonconvex = nonconvex_target(env);
    if (!mip && nonconvex) return 0;
    if (int rc = factor_reduced_q(env, red); rc != 0 && rc != ZLMERR_Q_NOT_POS_DEF) return rc;
    if (mip && param_int(env, 4010) != 0 && param_int(env, 1057) >= 2 && red->miqp_side == nullptr)
        if (int rc = qp_repair_indefinite(env, red); rc != 0 && rc != ZLMERR_Q_NOT_POS_DEF) return rc;
    if (!nonconvex && !qp_quick_convexity_test(red, ps->qp_strict, pre_counter(env))) return ZLMERR_Q_NOT_POS_DEF;
    return 0;
}

// Node problems keep their kind in the reduced problem.
void keep_node_type(const zlmlp* lp, zlmlp* red) {
    if (lp->probtype != kProbNodeLp && lp->probtype != kProbNodeQp && lp->probtype != kProbNodeQcp) return;
    if (red->probtype == kProbLp) red->probtype = kProbNodeLp;
    else if (red->probtype == kProbQp) red->probtype = kProbNodeQp;
    else if (red->probtype == kProbQcp) red->probtype = kProbNodeQcp;
}

// The quadratic constraints mapped to the reduced columns and turned into
// cones; a MIQCP searched over linear relaxations then has its larger cones
// lifted into linear rows over new columns.
int reduce_qconstrs(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t* cols, std::int32_t* rows,
                    qconstr_set** set, qconstr_index** lift) {
    if (int rc = qcp_map_to_reduced(env, lp, *cols); rc != 0) return rc;
    if (int rc = qcp_to_cones(env, lp, ps, cols, rows, set); rc != 0) return rc;
    if (ps->is_mip && ps->p_preind != 0 && param_int(env, 2188) >= 0 && param_int(env, 2110) % 2 == 0)
        return miqp_lift_cones(env, ps, *set, cols, *rows, lift);
    return 0;
}

void drop_qc_results(zlmenv* env, qconstr_set** set, qconstr_index** lift) {
    if (*set != nullptr) qcp_free_qconstrs(env, set);
    *set = nullptr;
    qcp_qindex_free(env, lift);
}

// Product columns of a MIQP whose Q is not convex, solved to a global
// optimum: one empty continuous column per product x_i x_k that the
// search must branch on (every off-diagonal pair once, every square term
// whose sign is wrong for the objective sense), bounded by the products of
// the factors' bounds and tied to them by a link record. They are appended
// to the copy, so the packing keeps them after every kept column. The side
// record takes the diagonal of the copy's columns and the counts.
int add_product_columns(zlmenv* env, presolve_state* ps, miqp_side_record** side) {
    const std::int32_t n = ps->orig_cols;
    const double s = ps->obj_sense < 0 ? -1.0 : 1.0;
    const bool sos = ps->sos_copy != nullptr;
    struct product {
        std::int32_t i, k;
        double v;
    };
    std::vector<product> found;
    std::uint64_t units = static_cast<std::uint64_t>(n);
    for (std::int32_t k = 0; k < n; ++k) {
        if (!pre_keep_column(ps->col_len, ps->col_aux, sos, k)) continue;
        if (ps->q_diag != nullptr) {
            if (ps->q_diag[k] * s < 0.0) found.push_back({k, k, ps->q_diag[k]});
            continue;
        }
        for (std::int64_t p = ps->q_beg[k]; p < ps->q_beg[k] + ps->q_cnt[k]; ++p) {
            const std::int32_t i = ps->q_ind[p];
            if (i < 0 || i >= n || !pre_keep_column(ps->col_len, ps->col_aux, sos, i)) continue;
            if (i > k || (i == k && ps->q_val[p] * s < 0.0)) found.push_back({i, k, ps->q_val[p]});
        }
        units += static_cast<std::uint64_t>(std::max(ps->q_cnt[k], 0));
    }
    clk_charge(pre_counter(env), units);
    if (found.empty()) return 0;
    const auto count = static_cast<std::int32_t>(found.size());
    mem_allocator* al = env_allocator(env);
    auto* rec = blk_calloc<miqp_side_record>(al, 1);
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    *side = rec;
    // In transit to the reduced problem the record holds the terms in the
    // copy's indices, one per product column: term_product the column k,
    // term_partner the factor i >= k, entry_value q_ik. The column-wise
    // map is built from them once the packing has fixed the indices.
    rec->values = blk_calloc<double>(al, std::max(n, 1));
    rec->term_product = blk_alloc<std::int32_t>(al, count);
    rec->term_partner = blk_alloc<std::int32_t>(al, count);
    rec->entry_value = blk_alloc<double>(al, count);
    if (rec->values == nullptr || rec->term_product == nullptr || rec->term_partner == nullptr ||
        rec->entry_value == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t t = 0; t < count; ++t) {
        const product& f = found[static_cast<std::size_t>(t)];
        rec->term_product[t] = f.k;
        rec->term_partner[t] = f.i;
        rec->entry_value[t] = f.v;
    }
    rec->entry_count = count;
    for (std::int32_t j = 0; j < n; ++j) {
        if (ps->q_diag != nullptr) {
            rec->values[j] = ps->q_diag[j];
            continue;
        }
        for (std::int64_t p = ps->q_beg[j]; p < ps->q_beg[j] + ps->q_cnt[j]; ++p)
            if (ps->q_ind[p] == j) rec->values[j] = ps->q_val[p];
    }
    rec->count_a = n;
    rec->aux_columns = count;
    if (int rc = pre_add_columns(env, ps, count, 'C', 0.0, 0.0, 0.0); rc != 0) return rc;
    for (std::int32_t t = 0; t < count; ++t) {
        const std::int32_t c = n + t;
        const product& f = found[static_cast<std::size_t>(t)];
        const double li = ps->lb[f.i], ui = ps->ub[f.i], lk = ps->lb[f.k], uk = ps->ub[f.k];
        if (f.i == f.k) {
            ps->lb[c] = 0.0;
            ps->ub[c] = std::min(kPreInf, std::max(lk * lk, uk * uk));
        } else {
            const double c1 = li * lk, c2 = li * uk, c3 = ui * lk, c4 = ui * uk;
            ps->lb[c] = std::max(-kPreInf, std::min(std::min(c1, c2), std::min(c3, c4)));
            ps->ub[c] = std::min(kPreInf, std::max(std::max(c1, c2), std::max(c3, c4)));
        }
        if (std::isnan(ps->lb[c])) ps->lb[c] = -kPreInf;
        if (std::isnan(ps->ub[c])) ps->ub[c] = kPreInf;
        // The names are laid one behind the other from the first new one;
        // each column appended has 17 bytes of room.
        if (ps->col_names != nullptr && t > 0) ps->col_names[c] = ps->col_names[c - 1] + std::strlen(ps->col_names[c - 1]) + 1;
        if (ps->col_names != nullptr) std::snprintf(ps->col_names[c], 17, "QU%lld", static_cast<long long>(t));
        if (int rc = pre_push_link_record(env, ps, c, f.i, f.k, f.v); rc != 0) return rc;
    }
    clk_charge(pre_counter(env), 4 * static_cast<std::uint64_t>(count));
    return 0;
}

void free_products(zlmenv* env, miqp_side_record** products) {
    if (*products == nullptr) return;
    mem_allocator* al = env_allocator(env);
    mem_free_and_null(al, &(*products)->values);
    mem_free_and_null(al, &(*products)->term_product);
    mem_free_and_null(al, &(*products)->term_partner);
    mem_free_and_null(al, &(*products)->entry_value);
    mem_free_and_null(al, products);
}

// The product bookkeeping handed to the reduced problem's side record, in
// the reduced indices: the diagonal, the square terms and, for a Q stored
// by columns, the column-wise map of all of Q. A cross term x_k x_i
// (i > k) is entry (row i, its product column) of column k and entry (row
// k, -1) of column i; a diagonal entry names its square's product column
// or -1. Within a column the entries run by increasing row.
int hand_over_products(zlmenv* env, const presolve_state* ps, zlmlp* red, miqp_side_record** products) {
    if (*products == nullptr) return 0;
    const miqp_side_record* t = *products;
    const std::int32_t n0 = t->count_a;
    const std::int32_t count = t->aux_columns;
    const std::int32_t* map = ps->col_map;
    const std::int32_t n = red->data->ncols - count;
    if (n < 0) return ZLMERR_BAD_ARGUMENT;
    if (int rc = miqp_side_create(env, red); rc != 0) return rc;
    miqp_side_record* s = red->miqp_side;
    mem_allocator* al = env_allocator(env);
    s->count_a = n;
    s->aux_columns = count;
    s->values = blk_calloc<double>(al, std::max(n, 1));
    if (s->values == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n0; ++j)
        if (map[j] >= 0 && map[j] < n) s->values[map[j]] = t->values[j];
    std::int32_t squares = 0;
    for (std::int32_t e = 0; e < count; ++e)
        if (t->term_partner[e] == t->term_product[e]) ++squares;
    if (squares > 0) {
        s->square_factor = blk_alloc<std::int32_t>(al, squares);
        s->square_column = blk_alloc<std::int32_t>(al, squares);
        if (s->square_factor == nullptr || s->square_column == nullptr) return ZLMERR_NO_MEMORY;
    }
    // Product column of the square of each reduced base column, -1 none.
    std::vector<std::int32_t> square_of(static_cast<std::size_t>(n), -1);
    for (std::int32_t e = 0; e < count; ++e) {
        if (t->term_partner[e] != t->term_product[e]) continue;
        const std::int32_t j = map[t->term_product[e]], w = map[n0 + e];
        s->square_factor[s->squares] = j;
        s->square_column[s->squares] = w;
        ++s->squares;
        square_of[static_cast<std::size_t>(j)] = w;
    }
    std::uint64_t units = 3 * static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(n);
    if (ps->q_diag == nullptr) {
        s->term_begin = blk_calloc<std::int64_t>(al, static_cast<std::int64_t>(n) + 1);
        s->term_count = blk_calloc<std::int32_t>(al, std::max(n, 1));
        if (s->term_begin == nullptr || s->term_count == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < n; ++j)
            if (s->values[j] != 0.0) ++s->term_count[j];
        for (std::int32_t e = 0; e < count; ++e) {
            if (t->term_partner[e] == t->term_product[e]) continue;
            ++s->term_count[map[t->term_product[e]]];
            ++s->term_count[map[t->term_partner[e]]];
        }
        for (std::int32_t j = 0; j < n; ++j) s->term_begin[j + 1] = s->term_begin[j] + s->term_count[j];
        const std::int64_t total = s->term_begin[n];
        s->entry_count = total;
        if (total > 0) {
            s->term_partner = blk_alloc<std::int32_t>(al, total);
            s->term_product = blk_alloc<std::int32_t>(al, total);
            s->entry_value = blk_alloc<double>(al, total);
            if (s->term_partner == nullptr || s->term_product == nullptr || s->entry_value == nullptr)
                return ZLMERR_NO_MEMORY;
        }
        struct entry {
            std::int32_t col, row, w;
            double v;
        };
        std::vector<entry> all;
        all.reserve(static_cast<std::size_t>(total));
        for (std::int32_t j = 0; j < n; ++j)
            if (s->values[j] != 0.0) all.push_back({j, j, square_of[static_cast<std::size_t>(j)], s->values[j]});
        for (std::int32_t e = 0; e < count; ++e) {
            if (t->term_partner[e] == t->term_product[e]) continue;
            const std::int32_t k = map[t->term_product[e]], i = map[t->term_partner[e]], w = map[n0 + e];
            all.push_back({k, i, w, t->entry_value[e]});
            all.push_back({i, k, -1, t->entry_value[e]});
        }
        // Each column's entries by increasing row, so that a reader can
        // stop at the diagonal.
        std::sort(all.begin(), all.end(),
                  [](const entry& x, const entry& y) { return x.col != y.col ? x.col < y.col : x.row < y.row; });
        for (std::size_t q = 0; q < all.size(); ++q) {
            s->term_partner[q] = all[q].row;
            s->term_product[q] = all[q].w;
            s->entry_value[q] = all[q].v;
        }
        units += 4 * static_cast<std::uint64_t>(total);
    }
    clk_charge(pre_counter(env), units);
    free_products(env, products);
    return 0;
}

// What the reduced problem takes over from the unreduced one besides its
// arrays: special ordered sets, indicators, Q checks, cones, the lifted
// cone rows, the Benders record, the node kind.
int finish_reduced(zlmenv* env, zlmlp* lp, presolve_state* ps, zlmlp* red, bool dual, qconstr_set** set,
                   qconstr_index** lift) {
    // The priority order goes along even when no set is left.
    if (ps->is_mip && !dual)
        if (int rc = mpre_map_sos_to_reduced(env, lp, red, ps->col_map, ps->row_map); rc != 0) return rc;
    if (ps->ind_info != nullptr && !dual)
        if (int rc = ind_table_to_rows(env, lp, red, ps->col_map, ps->row_map, -1); rc != 0) return rc;
    if (int rc = settle_reduced_q(env, lp, ps, red); rc != 0) return rc;
    if (*set != nullptr) {
        qcp_free_of_problem(env, red);
        red->qconstrs = *set;
        *set = nullptr;
        if (param_int(env, 1087) != 0 && qcp_get_num_qconstrs(env, red) == 0)
            qcp_free_of_problem(env, red);
    }
    if (*lift != nullptr)
        if (int rc = miqp_install_lift_rows(env, red, lift); rc != 0) return rc;
    lp_set_type(red);
    if (lp->benders != nullptr)
        if (int rc = bend_copy_to_reduced(env, lp, &red->benders); rc != 0) return rc;
    keep_node_type(lp, red);
    return 0;
}

// The size lines of the reduced problem, with the MIP, Q and quadratic
// constraint counts where the problem has them.
void print_reduced(zlmenv* env, zlmlp* red, const char* word) {
    zlmchannel* ch = env->channel[kChanResults];
    const lp_data* r = red->data;
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < r->ncols; ++j) nz += r->matcnt[j];
    chan_print(env, ch, "Reduced %s has %lld rows, %lld columns, and %lld nonzeros.\n", word,
               static_cast<long long>(r->nrows), static_cast<long long>(r->ncols), static_cast<long long>(nz));
    if (lp_is_mip(red)) {
        long long bin = 0, gen = 0;
        for (std::int32_t j = 0; j < r->ncols && r->ctype != nullptr; ++j) {
            bin += r->ctype[j] == 'B';
            gen += r->ctype[j] == 'I' || r->ctype[j] == 'N';
        }
        const long long sos = r->sos != nullptr ? r->sos->count : 0;
        const long long ind = r->indicators != nullptr ? r->indicators->count : 0;
        chan_print(env, ch, "Reduced %s has %lld binaries, %lld generals, %lld SOSs, and %lld indicators.\n", word,
                   bin, gen, sos, ind);
    }
    if (red->q_obj != nullptr && red->q_obj->q != nullptr)
        chan_print(env, ch, "Reduced %s objective Q matrix has %lld nonzeros.\n", word,
                   static_cast<long long>(qp_get_num_qpnz(env, red, nullptr)));
    if (lp_has_qconstr_type(red))
        chan_print(env, ch, "Reduced %s has %lld quadratic constraints.\n", word,
                   static_cast<long long>(qcp_get_num_qconstrs(env, red)));
}

}  // namespace

const char* pre_kind_word(const zlmlp* lp, const presolve_state* ps) {
    const bool q = ps->q_beg != nullptr || ps->q_diag != nullptr;
    const bool qc = lp_has_qconstr_type(lp) != 0;
    if (ps->is_mip) return q ? "MIQP" : qc ? "MIQCP" : "MIP";
    return q ? "QP" : qc ? "QCP" : "LP";
}

int pre_keep_column(const std::int32_t* col_len, const std::int32_t* col_aux, int sos_present, std::int32_t j) {
    if (col_len[j] >= 0) return 1;
    // A removed member of a special ordered set stays in the reduced problem.
    return sos_present && col_aux != nullptr && (col_aux[j] & kAuxSos) != 0 ? 1 : 0;
}

int pre_resize_problem_arrays(zlmenv* env, presolve_state* ps, std::int32_t n, std::int32_t m, std::int64_t z) {
    mem_allocator* a = env_allocator(env);
    const std::int64_t nn = std::max(n, 1), mm = std::max(m, 1), zz = std::max<std::int64_t>(z, 1);
    int rc = 0;
    auto fit = [&](auto** p, std::int64_t count) {
        if (rc == 0 && *p != nullptr) rc = blk_resize(a, p, count);
    };
    fit(&ps->col_beg, nn + 1);
    fit(&ps->col_cnt, nn);
    fit(&ps->obj, nn);
    fit(&ps->q_diag, nn);
    fit(&ps->lb, nn);
    fit(&ps->ub, nn);
    fit(&ps->ctype, nn);
    fit(&ps->rhs, mm);
    fit(&ps->sense, mm);
    fit(&ps->row_ind, zz);
    fit(&ps->mat_val, zz);
    return rc;
}

void pre_free_work_arrays(zlmenv* env, presolve_state* ps, int keep) {
    mem_allocator* a = env_allocator(env);
    if (keep == 0) {
        mem_free_and_null(a, &ps->row_beg);
        mem_free_and_null(a, &ps->row_end);
        mem_free_and_null(a, &ps->rw_col_ind);
        mem_free_and_null(a, &ps->rw_val);
        mem_free_and_null(a, &ps->act_max);
    }
    mem_free_and_null(a, &ps->act_min);
    mem_free_and_null(a, &ps->act_max_inf);
    mem_free_and_null(a, &ps->act_min_inf);
    mem_free_and_null(a, &ps->row_int_cnt);
    pre_free_queues(env, ps);
    mem_free_and_null(a, &ps->ref_point);
}

void pre_free_side_arrays(zlmenv* env, presolve_state* ps) {
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &ps->row_beg);
    mem_free_and_null(a, &ps->row_end);
    mem_free_and_null(a, &ps->rw_col_ind);
    mem_free_and_null(a, &ps->rw_val);
    mem_free_and_null(a, &ps->act_max);
    mem_free_and_null(a, &ps->col_end);
    mem_free_and_null(a, &ps->row_len);
    mem_free_and_null(a, &ps->col_len);
    mem_free_and_null(a, &ps->dual_lb);
    mem_free_and_null(a, &ps->dual_ub);
    mem_free_and_null(a, &ps->growth_weight);
    mem_free_and_null(a, &ps->col_aux);
}

namespace {

// The reduced problem packed from the copy and created; the product
// columns' record, when there is one, passes to it.
int build_packed(zlmenv* env, zlmlp* lp, miqp_side_record** products) {
    presolve_state* ps = lp->presolve;
    mem_allocator* a = env_allocator(env);
    detclock* counter = pre_counter(env);
    const std::int32_t m = ps->orig_rows;
    const std::int32_t n = ps->orig_cols;
    const bool dual = ps->dual_mode == 1;
    const bool sos = ps->sos_copy != nullptr;
    // A row emptied after the last row check (a fixing by the final
    // indicator sweep, say) must hold at zero before it goes in: the
    // reduced problem keeps it without entries, and one left without
    // columns is taken as a point presolve made by itself, its rows never
    // looked at. Two binaries fixed at 0 by their implications left
    // x8 + x9 >= 1 as 0 >= 1, and the search of the empty problem answered
    // with a point that misses the row. Checked before the rows are packed,
    // so that an infeasible verdict leaves the copy as the passes left it.
    for (std::int32_t i = 0; i < m; ++i)
        if (ps->row_len[i] == 0)
            if (int rc = pre_check_row(env, lp, ps->sense, ps->rhs, i, 0, ps->feas_tol); rc != 0) return rc;
    // Rows, in index order; a row keeps its relative place.
    std::int32_t mr = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (ps->row_len[i] < 0) {
            if (ps->row_map[i] >= 0) ps->row_map[i] = -1;
            continue;
        }
        ps->row_map[i] = mr;
        ps->rhs[mr] = ps->rhs[i];
        ps->sense[mr] = ps->sense[i];
        if (ps->row_names != nullptr) ps->row_names[mr] = ps->row_names[i];
        if (dual && ps->dual_lb != nullptr) {
            ps->dual_lb[mr] = ps->dual_lb[i];
            ps->dual_ub[mr] = ps->dual_ub[i];
        }
        ++mr;
    }
    // Columns packed behind each other. Packing in place needs the column
    // starts in increasing order; a copy rebuilt out of order is first
    // copied aside.
    bool ordered = true;
    for (std::int32_t j = 1; j < n && ordered; ++j) ordered = ps->col_beg[j] >= ps->col_end[j - 1];
    std::int32_t* src_ind = ps->row_ind;
    double* src_val = ps->mat_val;
    if (!ordered) {
        src_ind = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(ps->nz_cap, 1));
        src_val = blk_alloc<double>(a, std::max<std::int64_t>(ps->nz_cap, 1));
        if (src_ind == nullptr || src_val == nullptr) {
            mem_free_and_null(a, &src_ind);
            mem_free_and_null(a, &src_val);
            return ZLMERR_NO_MEMORY;
        }
        std::memcpy(src_ind, ps->row_ind, sizeof(std::int32_t) * static_cast<std::size_t>(ps->nz_cap));
        std::memcpy(src_val, ps->mat_val, sizeof(double) * static_cast<std::size_t>(ps->nz_cap));
    }
    std::int32_t nr = 0;
    std::int64_t z = 0;
    std::uint64_t scanned = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (!pre_keep_column(ps->col_len, ps->col_aux, sos, j)) continue;
        const std::int32_t k = nr++;
        ps->col_map[j] = k;
        ps->lb[k] = ps->lb[j];
        ps->ub[k] = ps->ub[j];
        ps->obj[k] = ps->obj[j];
        if (ps->obj_err != nullptr) ps->obj_err[k] = ps->obj_err[j];
        if (ps->q_diag != nullptr) ps->q_diag[k] = ps->q_diag[j];
        if (ps->ctype != nullptr) ps->ctype[k] = ps->ctype[j];
        if (ps->col_names != nullptr) ps->col_names[k] = ps->col_names[j];
        const std::int64_t beg = ps->col_beg[j], end = ps->col_end[j];
        ps->col_beg[k] = z;
        if (ps->col_len[j] >= 1) {
            for (std::int64_t p = beg; p < end; ++p) {
                const std::int32_t i = src_ind[p];
                if (ps->row_len[i] <= 0) continue;
                ps->row_ind[z] = ps->row_map[i];
                ps->mat_val[z] = src_val[p];
                ++z;
            }
            scanned += static_cast<std::uint64_t>(end - beg);
        }
        ps->col_cnt[k] = static_cast<std::int32_t>(z - ps->col_beg[k]);
    }
    ps->col_beg[nr] = z;
    if (!ordered) {
        mem_free_and_null(a, &src_ind);
        mem_free_and_null(a, &src_val);
    }
    clk_charge(counter, 2 * static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(n) + 2 * scanned);
    // Types: an integer column of the user's with bounds exactly 0 and 1 is
    // a binary.
    if (ps->ctype != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t k = ps->col_map[j];
            if (k < 0 || j >= ps->user_cols) continue;
            if (ps->ctype[k] == 'I' && ps->lb[k] == 0.0 && ps->ub[k] == 1.0) ps->ctype[k] = 'B';
        }
    }
    std::int32_t cols = nr, rows = mr;
    double sense = ps->obj_sense;
    int rc = 0;
    qconstr_set* qset = nullptr;
    qconstr_index* lift = nullptr;
    if (lp_has_qconstr_type(lp) && nr > 0) rc = reduce_qconstrs(env, lp, ps, &cols, &rows, &qset, &lift);
    if (rc == 0 && dual) rc = pre_build_dual(env, ps, &cols, &rows, &sense);
    else if (rc == 0) rc = pre_resize_problem_arrays(env, ps, cols, rows, ps->col_beg[cols]);
    if (rc != 0) {
        drop_qc_results(env, &qset, &lift);
        return rc;
    }
    const std::int64_t nz = ps->col_beg[cols];
    // The name of the problem and the name tables of the reduced problem.
    const char* pname = lp->data->name != nullptr ? lp->data->name : "";
    char* name = blk_alloc<char>(a, static_cast<std::int64_t>(std::strlen(pname)) + 1);
    if (name == nullptr) {
        drop_qc_results(env, &qset, &lift);
        return ZLMERR_NO_MEMORY;
    }
    std::memcpy(name, pname, std::strlen(pname) + 1);
    char** cnames = nullptr;
    char* cstore = nullptr;
    char** rnames = nullptr;
    char* rstore = nullptr;
    std::int64_t csize = 0, rsize = 0;
    rc = compact_names(env, ps->col_names, cols, &cnames, &cstore, &csize);
    if (rc == 0) rc = compact_names(env, ps->row_names, rows, &rnames, &rstore, &rsize);
    // Lengths of the constructor's arrays: the exact counts, at least one.
    std::int64_t* matbeg = ps->col_beg;
    ps->col_beg = nullptr;
    zlmlp* red = nullptr;
    if (rc == 0) {
        double* rng = nullptr;
        red = lp_create_from_arrays(env, &rc, &name, cols, rows, sense < 0 ? -1 : 1, &ps->obj, &ps->rhs, &ps->sense,
                                    &matbeg, &ps->col_cnt, &ps->row_ind, &ps->mat_val, &ps->lb, &ps->ub, &rng,
                                    &cnames, &cstore, &rnames, &rstore, std::max(cols, 1), std::max(rows, 1),
                                    std::max<std::int64_t>(nz, 1), csize, rsize, &ps->ctype);
    }
    mem_free_and_null(a, &name);
    mem_free_and_null(a, &matbeg);
    mem_free_and_null(a, &cnames);
    mem_free_and_null(a, &cstore);
    mem_free_and_null(a, &rnames);
    mem_free_and_null(a, &rstore);
    if (red == nullptr) {
        drop_qc_results(env, &qset, &lift);
        return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    }
    red->origin = lp;
    red->base = lp->base;
    red->data->objoffset = ps->obj_offset;
    red->data->pm1_class = dual ? 0 : lp->data->pm1_class;
    red->copy_mark = ps->reform_flags;
    {
        // Published whole under the registry lock, which a look from
        // another thread holds while it follows the record to its state.
        thr_state_registry_hold hold;
        ps->reduced_lp = red;
    }
    ps->reduced_serial = pre_next_reduced_serial();
    // A dual has neither: it is only formed without Q, and its columns are
    // the rows.
    if (!dual) rc = install_reduced_extras(env, lp, ps, red, n, cols, sos);
    // Indicator table (general constraints): what is settled becomes rows,
    // the rest the reduced problem's own table.
    if (rc == 0) rc = hand_over_products(env, ps, red, products);
    if (rc == 0) rc = finish_reduced(env, lp, ps, red, dual, &qset, &lift);
    drop_qc_results(env, &qset, &lift);
    return rc;
}

}  // namespace

int pre_build_reduced_problem(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    miqp_side_record* products = nullptr;
    int rc = 0;
    if (ps->is_mip && !ps->qp_convex && (ps->q_beg != nullptr || ps->q_diag != nullptr) &&
        param_int(env, 1131) == 3)
        rc = add_product_columns(env, ps, &products);
    if (rc == 0) rc = build_packed(env, lp, &products);
    free_products(env, &products);
    return rc;
}

int pre_print_summary(zlmenv* env, zlmlp* lp, presolve_state* ps) {
    clk_timer_stop(env, &ps->timer);
    // Indicator table (general constraints): the final check settles the
    // entries that the final bounds decide.
    if (ps->ind_info != nullptr && ps->caller_mode != 2)
        if (int rc = ind_table_reduce(env, ps); rc != 0) return rc;
    const bool dual_open = ps->dual_mode != -1;
    pre_free_work_arrays(env, ps, dual_open ? 1 : 0);
    const bool qc = lp_has_qconstr_type(lp) != 0;
    const bool q = ps->q_beg != nullptr || ps->q_diag != nullptr;
    bool changed = ps->rows_removed >= 1 || ps->rows_added >= 1 || ps->cols_removed >= 1 || ps->cols_added >= 1 ||
                   ps->coefs_changed >= 1 || ps->ind_removed >= 1 || ps->sos_removed >= 1 || ps->qc_removed >= 1 ||
                   ps->cols_to_binary >= 1 || ps->substitutions >= 1 || (ps->is_mip && ps->bound_changes != 0) ||
                   (ps->dual_mode == 1 && !q) || qc || ps->qp_use_factor != 0 || ps->qp_use_ldl != 0 ||
                   ps->qp_lin_binary != 0;
    if (!changed && ps->bndstr_marks != nullptr && ps->p_bndstrenind != 1) {
        std::int32_t loosened = 0;
        for (std::int32_t j = 0; j < ps->user_cols; ++j) {
            if (ps->orig_lb[j] <= -kPreInf && ps->lb[j] > -kPreInf) ++loosened;
            if (ps->orig_ub[j] >= kPreInf && ps->ub[j] < kPreInf) ++loosened;
        }
        if (static_cast<std::int64_t>(loosened) * 10 < ps->user_cols)
            mem_free_and_null(env_allocator(env), &ps->bndstr_marks);
    }
    // A MIQP that presolve did not change still counts as changed when its
    // Q fails the convexity test: the reduced problem carries the repair.
    if (!changed && ps->caller_mode == 0 && ps->is_mip && q && lp->q_obj != nullptr && lp->q_obj->q != nullptr &&
        lp->q_obj->q->diagonal == 0) {
        if (qp_quick_convexity_test(lp, 1, pre_counter(env))) {
            const int saved = param_int(env, 3010);
            (void)param_set_int(env, 3010, 0);
            const int rc = qp_factor_q(env, lp->q_obj, ps->obj_sense);
            (void)param_set_int(env, 3010, saved);
            if (rc != 0 && rc != ZLMERR_Q_NOT_POS_DEF) return pre_limit_to_error(rc);
        }
        changed = !qp_quick_convexity_test(lp, 1, pre_counter(env));
    }
    const bool talk = param_int(env, kParamMessages) != 0;
    const char* word = pre_kind_word(lp, ps);
    bool eliminated_all = false;
    int patterns = 0;  // the outcome of the pattern reductions: bounds (1) or rows (2)
    if (changed || ps->bndstr_marks != nullptr || ps->caller_mode != 0 || ps->p_symmetry > 0) {
        if (talk) {
            const char* elim = ps->p_preind != 0 ? "%s Presolve eliminated %lld rows and %lld columns.\n"
                                                 : "Reduced presolve eliminated %lld rows and %lld columns.\n";
            const char* add = ps->p_preind != 0 ? "%s Presolve added %lld rows and %lld columns.\n"
                                                : "Reduced presolve added %lld rows and %lld columns.\n";
            if (ps->rows_removed != 0 || ps->cols_removed != 0) {
                if (ps->p_preind != 0) say(env, elim, word, ps->rows_removed, ps->cols_removed);
                else chan_print(env, env->channel[kChanResults], elim, static_cast<long long>(ps->rows_removed),
                                static_cast<long long>(ps->cols_removed));
            }
            if (ps->rows_added != 0 || ps->cols_added != 0) {
                if (ps->p_preind != 0) say(env, add, word, ps->rows_added, ps->cols_added);
                else chan_print(env, env->channel[kChanResults], add, static_cast<long long>(ps->rows_added),
                                static_cast<long long>(ps->cols_added));
            }
            if (ps->p_preind != 0 && ps->is_mip && ps->coefs_changed != 0)
                chan_print(env, env->channel[kChanResults], "%s Presolve modified %lld coefficients.\n", word,
                           static_cast<long long>(ps->coefs_changed));
            if (ps->p_aggind != 0 && ps->substitutions != 0)
                chan_print(env, env->channel[kChanResults], "Aggregator did %lld substitutions.\n",
                           static_cast<long long>(ps->substitutions));
        }
        // Recount what is gone.
        const bool sos = ps->sos_copy != nullptr;
        std::int32_t rows_gone = 0, cols_gone = 0;
        for (std::int32_t i = 0; i < ps->orig_rows; ++i) rows_gone += ps->row_len[i] < 0;
        for (std::int32_t j = 0; j < ps->orig_cols; ++j)
            cols_gone += !pre_keep_column(ps->col_len, ps->col_aux, sos, j);
        clk_charge(pre_counter(env), static_cast<std::uint64_t>(ps->orig_rows) + ps->orig_cols);
        ps->rows_removed = rows_gone;
        ps->cols_removed = cols_gone;
        // Sets, indicators, cones, lazy constraints and a Benders
        // sub-problem need a problem to hang on even when empty.
        const bool forced = sos || ps->ind_info != nullptr || qc || lp->data->lazycons != nullptr ||
                            bend_is_internal_problem(lp) != 0;
        if (rows_gone == ps->orig_rows && cols_gone == ps->orig_cols && !forced) {
            if (talk) chan_print(env, env->channel[kChanResults], "All rows and columns eliminated.\n");
            {
                thr_state_registry_hold hold;
                ps->reduced_lp = nullptr;
            }
            eliminated_all = true;
        } else {
            if (int rc = pre_build_reduced_problem(env, lp); rc != 0) return rc;
            zlmlp* red = ps->reduced_lp;
            // Symmetric patterns of a MIP reduced with both kinds of
            // reductions, nothing quadratic about it.
            if (ps->p_reduce == 3 && ps->p_symmetry == 1 && ps->ind_info == nullptr && !lp_has_qobj_type(lp) &&
                !qc && !(lp->nodeqcp != nullptr && lp_has_qconstr_type(lp->nodeqcp)))
                if (int rc = symmetry_patterns(env, red, &patterns); rc != 0) return rc;
            if (talk) print_reduced(env, red, word);
        }
    }
    pre_free_side_arrays(env, ps);
    if (changed || eliminated_all || ps->bndstr_marks != nullptr) return 0;
    if (ps->caller_mode == 0 && patterns == 0) {
        if (talk && (ps->p_preind != 0 || ps->p_aggind != 0))
            chan_print(env, env->channel[kChanResults], "No %s presolve or aggregator reductions.\n", word);
        pre_free_state(env, lp);
    }
    return 0;
}

}  // namespace zelmo
