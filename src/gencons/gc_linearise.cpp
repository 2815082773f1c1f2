// Linearisation of a problem's general constraints on a working copy: the
// kinds' linearise slots run in passes until none hands anything over, a
// failure puts the problem back to its dimensions at the start, and the
// reformulation list carries what is needed to extend and restore points.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "mip/mip.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"


namespace zelmo {

// Rewriting of the semi-continuous columns and of the indicator constraints
// into rows and binaries, built with presolve's reformulations.
int gc_reform_semicont(zlmenv* env, zlmlp* lp);
// row_marks is null when no marks were made. Otherwise it holds one entry per row, with 0 for a
// row not known to be redundant.
int gc_rewrite_indicators(zlmenv* env, zlmlp* lp, const std::int32_t* row_marks);

namespace {

// The two flags are bits and may be combined. Either one also skips bound tightening and the
// semi-continuous rewrite in gc_linearise.
constexpr int kFlagKeepIndicators = 1;
constexpr int kFlagKeepPwl = 2;
constexpr int kParamPreind = 1030;
constexpr int kParamReduce = 1057;
// Bit 55 of the first option word: no bound tightening.
constexpr std::uint64_t kOptNoTighten = std::uint64_t{1} << 55;

// A problem without a type array has no semi-continuous columns. Types 'S' and 'N' both count, as
// they do in gc_lin_act_bounds.
bool has_semicont(const zlmlp* lp) {
    const lp_data* d = lp->data;
    if (d->ctype == nullptr) return false;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return true;
    return false;
}

// Puts the problem back to its dimensions when the linearisation started.
void undo(zlmenv* env, zlmlp* lp, gc_store* s) {
    // The saved sizes are copied out first because the calls below may replace or drop the store,
    // and s is not read again after them.
    const std::int32_t base_cols = s->base_cols, base_rows = s->base_rows, base_sos = s->base_sos;
    int starts[kGcLastKind];
    // Capped so that a registry with more than 27 kinds cannot run past the local array.
    const int nlists = s->nlists < kGcLastKind ? s->nlists : kGcLastKind;
    for (int k = 0; k < nlists; ++k) starts[k] = s->lists[k].start_count;
    (void)chg_flush(env, lp);
    lp_data* d = lp->data;
    // Additions sit at the end, so cutting the tail is enough: from a base of 10 columns and 14
    // now, columns 10 to 13 go. Status codes are ignored here so that the remaining steps still
    // run and the caller reports the original failure.
    if (d->ncols > base_cols) (void)lp_del_cols(env, lp, base_cols, d->ncols - 1);
    if (d->nrows > base_rows) (void)lp_del_rows(env, lp, base_rows, d->nrows - 1);
    if (d->sos != nullptr) {
        const int nsos = mip_sos_count(env, lp);
        if (nsos > base_sos) (void)mip_del_sos(env, lp, base_sos, nsos - 1);
    }
    for (int k = 6; k < nlists; ++k) {
        gc_store* cur = lp->data->gencons;
        if (cur == nullptr) break;
        const int count = cur->lists[k].count;
        // With 2 records at the start and 5 now, records 2 to 4 are deleted.
        if (count > starts[k]) gc_delete_range(env, lp, k, starts[k], count - 1);
    }
}

}  // namespace

void gc_reform_drop(zlmenv* env, zlmlp* lp) { pre_free_hook_list(env, lp); }

// Appends a reformulation, so list order is the order in which the problem was rewritten.
// Completing and restoring points both depend on it. On failure the list is unchanged and data has
// not been recorded.
int gc_reform_attach(zlmenv* env, zlmlp* lp, const gc_reform_ops* ops, void* data) {
    auto* n = static_cast<gc_reform_node*>(mem_calloc(env_allocator(env), 1, sizeof(gc_reform_node)));
    if (n == nullptr) return ZLMERR_NO_MEMORY;
    n->ops = ops;
    n->data = data;
    n->prev = lp->reform_tail;
    if (lp->reform_tail != nullptr) lp->reform_tail->next = n;
    else lp->reform_head = n;
    lp->reform_tail = n;
    return 0;
}

// Walks forward so that each step can use values filled in by earlier ones. x must already have
// room for every column of the rewritten problem.
int gc_reform_complete(zlmenv* env, zlmlp* lp, double* x) {
    std::uint64_t nodes = 0;
    int rc = 0;
    for (gc_reform_node* n = lp->reform_head; n != nullptr && rc == 0; n = n->next, ++nodes)
        if (n->ops != nullptr && n->ops->extend != nullptr) rc = n->ops->extend(env, n->data, x, nullptr);
    clk_charge_env(env, nodes);
    return rc;
}

int gc_reform_restore(zlmenv* env, zlmlp* lp, double* x) {
    int rc = 0;
    // Walks backward, undoing the latest rewriting first. With A attached before B, completing
    // runs A then B and restoring runs B then A.
    for (gc_reform_node* n = lp->reform_tail; n != nullptr && rc == 0; n = n->prev)
        if (n->ops != nullptr && n->ops->restore != nullptr) rc = n->ops->restore(env, n->data, x);
    return rc;
}

int gc_linearise(zlmenv* env, zlmlp* lp, double** point, int flags, std::uint64_t opt0, std::uint64_t) {
    param_keeper keep_preind(env, kParamPreind), keep_reduce(env, kParamReduce);
    // A second call on a linearised problem does nothing, and leaves the reformulation list from
    // the first call in place.
    if ((lp->copy_mark & kLpLinearised) != 0) return 0;
    gc_reform_drop(env, lp);
    const bool keep_ind = (flags & kFlagKeepIndicators) != 0;
    const bool keep_pwl = (flags & kFlagKeepPwl) != 0;
    int rc = 0;
    std::int32_t* marks = nullptr;
    std::int32_t marks_len = 0;
    if (keep_ind || keep_pwl) {
        (void)param_set_int(env, kParamPreind, 0);
    } else {
        const int reduce = param_int(env, kParamReduce);
        // Tightening needs the first parameter nonzero, the second equal to 1 or 3, and the option
        // bit clear. With a value of 2, for example, it is skipped and marks stays null.
        if (param_int(env, kParamPreind) != 0 && (reduce == 1 || reduce == 3) && (opt0 & kOptNoTighten) == 0) {
            rc = chg_flush(env, lp);
            if (rc == 0) rc = gc_tighten_bounds(env, lp, &marks);
            // Remembers how many rows the marks describe, since the steps that follow may add
            // more.
            marks_len = lp->data->nrows;
        }
        if (rc == 0 && has_semicont(lp)) rc = gc_reform_semicont(env, lp);
    }
    gc_store* s = lp->data->gencons;
    if (rc == 0 && s != nullptr) {
        s->reduce_setting = param_int(env, kParamReduce);
        // A value of -1 means the starting sizes are not recorded yet. If the flush below fails,
        // the error path sees it and does not cut back to stale numbers.
        s->base_cols = -1;
        rc = chg_flush(env, lp);
        if (rc == 0) {
            gc_apply_col_map(s, clk_current(env));
            s->base_cols = lp->data->ncols;
            s->base_rows = lp->data->nrows;
            s->base_qconstrs = 0;
            s->base_sos = lp->data->sos != nullptr ? mip_sos_count(env, lp) : 0;
            for (int k = 6; k < s->nlists; ++k) {
                // start_count is where undo cuts the list back to, and done_count is the cursor
                // showing how many records have been handed over.
                s->lists[k].start_count = s->lists[k].count;
                s->lists[k].done_count = 0;
            }
        }
        // Passes: records a slot appends are handed over in a later pass.
        for (bool handed = true; rc == 0 && handed;) {
            // A record appended to kind 6 while kind 8 is running waits for the next pass, while
            // one appended to kind 9 is still reached in this one. The loop ends after a pass that
            // hands over nothing, so the slots must not keep producing records for each other
            // without end.
            handed = false;
            for (int k = 6; rc == 0 && lp->data->gencons != nullptr && k < lp->data->gencons->nlists; ++k) {
                if ((k == kGcIndicator && keep_ind) || (k == kGcPwl && keep_pwl)) continue;
                const gc_kind_ops* ops = gc_kind_table(env, k);
                if (ops == nullptr || ops->linearise == nullptr) continue;
                rc = chg_flush(env, lp);
                // The store is read again after the flush and after every slot call, because
                // either may replace or remove it.
                gc_store* cur = lp->data->gencons;
                while (rc == 0 && cur->lists[k].done_count < cur->lists[k].count) {
                    // The cursor moves before the call, so a record is handed over once even if
                    // its slot appends to the same list.
                    gc_holder* h = cur->lists[k].holders[cur->lists[k].done_count++];
                    handed = true;
                    rc = ops->linearise(env, lp, h->record, h);
                    cur = lp->data->gencons;
                    if (cur == nullptr) break;
                }
            }
        }
    }
    if (rc == 0) rc = chg_flush(env, lp);
    if (rc == 0 && marks != nullptr && lp->data->nrows > marks_len) {
        // Rows added since the marks were made are not known redundant.
        auto* grown = static_cast<std::int32_t*>(mem_realloc(
            env_allocator(env), marks, sizeof(std::int32_t) * static_cast<std::uint64_t>(lp->data->nrows)));
        // marks still points to the old block here, and the common mem_free below releases it.
        if (grown == nullptr) rc = ZLMERR_NO_MEMORY;
        else {
            marks = grown;
            // With marks for 10 rows and 13 rows now, entries 10 to 12 are cleared.
            std::memset(marks + marks_len, 0, sizeof(std::int32_t) * static_cast<std::uint64_t>(lp->data->nrows - marks_len));
        }
    }
    // Runs after the passes so that indicators appended by other kinds are rewritten as well.
    if (rc == 0 && !keep_ind) rc = gc_rewrite_indicators(env, lp, marks);
    mem_free(env_allocator(env), marks);
    marks = nullptr;
    if (rc == 0) rc = chg_flush(env, lp);
    if (rc == 0 && point != nullptr && *point != nullptr) {
        // The caller's point is lengthened to the final column count, with at least one element so
        // that the size is never zero. The added entries hold no meaningful values until the
        // reformulations fill them in.
        auto* grown = static_cast<double*>(
            mem_realloc(env_allocator(env), *point, sizeof(double) * static_cast<std::uint64_t>(lp->data->ncols > 0 ? lp->data->ncols : 1)));
        if (grown == nullptr) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) {
            *point = grown;
            // The caller's pointer has already been updated, so it stays valid even if completing
            // the point fails.
            rc = gc_reform_complete(env, lp, grown);
        }
    }
    s = lp->data->gencons;
    if (rc == 0) {
        // Without a store no mark is set, so a later call goes through the steps again.
        if (s != nullptr) {
            s->linearised = 1;
            lp->copy_mark |= kLpLinearised;
        }
    } else if (s != nullptr && s->base_cols >= 0) {
        undo(env, lp, s);
    }
    return rc;
}

zlmlp* gc_take_working_copy(zlmenv* env, zlmlp* lp, int* status) {
    *status = 0;
    // May return lp itself, so a caller has to compare the pointers before freeing the result.
    if ((lp->copy_mark & kLpWorkingCopy) != 0) return lp;
    zlmlp* copy = lp_clone_full(env, lp, status);
    if (copy == nullptr && *status == 0) *status = ZLMERR_NO_MEMORY;
    // Assigned rather than or-ed in, so no other mark carries over. A copy of a linearised problem
    // would otherwise make gc_linearise return at once.
    if (copy != nullptr) copy->copy_mark = kLpWorkingCopy;
    return copy;
}

int gc_linearize_all(zlmenv* env, zlmlp* lp, double** point, int flags, std::uint64_t skip1, std::uint64_t skip2) {
    // skip1 is the option word whose bit 55 turns tightening off; skip2 has no effect.
    return gc_linearise(env, lp, point, flags, skip1, skip2);
}

zlmlp* gc_presolve_copy(zlmenv* env, zlmlp* lp, int* status) {
    *status = 0;
    // Any mark at all is enough to reuse lp, whereas gc_take_working_copy looks only at the
    // working-copy bit.
    if (lp->copy_mark != 0) return lp;
    zlmlp* copy = lp_clone_full(env, lp, status);
    if (copy != nullptr) copy->copy_mark = kLpWorkingCopy;
    return copy;
}

int gc_writer_copy(zlmenv* env, zlmlp* lp, zlmlp** out) {
    *out = nullptr;
    const gc_store* s = lp->data->gencons;
    // Semi-continuous columns have no form in some formats either.
    const bool needs = (s != nullptr && s->total > 0) || has_semicont(lp);
    // Nothing to convert, so the problem itself is handed out. Release the result through
    // gc_writer_copy_free, which recognises this case.
    if (!needs) {
        *out = lp;
        return 0;
    }
    int rc = 0;
    zlmlp* copy = lp_clone_full(env, lp, &rc);
    if (copy == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    copy->copy_mark = kLpWorkingCopy | kLpWriterCopy;
    // The file formats carry indicators and piecewise-linear constraints.
    rc = gc_linearise(env, copy, nullptr, kFlagKeepIndicators | kFlagKeepPwl, 0, 0);
    if (rc != 0) {
        // The half-converted copy is freed and the output stays null, so the caller has nothing to
        // release.
        lp_free(env, &copy);
        return rc;
    }
    *out = copy;
    return 0;
}

void gc_writer_copy_free(zlmenv* env, zlmlp* lp, zlmlp** copy) {
    if (copy == nullptr || *copy == nullptr) return;
    // The copy is freed only when it is a separate problem. The caller's pointer is cleared either
    // way, which makes a second call harmless.
    if (*copy != lp) lp_free(env, copy);
    *copy = nullptr;
}

}  // namespace zelmo
