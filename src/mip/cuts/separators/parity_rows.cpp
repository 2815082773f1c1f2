// Parity rows and their GF(2) fixing at the root. A row is a parity row
// only when every unit-coefficient column is binary and the -2 column is
// integer: a general-integer or continuous unit column, or a continuous
// -2 column, breaks the argument that the unit columns sum to the
// right-hand side modulo 2, and trusting such a row would fix a feasible
// problem wrongly or declare it infeasible.
#include "mip/cuts/separators/parity_rows.hpp"

#include <cmath>
#include <cstring>

#include "mip/cuts/separators/cut_mod2.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Builds the list of parity rows, turns them into a GF(2) system and writes a unique solution back
// into the bounds. cut_parity_fix_root drives the work: cut_parity_rows_detect yields a record,
// cut_parity_fix_bounds calls cut_parity_build_system, solves and tightens, and the record is
// freed before the status is chosen. Detection and system building each make their own row-wise
// copy of the column-wise matrix, so the record holds row numbers only and must be used with the
// problem it came from. Functions return 0 or a status, and outputs stay null when there is
// nothing to do.
constexpr double kTol = 1e-10;

bool near(double a, double b) { return std::fabs(a - b) <= kTol; }

// The problem's rows in row-wise form, entries in column order.
struct row_copy {
    zlmenv* env;
    std::int64_t* beg = nullptr;  // nrows + 1
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    explicit row_copy(zlmenv* e) : env(e) {}
    ~row_copy() {
        mem_free_env(env, &beg);
        mem_free_env(env, &ind);
        mem_free_env(env, &val);
    }
    // Transposes by counting: one pass sizes the rows, a prefix sum places them, and a second pass
    // drops each entry into its row. Must be called once per object, since a second call would
    // overwrite the pointers without freeing them.
    int build(const lp_data* d) {
        const std::int32_t m = d->nrows, n = d->ncols;
        std::int64_t nnz = 0;
        for (std::int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
        beg = mem_env_alloc_array<std::int64_t>(env, static_cast<std::int64_t>(m) + 1);
        ind = mem_env_alloc_array<std::int32_t>(env, nnz);
        val = mem_env_alloc_array<double>(env, nnz);
        if (beg == nullptr || ind == nullptr || val == nullptr) return ZLMERR_NO_MEMORY;
        std::memset(beg, 0, sizeof(std::int64_t) * (static_cast<std::size_t>(m) + 1));
        // Counts go one slot up, at row + 1, so that the running sum below turns them straight
        // into starts. Rows with 2, 0 and 3 entries give 0 2 0 3 here and 0 2 2 5 afterwards, and
        // an empty row gets equal start and end.
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++beg[d->matind[p] + 1];
        for (std::int32_t i = 0; i < m; ++i) beg[i + 1] += beg[i];
        // The write cursors are a separate array because beg must keep the row starts while the
        // entries are placed.
        env_array<std::int64_t> fill(env, m);
        if (fill.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t i = 0; i < m; ++i) fill[i] = beg[i];
        // Walking the columns in ascending order is what leaves each row's entries sorted by
        // column.
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const std::int64_t q = fill[d->matind[p]]++;
                ind[q] = j;
                val[q] = d->matval[p];
            }
        clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(nnz) + static_cast<std::uint64_t>(m));
        return 0;
    }
};

// Also true when the bounds have crossed, since the difference is then negative.
bool fixed(const double* lb, const double* ub, std::int32_t j) { return ub[j] - lb[j] <= kTol; }

}  // namespace

// Accepts a row only in the exact form of unit columns minus twice one column. A row such as -x1 -
// x2 + 2z = -1 is turned down although it says the same as x1 + x2 - 2z = 1, because no scaling or
// sign change is tried.
bool cut_parity_row_test(char sense, double rhs, std::int64_t n, const std::int32_t* ind, const double* val,
                         const char* ctype) {
    // floor(rhs + 0.5) is the nearest integer: 3.0 passes, while 2.5 rounds to 3 and misses by
    // 0.5. The test on n guarantees at least one unit column beside the -2 column.
    if (sense != 'E' || n < 2 || std::fabs(rhs - std::floor(rhs + 0.5)) > kTol) return false;
    int minus_two = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        const char t = ctype[ind[k]];
        if (near(val[k], -2.0)) {
            // A second -2 entry rejects the row at once, so the count can only be 0 or 1 when the
            // loop ends.
            if (++minus_two > 1 || (t != 'I' && t != 'B')) return false;
        } else if (!near(val[k], 1.0) || t != 'B') {
            return false;
        }
    }
    // Without a -2 column the row is a plain equality over binaries, which carries more than a
    // parity and is not listed.
    return minus_two == 1;
}

// The caller owns *out and frees it with cut_parity_rows_free. A record may come back with length
// 0, so callers ask cut_parity_rows_present instead of testing for null.
int cut_parity_rows_detect(zlmenv* env, const zlmlp* problem, cut_parity_rows** out) {
    *out = nullptr;
    const lp_data* d = problem->data;
    if (d->ctype == nullptr) return 0;
    std::int32_t binaries = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) binaries += d->ctype[j] == 'B' ? 1 : 0;
    if (binaries < 2 || binaries == d->ncols) return 0;
    row_copy rows(env);
    if (int st = rows.build(d); st != 0) return st;
    const std::int32_t m = d->nrows;
    // Zeroed memory gives length 0 and null arrays, so the failure path below never hands an
    // uninitialised pointer to cut_parity_rows_free.
    auto* r = static_cast<cut_parity_rows*>(mem_env_calloc(env, 1, sizeof(cut_parity_rows)));
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    r->ncols = d->ncols;
    r->list = mem_env_alloc_array<std::int32_t>(env, m);
    r->position = mem_env_alloc_array<std::int32_t>(env, m);
    if (r->list == nullptr || r->position == nullptr) {
        cut_parity_rows_free(env, &r);
        return ZLMERR_NO_MEMORY;
    }
    std::uint64_t work = 13 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(m) / 2;
    for (std::int32_t i = 0; i < m; ++i) {
        // Set before the test, so a rejected row already carries its -1 when the loop moves on.
        r->position[i] = -1;
        const std::int64_t b = rows.beg[i], n = rows.beg[i + 1] - b;
        work += static_cast<std::uint64_t>(n);
        if (!cut_parity_row_test(d->sense[i], d->rhs[i], n, rows.ind + b, rows.val + b, d->ctype)) continue;
        // position and list are inverse to each other: list[position[i]] == i for a listed row. If
        // rows 2 and 5 qualify, list is 2 5, position[2] is 0 and position[5] is 1.
        r->position[i] = r->length;
        r->list[r->length++] = i;
    }
    // nrows doubles as the length of position that cut_parity_rows_copy reads, so an empty record
    // copies no array contents.
    r->nrows = r->length > 0 ? m : 0;
    clk_charge(clk_current(env), work + 3 * static_cast<std::uint64_t>(r->length));
    *out = r;
    return 0;
}

// Makes a deep copy that shares no array with the source. A null source gives a null copy and
// status 0.
int cut_parity_rows_copy(zlmenv* env, cut_parity_rows** out, const cut_parity_rows* record) {
    *out = nullptr;
    if (record == nullptr) return 0;
    auto* r = static_cast<cut_parity_rows*>(mem_env_calloc(env, 1, sizeof(cut_parity_rows)));
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    *r = *record;
    const std::int32_t m = record->nrows > 0 ? record->nrows : 0;
    // The struct assignment above left both pointers aimed at the source's arrays. Both must be
    // overwritten before the null check, or the failure path would free arrays that the source
    // still owns.
    r->list = mem_env_alloc_array<std::int32_t>(env, m);
    r->position = mem_env_alloc_array<std::int32_t>(env, m);
    if (r->list == nullptr || r->position == nullptr) {
        cut_parity_rows_free(env, &r);
        return ZLMERR_NO_MEMORY;
    }
    if (m > 0) {
        // Only the first length entries of list were ever written, whereas position is filled for
        // each problem row.
        std::memcpy(r->list, record->list, sizeof(std::int32_t) * static_cast<std::size_t>(record->length));
        std::memcpy(r->position, record->position, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    }
    *out = r;
    return 0;
}

// Accepts null and an already cleared pointer. The two arrays go first because they are reached
// through the struct.
void cut_parity_rows_free(zlmenv* env, cut_parity_rows** record) {
    if (record == nullptr || *record == nullptr) return;
    mem_free_env(env, &(*record)->list);
    mem_free_env(env, &(*record)->position);
    mem_free_env(env, record);
}

bool cut_parity_rows_present(const cut_parity_rows* record) { return record != nullptr && record->length > 0; }

// Works in two passes over the same rows: the first numbers columns, counts entries and computes
// parities, the second fills a matrix laid out from those counts. Example with x1 fixed at 1: x1 +
// x2 - 2z = 1 and x2 + x3 - 2w = 0 give map x2 to 0 and x3 to 1, matrix rows {0} and {0, 1}, and
// parities 0 and 0. On success the caller owns the matrix, the map and the parities.
int cut_parity_build_system(zlmenv* env, const cut_parity_rows* record, const zlmlp* problem, const double* lb,
                            const double* ub, cut_mod2_matrix** matrix, std::int32_t** column_map,
                            std::int32_t* system_cols, unsigned char** parities) {
    *matrix = nullptr;
    *column_map = nullptr;
    *system_cols = 0;
    *parities = nullptr;
    if (!cut_parity_rows_present(record)) return 0;
    const lp_data* d = problem->data;
    row_copy rows(env);
    if (int st = rows.build(d); st != 0) return st;
    const std::int32_t len = record->length, n = d->ncols;
    env_array<std::int32_t> map(env, n);
    // occurs is indexed by system column, not problem column. Length n is enough because there are
    // at most n system columns.
    env_array<std::int64_t> occurs(env, n), row_room(env, len);
    env_array<unsigned char> parity(env, len);
    if (map.p == nullptr || occurs.p == nullptr || row_room.p == nullptr || parity.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) {
        map[j] = -1;
        occurs[j] = 0;
    }
    // Number the unfixed unit columns in order of first occurrence and fold
    // the fixed ones into the parities.
    std::int32_t cols = 0;
    std::int64_t entries = 0;
    std::uint64_t work = 0;
    for (std::int32_t q = 0; q < len; ++q) {
        const std::int32_t i = record->list[q];
        // The absolute value keeps fmod's result nonnegative and does not change the parity: -3
        // becomes 3 and gives 1.
        unsigned char p = std::fmod(std::round(std::fabs(d->rhs[i])), 2.0) != 0.0 ? 1 : 0;
        std::int64_t count = 0;
        for (std::int64_t k = rows.beg[i]; k < rows.beg[i + 1]; ++k) {
            const std::int32_t j = rows.ind[k];
            // Twice an integer is even, so this column drops out modulo 2 whatever its value or
            // bounds.
            if (near(rows.val[k], -2.0)) continue;
            if (fixed(lb, ub, j)) {
                // A binary fixed at 1 moves to the right-hand side and flips the parity; one fixed
                // at 0 changes nothing.
                if (lb[j] > 0.5) p ^= 1;
                continue;
            }
            if (map[j] < 0) map[j] = cols++;
            ++occurs[map[j]];
            ++count;
        }
        work += static_cast<std::uint64_t>(rows.beg[i + 1] - rows.beg[i]) + 2;
        parity[q] = p;
        // Each row, and further down each column, gets room for twice its present entries,
        // matching the 2 * entries the matrix is created with. The three figures must change
        // together.
        row_room[q] = 2 * count;
        entries += count;
    }
    clk_charge(clk_current(env), work);
    // Returns with null outputs, and the null matrix tells cut_parity_fix_bounds that there is
    // nothing to solve.
    if (cols == 0) return 0;
    for (std::int32_t c = 0; c < cols; ++c) occurs[c] *= 2;
    cut_mod2_matrix* m = nullptr;
    if (int st = cut_mod2_matrix_create(env, len, cols, 2 * entries, &m); st != 0) return st;
    cut_mod2_lay_out(m->row_beg, m->row_end, len, row_room.p);
    cut_mod2_lay_out(m->col_beg, m->col_end, cols, occurs.p);
    for (std::int32_t q = 0; q < len; ++q) {
        const std::int32_t i = record->list[q];
        for (std::int64_t k = rows.beg[i]; k < rows.beg[i + 1]; ++k) {
            const std::int32_t j = rows.ind[k];
            // map is -1 for a fixed column because the first pass skipped it in each row, so
            // exactly the entries counted there are appended here.
            if (!near(rows.val[k], -2.0) && map[j] >= 0) cut_mod2_append(m, q, map[j]);
        }
    }
    // The working arrays are released at the end of this scope, so the caller gets fresh copies.
    // The outputs are assigned only after both allocations succeed, which keeps them null on
    // failure.
    auto* out_map = mem_env_alloc_array<std::int32_t>(env, n);
    auto* out_parity = mem_env_alloc_array<unsigned char>(env, len);
    if (out_map == nullptr || out_parity == nullptr) {
        mem_free_env(env, &out_map);
        mem_free_env(env, &out_parity);
        cut_mod2_matrix_free(env, &m);
        return ZLMERR_NO_MEMORY;
    }
    std::memcpy(out_map, map.p, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::memcpy(out_parity, parity.p, static_cast<std::size_t>(len));
    *matrix = m;
    *column_map = out_map;
    *system_cols = cols;
    *parities = out_parity;
    return 0;
}

// Changes lb and ub in place, and only when the solve succeeds, finds no contradiction and reports
// a unique solution. With several solutions no single value is forced, so the bounds stay as they
// were.
int cut_parity_fix_bounds(zlmenv* env, const cut_parity_rows* record, const zlmlp* problem, double* lb, double* ub,
                          int* infeasible) {
    *infeasible = 0;
    cut_mod2_matrix* m = nullptr;
    std::int32_t* map = nullptr;
    unsigned char* parity = nullptr;
    std::int32_t cols = 0;
    int status = cut_parity_build_system(env, record, problem, lb, ub, &m, &map, &cols, &parity);
    if (status == 0 && m != nullptr) {
        env_array<unsigned char> solution(env, cols);
        int bad = 0, unique = 0;
        status = solution.p == nullptr ? ZLMERR_NO_MEMORY
                                       : cut_mod2_solve(env, m, parity, solution.p, &bad, &unique);
        if (status == 0 && bad == 0 && unique != 0) {
            const std::int32_t n = problem->data->ncols;
            for (std::int32_t j = 0; j < n && bad == 0; ++j) {
                // Columns outside the system, meaning fixed ones, the -2 columns and those in no
                // parity row, keep their bounds.
                if (map[j] < 0) continue;
                const double x = solution[map[j]];
                // The half unit of slack compares 0-1 values without being upset by rounding in
                // the bounds. A column with upper bound 0.3 and solution 1 fails, as 1 > 0.8.
                // Columns handled earlier in the loop are already fixed by then, so the bounds
                // mean nothing once *infeasible is 1.
                if (x > ub[j] + 0.5 || x < lb[j] - 0.5) {
                    bad = 1;
                    break;
                }
                lb[j] = ub[j] = x;
            }
            clk_charge(clk_current(env), 4 * static_cast<std::uint64_t>(n));
        }
        // On a failed solve *infeasible stays 0, so a limit or memory status is not mistaken for a
        // proof.
        if (status == 0) *infeasible = bad;
    }
    // Reached on success and failure alike; pointers that were never filled are still null here.
    cut_mod2_matrix_free(env, &m);
    mem_free_env(env, &map);
    mem_free_env(env, &parity);
    return status;
}

int cut_parity_fix_root(zlmenv* env, const zlmlp* problem, mip_solve_state* state) {
    // Without global bounds there is nowhere to record a fixing, so the call is a successful
    // no-op.
    if (state == nullptr || state->global_lb == nullptr || state->global_ub == nullptr) return 0;
    cut_parity_rows* record = nullptr;
    int status = cut_parity_rows_detect(env, problem, &record);
    int infeasible = 0;
    if (status == 0 && cut_parity_rows_present(record))
        status = cut_parity_fix_bounds(env, record, problem, state->global_lb, state->global_ub, &infeasible);
    cut_parity_rows_free(env, &record);
    // Contradictory parities mean the current bounds hold no solution. If an incumbent is already
    // stored, nothing remains to beat it and the search ends as optimal; otherwise the problem is
    // infeasible.
    if (status == 0 && infeasible != 0)
        status = state->incumbents != nullptr && inc_has_incumbent(state->incumbents) ? ZLMMIP_OPTIMAL
                                                                                        : ZLMMIP_INFEASIBLE;
    return status;
}

}  // namespace zelmo
