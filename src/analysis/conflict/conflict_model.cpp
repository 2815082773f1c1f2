// The conflict refiner's working model: the user's problem turned in place
// into one in which every member can be switched off and on cheaply, and
// given back exactly as it was. A row is switched by the bounds of its
// artificial column, a quadratic constraint by taking its terms out, and
// every record-based constraint by deleting it and adding a saved copy.
#include <algorithm>
#include <cstring>

#include "analysis/conflict/conflict_search.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "mip/mip.hpp"
#include "presolve/presolve.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr std::int32_t kChgGencons = 11;
constexpr int kTypeLp = 0, kTypeMilp = 1, kTypeQp = 5, kTypeMiqp = 7;

// The names of one kind copied into one block: pointers, then the text.
confl_names* save_names(zlmenv* env, zlmlp* lp, int kind, std::int32_t count, int* status) {
    mem_allocator* a = env_allocator(env);
    std::uint64_t text = 0;
    for (std::int32_t j = 0; j < count; ++j) {
        const char* nm = gc_get_name(env, lp, kind, j);
        text += (nm != nullptr ? std::strlen(nm) : 0) + 1;
    }
    const std::uint64_t head = sizeof(confl_names) + sizeof(char*) * static_cast<std::uint64_t>(count);
    auto* out = static_cast<confl_names*>(mem_alloc(a, head + text));
    if (out == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    out->count = count;
    out->names = reinterpret_cast<char**>(out + 1);
    char* at = reinterpret_cast<char*>(out->names + count);
    for (std::int32_t j = 0; j < count; ++j) {
        const char* nm = gc_get_name(env, lp, kind, j);
        const std::size_t len = nm != nullptr ? std::strlen(nm) : 0;
        if (nm != nullptr) std::memcpy(at, nm, len);
        at[len] = '\0';
        out->names[j] = nm != nullptr ? at : nullptr;
        at += len + 1;
    }
    clk_charge_env(env, text + static_cast<std::uint64_t>(count));
    return out;
}

bool kind_has_names(zlmenv* env, zlmlp* lp, int kind) {
    if (kind == ZLM_CON_SOS) return mip_sos_has_names(lp) != 0;
    return gc_kind_names(gc_store_synced(env, lp), kind) != nullptr;
}

// Copies of the sets of the problem: one allocation per set.
int save_sos(zlmenv* env, zlmlp* lp, std::int32_t count, void** out) {
    const sos_data* s = lp->data->sos;
    mem_allocator* a = env_allocator(env);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int64_t b = s->begin[k], nz = s->begin[k + 1] - b;
        const std::uint64_t bytes = sizeof(confl_sos_copy) + static_cast<std::uint64_t>(nz) * 12 + 16;
        auto* c = static_cast<confl_sos_copy*>(mem_alloc(a, bytes));
        if (c == nullptr) return ZLMERR_NO_MEMORY;
        c->weights = reinterpret_cast<double*>(c + 1);
        c->indices = reinterpret_cast<std::int32_t*>(c->weights + nz);
        c->count = static_cast<std::int32_t>(nz);
        c->type = s->type[k];
        std::memcpy(c->weights, s->weight + b, sizeof(double) * static_cast<std::size_t>(nz));
        std::memcpy(c->indices, s->index + b, sizeof(std::int32_t) * static_cast<std::size_t>(nz));
        out[k] = c;
        clk_charge_env(env, static_cast<std::uint64_t>(2 * nz + 1));
    }
    return 0;
}

// Saves the constraints of one record-based kind: index map, copies and
// names.
int save_kind(zlmenv* env, zlmlp* lp, int kind, confl_kind_entry* e) {
    mem_allocator* a = env_allocator(env);
    const std::int32_t count = gc_count_of_kind(env, lp, lp->data->gencons, kind);
    if (count <= 0) return 0;
    e->map = blk_alloc<std::int32_t>(a, count);
    e->records = blk_calloc<void*>(a, count);
    if (e->map == nullptr || e->records == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < count; ++j) e->map[j] = j;
    // The kind counts as saved from here on, so that a failure frees the
    // copies made so far; current equals saved, so nothing is re-added.
    e->saved_count = e->current_count = count;
    int st = kind == ZLM_CON_SOS ? save_sos(env, lp, count, e->records)
                                 : gc_get_copies(env, lp, kind, 0, count - 1, e->records);
    if (st == 0 && kind_has_names(env, lp, kind)) e->names = save_names(env, lp, kind, count, &st);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(count));
    return st;
}

bool map_is_identity(const confl_kind_entry& e) {
    if (e.current_count != e.saved_count) return false;
    for (std::int32_t j = 0; j < e.saved_count; ++j)
        if (e.map[j] != j) return false;
    return true;
}

// Gives one kind back: when its constraints are not the saved ones in the
// saved order, they are deleted and the saved copies added again; names
// are written back and the copies freed.
int restore_kind(zlmenv* env, zlmlp* lp, int kind, confl_kind_entry* e) {
    mem_allocator* a = env_allocator(env);
    int st = 0;
    // Equal counts alone do not mean the same constraints: a set dropped
    // and added back sits at the end of its list.
    if (!map_is_identity(*e)) {
        if (e->current_count > 0) {
            st = kind == ZLM_CON_SOS ? mip_del_sos(env, lp, 0, e->current_count - 1)
                                     : gc_delete_api(env, lp, kind, 0, e->current_count - 1);
        }
        if (st == 0) st = confl_gc_readd(env, lp, kind, e->saved_count, e->records, 1);
        if (st == 0) e->current_count = e->saved_count;
    }
    if (e->names != nullptr) {
        for (std::int32_t j = 0; j < e->names->count && st == 0; ++j)
            if (e->names->names[j] != nullptr) st = gc_set_name(env, lp, kind, j, e->names->names[j]);
        mem_free_and_null(a, &e->names);
    }
    confl_gc_free_saved(env, lp, kind, e->saved_count, e->records);
    mem_free_and_null(a, &e->records);
    mem_free_and_null(a, &e->map);
    return st;
}

void free_arrays(mem_allocator* a, confl_model* m) {
    mem_free_and_null(a, &m->relax_lb);
    mem_free_and_null(a, &m->relax_ub);
    mem_free_and_null(a, &m->zeros);
    mem_free_and_null(a, &m->letters_l);
    mem_free_and_null(a, &m->letters_u);
    mem_free_and_null(a, &m->letters_b);
    mem_free_and_null(a, &m->scratch8);
    mem_free_and_null(a, &m->scratch4);
    mem_free_and_null(a, &m->saved_obj);
    mem_free_and_null(a, &m->col_list);
    mem_free_and_null(a, &m->q_val);
    mem_free_and_null(a, &m->q_ind);
    mem_free_and_null(a, &m->q_beg);
    mem_free_and_null(a, &m->q_cnt);
    mem_free_and_null(a, &m->qc_heads);
    mem_free_and_null(a, &m->bin_cols);
    mem_free_and_null(a, &m->bin_letters);
}

// The restore steps; `objective` and `columns` say whether creation got so
// far that the objective was cleared and the artificial columns added, and
// `bounds` whether the refiner may have changed bounds (never before
// creation has ended).
int restore_steps(confl_model* m, bool objective, bool columns, bool bounds) {
    zlmenv* env = m->env;
    zlmlp* lp = m->lp;
    int bad = 0;
    // Every step runs even after one failed, and a failed step is tried
    // once more: the operations leave the problem as it was when they run
    // out of memory, and the steps after the column deletion need the
    // caller's column count back, so a passing shortage must not leave the
    // working model's columns in.
    auto note = [&](auto&& step) {
        int st = step();
        if (st != 0) st = step();
        bad |= st != 0 ? 1 : 0;
    };
    if (param_int(env, ZLM_PARAM_REDUCE) != 3) pre_free_state(env, lp);
    const std::int32_t status_word = lp->status;
    const std::int32_t n0 = m->ncols0;
    // The binaries first: the bounds put back after them are the caller's.
    if (m->nbin > 0) {
        std::fill(m->bin_letters, m->bin_letters + m->nbin, 'B');
        note([&] { return mip_chg_ctype(env, lp, m->nbin, m->bin_cols, m->bin_letters); });
    }
    if (bounds && n0 > 0 && m->init_lb != nullptr)
        note([&] { return lp_chg_bds(env, lp, n0, m->col_list, m->letters_l, m->init_lb); });
    if (bounds && n0 > 0 && m->init_ub != nullptr)
        note([&] { return lp_chg_bds(env, lp, n0, m->col_list, m->letters_u, m->init_ub); });
    if (columns && lp_num_cols(env, lp) > n0)
        note([&] { return lp_del_cols(env, lp, n0, lp_num_cols(env, lp) - 1); });
    if (objective && n0 > 0) note([&] { return lp_chg_obj(env, lp, n0, m->col_list, m->saved_obj); });
    if (m->q_val != nullptr) note([&] { return qp_copy_quad(env, lp, m->q_beg, m->q_cnt, m->q_ind, m->q_val); });
    if (m->qc_heads != nullptr) {
        for (std::int32_t j = 0; j < m->kinds[ZLM_CON_QUADRATIC].saved_count; ++j) confl_qc_put(m, j);
        chg_notify(env, lp, kChgQconstrs);
    }
    for (int k = ZLM_CON_SOS; k < kConflKinds; ++k)
        // Once only: a kind's restore hands its saved records over.
        if (m->kinds[k].map != nullptr) bad |= restore_kind(env, lp, k, &m->kinds[k]) != 0 ? 1 : 0;
    lp->probtype = m->saved_type;
    // The restore's own change notifications leave the status the refiner
    // set as the one the user sees.
    lp->status = status_word;
    return bad ? ZLMERR_NO_MEMORY : 0;
}

}  // namespace

void confl_qc_take(confl_model* m, std::int32_t j) {
    confl_qc_head& h = m->qc_heads[j];
    std::int32_t lin = 0;
    std::int64_t quad = 0;
    double rhs = 0;
    qcp_detach_terms(m->lp->qconstrs, j, &lin, &quad, &rhs);
    // A constraint already out reads 0 everywhere: its head keeps what it
    // held before the first taking out.
    if (lin != 0 || quad != 0 || rhs != 0) h = {rhs, lin, quad};
    chg_notify(m->env, m->lp, kChgQconstrs);
}

void confl_qc_put(confl_model* m, std::int32_t j) {
    const confl_qc_head& h = m->qc_heads[j];
    qcp_restore_terms(m->lp->qconstrs, j, h.lin_count, h.quad_count, h.rhs);
    chg_notify(m->env, m->lp, kChgQconstrs);
}

int confl_gc_readd(zlmenv* env, zlmlp* lp, int kind, std::int32_t count, void* const* records, int copy) {
    for (std::int32_t i = 0; i < count; ++i) {
        int st = 0;
        if (kind == ZLM_CON_SOS) {
            const auto* c = static_cast<const confl_sos_copy*>(records[i]);
            const std::int64_t beg = 0;
            st = mip_add_sos_nocheck(env, lp, 1, c->count, &c->type, &beg, c->indices, c->weights, nullptr);
        } else {
            void* rec = records[i];
            if (copy) {
                rec = nullptr;
                st = gc_kind_table(env, kind)->copy(env, nullptr, records[i], &rec);
            }
            if (st == 0) st = gc_add(env, lp, rec, kind, nullptr);
        }
        chg_notify(env, lp, kChgGencons);
        if (st != 0) return st;
    }
    return 0;
}

void confl_gc_free_saved(zlmenv* env, zlmlp* lp, int kind, std::int32_t count, void** records) {
    if (records == nullptr) return;
    chg_notify(env, lp, kChgGencons);
    mem_allocator* a = env_allocator(env);
    const gc_kind_ops* ops = kind == ZLM_CON_SOS ? nullptr : gc_kind_table(env, kind);
    for (std::int32_t i = 0; i < count; ++i) {
        if (records[i] == nullptr) continue;
        if (ops != nullptr && ops->free != nullptr) ops->free(env, &records[i]);
        if (records[i] != nullptr) mem_free(a, records[i]);
        records[i] = nullptr;
    }
}

confl_model* confl_model_create(zlmenv* env, zlmlp* lp, const double* init_lb, const double* init_ub,
                                const std::int64_t* offsets, const confl_mipstart* mipstart, bool binary_bounds,
                                int* status) {
    mem_allocator* a = env_allocator(env);
    const std::int64_t n0 = lp_num_cols(env, lp), m = lp_num_rows(env, lp);
    const std::int64_t nqc = lp->qconstrs != nullptr ? qcp_get_num_qconstrs(env, lp) : 0;
    const std::int64_t n = n0 + m + nqc;
    if (n0 + m > 0x7fffffff || n > 0x7fffffff) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    auto* md = blk_calloc<confl_model>(a, 1);
    if (md == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    md->env = env;
    md->lp = lp;
    md->init_lb = init_lb;
    md->init_ub = init_ub;
    md->ncols0 = static_cast<std::int32_t>(n0);
    md->nrows = static_cast<std::int32_t>(m);
    md->nqc = static_cast<std::int32_t>(nqc);
    md->mipstart = mipstart;
    md->node_budget = -1;
    md->undecided = 0;
    md->guessed = 0;
    md->at_tolerance = 0;
    md->search_ticks = 0;
    md->retry_ticks = 0;
    md->offsets = offsets;
    md->saved_type = lp->probtype;
    bool objective = false, columns = false, q_emptied = false;
    int st = 0;
    md->relax_lb = blk_alloc<double>(a, n);
    md->relax_ub = blk_alloc<double>(a, n);
    md->zeros = blk_calloc<double>(a, n);
    md->letters_l = blk_alloc<char>(a, n);
    md->letters_u = blk_alloc<char>(a, n);
    md->letters_b = blk_alloc<char>(a, n);
    md->saved_obj = blk_alloc<double>(a, n0);
    md->col_list = blk_alloc<std::int32_t>(a, n > 0 ? n : 1);
    if (md->relax_lb == nullptr || md->relax_ub == nullptr || md->zeros == nullptr || md->letters_l == nullptr ||
        md->letters_u == nullptr || md->letters_b == nullptr || md->saved_obj == nullptr || md->col_list == nullptr)
        st = ZLMERR_NO_MEMORY;
    if (st == 0) {
        const char* ctype = lp->data->ctype;
        for (std::int64_t j = 0; j < n; ++j) {
            const bool semi = j < n0 && ctype != nullptr && (ctype[j] == 'S' || ctype[j] == 'N');
            md->relax_lb[j] = semi ? 0.0 : -1e20;
            md->relax_ub[j] = 1e20;
            md->letters_l[j] = 'L';
            md->letters_u[j] = 'U';
            md->letters_b[j] = 'B';
            md->col_list[j] = static_cast<std::int32_t>(j);
        }
        clk_charge_env(env, 7 * static_cast<std::uint64_t>(n));
        if (n0 > 0) st = lp_get_obj(env, lp, md->saved_obj, 0, static_cast<int>(n0 - 1));
    }
    if (st == 0 && binary_bounds && lp->data->ctype != nullptr) {
        const char* ctype = lp->data->ctype;
        std::int32_t nb = 0;
        for (std::int64_t j = 0; j < n0; ++j) nb += ctype[j] == 'B' ? 1 : 0;
        md->bin_cols = blk_alloc<std::int32_t>(a, nb + 1);
        md->bin_letters = blk_alloc<char>(a, nb + 1);
        if (md->bin_cols == nullptr || md->bin_letters == nullptr) st = ZLMERR_NO_MEMORY;
        for (std::int64_t j = 0; j < n0 && st == 0; ++j)
            if (ctype[j] == 'B') md->bin_cols[md->nbin++] = static_cast<std::int32_t>(j);
        if (st == 0) std::fill(md->bin_letters, md->bin_letters + nb, 'I');
        clk_charge_env(env, static_cast<std::uint64_t>(n0 + nb));
        if (st == 0 && nb > 0) st = mip_chg_ctype(env, lp, nb, md->bin_cols, md->bin_letters);
        if (st != 0) md->nbin = 0;
    }
    md->member_total = 2 * n0 + m + nqc;
    md->kinds[ZLM_CON_LINEAR].saved_count = static_cast<std::int32_t>(m);
    // The quadratic objective by columns, then an empty one in its place.
    if (st == 0 && lp->q_obj != nullptr && n0 > 0) {
        const std::int64_t nz = qp_get_num_qpnz(env, lp, &st);
        if (st == 0 && nz > 0) {
            md->q_val = blk_alloc<double>(a, nz);
            md->q_ind = blk_alloc<std::int32_t>(a, nz);
            md->q_beg = blk_alloc<std::int64_t>(a, n0);
            md->q_cnt = blk_alloc<std::int32_t>(a, n0);
            auto* zero_beg = blk_calloc<std::int64_t>(a, n0);
            auto* zero_cnt = blk_calloc<std::int32_t>(a, n0);
            if (md->q_val == nullptr || md->q_ind == nullptr || md->q_beg == nullptr || md->q_cnt == nullptr ||
                zero_beg == nullptr || zero_cnt == nullptr) {
                st = ZLMERR_NO_MEMORY;
            } else {
                std::int64_t got = 0, surplus = 0;
                st = qp_get_quad(env, lp, &got, md->q_beg, md->q_ind, md->q_val, nz, &surplus, 0,
                                 static_cast<int>(n0 - 1));
                for (std::int64_t j = 0; j < n0 && st == 0; ++j)
                    md->q_cnt[j] = static_cast<std::int32_t>((j + 1 < n0 ? md->q_beg[j + 1] : got) - md->q_beg[j]);
                // From the emptying on, a failure may have taken Q away:
                // the saved copy is put back whatever it answers.
                if (st == 0) {
                    q_emptied = true;
                    st = qp_copy_quad(env, lp, zero_beg, zero_cnt, md->q_ind, md->q_val);
                }
            }
            mem_free(a, zero_beg);
            mem_free(a, zero_cnt);
            if (st != 0 && !q_emptied) mem_free_and_null(a, &md->q_val);
        }
    }
    if (st == 0 && n0 > 0) {
        objective = true;
        st = lp_chg_obj(env, lp, static_cast<std::int32_t>(n0), md->col_list, md->zeros);
    }
    if (st == 0) pre_free_state(env, lp);
    // One artificial column per row, coefficient 1 in its row, fixed at 0.
    if (st == 0 && m > 0) {
        auto* beg = blk_alloc<std::int64_t>(a, m);
        auto* ones = blk_alloc<double>(a, m);
        if (beg == nullptr || ones == nullptr) {
            st = ZLMERR_NO_MEMORY;
        } else {
            for (std::int64_t i = 0; i < m; ++i) {
                beg[i] = i;
                ones[i] = 1.0;
            }
            clk_charge_env(env, 2 * static_cast<std::uint64_t>(m));
            columns = true;
            st = lp_add_cols(env, lp, static_cast<std::int32_t>(m), m, md->zeros, beg, md->col_list, ones, md->zeros,
                             md->zeros, nullptr);
        }
        mem_free(a, beg);
        mem_free(a, ones);
    }
    if (st == 0 && nqc > 0) {
        md->qc_heads = blk_calloc<confl_qc_head>(a, nqc);
        if (md->qc_heads == nullptr) {
            st = ZLMERR_NO_MEMORY;
        } else {
            for (std::int32_t j = 0; j < nqc; ++j) {
                confl_qc_take(md, j);
                confl_qc_put(md, j);
            }
            md->kinds[ZLM_CON_QUADRATIC].saved_count = static_cast<std::int32_t>(nqc);
        }
    }
    for (int k = ZLM_CON_SOS; k < kConflKinds && st == 0; ++k) {
        st = save_kind(env, lp, k, &md->kinds[k]);
        md->member_total += md->kinds[k].saved_count;
    }
    if (st == 0) {
        if (md->saved_type == kTypeQp) lp->probtype = kTypeLp;
        if (md->saved_type == kTypeMiqp) lp->probtype = kTypeMilp;
        md->scratch8 = blk_alloc<std::int64_t>(a, md->member_total);
        md->scratch4 = blk_calloc<std::int32_t>(a, md->member_total);
        if (md->scratch8 == nullptr || md->scratch4 == nullptr) st = ZLMERR_NO_MEMORY;
        clk_charge_env(env, static_cast<std::uint64_t>(md->member_total));
    }
    if (st != 0) {
        restore_steps(md, objective, columns, false);
        for (int k = ZLM_CON_SOS; k < kConflKinds; ++k) {
            confl_gc_free_saved(env, lp, k, md->kinds[k].saved_count, md->kinds[k].records);
            mem_free_and_null(a, &md->kinds[k].records);
            mem_free_and_null(a, &md->kinds[k].map);
            mem_free_and_null(a, &md->kinds[k].names);
        }
        free_arrays(a, md);
        mem_free(a, md);
        *status = st;
        return nullptr;
    }
    *status = 0;
    return md;
}

int confl_model_restore(zlmenv* env, confl_model** pm) {
    if (pm == nullptr || *pm == nullptr) return 0;
    confl_model* m = *pm;
    const int st = restore_steps(m, true, true, true);
    mem_allocator* a = env_allocator(env);
    free_arrays(a, m);
    mem_free(a, m);
    *pm = nullptr;
    return st;
}

prop_engine* confl_prop_create(zlmenv* env, zlmlp* lp, bool binary_bounds, int* status) {
    std::int64_t recs = lp_num_rows(env, lp);
    if (lp->qconstrs != nullptr) recs += qcp_get_num_qconstrs(env, lp);
    for (int k = ZLM_CON_SOS; k < kConflKinds; ++k) recs += gc_count_of_kind(env, lp, lp->data->gencons, k);
    prop_engine* e = prop_engine_create(env, lp_num_cols(env, lp), recs, status);
    if (e == nullptr) return nullptr;
    *status = prop_engine_load_problem(env, e, lp);
    if (*status == 0) {
        e->max_rounds = 16;
        // The refiner numbers the engine's records by member position; a
        // kind that files no record (or more than one) per constraint
        // would shift every number behind it.
        if (e->nrecs != recs) *status = ZLMERR_UNSUPPORTED_OPERATION;
    }
    // As in the working model, a binary whose bound may be switched off is
    // a general integer to the engine: its type would hold it in [0, 1]
    // with the bound out, and a tightening below 0 or above 1 would read
    // as infeasibility (enigma under its objective cut, each bound a group
    // of its own, was called infeasible without the lower bound of A8,
    // though A8 = -1 then meets every row taken).
    if (*status == 0 && binary_bounds && e->ctype != nullptr) {
        for (std::int32_t j = 0; j < e->ncols; ++j)
            if (e->ctype[j] == 'B') e->ctype[j] = 'I';
        clk_charge_env(env, static_cast<std::uint64_t>(e->ncols));
    }
    if (*status != 0) prop_engine_free(env, &e);
    return e;
}

}  // namespace zelmo
