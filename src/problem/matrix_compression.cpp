// Packing the unpresolved problem's large arrays during a solve on its
// presolved copy. Only the used parts are packed, after the free matrix
// storage and the name-store tails are zeroed so that they pack well and
// restore to known values; restored arrays get their full capacity back so
// later growth needs no reallocation.
#include "problem/matrix_compression.hpp"

#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/word_stream.hpp"

namespace zelmo {

namespace {

constexpr int kParamIdSimplexDisplay = 1019;
constexpr double kMegabyte = 1048576.0;

void* field_get(void* field) {
    void* p;
    std::memcpy(&p, field, sizeof p);
    return p;
}
void field_put(void* field, void* p) { std::memcpy(field, &p, sizeof p); }

// Name pointers become offset + 1 into their store while packed (NULL stays
// NULL, so a missing name survives), and back again on restore.
std::uint64_t names_to_offsets(char** names, std::int32_t n, const char* store) {
    for (std::int32_t i = 0; i < n; ++i)
        if (names[i] != nullptr)
            names[i] = reinterpret_cast<char*>(static_cast<std::intptr_t>(names[i] - store) + 1);
    return static_cast<std::uint64_t>(n > 0 ? n : 0);
}
void offsets_to_names(char** names, std::int32_t n, char* store) {
    for (std::int32_t i = 0; i < n; ++i)
        if (names[i] != nullptr) names[i] = store + (reinterpret_cast<std::intptr_t>(names[i]) - 1);
}

// The used length of a name store: one past the last name's end (its NUL),
// with the three bytes after it zeroed so the last partial word is defined.
std::int64_t used_name_bytes(char* const* names, std::int32_t n, char* store, std::int64_t size,
                             std::uint64_t* work) {
    std::int64_t u = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (names[i] == nullptr) continue;
        const std::int64_t len = static_cast<std::int64_t>(std::strlen(names[i]));
        const std::int64_t end = (names[i] - store) + len;
        if (end > u) u = end;
        *work += static_cast<std::uint64_t>(len);
    }
    const std::int64_t v = u + 1 < size ? u + 1 : size;
    const std::int64_t z = v + 3 < size ? v + 3 : size;
    if (z > v) std::memset(store + v, 0, static_cast<std::size_t>(z - v));
    return v;
}

// Clears every matrix position outside the columns: between one column's
// end and the next one's start, and past the last end. Columns are stored
// in column order; should they ever not be, only the part past the largest
// end is known to be free.
std::uint64_t clear_free_matrix(lp_data* d, std::int64_t last_end) {
    const std::int32_t n = d->ncols_rng;
    std::uint64_t cleared = 0;
    auto clear = [&](std::int64_t from, std::int64_t to) {
        if (to <= from) return;
        std::memset(d->matind + from, 0, sizeof(std::int32_t) * static_cast<std::size_t>(to - from));
        std::memset(d->matval + from, 0, sizeof(double) * static_cast<std::size_t>(to - from));
        cleared += static_cast<std::uint64_t>(to - from);
    };
    bool ordered = true;
    for (std::int32_t j = 1; ordered && j < n; ++j)
        ordered = d->matbeg[j] >= d->matbeg[j - 1] + d->matcnt[j - 1];
    if (ordered)
        for (std::int32_t j = 0; j + 1 < n; ++j) clear(d->matbeg[j] + d->matcnt[j], d->matbeg[j + 1]);
    clear(last_end, d->nzcap);
    return cleared;
}

void free_recorded(zlmenv* env, lp_pack_rec* rec, std::int32_t from) {
    for (std::int32_t i = from; i < rec->npacked; ++i) mem_free_env(env, &rec->packed[i]);
    rec->npacked = 0;
}

// A restore that ran out of memory: P takes the empty "error" problem's
// data and becomes invalid, so that every later call reports 1009 and
// freeing it works; the emptied remains go with the placeholder record.
int fail_restore(zlmenv* env, zlmlp* lp, lp_pack_rec* rec, std::int32_t from) {
    free_recorded(env, rec, from);
    zlmlp* ph = rec->placeholder;
    rec->placeholder = nullptr;
    zlmlp* const origin = lp->origin;
    zlmlp* const user_origin = lp->user_origin;
    // The name arrays may still hold offsets; destroying frees them unread.
    zlmlp* keep = lp;
    lp_destroy(env, &keep, 0);
    zlmlp tmp = *lp;
    *lp = *ph;
    *ph = tmp;
    ph->self = ph;
    ph->origin = ph;
    ph->user_origin = ph;
    lp->self = nullptr;
    lp->origin = origin;
    lp->user_origin = user_origin;
    lp_free(env, &ph);
    return ZLMERR_DECOMPRESSION;
}

}  // namespace

void lp_zero_int(std::int32_t* p) { *p = 0; }

void lp_pack_array(zlmenv* env, lp_pack_rec* rec, void* field, std::int64_t a, std::int64_t c) {
    void* array = field_get(field);
    if (array == nullptr || rec->npacked >= kPackMaxArrays) return;
    rec->orig_bytes += static_cast<double>(a);
    rec->packed_bytes += static_cast<double>(a);
    void* buf = mem_env_alloc_array<unsigned char>(env, a + kWordsMinInput);
    if (buf == nullptr) return;
    std::int64_t e = a + 1;
    words_compress(env, a, array, &e, buf);
    if (e >= a) {
        mem_free_env(env, &buf);
        return;
    }
    // Shrinking cannot fail in a way that matters: the larger block is kept.
    if (void* small = mem_env_realloc(env, buf, static_cast<std::uint64_t>(e > 0 ? e : 1)); small != nullptr)
        buf = small;
    const std::int32_t i = rec->npacked++;
    rec->field_addr[i] = field;
    rec->used_bytes[i] = a;
    rec->cap_bytes[i] = c;
    rec->packed[i] = buf;
    rec->packed_len[i] = e;
    mem_free_env(env, &array);
    field_put(field, nullptr);
    rec->packed_bytes += static_cast<double>(e - a);
}

bool lp_pack_while_presolved(zlmenv* env, const zlmlp* lp) {
    constexpr int kParamPack = 1066;
    if (lp->probtype == kProbNodeLp || lp->probtype == kProbNodeQp || lp->probtype == kProbNodeQcp) return false;
    const int c = param_int(env, kParamPack);
    return c == 1 || (c == 0 && param_int(env, ZLM_PARAM_MEMORYEMPHASIS) == 1);
}

void lp_compress(zlmenv* env, zlmlp* lp, lp_pack_rec* rec) {
    clk_timer timer;
    clk_timer_init(&timer);
    clk_timer_start(env, &timer);
    rec->npacked = 0;
    rec->orig_bytes = 0.0;
    rec->packed_bytes = 0.0;
    rec->placeholder = nullptr;
    int status = 0;
    rec->placeholder = lp_create(env, &status, "error");
    if (rec->placeholder == nullptr) return;

    lp_data* d = lp->data;
    std::uint64_t work = 0;
    std::int64_t last_end = 0;
    for (std::int32_t j = 0; j < d->ncols_rng; ++j) {
        const std::int64_t end = d->colend != nullptr ? d->colend[j] : d->matbeg[j] + d->matcnt[j];
        if (end > last_end) last_end = end;
    }
    work += static_cast<std::uint64_t>(d->ncols_rng);
    work += clear_free_matrix(d, last_end);

    const bool col_names = lp_has_col_names(lp) != 0;
    const bool row_names = lp_has_row_names(lp) != 0;
    std::int64_t col_used = 0;
    std::int64_t row_used = 0;
    if (col_names) col_used = used_name_bytes(d->colname, d->ncols, d->colnamestore, d->colnamesz, &work);
    if (row_names) row_used = used_name_bytes(d->rowname, d->nrows, d->rownamestore, d->rownamesz, &work);
    if (col_names) work += names_to_offsets(d->colname, d->ncols, d->colnamestore);
    if (row_names) work += names_to_offsets(d->rowname, d->nrows, d->rownamestore);

    const std::int64_t ncols = d->ncols_rng;
    const std::int64_t colcap = d->colcap;
    lp_pack_array(env, rec, &d->lb, 8 * ncols, 8 * colcap);
    lp_pack_array(env, rec, &d->ub, 8 * ncols, 8 * colcap);
    lp_pack_array(env, rec, &d->obj, 8 * ncols, 8 * colcap);
    lp_pack_array(env, rec, &d->rhs, 8 * static_cast<std::int64_t>(d->nrows), 8 * static_cast<std::int64_t>(d->rowcap));
    if (row_names) lp_pack_array(env, rec, &d->rownamestore, row_used, d->rownamesz);
    if (col_names) lp_pack_array(env, rec, &d->colnamestore, col_used, d->colnamesz);
    lp_pack_array(env, rec, &d->matbeg, 8 * ncols, 8 * colcap);
    lp_pack_array(env, rec, &d->matcnt, 4 * ncols, 4 * colcap);
    lp_pack_array(env, rec, &d->matind, 4 * last_end, 4 * d->nzcap);
    lp_pack_array(env, rec, &d->matval, 8 * last_end, 8 * d->nzcap);

    rec->orig_bytes += 8.0 * static_cast<double>(colcap);
    mem_free_env(env, &d->colend);

    if (param_int(env, kParamIdSimplexDisplay) != 0) {
        zlmchannel* results = env->channel[kChanResults];
        clk_print_elapsed(env, results, "Compression time = ", &timer, -1, nullptr);
        chan_print(env, results, "Compression reduced %.2f MB A matrix to %.2f MB\n",
                   rec->orig_bytes / kMegabyte, rec->packed_bytes / kMegabyte);
    }
    clk_charge_env(env, work);
}

int lp_uncompress(zlmenv* env, zlmlp* lp, lp_pack_rec* rec) {
    if (rec->placeholder == nullptr) return 0;
    detclock* counter = clk_current(env);
    for (std::int32_t i = 0; i < rec->npacked; ++i) {
        const std::int64_t used = rec->used_bytes[i];
        const std::int64_t room = rec->cap_bytes[i] > used + kWordsExpandSlack ? rec->cap_bytes[i]
                                                                             : used + kWordsExpandSlack;
        void* array = mem_env_alloc_array<unsigned char>(env, room);
        if (array == nullptr) return fail_restore(env, lp, rec, i);
        if (words_expand(rec->packed_len[i], rec->packed[i], used, array, counter) < 0) {
            mem_free_env(env, &array);
            return fail_restore(env, lp, rec, i);
        }
        field_put(rec->field_addr[i], array);
        mem_free_env(env, &rec->packed[i]);
    }
    rec->npacked = 0;

    lp_data* d = lp->data;
    if (d->colend == nullptr) {
        d->colend = blk_alloc<std::int64_t>(env_allocator(env), d->colcap);
        if (d->colend == nullptr) return fail_restore(env, lp, rec, 0);
    }
    for (std::int32_t j = 0; j < d->ncols_rng; ++j) d->colend[j] = d->matbeg[j] + d->matcnt[j];
    std::uint64_t work = static_cast<std::uint64_t>(d->ncols_rng);
    if (d->colname != nullptr && d->colnamestore != nullptr) {
        offsets_to_names(d->colname, d->ncols, d->colnamestore);
        work += static_cast<std::uint64_t>(d->ncols);
    }
    if (d->rowname != nullptr && d->rownamestore != nullptr) {
        offsets_to_names(d->rowname, d->nrows, d->rownamestore);
        work += static_cast<std::uint64_t>(d->nrows);
    }
    clk_charge(counter, work);
    lp_free(env, &rec->placeholder);
    return 0;
}

}  // namespace zelmo
