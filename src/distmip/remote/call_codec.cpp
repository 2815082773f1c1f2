#include "distmip/remote/call_codec.hpp"

#include <cstring>

#include "zelmo/zelmo.h"

namespace zelmo {

remote_writer::remote_writer() {
    if (ser_create(&s_) != 0) {
        s_ = nullptr;
        status_ = ZLMERR_NO_MEMORY;
    }
}

remote_writer::~remote_writer() {
    if (s_ != nullptr) ser_destroy(s_);
}

void remote_writer::put_int(std::int32_t v) {
    if (status_ == 0) status_ = ser_of(s_)->addint(s_, v);
}
void remote_writer::put_long(std::int64_t v) {
    if (status_ == 0) status_ = ser_of(s_)->addlong(s_, v);
}
void remote_writer::put_double(double v) {
    if (status_ == 0) status_ = ser_of(s_)->adddouble(s_, v);
}
void remote_writer::put_chars(std::int64_t n, const char* v) {
    put_long(n);
    if (status_ == 0 && n > 0) status_ = ser_of(s_)->addbytes(s_, n, reinterpret_cast<const std::int8_t*>(v));
}
void remote_writer::put_string(const char* s) {
    if (s == nullptr) {
        put_long(-1);
        return;
    }
    put_chars(static_cast<std::int64_t>(std::strlen(s)), s);
}
void remote_writer::put_bytes(std::int64_t n, const void* data) { put_chars(n, static_cast<const char*>(data)); }
void remote_writer::put_ints(std::int64_t n, const std::int32_t* v) {
    put_long(n);
    if (status_ == 0 && n > 0) status_ = ser_of(s_)->addints(s_, n, v);
}
void remote_writer::put_doubles(std::int64_t n, const double* v) {
    put_long(n);
    if (status_ == 0 && n > 0) status_ = ser_of(s_)->adddoubles(s_, n, v);
}
void remote_writer::put_longs(std::int64_t n, const std::int64_t* v) {
    put_long(n);
    if (status_ == 0 && n > 0) status_ = ser_of(s_)->addlongs(s_, n, v);
}
void remote_writer::put_raw_ints(std::int64_t n, const std::int32_t* v) {
    if (status_ == 0 && n > 0) status_ = ser_of(s_)->addints(s_, n, v);
}
void remote_writer::put_raw_chars(std::int64_t n, const char* v) {
    if (status_ == 0 && n > 0) status_ = ser_of(s_)->addbytes(s_, n, reinterpret_cast<const std::int8_t*>(v));
}
void remote_writer::put_raw_doubles(std::int64_t n, const double* v) {
    if (status_ == 0 && n > 0) status_ = ser_of(s_)->adddoubles(s_, n, v);
}
const void* remote_writer::data() const { return s_ != nullptr ? ser_payload(s_) : nullptr; }
std::int64_t remote_writer::length() const { return s_ != nullptr ? ser_length(s_) : 0; }

remote_reader::remote_reader(const void* data, std::uint64_t length) {
    if (deser_create(&d_, static_cast<std::int64_t>(length), data) != 0) {
        d_ = nullptr;
        bad_ = true;
    }
}

remote_reader::~remote_reader() {
    if (d_ != nullptr) deser_destroy(d_);
}

bool remote_reader::need(std::int64_t bytes) {
    if (bad_ || bytes < 0 || deser_left(d_) < bytes) bad_ = true;
    return !bad_;
}

std::int32_t remote_reader::get_int() {
    std::int32_t v = 0;
    if (need(4) && deser_of(d_)->getint(d_, &v) != 0) bad_ = true;
    return bad_ ? 0 : v;
}
std::int64_t remote_reader::get_long() {
    std::int64_t v = 0;
    if (need(8) && deser_of(d_)->getlong(d_, &v) != 0) bad_ = true;
    return bad_ ? 0 : v;
}
double remote_reader::get_double() {
    double v = 0.0;
    if (need(8) && deser_of(d_)->getdouble(d_, &v) != 0) bad_ = true;
    return bad_ ? 0.0 : v;
}

void remote_reader::get_string(char* into, int capacity, bool* is_null) {
    into[0] = '\0';
    *is_null = false;
    const std::int64_t n = get_long();
    if (bad_) return;
    if (n == -1) {
        *is_null = true;
        return;
    }
    if (n < 0 || n >= capacity || !need(n)) {
        bad_ = true;
        return;
    }
    get_chars(n, into);
    if (bad_) return;
    into[n] = '\0';
    // A string with a NUL inside would be read shorter than it was sent.
    if (std::memchr(into, '\0', static_cast<std::size_t>(n)) != nullptr) bad_ = true;
}

const void* remote_reader::get_bytes(std::int64_t* n) {
    *n = 0;
    const std::int64_t len = get_long();
    if (bad_ || len < 0 || !need(len)) {
        bad_ = true;
        return nullptr;
    }
    deser_record* r = deser_of(d_);
    const void* p = r->data + r->position;
    r->position += len;
    *n = len;
    return p;
}

std::int64_t remote_reader::get_count(std::int64_t max, int element_size) {
    const std::int64_t n = get_long();
    if (bad_ || n < 0 || n > max || n > deser_left(d_) / element_size) {
        bad_ = true;
        return 0;
    }
    return n;
}

std::int64_t remote_reader::get_opt_count(std::int64_t max, int element_size, bool* is_null) {
    *is_null = false;
    const std::int64_t n = get_long();
    if (bad_) return 0;
    if (n == -1) {
        *is_null = true;
        return 0;
    }
    if (n < 0 || n > max || n > deser_left(d_) / element_size) {
        bad_ = true;
        return 0;
    }
    return n;
}

void remote_reader::get_longs(std::int64_t n, std::int64_t* v) {
    if (n > 0 && need(8 * n) && deser_of(d_)->getlongs(d_, n, v) != 0) bad_ = true;
}
void remote_reader::get_ints(std::int64_t n, std::int32_t* v) {
    if (n > 0 && need(4 * n) && deser_of(d_)->getints(d_, n, v) != 0) bad_ = true;
}
void remote_reader::get_doubles(std::int64_t n, double* v) {
    if (n > 0 && need(8 * n) && deser_of(d_)->getdoubles(d_, n, v) != 0) bad_ = true;
}
void remote_reader::get_chars(std::int64_t n, char* v) {
    if (n > 0 && need(n) && deser_of(d_)->getbytes(d_, n, reinterpret_cast<std::int8_t*>(v)) != 0) bad_ = true;
}

bool remote_reader::ok_at_end() const { return !bad_ && deser_left(d_) == 0; }

}  // namespace zelmo
