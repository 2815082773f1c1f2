/*
 * Finds caller-numbered entries by key through doubly linked chains, one per bucket. All entries
 * sit in one array indexed by their number, and buckets and links are plain pointers into it, so
 * growing has to repair them whenever the array moves. Inserting, reserving and moving an entry
 * can grow the table; lookups, removals and key changes never allocate. An entry's stored bucket
 * must match the chain it is linked in, because unlinking relies on it.
 */
#include "runtime/hash_table.hpp"

#include <climits>

#include "runtime/memory.hpp"
#include "zelmo/zelmo_constants.h"

namespace zelmo {

namespace {

// The largest prime below 2^10, 2^13, 2^16, 2^17, ..., 2^30: a table never
// has fewer than 1021 buckets and keeps about 2.86 entry slots per bucket at
// most.
constexpr int kBucketCounts[] = {1021,      8191,      65521,     131071,    262139,   524287,
                                 1048573,   2097143,   4194301,   8388593,   16777213, 33554393,
                                 67108859,  134217689, 268435399, 536870909, 1073741789};

void mark_free(hash_entry* e) {
    e->previous = nullptr;
    e->next = nullptr;
    e->key.value = 0;
    e->number = -1;
    e->bucket = -1;
}

void link_front(hash_table* t, hash_entry* e) {
    hash_entry* first = t->buckets[e->bucket];
    e->previous = nullptr;
    e->next = first;
    if (first != nullptr) first->previous = e;
    t->buckets[e->bucket] = e;
}

void unlink(hash_table* t, hash_entry* e) {
    if (e->next != nullptr) e->next->previous = e->previous;
    // Without a previous entry e heads its chain, so the bucket itself has to be moved on.
    if (e->previous != nullptr)
        e->previous->next = e->next;
    else
        t->buckets[e->bucket] = e->next;
    e->previous = nullptr;
    e->next = nullptr;
}

int bucket_of(const hash_table* t, const hash_key* key) {
    return t->hash(t->user, key, t->bucket_count);
}

// A link into the entries array before it moved, turned into the same slot
// of the moved array.
hash_entry* rebased(hash_entry* p, std::uintptr_t old_base, hash_entry* moved) {
    // Null ends a chain and must stay null. The offset is computed on integers because the old
    // array may already be released, and pointers into it can't be subtracted.
    if (p == nullptr) return nullptr;
    std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(p) - old_base;
    return moved + offset / sizeof(hash_entry);
}

// Makes room for entry number `want` (>= capacity): the capacity at least
// doubles, and the buckets are rebuilt only when the bucket count steps up.
int grow(mem_allocator* a, hash_table* t, int want) {
    std::int64_t old_cap = t->capacity;
    // Doubling is capped at INT_MAX. From capacity 1000, want 1000 gives 2000 and want 5000 gives
    // 5001; want INT_MAX would need one slot more than an int can count, so it fails below.
    std::int64_t twice = old_cap > 1073741823 ? INT_MAX : 2 * old_cap;
    std::int64_t cap = twice;
    if (want != INT_MAX && std::int64_t{want} + 1 > cap) cap = std::int64_t{want} + 1;
    if (cap <= want) return ZLMERR_LIMITS_TOO_BIG;
    int target = hash_bucket_count_for(static_cast<int>(cap));

    const auto old_base = reinterpret_cast<std::uintptr_t>(t->entries);
    auto* moved = static_cast<hash_entry*>(
        mem_realloc(a, t->entries, static_cast<std::uint64_t>(cap) * sizeof(hash_entry)));
    if (moved == nullptr) return ZLMERR_NO_MEMORY;
    // The chains hold addresses inside the entries array, so once it has moved, every bucket head
    // and every link of an entry in use must follow.
    if (reinterpret_cast<std::uintptr_t>(moved) != old_base) {
        for (int b = 0; b < t->bucket_count; ++b)
            t->buckets[b] = rebased(t->buckets[b], old_base, moved);
        for (std::int64_t i = 0; i < old_cap; ++i) {
            if (moved[i].number < 0) continue;
            moved[i].previous = rebased(moved[i].previous, old_base, moved);
            moved[i].next = rebased(moved[i].next, old_base, moved);
        }
    }
    for (std::int64_t i = old_cap; i < cap; ++i) mark_free(&moved[i]);
    t->entries = moved;
    t->capacity = static_cast<int>(cap);

    if (t->bucket_count >= target) return 0;
    auto* buckets = static_cast<hash_entry**>(
        mem_realloc(a, t->buckets, static_cast<std::uint64_t>(target) * sizeof(hash_entry*)));
    // Without the new buckets the larger entry array stays with the old
    // bucket count; its links are consistent.
    if (buckets == nullptr) return ZLMERR_NO_MEMORY;
    t->buckets = buckets;
    t->bucket_count = target;
    // An entry's bucket depends on the bucket count, so the old chains are dropped and every entry
    // in use is hashed again. Stored keys must therefore still be readable by the hash function
    // whenever the table may grow.
    for (int b = 0; b < target; ++b) buckets[b] = nullptr;
    // In increasing number order, so each chain lists its entries from the
    // highest number down.
    for (int i = 0; i < t->capacity; ++i) {
        hash_entry* e = &t->entries[i];
        if (e->number < 0) continue;
        e->bucket = bucket_of(t, &e->key);
        link_front(t, e);
    }
    return 0;
}

int ensure_entry(mem_allocator* a, hash_table* t, int n) {
    return n >= t->capacity ? grow(a, t, n) : 0;
}

int insert_key(mem_allocator* a, hash_table* t, const hash_key& key, int number) {
    int status = ensure_entry(a, t, number);
    if (status != 0) return status;
    // Taken only after ensure_entry, which may move the array. The entry must be free: linking one
    // that is in use would break the chain it already belongs to.
    hash_entry* e = &t->entries[number];
    e->key = key;
    e->bucket = bucket_of(t, &e->key);
    e->number = number;
    link_front(t, e);
    return 0;
}

int find_key(const hash_table* t, const hash_key& probe) {
    if (t == nullptr) return -1;
    for (const hash_entry* e = t->buckets[bucket_of(t, &probe)]; e != nullptr; e = e->next)
        if (t->equal(t->user, &probe, &e->key)) return e->number;
    return -1;
}

void rekey(hash_table* t, const hash_key& key, int i) {
    hash_entry* e = &t->entries[i];
    int b = bucket_of(t, &key);
    if (b == e->bucket) {
        e->key = key;
        return;
    }
    // unlink reads e->bucket, so the old bucket must still be there; link_front then needs the new
    // one.
    unlink(t, e);
    e->key = key;
    e->bucket = b;
    link_front(t, e);
}

hash_key key_of(std::uint64_t v) {
    hash_key k{};
    k.value = v;
    return k;
}

hash_key key_of_int(int v) {
    // The whole slot is zeroed before its int part is written, so equal ints give equal slots.
    hash_key k{};
    k.i = v;
    return k;
}

}  // namespace

int hash_bucket_count_for(int capacity) {
    // Capacity 2917 gives 1020.95 and gets 1021 buckets; 2918 gives 1021.3 and steps up to 8191.
    // Even INT_MAX gives less than the last value of the table.
    double least = 0.35 * static_cast<double>(capacity);
    for (int b : kBucketCounts)
        if (static_cast<double>(b) > least) return b;
    return kBucketCounts[sizeof kBucketCounts / sizeof kBucketCounts[0] - 1];
}

hash_table* hash_create(mem_allocator* a, void* user, hash_fn hash, hash_equal_fn equal,
                        int capacity, int tag, int* status) {
    hash_table* t = nullptr;
    if (capacity >= 0) t = static_cast<hash_table*>(mem_calloc(a, 1, sizeof(hash_table)));
    if (t != nullptr) {
        t->user = user;
        t->hash = hash;
        t->equal = equal;
        t->capacity = capacity;
        t->bucket_count = hash_bucket_count_for(capacity);
        t->tag = tag;
        t->buckets = static_cast<hash_entry**>(
            mem_calloc(a, static_cast<std::uint64_t>(t->bucket_count), sizeof(hash_entry*)));
        // An empty table still asks for one byte, so that null means failure here and grow has a
        // block to reallocate.
        t->entries = static_cast<hash_entry*>(mem_alloc(
            a, capacity == 0 ? 1 : static_cast<std::uint64_t>(capacity) * sizeof(hash_entry)));
        if (t->buckets == nullptr || t->entries == nullptr) {
            // Also clears t, which is what yields the error status below.
            hash_free(a, &t);
        } else {
            for (int i = 0; i < capacity; ++i) mark_free(&t->entries[i]);
        }
    }
    if (status != nullptr) *status = t != nullptr ? 0 : ZLMERR_NO_MEMORY;
    return t;
}

void hash_free(mem_allocator* a, hash_table** table) {
    if (table == nullptr || *table == nullptr) return;
    mem_free_and_null(a, &(*table)->buckets);
    mem_free_and_null(a, &(*table)->entries);
    mem_free_and_null(a, table);
}

int hash_find(const hash_table* table, std::uint64_t key) { return find_key(table, key_of(key)); }
int hash_find_int(const hash_table* table, int key) { return find_key(table, key_of_int(key)); }

int hash_insert(mem_allocator* a, hash_table* table, std::uint64_t key, int number) {
    return insert_key(a, table, key_of(key), number);
}
int hash_insert_int(mem_allocator* a, hash_table* table, int key, int number) {
    return insert_key(a, table, key_of_int(key), number);
}

int hash_reserve(mem_allocator* a, hash_table* table, int n) {
    return ensure_entry(a, table, n);
}

void hash_remove(hash_table* table, int i) {
    if (i < 0 || i >= table->capacity) return;
    hash_entry* e = &table->entries[i];
    if (e->number < 0) return;
    unlink(table, e);
    // Key and bucket stay behind; the number -1 alone marks the entry as free.
    e->number = -1;
}

void hash_remove_from(hash_table* table, int k) {
    for (int i = k < 0 ? 0 : k; i < table->capacity; ++i) hash_remove(table, i);
}

int hash_move_entry(mem_allocator* a, hash_table* table, int i, int j) {
    if (i < 0 || i >= table->capacity || table->entries[i].number < 0 || j < 0)
        return ZLMERR_BAD_ARGUMENT;
    if (i == j) return 0;
    if (j < table->capacity && table->entries[j].number >= 0) return ZLMERR_BAD_ARGUMENT;
    int status = ensure_entry(a, table, j);
    if (status != 0) return status;
    // Both pointers are taken after ensure_entry, since growing may move the array.
    hash_entry* from = &table->entries[i];
    hash_entry* to = &table->entries[j];
    *to = *from;
    to->number = j;
    // The neighbours, or the bucket head, still point to slot i and are turned to slot j here.
    // Slot i can then be wiped without unlinking it, because its place in the chain now belongs to
    // j.
    if (to->previous != nullptr)
        to->previous->next = to;
    else
        table->buckets[to->bucket] = to;
    if (to->next != nullptr) to->next->previous = to;
    mark_free(from);
    return 0;
}

void hash_set_key(hash_table* table, std::uint64_t key, int i) {
    // The entry stays in its present chain, so a key that hashes to another bucket would not be
    // found afterwards; such a change needs hash_rekey.
    table->entries[i].key = key_of(key);
}
void hash_set_key_int(hash_table* table, int key, int i) {
    table->entries[i].key = key_of_int(key);
}

void hash_rekey(hash_table* table, std::uint64_t key, int i) { rekey(table, key_of(key), i); }
void hash_rekey_int(hash_table* table, int key, int i) { rekey(table, key_of_int(key), i); }

}  // namespace zelmo
