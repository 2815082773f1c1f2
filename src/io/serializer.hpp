// Serializer and deserializer records. The public records begin with the
// twelve operations; the library's records continue with private state.
// The layouts here mirror the public ones so this area does not depend on
// the public member names.
#pragma once

#include <cstdint>

// Gives the library typed access to the records behind the opaque serializer and deserializer
// handles. Both records hold a table of twelve function pointers followed by the state kept for
// them, so a call goes from the handle through ser_of or deser_of to a pointer in the table. The
// create functions hand a handle back through out, and the destroy functions take it back.
struct zlmserializer;
struct zlmdeserializer;

namespace zelmo {

// Member order is the contract: a pointer moved or inserted here changes the offsets at which
// users of the public layout find the operations.
struct ser_record {
    int (*addbyte)(zlmserializer*, std::int8_t);
    int (*addshort)(zlmserializer*, std::int16_t);
    int (*addint)(zlmserializer*, std::int32_t);
    int (*addlong)(zlmserializer*, std::int64_t);
    int (*addfloat)(zlmserializer*, float);
    int (*adddouble)(zlmserializer*, double);
    int (*addbytes)(zlmserializer*, std::int64_t, const std::int8_t*);
    int (*addshorts)(zlmserializer*, std::int64_t, const std::int16_t*);
    int (*addints)(zlmserializer*, std::int64_t, const std::int32_t*);
    int (*addlongs)(zlmserializer*, std::int64_t, const std::int64_t*);
    int (*addfloats)(zlmserializer*, std::int64_t, const float*);
    int (*adddoubles)(zlmserializer*, std::int64_t, const double*);
    unsigned char* buffer;
    std::int64_t used;
    std::int64_t capacity;
};

struct deser_record {
    int (*getbyte)(zlmdeserializer*, std::int8_t*);
    int (*getshort)(zlmdeserializer*, std::int16_t*);
    int (*getint)(zlmdeserializer*, std::int32_t*);
    int (*getlong)(zlmdeserializer*, std::int64_t*);
    int (*getfloat)(zlmdeserializer*, float*);
    int (*getdouble)(zlmdeserializer*, double*);
    int (*getbytes)(zlmdeserializer*, std::int64_t, std::int8_t*);
    int (*getshorts)(zlmdeserializer*, std::int64_t, std::int16_t*);
    int (*getints)(zlmdeserializer*, std::int64_t, std::int32_t*);
    int (*getlongs)(zlmdeserializer*, std::int64_t, std::int64_t*);
    int (*getfloats)(zlmdeserializer*, std::int64_t, float*);
    int (*getdoubles)(zlmdeserializer*, std::int64_t, double*);
    // The input is const, so it cannot be modified through this pointer.
    const unsigned char* data;
    std::int64_t position;
    std::int64_t length;
};

// Reinterprets the handle's address and checks nothing: a null handle gives a null record, and the
// result is usable only if a ser_record starts at that address.
inline ser_record* ser_of(zlmserializer* s) { return reinterpret_cast<ser_record*>(s); }
inline deser_record* deser_of(zlmdeserializer* d) { return reinterpret_cast<deser_record*>(d); }

int ser_create(zlmserializer** out);
int ser_create_sized(zlmserializer** out, std::int64_t capacity);
void ser_destroy(zlmserializer* s);
std::int64_t ser_length(zlmserializer* s);
const void* ser_payload(zlmserializer* s);
int deser_create(zlmdeserializer** out, std::int64_t length, const void* buffer);
void deser_destroy(zlmdeserializer* d);
std::int64_t deser_left(zlmdeserializer* d);

}  // namespace zelmo
