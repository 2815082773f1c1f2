// Bulk services of the readers on top of the name tables: placeholder names
// become default names that clash with nothing, and repeated names are
// reported as warnings.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "formats/formats.hpp"
#include "problem/block_alloc.hpp"
#include "problem/names.hpp"
#include "runtime/hash_table.hpp"

namespace zelmo {

namespace {

// At most this many repeats are printed one by one.
constexpr std::int64_t kRepeatWarnings = 5;

// Passing count as both existing and total asks for no fresh names, so only the highest number in
// use comes back, or 0 if no name has the form. On failure the result stays -1 and status tells
// why.
std::int64_t highest(int letter, const char* const* names, std::int64_t count, int* status) {
    std::int64_t start = -1;  // unset: the scan runs over the given names
    std::int64_t size = 0;
    *status = names_suffix_start(count, count, letter, names, &start, &size);
    return start;
}

}  // namespace

// Walks the table once and gives each name that starts with the placeholder character a number
// above all those in use. A failure part way leaves the entries renamed so far with their new
// names.
int names_rename_placeholders(name_set* t, int placeholder, const char* extra_name,
                              const char* const* extra_names, std::int64_t extra_count,
                              mem_allocator* a) {
    if (t == nullptr || t->count == 0) return 0;
    std::int64_t base = -1;
    for (std::int32_t e = 0; e < t->count; ++e) {
        if (static_cast<unsigned char>(t->names[e][0]) != static_cast<unsigned>(placeholder))
            continue;
        // The scans run only when the first placeholder turns up, and only once, because base is 0
        // or more afterwards.
        if (base < 0) {
            int rc = 0;
            if (extra_name != nullptr) {
                base = highest(t->letter, &extra_name, 1, &rc);
                if (rc != 0) return rc;
            }
            // The highest number is taken over the single extra name, the extra list and the table
            // itself, so a new name clashes with none of the three.
            std::int64_t b1 = highest(t->letter, extra_names, extra_names != nullptr ? extra_count : 0, &rc);
            if (rc != 0) return rc;
            if (b1 > base) base = b1;
            std::int64_t b2 = highest(t->letter, t->names, t->count, &rc);
            if (rc != 0) return rc;
            if (b2 > base) base = b2;
        }
        char name[32];
        // Adding the position keeps new names distinct without a second scan: with base 7, entry 2
        // becomes number 10 and entry 5 becomes number 13.
        int len = std::snprintf(name, sizeof name, "%c%lld", t->letter,
                                static_cast<long long>(base + e + 1));
        // A strictly shorter name fits with its terminator in the old place. The text under the
        // key has changed, so an existing index has to be rekeyed.
        if (static_cast<std::size_t>(len) < std::strlen(t->names[e])) {
            std::memcpy(t->names[e], name, static_cast<std::size_t>(len) + 1);
            if (t->index != nullptr) hash_rekey(t->index, static_cast<const void*>(t->names[e]), e);
            continue;
        }
        // Names of equal or greater length go through names_change, which may move entries in the
        // store. That is why t->names[e] is read afresh in each round.
        const char* one = name;
        if (int rc = names_change(a, t, 1, &e, &one); rc != 0) return rc;
    }
    return 0;
}

int names_check_duplicates(name_set* t, const char* kind, const char* extra_name,
                           const char* const* extra_names, std::int64_t extra_count,
                           zlmenv* env) {
    if (t == nullptr || t->count == 0) return 0;
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    mem_allocator* a = env_allocator(env);
    zlmchannel* warn = env->channel[kChanWarning];
    std::int64_t repeats = 0;
    // Every repeat is counted, but only the first five are printed; the rest appear in the closing
    // summary.
    auto report = [&](const char* name) {
        if (++repeats <= kRepeatWarnings) chan_print(env, warn, "%s '%s' repeats.\n", kind, name);
    };

    std::int32_t* perm = nullptr;
    std::int32_t* extra_perm = nullptr;
    int rc = 0;
    if (t->index != nullptr) {
        // An indexed name that is found at another position is a repeat. If entries 1 and 4 are
        // equal and the lookup gives 1, entry 4 is reported.
        for (std::int32_t j = 0; j < t->count; ++j)
            if (hash_find(t->index, static_cast<const void*>(t->names[j])) != j)
                report(t->names[j]);
        if (extra_name != nullptr && hash_find(t->index, static_cast<const void*>(extra_name)) >= 0)
            report(extra_name);
    } else {
        // Without an index, a sorted permutation puts equal names next to each other and leaves
        // the table's order alone. Three equal names give two reports.
        perm = blk_alloc<std::int32_t>(a, t->count);
        if (perm == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < t->count; ++j) perm[j] = j;
        mps_sort_names(t->count, t->names, perm, clk_current(env));
        for (std::int32_t j = 1; j < t->count; ++j)
            if (std::strcmp(t->names[perm[j - 1]], t->names[perm[j]]) == 0)
                report(t->names[perm[j]]);
        if (extra_name != nullptr && mps_find_name(env, t->names, extra_name, perm, t->count) >= 0)
            report(extra_name);
    }
    if (extra_names != nullptr && extra_count > 0) {
        // The extra names are sorted once and each table name is then looked up among them.
        // Repeats within the extra list itself are not reported.
        extra_perm = blk_alloc<std::int32_t>(a, extra_count);
        if (extra_perm == nullptr) {
            // The error is kept in rc instead of returned at once, so that perm is still released
            // below.
            rc = ZLMERR_NO_MEMORY;
        } else {
            for (std::int64_t j = 0; j < extra_count; ++j) extra_perm[j] = static_cast<std::int32_t>(j);
            mps_sort_names(extra_count, extra_names, extra_perm, clk_current(env));
            for (std::int32_t j = 0; j < t->count; ++j)
                if (mps_find_name(env, extra_names, t->names[j], extra_perm, extra_count) >= 0)
                    report(t->names[j]);
        }
    }
    // Eight repeats print five lines and then a summary that counts 3. The first letter of kind is
    // lowered for mid-sentence use, but only if it is ASCII; an empty kind is not stepped past its
    // terminator.
    if (rc == 0 && repeats > kRepeatWarnings) {
        int first = static_cast<unsigned char>(kind[0]);
        if (first < 128) first = std::tolower(first);
        chan_print(env, warn, "%lld repeated %c%s warnings not printed.\n",
                   static_cast<long long>(repeats - kRepeatWarnings), first,
                   kind[0] != '\0' ? kind + 1 : kind);
    }
    mem_free_and_null(a, &perm);
    mem_free_and_null(a, &extra_perm);
    return rc;
}

}  // namespace zelmo
