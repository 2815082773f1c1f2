// The working records of a relaxation run: the map of added columns and
// rows, the start, the saved caller's problem and its restore.
#include <algorithm>
#include <cstring>

#include "analysis/feasopt/feasopt.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Each array of a record sits behind the header on a 16-byte boundary.
std::uint64_t pad16(std::uint64_t n) { return (n + 15) & ~std::uint64_t{15}; }

// Adds n items of size s to a size sum; false on overflow.
bool size_add(std::uint64_t* total, std::int64_t n, std::uint64_t s) {
    // A negative count fails here like an overflow does, so a bad capacity ends in the callers'
    // out-of-memory exit and not in a huge unsigned size.
    if (n < 0) return false;
    const std::uint64_t limit = std::uint64_t{1} << 62;
    // The bound is tested by division because the product itself could wrap. With s = 8 it admits
    // n up to 2^62 / 9, so n * s stays below 2^62, and adding it to a total that is also below
    // 2^62 cannot wrap 64 bits.
    if (static_cast<std::uint64_t>(n) > limit / (s + 1)) return false;
    *total += pad16(static_cast<std::uint64_t>(n) * s);
    return *total < limit;
}

// Hands out the next n items of the block and moves the cursor by the padded size: five 4-byte
// integers take 20 bytes and advance it by 32. Nothing is checked against the block's end, so
// every carve needs a matching size_add made before the allocation.
template <class T>
T* carve(char** at, std::int64_t n) {
    T* p = reinterpret_cast<T*>(*at);
    *at += pad16(static_cast<std::uint64_t>(n) * sizeof(T));
    return p;
}

// These kinds index gc_count directly, whose 27 slots end at 26; a higher last kind needs a longer
// array in feasopt_saved. Slots 0 to 3 stay unused.
constexpr int kFirstGcKind = 4;
constexpr int kLastGcKind = 26;

}  // namespace

// The first six entries follow the mode values 0 to 5, so slot 3 (kFeasoptOptInf) holds the
// optimal count status. Both tables have to keep this order.
const std::int32_t kFeasoptStatusLp[8] = {ZLM_STAT_FEASIBLE_RELAXED_SUM,  ZLM_STAT_OPTIMAL_RELAXED_SUM,
                                          ZLM_STAT_FEASIBLE_RELAXED_INF,  ZLM_STAT_OPTIMAL_RELAXED_INF,
                                          ZLM_STAT_FEASIBLE_RELAXED_QUAD, ZLM_STAT_OPTIMAL_RELAXED_QUAD,
                                          ZLMMIP_ABORT_RELAXED,           ZLM_STAT_INFEASIBLE};
const std::int32_t kFeasoptStatusMip[8] = {ZLMMIP_FEASIBLE_RELAXED_SUM,  ZLMMIP_OPTIMAL_RELAXED_SUM,
                                           ZLMMIP_FEASIBLE_RELAXED_INF,  ZLMMIP_OPTIMAL_RELAXED_INF,
                                           ZLMMIP_FEASIBLE_RELAXED_QUAD, ZLMMIP_OPTIMAL_RELAXED_QUAD,
                                           ZLMMIP_ABORT_RELAXED,         ZLMMIP_INFEASIBLE};

// Fixed types such as 3 or 8 are not in feasopt_is_mip_type and so get the continuous table.
const std::int32_t* feasopt_status_table(int probtype) {
    return feasopt_is_mip_type(probtype) ? kFeasoptStatusMip : kFeasoptStatusLp;
}

// The header, the column and row arrays and group_col share one block, so a single free releases
// them. The preference and group arrays are only pointed to, not copied, and must outlive the map.
feasopt_map* feasopt_map_create(zlmenv* env, zlmlp* lp, std::int32_t col_capacity, std::int32_t row_capacity,
                                const double* rhs_pref, const double* range_pref, const double* lb_pref,
                                const double* ub_pref, const double* qc_pref, std::int32_t group_count,
                                std::int64_t member_count, const double* group_pref, const std::int64_t* group_begin,
                                const std::int32_t* member_index, const char* member_kind, int* status) {
    *status = 0;
    std::uint64_t size = pad16(sizeof(feasopt_map));
    bool ok = size_add(&size, col_capacity, sizeof(std::int32_t)) && size_add(&size, col_capacity, 1);
    // Without row capacity the row arrays stay NULL, and feasopt_map_row then refuses every index
    // because row_capacity is 0.
    if (ok && row_capacity > 0) ok = size_add(&size, row_capacity, sizeof(std::int32_t)) && size_add(&size, row_capacity, 1);
    if (ok) ok = size_add(&size, group_count, sizeof(std::int32_t));
    char* block = ok ? static_cast<char*>(mem_alloc(env_allocator(env), size)) : nullptr;
    if (block == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    auto* m = reinterpret_cast<feasopt_map*>(block);
    char* at = block + pad16(sizeof(feasopt_map));
    *m = feasopt_map{};
    m->rhs_pref = rhs_pref;
    m->range_pref = range_pref;
    m->lb_pref = lb_pref;
    m->ub_pref = ub_pref;
    m->qc_pref = qc_pref;
    m->group_count = group_count;
    m->member_count = member_count;
    m->group_pref = group_pref;
    m->group_begin = group_begin;
    m->member_index = member_index;
    m->member_kind = member_kind;
    m->col_capacity = col_capacity;
    m->row_capacity = std::max(row_capacity, 0);
    m->col_origin = carve<std::int32_t>(&at, col_capacity);
    m->col_kind = carve<char>(&at, col_capacity);
    if (row_capacity > 0) {
        m->row_origin = carve<std::int32_t>(&at, row_capacity);
        m->row_kind = carve<char>(&at, row_capacity);
    }
    m->group_col = carve<std::int32_t>(&at, group_count);
    // No column has index -1, so it marks a group that has not been given its column yet.
    std::fill(m->group_col, m->group_col + group_count, -1);
    // The minimum keeps the fill inside the arrays when the problem is larger than the capacity.
    // Entries from n on are not set here; feasopt_map_col and feasopt_map_row write them as
    // columns and rows are added.
    const std::int32_t n = std::min(lp->data->ncols, col_capacity), rows = std::min(lp->data->nrows, m->row_capacity);
    for (std::int32_t j = 0; j < n; ++j) m->col_origin[j] = j;
    std::memset(m->col_kind, 'O', static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < rows; ++i) m->row_origin[i] = i;
    if (rows > 0) std::memset(m->row_kind, 'O', static_cast<std::size_t>(rows));
    clk_charge_env(env, static_cast<std::uint64_t>(n + rows + group_count));
    return m;
}

int feasopt_map_col(feasopt_map* m, std::int32_t j, char kind, std::int32_t origin) {
    // A refused index writes nothing, so the map stays as it was; negative indices are refused in
    // the same way.
    if (j < 0 || j >= m->col_capacity) return ZLMERR_NO_MEMORY;
    m->col_kind[j] = kind;
    m->col_origin[j] = origin;
    return 0;
}

int feasopt_map_row(feasopt_map* m, std::int32_t i, char kind, std::int32_t origin) {
    if (i < 0 || i >= m->row_capacity) return ZLMERR_NO_MEMORY;
    m->row_kind[i] = kind;
    m->row_origin[i] = origin;
    return 0;
}

// Only the record itself is released, so its arrays have to lie in the same block or belong to
// someone else.
void feasopt_start_free(zlmenv* env, feasopt_start** start) { mem_free_and_null(env_allocator(env), start); }

void feasopt_start_put(feasopt_start* s, std::int32_t j, double v) {
    if (s == nullptr || s->values == nullptr) return;
    if (s->index != nullptr) {
        // A full list drops the entry without a sign to the caller, so the capacity must cover the
        // relaxation columns as well as the caller's own.
        if (s->count >= s->capacity) return;
        s->index[s->count] = j;
        s->values[s->count++] = v;
    } else if (j < s->capacity) {
        s->values[j] = v;
    }
}

double feasopt_start_value(const feasopt_start* s, std::int32_t j) {
    if (s == nullptr || s->values == nullptr) return 0.0;
    if (s->index == nullptr) return j < s->capacity ? s->values[j] : 0.0;
    // List starts hold column j at position j for the caller's columns and
    // the relaxation columns are appended in increasing order.
    if (j < s->count && s->index[j] == j) return s->values[j];
    // Searching from the end reaches the most recently appended columns first, and if a column was
    // appended twice the later value wins.
    for (std::int64_t k = s->count - 1; k >= 0; --k)
        if (s->index[k] == j) return s->values[k];
    // A column without an entry counts as 0, the same answer as for a missing start.
    return 0.0;
}

// Measures the problem, takes one block for everything, then reads the data into it. The caller's
// MIP starts are moved out last, after every read has succeeded, so a failed save leaves them in
// the problem.
feasopt_saved* feasopt_save_problem(zlmenv* env, zlmlp* lp, int* status) {
    *status = chg_flush(env, lp);
    if (*status != 0) return nullptr;
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    std::int64_t qnz = 0;
    if (n > 0 && lp_has_qobj(lp)) {
        std::int64_t nz = 0, surplus = 0;
        // This call offers no space and only asks for the size: the negative-surplus error is the
        // expected answer, and a surplus of -12 means 12 entries are needed. Any other error is a
        // real one.
        int rc = qp_get_quad(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
        if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS) {
            *status = rc;
            return nullptr;
        }
        qnz = surplus < 0 ? -surplus : 0;
    }
    std::uint64_t size = pad16(sizeof(feasopt_saved));
    // Each term has to match a carve below in count and item size. The order may differ, since
    // every array is padded on its own and the sum comes out the same.
    bool ok = size_add(&size, n, 8) && size_add(&size, n, 8) && size_add(&size, n, 8) && size_add(&size, m, 1) && size_add(&size, m, 8) &&
              size_add(&size, std::max(n, m), 4) && size_add(&size, n, 1) && size_add(&size, n, 4) &&
              size_add(&size, n, 8);
    if (ok && qnz > 0)
        ok = size_add(&size, n, 4) && size_add(&size, n, 8) && size_add(&size, qnz, 4) && size_add(&size, qnz, 8);
    char* block = ok ? static_cast<char*>(mem_alloc(env_allocator(env), size)) : nullptr;
    if (block == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    auto* s = reinterpret_cast<feasopt_saved*>(block);
    *s = feasopt_saved{};
    char* at = block + pad16(sizeof(feasopt_saved));
    s->lb = carve<double>(&at, n);
    s->ub = carve<double>(&at, n);
    s->obj = carve<double>(&at, n);
    s->rhs = carve<double>(&at, m);
    s->sense = carve<char>(&at, m);
    s->index = carve<std::int32_t>(&at, std::max(n, m));
    s->letters = carve<char>(&at, n);
    s->zero_count = carve<std::int32_t>(&at, n);
    s->zero_begin = carve<std::int64_t>(&at, n);
    for (std::int32_t k = 0; k < std::max(n, m); ++k) s->index[k] = k;
    std::fill(s->zero_count, s->zero_count + n, 0);
    std::fill(s->zero_begin, s->zero_begin + n, 0);
    s->ncols = n;
    s->nrows = m;
    s->objsense = lp->data->objsense;
    s->probtype = lp->probtype;
    int rc = lp_get_objoffset(env, lp, &s->offset);
    // q_count stays NULL when there is no Q, and feasopt_restore_objective takes that as the sign
    // that no Q has to be copied back.
    if (qnz > 0 && rc == 0) {
        s->q_count = carve<std::int32_t>(&at, n);
        s->q_begin = carve<std::int64_t>(&at, n);
        s->q_index = carve<std::int32_t>(&at, qnz);
        s->q_value = carve<double>(&at, qnz);
        s->q_nz = qnz;
        std::int64_t nz = 0, surplus = 0;
        // Counts come from neighbouring begins, with nz closing the last column: begins 0, 3, 3
        // and nz = 7 give counts 3, 0 and 4.
        rc = qp_get_quad(env, lp, &nz, s->q_begin, s->q_index, s->q_value, qnz, &surplus, 0, n - 1);
        for (std::int32_t j = 0; j < n && rc == 0; ++j)
            s->q_count[j] = static_cast<std::int32_t>((j + 1 < n ? s->q_begin[j + 1] : nz) - s->q_begin[j]);
    }
    for (int k = kFirstGcKind; k <= kLastGcKind && rc == 0; ++k) s->gc_count[k] = gc_count_of_kind_api(env, lp, k);
    if (rc == 0 && n > 0) rc = lp_get_lb(env, lp, s->lb, 0, n - 1);
    if (rc == 0 && n > 0) rc = lp_get_ub(env, lp, s->ub, 0, n - 1);
    if (rc == 0 && n > 0) rc = lp_get_obj(env, lp, s->obj, 0, n - 1);
    if (rc == 0 && m > 0) rc = lp_get_sense(env, lp, s->sense, 0, m - 1);
    if (rc == 0 && m > 0) rc = lp_get_rhs(env, lp, s->rhs, 0, m - 1);
    // The reads above stop at the first failure. Freeing the block is enough here, because the
    // arrays are carved from it and the starts have not been taken yet.
    if (rc != 0) {
        mem_free(env_allocator(env), block);
        *status = rc;
        return nullptr;
    }
    // The run installs starts of its own; the caller's wait outside.
    if (lp->mip != nullptr) {
        // The set now has one owner, the saved record. Clearing the slot keeps the run from using
        // or freeing the caller's starts.
        s->mipstarts = lp->mip->mipstarts;
        lp->mip->mipstarts = nullptr;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(3 * n + m + qnz));
    return s;
}

void feasopt_saved_starts_back(zlmenv* env, zlmlp* lp, feasopt_saved* saved, bool installed) {
    if (saved == nullptr || saved->mipstarts == nullptr) return;
    // The problem may have lost its MIP part during the run, so one is created to hold the starts.
    // If that fails there is no place for them, and they are freed as in the installed case.
    if (installed || (lp->mip == nullptr && mip_ext_create(env, lp) != 0)) {
        mst_free_set(env, &saved->mipstarts);
        return;
    }
    // Whatever starts the run left go first, since overwriting the slot would leak them.
    mst_free_set(env, &lp->mip->mipstarts);
    lp->mip->mipstarts = saved->mipstarts;
    // Ownership is back with the problem. The cleared pointer makes a later call, such as the one
    // at the end of feasopt_restore_problem, return at once.
    saved->mipstarts = nullptr;
}

namespace {

// Arrays of one entry per current column: the saved scratch when the run's
// columns are gone, else a fresh block (the restore before phase two).
template <class T>
struct per_column {
    zlmenv* env;
    T* p = nullptr;
    T* own = nullptr;
    per_column(zlmenv* e, T* saved, std::int32_t saved_n, std::int32_t n) : env(e) {
        // With 100 saved columns, n = 100 uses the saved array as it is, while n = 130 takes a
        // block of 130 that the caller must fill. A failed allocation shows as a NULL p.
        if (n <= saved_n) p = saved;
        else p = own = blk_alloc<T>(env_allocator(env), n);
    }
    // own is set only for a fresh block, so the saved arrays, which lie inside the record's block,
    // are not freed here.
    ~per_column() { mem_free_and_null(env_allocator(env), &own); }
    per_column(const per_column&) = delete;
    per_column& operator=(const per_column&) = delete;
};

}  // namespace

// Runs both with the relaxation columns still present and after their deletion. It leaves the
// saved arrays unchanged, so it can be repeated on the same record.
int feasopt_restore_objective(zlmenv* env, zlmlp* lp, const feasopt_saved* s) {
    if (s == nullptr) return 0;
    if (param_int(env, ZLM_PARAM_REDUCE) != 3) pre_free_presolve_api(env, lp);
    // Every step runs even after an earlier one failed: the first failure is
    // reported, and the rest of the problem still comes back.
    int first = lp_chg_objsen(env, lp, s->objsense);
    auto note = [&first](int rc) {
        if (first == 0) first = rc;
        return rc;
    };
    // Pending changes are flushed before the column count is read, because the arrays below are
    // sized and filled by it.
    note(chg_flush(env, lp));
    const std::int32_t n = lp->data->ncols;
    per_column<std::int32_t> ind(env, s->index, s->ncols, n);
    per_column<double> val(env, s->obj, s->ncols, n);
    per_column<std::int32_t> cnt(env, s->zero_count, s->ncols, n);
    per_column<std::int64_t> beg(env, s->zero_begin, s->ncols, n);
    if (n > 0 && (ind.p == nullptr || val.p == nullptr || cnt.p == nullptr || beg.p == nullptr)) return note(ZLMERR_NO_MEMORY);
    if (n > s->ncols) {
        for (std::int32_t j = 0; j < n; ++j) {
            ind.p[j] = j;
            // Relaxation columns that are still in the problem get a zero cost, so only the
            // caller's objective counts.
            val.p[j] = j < s->ncols ? s->obj[j] : 0.0;
            cnt.p[j] = 0;
            beg.p[j] = 0;
        }
    }
    if (n > 0) note(lp_chg_obj(env, lp, n, ind.p, val.p));
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    const int t = lp->probtype;
    int qst = 0;
    if ((t == kProbQp || t == kProbMiqp || t == kProbQcp || t == kProbMiqcp) && qp_get_num_qpnz(env, lp, &qst) > 0) {
        // Zero counts for every column replace the run's quadratic terms by an empty Q; otherwise
        // they would stay in a problem whose caller had none.
        note(qp_copy_quad(env, lp, beg.p, cnt.p, nullptr, nullptr));
        if (t == kProbQp && s->probtype != kProbQp) note(mip_chg_prob_type(env, lp, s->probtype, nullptr));
        if (t == kProbMiqp && s->probtype != kProbMiqp && s->probtype != kProbQp)
            note(mip_chg_prob_type(env, lp, kProbMilp, nullptr));
    } else if (qst != 0) {
        // The count query reports its own failure through qst. For types without a Q it was not
        // called and qst is still 0.
        note(qst);
    }
    if (s->q_count != nullptr) {
        // A linear type is raised to its quadratic counterpart before the caller's Q is copied in.
        if (lp->probtype == kProbLp) note(mip_chg_prob_type(env, lp, kProbQp, nullptr));
        else if (lp->probtype == kProbMilp) note(mip_chg_prob_type(env, lp, kProbMiqp, nullptr));
        if (n > s->ncols) {
            for (std::int32_t j = 0; j < n; ++j) {
                // Added columns become empty columns at the end of Q. With saved begins 0, 2, 4,
                // q_nz = 5 and two added columns, the begins are 0, 2, 4, 5, 5 and the counts 2,
                // 2, 1, 0, 0.
                beg.p[j] = j < s->ncols ? s->q_begin[j] : s->q_nz;
                cnt.p[j] = j < s->ncols ? s->q_count[j] : 0;
            }
            note(qp_copy_quad(env, lp, beg.p, cnt.p, s->q_index, s->q_value));
        } else {
            note(qp_copy_quad(env, lp, s->q_begin, s->q_count, s->q_index, s->q_value));
        }
    }
    note(lp_chg_objoffset(env, lp, s->offset));
    return first;
}

// Relies on the run appending its items behind the caller's: cutting each tail back to the saved
// count leaves the caller's items, and their changed data is then written back from the record.
int feasopt_restore_problem(zlmenv* env, zlmlp* lp, feasopt_saved** saved_p) {
    if (saved_p == nullptr || *saved_p == nullptr) return 0;
    feasopt_saved* s = *saved_p;
    int first = 0;
    auto note = [&first](int rc) {
        if (first == 0) first = rc;
        return rc;
    };
    if (lp->data != nullptr) {
        // The status is read before the edits and stored again after them, so it leaves this
        // function as it came in.
        const int status = lp->status;
        if (lp->data->cache != nullptr) chg_cache_reset(env, lp->data->cache);
        // The deletions take scratch memory of their own; a refusal is
        // tried once more, so that one short moment of memory does not
        // leave the run's columns in the caller's problem.
        for (int attempt = 0; attempt < 2; ++attempt) {
            int rc = 0;
            for (int k = kFirstGcKind; k <= kLastGcKind; ++k) {
                const int now = gc_count_of_kind_api(env, lp, k);
                // With 2 constraints of a kind saved and 5 present, indices 2 to 4 go. The counts
                // are read anew in each attempt, so a second one continues from what the first
                // already removed.
                if (now > s->gc_count[k] && rc == 0) rc = gc_delete(env, lp, k, s->gc_count[k], now - 1);
            }
            // Rows wait until the general constraints are gone, and columns until the rows are; a
            // failure skips what follows within the attempt.
            if (rc == 0 && lp->data->nrows > s->nrows) rc = lp_del_rows(env, lp, s->nrows, lp->data->nrows - 1);
            if (rc == 0 && lp->data->ncols > s->ncols) rc = lp_del_cols(env, lp, s->ncols, lp->data->ncols - 1);
            note(rc);
            if (rc == 0) break;
        }
        // Each later step is tried twice as well, for the same reason.
        auto twice = [&](auto step) {
            int rc = step();
            // Only the last result reaches note, so a step that succeeds on its repeat leaves no
            // error behind.
            if (rc != 0) rc = step();
            return note(rc);
        };
        twice([&] { return feasopt_restore_objective(env, lp, s); });
        // Restoring the objective can itself change the type, so the caller's type is set after
        // it.
        twice([&] { return lp->probtype != s->probtype ? mip_chg_prob_type(env, lp, s->probtype, nullptr) : 0; });
        const std::int32_t n = s->ncols, m = s->nrows;
        // Right-hand sides and senses are written only when the row count is back at the saved m;
        // the bounds below ask the same of the columns.
        if (m > 0 && lp->data->nrows == m) twice([&] { return lp_chg_rhs(env, lp, m, s->index, s->rhs); });
        if (m > 0 && lp->data->nrows == m) twice([&] { return lp_chg_sense(env, lp, m, s->index, s->sense); });
        if (n > 0 && lp->data->ncols == n) {
            twice([&] {
                // The letters array serves both bound steps, so each fills it inside its own step
                // and a repeat starts from the right letters.
                std::memset(s->letters, 'L', static_cast<std::size_t>(n));
                return lp_chg_bds(env, lp, n, s->index, s->letters, s->lb);
            });
            twice([&] {
                std::memset(s->letters, 'U', static_cast<std::size_t>(n));
                return lp_chg_bds(env, lp, n, s->index, s->letters, s->ub);
            });
        }
        twice([&] { return chg_flush(env, lp); });
        clk_charge_env(env, static_cast<std::uint64_t>(2 * n + m));
        lp->status = status;
    }
    // A failed restore still gives the caller its starts back.
    feasopt_saved_starts_back(env, lp, s, false);
    // The starts were settled just above, and the arrays lie in this block, so one free ends the
    // record even when a step failed.
    mem_free(env_allocator(env), s);
    *saved_p = nullptr;
    return first;
}

}  // namespace zelmo
