// Character and string values of the SAV codec: single characters, arrays
// of one-octet characters, NUL-terminated texts and lists of texts read
// into a caller's store. Long texts move in pieces of at most one block so
// that the encoder's buffer never holds more than its room.
#include <cstdint>
#include <cstring>

#include "formats/sav/sav_codec.hpp"

namespace zelmo {

namespace {

// Constructed strings nest their segments; real files never nest at all,
// so a deep nest is garbage and must not cost stack.
constexpr int kMaxSegmentDepth = 32;

int put_char_element(sav_encoder* enc, int cls, std::uint32_t tag, char c) {
    unsigned char el[10];
    int n = sav_identifier_octets(cls, 0, tag, el);
    el[n++] = 1;
    el[n++] = static_cast<unsigned char>(c);
    if (sav_enc_bytes(enc, el, n) != SAV_OK) return SAV_EIO;
    return sav_block_flush(enc);
}

int put_string_element(sav_encoder* enc, int cls, std::uint32_t tag, const char* text) {
    if (text == nullptr) text = "";
    const std::int64_t len = static_cast<std::int64_t>(std::strlen(text));
    unsigned char hdr[16];
    int n = sav_identifier_octets(cls, 0, tag, hdr);
    n += sav_length_octets(len, hdr + n);
    if (sav_enc_bytes(enc, hdr, n) != SAV_OK) return SAV_EIO;
    for (std::int64_t done = 0; done < len;) {
        const std::int64_t piece = len - done < kSavBlock ? len - done : kSavBlock;
        if (sav_block_flush(enc) != SAV_OK) return SAV_EIO;
        if (sav_enc_bytes(enc, text + done, piece) != SAV_OK) return SAV_EIO;
        done += piece;
    }
    return sav_block_flush(enc);
}

// Copies the content from pos up to end into out (room bytes, NUL
// included, room >= 1) in pieces of at most one block, refilling before
// each; *copied is the text length stored. SAV_EVALUE when cut.
int copy_primitive(sav_decoder* dec, std::int64_t end, std::int64_t room, char* out, std::int64_t* copied) {
    const std::int64_t len = end - sav_position(dec);
    const std::int64_t take = len < room ? len : room - 1;
    for (std::int64_t done = 0; done < take;) {
        if (sav_refill(dec) != SAV_OK) return SAV_EIO;
        std::int64_t piece = take - done < kSavBlock ? take - done : kSavBlock;
        if (piece > dec->filled - dec->pos) return SAV_EDATA;
        std::memcpy(out + done, dec->window + dec->pos, static_cast<std::size_t>(piece));
        dec->pos += piece;
        done += piece;
    }
    out[take] = '\0';
    *copied = take;
    return take < len ? SAV_EVALUE : SAV_OK;
}

// The content of a string element whose header has been read: primitive
// content, or constructed segments of the same class and tag. Leaves the
// decoder at the element's end.
int string_body(sav_decoder* dec, int cls, std::uint32_t tag, int constructed, std::int64_t end,
                std::int64_t room, char* out, std::int64_t* copied, int depth) {
    *copied = 0;
    out[0] = '\0';
    if (!constructed) {
        if (end == -1) return SAV_EDATA;
        const int rc = copy_primitive(dec, end, room, out, copied);
        if (rc != SAV_OK && rc != SAV_EVALUE) return rc;
        const int skip = sav_skip_to_end(dec, end);
        return skip != SAV_OK ? skip : rc;
    }
    if (depth >= kMaxSegmentDepth) return SAV_EDATA;
    int result = SAV_OK;
    while (end == -1 || sav_position(dec) < end) {
        int c = 0;
        int k = 0;
        std::uint32_t t = 0;
        std::int64_t len = 0;
        int rc = sav_peek_header(dec, end, &c, &k, &t, &len);
        if (rc != SAV_OK) return rc;
        if (c == kSavUniversal && t == kSavTagEoc) break;
        std::int64_t seg_end = 0;
        rc = sav_read_header(dec, end, &c, &k, &t, &seg_end);
        if (rc != SAV_OK) return sav_item_result(rc);
        if (c != cls || t != tag) return SAV_ETAG;
        std::int64_t got = 0;
        rc = string_body(dec, cls, tag, k, seg_end, room - *copied, out + *copied, &got, depth + 1);
        *copied += got;
        if (rc == SAV_EVALUE) {
            result = SAV_EVALUE;
            break;
        }
        if (rc != SAV_OK) return rc;
    }
    const int skip = sav_skip_to_end(dec, end);
    return skip != SAV_OK ? skip : result;
}

int get_string(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, std::int64_t room, char* out,
               std::int64_t* copied) {
    int c = 0;
    int k = 0;
    std::uint32_t t = 0;
    std::int64_t end = 0;
    int rc = sav_read_header(dec, limit, &c, &k, &t, &end);
    if (rc != SAV_OK) return rc;
    if (c != cls || t != tag) return SAV_ETAG;
    return string_body(dec, cls, tag, k, end, room, out, copied, 0);
}

}  // namespace

int sav_enc_char_tagged(sav_encoder* enc, int cls, std::uint32_t tag, char c) {
    return put_char_element(enc, cls, tag, c);
}

int sav_enc_char(sav_encoder* enc, char c) { return put_char_element(enc, kSavUniversal, kSavTagUtf8String, c); }

int sav_dec_char_tagged(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, char* c) {
    const unsigned char* content = nullptr;
    std::int64_t n = 0;
    const int rc = sav_read_value(dec, limit, cls, tag, &content, &n);
    if (rc != SAV_OK) return rc;
    *c = n > 0 ? static_cast<char>(content[0]) : '\0';
    return SAV_OK;
}

int sav_dec_char(sav_decoder* dec, std::int64_t limit, char* c) {
    return sav_dec_char_tagged(dec, limit, kSavUniversal, kSavTagUtf8String, c);
}

int sav_enc_chars_tagged(sav_encoder* enc, int cls, std::uint32_t tag, std::uint64_t count, const char* chars) {
    std::int64_t start = 0;
    if (sav_begin_element(enc, cls, tag, &start) != SAV_OK) return SAV_EIO;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (put_char_element(enc, kSavUniversal, kSavTagUtf8String, chars[i]) != SAV_OK) return SAV_EIO;
    }
    return sav_end_element(enc, start);
}

int sav_enc_chars(sav_encoder* enc, std::uint64_t count, const char* chars) {
    return sav_enc_chars_tagged(enc, kSavUniversal, kSavTagSequence, count, chars);
}

int sav_dec_chars_tagged(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, std::uint64_t count,
                         char* chars) {
    sav_array_cursor cur;
    int rc = sav_dec_array_open(dec, limit, cls, tag, &cur);
    if (rc != SAV_OK) return rc;
    for (std::uint64_t i = 0; i < count; ++i) {
        rc = sav_dec_char(dec, cur.item_limit, &chars[i]);
        if (rc != SAV_OK) return sav_item_result(rc);
    }
    return sav_dec_array_close(dec, &cur);
}

int sav_dec_chars(sav_decoder* dec, std::int64_t limit, std::uint64_t count, char* chars) {
    return sav_dec_chars_tagged(dec, limit, kSavUniversal, kSavTagSequence, count, chars);
}

int sav_enc_string_tagged(sav_encoder* enc, int cls, std::uint32_t tag, const char* text) {
    return put_string_element(enc, cls, tag, text);
}

int sav_enc_string(sav_encoder* enc, const char* text) {
    return put_string_element(enc, kSavUniversal, kSavTagUtf8String, text);
}

int sav_dec_string_tagged(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag, std::int64_t room,
                          char* buffer) {
    if (room < 1) return SAV_EVALUE;
    std::int64_t copied = 0;
    return get_string(dec, limit, cls, tag, room, buffer, &copied);
}

int sav_dec_string(sav_decoder* dec, std::int64_t limit, std::int64_t room, char* buffer) {
    return sav_dec_string_tagged(dec, limit, kSavUniversal, kSavTagUtf8String, room, buffer);
}

int sav_enc_string_array_tagged(sav_encoder* enc, int cls, std::uint32_t tag, std::uint64_t count,
                                const char* const* texts) {
    std::int64_t start = 0;
    if (sav_begin_element(enc, cls, tag, &start) != SAV_OK) return SAV_EIO;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (put_string_element(enc, kSavUniversal, kSavTagUtf8String, texts[i]) != SAV_OK) return SAV_EIO;
    }
    return sav_end_element(enc, start);
}

int sav_enc_string_array(sav_encoder* enc, std::uint64_t count, const char* const* texts) {
    return sav_enc_string_array_tagged(enc, kSavUniversal, kSavTagSequence, count, texts);
}

int sav_dec_string_array_tagged(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag,
                                std::uint64_t count, char** texts, std::int64_t room, char* store) {
    sav_array_cursor cur;
    int rc = sav_dec_array_open(dec, limit, cls, tag, &cur);
    if (rc != SAV_OK) return rc;
    std::int64_t at = 0;
    for (std::uint64_t g = 0; g < count; ++g) {
        if (room - at < 1) {
            // The store is full: the rest get no text and are skipped below.
            for (std::uint64_t h = g; h < count; ++h) texts[h] = nullptr;
            break;
        }
        texts[g] = store + at;
        std::int64_t copied = 0;
        rc = get_string(dec, cur.item_limit, kSavUniversal, kSavTagUtf8String, room - at, store + at, &copied);
        if (rc != SAV_OK && rc != SAV_EVALUE) return sav_item_result(rc);
        at += copied + 1;
    }
    return sav_dec_array_close(dec, &cur);
}

int sav_dec_string_array(sav_decoder* dec, std::int64_t limit, std::uint64_t count, char** texts,
                         std::int64_t room, char* store) {
    return sav_dec_string_array_tagged(dec, limit, kSavUniversal, kSavTagSequence, count, texts, room, store);
}

namespace {

// Makes room for need bytes, doubling up to room; SAV_EVALUE when room
// itself is too small, SAV_EIO when the store cannot grow.
int ensure_room(std::int64_t need, std::int64_t room, sav_grow_fn grow, void* user, char** store,
                std::int64_t* cap) {
    if (need <= *cap) return SAV_OK;
    if (need > room) return SAV_EVALUE;
    std::int64_t next = *cap < 64 ? 64 : *cap;
    while (next < need) next = next > room / 2 ? room : next * 2;
    if (next > room) next = room;
    char* s = grow(user, *store, next);
    if (s == nullptr) return SAV_EIO;
    *store = s;
    *cap = next;
    return SAV_OK;
}

}  // namespace

int sav_dec_string_grown(sav_decoder* dec, std::int64_t limit, std::int64_t room, sav_grow_fn grow, void* user,
                         char** store, std::int64_t* cap, std::int64_t* at) {
    int c = 0, k = 0;
    std::uint32_t t = 0;
    std::int64_t end = 0;
    int rc = sav_read_header(dec, limit, &c, &k, &t, &end);
    if (rc != SAV_OK) return rc;
    if (c != kSavUniversal || t != kSavTagUtf8String) return SAV_ETAG;
    if (!k && end != -1) {
        // A primitive text: the store grows with each piece as it arrives,
        // so a length the file lies about costs no memory.
        for (;;) {
            if (sav_refill(dec) != SAV_OK) return SAV_EIO;
            const std::int64_t left = end - sav_position(dec);
            std::int64_t piece = left < kSavBlock ? left : kSavBlock;
            if (piece > dec->filled - dec->pos) piece = dec->filled - dec->pos;
            if (left > 0 && piece <= 0) return SAV_EDATA;
            rc = ensure_room(*at + piece + 1, room, grow, user, store, cap);
            if (rc != SAV_OK) return rc;
            std::memcpy(*store + *at, dec->window + dec->pos, static_cast<std::size_t>(piece));
            dec->pos += piece;
            *at += piece;
            if (piece == left) break;
        }
        (*store)[(*at)++] = '\0';
        return SAV_OK;
    }
    // Constructed texts (never written by this library) get at most one
    // block of the room.
    const std::int64_t slice = room - *at < kSavBlock ? room - *at : kSavBlock;
    if (slice < 1) return SAV_EVALUE;
    rc = ensure_room(*at + slice, room, grow, user, store, cap);
    if (rc != SAV_OK) return rc;
    std::int64_t copied = 0;
    rc = string_body(dec, kSavUniversal, kSavTagUtf8String, k, end, slice, *store + *at, &copied, 0);
    if (rc != SAV_OK) return rc;
    *at += copied + 1;
    return SAV_OK;
}

}  // namespace zelmo
