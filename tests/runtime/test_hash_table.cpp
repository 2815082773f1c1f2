/*
 * Exercises the chained hash table by comparing what lookups return with entry numbers the tests
 * chose themselves. The caller picks the entry number, which is the index into entries, and the
 * table links that entry into the chain of its key's bucket. Tests build a table through
 * table_holder, change it by insert, remove, move or rekey, and then check lookups and in places
 * the raw chain links. Growth first enlarges the entry array and then the bucket array, and the
 * failure test stops it at either step. The last test replays random operations against a
 * std::map.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/hash_table.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo_constants.h"

namespace zelmo {
namespace {

// A bucket index must lie in 0..buckets-1, and the unsigned modulo keeps large keys in that range.
// It also lets tests plan chains by hand: keys 5 and 1026 both land in bucket 5 of 1021.
int hash_mod(void*, const hash_key* k, int buckets) {
    return static_cast<int>(k->value % static_cast<std::uint64_t>(buckets));
}
int equal_u64(void*, const hash_key* a, const hash_key* b) { return a->value == b->value; }

int hash_int(void*, const hash_key* k, int buckets) {
    // As unsigned, -17 becomes 4294967279, whose remainder is not negative; a signed modulo could
    // give a negative bucket.
    return static_cast<int>(static_cast<unsigned>(k->i) % static_cast<unsigned>(buckets));
}
int equal_int(void*, const hash_key* a, const hash_key* b) { return a->i == b->i; }

// Name keys: the slot holds a pointer, hash and equality read the text.
int hash_name(void*, const hash_key* k, int buckets) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char* s = static_cast<const char*>(k->ptr); *s != '\0'; ++s)
        h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
    return static_cast<int>(h % static_cast<std::uint64_t>(buckets));
}
int equal_name(void*, const hash_key* a, const hash_key* b) {
    return std::strcmp(static_cast<const char*>(a->ptr), static_cast<const char*>(b->ptr)) == 0;
}

// Owns one table for the length of a test, so it is freed even when a failed ASSERT returns early.
// The constructor uses EXPECT because the ASSERT macros contain a return statement that a
// constructor does not accept.
struct table_holder {
    mem_allocator* a = mem_global_allocator;
    hash_table* t = nullptr;
    table_holder(int capacity, hash_fn h = hash_mod, hash_equal_fn eq = equal_u64) {
        int status = -1;
        t = hash_create(a, nullptr, h, eq, capacity, 2, &status);
        EXPECT_EQ(status, 0);
    }
    ~table_holder() { hash_free(a, &t); }
};

struct bucket_case {
    int capacity;
    int buckets;
};
class HashBuckets : public ::testing::TestWithParam<bucket_case> {};

TEST_P(HashBuckets, FirstGrowthTableValueAboveAThirdOfTheCapacity) {
    const bucket_case& c = GetParam();
    EXPECT_EQ(hash_bucket_count_for(c.capacity), c.buckets);
    // INT_MAX is checked for its bucket count alone, since a real table would need a slot for each
    // of its entries.
    if (c.capacity <= 100000) {
        table_holder h(c.capacity);
        EXPECT_EQ(h.t->bucket_count, c.buckets);
        EXPECT_EQ(h.t->capacity, c.capacity);
        EXPECT_EQ(h.t->tag, 2);
    }
}

// The capacities sit on both sides of a step: 2917 is the last with 1021 buckets, and 23402 the
// last with 8191.
INSTANTIATE_TEST_SUITE_P(Table, HashBuckets,
                         ::testing::Values(bucket_case{0, 1021}, bucket_case{2917, 1021},
                                           bucket_case{2918, 8191}, bucket_case{23402, 8191},
                                           bucket_case{23403, 65521},
                                           bucket_case{INT_MAX, 1073741789}));

TEST(HashTable, CreateRefusesANegativeCapacity) {
    int status = 0;
    EXPECT_EQ(hash_create(mem_global_allocator, nullptr, hash_mod, equal_u64, -1, 0, &status),
              nullptr);
    EXPECT_EQ(status, ZLMERR_NO_MEMORY);
    // A null table answers like a missing key.
    EXPECT_EQ(hash_find(nullptr, std::uint64_t{5}), -1);
}

struct growth_case {
    int capacity;
    int entry;
    int want_capacity;
};
class HashGrowth : public ::testing::TestWithParam<growth_case> {};

TEST_P(HashGrowth, CapacityAtLeastDoubles) {
    const growth_case& c = GetParam();
    table_holder h(c.capacity);
    ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t{77}, c.entry), 0);
    EXPECT_EQ(h.t->capacity, c.want_capacity);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{77}), c.entry);
    // A slot is free when its number is -1, and that must hold for the slots added by growth too.
    for (int i = 0; i < c.want_capacity; ++i) {
        if (i != c.entry) {
            EXPECT_EQ(h.t->entries[i].number, -1);
        }
    }
}

// The new capacity is the larger of twice the old one and entry + 1. From 10, entry 100 gives
// max(20, 101) = 101 and entry 11 gives max(20, 12) = 20, while entry 9 already fits.
INSTANTIATE_TEST_SUITE_P(Table, HashGrowth,
                         ::testing::Values(growth_case{0, 0, 1}, growth_case{10, 100, 101},
                                           growth_case{10, 11, 20}, growth_case{10, 9, 10}));

TEST(HashTable, EntryNumberIntMaxIsTooBig) {
    table_holder h(4);
    ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t{1}, 2), 0);
    // Entry n needs n + 1 slots, and INT_MAX + 1 does not fit an int, so the call is refused
    // before the table changes.
    EXPECT_EQ(hash_insert(h.a, h.t, std::uint64_t{2}, INT_MAX), ZLMERR_LIMITS_TOO_BIG);
    EXPECT_EQ(hash_reserve(h.a, h.t, INT_MAX), ZLMERR_LIMITS_TOO_BIG);
    EXPECT_EQ(h.t->capacity, 4);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{1}), 2);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{2}), -1);
}

// Inserting entries one past the capacity crosses 2917 slots, where the
// bucket count steps from 1021 to 8191 and every chain is rebuilt.
TEST(HashTable, EveryKeyIsFoundAcrossABucketRebuild) {
    table_holder h(0);
    for (int i = 0; i < 5000; ++i) {
        // These keys all leave 3 modulo 1021, so with 1021 buckets they form one long chain, and a
        // single broken link would lose keys.
        ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t(i) * 1021u + 3u, i), 0);
        ASSERT_EQ(h.t->bucket_count, hash_bucket_count_for(h.t->capacity));
    }
    // Capacity doubles from 1 as entries arrive in order; entry 4096 brings the step from 4096 to
    // 8192, which covers the rest.
    EXPECT_EQ(h.t->capacity, 8192);
    EXPECT_EQ(h.t->bucket_count, 8191);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(hash_find(h.t, std::uint64_t(i) * 1021u + 3u), i);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{2}), -1);
}

// Equal keys under several numbers: the latest insertion is found, and after
// a rebuild the highest number.
TEST(HashTable, EqualKeysFrontOfChainWins) {
    table_holder h(2917);
    ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t{42}, 3), 0);
    ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t{42}, 1), 0);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{42}), 1);
    // The argument is an entry number: 2917 slots are numbered 0 to 2916, so capacity doubles to
    // 5834, and that forces the rebuild.
    ASSERT_EQ(hash_reserve(h.a, h.t, 2917), 0);
    EXPECT_EQ(h.t->bucket_count, 8191);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{42}), 3);
    hash_remove(h.t, 3);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{42}), 1);
}

TEST(HashTable, RemoveAndRemoveFrom) {
    table_holder h(8);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t(100 + i), i), 0);
    hash_remove(h.t, 2);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{102}), -1);
    EXPECT_EQ(h.t->entries[2].number, -1);
    hash_remove(h.t, 2);  // a free entry is left alone
    // 99 lies beyond the capacity of 8 and is ignored.
    hash_remove(h.t, 99);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{101}), 1);
    // Frees entries 5, 6 and 7; entry 2 is already free, and lower entries stay.
    hash_remove_from(h.t, 5);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(hash_find(h.t, std::uint64_t(100 + i)), i == 2 || i >= 5 ? -1 : i);
    ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t{102}, 2), 0);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{102}), 2);
}

TEST(HashTable, MoveEntryKeepsTheChainAndFreesTheSource) {
    table_holder h(10);
    // 7 and 8 share bucket 5 (1021 buckets): the chain is 8 -> 7 -> 6.
    ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t{5}, 6), 0);
    ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t{5 + 1021}, 7), 0);
    ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t{5 + 2042}, 8), 0);
    // Entry 7 is in the middle of the chain, so both neighbours must be linked to slot 3, giving 8
    // -> 3 -> 6.
    ASSERT_EQ(hash_move_entry(h.a, h.t, 7, 3), 0);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{5 + 1021}), 3);
    EXPECT_EQ(h.t->entries[7].number, -1);
    hash_entry* e = h.t->buckets[5];
    ASSERT_EQ(e, &h.t->entries[8]);
    ASSERT_EQ(e->next, &h.t->entries[3]);
    EXPECT_EQ(e->next->previous, e);
    EXPECT_EQ(e->next->next, &h.t->entries[6]);
    EXPECT_EQ(e->next->next->previous, &h.t->entries[3]);

    // Moving the first entry of a chain beyond the capacity grows the table.
    ASSERT_EQ(hash_move_entry(h.a, h.t, 8, 30), 0);
    EXPECT_EQ(h.t->capacity, 31);
    EXPECT_EQ(h.t->buckets[5], &h.t->entries[30]);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{5 + 2042}), 30);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{5}), 6);

    // Moves that would corrupt the chains are refused.
    EXPECT_EQ(hash_move_entry(h.a, h.t, 7, 1), ZLMERR_BAD_ARGUMENT);  // 7 is free
    EXPECT_EQ(hash_move_entry(h.a, h.t, 3, 6), ZLMERR_BAD_ARGUMENT);  // 6 is in use
    EXPECT_EQ(hash_find(h.t, std::uint64_t{5 + 1021}), 3);
}

TEST(HashTable, RekeyKeepsItsPlaceWithinTheSameBucket) {
    table_holder h(10);
    ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t{1}, 0), 0);
    ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t{1 + 1021}, 1), 0);  // chain 1 -> 0
    // 2043 is again 1 modulo 1021, so the key changes while entry 0 stays behind entry 1.
    hash_rekey(h.t, std::uint64_t{1 + 2042}, 0);                       // same bucket
    EXPECT_EQ(h.t->buckets[1], &h.t->entries[1]);
    EXPECT_EQ(h.t->entries[1].next, &h.t->entries[0]);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{1 + 2042}), 0);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{1}), -1);

    // Entry 1 was the head of bucket 1, so entry 0 has to become the head and lose its previous
    // link.
    hash_rekey(h.t, std::uint64_t{9}, 1);  // another bucket
    EXPECT_EQ(h.t->buckets[1], &h.t->entries[0]);
    EXPECT_EQ(h.t->entries[0].previous, nullptr);
    EXPECT_EQ(h.t->buckets[9], &h.t->entries[1]);
    EXPECT_EQ(h.t->entries[1].bucket, 9);
    EXPECT_EQ(hash_find(h.t, std::uint64_t{9}), 1);
}

TEST(HashTable, IntKeysUseTheFirstFourBytes) {
    table_holder h(4, hash_int, equal_int);
    ASSERT_EQ(hash_insert_int(h.a, h.t, -17, 0), 0);
    ASSERT_EQ(hash_insert_int(h.a, h.t, 17, 1), 0);
    EXPECT_EQ(hash_find_int(h.t, -17), 0);
    EXPECT_EQ(hash_find_int(h.t, 17), 1);
    hash_rekey_int(h.t, 18, 1);
    EXPECT_EQ(hash_find_int(h.t, 18), 1);
    EXPECT_EQ(hash_find_int(h.t, 17), -1);
    // This call replaces the key without relinking the entry, so the caller must make sure the
    // bucket stays the same: 1039 % 1021 is 18.
    hash_set_key_int(h.t, 18 + 1021, 1);  // same bucket, no rehash needed
    EXPECT_EQ(hash_find_int(h.t, 18 + 1021), 1);
}

TEST(HashTable, NameKeysFollowTheirTextWhenMoved) {
    table_holder h(4, hash_name, equal_name);
    std::string first = "c12";
    ASSERT_EQ(hash_insert(h.a, h.t, first.c_str(), 2), 0);
    std::string moved = first;
    // The slot must point at the new buffer before the old text changes. Equal text hashes to the
    // same bucket, so the entry needs no relinking.
    hash_set_key(h.t, moved.c_str(), 2);
    first.assign("xxx");
    EXPECT_EQ(hash_find(h.t, "c12"), 2);
    hash_rekey(h.t, "obj", 2);
    EXPECT_EQ(hash_find(h.t, "obj"), 2);
    EXPECT_EQ(hash_find(h.t, "c12"), -1);
}

// A failed growth keeps every entry; when only the bucket array could not
// be had, the larger entry array stays with the old bucket count.
TEST(HashTable, FailedGrowthKeepsTheTableUsable) {
    // 1 makes the entry array's allocation fail, 2 the bucket array's.
    for (long fail_at : {1, 2}) {
        table_holder h(2917);
        for (int i = 0; i < 2917; i += 7) ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t(i), i), 0);
        mem_fault_inject_after(fail_at);
        EXPECT_EQ(hash_insert(h.a, h.t, std::uint64_t{99999}, 2917), ZLMERR_NO_MEMORY);
        // Injection has to be off again before the insertion is retried below.
        mem_fault_inject_after(0);
        EXPECT_EQ(h.t->capacity, fail_at == 1 ? 2917 : 5834);
        EXPECT_EQ(h.t->bucket_count, 1021);
        EXPECT_EQ(hash_find(h.t, std::uint64_t{99999}), -1);
        for (int i = 0; i < 2917; i += 7) ASSERT_EQ(hash_find(h.t, std::uint64_t(i)), i);
        // After the second kind of failure slot 2917 already exists, so this insertion fits into
        // the enlarged entry array.
        ASSERT_EQ(hash_insert(h.a, h.t, std::uint64_t{99999}, 2917), 0);
        EXPECT_EQ(hash_find(h.t, std::uint64_t{99999}), 2917);
    }
}

// Random inserts, removals, moves and rekeys with distinct keys, against a
// map from key to entry number.
TEST(HashTable, RandomOperationsMatchAMap) {
    std::mt19937_64 rng(5);
    table_holder h(0);
    std::map<std::uint64_t, int> ref;
    std::vector<std::uint64_t> key_at;  // key by entry number, 0 when free
    std::uint64_t next_key = 1;
    for (int step = 0; step < 20000; ++step) {
        int n = static_cast<int>(rng() % 3000);
        if (n >= static_cast<int>(key_at.size())) key_at.resize(n + 1, 0);
        std::uint64_t old = key_at[n];
        switch (rng() % 4) {
            case 0:
            case 1:
                if (old == 0) {
                    // Multiples of a nonzero constant stay distinct here, because 20000 steps
                    // cannot wrap 64 bits. None is 0, which key_at uses to mark a free entry.
                    std::uint64_t k = next_key++ * 2654435761u;
                    ASSERT_EQ(hash_insert(h.a, h.t, k, n), 0);
                    ref[k] = n;
                    key_at[n] = k;
                } else {
                    hash_remove(h.t, n);
                    ref.erase(old);
                    key_at[n] = 0;
                }
                break;
            case 2:
                if (old != 0) {
                    std::uint64_t k = next_key++ * 2654435761u;
                    hash_rekey(h.t, k, n);
                    ref.erase(old);
                    ref[k] = n;
                    key_at[n] = k;
                }
                break;
            default: {
                int j = static_cast<int>(rng() % 3500);
                if (j >= static_cast<int>(key_at.size())) key_at.resize(j + 1, 0);
                // The source must be in use and the target free, which also rules out j == n.
                if (old != 0 && key_at[j] == 0) {
                    ASSERT_EQ(hash_move_entry(h.a, h.t, n, j), 0);
                    ref[old] = j;
                    key_at[j] = old;
                    key_at[n] = 0;
                }
                break;
            }
        }
    }
    EXPECT_GT(h.t->bucket_count, 1021);
    for (const auto& [k, n] : ref) ASSERT_EQ(hash_find(h.t, k), n);
    for (int i = 0; i < h.t->capacity; ++i) {
        // The capacity can exceed key_at, and slots past its end were never given a key.
        std::uint64_t k = i < static_cast<int>(key_at.size()) ? key_at[i] : 0;
        ASSERT_EQ(h.t->entries[i].number, k == 0 ? -1 : i);
    }
}

}  // namespace
}  // namespace zelmo
