// Chained hash tables from 8-byte keys to entry numbers the caller chooses.
//
// The caller numbers the entries (a row, a column, a cut, a stored solution)
// and supplies the hash and equality functions; the table answers which
// entry holds a key equal to a given one. Entries are linked in front of
// their bucket's chain, so among equal keys the most recently inserted or
// rekeyed one is found first (after a rebuild: the highest-numbered one).
// The table never charges ticks.
#pragma once

#include <cstdint>
#include <cstring>

namespace zelmo {

struct mem_allocator;

// One key slot: a pointer, a 64-bit value, or an int in its first 4 bytes.
union hash_key {
    std::uint64_t value;
    const void* ptr;
    int i;
};

// hash(user, key slot, B) must return 0..B-1 and depend only on the key.
using hash_fn = int (*)(void* user, const hash_key* key, int buckets);
// equal(user, probe slot, entry slot): nonzero when the keys are equal.
using hash_equal_fn = int (*)(void* user, const hash_key* probe, const hash_key* stored);

struct hash_entry {
    hash_entry* previous;  // NULL for the first entry of a chain
    hash_entry* next;
    hash_key key;
    int number;  // the entry's own number while in use, -1 while free
    int bucket;
};

struct hash_table {
    void* user;
    hash_fn hash;
    hash_equal_fn equal;
    int capacity;      // entry slots, numbers 0..capacity-1
    int bucket_count;  // always a value of the growth table
    hash_entry** buckets;
    hash_entry* entries;
    int tag;  // kept for the owner, never read here
};

// The bucket count for an entry capacity: the first value of the growth
// table above 0.35 x capacity, or the last one.
int hash_bucket_count_for(int capacity);

// A table with capacity free entries. NULL with *status 1001 (status may be
// NULL) for a negative capacity or no memory.
hash_table* hash_create(mem_allocator* a, void* user, hash_fn hash, hash_equal_fn equal,
                        int capacity, int tag, int* status);
void hash_free(mem_allocator* a, hash_table** table);

// The number of the first entry of the key's chain with an equal key, -1
// when none (and for a NULL table).
int hash_find(const hash_table* table, std::uint64_t key);
int hash_find_int(const hash_table* table, int key);
inline int hash_find(const hash_table* table, const void* key) {
    hash_key k{};
    k.ptr = key;
    return hash_find(table, k.value);
}

// Makes free entry `number` hold the key, growing the table when number >=
// capacity. An equal key already present is not looked for. 0, 1012 (entry
// number INT_MAX asked for) or 1001.
int hash_insert(mem_allocator* a, hash_table* table, std::uint64_t key, int number);
int hash_insert_int(mem_allocator* a, hash_table* table, int key, int number);
inline int hash_insert(mem_allocator* a, hash_table* table, const void* key, int number) {
    hash_key k{};
    k.ptr = key;
    return hash_insert(a, table, k.value, number);
}

// Grows as an insert of entry n would, without inserting. 0, 1012 or 1001.
int hash_reserve(mem_allocator* a, hash_table* table, int n);

// Frees entry i when it is in use; a free entry is left alone.
void hash_remove(hash_table* table, int i);
// Frees every entry in use numbered k or above.
void hash_remove_from(hash_table* table, int k);

// Moves entry i (in use) to the free slot j, keeping its place in its chain.
// 0, 1012 or 1001 (from growing for j); 1003 without any change when i is
// not in use or j is, since the move would corrupt the chains.
int hash_move_entry(mem_allocator* a, hash_table* table, int i, int j);

// Stores a new key in entry i without rehashing: for keys whose hash does
// not change (a name that moved in memory).
void hash_set_key(hash_table* table, std::uint64_t key, int i);
void hash_set_key_int(hash_table* table, int key, int i);
inline void hash_set_key(hash_table* table, const void* key, int i) {
    hash_key k{};
    k.ptr = key;
    hash_set_key(table, k.value, i);
}

// Gives entry i (in use) a new key; it keeps its place when the bucket does
// not change, else it goes to the front of the new bucket's chain.
void hash_rekey(hash_table* table, std::uint64_t key, int i);
void hash_rekey_int(hash_table* table, int key, int i);
inline void hash_rekey(hash_table* table, const void* key, int i) {
    hash_key k{};
    k.ptr = key;
    hash_rekey(table, k.value, i);
}

}  // namespace zelmo
