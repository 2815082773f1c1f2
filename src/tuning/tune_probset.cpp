// The problem set of a tuning run: entries for problem objects and files
// with the counts that choose the catalogue, the permuted repeat copies,
// and the model-assistance walk after tuning.
#include <cstring>

#include "env/channel.hpp"
#include "env/datacheck.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "io/io.hpp"
#include "io/problem_file.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "problem/modify.hpp"
#include "problem/perturb_permute.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Keeps a growable array of problem entries, filled either from caller-supplied problems or from
// files. Both routes pass the problem through api_optimize_enter and then count its features into
// the entry and into flags summed over the set, which later choose the settings to try. Whether an
// entry has a file name decides ownership: problems read from files are freed with the set, while
// others stay with whoever added them. Permuted repeat copies enter as ordinary caller-owned
// problems. After tuning, the walk at the end calls api_optimize_leave on each problem.
constexpr int kInitialEntries = 10;
constexpr int kParamPermuteSeed = 1088;
constexpr int kParamReaderNotes = 1117;
// Copy k of a repeated problem is permuted with seed kCopySeedBase + k.
constexpr int kCopySeedBase = 511;

char* own_copy(zlmenv* env, const char* text) {
    const std::size_t len = std::strlen(text);
    char* out = mem_env_alloc_array<char>(env, static_cast<std::int64_t>(len) + 1);
    if (out != nullptr) std::memcpy(out, text, len + 1);
    return out;
}

// A free slot at the end of the set, doubling it when full.
tune_problem* append_entry(zlmenv* env, tune_problem_set* set) {
    // The count is not raised here, so a caller that gives up leaves the slot to be handed out
    // again. Growth runs 10, 20, 40 and may move the array, so an entry pointer must not be kept
    // across another append.
    if (set->count >= set->capacity) {
        // Below this bound, twice the capacity still fits in 32 bits.
        if (set->capacity >= (1 << 30)) return nullptr;
        const std::int32_t want = set->capacity > 0 ? 2 * set->capacity : kInitialEntries;
        auto* grown = static_cast<tune_problem*>(
            mem_env_realloc(env, set->entries, sizeof(tune_problem) * static_cast<std::uint64_t>(want)));
        if (grown == nullptr) return nullptr;
        set->entries = grown;
        set->capacity = want;
        clk_charge_env(env, static_cast<std::uint64_t>(set->count));
    }
    tune_problem* e = &set->entries[set->count];
    // The zeroes carry meaning: a null file_name marks a problem the set does not own, and a null
    // problem makes the model check read the file again.
    std::memset(e, 0, sizeof(*e));
    return e;
}

// The counts and flags of an entry from its problem, then the set's summary.
void classify(zlmenv* env, tune_problem_set* set, tune_problem* e, zlmlp* lp) {
    int st = 0;
    e->num_cols = lp_num_cols(env, lp);
    e->num_rows = lp_num_rows(env, lp);
    e->num_nz = lp_num_nz(env, lp, &st);
    e->num_indicators = ind_count(env, lp);
    e->num_qconstrs = qcp_get_num_qconstrs(env, lp);
    e->num_int = mip_num_int(env, lp);
    e->num_bin = mip_num_bin(env, lp);
    e->num_semi = mip_num_semicont(env, lp) + mip_num_semiint(env, lp);
    e->num_sos = mip_sos_count(env, lp);
    // Integer variables are not required: a continuous problem with two indicator constraints or
    // one SOS also counts as a MIP.
    e->is_mip = e->num_sos + e->num_int + e->num_bin + e->num_semi + e->num_indicators > 0 ? 1 : 0;
    e->is_qcp = lp_has_qconstr_type(lp) ? 1 : 0;
    st = 0;
    e->is_qp = qp_get_num_qpnz(env, lp, &st) > 0 ? 1 : 0;
    // The all_ flags start at 1 and one entry without the feature clears them for good, while
    // any_nonlp only ever gains bits. Classifying an entry is therefore not undone by later ones.
    set->all_mip &= e->is_mip;
    set->all_qcp &= e->is_qcp;
    set->all_qp &= e->is_qp;
    set->any_nonlp |= e->is_mip | e->is_qcp | e->is_qp;
}

// Reads a file into a new problem named by its converted file name.
int read_file(zlmenv* env, const char* file_name, const char* file_type, int quiet, zlmlp** out) {
    *out = nullptr;
    char* name = nullptr;
    int st = enc_from_latin1(env, file_name, &name);
    zlmlp* lp = nullptr;
    if (st == 0) lp = lp_create(env, &st, name);
    if (st == 0 && quiet == 0) chan_print(env, env->channel[kChanResults], "\nReading problem '%s' for tuning.\n", name);
    if (st == 0) {
        // A quiet read turns the reader's notes off for this one call. The saved value goes back
        // before the status is looked at, so a failed read restores it too.
        const param_saved notes = param_remember(env, kParamReaderNotes);
        if (quiet != 0) param_set_int(env, kParamReaderNotes, 0);
        st = io_readcopyprob(env, lp, file_name, file_type);
        if (quiet != 0) param_put_back(env, notes);
    }
    mem_free_env(env, &name);
    if (st != 0) {
        // On failure the half-built problem is released here and *out stays null, so the caller
        // has nothing to free.
        lp_free(env, &lp);
        return st;
    }
    *out = lp;
    return 0;
}

}  // namespace

tune_problem_set* tune_probset_create(zlmenv* env) {
    auto* set = static_cast<tune_problem_set*>(mem_env_calloc(env, 1, sizeof(tune_problem_set)));
    if (set == nullptr) return nullptr;
    set->entries = static_cast<tune_problem*>(mem_env_calloc(env, kInitialEntries, sizeof(tune_problem)));
    if (set->entries == nullptr) {
        mem_free_env(env, &set);
        return nullptr;
    }
    set->capacity = kInitialEntries;
    // These are the neutral values for the &= in classify. An empty set therefore reports all
    // three as true.
    set->all_mip = set->all_qcp = set->all_qp = 1;
    return set;
}

void tune_probset_free(zlmenv* env, tune_problem_set** set) {
    if (set == nullptr || *set == nullptr) return;
    tune_problem_set* s = *set;
    for (std::int32_t i = 0; i < s->count; ++i) {
        // Only problems read from a file belong to the set. Entries added as objects, the repeat
        // copies included, are left for their owner to free.
        if (s->entries[i].file_name != nullptr) lp_free(env, &s->entries[i].problem);
        mem_free_env(env, &s->entries[i].file_name);
        mem_free_env(env, &s->entries[i].file_type);
    }
    mem_free_env(env, &s->entries);
    mem_free_env(env, set);
}

int tune_probset_add_file(tune_problem_set* set, zlmenv* env, const char* file_name, const char* file_type) {
    tune_problem* e = append_entry(env, set);
    if (e == nullptr) return ZLMERR_NO_MEMORY;
    e->file_name = own_copy(env, file_name);
    if (file_type != nullptr) e->file_type = own_copy(env, file_type);
    // The count has not been raised yet, so tune_probset_free would not reach these strings and
    // they must be freed here.
    if (e->file_name == nullptr || (file_type != nullptr && e->file_type == nullptr)) {
        mem_free_env(env, &e->file_name);
        mem_free_env(env, &e->file_type);
        return ZLMERR_NO_MEMORY;
    }
    // The entry belongs to the set from here on, so its strings are freed
    // with the set whatever the read answers.
    ++set->count;
    zlmlp* lp = nullptr;
    int st = read_file(env, file_name, file_type, 0, &lp);
    // A failure here or in the read leaves the entry counted but unclassified, with a null
    // problem. The set's flags then say nothing about that entry.
    if (st == 0) st = api_optimize_enter(env, lp);
    if (st == 0) classify(env, set, e, lp);
    // The set keeps what it read: reading the file again for every batch
    // would cost the tuning call more than its own bookkeeping.
    if (st == 0)
        e->problem = lp;
    else
        lp_free(env, &lp);
    return st;
}

int tune_probset_add_problem(tune_problem_set* set, zlmenv* env, zlmlp* lp) {
    if (int st = api_optimize_enter(env, lp); st != 0) return st;
    tune_problem* e = append_entry(env, set);
    if (e == nullptr) return ZLMERR_NO_MEMORY;
    // With file_name left null, the set only borrows lp, which must outlive every use of the set's
    // entries.
    e->problem = lp;
    ++set->count;
    classify(env, set, e, lp);
    return 0;
}

// The entry must have a file name. The new problem goes to the caller, who frees it; the entry
// itself is not updated.
int tune_read_entry(zlmenv* env, const tune_problem* entry, zlmlp** out) {
    return read_file(env, entry->file_name, entry->file_type, 1, out);
}

// Makes repeat - 1 clones, each renamed, permuted and added to the set. With repeat 3 these are
// copy1 under seed 512 and copy2 under seed 513. A repeat below 2, or any general constraint,
// gives status 0 and a null *copies.
int tune_make_copies(zlmenv* env, zlmlp* lp, zlmlp*** copies, int repeat, tune_problem_set* set) {
    *copies = nullptr;
    // The seed is a parameter of the environment, so it must be put back. Failures inside the loop
    // break out rather than return, so that they reach the restore at the end.
    const int saved_seed = param_int(env, kParamPermuteSeed);
    param_store_int_unchecked(env, kParamPermuteSeed, kCopySeedBase);
    int st = 0;
    if (repeat >= 2) {
        int general = 0;
        for (int kind = ZLM_CON_MINEXPR; kind <= ZLM_CON_SETVARNEQCST; ++kind)
            general += gc_count_of_kind_api(env, lp, kind);
        if (general > 0) {
            chan_print(env, env->channel[kChanWarning], "Warning:  no tuning repeats due to general constraints.\n");
        } else {
            // The zeroed array is handed to the caller before any clone exists. After a failure
            // part way, the clones made so far can still be found there, and the slots not reached
            // are null.
            zlmlp** made = static_cast<zlmlp**>(mem_env_calloc(env, static_cast<std::uint64_t>(repeat - 1), sizeof(zlmlp*)));
            if (made == nullptr) st = ZLMERR_NO_MEMORY;
            *copies = made;
            char name[32];
            for (int k = 1; st == 0 && k < repeat; ++k) {
                made[k - 1] = lp_clone_full(env, lp, &st);
                if (st != 0) break;
                std::snprintf(name, sizeof(name), "copy%d", k);
                st = lp_chg_probname(env, made[k - 1], name);
                if (st == 0) {
                    param_store_int_unchecked(env, kParamPermuteSeed, param_int(env, kParamPermuteSeed) + 1);
                    st = prob_permute(env, made[k - 1]);
                }
                if (st == 0) st = tune_probset_add_problem(set, env, made[k - 1]);
            }
        }
    }
    param_store_int_unchecked(env, kParamPermuteSeed, saved_seed);
    return st;
}

// Does nothing unless analysis is active. The first failure ends the walk, so the entries after it
// are not visited.
int tune_probset_model_check(zlmenv* env, tune_problem_set* set) {
    if (!api_analysis_active(env)) return 0;
    for (std::int32_t i = 0; i < set->count; ++i) {
        tune_problem* e = &set->entries[i];
        zlmlp* lp = e->problem;
        if (lp == nullptr) {
            // An entry whose read failed while the set was filled gets another try here, into a
            // temporary problem.
            if (int st = tune_read_entry(env, e, &lp); st != 0) return st;
        }
        // The status is held back until the clean-up below is done, so a failing problem is still
        // unscaled and a temporary one still freed.
        const int st = api_optimize_leave(env, lp);
        lp_unscale(env, lp);
        chg_notify(env, lp, 17);
        if (lp->mip != nullptr) mst_free_set(env, &lp->mip->mipstarts);
        if (lp != e->problem) lp_free(env, &lp);
        if (st != 0) return st;
    }
    return 0;
}

int tune_probset_count(const tune_problem_set* set) { return set != nullptr ? set->count : 0; }

// The answer is 1 for an empty set, since both flags start at 1, and 0 for a null set.
int tune_probset_all_mip_qc(const tune_problem_set* set) {
    return set != nullptr && set->all_mip == 1 && set->all_qcp == 1 ? 1 : 0;
}

}  // namespace zelmo
