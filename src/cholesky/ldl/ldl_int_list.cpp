// Growing lists of supernode numbers.
#include <cstring>

#include "cholesky/ldl/ldl_supernodal.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {
// Stores 32-bit numbers in a heap array, with a count of the items in use and a capacity that
// append checks before it writes. A new list has 16 slots; append doubles a full array, while copy
// and a reset to another capacity put a new array in place. The old array is given up only after
// the new one exists, so a failed call leaves the list with a usable array.
constexpr std::int64_t kListStart = 16;
}

int qpbar_list_create(zlmenv* env, ldl_int_list** slot) {
    *slot = nullptr;
    auto* l = static_cast<ldl_int_list*>(mem_env_calloc(env, 1, sizeof(ldl_int_list)));
    if (l == nullptr) return ZLMERR_NO_MEMORY;
    l->items = mem_env_alloc_array<std::int32_t>(env, kListStart);
    if (l->items == nullptr) {
        mem_free_env(env, &l);
        return ZLMERR_NO_MEMORY;
    }
    l->capacity = kListStart;
    *slot = l;
    return 0;
}

void qpbar_list_free(zlmenv* env, ldl_int_list** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    mem_free_env(env, &(*slot)->items);
    mem_free_env(env, slot);
}

// Sizes the copy to the items in use, not to src's capacity. An empty src gives capacity 0, from
// which the next append goes to 16 slots.
int qpbar_list_copy(zlmenv* env, ldl_int_list* dst, const ldl_int_list* src) {
    auto* items = mem_env_alloc_array<std::int32_t>(env, src->count > 0 ? src->count : 1);
    if (items == nullptr) return ZLMERR_NO_MEMORY;
    if (src->count > 0) std::memcpy(items, src->items, sizeof(std::int32_t) * static_cast<std::size_t>(src->count));
    mem_free_env(env, &dst->items);
    dst->items = items;
    dst->count = src->count;
    dst->capacity = src->count;
    return 0;
}

// Drops the items without carrying them over. An equal capacity reuses the array; otherwise it is
// replaced, which can also shrink it: asking for 10 on a list of 64 gives 16 slots.
int qpbar_list_reset(zlmenv* env, ldl_int_list* list, std::int64_t capacity) {
    list->count = 0;
    if (capacity == list->capacity) return 0;
    const std::int64_t want = capacity > kListStart ? capacity : kListStart;
    auto* items = mem_env_alloc_array<std::int32_t>(env, want);
    if (items == nullptr) return ZLMERR_NO_MEMORY;
    mem_free_env(env, &list->items);
    list->items = items;
    list->capacity = want;
    return 0;
}

// Returns 0 for a match and -1 otherwise, an empty list included, so the result must not be read
// as a truth value.
int qpbar_list_last_is(const ldl_int_list* list, std::int32_t value) {
    return list->count > 0 && list->items[list->count - 1] == value ? 0 : -1;
}

int qpbar_list_append(zlmenv* env, ldl_int_list* list, std::int32_t value) {
    if (list->count >= list->capacity) {
        const std::int64_t want = list->capacity > 0 ? 2 * list->capacity : kListStart;
        if (want > INT32_MAX) return ZLMERR_NO_MEMORY;
        auto* items = static_cast<std::int32_t*>(
            mem_env_realloc(env, list->items, sizeof(std::int32_t) * static_cast<std::uint64_t>(want)));
        if (items == nullptr) return ZLMERR_NO_MEMORY;
        list->items = items;
        list->capacity = want;
    }
    list->items[list->count++] = value;
    return 0;
}

}  // namespace zelmo
