// Shared by the SAV codec tests: a memory device for the encoder that
// records every write, a memory source for the decoder that can fail or
// deliver short reads, hex helpers and RAII holders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/sav/sav_codec.hpp"

namespace zelmo::savtest {

using bytes = std::vector<std::uint8_t>;

inline bytes hex(const std::string& text) {
    bytes out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) out.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
    return out;
}

inline std::string to_hex(const bytes& b) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", b[i]);
        if (i > 0) s += ' ';
        s += buf;
    }
    return s;
}

// The encoder's device: collects the bytes and the size of every write.
struct sink {
    bytes data;
    std::vector<std::size_t> writes;
    int fail_writes = 0;  // fail every write while set
    int fail_flush = 0;
    int flushes = 0;

    static std::size_t write(const void* buf, std::size_t size, std::size_t count, void* user, int* error) {
        auto* s = static_cast<sink*>(user);
        if (s->fail_writes) {
            *error = 1;
            return 0;
        }
        const auto* p = static_cast<const std::uint8_t*>(buf);
        s->data.insert(s->data.end(), p, p + size * count);
        s->writes.push_back(size * count);
        return count;
    }
    static int flush(void* user) {
        auto* s = static_cast<sink*>(user);
        ++s->flushes;
        return s->fail_flush;
    }
};

// An encoder over a sink, closed by the holder.
struct encoder_holder {
    sink out;
    sav_encoder* enc = nullptr;
    encoder_holder() { enc = sav_encoder_create(&out, &sink::write, &sink::flush); }
    ~encoder_holder() {
        if (enc != nullptr) sav_encoder_close(enc);
    }
    // Everything written so far, including what is still pending.
    bytes all() const {
        bytes b = out.data;
        b.insert(b.end(), enc->buffer, enc->buffer + enc->pending);
        return b;
    }
};

// The bytes one write sequence produces.
inline bytes encode(const std::function<int(sav_encoder*)>& body, int* rc_out = nullptr) {
    encoder_holder h;
    const int rc = body(h.enc);
    if (rc_out != nullptr) *rc_out = rc;
    return h.all();
}

// The decoder's device: hands out the bytes in blocks of at most the count
// asked for, reports the end with the last bytes, and can fail a read.
struct source {
    bytes data;
    std::size_t at = 0;
    int reads = 0;
    int fail_read = -1;  // index of the read call that fails

    static std::size_t read(void* buf, std::size_t size, std::size_t count, void* user, int* error, int* at_end) {
        auto* s = static_cast<source*>(user);
        if (s->reads++ == s->fail_read) {
            *error = 1;
            return 0;
        }
        std::size_t n = size * count;
        if (n > s->data.size() - s->at) n = s->data.size() - s->at;
        if (n > 0) std::memcpy(buf, s->data.data() + s->at, n);
        s->at += n;
        if (s->at == s->data.size()) *at_end = 1;
        return n;
    }
};

struct decoder_holder {
    source in;
    sav_decoder* dec = nullptr;
    explicit decoder_holder(bytes b, int fail_read = -1) {
        in.data = std::move(b);
        in.fail_read = fail_read;
        dec = sav_decoder_create(&in, &source::read);
    }
    ~decoder_holder() {
        if (dec != nullptr) sav_decoder_free(dec);
    }
    std::int64_t position() const { return sav_position(dec); }
};

}  // namespace zelmo::savtest
