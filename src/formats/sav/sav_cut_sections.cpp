// User cuts [13] and lazy constraints [14] inside the MIP section of SAV
// files: one row block each, then the name table when the set has names.
// The rows are kept by the MIP area; this side reaches them only through
// the operations that area links in (the row getters and the adds), so a
// library without them writes no such section and refuses a file that
// holds rows it could not keep.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/sav/sav_file.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Moves two sets of rows between a problem and its SAV sections. For writing,
// sav_write_problem_cuts fetches the rows, builds a table of their names and hands both to
// sav_write_cut_rows, which emits the section. For reading, sav_read_cut_rows fills one slot of
// the stage's cuts array, 0 for user cuts and 1 for lazy constraints, and marks it only once its
// checks have passed. sav_stage_apply_cuts later adds the marked slots to the problem, and
// sav_stage_free_cuts releases both. The staged column count must be known before a read, because
// the indices are checked against it.
int mip_get_usercuts(zlmenv* env, zlmlp* lp, int* count, std::int64_t* nnz, const double** rhs, const char** sense,
                     const std::int64_t** beg, const int** ind, const double** val);
int mip_get_lazy(zlmenv* env, zlmlp* lp, int* count, std::int64_t* nnz, const double** rhs, const char** sense,
                 const std::int64_t** beg, const int** ind, const double** val);
int mip_usercuts_have_names(const zlmlp* lp);
int mip_lazy_has_names(const zlmlp* lp);
int mip_get_usercut_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                          std::int64_t* surplus, int begin, int end);
int mip_get_lazy_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                       std::int64_t* surplus, int begin, int end);
int mip_add_usercuts(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs, const char* sense,
                     const std::int64_t* beg, const int* ind, const double* val, char** names);
int mip_add_lazy(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs, const char* sense,
                 const std::int64_t* beg, const int* ind, const double* val, char** names);

namespace {

using rows_getter = int (*)(zlmenv*, zlmlp*, int*, std::int64_t*, const double**, const char**,
                            const std::int64_t**, const int**, const double**);
using names_getter = int (*)(zlmenv*, zlmlp*, char**, char*, std::int64_t, std::int64_t*, int, int);

// Looks only at the set's pointer, so a set that exists but holds no rows still counts. A null lp
// gives false; any other must have its data.
bool set_exists(const zlmlp* lp, int lazy) {
    return lp != nullptr && (lazy ? lp->data->lazycons : lp->data->usercuts) != nullptr;
}

// The set's names as a table of the set's letter; NULL without names.
int names_of_set(zlmenv* env, zlmlp* lp, int lazy, int count, name_set** out) {
    *out = nullptr;
    const names_getter get = lazy ? mip_get_lazy_names : mip_get_usercut_names;
    const auto has = lazy ? mip_lazy_has_names : mip_usercuts_have_names;
    if (count <= 0 || has(lp) == 0) return 0;
    mem_allocator* a = env_alloc_of(env);
    char** names = mem_env_alloc_array<char*>(env, count);
    if (names == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t surplus = 0;
    // The first call offers no space and only measures: a surplus of -37 means that 37 bytes are
    // needed. The shortage status is the expected answer here, accepted with either sign; any
    // other status is kept and skips the steps below.
    int st = get(env, lp, names, nullptr, 0, &surplus, 0, count - 1);
    if (st == ZLMERR_NEGATIVE_SURPLUS || st == -ZLMERR_NEGATIVE_SURPLUS) st = 0;
    const std::int64_t need = surplus < 0 ? -surplus : 0;
    // A need of 0 still asks for one byte, so that with st at 0 a null store means memory ran out.
    char* store = st == 0 ? mem_env_alloc_array<char>(env, need > 0 ? need : 1) : nullptr;
    if (st == 0 && store == nullptr) st = ZLMERR_NO_MEMORY;
    if (st == 0) st = get(env, lp, names, store, need, &surplus, 0, count - 1);
    name_set* t = nullptr;
    if (st == 0) t = names_create(a, count, need > 0 ? need : 1, lazy ? 'l' : 'u', 0, &st);
    if (st == 0) st = names_add(a, t, count, names);
    // Both arrays are scratch and go on success and failure alike. Only the finished table passes
    // to the caller, who frees it with names_free.
    mem_free_env(env, &names);
    mem_free_env(env, &store);
    if (st != 0) {
        names_free(a, &t);
        return st;
    }
    *out = t;
    return 0;
}

}  // namespace

int sav_write_cut_rows(sav_writer* w, std::int32_t tag, std::int32_t rows, std::int64_t nz,
                       const std::int64_t* beg, const std::int32_t* ind, const double* val, const char* sense,
                       const double* rhs, const name_set* names) {
    int st = sav_open_section(w, tag);
    // Without rows the nonzero count goes out as 0, whatever nz says.
    if (st == 0) st = sav_put_row_block(w, rows, rows > 0 ? nz : 0, beg, ind, val, sense, rhs);
    // The table must follow the row block inside the section, since sav_read_cut_rows looks for it
    // there.
    if (st == 0 && names != nullptr) st = names_write_sav(w, names);
    if (st == 0) st = sav_close_section(w, tag);
    return st;
}

// After a failure the arrays read so far stay in the slot for sav_stage_free_cuts, and have is not
// set, so the apply step does not use them.
int sav_read_cut_rows(sav_reader* r, std::int32_t tag, sav_stage* s) {
    sav_cut_rows& c = s->cuts[tag == kSavTagLazy ? 1 : 0];
    std::int64_t* beg = nullptr;
    int st = sav_enter_section(r, tag);
    if (st == 0) st = sav_get_row_block(r, &c.rows, &c.nz, &beg, &c.ind, &c.val, &c.sense, &c.rhs);
    int yes = 0;
    if (st == 0) st = sav_next_is_tag(r, kSavTagNameTable, &yes);
    if (st == 0 && yes) st = names_read_sav(r, &c.names);
    if (st == 0) st = sav_leave_section(r, tag);
    // Begins one longer, closed by the count of nonzeros.
    if (st == 0) {
        // The row count is widened before 1 is added, so the largest 32-bit count cannot overflow.
        c.beg = mem_env_alloc_array<std::int64_t>(r->env, static_cast<std::int64_t>(c.rows) + 1);
        if (c.beg == nullptr) st = ZLMERR_NO_MEMORY;
    }
    if (st == 0) {
        if (c.rows > 0) std::memcpy(c.beg, beg, sizeof(std::int64_t) * static_cast<std::size_t>(c.rows));
        // Two rows beginning at 0 and 2 with 5 nonzeros give 0, 2, 5, so row i ends at c.beg[i +
        // 1], the last row included. The closing entry also lets the ascending test below bound
        // every begin by nz.
        c.beg[c.rows] = c.nz;
        // Begins ascending inside the entries, entries inside the staged
        // columns, known senses and one name per row.
        for (std::int32_t i = 0; st == 0 && i < c.rows; ++i)
            if (c.beg[i] < 0 || c.beg[i] > c.beg[i + 1] ||
                (c.sense[i] != 'L' && c.sense[i] != 'G' && c.sense[i] != 'E' && c.sense[i] != 'R'))
                st = ZLMERR_SAV_FILE_DATA;
        // Needs s->ncols, so the LP section has to be staged before this one.
        for (std::int64_t k = 0; st == 0 && k < c.nz; ++k)
            if (c.ind[k] < 0 || c.ind[k] >= s->ncols) st = ZLMERR_SAV_FILE_DATA;
        if (st == 0 && c.names != nullptr && c.names->count != c.rows) st = ZLMERR_SAV_FILE_DATA;
    }
    mem_free_env(r->env, &beg);
    if (st == 0) c.have = 1;
    return st;
}

int sav_problem_has_cuts(zlmlp* lp) { return set_exists(lp, 0) || set_exists(lp, 1) ? 1 : 0; }

int sav_write_problem_cuts(sav_writer* w, zlmenv* env, zlmlp* lp, int lazy) {
    if (!set_exists(lp, lazy)) return 0;
    const rows_getter get = lazy ? mip_get_lazy : mip_get_usercuts;
    int count = 0;
    std::int64_t nz = 0;
    const double* rhs = nullptr;
    const char* sense = nullptr;
    const std::int64_t* beg = nullptr;
    const int* ind = nullptr;
    const double* val = nullptr;
    int st = get(env, lp, &count, &nz, &rhs, &sense, &beg, &ind, &val);
    name_set* names = nullptr;
    if (st == 0) st = names_of_set(env, lp, lazy, count, &names);
    if (st == 0)
        st = sav_write_cut_rows(w, lazy ? kSavTagLazy : kSavTagUserCuts, count, nz, beg, ind, val, sense, rhs, names);
    // Only the name table is owned here; the row arrays came from the getter and are left alone.
    names_free(env_alloc_of(env), &names);
    return st;
}

// Called by the extra-data step of the file reader.
int sav_stage_apply_cuts(zlmenv* env, zlmlp* lp, sav_stage* s) {
    for (int lazy = 0; lazy < 2; ++lazy) {
        sav_cut_rows& c = s->cuts[lazy];
        if (!c.have) continue;
        // Sent for a staged lazy set even when the next test then skips the add.
        if (lazy) chg_notify(env, lp, kChgRowsAdded);
        // Begins ascend up to nz, so a first begin equal to nz means that every row is empty, as
        // with begins 4, 4 and nz 4. Such a set is not added.
        if (c.rows == 0 || c.nz == c.beg[0]) continue;
        const auto add = lazy ? mip_add_lazy : mip_add_usercuts;
        const int st = add(env, lp, c.rows, c.nz, c.rhs, c.sense, c.beg, c.ind, c.val,
                           c.names != nullptr ? c.names->names : nullptr);
        // A refusal ends the loop at once; user cuts added in the first pass stay in the problem.
        if (st != 0) return st;
    }
    return 0;
}

void sav_stage_free_cuts(zlmenv* env, sav_stage* s) {
    for (sav_cut_rows& c : s->cuts) {
        mem_free_env(env, &c.beg);
        mem_free_env(env, &c.ind);
        mem_free_env(env, &c.val);
        mem_free_env(env, &c.sense);
        mem_free_env(env, &c.rhs);
        names_free_sav(env, &c.names);
        // Clearing the slot resets have and the counts with the pointers, so a second call finds
        // nothing to free and a later apply skips the slot.
        c = sav_cut_rows{};
    }
}

}  // namespace zelmo
