// Sorting: the order of equal keys is part of the contract, so the tie
// cases below are checked against orders worked out by hand from the steps
// of the exchange network, the Shell sort and the heap sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "runtime/sort.hpp"

namespace zelmo {
namespace {

// A counter that starts at zero for each test that declares one. Sorts add to it and nothing
// resets it, so a total checked after several sorts covers them all.
struct counter_holder {
    detclock clk{};
    std::uint64_t count() const { return clk_count(&clk); }
};

// As companions these values name starting positions: after a sort, entry i tells where the key
// now at i came from.
std::vector<int> iota_vec(int n) {
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// --------------------------------------------------------------- small sizes

struct small_case {
    std::vector<int> keys;
    std::vector<int> want_companions;  // companions start as 0, 1, 2, ...
};

class SortSmall : public ::testing::TestWithParam<small_case> {};

TEST_P(SortSmall, IntAscIntOrdersAndChargesNothingBelowFour) {
    const small_case& c = GetParam();
    std::vector<int> keys = c.keys;
    std::vector<int> comp = iota_vec(static_cast<int>(keys.size()));
    counter_holder t;
    sort_int_asc_int(static_cast<std::int64_t>(keys.size()), keys.data(), comp.data(), &t.clk);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(comp, c.want_companions);
    std::uint64_t n = keys.size();
    // Sizes 0 to 3 are free; from 4 on the charge is 2 units per key, so 4 keys cost 8.
    EXPECT_EQ(t.count(), n >= 4 ? 2 * n : 0);
}

// The case 2, 1, 1 shows a tie among three: both ones move ahead of the 2 and keep their order, so
// the companions read 1, 2, 0.
INSTANTIATE_TEST_SUITE_P(
    HandChecked, SortSmall,
    ::testing::Values(small_case{{}, {}}, small_case{{7}, {0}}, small_case{{2, 1}, {1, 0}},
                      small_case{{1, 1}, {0, 1}}, small_case{{3, 2, 1}, {2, 1, 0}},
                      small_case{{1, 2, 3}, {0, 1, 2}}, small_case{{2, 1, 1}, {1, 2, 0}},
                      // Shell sort, gap 2 then 1: the 0 passes the middle 1,
                      // which then stands behind the last 1.
                      small_case{{1, 1, 1, 0}, {3, 0, 2, 1}},
                      small_case{{5, 5, 5, 5}, {0, 1, 2, 3}}));

TEST(Sort, DescendingMemberMirrorsTheTieOrder) {
    std::vector<double> keys{0, 0, 0, 1};
    std::vector<int> comp{0, 1, 2, 3};
    counter_holder t;
    // Gap 2 exchanges positions 1 and 3, giving keys 0, 1, 0, 0 with companions 0, 3, 2, 1. Gap 1
    // then moves the 1 to the front past companion 0, which leaves 3, 0, 2, 1.
    sort_dbl_desc_int(4, keys.data(), comp.data(), &t.clk);
    EXPECT_EQ(keys, (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(comp, (std::vector<int>{3, 0, 2, 1}));
}

// A comparison that counts its calls, over 4-byte records.
int g_compares = 0;
// The bytes are copied out because a record pointer carries no type, and the result is built from
// two comparisons because x - y could overflow for distant values.
int count_cmp(const void* a, const void* b) {
    ++g_compares;
    int x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return (x > y) - (x < y);
}

TEST(Sort, ThreeInOrderTakeTwoComparisonsAndThreeReversedTakeThree) {
    counter_holder t;
    int sorted[] = {1, 2, 3};
    g_compares = 0;
    sort_with_compare(sorted, 3, sizeof(int), count_cmp, &t.clk);
    EXPECT_EQ(g_compares, 2);
    int reversed[] = {3, 2, 1};
    g_compares = 0;
    sort_with_compare(reversed, 3, sizeof(int), count_cmp, &t.clk);
    EXPECT_EQ(g_compares, 3);
    EXPECT_EQ(reversed[0], 1);
    EXPECT_EQ(reversed[2], 3);
    EXPECT_EQ(t.count(), 0u);
}

// --------------------------------------------------------------- thresholds

TEST(Sort, EqualKeysStayPutInTheShellSortAt499) {
    // One below the size at which the heap sort takes over. A key moves only past a strictly
    // greater one here, so equal keys never move.
    const int n = 499;
    std::vector<int> keys(n, 5);
    std::vector<int> comp = iota_vec(n);
    counter_holder t;
    sort_int_asc_int(n, keys.data(), comp.data(), &t.clk);
    EXPECT_EQ(comp, iota_vec(n));
    EXPECT_EQ(t.count(), 2u * n);
}

// With all keys equal the heap build moves nothing, and each extraction
// swaps the top with the last heap position: position m receives the
// element that the previous step left at the top, so the companions end up
// rotated left by one.
TEST(Sort, EqualKeysRotateByOneInTheHeapSortAt500) {
    for (int n : {500, 777}) {
        std::vector<double> keys(n, 2.5);
        std::vector<int> comp = iota_vec(n);
        counter_holder t;
        sort_dbl_asc_int(n, keys.data(), comp.data(), &t.clk);
        // Shown with four entries: 0 1 2 3 becomes 3 1 2 0, then 2 1 3 0, then 1 2 3 0, so entry i
        // holds i + 1 and the last one holds 0.
        for (int i = 0; i < n; ++i) ASSERT_EQ(comp[i], (i + 1) % n) << "n=" << n << " i=" << i;
        EXPECT_EQ(t.count(), 2u * n);

        // Only the companions need a fresh start: the keys are still all equal. The descending
        // order sees the same ties and must rotate the same way.
        comp = iota_vec(n);
        sort_dbl_desc_int(n, keys.data(), comp.data(), &t.clk);
        for (int i = 0; i < n; ++i) ASSERT_EQ(comp[i], (i + 1) % n);
    }
}

TEST(Sort, ChargeIsShiftedByTheCounterShift) {
    counter_holder t;
    t.clk.shift = 3;
    std::vector<int> keys(10, 1);
    sort_int_asc(10, keys.data(), &t.clk);
    // 10 keys cost 20 units, and the shift of 3 turns them into 160.
    EXPECT_EQ(t.count(), 20u << 3);
}

// --------------------------------------------------------------- properties

// Random keys with many ties at sizes on both sides of the threshold: the
// keys come out ordered and each key keeps its companions.
TEST(Sort, RandomKeysKeepTheirCompanionsAcrossSizes) {
    std::mt19937_64 rng(20240611);
    for (int n : {4, 5, 37, 498, 499, 500, 501, 2049}) {
        std::vector<double> keys(n);
        for (auto& k : keys) k = static_cast<double>(rng() % 17);
        std::vector<int> c1 = iota_vec(n);
        std::vector<int> c2(n);
        std::vector<std::int64_t> c3(n);
        for (int i = 0; i < n; ++i) {
            // All three companions encode the same starting index in different forms. The shift by
            // 33 puts it above the low 32 bits, so a 64-bit companion moved as 32 bits would lose
            // it.
            c2[i] = -i;
            c3[i] = std::int64_t{i} << 33;
        }
        const std::vector<double> orig = keys;
        counter_holder t;
        sort_keys<true>(n, &t.clk, keys.data(), c1.data(), c2.data(), c3.data());
        EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend())) << n;
        std::vector<int> seen(n, 0);
        for (int i = 0; i < n; ++i) {
            // c1 names the source of the entry; the key and the other two companions must come
            // from that same source.
            int from = c1[i];
            ASSERT_EQ(keys[i], orig[from]);
            ASSERT_EQ(c2[i], -from);
            ASSERT_EQ(c3[i], std::int64_t{from} << 33);
            ++seen[from];
        }
        // Every start index must turn up exactly once, which rules out an entry that was lost and
        // another that was doubled.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);
        EXPECT_EQ(t.count(), 2u * n);
    }
}

TEST(Sort, OneTemplateServesEveryKeyType) {
    std::mt19937_64 rng(7);
    for (int n : {9, 600}) {
        std::vector<std::int64_t> lk(n);
        std::vector<int> ik(n);
        for (int i = 0; i < n; ++i) {
            lk[i] = static_cast<std::int64_t>(rng() % 1000) - 500;
            ik[i] = static_cast<int>(rng() % 50) - 25;
        }
        counter_holder t;
        // These companions hold constants, so the checks here cover the key order of each
        // instantiation and not the pairing.
        std::vector<std::int64_t> lc(n, 0);
        std::vector<char> bytes(n, 'a');
        sort_long_asc_long(n, lk.data(), lc.data(), &t.clk);
        EXPECT_TRUE(std::is_sorted(lk.begin(), lk.end()));
        sort_int_desc(n, ik.data(), &t.clk);
        EXPECT_TRUE(std::is_sorted(ik.rbegin(), ik.rend()));
        sort_int_asc_long_byte(n, ik.data(), lc.data(), bytes.data(), &t.clk);
        EXPECT_TRUE(std::is_sorted(ik.begin(), ik.end()));
    }
}

// --------------------------------------------------------------- second keys

TEST(Sort, SecondKeyDecidesBetweenEqualKeys) {
    counter_holder t;
    int k[] = {2, 1, 2};
    int k2[] = {9, 7, 3};
    std::int64_t c[] = {100, 200, 300};
    // The pairs (2, 9), (1, 7), (2, 3) sort to (1, 7), (2, 3), (2, 9), and the companions follow
    // as 200, 300, 100.
    sort_int_pair_asc_long(3, k, k2, c, &t.clk);
    EXPECT_EQ(std::vector<int>(k, k + 3), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(std::vector<int>(k2, k2 + 3), (std::vector<int>{7, 3, 9}));
    EXPECT_EQ(std::vector<std::int64_t>(c, c + 3), (std::vector<std::int64_t>{200, 300, 100}));

    std::mt19937_64 rng(3);
    for (int n : {50, 800}) {
        std::vector<double> a(n), b(n);
        std::vector<int> comp = iota_vec(n);
        for (int i = 0; i < n; ++i) {
            // 5 times 7 values make at most 35 different pairs, so even 50 entries contain full
            // ties; the check therefore accepts equal neighbours.
            a[i] = static_cast<double>(rng() % 5);
            b[i] = static_cast<double>(rng() % 7);
        }
        sort_dbl_pair_asc_int(n, a.data(), b.data(), comp.data(), &t.clk);
        for (int i = 1; i < n; ++i)
            ASSERT_LE(std::make_tuple(a[i - 1], b[i - 1]), std::make_tuple(a[i], b[i]));
    }
}

// --------------------------------------------------------------- index sorts

TEST(Sort, IndexSortLeavesTheKeysAndChargesFourPerEntry) {
    const std::vector<double> keys{4.0, -1.0, 2.5, 9.0, 0.0, 2.5};
    std::vector<std::int64_t> index{5, 4, 3, 2, 1, 0};
    counter_holder t;
    sort_dbl_lindex_by_key(6, keys.data(), index.data(), &t.clk);
    EXPECT_EQ(keys, (std::vector<double>{4.0, -1.0, 2.5, 9.0, 0.0, 2.5}));
    for (int i = 1; i < 6; ++i) EXPECT_LE(keys[index[i - 1]], keys[index[i]]);
    EXPECT_EQ(t.count(), 24u);

    std::vector<int> idx{0, 1, 2, 3, 4, 5};
    sort_dbl_index_by_key_desc(6, keys.data(), idx.data(), &t.clk);
    // 9.0 at position 3 and -1.0 at position 1 occur once each, so both ends of the index are
    // certain despite the tie at 2.5.
    EXPECT_EQ(idx.front(), 3);
    EXPECT_EQ(idx.back(), 1);
}

TEST(Sort, IndexSortOverLargeArraysFollowsTheKeys) {
    std::mt19937_64 rng(11);
    const int n = 1500;
    std::vector<int> keys(n);
    for (auto& k : keys) k = static_cast<int>(rng() % 100);
    std::vector<int> idx = iota_vec(n);
    counter_holder t;
    sort_int_index_by_key(n, keys.data(), idx.data(), &t.clk);
    for (int i = 1; i < n; ++i) ASSERT_LE(keys[idx[i - 1]], keys[idx[i]]);
    std::vector<int> back = idx;
    std::sort(back.begin(), back.end());
    // Sorted back to 0, 1, 2 and so on, the index proves to be a permutation still; ordered keys
    // alone would also allow a repeated entry.
    EXPECT_EQ(back, iota_vec(n));
    EXPECT_EQ(t.count(), 4u * n);
}

// --------------------------------------------------------------- records

struct rec3 {
    // Key, starting position and the complement of that position: a record torn apart while moving
    // breaks the relation between them.
    unsigned char b[3];
};

int cmp_rec3(const void* a, const void* b) {
    const auto* x = static_cast<const rec3*>(a);
    const auto* y = static_cast<const rec3*>(b);
    return static_cast<int>(x->b[0]) - static_cast<int>(y->b[0]);
}

int cmp_u64(const void* a, const void* b) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return (x > y) - (x < y);
}

TEST(Sort, RecordsOfAnySizeMoveWhole) {
    std::vector<rec3> recs;
    // 7 and 40 share no factor, so the keys are 0 to 39 once each and record i must end up with
    // key i. For i = 6 the bytes are 2, 6, 249.
    for (int i = 0; i < 40; ++i)
        recs.push_back({{static_cast<unsigned char>((i * 7) % 40), static_cast<unsigned char>(i),
                         static_cast<unsigned char>(255 - i)}});
    counter_holder t;
    sort_with_compare(recs.data(), 40, sizeof(rec3), cmp_rec3, &t.clk);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(recs[i].b[0], i);
        EXPECT_EQ(recs[i].b[2], 255 - recs[i].b[1]);
        EXPECT_EQ((recs[i].b[1] * 7) % 40, i);
    }
    EXPECT_EQ(t.count(), 80u);

    // Two words have the top bit set; compared as signed numbers they would sort ahead of 0.
    std::vector<std::uint64_t> words{~0ull, 5, 1ull << 63, 0, 42};
    sort_with_compare(words.data(), 5, 8, cmp_u64, &t.clk);
    EXPECT_EQ(words, (std::vector<std::uint64_t>{0, 5, 42, 1ull << 63, ~0ull}));
}

// The key and index sorts move their elements by holding one aside where
// the record sort exchanges pairs; all must leave equal keys in the same
// order.
struct keyed_rec {
    // The key and its companions in one record, so the record sort moves them together and serves
    // as the reference for the sorts over separate arrays.
    double key;
    int c1;
    std::int64_t c2;
};
int cmp_keyed_rec(const void* a, const void* b) {
    const double x = static_cast<const keyed_rec*>(a)->key, y = static_cast<const keyed_rec*>(b)->key;
    return x < y ? -1 : y < x ? 1 : 0;
}
// Exchanging the arguments keeps equal keys at 0, so ties are treated as in the ascending
// comparison.
int cmp_keyed_rec_desc(const void* a, const void* b) { return cmp_keyed_rec(b, a); }

TEST(Sort, KeySortsLeaveTiesWhereTheRecordSortLeavesThem) {
    std::mt19937_64 rng(20270102);
    for (int n : {4, 5, 13, 93, 230, 498, 499, 500, 857, 1300}) {
        for (int distinct : {2, 7, 300}) {
            for (bool desc : {false, true}) {
                std::vector<keyed_rec> recs(n);
                std::vector<double> keys(n);
                std::vector<int> c1(n);
                std::vector<std::int64_t> c2(n);
                for (int i = 0; i < n; ++i) {
                    keys[i] = 0.25 * static_cast<double>(rng() % distinct);
                    c1[i] = i;
                    c2[i] = std::int64_t{i} << 35;
                    recs[i] = {keys[i], c1[i], c2[i]};
                }
                counter_holder t;
                sort_with_compare(recs.data(), n, sizeof(keyed_rec), desc ? cmp_keyed_rec_desc : cmp_keyed_rec,
                                  &t.clk);
                if (desc) sort_dbl_desc_int_long(n, keys.data(), c1.data(), c2.data(), &t.clk);
                else sort_dbl_asc_int_long(n, keys.data(), c1.data(), c2.data(), &t.clk);
                // An index sort through the unsorted keys follows the same steps.
                std::vector<double> still(n);
                // The key sort has reordered keys in place. c2 >> 35 gives back the starting
                // position of each entry, so this loop restores the unsorted array for the index
                // sort.
                for (int i = 0; i < n; ++i) still[static_cast<std::size_t>(c2[i] >> 35)] = keys[i];
                std::vector<int> index = iota_vec(n);
                if (desc) sort_dbl_index_by_key_desc(n, still.data(), index.data(), &t.clk);
                else sort_dbl_index_by_key(n, still.data(), index.data(), &t.clk);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(index[i], recs[i].c1) << n << " " << distinct << " " << desc << " at " << i;
                    ASSERT_EQ(keys[i], recs[i].key) << n << " " << distinct << " " << desc << " at " << i;
                    ASSERT_EQ(c1[i], recs[i].c1) << n << " " << distinct << " " << desc << " at " << i;
                    ASSERT_EQ(c2[i], recs[i].c2) << n << " " << distinct << " " << desc << " at " << i;
                }
            }
        }
    }
}

// Plain keys without companions leave the record sort's array bit for bit:
// equal keys are the same bits unless a negative zero or a NaN is among
// them, and those arrays keep the fixed steps' order.
template <class Key>
int cmp_plain(const void* a, const void* b) {
    Key x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // A NaN is neither less nor greater than another key, so it compares equal to everything, and
    // zeros of different sign compare equal to each other.
    return x < y ? -1 : y < x ? 1 : 0;
}
template <class Key>
int cmp_plain_desc(const void* a, const void* b) {
    return cmp_plain<Key>(b, a);
}

// Sorts one copy with the record sort as the reference and one with the function under test, then
// compares the bytes. fill turns a number below distinct into a key and may draw further numbers
// from rng.
template <class Key, class Fill>
void check_plain_keys(std::mt19937_64& rng, Fill fill, void (*asc)(std::int64_t, Key*, detclock*),
                      void (*desc)(std::int64_t, Key*, detclock*)) {
    for (int n : {0, 1, 2, 3, 4, 17, 230, 499, 500, 2000}) {
        for (int distinct : {1, 3, 40, 100000}) {
            for (bool down : {false, true}) {
                std::vector<Key> keys(n);
                for (auto& k : keys) k = fill(rng() % distinct, rng);
                std::vector<Key> want = keys;
                counter_holder ref, t;
                sort_with_compare(want.data(), n, sizeof(Key), down ? cmp_plain_desc<Key> : cmp_plain<Key>, &ref.clk);
                (down ? desc : asc)(n, keys.data(), &t.clk);
                // (An empty vector's data may be null, which memcmp may not take.)
                if (n > 0) {
                    // Bytes and not values: == would accept -0.0 for 0.0 and would reject a NaN
                    // that is in its right place.
                    ASSERT_EQ(std::memcmp(keys.data(), want.data(), keys.size() * sizeof(Key)), 0)
                        << n << " " << distinct << " " << down;
                }
                ASSERT_EQ(t.count(), n >= 4 ? 2u * static_cast<std::uint64_t>(n) : 0u);
            }
        }
    }
}

TEST(Sort, PlainKeySortsLeaveTheArrayOfTheFixedSteps) {
    std::mt19937_64 rng(20270103);
    check_plain_keys<int>(
        rng, [](std::uint64_t v, std::mt19937_64&) { return static_cast<int>(v) - 20; }, sort_int_asc, sort_int_desc);
    auto long_asc = [](std::int64_t n, std::int64_t* k, detclock* c) { sort_long_asc(n, k, c); };
    // sort_keys takes the counter before the keys, so a lambda puts the arguments into the order
    // check_plain_keys calls with. The unary plus below turns it into a function pointer.
    auto long_desc = [](std::int64_t n, std::int64_t* k, detclock* c) { sort_keys<true>(n, c, k); };
    check_plain_keys<std::int64_t>(
        rng, [](std::uint64_t v, std::mt19937_64&) { return (static_cast<std::int64_t>(v) - 20) << 33; }, +long_asc,
        +long_desc);
    // Doubles: plain ones, then with zeros of both signs, then with NaNs.
    for (int special : {0, 1, 2}) {
        check_plain_keys<double>(
            rng,
            [special](std::uint64_t v, std::mt19937_64& r) {
                // Drawn even when special is 0, so each key uses two numbers from the generator in
                // all three runs.
                const std::uint64_t roll = r() % 8;
                if (special >= 1 && roll == 0) return -0.0;
                if (special >= 1 && roll == 1) return 0.0;
                if (special == 2 && roll == 2) return std::nan("");
                return 0.5 * static_cast<double>(v) - 7.0;
            },
            sort_dbl_asc, sort_dbl_desc);
    }
}

TEST(Sort, SwapBytesExchangesBlocksAndTail) {
    // 37 is prime, so an exchange in smaller blocks of 2 or more bytes leaves a tail. The two
    // value ranges, 0 to 36 and 100 to 136, do not overlap, so an unmoved byte shows.
    unsigned char a[37], b[37];
    for (int i = 0; i < 37; ++i) {
        a[i] = static_cast<unsigned char>(i);
        b[i] = static_cast<unsigned char>(100 + i);
    }
    sort_swap_bytes(37, a, b);
    for (int i = 0; i < 37; ++i) {
        EXPECT_EQ(a[i], 100 + i);
        EXPECT_EQ(b[i], i);
    }
}

}  // namespace
}  // namespace zelmo
