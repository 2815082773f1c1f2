// The conflict refiner's result block and the queries that read it.
#include <cstring>

#include "analysis/conflict/conflict.hpp"
#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr std::uint64_t kAlign = 16;

std::uint64_t align_up(std::uint64_t v) { return (v + kAlign - 1) & ~(kAlign - 1); }

// Adds an array of count elements of size bytes at the next 16-byte
// boundary; false on overflow.
bool add_array(std::uint64_t* total, std::uint64_t* offset, std::uint64_t size, std::int64_t count) {
    std::uint64_t bytes = 0;
    if (count < 0 || !mem_size_add1(&bytes, size, static_cast<std::uint64_t>(count))) return false;
    const std::uint64_t at = align_up(*total);
    if (at < *total || at + bytes < at) return false;
    *offset = at;
    *total = at + bytes;
    return true;
}

bool is_bound(int kind) { return kind == ZLM_CON_LOWER_BOUND || kind == ZLM_CON_UPPER_BOUND; }

// The column status of a bound member on its own: possible (0) and definite
// (3) memberships name the side, the rest is copied.
int bound_status(int kind, int s) {
    const bool lower = kind == ZLM_CON_LOWER_BOUND;
    if (s == ZLM_CONFLICT_POSSIBLE_MEMBER) return lower ? ZLM_CONFLICT_POSSIBLE_LB : ZLM_CONFLICT_POSSIBLE_UB;
    if (s == ZLM_CONFLICT_MEMBER) return lower ? ZLM_CONFLICT_LB : ZLM_CONFLICT_UB;
    return s;
}

// Two sides of one column merged: L the lower side's status, U the upper's.
int merge_sides(int lo, int up) {
    const bool up_definite = up == 3 || up == 5, up_possible = up == 0 || up == 2;
    if (lo == 3 || lo == 4) return up_definite ? 3 : up_possible ? 0 : 4;
    if (lo == 0 || lo == 1) return up_definite || up_possible ? 0 : 1;
    return up_definite ? 5 : up_possible ? 2 : -1;
}

// The common scan of the readers: rows in member order, columns in the
// order of their first bound member with their sides merged. map holds
// ncols entries of -1; outputs may be NULL.
void scan_members(const conflict_record* c, std::int32_t* map, int* rowind, int* rowstat, int* nrows,
                  int* colind, int* colstat_out, std::int32_t* colstat, int* ncols, detclock* counter) {
    int nr = 0, nc = 0;
    std::uint64_t work = 0;
    for (std::int64_t g = 0; g < c->group_count; ++g) {
        const int s = c->group_status[g];
        if (s == ZLM_CONFLICT_EXCLUDED) continue;
        const std::int64_t end = g + 1 < c->group_count ? c->begin[g + 1] : c->member_count;
        for (std::int64_t k = c->begin[g]; k < end; ++k) {
            ++work;
            const int kind = c->kind[k];
            const std::int32_t i = c->index[k];
            if (kind == ZLM_CON_LINEAR) {
                if (rowind != nullptr) rowind[nr] = i;
                if (rowstat != nullptr) rowstat[nr] = s >= 3 && s <= 5 ? ZLM_CONFLICT_MEMBER : ZLM_CONFLICT_POSSIBLE_MEMBER;
                ++nr;
            } else if (is_bound(kind)) {
                if (map[i] < 0) {
                    map[i] = nc;
                    if (colind != nullptr) colind[nc] = i;
                    colstat[nc] = bound_status(kind, s);
                    ++nc;
                } else {
                    const int cur = colstat[map[i]];
                    colstat[map[i]] = kind == ZLM_CON_LOWER_BOUND ? merge_sides(s, cur) : merge_sides(cur, s);
                }
            }
        }
    }
    if (colstat_out != nullptr) std::memcpy(colstat_out, colstat, sizeof(int) * static_cast<std::size_t>(nc));
    if (nrows != nullptr) *nrows = nr;
    if (ncols != nullptr) *ncols = nc;
    clk_charge(counter, 3 * work + 2 * static_cast<std::uint64_t>(nr + nc));
}

// The readers' shared set-up: the column map (ncols entries of -1) and a
// status array of the same length.
int scan(zlmenv* env, zlmlp* lp, int* rowind, int* rowstat, int* nrows, int* colind, int* colstat, int* ncols) {
    const conflict_record* c = lp->conflict;
    if (c == nullptr) return ZLMERR_NO_CONFLICT;
    const std::int32_t n = lp_num_cols(env, lp);
    mem_allocator* a = env_allocator(env);
    std::int32_t* map = blk_alloc<std::int32_t>(a, 2 * static_cast<std::int64_t>(n));
    if (map == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) map[j] = -1;
    detclock* counter = clk_current(env);
    clk_charge(counter, static_cast<std::uint64_t>(n));
    scan_members(c, map, rowind, rowstat, nrows, colind, colstat, map + n, ncols, counter);
    mem_free(a, map);
    return 0;
}

// The API checks of the counting readers: environment, problem, flush.
int open_problem(zlmenv* env, zlmlp* lp, zlmlp** base) {
    int st = api_check_env_lp_base(env, lp, base);
    if (st == 0) st = chg_flush(env, *base);
    return st;
}

std::int32_t count(zlmenv* env, zlmlp* lp, int* status, bool rows) {
    zlmlp* base = nullptr;
    int nr = 0, nc = 0;
    int st = open_problem(env, lp, &base);
    if (st == 0) st = scan(env, base, nullptr, nullptr, &nr, nullptr, nullptr, &nc);
    if (st != 0) {
        int shown = st;
        err_report(env, &shown);
    }
    if (status != nullptr) *status = st;
    return st != 0 ? 0 : rows ? nr : nc;
}

}  // namespace

conflict_record* confl_record_build(zlmenv* env, zlmlp* lp, int status, int algorithm, bool guessed,
                                    std::uint64_t iterations, const confl_groups& groups,
                                    const std::int32_t* group_status, int* error) {
    *error = 0;
    if (status == ZLM_STAT_CONFLICT_FEASIBLE) return nullptr;
    const std::int64_t g = groups.group_count, m = groups.member_count;
    std::uint64_t total = sizeof(conflict_record), off_pref = 0, off_beg = 0, off_idx = 0, off_kind = 0,
                  off_stat = 0;
    if (!add_array(&total, &off_pref, sizeof(double), g) || !add_array(&total, &off_beg, sizeof(std::int64_t), g) ||
        !add_array(&total, &off_idx, sizeof(std::int32_t), m) || !add_array(&total, &off_kind, 1, m) ||
        !add_array(&total, &off_stat, sizeof(std::int32_t), g)) {
        *error = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(mem_alloc(env_allocator(env), total));
    if (block == nullptr) {
        *error = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    auto* c = reinterpret_cast<conflict_record*>(block);
    c->status = status;
    c->algorithm = algorithm;
    c->iterations = iterations;
    c->tests = 0;
    c->group_count = g;
    c->member_count = m;
    c->pref = reinterpret_cast<double*>(block + off_pref);
    c->begin = reinterpret_cast<std::int64_t*>(block + off_beg);
    c->index = reinterpret_cast<std::int32_t*>(block + off_idx);
    c->kind = reinterpret_cast<char*>(block + off_kind);
    c->group_status = reinterpret_cast<std::int32_t*>(block + off_stat);
    if (g > 0) {
        std::memcpy(c->pref, groups.pref, sizeof(double) * static_cast<std::size_t>(g));
        std::memcpy(c->begin, groups.begin, sizeof(std::int64_t) * static_cast<std::size_t>(g));
        std::memcpy(c->group_status, group_status, sizeof(std::int32_t) * static_cast<std::size_t>(g));
    }
    if (m > 0) {
        std::memcpy(c->index, groups.index, sizeof(std::int32_t) * static_cast<std::size_t>(m));
        std::memcpy(c->kind, groups.kind, static_cast<std::size_t>(m));
    }
    // Only a conflict proven by solves (full ones, or node-limited ones
    // that never stopped at their budget) or an IIS of a continuous problem
    // keeps definite statuses; the others say "possibly", and so does one
    // where some test counted as possibly feasible on a guess.
    const bool definite = !guessed && (algorithm == 5 || algorithm == 6 || algorithm == 7 ||
                                       (algorithm == 4 && (lp->probtype == 0 || lp->probtype == 5)));
    // Nor is such a conflict known to be minimal: a member that propagation,
    // presolve, a node-limited search or the continuous relaxation's IIS
    // could not do without may still be one the problem can lose (FAST mode
    // on itest2 kept a lower bound the rows alone contradict).
    if (!definite && status == ZLM_STAT_CONFLICT_MINIMAL) c->status = ZLM_STAT_CONFLICT_ABORT_CONTRADICTION;
    // A contradiction (the full solver did not reproduce an infeasibility
    // the search built on) leaves every member's proof in doubt as well.
    if (!definite || c->status == ZLM_STAT_CONFLICT_ABORT_CONTRADICTION) confl_record_possible(c);
    clk_charge(clk_current(env), static_cast<std::uint64_t>(g + m));
    return c;
}

void confl_record_possible(conflict_record* c) {
    for (std::int64_t k = 0; k < c->group_count; ++k) {
        const int s = c->group_status[k];
        c->group_status[k] = s == 4 || s == 1   ? ZLM_CONFLICT_POSSIBLE_LB
                             : s == 5 || s == 2 ? ZLM_CONFLICT_POSSIBLE_UB
                             : s == -1          ? ZLM_CONFLICT_EXCLUDED
                                                : ZLM_CONFLICT_POSSIBLE_MEMBER;
    }
}

void conflict_free(zlmenv* env, conflict_record** conflict) {
    if (conflict == nullptr || *conflict == nullptr) return;
    mem_free(env_allocator(env), *conflict);
    *conflict = nullptr;
}

int conflict_exists(zlmenv* env, const zlmlp* lp) {
    if (!env_is_valid(env)) {
        int st = ZLMERR_NO_ENVIRONMENT;
        err_report(env, &st);
        return 0;
    }
    return lp->conflict != nullptr ? 1 : 0;
}

std::int32_t conflict_num_rows(zlmenv* env, zlmlp* lp, int* status) { return count(env, lp, status, true); }
std::int32_t conflict_num_cols(zlmenv* env, zlmlp* lp, int* status) { return count(env, lp, status, false); }

int conflict_get(zlmenv* env, zlmlp* lp, int* confstat, int* rowind, int* rowstat, int* nrows, int* colind,
                 int* colstat, int* ncols) {
    if (confstat != nullptr) *confstat = lp->status < 0 ? 0 : lp->status;
    return scan(env, lp, rowind, rowstat, nrows, colind, colstat, ncols);
}

int conflict_get_ext(zlmenv* env, zlmlp* lp, int* grpstat, std::int64_t begin, std::int64_t end) {
    const conflict_record* c = lp->conflict;
    if (c == nullptr) return ZLMERR_NO_CONFLICT;
    if (!api_check_range(env, "ZLMgetconflictext", begin, end, 0, c->group_count)) return ZLMERR_INDEX_RANGE;
    // begin one past end asks for nothing; further past is a reversed range.
    if (begin > end + 1) return ZLMERR_INDEX_RANGE;
    if (begin > end) return 0;
    if (grpstat == nullptr) return ZLMERR_NULL_POINTER;
    for (std::int64_t k = begin; k <= end; ++k) {
        const int s = c->group_status[k];
        grpstat[k - begin] = s >= 3 && s <= 5 ? ZLM_CONFLICT_MEMBER : s >= 0 && s <= 2 ? ZLM_CONFLICT_POSSIBLE_MEMBER : s;
    }
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(end - begin + 1));
    return 0;
}

}  // namespace zelmo
