/*
 * Keeps the pricing norms of a basis alive outside the LP that produced them. They are taken from
 * the LP's basis, may then be copied, packed to bytes, unpacked or trimmed after deletions, and
 * are handed back to an LP later. A record owns its four arrays, and its counts say how many
 * entries are in use, so the two setters store a count only once the arrays exist. Creation,
 * copying and unpacking go through those setters. Size, pack and unpack share one byte layout and
 * must change together.
 */
#include "mip/incumbents/sol_record.hpp"

#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Gives *p room for n entries and fills it from src; a null src leaves the filling to the caller.
// old_n must be the length *p was last given, since equal lengths are what allows the block to be
// reused.
template <class T>
int replace_array(zlmenv* env, T** p, std::int32_t old_n, std::int32_t n, const T* src) {
    mem_allocator* a = env_allocator(env);
    // Length 0 is kept as a null pointer, so a null after the allocation below can only mean that
    // memory ran out.
    if (n == 0) {
        mem_free_and_null(a, p);
        return 0;
    }
    if (*p == nullptr || old_n != n) {
        mem_free_and_null(a, p);
        *p = blk_alloc<T>(a, n);
        if (*p == nullptr) return ZLMERR_NO_MEMORY;
    }
    if (src != nullptr) std::memcpy(*p, src, sizeof(T) * static_cast<std::size_t>(n));
    return 0;
}

// Copies bytes instead of storing through a T*, because the target may be misaligned: after the
// 12-byte header the first double already sits at offset 12.
template <class T>
void put(char*& at, const T* src, std::int32_t n) {
    if (n <= 0) return;
    std::memcpy(at, src, sizeof(T) * static_cast<std::size_t>(n));
    at += sizeof(T) * static_cast<std::size_t>(n);
}

// The reading twin of put; an empty array has no storage to copy into.
template <class T>
void take(const char*& at, T* dst, std::int32_t n) {
    if (n <= 0) return;
    std::memcpy(dst, at, sizeof(T) * static_cast<std::size_t>(n));
    at += sizeof(T) * static_cast<std::size_t>(n);
}

// Removes entries lo..hi of an array of n (n shrinks).
template <class T>
void cut_range(T* a, std::int32_t* n, std::int32_t lo, std::int32_t hi) {
    if (a == nullptr || hi < 0 || lo > hi || lo >= *n) return;
    hi = std::min(hi, *n - 1);
    // The tail may overlap its destination, hence memmove. With n = 6 and range 2..3, entries 4
    // and 5 move to 2 and 3 and n becomes 4.
    std::memmove(a + lo, a + hi + 1, sizeof(T) * static_cast<std::size_t>(*n - hi - 1));
    *n -= hi - lo + 1;
}

}  // namespace

sol_record* sol_record_alloc(zlmenv* env) {
    return static_cast<sol_record*>(mem_env_calloc(env, 1, sizeof(sol_record)));
}

// Drops the pointers without freeing them; arrays this record still owns must be released or
// handed over first.
void sol_record_clear(sol_record* rec) {
    if (rec != nullptr) *rec = sol_record{};
}

void sol_record_free(zlmenv* env, sol_record** rec) {
    if (rec == nullptr || *rec == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &(*rec)->dual_heads);
    mem_free_and_null(a, &(*rec)->dual_norms);
    mem_free_and_null(a, &(*rec)->col_norms);
    mem_free_and_null(a, &(*rec)->row_norms);
    mem_free_and_null(a, rec);
}

// Norms and heads share one count, so they stand or fall together: if the second allocation fails,
// the first array goes too and the dual part becomes empty.
int sol_record_set_dual(zlmenv* env, sol_record* rec, std::int32_t count, const double* norms,
                        const std::int32_t* heads) {
    const std::int32_t old = rec->dual_count;
    if (replace_array(env, &rec->dual_norms, old, count, norms) != 0 ||
        replace_array(env, &rec->dual_heads, old, count, heads) != 0) {
        mem_free_env(env, &rec->dual_norms);
        mem_free_env(env, &rec->dual_heads);
        rec->dual_count = 0;
        return ZLMERR_NO_MEMORY;
    }
    rec->dual_count = count;
    return 0;
}

int sol_record_set_primal(zlmenv* env, sol_record* rec, std::int32_t col_count, const double* col_norms,
                          std::int32_t row_count, const double* row_norms) {
    if (replace_array(env, &rec->col_norms, rec->col_count, col_count, col_norms) != 0 ||
        replace_array(env, &rec->row_norms, rec->row_count, row_count, row_norms) != 0) {
        mem_free_env(env, &rec->col_norms);
        mem_free_env(env, &rec->row_norms);
        rec->col_count = 0;
        rec->row_count = 0;
        return ZLMERR_NO_MEMORY;
    }
    rec->col_count = col_count;
    rec->row_count = row_count;
    return 0;
}

sol_record* sol_record_copy(zlmenv* env, const sol_record* rec) {
    if (rec == nullptr) return nullptr;
    sol_record* out = sol_record_alloc(env);
    if (out == nullptr) return nullptr;
    if (sol_record_set_dual(env, out, rec->dual_count, rec->dual_norms, rec->dual_heads) != 0 ||
        sol_record_set_primal(env, out, rec->col_count, rec->col_norms, rec->row_count, rec->row_norms) != 0)
        sol_record_free(env, &out);
    return out;
}

void sol_record_create(zlmenv* env, zlmlp* lp, int mode, sol_record** rec) {
    const bool want_primal = mode != 0 || param_int(env, ZLM_PARAM_PPRIIND) == 2;
    const int dpri = param_int(env, ZLM_PARAM_DPRIIND);
    const bool want_dual = mode != 0 || dpri == 2 || dpri == 3;
    // The old record goes first and is lost even when no new one can be built.
    sol_record_free(env, rec);
    sol_record* r = nullptr;
    bool failed = false;
    if (want_dual && lp_has_dnorms(lp)) {
        r = sol_record_alloc(env);
        const lp_basis* b = lp->basis;
        failed = r == nullptr || sol_record_set_dual(env, r, b->ndnorm, b->dnorm, b->dnorm_head) != 0;
    }
    if (!failed && want_primal && lp_has_pnorms(lp)) {
        if (r == nullptr) r = sol_record_alloc(env);
        const lp_basis* b = lp->basis;
        failed = r == nullptr ||
                 sol_record_set_primal(env, r, b->npnorm, b->pnorm, lp->data->nrows, b->pnorm_row) != 0;
    }
    if (failed) sol_record_free(env, &r);
    *rec = r;
}

int sol_record_load(zlmenv* env, zlmlp* lp, sol_record** rec) {
    sol_record* r = *rec;
    if (r == nullptr) return 0;
    const std::int32_t m = lp->data->nrows;
    int status = 0;
    // A basis has one head per row, so a count above m cannot fit this LP.
    if (r->dual_count > 0 && r->dual_count <= m)
        status = lp_copy_dnorms(env, lp, r->dual_norms, r->dual_heads, r->dual_count);
    if (status == 0 && r->col_count > 0) {
        if (m > r->row_count) {
            // Rows added since the record was saved (cuts) start with the
            // unit norm every fresh slack has; row_count keeps the saved
            // figure so that the record still describes its own relaxation.
            if (blk_resize(env_allocator(env), &r->row_norms, m) != 0) {
                sol_record_free(env, rec);
                return ZLMERR_NO_MEMORY;
            }
            // With 10 saved rows and m = 12, entries 10 and 11 become 1.0.
            for (std::int32_t i = r->row_count; i < m; ++i) r->row_norms[i] = 1.0;
        }
        if (m >= r->row_count) status = lp_copy_pnorms(env, lp, r->col_norms, r->row_norms, r->col_count);
    }
    if (status == ZLMERR_NO_MEMORY) sol_record_free(env, rec);
    // Other failures are swallowed, since a solve can start without these norms.
    return status == ZLMERR_NO_MEMORY ? status : 0;
}

// Counts of 3, 5 and 2 give 12 + 36 + 56 = 104 bytes. Widening comes before multiplying, as 12 *
// count can leave the int32 range.
std::int64_t sol_record_size(const sol_record* rec) {
    if (rec == nullptr) return 12;
    return 12 + 12 * static_cast<std::int64_t>(rec->dual_count) +
           8 * (static_cast<std::int64_t>(rec->col_count) + rec->row_count);
}

// buffer must hold sol_record_size(rec) bytes. The result points just past the record, where the
// next one can be written.
char* sol_record_pack(const sol_record* rec, char* buffer, detclock* counter) {
    const std::int32_t counts[3] = {rec != nullptr ? rec->dual_count : 0, rec != nullptr ? rec->col_count : 0,
                                    rec != nullptr ? rec->row_count : 0};
    char* at = buffer;
    put(at, counts, 3);
    if (rec == nullptr) return at;
    put(at, rec->dual_norms, rec->dual_count);
    put(at, rec->dual_heads, rec->dual_count);
    put(at, rec->col_norms, rec->col_count);
    put(at, rec->row_norms, rec->row_count);
    if (counter != nullptr)
        clk_charge(counter, static_cast<std::uint64_t>(counts[0]) + static_cast<std::uint64_t>(counts[1]) +
                                static_cast<std::uint64_t>(counts[2]));
    return at;
}

sol_record* sol_record_unpack(zlmenv* env, const char** pos, const char* end, int* status) {
    const char* p = *pos;
    std::int32_t c[3] = {0, 0, 0};
    *status = ZLMERR_BAD_ARGUMENT;
    if (end - p < 12) return nullptr;
    std::memcpy(c, p, 12);
    if (c[0] < 0 || c[1] < 0 || c[2] < 0) return nullptr;
    // Computed in 64 bits so that large counts cannot wrap and pass the length test.
    const std::int64_t body = 12 * static_cast<std::int64_t>(c[0]) + 8 * (static_cast<std::int64_t>(c[1]) + c[2]);
    if (end - p - 12 < body) return nullptr;
    *status = 0;
    // The position moves past the record before any allocation, so it has advanced even when
    // status reports no memory.
    p += 12;
    *pos = p + body;
    if (c[0] == 0 && c[1] == 0) return nullptr;
    sol_record* r = sol_record_alloc(env);
    const char* at = p;
    if (r != nullptr) {
        // The arrays are read through memcpy: the packed form is unaligned.
        if (sol_record_set_dual(env, r, c[0], nullptr, nullptr) == 0 &&
            sol_record_set_primal(env, r, c[1], nullptr, c[2], nullptr) == 0) {
            take(at, r->dual_norms, c[0]);
            take(at, r->dual_heads, c[0]);
            take(at, r->col_norms, c[1]);
            take(at, r->row_norms, c[2]);
            return r;
        }
        sol_record_free(env, &r);
    }
    *status = ZLMERR_NO_MEMORY;
    return nullptr;
}

// Compacts the dual pairs in place; kept never overtakes k, so a pair is read before its slot is
// reused. Ranges use the numbering before the deletion.
void sol_record_delete_ranges(sol_record* rec, std::int32_t r1, std::int32_t r2, std::int32_t c1,
                              std::int32_t c2, detclock* counter) {
    if (rec == nullptr) return;
    const std::int32_t nr = r2 >= 0 ? r2 - r1 + 1 : 0;
    const std::int32_t nc = c2 >= 0 ? c2 - c1 + 1 : 0;
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < rec->dual_count; ++k) {
        std::int32_t h = rec->dual_heads[k];
        if (h < 0) {
            // Head -6 means row 5; once rows 2..3 are gone it is row 3, stored as -4. The shift is
            // done on the decoded row, since subtracting from the head itself would move it the
            // wrong way.
            const std::int32_t row = -h - 1;
            if (nr > 0 && row >= r1 && row <= r2) continue;
            if (nr > 0 && row > r2) h = -(row - nr) - 1;
        } else {
            if (nc > 0 && h >= c1 && h <= c2) continue;
            if (nc > 0 && h > c2) h -= nc;
        }
        rec->dual_heads[kept] = h;
        rec->dual_norms[kept] = rec->dual_norms[k];
        ++kept;
    }
    if (counter != nullptr) clk_charge(counter, static_cast<std::uint64_t>(rec->dual_count));
    rec->dual_count = kept;
    if (nr > 0) cut_range(rec->row_norms, &rec->row_count, r1, r2);
    if (nc > 0) cut_range(rec->col_norms, &rec->col_count, c1, c2);
}

}  // namespace zelmo
