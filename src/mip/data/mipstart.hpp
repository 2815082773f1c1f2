// MIP starts: the column values a caller proposes as starting points of a
// MIP optimization, each with an effort level and an optional name. A
// problem holds its starts in one mipstart_set, kept in the `mipstarts`
// field of its MIP extension; NULL until the first start is added.
//
// This header is the set's face to the rest of the library (file readers
// and writers, the SAV sections, the start processing of the search). The
// workers mst_add, mst_change, mst_get, mst_del_range, mst_del_set,
// mst_get_names and mst_find_name are what the public entry points call:
// they expect the environment and problem checked and the problem a MIP.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct name_set;

// Effort level of a start the system rebuilt from an earlier solution;
// callers see it as 0 (automatic).
inline constexpr std::int32_t kMipStartNoLevel = -1;

struct mipstart_set {
    std::int32_t count;            // stored starts
    std::int32_t capacity;         // slots of the per-start arrays
    std::int32_t* effort_level;    // per start; kMipStartNoLevel or a caller's level
    std::int32_t** col_index;      // per start: columns, ascending, no repeats
    double** col_value;            // per start: values parallel to col_index
    std::int32_t* entry_count;     // per start
    std::int32_t* entry_capacity;  // per start: room of its two arrays
    // 0, 1, ..., identity_len - 1: the rebuild of starts from solutions
    // shares it as the index array of complete starts. It belongs to the
    // set; a start whose index array is this one never frees it.
    std::int32_t* identity_map;
    std::int32_t identity_len;
    std::int32_t check_only;       // start processing only tests the starts
    name_set* names;               // NULL until a start is named; letter 'm'
};

// ---------------------------------------------------------------- workers of the entry points

// Appends mcnt starts. beg holds mcnt 64-bit begins into ind/val (nzcnt
// entries); effort may be NULL (level 0); names may be NULL or hold NULL
// entries. All or nothing: on failure the earlier starts are untouched.
int mst_add(zlmenv* env, zlmlp* lp, int mcnt, std::int64_t nzcnt, const std::int64_t* beg, const int* ind,
            const double* val, const int* effort, char** names);
// Merges entries into the listed starts (a later entry for a column wins
// over an earlier one and over the stored value) and sets their effort
// levels. All or nothing.
int mst_change(zlmenv* env, zlmlp* lp, int mcnt, const int* starts, std::int64_t nzcnt, const std::int64_t* beg,
               const int* ind, const double* val, const int* effort);
// Starts begin..end into 64-bit begins; a space of 0 asks for the size.
int mst_get(zlmenv* env, zlmlp* lp, std::int64_t* nzcnt_p, std::int64_t* beg, int* ind, double* val, int* effort,
            std::int64_t space, std::int64_t* surplus_p, int begin, int end);
// Number of starts; 0 without a set or when pending changes fail to flush
// (the flush status then goes through status when given).
int mst_get_num(zlmenv* env, zlmlp* lp, int* status);
int mst_del_range(zlmenv* env, zlmlp* lp, int begin, int end);
int mst_del_set(zlmenv* env, zlmlp* lp, int* delstat);
// Names of begin..end in the internal encoding (1219 without a name table).
int mst_get_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space, std::int64_t* surplus_p,
                  int begin, int end);
int mst_find_name(zlmenv* env, zlmlp* lp, const char* name, int* index);

// ---------------------------------------------------------------- internal operations

// Frees every start and replaces them by one unnamed start of level 0.
int mst_replace_with_one(zlmenv* env, zlmlp* lp, std::int64_t nzcnt, const int* ind, const double* val);
// A new empty set in place of the problem's (1004 without a MIP extension).
int mst_set_reset(zlmenv* env, zlmlp* lp);
// A set that takes over the five arrays (count starts over ncols columns),
// without names; on failure everything given is freed (1001).
int mst_set_from_arrays(zlmenv* env, std::int32_t ncols, std::int32_t count, std::int32_t* effort,
                        std::int32_t** index, double** value, std::int32_t* entries, mipstart_set** out);
void mst_free_set(zlmenv* env, mipstart_set** set);
int mst_set_size(const mipstart_set* set);
int mst_entry_count(const mipstart_set* set, int i);
int mst_get_effort(const mipstart_set* set, int i);
void mst_set_effort(mipstart_set* set, int i, int level);
int mst_set_check_only(mipstart_set* set, int value);
int mst_has_names(const zlmlp* lp);
char** mst_names_array(const zlmlp* lp);
// Installs table (which may be NULL) as the set's names, freeing the old.
void mst_set_names(zlmenv* env, mipstart_set* set, name_set* table);
// The name of start i; "m<i+1>" in the environment's buffer without names.
const char* mst_display_name(zlmenv* env, zlmlp* lp, int i);
// Column deletions: first..last, or a map of old to new index (-1 gone).
void mst_on_delete_col_range(mipstart_set* set, int first, int last, std::uint64_t* work);
void mst_on_delete_col_set(mipstart_set* set, const std::int32_t* new_index, std::int32_t n, std::uint64_t* work);
// The entries of the dense x (n columns) whose column is not plain
// continuous (SOS members count as discrete); index/value may be NULL to
// count only.
int mst_discrete_entries(zlmenv* env, zlmlp* lp, const double* x, int n, int* count, int* index, double* value);
// The problem's set, NULL when it has none.
mipstart_set* mst_of(const zlmlp* lp);

// ---------------------------------------------------------------- start processing

// 1 for the MIP statuses that end the processing of starts after the start
// that reached them (limits, abort, solution limit, optimality); else 0.
int mst_is_stop_status(int status);

// ---------------------------------------------------------------- conflict of one start

// The conflict refiner's two entries as the refinement of a start calls
// them (the refiner's drivers; tests may install a double here); a NULL
// entry answers 1811.
struct mst_refiner {
    int (*plain)(zlmenv* env, zlmlp* lp, int* rows_p, int* cols_p);
    int (*groups)(zlmenv* env, zlmlp* lp, std::int64_t groups, std::int64_t members, const double* prefs,
                  const std::int64_t* begins, const int* indices, const char* kinds);
};
extern mst_refiner mst_conflict_refiner;

// Refines the conflict of start `start` alone: 3003 for a problem without
// column types, 1200 after the range message naming the entry, else the
// refiner's status. The problem holds its own starts again afterwards, and
// ZLM_PARAM_CONFLICTALG and ZLM_PARAM_ADVIND their own values.
int mst_refine_conflict(zlmenv* env, zlmlp* lp, int start, int* rows_p, int* cols_p);
int mst_refine_conflict_groups(zlmenv* env, zlmlp* lp, int start, std::int64_t groups, std::int64_t members,
                               const double* prefs, const std::int64_t* begins, const int* indices,
                               const char* kinds);

}  // namespace zelmo
