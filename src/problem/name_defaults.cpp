// Default names: a letter and a 1-based number, numbered on from a counter
// or, when the counter cannot be used, from the highest number that an
// existing name of the same form carries, so that no default name clashes
// with a name already there.
#include <climits>
#include <cstdio>
#include <cstring>

#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/names.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// A counter may be used while it and the numbers it hands out stay small.
constexpr std::int64_t kCounterUsableMax = 999999999;
constexpr std::int64_t kNumberMax = 2099999999;
// Numbers of more significant digits than this cannot be numbered past.
constexpr int kMaxSignificantDigits = 11;

int decimal_digits(std::int64_t v) {
    int d = 1;
    while (v >= 10) {
        v /= 10;
        ++d;
    }
    return d;
}

// The number a name of the form letter + digits carries: 0 and the number,
// 1 for a name of another form, -1 for a number too long to number past.
int name_number(const char* name, int letter, std::int64_t* value) {
    if (name == nullptr || static_cast<unsigned char>(name[0]) != static_cast<unsigned>(letter) ||
        name[1] == '\0')
        return 1;
    const char* p = name + 1;
    for (const char* q = p; *q != '\0'; ++q)
        if (*q < '0' || *q > '9') return 1;
    while (*p == '0') ++p;
    std::size_t significant = std::strlen(p);
    if (significant > kMaxSignificantDigits) return -1;
    std::int64_t v = 0;
    for (; *p != '\0'; ++p) v = v * 10 + (*p - '0');
    *value = v;
    return 0;
}

int highest_number(std::int64_t count, int letter, const char* const* names, std::int64_t* out) {
    std::int64_t best = 0;
    if (names != nullptr) {
        for (std::int64_t i = 0; i < count; ++i) {
            std::int64_t v = 0;
            int r = name_number(names[i], letter, &v);
            if (r < 0) return ZLMERR_NAME_CREATION;
            if (r == 0 && v > best) best = v;
        }
    }
    *out = best;
    return 0;
}

int default_start(std::int64_t existing, std::int64_t total, int letter,
                  const char* const* names, std::int64_t counter, std::int64_t* start,
                  std::int64_t* name_size) {
    std::int64_t fresh = total - existing;
    if (counter >= 0 && counter <= kCounterUsableMax && counter + fresh <= kNumberMax) {
        *start = counter;
    } else if (int rc = highest_number(existing, letter, names, start); rc != 0) {
        return rc;
    }
    std::int64_t size = 2 + decimal_digits(*start + (fresh > 0 ? fresh : 0));
    *name_size = size < 3 ? 3 : size;
    return 0;
}

int build_names(mem_allocator* a, std::int64_t existing, std::int64_t total, char*** pointers,
                std::int64_t capacity, char** store, std::int64_t* store_size, int letter,
                const char* const* names, std::int64_t counter, std::int64_t* counter_out) {
    std::int64_t start = 0;
    std::int64_t size = 0;
    if (int rc = default_start(existing, total, letter, names, counter, &start, &size); rc != 0)
        return rc;
    std::int64_t fresh = total - existing;
    if (fresh < 0) fresh = 0;
    std::int64_t bytes = 0;
    if (__builtin_mul_overflow(fresh, size, &bytes) || bytes > kNameStoreLimit - 8)
        return ZLMERR_NO_MEMORY;
    bytes = (bytes + 7) / 8 * 8;
    char** ptrs = blk_alloc<char*>(a, capacity > fresh ? capacity : fresh);
    char* text = blk_alloc<char>(a, bytes);
    if (ptrs == nullptr || text == nullptr) {
        mem_free_and_null(a, &ptrs);
        mem_free_and_null(a, &text);
        return ZLMERR_NO_MEMORY;
    }
    char* w = text;
    for (std::int64_t k = 0; k < fresh; ++k) {
        ptrs[k] = w;
        int len = std::snprintf(w, static_cast<std::size_t>(size), "%c%lld", letter,
                                static_cast<long long>(start + k + 1));
        w += len + 1;
    }
    mem_free_and_null(a, pointers);
    mem_free_and_null(a, store);
    *pointers = ptrs;
    *store = text;
    if (store_size != nullptr) *store_size = bytes;
    *counter_out = start + fresh;
    return 0;
}

}  // namespace

int names_suffix_start(std::int64_t existing, std::int64_t total, int letter,
                       const char* const* names, std::int64_t* counter,
                       std::int64_t* name_size) {
    std::int64_t start = 0;
    std::int64_t size = 0;
    int rc = default_start(existing, total, letter, names, *counter, &start, &size);
    if (rc != 0) return rc;
    *counter = start;
    if (name_size != nullptr) *name_size = size;
    return 0;
}

int names_default_range(std::int64_t existing, std::int64_t total, int letter,
                        const char* const* names, std::int32_t* counter,
                        std::int64_t* name_size) {
    std::int64_t start = 0;
    std::int64_t size = 0;
    int rc = default_start(existing, total, letter, names, *counter, &start, &size);
    if (rc != 0) return rc;
    // The narrow counter must be able to hold every number handed out.
    if (start + (total - existing) > INT_MAX) return ZLMERR_NAME_CREATION;
    *counter = static_cast<std::int32_t>(start);
    if (name_size != nullptr) *name_size = size;
    return 0;
}

int names_build_default(mem_allocator* a, std::int64_t existing, std::int64_t total,
                        char*** pointers, std::int64_t capacity, char** store,
                        std::int64_t* store_size, int letter, const char* const* names,
                        std::int32_t* counter) {
    std::int64_t start = 0;
    std::int64_t size = 0;
    int rc = default_start(existing, total, letter, names, *counter, &start, &size);
    if (rc != 0) return rc;
    if (start + (total - existing) > INT_MAX) return ZLMERR_NAME_CREATION;
    std::int64_t out = 0;
    rc = build_names(a, existing, total, pointers, capacity, store, store_size, letter, names,
                     *counter, &out);
    if (rc == 0) *counter = static_cast<std::int32_t>(out);
    return rc;
}

int names_build_default_wide(mem_allocator* a, std::int64_t existing, std::int64_t total,
                             char*** pointers, std::int64_t capacity, char** store,
                             std::int64_t* store_size, int letter, const char* const* names,
                             std::int64_t* counter) {
    return build_names(a, existing, total, pointers, capacity, store, store_size, letter, names,
                       *counter, counter);
}

void names_note_given(std::int32_t* counter, int letter, const char* const* names,
                      std::int64_t count) {
    if (*counter < 0 || names == nullptr) return;
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t v = 0;
        int r = name_number(names[i], letter, &v);
        if (r > 0 || v <= *counter) continue;
        // The counter would hand this number out again as a default name:
        // numbering goes on behind it, or, for a number too large for the
        // counter, from the highest existing number.
        if (r < 0 || v > kCounterUsableMax) {
            *counter = -1;
            return;
        }
        *counter = static_cast<std::int32_t>(v);
    }
}

char* names_default_name(name_set* t, std::int64_t i) {
    if (t == nullptr || i < 0) return nullptr;
    std::snprintf(t->scratch, sizeof t->scratch, "%c%lld", t->letter,
                  static_cast<long long>(i + 1));
    return t->scratch;
}

}  // namespace zelmo
