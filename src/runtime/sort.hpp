// In-place sorting of keys with companion arrays, of index arrays through
// key arrays, and of records through a comparison function.
//
// Every routine runs one algorithm: a tiny exchange network below 4
// elements, Shell sort (gaps halved) below 500, heap sort from 500 on. The
// sort is not stable, but the order of equal keys is a fixed function of the
// input, the same on every platform and in every run; callers rely on that
// for repeatable results, so the steps must not be "improved". The key and
// index sorts take the same steps with the moving element held aside, each
// exchange of the chain then a single move, which leaves every element
// where the exchanges would.
//
// A sort of plain numbers without companions has no tie order to keep:
// equal keys are the same bits, so any sort leaves the same array, and it
// runs the library's introsort instead. Floating keys take that road only
// without a NaN or a negative zero, the keys that compare equal to (or
// unordered with) keys of other bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "runtime/detclock.hpp"

namespace zelmo {

// Below this count the Shell sort runs, from it on the heap sort.
inline constexpr std::int64_t kSortHeapThreshold = 500;
// Plain keys without companions go to the introsort from this count on;
// below it the Shell steps are as quick (measured on ints and doubles).
inline constexpr std::int64_t kSortPlainFrom = 48;

using sort_compare_fn = int (*)(const void* a, const void* b);

// Exchanges two non-overlapping byte ranges of length s (16 bytes at a time,
// then the remaining bytes one by one).
void sort_swap_bytes(std::size_t s, void* a, void* b);

namespace sort_detail {

// The one algorithm. Ops supplies before(x, y) ("x goes before y"), after(x,
// y) ("x goes after y") and exchange(x, y) over positions. For key orders
// after(x, y) is before(y, x); the comparison-function sort asks its
// function in the argument order the steps name, so that a comparison that
// is not antisymmetric still gives the same result everywhere.
template <class Ops>
void run(std::int64_t n, Ops& ops) {
    if (n < 2) return;
    if (n == 2) {
        if (ops.before(1, 0)) ops.exchange(0, 1);
        return;
    }
    if (n == 3) {
        if (ops.before(1, 0)) ops.exchange(0, 1);
        if (ops.before(2, 1)) {
            ops.exchange(1, 2);
            if (ops.before(1, 0)) ops.exchange(0, 1);
        }
        return;
    }
    if (n < kSortHeapThreshold) {
        if constexpr (requires { ops.hold(0); }) {
            // The same exchanges as below, with the moving element held
            // aside: each step moves one element up by h instead of
            // swapping two, and the held key stays in a register.
            for (std::int64_t h = n / 2; h > 0; h /= 2) {
                for (std::int64_t i = 0; i < n - h; ++i) {
                    std::int64_t j = i;
                    std::int64_t k = i + h;
                    if (!ops.after(j, k)) continue;
                    auto held = ops.hold(k);
                    do {
                        ops.move(j, k);
                        k = j;
                        j -= h;
                    } while (j >= 0 && ops.held_before(held, j));
                    ops.place(k, held);
                }
            }
            return;
        }
        for (std::int64_t h = n / 2; h > 0; h /= 2) {
            for (std::int64_t i = 0; i < n - h; ++i) {
                std::int64_t j = i;
                std::int64_t k = i + h;
                while (j >= 0 && ops.after(j, k)) {
                    ops.exchange(j, k);
                    k = j;
                    j -= h;
                }
            }
        }
        return;
    }
    // Heap on positions 0..m: position 0 has the single child 1, position
    // p >= 1 the children 2p and 2p + 1. The top goes after (or equals) all
    // others. Starting from c = 2p makes p = 0 compare itself with child 1,
    // which ends the sift at once when 0 already goes after 1.
    auto sift = [&ops](std::int64_t p, std::int64_t m) {
        std::int64_t c = 2 * p;
        if constexpr (requires { ops.hold(0); }) {
            // The same exchanges with the sifted element held aside.
            auto held = ops.hold(p);
            while (c <= m) {
                if (c != m && !ops.after(c, c + 1)) ++c;
                if (!ops.held_before(held, c)) break;
                ops.move(c, p);
                p = c;
                c = 2 * c;
            }
            ops.place(p, held);
            return;
        }
        while (c <= m) {
            // On equal keys the second child is taken.
            if (c != m && !ops.after(c, c + 1)) ++c;
            if (!ops.before(p, c)) return;
            ops.exchange(p, c);
            p = c;
            c = 2 * c;
        }
    };
    for (std::int64_t p = n / 2; p >= 0; --p) sift(p, n - 1);
    for (std::int64_t m = n - 1; m > 0;) {
        ops.exchange(0, m);
        --m;
        sift(0, m);
    }
}

// Keys with companions; Desc reverses the key order.
template <bool Desc, class Key, class... Comp>
struct keyed_ops {
    Key* key;
    std::tuple<Comp*...> comp;
    bool before(std::int64_t x, std::int64_t y) const {
        return Desc ? key[y] < key[x] : key[x] < key[y];
    }
    bool after(std::int64_t x, std::int64_t y) const { return before(y, x); }
    void exchange(std::int64_t x, std::int64_t y) {
        std::swap(key[x], key[y]);
        std::apply([x, y](auto*... c) { (std::swap(c[x], c[y]), ...); }, comp);
    }
    // The Shell passes' moves: an element taken out, others moved into the
    // gap, the element put back; held_before(e, y) is before(x, y) with e
    // at x, which both the Shell passes and the sifts ask.
    std::tuple<Key, Comp...> hold(std::int64_t y) const {
        return std::apply([this, y](auto*... c) { return std::tuple<Key, Comp...>{key[y], c[y]...}; }, comp);
    }
    bool held_before(const std::tuple<Key, Comp...>& e, std::int64_t y) const {
        return Desc ? key[y] < std::get<0>(e) : std::get<0>(e) < key[y];
    }
    void move(std::int64_t from, std::int64_t to) {
        key[to] = key[from];
        std::apply([from, to](auto*... c) { ((c[to] = c[from]), ...); }, comp);
    }
    void place(std::int64_t y, const std::tuple<Key, Comp...>& e) {
        key[y] = std::get<0>(e);
        place_comp(y, e, std::index_sequence_for<Comp...>{});
    }
    template <std::size_t... I>
    void place_comp([[maybe_unused]] std::int64_t y, const std::tuple<Key, Comp...>& e, std::index_sequence<I...>) {
        ((std::get<I>(comp)[y] = std::get<I + 1>(e)), ...);
    }
};

// (key, second key) pairs in lexicographic order, with companions.
template <class Key, class... Comp>
struct pair_ops {
    Key* key;
    Key* key2;
    std::tuple<Comp*...> comp;
    bool before(std::int64_t x, std::int64_t y) const {
        if (key[x] < key[y]) return true;
        if (key[y] < key[x]) return false;
        return key2[x] < key2[y];
    }
    bool after(std::int64_t x, std::int64_t y) const { return before(y, x); }
    void exchange(std::int64_t x, std::int64_t y) {
        std::swap(key[x], key[y]);
        std::swap(key2[x], key2[y]);
        std::apply([x, y](auto*... c) { (std::swap(c[x], c[y]), ...); }, comp);
    }
};

// An index array ordered by the keys it points at; the keys stay put.
template <bool Desc, class Key, class Index>
struct index_ops {
    const Key* key;
    Index* index;
    bool before(std::int64_t x, std::int64_t y) const {
        return Desc ? key[index[y]] < key[index[x]] : key[index[x]] < key[index[y]];
    }
    bool after(std::int64_t x, std::int64_t y) const { return before(y, x); }
    void exchange(std::int64_t x, std::int64_t y) { std::swap(index[x], index[y]); }
    // The moves of the held form, as for keyed_ops.
    Index hold(std::int64_t y) const { return index[y]; }
    bool held_before(Index e, std::int64_t y) const { return Desc ? key[index[y]] < key[e] : key[e] < key[index[y]]; }
    void move(std::int64_t from, std::int64_t to) { index[to] = index[from]; }
    void place(std::int64_t y, Index e) { index[y] = e; }
};

// Records of s bytes through a comparison function. Records of 1, 2, 4 and
// 8 bytes are exchanged as single values.
struct record_ops {
    unsigned char* base;
    std::size_t size;
    sort_compare_fn cmp;
    const void* at(std::int64_t i) const { return base + static_cast<std::size_t>(i) * size; }
    bool before(std::int64_t x, std::int64_t y) const { return cmp(at(x), at(y)) < 0; }
    bool after(std::int64_t x, std::int64_t y) const { return cmp(at(x), at(y)) > 0; }
    template <class Word>
    static void swap_word(void* a, void* b) {
        Word wa, wb;
        std::memcpy(&wa, a, sizeof wa);
        std::memcpy(&wb, b, sizeof wb);
        std::memcpy(a, &wb, sizeof wb);
        std::memcpy(b, &wa, sizeof wa);
    }
    void exchange(std::int64_t x, std::int64_t y) {
        void* a = base + static_cast<std::size_t>(x) * size;
        void* b = base + static_cast<std::size_t>(y) * size;
        switch (size) {
            case 1: swap_word<std::uint8_t>(a, b); break;
            case 2: swap_word<std::uint16_t>(a, b); break;
            case 4: swap_word<std::uint32_t>(a, b); break;
            case 8: swap_word<std::uint64_t>(a, b); break;
            default: sort_swap_bytes(size, a, b); break;
        }
    }
};

// True when every key equal to another under < has its bits: integers
// always; floating keys when none is a NaN or a negative zero.
template <class Key>
bool plain_keys(std::int64_t n, const Key* key) {
    if constexpr (std::is_integral_v<Key>) {
        return true;
    } else if constexpr (std::is_same_v<Key, double>) {
        // On the bits, so that the scan runs without branches: a negative
        // zero is the sign bit alone, a NaN has the magnitude bits above
        // those of infinity.
        constexpr std::uint64_t kSign = std::uint64_t{1} << 63, kInfBits = 0x7ff0000000000000ull;
        bool plain = true;
        for (std::int64_t i = 0; i < n; ++i) {
            std::uint64_t b;
            std::memcpy(&b, key + i, sizeof b);
            plain &= (b != kSign) & ((b & ~kSign) <= kInfBits);
        }
        return plain;
    } else {
        bool plain = true;
        for (std::int64_t i = 0; i < n; ++i) plain &= !std::isnan(key[i]) && !(key[i] == 0 && std::signbit(key[i]));
        return plain;
    }
}

}  // namespace sort_detail

// The generic members. Any key type with operator< and any companion element
// types; 8-byte companions (64-bit integers, doubles, pointers) are moved
// bit for bit. Charges 2n units for n >= 4.
template <bool Desc, class Key, class... Comp>
void sort_keys(std::int64_t n, detclock* counter, Key* key, Comp*... comp) {
    bool done = false;
    if constexpr (sizeof...(Comp) == 0 && std::is_arithmetic_v<Key>) {
        if (n >= kSortPlainFrom && sort_detail::plain_keys(n, key)) {
            if constexpr (Desc) std::sort(key, key + n, std::greater<Key>());
            else std::sort(key, key + n);
            done = true;
        }
    }
    if (!done) {
        sort_detail::keyed_ops<Desc, Key, Comp...> ops{key, {comp...}};
        sort_detail::run(n, ops);
    }
    if (n >= 4) clk_charge(counter, 2 * static_cast<std::uint64_t>(n));
}

template <class Key, class... Comp>
void sort_key_pairs(std::int64_t n, detclock* counter, Key* key, Key* key2, Comp*... comp) {
    sort_detail::pair_ops<Key, Comp...> ops{key, key2, {comp...}};
    sort_detail::run(n, ops);
    if (n >= 4) clk_charge(counter, 2 * static_cast<std::uint64_t>(n));
}

// Index sorts charge 4n units for n >= 4: each comparison reads through
// the index. Work that stands in for an index sort charges the same.
inline std::uint64_t sort_index_units(std::int64_t n) { return n >= 4 ? 4 * static_cast<std::uint64_t>(n) : 0; }

template <bool Desc, class Key, class Index>
void sort_index_by_key(std::int64_t n, const Key* key, Index* index, detclock* counter) {
    sort_detail::index_ops<Desc, Key, Index> ops{key, index};
    sort_detail::run(n, ops);
    if (n >= 4) clk_charge(counter, sort_index_units(n));
}

// The named members: n, the key array, the companions in the order of the
// name, the counter to charge. "long" companions are any 8-byte values.
void sort_int_asc(std::int64_t n, int* key, detclock* counter);
void sort_int_desc(std::int64_t n, int* key, detclock* counter);
void sort_long_asc(std::int64_t n, std::int64_t* key, detclock* counter);
void sort_dbl_asc(std::int64_t n, double* key, detclock* counter);
void sort_dbl_desc(std::int64_t n, double* key, detclock* counter);
void sort_int_asc_int(std::int64_t n, int* key, int* c1, detclock* counter);
void sort_int_asc_long(std::int64_t n, int* key, std::int64_t* c1, detclock* counter);
void sort_int_asc_int_dbl(std::int64_t n, int* key, int* c1, double* c2, detclock* counter);
void sort_int_asc_long_byte(std::int64_t n, int* key, std::int64_t* c1, char* c2,
                            detclock* counter);
void sort_long_asc_int(std::int64_t n, std::int64_t* key, int* c1, detclock* counter);
void sort_long_asc_long(std::int64_t n, std::int64_t* key, std::int64_t* c1, detclock* counter);
void sort_long_asc_long_long(std::int64_t n, std::int64_t* key, std::int64_t* c1,
                             std::int64_t* c2, detclock* counter);
void sort_long_asc_int_long(std::int64_t n, std::int64_t* key, int* c1, std::int64_t* c2,
                            detclock* counter);
void sort_dbl_asc_int(std::int64_t n, double* key, int* c1, detclock* counter);
void sort_dbl_asc_long(std::int64_t n, double* key, std::int64_t* c1, detclock* counter);
void sort_dbl_asc_dbl(std::int64_t n, double* key, double* c1, detclock* counter);
void sort_dbl_asc_int_long(std::int64_t n, double* key, int* c1, std::int64_t* c2,
                           detclock* counter);
void sort_dbl_asc_int_int_long(std::int64_t n, double* key, int* c1, int* c2, std::int64_t* c3,
                               detclock* counter);
void sort_dbl_asc_long_int_long(std::int64_t n, double* key, std::int64_t* c1, int* c2,
                                std::int64_t* c3, detclock* counter);
void sort_dbl_desc_int(std::int64_t n, double* key, int* c1, detclock* counter);
void sort_dbl_desc_long(std::int64_t n, double* key, std::int64_t* c1, detclock* counter);
void sort_dbl_desc_int_int(std::int64_t n, double* key, int* c1, int* c2, detclock* counter);
void sort_dbl_desc_int_long(std::int64_t n, double* key, int* c1, std::int64_t* c2,
                            detclock* counter);
void sort_dbl_desc_long_int(std::int64_t n, double* key, std::int64_t* c1, int* c2,
                            detclock* counter);
void sort_dbl_desc_long_long(std::int64_t n, double* key, std::int64_t* c1, std::int64_t* c2,
                             detclock* counter);
void sort_dbl_desc_int_long_long_long(std::int64_t n, double* key, int* c1, std::int64_t* c2,
                                      std::int64_t* c3, std::int64_t* c4, detclock* counter);
void sort_dbl_desc_long_long_long_long(std::int64_t n, double* key, std::int64_t* c1,
                                       std::int64_t* c2, std::int64_t* c3, std::int64_t* c4,
                                       detclock* counter);

// Lexicographic (key, second key); the second key is carried like a
// companion.
void sort_int_pair_asc_long(std::int64_t n, int* key, int* key2, std::int64_t* c1,
                            detclock* counter);
void sort_long_pair_asc_long(std::int64_t n, std::int64_t* key, std::int64_t* key2,
                             std::int64_t* c1, detclock* counter);
void sort_dbl_pair_asc_int(std::int64_t n, double* key, double* key2, int* c1,
                           detclock* counter);

// Index sorts: index is rearranged so that key[index[i]] is ordered.
void sort_int_index_by_key(std::int64_t n, const int* key, int* index, detclock* counter);
void sort_int_index_by_key_desc(std::int64_t n, const int* key, int* index, detclock* counter);
void sort_int_lindex_by_key(std::int64_t n, const int* key, std::int64_t* index,
                            detclock* counter);
void sort_long_index_by_key(std::int64_t n, const std::int64_t* key, int* index,
                            detclock* counter);
void sort_long_lindex_by_key(std::int64_t n, const std::int64_t* key, std::int64_t* index,
                             detclock* counter);
void sort_dbl_index_by_key(std::int64_t n, const double* key, int* index, detclock* counter);
void sort_dbl_index_by_key_desc(std::int64_t n, const double* key, int* index,
                                detclock* counter);
void sort_dbl_lindex_by_key(std::int64_t n, const double* key, std::int64_t* index,
                            detclock* counter);
void sort_dbl_lindex_by_key_desc(std::int64_t n, const double* key, std::int64_t* index,
                                 detclock* counter);

// n records of s bytes; record a comes before record b when cmp(a, b) < 0.
void sort_with_compare(void* base, std::int64_t n, std::size_t s, sort_compare_fn cmp,
                       detclock* counter);

}  // namespace zelmo
