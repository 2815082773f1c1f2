// The state of one conflict search: the groups in normal form, the order
// in which they are tried, the candidate list, a status per group, the
// counters of the log, and the attachment of the current mode (the
// propagation engine or the working model) with the switching of groups
// in and out of it.
#include <algorithm>
#include <cstring>

#include "analysis/conflict/conflict_search.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "mip/data/mipstart.hpp"
#include "presolve/presolve.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

bool is_bound(int kind) { return kind == ZLM_CON_LOWER_BOUND || kind == ZLM_CON_UPPER_BOUND; }

// Frees what the state allocated itself. The pref, begin and group_status pointers were taken over
// from the caller in confl_state_create and are left alone here.
void free_state_arrays(mem_allocator* a, confl_state* s) {
    mem_free_and_null(a, &s->saved_lb);
    mem_free_and_null(a, &s->saved_ub);
    mem_free_and_null(a, &s->index);
    mem_free_and_null(a, &s->kind);
    mem_free_and_null(a, &s->order);
    mem_free_and_null(a, &s->bound_cols);
    mem_free_and_null(a, &s->positions);
    mem_free_and_null(a, &s->bound_vals);
    mem_free_and_null(a, &s->internal);
    if (s->mipstart != nullptr) {
        mem_free_and_null(a, &s->mipstart->ind);
        mem_free_and_null(a, &s->mipstart->val);
        mem_free_and_null(a, &s->mipstart);
    }
}

// The problem's first MIP start, copied for the MIP-start mode.
int copy_mipstart(confl_state* s) {
    // A failure part way leaves the half-built copy attached to the state. That is no leak,
    // because confl_state_create then calls confl_state_free, which releases the record and its
    // two arrays.
    mem_allocator* a = env_allocator(s->env);
    const std::int32_t n = lp_num_cols(s->env, s->lp);
    s->mipstart = blk_calloc<confl_mipstart>(a, 1);
    if (s->mipstart == nullptr) return ZLMERR_NO_MEMORY;
    // A start names at most one value per column, so n entries are room enough. The same n goes to
    // mst_get as the limit.
    s->mipstart->ind = blk_alloc<std::int32_t>(a, n);
    s->mipstart->val = blk_alloc<double>(a, n);
    if (s->mipstart->ind == nullptr || s->mipstart->val == nullptr) return ZLMERR_NO_MEMORY;
    if (mst_get_num(s->env, s->lp, nullptr) < 1) return ZLMERR_NO_MIPSTART;
    std::int64_t nz = 0, beg = 0, surplus = 0;
    int effort = 0;
    const int st = mst_get(s->env, s->lp, &nz, &beg, s->mipstart->ind, s->mipstart->val, &effort, n, &surplus, 0, 0);
    s->mipstart->count = static_cast<std::int32_t>(nz);
    s->mipstart->effort = effort;
    return st;
}

// Runs of consecutive columns changed with one call each; values[c] is the
// value of column c.
int change_runs(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int64_t count, const char* letters,
                const double* values) {
    // Columns 3, 4, 5, 9 take two calls: one of three columns reading values + 3, one of a single
    // column reading values + 9. Unsorted or repeated columns still come out right, in more calls,
    // because a run only grows while the next column is exactly one higher.
    std::int64_t start = 0;
    while (start < count) {
        std::int64_t end = start + 1;
        while (end < count && cols[end] == cols[end - 1] + 1) ++end;
        // The values array is indexed by column, but the call reads it by list position. Within a
        // run of consecutive columns the two agree once the pointer is moved on by the first
        // column. The letters are read from their start for each run, so the array must repeat one
        // letter.
        const std::int32_t c = cols[start];
        if (int st = lp_chg_bds(env, lp, end - start, cols + start, letters, values + c); st != 0) return st;
        start = end;
    }
    return 0;
}

}  // namespace

// The state keeps the caller's pref, begin and group_status pointers, so those must outlive it.
// The members are copied, because they are rewritten in sorted order. After the first allocation
// every failure runs down to one exit, where confl_state_free undoes whatever was built.
confl_state* confl_state_create(zlmenv* env, zlmlp* lp, int mode, const confl_groups& g, std::int32_t* group_status,
                                int* status) {
    mem_allocator* a = env_allocator(env);
    const std::int64_t G = g.group_count, M = g.member_count;
    auto* s = blk_calloc<confl_state>(a, 1);
    if (s == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    s->env = env;
    s->lp = lp;
    s->group_count = G;
    s->member_count = M;
    s->pref = g.pref;
    s->begin = g.begin;
    s->group_status = group_status;
    s->candidates = G;
    s->in_sub = G;
    // Members of all kinds share one numbering: position = offset[kind] + index. With 5 members of
    // kind 1 and 5 of kind 2, offset[2] is 5 and offset[3] is 10, so index 3 of kind 2 has
    // position 8. Kinds start at 1, hence the two zeros.
    s->offset[0] = 0;
    s->offset[1] = 0;
    // Quadratic constraints are counted through their own store: the
    // general-constraint count answers 0 for them, which would lay their
    // positions over the sets' and switch nothing.
    for (int k = 1; k < kConflKinds; ++k) s->offset[k + 1] = s->offset[k] + gc_count_of_kind_api(env, lp, k);
    // The bound copies are made only if some member is a bound. Elsewhere a null saved_lb or
    // saved_ub therefore means that there are no bound members at all.
    bool bounds = false;
    for (std::int64_t e = M - 1; e >= 0 && !bounds; --e) bounds = is_bound(g.kind[e]);
    const std::int32_t n = lp_num_cols(env, lp);
    int st = 0;
    s->index = blk_alloc<std::int32_t>(a, M);
    s->kind = blk_alloc<char>(a, M);
    s->order = blk_alloc<std::int64_t>(a, G);
    s->internal = blk_calloc<std::int32_t>(a, G);
    s->bound_cols = blk_alloc<std::int32_t>(a, M);
    s->positions = blk_alloc<std::int64_t>(a, M);
    s->bound_vals = blk_alloc<double>(a, M);
    auto* key = blk_alloc<double>(a, G);
    auto* pos = blk_alloc<std::int64_t>(a, M);
    if (bounds) {
        s->saved_lb = blk_alloc<double>(a, n);
        s->saved_ub = blk_alloc<double>(a, n);
    }
    if (s->index == nullptr || s->kind == nullptr || s->order == nullptr || s->internal == nullptr ||
        s->bound_cols == nullptr || s->positions == nullptr || s->bound_vals == nullptr || key == nullptr ||
        pos == nullptr || (bounds && (s->saved_lb == nullptr || s->saved_ub == nullptr)))
        st = ZLMERR_NO_MEMORY;
    if (st == 0) {
        // Normal form: inside a group, members by kind, then index.
        for (std::int64_t e = 0; e < M; ++e) pos[e] = g.index[e] + s->offset[static_cast<int>(g.kind[e])];
        std::uint64_t work = static_cast<std::uint64_t>(M);
        for (std::int64_t k = G - 1; k >= 0; --k) {
            const std::int64_t b = g.begin[k], end = confl_group_end(g, k);
            std::sort(pos + b, pos + end);
            // The positions of the group are sorted, so the kind only moves forward and empty
            // kinds are stepped over. With offsets 0, 5, 10, position 8 passes kind 1 (8 >= 5),
            // stops at kind 2 (8 < 10) and gives back index 3.
            int kd = 1;
            for (std::int64_t e = b; e < end; ++e) {
                while (kd < kConflKinds - 1 && pos[e] >= s->offset[kd + 1]) ++kd;
                s->kind[e] = static_cast<char>(kd);
                s->index[e] = static_cast<std::int32_t>(pos[e] - s->offset[kd]);
            }
            work += 2 * static_cast<std::uint64_t>(end - b);
        }
        clk_charge_env(env, work);
    }
    if (st == 0 && bounds && lp->data->ctype != nullptr) {
        for (std::int64_t e = 0; e < M && !s->binary_bounds; ++e)
            s->binary_bounds = is_bound(s->kind[e]) && lp->data->ctype[s->index[e]] == 'B';
        clk_charge_env(env, static_cast<std::uint64_t>(M));
    }
    // The bounds must be read before confl_set_mode below, since the working model changes the
    // problem in place. An empty problem is skipped because n - 1 would be no valid last column.
    if (st == 0 && bounds && n > 0) st = lp_get_lb(env, lp, s->saved_lb, 0, n - 1);
    if (st == 0 && bounds && n > 0) st = lp_get_ub(env, lp, s->saved_ub, 0, n - 1);
    std::int64_t positive = 0;
    if (st == 0) {
        for (std::int64_t k = 0; k < G; ++k) {
            const double p = g.pref[k];
            // Ascending keys put high preferences first: 5, 2, 0 and -1 become -6, -3, 0 and 1.
            // The order thus falls into three stretches: positive preferences, zeros from position
            // positive, and negatives from position active.
            key[k] = p > 0 ? -1.0 - p : p == 0 ? 0.0 : 1.0;
            s->order[k] = k;
            if (p > 0) ++positive;
            if (p >= 0) ++s->active;
        }
        // A stable order: equal preferences keep their group order.
        std::stable_sort(s->order, s->order + G, [&](std::int64_t x, std::int64_t y) { return key[x] < key[y]; });
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(G));
    }
    if (st == 0 && mode == kConflModeMipStart) st = copy_mipstart(s);
    mem_free(a, key);
    mem_free(a, pos);
    if (st == 0) {
        s->mode = kConflModeAuto;
        st = confl_set_mode(s, mode);
    }
    if (st == 0) {
        // The marks must go from the back of the list to the front. Excluding the negatives
        // shrinks the candidates from G to active, and only then are the zeros the tail that the
        // second mark takes off, leaving positive.
        confl_mark_excluded(s, s->active, G - 1);
        confl_mark_necessary(s, positive, s->active - 1);
        s->candidates = positive;
        // Zero-preference groups stay switched on but lie past in_sub, so confl_drop_groups can't
        // reach them: they are a fixed part of each sub-problem.
        s->in_sub = positive;
        // The zero groups lose the 1 just given by the mark and stand at 0 like the candidates.
        // Only the excluded groups keep their -1.
        for (std::int64_t p = 0; p < s->active; ++p) s->internal[s->order[p]] = 0;
    }
    if (st != 0) {
        confl_state_free(env, &s);
        *status = st;
        return nullptr;
    }
    *status = 0;
    return s;
}

// The model pointer is cleared even when giving the problem back failed, since confl_model_restore
// frees the record in either case. A second release then does nothing.
int confl_release(confl_state* s) {
    int st = 0;
    if (s->engine != nullptr) prop_engine_free(s->env, &s->engine);
    if (s->model != nullptr && confl_model_restore(s->env, &s->model) != 0) st = ZLMERR_NO_MEMORY;
    s->model = nullptr;
    return st;
}

int confl_state_free(zlmenv* env, confl_state** ps) {
    if (ps == nullptr || *ps == nullptr) return 0;
    confl_state* s = *ps;
    // Release comes before the arrays are freed because the working model was handed saved_lb,
    // saved_ub, the offsets and the MIP start of this state.
    const int st = confl_release(s);
    free_state_arrays(env_allocator(env), s);
    mem_free(env_allocator(env), s);
    *ps = nullptr;
    return st;
}

// The old attachment goes first, as the new one is built from the problem in its own form. On
// failure the state keeps its former mode value but has no attachment.
int confl_set_mode(confl_state* s, int mode) {
    const std::int64_t remembered = s->in_sub;
    if (int st = confl_release(s); st != 0) return st;
    int st = 0;
    if (mode == kConflModePropagate) {
        s->engine = confl_prop_create(s->env, s->lp, s->binary_bounds, &st);
        // Records that do not line up with the member positions leave
        // propagation out: presolve tests the sub-problem instead.
        if (st == ZLMERR_UNSUPPORTED_OPERATION) {
            // The changed mode falls through to the model creation below, so s->mode may end up
            // different from the mode asked for.
            mode = kConflModePresolve;
            st = 0;
        }
    }
    if (st == 0 && mode != kConflModePropagate && mode != kConflModeAuto && mode != kConflModeFast &&
        mode != kConflModeIis)
        s->model = confl_model_create(s->env, s->lp, s->saved_lb, s->saved_ub, s->offset, s->mipstart,
                                      s->binary_bounds, &st);
    if (st != 0) {
        s->in_sub = remembered;
        return st;
    }
    // A new attachment starts with all groups on. The count is raised to match, as
    // confl_drop_groups would otherwise cut the range off at the old in_sub and leave excluded
    // groups in. The caller's count is put back afterwards.
    s->in_sub = s->group_count;
    s->mode = mode;
    confl_drop_groups(s, s->active, s->group_count - 1);
    s->in_sub = remembered;
    return 0;
}

namespace {

// Sets the status (1 necessary, -1 excluded) of the groups at positions lo..hi and takes them off
// the candidate list. This must precede the rotation, which changes what those positions hold.
// in_sub is not touched, and positions from lo on that a caller remembers are no longer valid.
void mark(confl_state* s, std::int64_t lo, std::int64_t hi, std::int32_t value) {
    if (hi < lo) return;
    for (std::int64_t p = lo; p <= hi; ++p) s->internal[s->order[p]] = value;
    // The decided groups move behind the list; their entries of the order
    // keep the group numbers beyond the candidate count.
    const std::int64_t width = hi - lo + 1, tail = s->candidates - hi - 1;
    // With six candidates a b c d e f, marking positions 1..2 gives a d e f b c and leaves four
    // candidates. Both parts keep their inner order, so the preference order survives.
    if (tail > 0) {
        // One move: the decided entries go just past the new end.
        std::rotate(s->order + lo, s->order + hi + 1, s->order + s->candidates);
        clk_charge_env(s->env, static_cast<std::uint64_t>(tail + width));
    }
    // Only positions that were still candidates are subtracted: with 6 candidates, marking 4..7
    // takes off 2, and a range wholly behind the list takes off none.
    s->candidates -= std::min(width, std::max<std::int64_t>(s->candidates - lo, 0));
}

}  // namespace

void confl_mark_necessary(confl_state* s, std::int64_t lo, std::int64_t hi) { mark(s, lo, hi, 1); }
void confl_mark_excluded(confl_state* s, std::int64_t lo, std::int64_t hi) { mark(s, lo, hi, -1); }

// Sorts the members of a range of groups into the work lists, replacing what the last call left
// there. Upper-bound columns are written right behind the lower-bound ones, so nlower must be
// final before the second pass starts.
void confl_collect_members(confl_state* s, std::int64_t lo, std::int64_t hi) {
    s->nlower = s->nupper = s->npositions = 0;
    std::uint64_t work = 0;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 0 && s->saved_lb == nullptr) continue;
        if (pass == 1 && s->saved_ub == nullptr) continue;
        for (std::int64_t p = lo; p <= hi; ++p) {
            const std::int64_t g = s->order[p];
            // begin has one entry per group and no closing one, so the last group ends at
            // member_count.
            const std::int64_t b = s->begin[g], end = g + 1 < s->group_count ? s->begin[g + 1] : s->member_count;
            for (std::int64_t e = b; e < end; ++e) {
                const int k = s->kind[e];
                ++work;
                if (pass == 0 && k == ZLM_CON_LOWER_BOUND) s->bound_cols[s->nlower++] = s->index[e];
                if (pass == 1 && k == ZLM_CON_UPPER_BOUND) s->bound_cols[s->nlower + s->nupper++] = s->index[e];
                if (pass == 2 && !is_bound(k)) s->positions[s->npositions++] = s->offset[k] + s->index[e];
            }
        }
    }
    clk_charge_env(s->env, work);
}

namespace {

// Rows, quadratic constraints and the record kinds of the collected
// positions (sorted) switched off or on in the working model.
int switch_others(confl_state* s, bool on) {
    confl_model* md = s->model;
    zlmenv* env = s->env;
    zlmlp* lp = s->lp;
    const std::int64_t* off = s->offset;
    std::int64_t* p = s->positions;
    const std::int64_t np = s->npositions;
    // Sorting lets one cursor, at, walk through rows, quadratic constraints and then each record
    // kind, with the offsets as the borders.
    std::sort(p, p + np);
    clk_charge_env(env, static_cast<std::uint64_t>(np));
    std::int64_t at = 0;
    // Rows through their artificial columns.
    std::int64_t nr = 0;
    // Row i has the artificial column ncols0 + i; with 10 columns, row 3 uses column 13. Fixed at
    // zero it leaves the row in force; free between -1e20 and 1e20 it takes up any violation. The
    // row itself is never deleted, so row numbers stay put.
    while (at < np && p[at] < off[ZLM_CON_QUADRATIC]) {
        s->bound_cols[nr] = md->ncols0 + static_cast<std::int32_t>(p[at] - off[ZLM_CON_LINEAR]);
        s->bound_vals[nr] = on ? 0.0 : -1e20;
        ++nr;
        ++at;
    }
    if (nr > 0) {
        if (on) {
            if (int st = lp_chg_bds(env, lp, nr, s->bound_cols, md->letters_b, md->zeros); st != 0) return st;
        } else {
            if (int st = lp_chg_bds(env, lp, nr, s->bound_cols, md->letters_l, s->bound_vals); st != 0) return st;
            for (std::int64_t k = 0; k < nr; ++k) s->bound_vals[k] = 1e20;
            if (int st = lp_chg_bds(env, lp, nr, s->bound_cols, md->letters_u, s->bound_vals); st != 0) return st;
        }
    }
    while (at < np && p[at] < off[ZLM_CON_SOS]) {
        const auto j = static_cast<std::int32_t>(p[at] - off[ZLM_CON_QUADRATIC]);
        if (on) {
            confl_qc_put(md, j);
        } else {
            confl_qc_take(md, j);
        }
        ++at;
    }
    void** readd = reinterpret_cast<void**>(md->scratch8);
    for (int k = ZLM_CON_SOS; k < kConflKinds && at < np; ++k) {
        confl_kind_entry& e = md->kinds[k];
        // The flags have one entry per constraint now in the problem and must be all zero on
        // entry.
        std::int32_t* flags = md->scratch4 + off[k];
        const std::int32_t before = e.current_count;
        std::int32_t count = 0;
        for (; at < np && p[at] < off[k + 1]; ++at) {
            const auto i = static_cast<std::int32_t>(p[at] - off[k]);
            // A record already in the wanted state is skipped, so a member that occurs twice is
            // neither added nor deleted twice.
            if (on && e.map[i] < 0) {
                // Re-added records go to the end of their kind, in the order of readd. With map 0,
                // -1, 1 and a current count of 2, record 1 comes back as index 2, not in its old
                // place.
                e.map[i] = e.current_count++;
                readd[count++] = e.records[i];
            } else if (!on && e.map[i] >= 0) {
                // The flag goes by the present index, not the record number, so it must be set
                // before the map entry is overwritten. Deleting record 1 of three turns map 0, 1,
                // 2 into 0, -1, 1.
                flags[e.map[i]] = 1;
                e.map[i] = -1;
                --e.current_count;
                ++count;
            }
        }
        if (count == 0) continue;
        if (on) {
            if (int st = confl_gc_readd(env, lp, k, count, readd, 1); st != 0) return st;
            continue;
        }
        const int st = gc_delete_set(env, lp, k, flags);
        // The flags now hold the new index of every constraint left.
        for (std::int32_t i = 0; i < e.saved_count; ++i)
            if (e.map[i] >= 0) e.map[i] = flags[e.map[i]];
        // The deletion left new indices in the flags. They are cleared over the old length, since
        // the next deletion would otherwise take them for marks.
        std::fill(flags, flags + before, 0);
        clk_charge_env(env, static_cast<std::uint64_t>(e.saved_count) + static_cast<std::uint64_t>(before));
        if (st != 0) return st;
    }
    return 0;
}

// The engine numbers its records from the first row on in the order of the member positions, so
// subtracting the offset of the rows gives the record number. This overwrites the positions, which
// must be collected anew for another switch.
void switch_engine(confl_state* s, bool on) {
    detclock* counter = clk_current(s->env);
    std::int64_t* p = s->positions;
    for (std::int64_t k = 0; k < s->npositions; ++k) p[k] -= s->offset[ZLM_CON_LINEAR];
    if (on) {
        prop_activate_records(s->engine, s->npositions, p, counter);
    } else {
        prop_deactivate_records(s->engine, s->npositions, p, counter);
    }
    const auto nl = static_cast<std::int32_t>(s->nlower), nu = static_cast<std::int32_t>(s->nupper);
    // Here the values are packed by list position, unlike the column-indexed arrays that
    // change_runs takes. The buffer is filled again for the upper bounds once the engine has taken
    // the lower ones.
    for (std::int32_t k = 0; k < nl; ++k) s->bound_vals[k] = on ? s->saved_lb[s->bound_cols[k]] : -1e20;
    prop_set_base_lb(s->engine, nl, s->bound_cols, s->bound_vals, counter);
    for (std::int32_t k = 0; k < nu; ++k) s->bound_vals[k] = on ? s->saved_ub[s->bound_cols[nl + k]] : 1e20;
    prop_set_base_ub(s->engine, nu, s->bound_cols + nl, s->bound_vals, counter);
}

void switch_groups(confl_state* s, std::int64_t lo, std::int64_t hi, bool on) {
    confl_collect_members(s, lo, hi);
    // The count changes in every mode. Modes with neither engine nor model have nothing else to
    // switch and return below.
    s->in_sub += on ? hi - lo + 1 : -(hi - lo + 1);
    if (s->mode == kConflModePropagate && s->engine != nullptr) {
        switch_engine(s, on);
        return;
    }
    if (s->model == nullptr) return;
    zlmenv* env = s->env;
    zlmlp* lp = s->lp;
    if (param_int(env, ZLM_PARAM_REDUCE) != 3) pre_free_state(env, lp);
    int st = 0;
    const std::int32_t* cols = s->bound_cols;
    if (on) {
        st = change_runs(env, lp, cols, s->nlower, s->model->letters_l, s->saved_lb);
        if (st == 0) st = change_runs(env, lp, cols + s->nlower, s->nupper, s->model->letters_u, s->saved_ub);
    } else {
        st = change_runs(env, lp, cols, s->nlower, s->model->letters_l, s->model->relax_lb);
        if (st == 0) st = change_runs(env, lp, cols + s->nlower, s->nupper, s->model->letters_u, s->model->relax_ub);
    }
    // This has to come after the bound changes: switch_others reuses bound_cols for the artificial
    // columns of the rows and so destroys the collected bound columns.
    if (st == 0) st = switch_others(s, on);
    // The switch has no return value, so a failure is kept in the state. From then on
    // confl_drop_groups and confl_add_groups do nothing, and callers must look at error.
    if (st != 0) s->error = st;
}

}  // namespace

void confl_drop_groups(confl_state* s, std::int64_t lo, std::int64_t hi) {
    // Positions from in_sub on count as already out. With in_sub 5, dropping 3..9 switches off 3
    // and 4 only and leaves in_sub at 3.
    if (lo >= s->in_sub || s->error != 0) return;
    hi = std::min(hi, s->in_sub - 1);
    if (hi < lo) return;
    switch_groups(s, lo, hi, false);
}

// Unlike dropping, adding is not checked against in_sub. The range must hold groups that are out,
// or they would be counted twice.
void confl_add_groups(confl_state* s, std::int64_t lo, std::int64_t hi) {
    if (s->error != 0 || hi < lo) return;
    switch_groups(s, lo, hi, true);
}

}  // namespace zelmo
