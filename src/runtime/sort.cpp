/*
 * Gives plain function names to the sort templates of the header, one for each fixed combination
 * of key type, companion types and direction, and holds the byte exchange that record sorts fall
 * back on. Key sorts go through sort_keys, pair sorts through sort_key_pairs and index sorts
 * through sort_index_by_key; the comparison sort builds its own record_ops and calls run directly.
 * No state is kept between calls: a routine works in the caller's arrays and adds its charge to
 * the counter it was handed.
 */
#include "runtime/sort.hpp"

namespace zelmo {

using std::int64_t;

// Reached from record_ops::exchange for record sizes other than 1, 2, 4 and 8. A size of 20 takes
// one 16-byte block and then four single bytes; a size of 0 touches nothing. The ranges must not
// overlap, because memcpy does not allow it.
void sort_swap_bytes(std::size_t s, void* a, void* b) {
    auto* pa = static_cast<unsigned char*>(a);
    auto* pb = static_cast<unsigned char*>(b);
    unsigned char block[16];
    for (; s >= 16; s -= 16, pa += 16, pb += 16) {
        std::memcpy(block, pa, 16);
        std::memcpy(pa, pb, 16);
        std::memcpy(pb, block, 16);
    }
    for (; s > 0; --s, ++pa, ++pb) std::swap(*pa, *pb);
}

namespace {
// The template parameter asks whether the order is descending, so ascending is false. Swapping the
// two values would silently reverse the sorts named below.
constexpr bool kAsc = false;
constexpr bool kDesc = true;
}  // namespace

// With no companion, these five may leave the Shell and heap steps: from 48 elements on, int and
// 64-bit keys go to std::sort.
void sort_int_asc(int64_t n, int* key, detclock* counter) { sort_keys<kAsc>(n, counter, key); }
void sort_int_desc(int64_t n, int* key, detclock* counter) { sort_keys<kDesc>(n, counter, key); }
void sort_long_asc(int64_t n, int64_t* key, detclock* counter) {
    sort_keys<kAsc>(n, counter, key);
}
// The double versions first scan the keys. A single NaN or negative zero sends the whole array
// back to the fixed steps, so 600 keys with one NaN among them are heap sorted.
void sort_dbl_asc(int64_t n, double* key, detclock* counter) { sort_keys<kAsc>(n, counter, key); }
void sort_dbl_desc(int64_t n, double* key, detclock* counter) {
    sort_keys<kDesc>(n, counter, key);
}

// From here on the keys carry companions, so the library sort is out at any length: two equal keys
// can have different companions, and their final order must come from the fixed steps. Each
// companion array needs at least n elements, since its entries move along with the keys.
void sort_int_asc_int(int64_t n, int* key, int* c1, detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1);
}
void sort_int_asc_long(int64_t n, int* key, int64_t* c1, detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1);
}
void sort_int_asc_int_dbl(int64_t n, int* key, int* c1, double* c2, detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1, c2);
}
void sort_int_asc_long_byte(int64_t n, int* key, int64_t* c1, char* c2, detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1, c2);
}
void sort_long_asc_int(int64_t n, int64_t* key, int* c1, detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1);
}
void sort_long_asc_long(int64_t n, int64_t* key, int64_t* c1, detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1);
}
void sort_long_asc_long_long(int64_t n, int64_t* key, int64_t* c1, int64_t* c2,
                             detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1, c2);
}
void sort_long_asc_int_long(int64_t n, int64_t* key, int* c1, int64_t* c2, detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1, c2);
}
void sort_dbl_asc_int(int64_t n, double* key, int* c1, detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1);
}
void sort_dbl_asc_long(int64_t n, double* key, int64_t* c1, detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1);
}
void sort_dbl_asc_dbl(int64_t n, double* key, double* c1, detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1);
}
void sort_dbl_asc_int_long(int64_t n, double* key, int* c1, int64_t* c2, detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1, c2);
}
void sort_dbl_asc_int_int_long(int64_t n, double* key, int* c1, int* c2, int64_t* c3,
                               detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1, c2, c3);
}
void sort_dbl_asc_long_int_long(int64_t n, double* key, int64_t* c1, int* c2, int64_t* c3,
                                detclock* counter) {
    sort_keys<kAsc>(n, counter, key, c1, c2, c3);
}
// Descending order swaps the operands of the key comparison and does not reverse an ascending
// result. Equal keys therefore need not end up in the mirror image of their ascending order.
void sort_dbl_desc_int(int64_t n, double* key, int* c1, detclock* counter) {
    sort_keys<kDesc>(n, counter, key, c1);
}
void sort_dbl_desc_long(int64_t n, double* key, int64_t* c1, detclock* counter) {
    sort_keys<kDesc>(n, counter, key, c1);
}
void sort_dbl_desc_int_int(int64_t n, double* key, int* c1, int* c2, detclock* counter) {
    sort_keys<kDesc>(n, counter, key, c1, c2);
}
void sort_dbl_desc_int_long(int64_t n, double* key, int* c1, int64_t* c2, detclock* counter) {
    sort_keys<kDesc>(n, counter, key, c1, c2);
}
void sort_dbl_desc_long_int(int64_t n, double* key, int64_t* c1, int* c2, detclock* counter) {
    sort_keys<kDesc>(n, counter, key, c1, c2);
}
void sort_dbl_desc_long_long(int64_t n, double* key, int64_t* c1, int64_t* c2,
                             detclock* counter) {
    sort_keys<kDesc>(n, counter, key, c1, c2);
}
void sort_dbl_desc_int_long_long_long(int64_t n, double* key, int* c1, int64_t* c2, int64_t* c3,
                                      int64_t* c4, detclock* counter) {
    sort_keys<kDesc>(n, counter, key, c1, c2, c3, c4);
}
void sort_dbl_desc_long_long_long_long(int64_t n, double* key, int64_t* c1, int64_t* c2,
                                       int64_t* c3, int64_t* c4, detclock* counter) {
    sort_keys<kDesc>(n, counter, key, c1, c2, c3, c4);
}

// The second key decides only between equal first keys: (5,2),(5,1) becomes (5,1),(5,2). pair_ops
// has no hold, so run takes its exchanging branches here, with key, second key and companion
// swapped together.
void sort_int_pair_asc_long(int64_t n, int* key, int* key2, int64_t* c1, detclock* counter) {
    sort_key_pairs(n, counter, key, key2, c1);
}
void sort_long_pair_asc_long(int64_t n, int64_t* key, int64_t* key2, int64_t* c1,
                             detclock* counter) {
    sort_key_pairs(n, counter, key, key2, c1);
}
void sort_dbl_pair_asc_int(int64_t n, double* key, double* key2, int* c1, detclock* counter) {
    sort_key_pairs(n, counter, key, key2, c1);
}

// Only index is rewritten. With key {30,10,20} and index {0,1,2} the result is {1,2,0}; descending
// gives {0,2,1}. Here n counts the index entries, and each entry must be a valid subscript of key,
// which may itself be longer than n.
void sort_int_index_by_key(int64_t n, const int* key, int* index, detclock* counter) {
    sort_index_by_key<kAsc>(n, key, index, counter);
}
void sort_int_index_by_key_desc(int64_t n, const int* key, int* index, detclock* counter) {
    sort_index_by_key<kDesc>(n, key, index, counter);
}
void sort_int_lindex_by_key(int64_t n, const int* key, int64_t* index, detclock* counter) {
    sort_index_by_key<kAsc>(n, key, index, counter);
}
void sort_long_index_by_key(int64_t n, const int64_t* key, int* index, detclock* counter) {
    sort_index_by_key<kAsc>(n, key, index, counter);
}
void sort_long_lindex_by_key(int64_t n, const int64_t* key, int64_t* index, detclock* counter) {
    sort_index_by_key<kAsc>(n, key, index, counter);
}
void sort_dbl_index_by_key(int64_t n, const double* key, int* index, detclock* counter) {
    sort_index_by_key<kAsc>(n, key, index, counter);
}
void sort_dbl_index_by_key_desc(int64_t n, const double* key, int* index, detclock* counter) {
    sort_index_by_key<kDesc>(n, key, index, counter);
}
void sort_dbl_lindex_by_key(int64_t n, const double* key, int64_t* index, detclock* counter) {
    sort_index_by_key<kAsc>(n, key, index, counter);
}
void sort_dbl_lindex_by_key_desc(int64_t n, const double* key, int64_t* index,
                                 detclock* counter) {
    sort_index_by_key<kDesc>(n, key, index, counter);
}

// The records are moved as raw bytes, without running constructors or assignments, so they must
// tolerate that.
void sort_with_compare(void* base, int64_t n, std::size_t s, sort_compare_fn cmp,
                       detclock* counter) {
    sort_detail::record_ops ops{static_cast<unsigned char*>(base), s, cmp};
    sort_detail::run(n, ops);
    // Charged as a key sort is, 2n and not the 4n of an index sort: 4 records cost 8 units, 3 cost
    // nothing. The time spent inside cmp is not counted here.
    if (n >= 4) clk_charge(counter, 2 * static_cast<std::uint64_t>(n));
}

}  // namespace zelmo
