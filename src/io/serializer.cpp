// Serializer and deserializer: typed values in a fixed big-endian byte
// layout, with no header, tags, counts or padding.
#include "io/serializer.hpp"

#include <cstddef>
#include <cstring>
#include <limits>

#include "io/stream.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo_types.h"

namespace zelmo {

// The create functions hand out a cast pointer to the larger internal record, so the public
// record's size has to equal the offset of the first private field. If a field is added to either
// side alone, the build stops here instead of callers reading private state as function pointers.
static_assert(sizeof(::zlmserializer) == offsetof(ser_record, buffer),
              "the library's serializer must begin with the public record");
static_assert(sizeof(::zlmdeserializer) == offsetof(deser_record, data),
              "the library's deserializer must begin with the public record");

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Stores the low `size` bytes of v most significant first.
inline void put_be(unsigned char* p, std::uint64_t v, int size) {
    for (int i = size - 1; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
}

// Inverse of put_be: bytes 0x01, 0x02 give 0x01 << 8 | 0x02 = 258. Unread high bits stay zero, and
// from_bits narrows to the target width, which restores the sign.
inline std::uint64_t get_be(const unsigned char* p, int size) {
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

// Copies the object representation with memcpy, so float and double keep their exact bit patterns,
// NaN payloads included, and no aliasing rule is broken.
template <class T>
inline std::uint64_t bits_of(T v) {
    // The signed byte sign-extends when widened, so -1 becomes all ones; put_be keeps only the low
    // byte, 0xFF.
    if constexpr (sizeof(T) == 1) {
        std::int8_t u;
        std::memcpy(&u, &v, 1);
        return u;
    } else if constexpr (sizeof(T) == 2) {
        std::uint16_t u;
        std::memcpy(&u, &v, 2);
        return u;
    } else if constexpr (sizeof(T) == 4) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    } else {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        return u;
    }
}

template <class T>
inline T from_bits(std::uint64_t u) {
    T v;
    if constexpr (sizeof(T) == 1) {
        auto b = static_cast<std::int8_t>(u);
        std::memcpy(&v, &b, 1);
    } else if constexpr (sizeof(T) == 2) {
        auto b = static_cast<std::uint16_t>(u);
        std::memcpy(&v, &b, 2);
    } else if constexpr (sizeof(T) == 4) {
        auto b = static_cast<std::uint32_t>(u);
        std::memcpy(&v, &b, 4);
    } else {
        std::memcpy(&v, &u, 8);
    }
    return v;
}

// Makes room for `need` more bytes; 0 or 1001.
int ser_reserve(ser_record* s, std::int64_t need) {
    if (s->capacity - s->used >= need) return 0;
    // Doubling keeps the number of reallocations low over many small adds. With capacity 1024 and
    // used 1000, a need of 100 gives 2048, while a need of 5000 exceeds the doubled size and gives
    // exactly 6000.
    std::int64_t cap = s->capacity == 0 ? 1024
                       : (s->capacity > kInt64Max / 2 ? kInt64Max : 2 * s->capacity);
    if (cap < s->used + need) cap = s->used + need;
    void* p = s->buffer == nullptr
                  ? mem_alloc(mem_global_allocator, static_cast<std::uint64_t>(cap))
                  : mem_realloc(mem_global_allocator, s->buffer, static_cast<std::uint64_t>(cap));
    if (p == nullptr) return kErrNoMemory;
    // Buffer and capacity change only after the allocation succeeded, so on failure the record
    // still describes its old buffer.
    s->buffer = static_cast<unsigned char*>(p);
    s->capacity = cap;
    return 0;
}

// Appends n values, or nothing: `used` advances only after every value is stored, so a failed add
// leaves the earlier payload and length intact. A count of zero or less succeeds without touching
// `values`.
template <class T>
int add_array(zlmserializer* ser, std::int64_t n, const T* values) {
    ser_record* s = ser_of(ser);
    if (n <= 0) return 0;
    // A count whose byte size does not fit a 64-bit size is refused.
    if (n > (kInt64Max - s->used) / static_cast<std::int64_t>(sizeof(T))) return kErrBadArgument;
    const std::int64_t need = n * static_cast<std::int64_t>(sizeof(T));
    if (int st = ser_reserve(s, need)) return st;
    // Must be computed after ser_reserve, which may move the buffer.
    unsigned char* p = s->buffer + s->used;
    for (std::int64_t i = 0; i < n; ++i, p += sizeof(T))
        put_be(p, bits_of(values[i]), static_cast<int>(sizeof(T)));
    s->used += need;
    return 0;
}

template <class T>
int add_one(zlmserializer* ser, T v) {
    return add_array<T>(ser, 1, &v);
}

// Reads n values or none. A refused request leaves both the position and `out` unchanged, so the
// caller can still read something smaller.
template <class T>
int get_array(zlmdeserializer* des, std::int64_t n, T* out) {
    deser_record* d = deser_of(des);
    if (n <= 0) return 0;
    const std::int64_t left = d->length - d->position;
    // Dividing avoids overflow in n * sizeof(T). With 10 bytes left, 10 / 8 = 1, so one double can
    // be read but a request for two is refused.
    if (n > left / static_cast<std::int64_t>(sizeof(T))) return kErrBadArgument;
    const unsigned char* p = d->data + d->position;
    for (std::int64_t i = 0; i < n; ++i, p += sizeof(T))
        out[i] = from_bits<T>(get_be(p, static_cast<int>(sizeof(T))));
    d->position += n * static_cast<std::int64_t>(sizeof(T));
    return 0;
}

template <class T>
int get_one(zlmdeserializer* des, T* out) {
    return get_array<T>(des, 1, out);
}

}  // namespace

// `*out` is written only on success. A capacity of zero or less allocates no buffer; the first add
// then does so through ser_reserve.
int ser_create_sized(zlmserializer** out, std::int64_t capacity) {
    if (out == nullptr) return kErrNullPointer;
    auto* s = static_cast<ser_record*>(mem_calloc(mem_global_allocator, 1, sizeof(ser_record)));
    if (s == nullptr) return kErrNoMemory;
    // Callers add values through these pointers. Since the data carries no tags, the reader must
    // call the matching get functions in the same order and with the same types and counts.
    s->addbyte = add_one<std::int8_t>;
    s->addshort = add_one<std::int16_t>;
    s->addint = add_one<std::int32_t>;
    s->addlong = add_one<std::int64_t>;
    s->addfloat = add_one<float>;
    s->adddouble = add_one<double>;
    s->addbytes = add_array<std::int8_t>;
    s->addshorts = add_array<std::int16_t>;
    s->addints = add_array<std::int32_t>;
    s->addlongs = add_array<std::int64_t>;
    s->addfloats = add_array<float>;
    s->adddoubles = add_array<double>;
    if (capacity > 0) {
        s->buffer = static_cast<unsigned char*>(
            mem_alloc(mem_global_allocator, static_cast<std::uint64_t>(capacity)));
        if (s->buffer == nullptr) {
            mem_free(mem_global_allocator, s);
            return kErrNoMemory;
        }
        s->capacity = capacity;
    }
    *out = reinterpret_cast<zlmserializer*>(s);
    return 0;
}

int ser_create(zlmserializer** out) { return ser_create_sized(out, 0); }

void ser_destroy(zlmserializer* ser) {
    if (ser == nullptr) return;
    ser_record* s = ser_of(ser);
    // The buffer goes first because its pointer lives in the record freed next.
    mem_free_and_null(mem_global_allocator, &s->buffer);
    mem_free(mem_global_allocator, s);
}

std::int64_t ser_length(zlmserializer* ser) { return ser == nullptr ? 0 : ser_of(ser)->used; }
// The pointer is borrowed and NULL while no buffer exists. A later add may reallocate the buffer,
// so fetch it again after adding.
const void* ser_payload(zlmserializer* ser) { return ser == nullptr ? nullptr : ser_of(ser)->buffer; }

// The bytes are not copied: `buffer` must outlive the last read, and it remains the caller's to
// free.
int deser_create(zlmdeserializer** out, std::int64_t length, const void* buffer) {
    if (out == nullptr) return kErrNullPointer;
    // Bytes promised with no buffer to read them from would be read from NULL.
    if (buffer == nullptr && length > 0) return kErrNullPointer;
    auto* d = static_cast<deser_record*>(mem_calloc(mem_global_allocator, 1, sizeof(deser_record)));
    if (d == nullptr) return kErrNoMemory;
    d->getbyte = get_one<std::int8_t>;
    d->getshort = get_one<std::int16_t>;
    d->getint = get_one<std::int32_t>;
    d->getlong = get_one<std::int64_t>;
    d->getfloat = get_one<float>;
    d->getdouble = get_one<double>;
    d->getbytes = get_array<std::int8_t>;
    d->getshorts = get_array<std::int16_t>;
    d->getints = get_array<std::int32_t>;
    d->getlongs = get_array<std::int64_t>;
    d->getfloats = get_array<float>;
    d->getdoubles = get_array<double>;
    d->data = static_cast<const unsigned char*>(buffer);
    // A negative length is treated as empty, which keeps the remaining count from starting below
    // zero.
    d->length = length > 0 ? length : 0;
    *out = reinterpret_cast<zlmdeserializer*>(d);
    return 0;
}

// Frees the record only, not the bytes it was reading.
void deser_destroy(zlmdeserializer* des) {
    if (des != nullptr) mem_free(mem_global_allocator, deser_of(des));
}

std::int64_t deser_left(zlmdeserializer* des) {
    if (des == nullptr) return 0;
    deser_record* d = deser_of(des);
    return d->length - d->position;
}

}  // namespace zelmo
