// Test lists and the results table of a tuning run, the status classes of
// a run, the per-test statistics and the score of a test.
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "tuning/tuning.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kInitialTests = 10;
// Doubling a count of 2^30 or more would overflow the int32 capacity.
constexpr std::int32_t kNoDoubling = 1 << 30;

// Slot k of the single name block starts at kTuneNameSlot * k, and names[k] holds that address.
// The pointers go stale when the block moves, so this must run again after any change of
// name_storage, over no more slots than both blocks hold.
void repoint_names(tune_test_list* list, std::int32_t slots) {
    for (std::int32_t k = 0; k < slots; ++k) list->names[k] = list->name_storage + kTuneNameSlot * k;
}

// A record counts for nothing while valid is 0: tune_stats_compute passes over it.
tune_result fresh_result() {
    tune_result r{};
    r.valid = 0;
    return r;
}

}  // namespace

// The caller owns the returned list and releases it with tune_test_list_free. The struct is
// zeroed, so count is 0 and members not reached yet are null, which lets a half-built list go
// through that same free.
tune_test_list* tune_test_list_create(zlmenv* env, int* status) {
    *status = 0;
    auto* list = static_cast<tune_test_list*>(mem_env_calloc(env, 1, sizeof(tune_test_list)));
    if (list != nullptr) {
        list->tests = static_cast<param_set**>(mem_env_calloc(env, kInitialTests, sizeof(param_set*)));
        // This array is not zeroed; repoint_names fills each entry before the list is returned.
        list->names = mem_env_alloc_array<char*>(env, kInitialTests);
        list->name_storage = static_cast<char*>(mem_env_calloc(env, kInitialTests, kTuneNameSlot));
    }
    if (list == nullptr || list->tests == nullptr || list->names == nullptr || list->name_storage == nullptr) {
        tune_test_list_free(env, &list);
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    list->capacity = kInitialTests;
    repoint_names(list, kInitialTests);
    return list;
}

// The new size comes from count: a full list of 10 goes to 20 slots, an empty one to
// kInitialTests. After a failure the list can still be used at its old capacity.
int tune_test_list_grow(zlmenv* env, tune_test_list* list) {
    if (list->count >= kNoDoubling) return ZLMERR_NO_MEMORY;
    const std::int32_t want = list->count > 0 ? 2 * list->count : kInitialTests;
    // Each block is replaced only once its new copy exists, so after a
    // failure every names entry still points into the storage the list
    // holds and the capacity stays.
    auto* tests = static_cast<param_set**>(mem_env_realloc(env, list->tests, sizeof(param_set*) * static_cast<std::uint64_t>(want)));
    if (tests == nullptr) return ZLMERR_NO_MEMORY;
    // The call may move the block, so the new address is stored before a later step can fail and
    // return.
    list->tests = tests;
    auto* names = static_cast<char**>(mem_env_realloc(env, list->names, sizeof(char*) * static_cast<std::uint64_t>(want)));
    if (names == nullptr) return ZLMERR_NO_MEMORY;
    list->names = names;
    auto* storage = static_cast<char*>(mem_env_realloc(env, list->name_storage, static_cast<std::uint64_t>(want) * kTuneNameSlot));
    if (storage == nullptr) {
        // The names array may have moved and grown, but the old storage has not, so only the slots
        // that storage holds are repointed. Entries beyond them stay unset, and the unchanged
        // capacity keeps them out of use.
        repoint_names(list, list->capacity < want ? list->capacity : want);
        return ZLMERR_NO_MEMORY;
    }
    list->name_storage = storage;
    for (std::int32_t k = list->capacity; k < want; ++k) {
        tests[k] = nullptr;
        std::memset(storage + kTuneNameSlot * k, 0, kTuneNameSlot);
    }
    // The capacity rises only here, when all three blocks hold that many slots.
    list->capacity = want;
    repoint_names(list, want);
    clk_charge_env(env, static_cast<std::uint64_t>(want));
    return 0;
}

// The list keeps its own copies of the set and the name, so a caller can clear and refill one
// scratch set between calls. Growing and copying come before any change of count, so a failure
// leaves the tests already in the list as they were.
int tune_test_list_add(zlmenv* env, tune_test_list* list, const param_set* set, const char* name) {
    if (list->count >= list->capacity && tune_test_list_grow(env, list) != 0) return ZLMERR_NO_MEMORY;
    int status = 0;
    param_set* copy = param_set_copy(env, set, &status);
    if (status != 0) return status;
    const std::int32_t k = list->count;
    list->tests[k] = copy;
    char* slot = list->names[k];
    // The scan stops at kTuneNameSlot - 1 characters to leave room for the terminator, so a longer
    // name is cut short. A null name becomes an empty string.
    std::size_t len = 0;
    if (name != nullptr)
        while (len < kTuneNameSlot - 1 && name[len] != '\0') ++len;
    if (len > 0) std::memcpy(slot, name, len);
    slot[len] = '\0';
    ++list->count;
    clk_charge_env(env, len + 1);
    return 0;
}

namespace {

// The copy is made before the old set is freed. A failed copy therefore leaves the slot as it was,
// and passing the set already in the slot works too.
int replace_set(zlmenv* env, param_set** slot, const param_set* set) {
    int status = 0;
    param_set* copy = param_set_copy(env, set, &status);
    if (status != 0) return status;
    param_set_free(env, slot);
    *slot = copy;
    return 0;
}

}  // namespace

int tune_test_list_set_base(zlmenv* env, tune_test_list* list, const param_set* set) {
    return replace_set(env, &list->base, set);
}

int tune_test_list_set_fixed(zlmenv* env, tune_test_list* list, const param_set* set) {
    return replace_set(env, &list->fixed, set);
}

// The sets go first, while the tests array can still be read, and the struct goes last. Names are
// not freed one by one because they all point into name_storage.
void tune_test_list_free(zlmenv* env, tune_test_list** list) {
    if (list == nullptr || *list == nullptr) return;
    tune_test_list* l = *list;
    if (l->tests != nullptr)
        for (std::int32_t k = 0; k < l->count; ++k) param_set_free(env, &l->tests[k]);
    param_set_free(env, &l->base);
    param_set_free(env, &l->fixed);
    mem_free_env(env, &l->tests);
    mem_free_env(env, &l->names);
    mem_free_env(env, &l->name_storage);
    mem_free_env(env, list);
}

// The returned set still belongs to the list, so the caller must not free it. Null results give a
// null set with status 0, while an index outside 0 .. count-1 gives ZLMERR_BAD_ARGUMENT; only the
// status tells the two apart.
param_set* tune_test_settings(const tune_results* results, int k, int* status) {
    *status = 0;
    if (results == nullptr) return nullptr;
    const tune_test_list* list = results->tests;
    if (list == nullptr || k < 0 || k >= list->count) {
        *status = ZLMERR_BAD_ARGUMENT;
        return nullptr;
    }
    return list->tests[k];
}

// ---------------------------------------------------------------- results table

tune_results* tune_results_create(zlmenv* env, tune_problem_set* problems, tune_test_list* tests, int* status) {
    *status = 0;
    auto* r = static_cast<tune_results*>(mem_env_calloc(env, 1, sizeof(tune_results)));
    if (r == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    // Both pointers are borrowed: tune_results_free releases the rows and the table but neither of
    // these.
    r->problems = problems;
    r->tests = tests;
    const std::int32_t slots = tune_probset_count(problems);
    const std::int32_t rows = tests != nullptr ? tests->count : 0;
    // At least one entry is requested, so a table without tests still has a row array and a null
    // result can be read as a failed allocation.
    r->rows = static_cast<tune_result**>(mem_env_calloc(env, rows > 0 ? rows : 1, sizeof(tune_result*)));
    bool ok = r->rows != nullptr;
    // Set before the rows exist so that tune_results_free visits every entry if a row fails; the
    // zeroed array makes the entries not reached null.
    if (ok) r->test_rows = rows;
    for (std::int32_t k = 0; ok && k < rows; ++k) {
        r->rows[k] = mem_env_alloc_array<tune_result>(env, slots);
        ok = r->rows[k] != nullptr;
        for (std::int32_t i = 0; ok && i < slots; ++i) r->rows[k][i] = fresh_result();
    }
    if (!ok) {
        tune_results_free(env, &r);
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    r->problem_slots = slots;
    clk_charge_env(env, static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(slots) + 1);
    return r;
}

// Makes the record at [test][problem] exist by doubling each dimension until the index fits: with
// 3 rows, test 13 leads to 6, 12 and then 24. Rows are added first at the current width, then all
// rows are widened. Existing records are kept, and the table never shrinks.
int tune_results_reserve(zlmenv* env, tune_results* r, int test, int problem) {
    while (test >= r->test_rows) {
        if (r->test_rows >= kNoDoubling) return ZLMERR_NO_MEMORY;
        const std::int32_t want = r->test_rows > 0 ? 2 * r->test_rows : 1;
        auto* rows = static_cast<tune_result**>(mem_env_realloc(env, r->rows, sizeof(tune_result*) * static_cast<std::uint64_t>(want)));
        if (rows == nullptr) return ZLMERR_NO_MEMORY;
        r->rows = rows;
        for (std::int32_t k = r->test_rows; k < want; ++k) rows[k] = nullptr;
        for (std::int32_t k = r->test_rows; k < want; ++k) {
            rows[k] = mem_env_alloc_array<tune_result>(env, r->problem_slots);
            if (rows[k] == nullptr) {
                // The rows made so far stay: the table is whole up to them.
                r->test_rows = k;
                return ZLMERR_NO_MEMORY;
            }
            for (std::int32_t i = 0; i < r->problem_slots; ++i) rows[k][i] = fresh_result();
        }
        // Charged before test_rows moves, because the difference is the number of rows just added.
        clk_charge_env(env, static_cast<std::uint64_t>(want - r->test_rows) * static_cast<std::uint64_t>(r->problem_slots + 1));
        r->test_rows = want;
    }
    while (problem >= r->problem_slots) {
        if (r->problem_slots >= kNoDoubling) return ZLMERR_NO_MEMORY;
        const std::int32_t want = r->problem_slots > 0 ? 2 * r->problem_slots : 1;
        // Every row moves before the slot count changes; a row that cannot
        // move leaves the table at the old count, whose records all exist.
        for (std::int32_t k = 0; k < r->test_rows; ++k) {
            // If a later row fails, the rows already moved are longer than problem_slots says. The
            // next call resizes them again and resets the records from the old count on, so the
            // surplus is not read before then.
            auto* row = static_cast<tune_result*>(mem_env_realloc(env, r->rows[k], sizeof(tune_result) * static_cast<std::uint64_t>(want)));
            if (row == nullptr) return ZLMERR_NO_MEMORY;
            r->rows[k] = row;
            for (std::int32_t i = r->problem_slots; i < want; ++i) row[i] = fresh_result();
        }
        clk_charge_env(env, static_cast<std::uint64_t>(r->test_rows) * static_cast<std::uint64_t>(want));
        r->problem_slots = want;
    }
    return 0;
}

void tune_results_free(zlmenv* env, tune_results** results) {
    if (results == nullptr || *results == nullptr) return;
    tune_results* r = *results;
    if (r->rows != nullptr)
        for (std::int32_t k = 0; k < r->test_rows; ++k) mem_free_env(env, &r->rows[k]);
    mem_free_env(env, &r->rows);
    mem_free_env(env, results);
}

// ---------------------------------------------------------------- classes, statistics, score

int tune_status_solved(int s) {
    // Solved means the question was settled, so infeasible and unbounded outcomes count like
    // optimal ones. Any other status adds to unsolved_share in tune_stats_compute.
    switch (s) {
        case ZLM_STAT_OPTIMAL:
        case ZLM_STAT_UNBOUNDED:
        case ZLM_STAT_INFEASIBLE:
        case ZLM_STAT_INForUNBD:
        case ZLM_STAT_OPTIMAL_INFEAS:
        case ZLMMIP_OPTIMAL:
        case ZLMMIP_OPTIMAL_TOL:
        case ZLMMIP_INFEASIBLE:
        case ZLMMIP_OPTIMAL_INFEAS:
        case ZLMMIP_UNBOUNDED:
        case ZLMMIP_INForUNBD: return 1;
        default: return 0;
    }
}

int tune_status_limited(int s) {
    // Only time and deterministic time limits are listed. A status found in neither switch gets 0
    // from both functions, so a 0 here does not mean the run was solved.
    switch (s) {
        case ZLM_STAT_ABORT_TIME_LIM:
        case ZLM_STAT_ABORT_DETTIME_LIM:
        case ZLMMIP_TIME_LIM_FEAS:
        case ZLMMIP_TIME_LIM_INFEAS:
        case ZLMMIP_DETTIME_LIM_FEAS:
        case ZLMMIP_DETTIME_LIM_INFEAS: return 1;
        default: return 0;
    }
}

// Averages the valid records of one test. The output is zeroed first, so an index out of range or
// a row without valid runs yields zeros, and only runs == 0 tells that from measured zeros.
void tune_stats_compute(const tune_results* results, int test, tune_stats* out, detclock* counter) {
    std::memset(out, 0, sizeof(*out));
    if (results == nullptr || results->problem_slots <= 0 || test < 0 || test >= results->test_rows) return;
    const tune_result* row = results->rows[test];
    for (std::int32_t i = 0; i < results->problem_slots; ++i) {
        const tune_result& r = row[i];
        if (r.valid == 0) continue;
        ++out->runs;
        // Only solved runs add time, yet the sum is later divided by all valid runs. With three
        // runs solved in 8 each and one unsolved, solved_time is 24 / 4 = 6 and unsolved_share is
        // 0.25.
        if (tune_status_solved(r.status))
            out->solved_time += r.measure;
        else
            out->unsolved_share += 1.0;
        out->iterations += static_cast<double>(r.iterations);
        // Runs without MIP statistics still count in the divisor below.
        if (r.root_restarts < 0) continue;
        out->mean_gap += r.rel_gap;
        const double a = r.root_first_lp_obj, b = r.root_obj_after_cuts, d = r.best_bound;
        // Gains are relative to the size of the first root LP objective, and the added 1 keeps an
        // objective of 0 from dividing by zero. With a = 99, b = 104 and d = 119, s is 100, so the
        // cut gain is 0.05, the tree gain 0.15 and the total 0.20.
        const double s = (a < 0 ? -a : a) + 1.0;
        out->cut_gain += (b - a) / s;
        out->tree_gain += (d - b) / s;
        out->total_gain += (d - a) / s;
        out->root_end_seconds += r.root_seconds;
        out->root_lp_seconds += r.root_lp_seconds;
        out->root_end_ticks += r.root_ticks;
        out->root_lp_ticks += r.root_lp_ticks;
        out->root_iterations_after_cuts += static_cast<double>(r.root_iterations_after_cuts);
        out->root_lp_iterations += static_cast<double>(r.root_lp_iterations);
        out->root_restarts += static_cast<double>(r.root_restarts);
        out->nodes += static_cast<double>(r.nodes);
        out->open_nodes_left += static_cast<double>(r.open_nodes_left);
        out->incumbent_serial += static_cast<double>(r.incumbent_serial);
        out->root_lp_solves += static_cast<double>(r.root_lp_solves);
        out->presolved_cols += static_cast<double>(r.presolved_cols);
        out->presolved_rows += static_cast<double>(r.presolved_rows);
    }
    clk_charge(counter != nullptr ? counter : clk_current(nullptr), static_cast<std::uint64_t>(results->problem_slots) * 4);
    if (out->runs == 0) return;
    const double n = out->runs;
    // Each sum gathered in the loop has to be listed here; a new field left out would stay a total
    // instead of a mean. The run count is the divisor and is not listed.
    double* sums[] = {&out->unsolved_share, &out->mean_gap, &out->cut_gain, &out->tree_gain, &out->total_gain,
                      &out->solved_time, &out->root_end_seconds, &out->root_lp_seconds, &out->root_end_ticks,
                      &out->root_lp_ticks, &out->iterations, &out->root_iterations_after_cuts,
                      &out->root_lp_iterations, &out->root_restarts, &out->nodes, &out->open_nodes_left,
                      &out->incumbent_serial, &out->root_lp_solves, &out->presolved_cols, &out->presolved_rows};
    for (double* v : sums) *v /= n;
}

// Lower is better. Unsolved runs and solved time weigh most, a larger total gain lowers the first
// term, and the node term of at most 0.01 does little more than separate near ties.
double tune_score(const tune_stats* s, double scale, double gap_bound) {
    // A test below the bound pays its share of it, so a mean gap of 0.1 against 0.2 costs 0.5. A
    // test at the bound pays 1.5, and so does every test when the bound is 0, which also avoids
    // dividing by zero.
    const double g = gap_bound > s->mean_gap ? s->mean_gap / gap_bound : 1.5;
    return 10.0 / (s->total_gain + 1.0) + 100.0 * (s->solved_time / scale + s->unsolved_share) + g +
           1.0 / (100.0 + s->nodes);
}

}  // namespace zelmo
