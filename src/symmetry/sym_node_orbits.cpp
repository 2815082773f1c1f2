// Orbits of columns at a node: within a pattern two blocks stay
// exchangeable while their columns carry equal key values (the node's lower
// bounds) position by position; a column's orbit is the columns at its
// position in the blocks exchangeable with its own, in every pattern it lies
// in, closed over the columns that lie in several patterns. The group is
// read-only; each thread takes its mark array from its own arena.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "runtime/arena.hpp"
#include "runtime/detclock.hpp"
#include "symmetry/sym_group.hpp"

namespace zelmo {

namespace {

// Scaled keys up to 1e-10 apart count as equal, so 0 and 5e-11 keep two blocks exchangeable while
// 0 and 1e-9 part them.
constexpr double kKeyTol = 1e-10;
// Start value of the running minima. An orbit that adds no column leaves it standing, and the
// callers copy a result out only when it is smaller than what they hold.
constexpr double kNoMinimum = 1e75;

double scaled(const double* v, const double* scale, std::int32_t c) { return scale != nullptr ? v[c] / scale[c] : v[c]; }

// Blocks f and b must both belong to pattern k. The first differing position ends the test, and
// units grows by one per position compared, so the clock is charged for the work really done.
bool blocks_agree(const sym_group* g, std::int32_t k, std::int32_t f, std::int32_t b, const double* key,
                  const double* scale, std::uint64_t* units) {
    const std::int32_t len = g->block_len[k];
    const std::int32_t* bf = g->cols + g->start[k] + static_cast<std::int64_t>(f) * len;
    const std::int32_t* bb = g->cols + g->start[k] + static_cast<std::int64_t>(b) * len;
    for (std::int32_t l = 0; l < len; ++l) {
        ++*units;
        if (std::fabs(scaled(key, scale, bf[l]) - scaled(key, scale, bb[l])) > kKeyTol) return false;
    }
    return true;
}

// The walk over a growing list: entries from `from` that lie in two or more
// places of the group are expanded in turn.
void closed_walk(const sym_group* g, const double* key, const double* min_source, const double* scale,
                 unsigned char* marks, std::int32_t from, std::int32_t* list, std::int32_t* end, double* minimum,
                 detclock* ticks) {
    // The end is read again on each pass because the expansion below appends to the same list. The
    // marks keep a column from entering twice, and that is what brings the walk to an end.
    for (std::int32_t q = from; q < *end; ++q) {
        const std::int32_t d = list[q];
        // A column with one place was reached through that very place, so expanding it would only
        // go over the same pattern again.
        if (g->col_begin[d] + 1 >= g->col_begin[d + 1]) continue;
        // The expansion resets the minimum it is given, so it gets a local one that is then folded
        // into the running value.
        double m = kNoMinimum;
        sym_orbit_expand(g, key, min_source, scale, marks, d, list, end, &m, ticks);
        if (m < *minimum) *minimum = m;
    }
    clk_charge(ticks, static_cast<std::uint64_t>(*end - from));
}

// A zero-filled byte per column from the thread's arena.
int take_marks(zlmenv* env, const sym_group* g, unsigned char** marks) {
    void* p = nullptr;
    const int rc = mem_arena_alloc(env, env->arena, &p, static_cast<std::uint64_t>(g->n_cols) + 1, 1);
    *marks = static_cast<unsigned char*>(p);
    return rc;
}

}  // namespace

// Appends the columns exchangeable with the given one in one step; column itself is not meant to
// be listed. When marks are in use the caller marks it first, or an overlapping pattern could
// bring it back. Marks may be null when each column has a single place.
void sym_orbit_expand(const sym_group* group, const double* key, const double* min_source, const double* scale,
                      unsigned char* marks, std::int32_t column, std::int32_t* list, std::int32_t* end,
                      double* minimum, detclock* ticks) {
    *minimum = kNoMinimum;
    if (column < 0 || column >= group->n_cols) return;
    std::uint64_t units = 0;
    for (std::int64_t o = group->col_begin[column]; o < group->col_begin[column + 1]; ++o) {
        const std::int32_t k = group->occ_pattern[o], f = group->occ_block[o], p = group->occ_pos[o];
        const std::int32_t len = group->block_len[k];
        for (std::int32_t b = 0; b < group->blocks[k]; ++b) {
            if (b == f) continue;
            // Blocks lie one after another: with start 10, length 3, block 2 and position 1 the
            // index is 10 + 2 * 3 + 1 = 17.
            const std::int32_t d = group->cols[group->start[k] + static_cast<std::int64_t>(b) * len + p];
            ++units;
            // The mark is looked at before the keys, which saves comparing whole blocks for a
            // column that is listed already.
            if (marks != nullptr && marks[d] != 0) continue;
            if (!blocks_agree(group, k, f, b, key, scale, &units)) continue;
            list[(*end)++] = d;
            if (marks != nullptr) marks[d] = 1;
            if (min_source != nullptr) {
                const double v = scaled(min_source, scale, d);
                if (v < *minimum) *minimum = v;
            }
        }
    }
    clk_charge(ticks, units);
}

// Orbit i fills orbit_list from ends[i - 1], or 0 for the first, up to ends[i], without the
// queried column. An entry of minima is only ever lowered, so the caller fills it beforehand. The
// group must be present, since its fields are read at once.
int orbital_fixing(zlmenv* env, const sym_group* group, const double* key, const double* min_source,
                   const double* scale, std::int32_t count, const std::int32_t* columns, std::int32_t* orbit_list,
                   std::int32_t* ends, double* minima) {
    detclock* ticks = clk_current(env);
    std::int32_t end = 0;
    // With one query and no overlaps no column can turn up twice, so the mark array is not needed.
    if (group->overlapping == 0 && count == 1) {
        double m = kNoMinimum;
        sym_orbit_expand(group, key, min_source, scale, nullptr, columns[0], orbit_list, &end, &m, ticks);
        ends[0] = end;
        if (minima != nullptr && min_source != nullptr && m < minima[0]) minima[0] = m;
        return 0;
    }
    unsigned char* marks = nullptr;
    if (int rc = take_marks(env, group, &marks); rc != 0) return rc;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t c = columns[i];
        // A column out of range or already met gets an empty range and keeps its minimum. If 3 and
        // 7 share an orbit, the query 3, 7 lists 7 under 3 and nothing under 7.
        if (c < 0 || c >= group->n_cols || marks[c] != 0) {
            ends[i] = end;
            continue;
        }
        marks[c] = 1;
        const std::int32_t from = end;
        double m = kNoMinimum;
        sym_orbit_expand(group, key, min_source, scale, marks, c, orbit_list, &end, &m, ticks);
        closed_walk(group, key, min_source, scale, marks, from, orbit_list, &end, &m, ticks);
        if (minima != nullptr && min_source != nullptr && m < minima[i]) minima[i] = m;
        ends[i] = end;
    }
    // Queried columns are marked without being listed, so their marks are cleared by a loop of
    // their own.
    for (std::int32_t i = 0; i < count; ++i)
        if (columns[i] >= 0 && columns[i] < group->n_cols) marks[columns[i]] = 0;
    for (std::int32_t q = 0; q < end; ++q) marks[orbit_list[q]] = 0;
    clk_charge(ticks, static_cast<std::uint64_t>(count + end));
    void* p = marks;
    mem_arena_free(env->arena, &p);
    return 0;
}

// Here the list starts with the column itself, even when there is no group or the column is out of
// range, so the count is at least 1.
int sym_column_orbit(zlmenv* env, const sym_group* group, const double* key, std::int32_t column,
                     std::int32_t* out_count, std::int32_t* out) {
    out[0] = column;
    *out_count = 1;
    if (sym_group_present(group) == 0 || column < 0 || column >= group->n_cols) return 0;
    detclock* ticks = clk_current(env);
    std::int32_t end = 1;
    double m = kNoMinimum;
    if (group->overlapping == 0) {
        sym_orbit_expand(group, key, nullptr, nullptr, nullptr, column, out, &end, &m, ticks);
        *out_count = end;
        return 0;
    }
    unsigned char* marks = nullptr;
    if (int rc = take_marks(env, group, &marks); rc != 0) return rc;
    marks[column] = 1;
    sym_orbit_expand(group, key, nullptr, nullptr, marks, column, out, &end, &m, ticks);
    // The walk starts at entry 1 because entry 0, the column itself, has just been expanded.
    closed_walk(group, key, nullptr, nullptr, marks, 1, out, &end, &m, ticks);
    for (std::int32_t q = 0; q < end; ++q) marks[out[q]] = 0;
    void* p = marks;
    mem_arena_free(env->arena, &p);
    *out_count = end;
    return 0;
}

}  // namespace zelmo
