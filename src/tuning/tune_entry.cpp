// The tuning entry workers: the fixed settings from the caller's arrays or
// a parameter file, the problem set from a problem, a list of files or a
// list file, the run on the thread team, and the outcome applied to the
// environment: defaults, then the fixed settings, then the best test's.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/datacheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "io/io.hpp"
#include "lpopt/tune_on_team.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// Turns the arguments of a tuning call into fixed settings and a problem set, runs the tuning on
// the thread team and applies the outcome to the environment. The four entry points differ in
// where settings and problems come from, and meet in tune_problem_object for a problem in memory
// or tune_file_set for files. What they build is kept in a tune_holdings on the stack, so a plain
// return at any step releases it. The environment takes on the outcome only after the run has
// returned 0.
void (*tune_list_line_hook)(int line) = nullptr;

namespace {

constexpr int kParamTuningRepeat = 1111;
constexpr int kParamCpuMask = 1144;
constexpr int kListLineSize = 512;

// The outcome of a successful run: the partial reset, the fixed settings,
// then the best settings.
int apply_outcome(zlmenv* env, const param_set* fixed, const param_set* best) {
    // Later steps overwrite earlier ones, so the order decides which value stays: a parameter
    // named in neither set keeps what the reset gave it.
    int st = param_reset_for_tuning(env);
    if (st == 0) st = param_set_apply(env, fixed);
    if (st == 0) st = param_set_apply(env, best);
    return st;
}

// What a tuning call builds, freed on every path.
struct tune_holdings {
    zlmenv* env;
    param_set* fixed = nullptr;
    param_set* best = nullptr;
    tune_problem_set* set = nullptr;
    zlmlp** copies = nullptr;
    int ncopies = 0;
    // Members not yet built are still null here, as an entry may return after any step. The set is
    // freed before the problem copies made for it.
    ~tune_holdings() {
        param_set_free(env, &fixed);
        param_set_free(env, &best);
        tune_probset_free(env, &set);
        if (copies != nullptr)
            for (int k = 0; k < ncopies; ++k) lp_free(env, &copies[k]);
        mem_free_env(env, &copies);
    }
};

// One problem, with its repeat copies; fixed already built.
int tune_problem_object(zlmenv* env, zlmlp* lp, tune_holdings* h, int repeat, int* tune_status) {
    h->set = tune_probset_create(env);
    if (h->set == nullptr) return ZLMERR_NO_MEMORY;
    int st = tune_probset_add_problem(h->set, env, lp);
    if (st == 0) {
        // A repeat of 3 gives the original and 2 copies; a repeat of 1 or less gives no copies.
        st = tune_make_copies(env, lp, &h->copies, repeat, h->set);
        // Set whatever the status of the copying, so the destructor walks the array after a
        // failure too.
        h->ncopies = repeat > 1 ? repeat - 1 : 0;
    }
    if (st == 0) st = lpopt_tune_on_team(env, h->set, h->fixed, &h->best, tune_status);
    if (st == 0) st = apply_outcome(env, h->fixed, h->best);
    // Uses the problem that was tuned, and is reached only once the outcome has been applied.
    if (st == 0) st = api_optimize_leave(env, lp);
    return st;
}

// The common end of both file based entries; expects h->set to be filled and h->fixed to be built
// or null. The model check comes after the outcome is applied, so its status can be nonzero with
// the environment already changed.
int tune_file_set(zlmenv* env, tune_holdings* h, int* tune_status) {
    int st = lpopt_tune_on_team(env, h->set, h->fixed, &h->best, tune_status);
    if (st == 0) st = apply_outcome(env, h->fixed, h->best);
    if (st == 0) st = tune_probset_model_check(env, h->set);
    return st;
}

// The first whitespace-free word of a line, or NULL.
const char* first_word(char* line) {
    // Works inside the caller's buffer: a line holding "  a.lp  x" yields "a.lp". The casts to
    // unsigned char are required, since isspace is undefined for negative char values.
    char* p = line;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return nullptr;
    char* end = p;
    while (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end))) ++end;
    *end = '\0';
    // Points into the line buffer and is overwritten by the next read, which is why push stores a
    // copy.
    return p;
}

// The names of a list file, read in one pass into a growing array, so a
// file that changes while it is read can only change what is read, never
// overrun what was allocated.
struct name_list {
    zlmenv* env;
    char** names = nullptr;
    int count = 0;
    int capacity = 0;
    ~name_list() {
        for (int i = 0; i < count; ++i) mem_free_env(env, &names[i]);
        mem_free_env(env, &names);
    }
    // Adds a copy of word, growing the array 16, 32, 64 and so on. After a failure the list is
    // still consistent and the destructor frees what it holds.
    int push(const char* word) {
        if (count == capacity) {
            // Keeps the doubling within int: from just below this bound it reaches at most 2 to
            // the power 30.
            if (capacity >= (1 << 29)) return ZLMERR_NO_MEMORY;
            const int want = capacity > 0 ? 2 * capacity : 16;
            const std::uint64_t bytes = sizeof(char*) * static_cast<std::uint64_t>(want);
            // The result goes into a separate variable because a failed realloc leaves the old
            // block in place, and names must go on pointing to it.
            auto* grown = static_cast<char**>(names == nullptr ? mem_env_alloc(env, bytes) : mem_env_realloc(env, names, bytes));
            if (grown == nullptr) return ZLMERR_NO_MEMORY;
            names = grown;
            capacity = want;
        }
        const std::size_t len = std::strlen(word);
        char* copy = mem_env_alloc_array<char>(env, static_cast<std::int64_t>(len) + 1);
        if (copy == nullptr) return ZLMERR_NO_MEMORY;
        std::memcpy(copy, word, len + 1);
        // count grows only once the copy exists, so the destructor never meets an unset entry.
        names[count++] = copy;
        return 0;
    }
};

int read_list_file(zlmenv* env, const char* path, name_list* out) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return err_print(env, ZLMERR_FAIL_OPEN_READ, path);
    char line[kListLineSize];
    int st = 0;
    int number = 0;
    // fgets takes at most 511 characters and adds the terminator. The status is tested first, so
    // no further line is read after an error.
    while (st == 0 && std::fgets(line, sizeof(line), f) != nullptr) {
        // A line longer than the buffer names its file in its first part;
        // the rest of it is no name of its own.
        if (std::strchr(line, '\n') == nullptr && !std::feof(f)) {
            // Must be int, not char, to tell EOF from a character.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        const char* word = first_word(line);
        // A blank line is an error, not a separator: it stops the reading with ZLMERR_FILE_IO,
        // even after the last name.
        st = word == nullptr ? ZLMERR_FILE_IO : out->push(word);
        // Called with line numbers from 1, after the line was handled and also for the one that
        // stopped the loop.
        if (tune_list_line_hook != nullptr) tune_list_line_hook(++number);
    }
    std::fclose(f);
    return st;
}

}  // namespace

// Builds the fixed settings from three groups of parallel id and value arrays. On success *out
// belongs to the caller, and it stays null when there are no settings at all.
int tune_fixed_from_arrays(zlmenv* env, int int_count, const int* int_ids, const int* int_values, int dbl_count,
                           const int* dbl_ids, const double* dbl_values, int str_count, const int* str_ids,
                           char* const* str_values, param_set** out) {
    *out = nullptr;
    if (int_count < 0 || dbl_count < 0 || str_count < 0) return ZLMERR_BAD_ARGUMENT;
    // Arrays may be null as long as their count is 0.
    if ((int_count > 0 && (int_ids == nullptr || int_values == nullptr)) ||
        (dbl_count > 0 && (dbl_ids == nullptr || dbl_values == nullptr)) ||
        (str_count > 0 && (str_ids == nullptr || str_values == nullptr)))
        return ZLMERR_NULL_POINTER;
    // Summed in 64 bits, since three large int counts could overflow an int.
    if (int_count + static_cast<std::int64_t>(dbl_count) + str_count == 0) return 0;
    env_array<const char*> texts(env, str_count);
    env_array<char*> owners(env, str_count);
    if (texts.p == nullptr || owners.p == nullptr) return ZLMERR_NO_MEMORY;
    int st = 0;
    int converted = 0;
    // The increment also runs after a failed conversion, so converted counts the failing entry: a
    // failure at index 2 leaves 3, and owners 0 to 2 are freed below.
    for (; st == 0 && converted < str_count; ++converted) {
        // Cleared before the conversion so the cleanup can free every visited slot; the CPU mask
        // never gets an owner.
        owners[converted] = nullptr;
        // The CPU mask reaches the settings byte for byte.
        if (str_ids[converted] == kParamCpuMask)
            texts[converted] = str_values[converted];
        else
            st = enc_name_in(env, str_values[converted], &texts[converted], &owners[converted]);
    }
    if (st == 0)
        *out = param_set_from_arrays(env, int_count, int_ids, int_values, dbl_count, dbl_ids, dbl_values, str_count,
                                     str_ids, texts.p, &st);
    // The converted texts may live in these buffers, so they are freed only after the settings
    // have been built from them.
    for (int k = 0; k < converted; ++k) mem_free_env(env, &owners[k]);
    return st;
}

int tune_one(zlmenv* env, zlmlp* lp, int int_count, const int* int_ids, const int* int_values, int dbl_count,
             const int* dbl_ids, const double* dbl_values, int str_count, const int* str_ids, char* const* str_values,
             int* tune_status) {
    if (tune_status == nullptr) return ZLMERR_NULL_POINTER;
    *tune_status = 0;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    lp_start_advanced(env, lp);
    const int repeat = param_int(env, kParamTuningRepeat);
    tune_holdings h{env};
    int st = tune_fixed_from_arrays(env, int_count, int_ids, int_values, dbl_count, dbl_ids, dbl_values, str_count,
                                    str_ids, str_values, &h.fixed);
    if (st != 0) return st;
    zlmlp* base = lp;
    // The problem can be resolved to another one; from here on that base is flushed, tuned and
    // passed on, not the caller's handle.
    if (!lp_resolve_fixed(lp, &base) || !lp_is_valid(base)) return ZLMERR_NO_PROBLEM;
    if ((st = chg_flush(env, base)) != 0) return st;
    return tune_problem_object(env, base, &h, repeat, tune_status);
}

// Tunes over a list of named files. The settings are built before the file names are looked at, so
// an error in the settings is returned first.
int tune_probset(zlmenv* env, int file_count, char* const* file_names, char* const* file_types, int int_count,
                 const int* int_ids, const int* int_values, int dbl_count, const int* dbl_ids,
                 const double* dbl_values, int str_count, const int* str_ids, char* const* str_values,
                 int* tune_status) {
    if (tune_status == nullptr) return ZLMERR_NULL_POINTER;
    *tune_status = 0;
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    if (file_count < 0) return ZLMERR_BAD_ARGUMENT;
    tune_holdings h{env};
    int st = tune_fixed_from_arrays(env, int_count, int_ids, int_values, dbl_count, dbl_ids, dbl_values, str_count,
                                    str_ids, str_values, &h.fixed);
    if (st != 0) return st;
    if (file_count > 0 && file_names == nullptr) return ZLMERR_NULL_POINTER;
    h.set = tune_probset_create(env);
    if (h.set == nullptr) return ZLMERR_NO_MEMORY;
    for (int i = 0; st == 0 && i < file_count; ++i) {
        if (file_names[i] == nullptr) return ZLMERR_NULL_POINTER;
        // Without a type array each file is added with a null type. The first file that cannot be
        // added ends the call before anything is run.
        st = tune_probset_add_file(h.set, env, file_names[i], file_types != nullptr ? file_types[i] : nullptr);
    }
    if (st != 0) return st;
    return tune_file_set(env, &h, tune_status);
}

int tune_from_list_file(zlmenv* env, const char* prm_file, const char* list_file, int* tune_status) {
    if (tune_status == nullptr || list_file == nullptr) return ZLMERR_NULL_POINTER;
    *tune_status = 0;
    tune_holdings h{env};
    int st = 0;
    // Without a parameter file h.fixed stays null, which stands for no fixed settings.
    if (prm_file != nullptr && (st = param_file_open_read(env, prm_file, &h.fixed)) != 0) return st;
    // Declared after h, so the names outlast the run and are released before the set that was
    // filled from them.
    name_list names{env};
    if ((st = read_list_file(env, list_file, &names)) != 0) return st;
    h.set = tune_probset_create(env);
    if (h.set == nullptr) return ZLMERR_NO_MEMORY;
    for (int i = 0; st == 0 && i < names.count; ++i) st = tune_probset_add_file(h.set, env, names.names[i], nullptr);
    if (st != 0) return st;
    return tune_file_set(env, &h, tune_status);
}

// Like tune_one, but with the fixed settings from a file and with lp itself tuned, without
// resolving it to a base problem.
int tune_one_from_prm_file(zlmenv* env, zlmlp* lp, const char* prm_file, int* tune_status) {
    if (tune_status == nullptr) return ZLMERR_NULL_POINTER;
    *tune_status = 0;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    lp_start_advanced(env, lp);
    const int repeat = param_int(env, kParamTuningRepeat);
    tune_holdings h{env};
    // Pending changes are flushed before the parameter file is opened, so they are in the problem
    // even if that file cannot be read.
    int st = chg_flush(env, lp);
    if (st == 0 && prm_file != nullptr) st = param_file_open_read(env, prm_file, &h.fixed);
    if (st != 0) return st;
    return tune_problem_object(env, lp, &h, repeat, tune_status);
}

}  // namespace zelmo
