// Packing open nodes into 32-bit words and unpacking them again.
//
// A run of b-bit values fills each word with floor(32 / b) values, the
// first in the most significant used position; the bitmap of fixed binaries
// is least significant bit first instead. Column statuses take 2 bits, row
// statuses 1 or 2, kinds 2 (0 'L', 1 'U', 2 'B').
#include "mip/search/tree/node_pack.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/incumbents/sol_record.hpp"
#include "mip/mip.hpp"
#include "mip/search/tree/node_record.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
// Class numbers carry meaning: 0 is continuous, 1 is binary, and for classes kSmallFirst to
// kSmallLast the number is also the bit width of an offset. That is why k is passed straight to
// bits_pack and bits_get as the width.
constexpr int kSmallFirst = 2;
constexpr int kSmallLast = kPackClasses - 2;

// The root arrays cover small-range columns only, so they are indexed by a column's position minus
// class_start[kSmallFirst], not by the column number.
std::int32_t* layout_array(const node_desc* d, pack_array which) {
    return static_cast<std::int32_t*>(d->last_class[which]);
}
int scalar(const node_desc* d, pack_scalar which) { return d->zero_c[which]; }

// Values wider than b bits are cut by the mask, so callers must make them fit first. With b = 5 a
// word holds 6 values: value 0 is shifted by 25, value 5 by 0, and value 6 opens the next word.
// The top two bits stay zero.
void bits_pack(const std::uint32_t* values, std::int64_t n, int b, std::uint32_t* out) {
    const int f = 32 / b;
    // Width 32 is a separate case because shifting a 32-bit one by 32 is undefined.
    const std::uint32_t mask = b == 32 ? 0xFFFFFFFFu : (1u << b) - 1u;
    // The values are OR-ed in, so the words must be cleared first.
    for (std::int64_t w = 0; w < node_words_for(n, b); ++w) out[w] = 0;
    for (std::int64_t i = 0; i < n; ++i)
        out[i / f] |= (values[i] & mask) << ((f - 1 - static_cast<int>(i % f)) * b);
}

// Exact inverse of bits_pack for one value. The shift and mask must stay in step with it, or
// stored nodes read back wrong.
std::uint32_t bits_get(const std::uint32_t* words, std::int64_t i, int b) {
    const int f = 32 / b;
    const std::uint32_t mask = b == 32 ? 0xFFFFFFFFu : (1u << b) - 1u;
    return (words[i / f] >> ((f - 1 - static_cast<int>(i % f)) * b)) & mask;
}

int kind_code(char kind) { return kind == 'L' ? 0 : kind == 'U' ? 1 : 2; }
char kind_letter(std::uint32_t code) { return code == 0 ? 'L' : code == 1 ? 'U' : 'B'; }

// Raw append that grows by the list's usual step; 9012 when it cannot.
int push(zlmenv* env, bound_change_list* list, std::int32_t col, char kind, double value) {
    if (list->count == list->capacity && node_bdlist_reserve(env, list, list->count + kBdlistGrowth) != 0)
        return kNodeMemoryExhausted;
    // The three arrays run in parallel, and count moves only once all three entries are written.
    // When the list cannot grow, nothing is appended.
    list->column[list->count] = col;
    list->kind[list->count] = kind;
    list->value[list->count] = value;
    ++list->count;
    return 0;
}

bool is_small(int cls) { return cls >= kSmallFirst && cls <= kSmallLast; }

// A row's slack can rest at its upper bound (status 2) only on a ranged
// row, which the LP holds as a range column; every other row is basic or
// not, one bit. Ranged rows whose range columns are not built yet count
// too, so a status 2 is never cut to 0.
int row_status_bits(const lp_data* data) {
    if (data->ncols_rng > data->ncols) return 2;
    if (data->rngval != nullptr)
        for (std::int32_t i = 0; i < data->nrows; ++i)
            if (data->sense[i] == 'R') return 2;
    return 1;
}

// Whether an integer change can live in the packed words: a whole number
// within the 32-bit range and, on a small-range column, within its root
// range. Anything else stays a double in the extension.
bool packable(const node_desc* d, std::int32_t col, double v) {
    // The comparison is negated so that a NaN, which is unequal to itself, is turned away too. An
    // infinity equals its own floor but fails the range test.
    if (!(v == std::floor(v)) || v < -2147483648.0 || v > 2147483647.0) return false;
    const int cls = node_pack_class(d, col);
    if (!is_small(cls)) return true;
    // For a column with root bounds 5 and 12 the range is 7, so 12 fits with offset 7, while 4 and
    // 13 do not fit and stay doubles.
    const std::int64_t at = d->col_position[col] - d->class_start[kSmallFirst];
    const double off = v - layout_array(d, kPackRootLower)[at];
    return off >= 0 && off <= layout_array(d, kPackRootRange)[at];
}

}  // namespace

// Rounds up, because a value never straddles two words. 13 values of 5 bits at 6 to a word give 12
// / 6 + 1 = 3 words. An empty run takes none.
std::int32_t node_words_for(std::int64_t n, int bits) {
    return n <= 0 ? 0 : static_cast<std::int32_t>((n - 1) / (32 / bits) + 1);
}

// Finds the class from the column's position, as columns are grouped by class. Empty classes are
// stepped over: with starts 0, 4, 4, 9, position 4 passes both starts equal to 4 and lands in
// class 2.
int node_pack_class(const node_desc* d, std::int32_t column) {
    const std::int32_t p = d->col_position[column];
    int k = 0;
    while (k + 1 < kPackClasses && d->class_start[k + 1] <= p) ++k;
    return k;
}

// Sorts the columns into classes and records the widths and word counts that node_encode and
// node_decode_packed both rely on. Words packed under one layout can only be read with the same
// layout, since column order, root offsets and field widths all come from here.
int node_pack_layout(zlmenv* env, const zlmlp* lp, node_desc* d) {
    const lp_data* data = lp->data;
    const std::int32_t n = data->ncols;
    mem_allocator* a = env_allocator(env);
    std::int32_t* cls = blk_alloc<std::int32_t>(a, n);
    if (cls == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t size[kPackClasses] = {};
    // A scaled problem stores its bounds in scaled units; the classes and
    // the root offsets speak of the columns' own integer values.
    const double* scale = lp_is_scaled(lp) ? data->colscale : nullptr;
    // Divides the scale out of a stored bound: a stored 6 with scale 2 is the column's own bound
    // 3.
    auto root_bound = [&](const double* b, std::int32_t j) { return scale != nullptr ? b[j] / scale[j] : b[j]; };
    for (std::int32_t j = 0; j < n; ++j) {
        // Without a type array every column counts as continuous.
        const char t = data->ctype != nullptr ? data->ctype[j] : 'C';
        const double lo = root_bound(data->lb, j);
        const double up = root_bound(data->ub, j);
        int c = kPackLastClass;
        if (t == 'C') {
            c = 0;
        } else if (t == 'B') {
            c = 1;
        } else if (t == 'I' && lo > -kInf && up < kInf && up - lo < 2048.0 && lo < 2.1e9) {
            // The class is the smallest width that holds every offset from 0 to the root range.
            // Bounds 5 and 12 give r = 7, which fits 3 bits; r = 8 needs class 4. Ranges up to 3
            // share class 2, and a range too wide for the small classes keeps kPackLastClass.
            const std::int64_t r = static_cast<std::int64_t>(up) - static_cast<std::int64_t>(lo);
            if (r <= 3) c = 2;
            else
                for (int k = 3; k <= kSmallLast && c == kPackLastClass; ++k)
                    if (r <= (std::int64_t{1} << k) - 1) c = k;
        }
        cls[j] = c;
        ++size[c];
    }
    d->nclasses = kPackClasses;
    d->class_start[0] = 0;
    for (int k = 0; k < kPackClasses; ++k) {
        d->class_size[k] = size[k];
        d->class_start[k + 1] = d->class_start[k] + size[k];
        d->class_words[k] = is_small(k) ? node_words_for(size[k], k) : 0;
    }
    // Counting sort: next[k] is the next free position in class k. Columns keep their index order
    // within a class, and col_order and col_position end up as inverses of each other.
    std::int32_t next[kPackClasses];
    for (int k = 0; k < kPackClasses; ++k) next[k] = d->class_start[k];
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t p = next[cls[j]]++;
        d->col_order[p] = j;
        d->col_position[j] = p;
    }
    mem_free_and_null(a, &cls);
    const std::int32_t nsmall = d->class_start[kSmallLast + 1] - d->class_start[kSmallFirst];
    for (int which : {kPackRootLower, kPackRootRange}) {
        // Arrays from an earlier layout are released before new ones take their slots, so the
        // layout can be rebuilt on the same descriptor.
        mem_free_and_null(a, &d->last_class[which]);
        d->last_class[which] = blk_alloc<std::int32_t>(a, nsmall);
        if (d->last_class[which] == nullptr) return ZLMERR_NO_MEMORY;
    }
    for (std::int32_t p = 0; p < nsmall; ++p) {
        const std::int32_t j = d->col_order[d->class_start[kSmallFirst] + p];
        const auto lo = static_cast<std::int32_t>(root_bound(data->lb, j));
        layout_array(d, kPackRootLower)[p] = lo;
        layout_array(d, kPackRootRange)[p] = static_cast<std::int32_t>(root_bound(data->ub, j)) - lo;
    }
    // The region holds two runs per small class, lower offsets and upper offsets, hence the
    // doubling when it is stored below.
    std::int32_t region = 0;
    int highest = 0;
    for (int k = kSmallFirst; k <= kSmallLast; ++k) {
        region += d->class_words[k];
        if (size[k] > 0) highest = k;
    }
    // Enough bits for the largest column index, n - 1, and at least one. 1000 columns take 10
    // bits, since 512 is too few and 1024 is enough.
    int index_bits = 1;
    while (index_bits < 31 && (std::int64_t{1} << index_bits) < n) ++index_bits;
    d->zero_c[kPackRowStatusBits] = row_status_bits(data);
    d->zero_c[kPackColumnStatusWords] = node_words_for(n, 2);
    d->zero_c[kPackBitmapWords] = node_words_for(size[1], 1);
    d->zero_c[kPackRegionWords] = 2 * region;
    d->zero_c[kPackIndexBits] = index_bits;
    // One width serves all listed values. A column in kPackLastClass stores its plain value and
    // forces 32 bits; otherwise the widest small class in use decides, and 1 bit is enough when
    // only binaries can be listed.
    d->zero_c[kPackValueBits] = size[kPackLastClass] > 0 ? 32 : highest > 0 ? highest : 1;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    return 0;
}

// ---------------------------------------------------------------- encoding

namespace {

// Words that list_pack fills for n changes: values, column indices and kinds, each rounded up on
// its own. Three changes with 32-bit values and 10-bit indices cost 3 + 1 + 1 = 5 words.
std::int32_t list_cost(const node_desc* d, std::int64_t n) {
    return node_words_for(n, scalar(d, kPackValueBits)) + node_words_for(n, scalar(d, kPackIndexBits)) +
           node_words_for(n, 2);
}

// Packs n listed changes (kinds, columns, values) at out.
void list_pack(const node_desc* d, const bound_change_list* l, std::uint32_t* out, std::uint32_t* tmp) {
    const std::int32_t n = l->count;
    const int ib = scalar(d, kPackIndexBits);
    const int vb = scalar(d, kPackValueBits);
    for (std::int32_t k = 0; k < n; ++k) tmp[k] = static_cast<std::uint32_t>(kind_code(l->kind[k]));
    bits_pack(tmp, n, 2, out);
    out += node_words_for(n, 2);
    for (std::int32_t k = 0; k < n; ++k) tmp[k] = static_cast<std::uint32_t>(l->column[k]);
    bits_pack(tmp, n, ib, out);
    out += node_words_for(n, ib);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = l->column[k];
        // Small-range columns store the distance from their root lower bound, so a value of 2 over
        // a root bound of -3 is stored as 5. Other columns store the value itself; a negative one
        // goes through its 32-bit pattern, which decoding turns back into a signed number.
        std::int64_t v = static_cast<std::int64_t>(l->value[k]);
        if (is_small(node_pack_class(d, j)))
            v -= layout_array(d, kPackRootLower)[d->col_position[j] - d->class_start[kSmallFirst]];
        tmp[k] = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    }
    bits_pack(tmp, n, vb, out);
}

// Replaces the node's side data with copies of the parts of in that are not empty. Each old part
// is freed even after an earlier copy has failed, so nothing from a previous packing is left
// beside the new data. Empty parts are not created, which lets node_encode drop an extension that
// holds nothing.
int copy_extension(zlmenv* env, mip_node* node, const node_changes* in, const bound_change_list* continuous) {
    node_ext* e = node->ext;
    int rc = 0;
    node_cutref_free(env, &e->cutrefs);
    if (node_cutref_count(in->cutrefs) > 0) {
        rc = node_cutref_create(env, node_cutref_count(in->cutrefs), nullptr, &e->cutrefs);
        if (rc == 0) rc = node_cutref_copy(env, e->cutrefs, in->cutrefs);
    }
    node_bdlist_free(env, &e->extra_changes);
    if (rc == 0 && node_bdlist_count(in->extra) > 0) {
        e->extra_changes = node_bdlist_create(env, &rc);
        if (rc == 0) rc = node_bdlist_copy(env, e->extra_changes, in->extra);
    }
    node_bdlist_free(env, &e->continuous_changes);
    if (rc == 0 && continuous->count > 0) {
        e->continuous_changes = node_bdlist_create(env, &rc);
        if (rc == 0) rc = node_bdlist_copy(env, e->continuous_changes, continuous);
    }
    node_aux_free(env, &e->implrows);
    if (rc == 0 && node_aux_count(in->implrows) > 0) {
        rc = node_aux_create(env, &e->implrows);
        if (rc == 0) rc = node_aux_copy(env, e->implrows, in->implrows);
    }
    node_rows_free(env, &e->local_rows);
    if (rc == 0 && node_rows_count(in->local_rows) > 0) {
        rc = node_rows_create(env, &e->local_rows);
        if (rc == 0) rc = node_rows_append_all(env, e->local_rows, in->local_rows);
    }
    return rc;
}

}  // namespace

// Packs the LP's basis and the node's bound changes into one block of words. With a basis the
// order is column statuses, binary bitmap if binary_mode is 1, row statuses, offset region if
// integer_mode is 1, then the listed changes. Without a basis only the list is written.
// node_decode_packed walks the same order, so the two must be changed together. The packed fields
// are attached to the node only after everything else has succeeded.
int node_encode(zlmenv* env, zlmlp* lp, node_desc* d, const char* ctypes, mip_node* node, const node_changes* in,
                int sol_mode) {
    mem_free_env(env, &node->packed);
    node->packed_words = 0;
    if (node->ext == nullptr)
        if (int rc = node_ext_create(env, &node->ext); rc != 0) return rc;
    sol_record_create(env, lp, sol_mode, &node->ext->solution);
    // Decoding needs the row count at packing time to step over the row statuses, even if the LP
    // has gained rows since.
    node->row_count = lp->data->nrows;

    // Split the changes: those the packed words hold (binaries and integers
    // that fit) and the rest, kept as doubles.
    const bound_change_list* src = in->changes;
    const std::int32_t total = node_bdlist_count(src);
    bound_change_list listed{};
    bound_change_list binaries{};
    bound_change_list integers{};
    bound_change_list continuous{};
    std::uint32_t* tmp = nullptr;
    auto release = [&]() {
        node_bdlist_free_arrays(env, &listed);
        node_bdlist_free_arrays(env, &binaries);
        node_bdlist_free_arrays(env, &integers);
        node_bdlist_free_arrays(env, &continuous);
        mem_free_env(env, &tmp);
    };
    // Any one list may receive every change, so each is sized for the total before the pushes
    // below, whose results are not checked.
    for (bound_change_list* l : {&listed, &binaries, &integers, &continuous})
        if (node_bdlist_reserve(env, l, total + 20) != 0) {
            release();
            return ZLMERR_NO_MEMORY;
        }
    // Binaries are taken whatever their value. Continuous columns, and integer changes that
    // packable refuses, go to the list of doubles.
    for (std::int32_t k = 0; k < total; ++k) {
        const std::int32_t j = src->column[k];
        const int cls = node_pack_class(d, j);
        bound_change_list* to = &continuous;
        if (cls == 1) to = &binaries;
        else if (cls != 0 && packable(d, j, src->value[k])) to = &integers;
        push(env, to, j, src->kind[k], src->value[k]);
    }
    // Mode 0 means no basis was stored, 1 means the direct form (bitmap or offset region), and 2
    // means the changes are listed. Both modes are nonzero exactly when a basis is stored, and
    // decoding uses that to tell whether status words come first.
    std::int32_t binary_mode = 0;
    std::int32_t integer_mode = 0;
    lp_basis* basis = lp_has_basis(lp) ? lp->basis : nullptr;
    const std::int32_t ncols = lp->data->ncols;
    const std::int32_t nrows = lp->data->nrows;
    std::int32_t small_changes = 0;
    for (std::int32_t k = 0; k < integers.count; ++k)
        if (is_small(node_pack_class(d, integers.column[k]))) ++small_changes;
    // Without column statuses a bitmap bit could not say which side a binary is fixed at, so every
    // packed change is listed.
    if (basis == nullptr) {
        node_bdlist_copy(env, &listed, &binaries);
        for (std::int32_t k = 0; k < integers.count; ++k)
            push(env, &listed, integers.column[k], integers.kind[k], integers.value[k]);
    } else {
        // The list is chosen only when strictly smaller. With the 5-word list of three changes,
        // 128 binaries (4 bitmap words) keep the bitmap, while 200 binaries (7 words) switch to
        // the list.
        binary_mode = list_cost(d, binaries.count) < scalar(d, kPackBitmapWords) ? 2 : 1;
        // Only small-range changes are weighed, because integers in kPackLastClass are listed in
        // either mode.
        integer_mode = list_cost(d, small_changes) < scalar(d, kPackRegionWords) ? 2 : 1;
        if (binary_mode == 1) {
            for (std::int32_t k = 0; k < binaries.count; ++k) {
                // This is a reference into the LP's own basis, so the status written below changes
                // the LP as well. It has to happen before the column statuses are packed, because
                // decoding takes the fixed value from the status: 2 gives lower bound 1, anything
                // else upper bound 0.
                std::int32_t& st = basis->cstat[binaries.column[k]];
                const char kind = binaries.kind[k];
                const bool one = binaries.value[k] >= 0.5;
                // The bitmap says "fixed at the status's side": only real
                // fixings of nonbasic binaries fit it; the rest are listed.
                const bool fixes = kind == 'B' || (kind == 'L' && one) || (kind == 'U' && !one);
                if (st == 1 || !fixes) push(env, &listed, binaries.column[k], kind, binaries.value[k]);
                else st = one ? 2 : 0;
            }
        }
        if (integer_mode == 1) {
            for (std::int32_t k = 0; k < integers.count; ++k)
                if (!is_small(node_pack_class(d, integers.column[k])))
                    push(env, &listed, integers.column[k], integers.kind[k], integers.value[k]);
        }
        if (binary_mode == 2)
            for (std::int32_t k = 0; k < binaries.count; ++k)
                push(env, &listed, binaries.column[k], binaries.kind[k], binaries.value[k]);
        if (integer_mode == 2)
            for (std::int32_t k = 0; k < integers.count; ++k)
                push(env, &listed, integers.column[k], integers.kind[k], integers.value[k]);
    }
    // The total must match, piece by piece, what is written below, since it sizes the block that
    // the write pointer moves through.
    const int rbits = scalar(d, kPackRowStatusBits);
    const std::int64_t status_words =
        basis != nullptr ? scalar(d, kPackColumnStatusWords) + static_cast<std::int64_t>(node_words_for(nrows, rbits)) : 0;
    const std::int64_t words = status_words + (binary_mode == 1 ? scalar(d, kPackBitmapWords) : 0) +
                               (integer_mode == 1 ? scalar(d, kPackRegionWords) : 0) + list_cost(d, listed.count);
    // One run of scratch must hold the longest sequence to be packed. Two are allocated because
    // the lower and upper offsets sit side by side.
    const std::int64_t scratch = std::max<std::int64_t>({ncols, nrows, listed.count, 1});
    // The node keeps its word count in 32 bits.
    if (words > 2147483647) {
        release();
        return kNodeMemoryExhausted;
    }
    // The block must start zeroed because bitmap bits are OR-ed in one at a time, with no clearing
    // pass as in bits_pack. With no words to store, packed stays null, which is not an error.
    std::uint32_t* packed = words > 0 ? blk_calloc<std::uint32_t>(env_allocator(env), words) : nullptr;
    tmp = blk_alloc<std::uint32_t>(env_allocator(env), 2 * scratch);
    if ((words > 0 && packed == nullptr) || tmp == nullptr) {
        mem_free_env(env, &packed);
        release();
        return kNodeMemoryExhausted;
    }
    std::uint32_t* at = packed;
    if (basis != nullptr) {
        // Statuses are stored by position, not by column number, so decoding must go through the
        // same col_order.
        for (std::int32_t p = 0; p < ncols; ++p) tmp[p] = static_cast<std::uint32_t>(basis->cstat[d->col_order[p]]);
        bits_pack(tmp, ncols, 2, at);
        at += scalar(d, kPackColumnStatusWords);
        if (binary_mode == 1) {
            for (std::int32_t k = 0; k < binaries.count; ++k) {
                const std::int32_t j = binaries.column[k];
                const char kind = binaries.kind[k];
                const bool one = binaries.value[k] >= 0.5;
                // Must be the same test as when the list was filled, or a change would be both
                // listed and marked, or lost altogether. The statuses rewritten there are 0 or 2,
                // so they cannot turn a marked binary into a basic one here.
                if (basis->cstat[j] == 1 || !(kind == 'B' || (kind == 'L' && one) || (kind == 'U' && !one))) continue;
                // The 38th binary by position has bit 37, which is bit 5 of word 1, counted from
                // the least significant end.
                const std::int32_t bit = d->col_position[j] - d->class_start[1];
                at[bit / 32] |= 1u << (bit % 32);
            }
            at += scalar(d, kPackBitmapWords);
        }
        for (std::int32_t i = 0; i < nrows; ++i) tmp[i] = static_cast<std::uint32_t>(basis->rstat[i]);
        bits_pack(tmp, nrows, rbits, at);
        at += node_words_for(nrows, rbits);
        if (integer_mode == 1) {
            const std::int32_t base = d->class_start[kSmallFirst];
            const std::int32_t nsmall = d->class_start[kSmallLast + 1] - base;
            // Lower offsets, then upper offsets, of every small-range column.
            std::int32_t* lo = reinterpret_cast<std::int32_t*>(tmp);
            std::int32_t* up = lo + scratch;
            // Offsets 0 and the full root range stand for untouched bounds, and decoding produces
            // no change for them.
            for (std::int32_t p = 0; p < nsmall; ++p) {
                lo[p] = 0;
                up[p] = layout_array(d, kPackRootRange)[p];
            }
            for (std::int32_t k = 0; k < integers.count; ++k) {
                const std::int32_t j = integers.column[k];
                if (!is_small(node_pack_class(d, j))) continue;
                const std::int32_t p = d->col_position[j] - base;
                // With root bounds 5 and 12, 'L' 7 gives lower offset 2 and 'U' 10 gives upper
                // offset 5, which decode back to 7 and 10. packable has already made sure the
                // offset lies within the root range, so it fits the class width.
                const std::int32_t off = static_cast<std::int32_t>(integers.value[k]) - layout_array(d, kPackRootLower)[p];
                // The offsets follow the changes as applying them in order
                // would: 'L' and 'U' only tighten, 'B' sets both.
                const char kind = integers.kind[k];
                if (kind == 'B') {
                    lo[p] = off;
                    up[p] = off;
                } else if (kind == 'L') {
                    lo[p] = std::max(lo[p], off);
                } else {
                    up[p] = std::min(up[p], off);
                }
            }
            // Each class writes all its lower offsets and then all its upper offsets, k bits
            // apiece. Empty classes take no words and are skipped here and in decoding alike.
            for (int k = kSmallFirst; k <= kSmallLast; ++k) {
                const std::int32_t first = d->class_start[k] - base;
                if (d->class_size[k] == 0) continue;
                bits_pack(reinterpret_cast<std::uint32_t*>(lo + first), d->class_size[k], k, at);
                at += d->class_words[k];
                bits_pack(reinterpret_cast<std::uint32_t*>(up + first), d->class_size[k], k, at);
                at += d->class_words[k];
            }
        }
    }
    // The region is already packed by now, so the scratch space can be reused for the list.
    if (listed.count > 0) list_pack(d, &listed, at, tmp);
    clk_charge_env(env, static_cast<std::uint64_t>(words) + static_cast<std::uint64_t>(total));
    const std::int32_t listed_count = listed.count;
    int rc = copy_extension(env, node, in, &continuous);
    release();
    // The block does not belong to the node yet, so it has to be freed here.
    if (rc != 0) {
        mem_free_env(env, &packed);
        return rc;
    }
    node->packed = packed;
    node->packed_words = static_cast<std::int32_t>(words);
    node->list_length = listed_count;
    node->binary_mode = static_cast<std::int8_t>(binary_mode);
    node->integer_mode = static_cast<std::int8_t>(integer_mode);
    // An extension with nothing in it is not kept, so readers must expect node->ext to be null.
    if (node_ext_is_empty(node->ext)) node_ext_free(env, &node->ext);
    // Marks the node as packed; node_decode_packed reads the words only when it finds this letter.
    node->storage = 'T';
    return 0;
}

// ---------------------------------------------------------------- decoding

int node_apply_branching(zlmenv* env, const mip_node* node, const char* ctypes, bound_change_list* list) {
    const char dir = static_cast<char>(node->direction >= 'a' && node->direction <= 'z' ? node->direction - 32
                                                                                        : node->direction);
    if ((dir != 'U' && dir != 'D') || node->branch_column < 0) return 0;
    const std::int32_t j = node->branch_column;
    const char t = ctypes[j];
    const double bv = node->branch_value;
    const char kind = dir == 'U' ? 'L' : 'U';
    double v = 0;
    // A binary ignores the branch value. A continuous column takes it as it is, so both children
    // meet at that point. Other types split between whole numbers: 3.7 gives lower bound 4 going
    // up and upper bound 3 going down. The 1e-10 keeps a value a hair below 3 from being floored
    // to 2.
    if (t == 'B') v = dir == 'U' ? 1.0 : 0.0;
    else if (t == 'C') v = bv;
    else v = dir == 'U' ? std::floor(bv + 1e-10) + 1.0 : std::floor(bv + 1e-10);
    std::int32_t lpos = -1, upos = -1;
    node_bdlist_find_lu(list, j, &lpos, &upos, clk_current(env));
    const std::int32_t at = dir == 'U' ? lpos : upos;
    // A bound already listed for this side is tightened in place, never loosened, so the column
    // does not get a second entry for it.
    if (at >= 0) {
        double& old = list->value[at];
        if (t == 'B') old = v;
        else old = dir == 'U' ? std::max(old, v) : std::min(old, v);
        return 0;
    }
    return push(env, list, j, kind, v);
}

// Reads back what node_encode wrote. With peek set, only the basis and the stored solution are
// loaded into the LP; the words stay on the node and out is not touched. Otherwise the bound
// changes are appended to out, the branching is applied, and the packed form is released on
// success.
int node_decode_packed(zlmenv* env, zlmlp* lp, const node_desc* d, const char* ctypes, mip_node* node, int peek,
                       bound_change_list* out) {
    auto reset = [&]() {
        node->storage = 'F';
        mem_free_env(env, &node->packed);
        node->packed_words = 0;
        node->list_length = 0;
        node->binary_mode = 0;
        node->integer_mode = 0;
    };
    if (node->storage != 'T') {
        if (!peek) reset();
        return 0;
    }
    // A node that had nothing to put into words has no basis to show. A full decode must still go
    // on, because continuous changes or a branching may remain.
    if (peek && node->packed == nullptr) return 0;
    const std::int32_t ncols = lp->data->ncols;
    const std::int32_t nrows = lp->data->nrows;
    const bool modes = node->binary_mode != 0 || node->integer_mode != 0;
    const std::uint32_t* at = node->packed;
    const std::uint32_t* bitmap = nullptr;
    if (modes) {
        lp_basis* b = lp->basis;
        if (b == nullptr || b->cstat == nullptr || b->rstat == nullptr) {
            int rc = lp_new_basis_record(env, lp);
            if (rc == 0) {
                b = lp->basis;
                // The arrays are sized by the LP's capacity where that is larger than its current
                // size, not just by the statuses read here.
                b->cstat = blk_alloc<std::int32_t>(env_allocator(env), std::max(lp->data->colcap, ncols));
                b->rstat = blk_alloc<std::int32_t>(env_allocator(env), std::max(lp->data->rowcap, nrows));
                if (b->cstat == nullptr || b->rstat == nullptr) rc = ZLMERR_NO_MEMORY;
            }
            if (rc != 0) {
                lp_drop_basis(env, lp);
                return ZLMERR_NO_MEMORY;
            }
        }
        for (std::int32_t p = 0; p < ncols; ++p) b->cstat[d->col_order[p]] = static_cast<std::int32_t>(bits_get(at, p, 2));
        at += scalar(d, kPackColumnStatusWords);
        if (node->binary_mode == 1) {
            bitmap = at;
            at += scalar(d, kPackBitmapWords);
        }
        const int rbits = scalar(d, kPackRowStatusBits);
        // If a node was packed with 40 rows and the LP now has 45, rows 40 to 44 have no stored
        // status. If rows have gone, only the present ones are filled.
        const std::int32_t saved = std::min(node->row_count, nrows);
        for (std::int32_t i = 0; i < saved; ++i) b->rstat[i] = static_cast<std::int32_t>(bits_get(at, i, rbits));
        // Rows added since the node was packed (cuts) start basic.
        for (std::int32_t i = saved; i < nrows; ++i) b->rstat[i] = 1;
        // Steps by the row count at packing time, not by the number of rows restored; otherwise
        // the region and the list would be read from the wrong word.
        at += node_words_for(node->row_count, rbits);
        mem_allocator* a = env_allocator(env);
        // Starting vectors left from another basis do not belong to the statuses just loaded, so
        // they are dropped before the stored solution is loaded.
        mem_free_and_null(a, &b->xstart);
        mem_free_and_null(a, &b->sstart);
        mem_free_and_null(a, &b->djstart);
        mem_free_and_null(a, &b->pistart);
        chg_notify(env, lp, kChgBasisCopied);
        if (node->ext != nullptr && node->ext->solution != nullptr)
            if (int rc = sol_record_load(env, lp, &node->ext->solution); rc != 0) return rc;
    } else if (!peek) {
        // The node was stored without a basis, so the one in the LP belongs to some other node and
        // is removed.
        chg_notify(env, lp, kChgBasisCopied);
        lp_drop_basis(env, lp);
    }
    if (peek) return 0;
    const node_ext* e = node->ext;
    // Covers the listed and continuous changes plus some spare. Changes from the bitmap and the
    // region are not counted; push grows the list if they need more.
    const std::int64_t need = static_cast<std::int64_t>(out->count) + node->list_length + node_bdlist_count(e != nullptr ? e->continuous_changes : nullptr) + 20;
    if (need > 2147483647 || node_bdlist_reserve(env, out, static_cast<std::int32_t>(need)) != 0)
        return kNodeMemoryExhausted;
    int rc = 0;
    if (bitmap != nullptr) {
        const std::int32_t first = d->class_start[1];
        for (std::int32_t bit = 0; bit < d->class_size[1] && rc == 0; ++bit) {
            if ((bitmap[bit / 32] >> (bit % 32) & 1u) == 0) continue;
            const std::int32_t j = d->col_order[first + bit];
            // The side comes from the column status restored above, so the bitmap can only be read
            // after the statuses. A binary at status 2 is fixed at 1, otherwise at 0.
            rc = lp->basis->cstat[j] == 2 ? push(env, out, j, 'L', 1.0) : push(env, out, j, 'U', 0.0);
        }
    }
    const std::int32_t base = d->class_start[kSmallFirst];
    if (node->integer_mode == 1) {
        for (int k = kSmallFirst; k <= kSmallLast && rc == 0; ++k) {
            const std::int32_t size = d->class_size[k];
            if (size == 0) continue;
            const std::uint32_t* lo = at;
            const std::uint32_t* up = at + d->class_words[k];
            for (std::int32_t i = 0; i < size && rc == 0; ++i) {
                const std::int32_t p = d->class_start[k] - base + i;
                const std::int32_t j = d->col_order[d->class_start[k] + i];
                const std::int32_t root = layout_array(d, kPackRootLower)[p];
                const std::uint32_t l = bits_get(lo, i, k);
                const std::uint32_t u = bits_get(up, i, k);
                // Only offsets that differ from the root bounds yield a change. A column fixed by
                // a 'B' change comes back as a pair, 'L' and 'U' with the same value.
                if (l > 0) rc = push(env, out, j, 'L', static_cast<double>(root) + l);
                if (rc == 0 && static_cast<std::int32_t>(u) < layout_array(d, kPackRootRange)[p])
                    rc = push(env, out, j, 'U', static_cast<double>(root) + u);
            }
            at += 2 * d->class_words[k];
        }
    }
    // at now points just past the status, bitmap and region words that were present, which is
    // where list_pack began.
    const std::int32_t n = node->list_length;
    if (n > 0 && rc == 0) {
        const int ib = scalar(d, kPackIndexBits);
        const int vb = scalar(d, kPackValueBits);
        const std::uint32_t* kinds = at;
        const std::uint32_t* cols = kinds + node_words_for(n, 2);
        const std::uint32_t* vals = cols + node_words_for(n, ib);
        for (std::int32_t k = 0; k < n && rc == 0; ++k) {
            const std::int32_t j = static_cast<std::int32_t>(bits_get(cols, k, ib));
            // At 32 bits the field may hold a negative plain value and is read as signed. Narrower
            // fields hold only offsets or binary values, which are never negative.
            double v = vb == 32 ? static_cast<double>(static_cast<std::int32_t>(bits_get(vals, k, vb)))
                                : static_cast<double>(bits_get(vals, k, vb));
            if (is_small(node_pack_class(d, j))) v += layout_array(d, kPackRootLower)[d->col_position[j] - base];
            rc = push(env, out, j, kind_letter(bits_get(kinds, k, 2)), v);
        }
    }
    if (rc == 0 && e != nullptr && e->continuous_changes != nullptr) {
        for (std::int32_t k = 0; k < e->continuous_changes->count && rc == 0; ++k)
            rc = push(env, out, e->continuous_changes->column[k], e->continuous_changes->kind[k],
                      e->continuous_changes->value[k]);
        // The doubles now live in out, so the node's copy is released.
        node_bdlist_free(env, &node->ext->continuous_changes);
    }
    // Comes last so that it can find and tighten bounds already in out instead of adding a second
    // entry for the column.
    if (rc == 0) rc = node_apply_branching(env, node, ctypes, out);
    // Must precede reset(), which sets the word count to zero.
    clk_charge_env(env, static_cast<std::uint64_t>(node->packed_words));
    if (rc != 0) return rc;
    // Reached only on success; after an error the node keeps its packed words and its 'T' mark.
    reset();
    return 0;
}

}  // namespace zelmo
