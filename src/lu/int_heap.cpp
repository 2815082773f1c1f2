// Integer buffer and the binary heaps of positions the solve kernels use.
#include "env/env.hpp"
#include "lu/lu_factor.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int lu_ibuf_init(zlmenv* env, lu_ibuf* buf, std::int32_t n) {
    buf->capacity = 0;
    buf->length = 0;
    buf->data = nullptr;
    if (n < 0) return 1001;
    buf->data = mem_env_alloc_array<std::int32_t>(env, n);
    if (buf->data == nullptr) return 1001;
    buf->capacity = n;
    return 0;
}

void lu_ibuf_free(zlmenv* env, lu_ibuf* buf) {
    mem_free_env(env, &buf->data);
    buf->capacity = 0;
    buf->length = 0;
}

namespace {

// Before(a, b): a belongs above b in the heap.
template <bool kMin>
inline bool before(std::int32_t a, std::int32_t b) {
    return kMin ? a < b : a > b;
}

template <bool kMin>
void push(lu_ibuf* buf, std::int32_t v) {
    std::int32_t* d = buf->data;
    std::int32_t i = buf->length++;
    while (i > 0) {
        const std::int32_t parent = (i - 1) / 2;
        if (!before<kMin>(v, d[parent])) break;
        d[i] = d[parent];
        i = parent;
    }
    d[i] = v;
}

// Sift `last` down from the top over `length` slots; the right child wins
// a tie between the children.
template <bool kMin>
void sift_down(std::int32_t* d, std::int32_t length, std::int32_t last) {
    std::int32_t b = 0;
    for (;;) {
        const std::int32_t c = 2 * b + 2;
        std::int32_t child;
        if (c < length)
            child = before<kMin>(d[c - 1], d[c]) ? c - 1 : c;
        else if (c == length)
            child = c - 1;
        else
            break;
        if (!before<kMin>(d[child], last)) break;
        d[b] = d[child];
        b = child;
    }
    d[b] = last;
}

template <bool kMin>
std::int32_t pop(lu_ibuf* buf) {
    std::int32_t* d = buf->data;
    const std::int32_t top = d[0];
    const std::int32_t length = --buf->length;
    if (length > 0) sift_down<kMin>(d, length, d[length]);
    return top;
}

}  // namespace

void lu_iheap_push_min(lu_ibuf* buf, std::int32_t v) { push<true>(buf, v); }
std::int32_t lu_iheap_pop_min(lu_ibuf* buf) { return pop<true>(buf); }
void lu_iheap_push_max(lu_ibuf* buf, std::int32_t v) { push<false>(buf, v); }
std::int32_t lu_iheap_pop_max(lu_ibuf* buf) { return pop<false>(buf); }
void lu_iheap_replace_max(lu_ibuf* buf, std::int32_t v) {
    if (buf->length > 0) sift_down<false>(buf->data, buf->length, v);
}

}  // namespace zelmo
