// The SAV codec's element layer: the buffered encoder with its block flush
// and length patching, the windowed decoder with header reading, peeking
// and skipping, and the NULL values.
#include "formats/sav/sav_codec.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace zelmo {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// The parsed identifier and length of the element at window[pos].
struct header_view {
    int cls;
    int constructed;
    std::uint32_t tag;
    std::int64_t length;  // -1: indefinite
    std::int64_t size;    // identifier and length octets
};

// Parses the header at pos without moving. Every octet must lie among the
// valid bytes; tag numbers beyond 32 bits, long forms of more than eight
// octets and lengths beyond the signed 64-bit range are malformed.
int parse_header(const sav_decoder* dec, header_view* h) {
    // Works on a local index, so a malformed header leaves the decoder where it was.
    std::int64_t i = dec->pos;
    const std::int64_t n = dec->filled;
    // The shortest header is one identifier octet and one length octet.
    if (n - i < 2) return SAV_EDATA;
    // The top two bits are the class, the next the constructed flag and the low five the tag: 0x30
    // gives class 0, constructed, tag 16.
    const unsigned char b = dec->window[i++];
    h->cls = b >> 6;
    h->constructed = (b >> 5) & 1;
    std::uint64_t tag = b & 0x1Fu;
    // Tag 31 announces a number in groups of seven bits, high group first, with the top bit set on
    // all but the last octet: 0x81 0x00 gives 128.
    if (tag == 31) {
        tag = 0;
        for (;;) {
            if (i >= n) return SAV_EDATA;
            const unsigned char o = dec->window[i++];
            tag = (tag << 7) | (o & 0x7Fu);
            // Checked after each group, so the next shift starts from at most 32 bits and cannot
            // overflow the 64-bit value.
            if (tag > 0xFFFFFFFFu) return SAV_EDATA;
            if ((o & 0x80) == 0) break;
        }
    }
    h->tag = static_cast<std::uint32_t>(tag);
    if (i >= n) return SAV_EDATA;
    const unsigned char l = dec->window[i++];
    if (l == 0x80) {
        h->length = -1;
    } else if (l < 0x80) {
        h->length = l;
    } else {
        // The low seven bits count the length octets that follow, high octet first: 0x82 0x01 0x00
        // means 256.
        const int k = l & 0x7F;
        if (k > 8 || n - i < k) return SAV_EDATA;
        std::uint64_t len = 0;
        for (int j = 0; j < k; ++j) len = (len << 8) | dec->window[i++];
        if (len > static_cast<std::uint64_t>(kInt64Max)) return SAV_EDATA;
        h->length = static_cast<std::int64_t>(len);
    }
    h->size = i - dec->pos;
    return SAV_OK;
}

// Needs room for a whole block behind filled. That is why refill_now first moves the unread bytes
// to the front and sav_refill acts only with less than a block unread.
int read_block(sav_decoder* dec) {
    int error = 0;
    int at_end = 0;
    std::size_t got = dec->read(dec->window + dec->filled, 1, static_cast<std::size_t>(kSavBlock), dec->user,
                                &error, &at_end);
    if (error != 0) return SAV_EIO;
    if (at_end != 0) dec->at_eof = 1;
    // A device that claims more than it was asked for cannot have stored it.
    if (got > static_cast<std::size_t>(kSavBlock)) got = static_cast<std::size_t>(kSavBlock);
    dec->filled += static_cast<std::int64_t>(got);
    return SAV_OK;
}

// Refill regardless of how much is unread (the skip has marked it read).
int refill_now(sav_decoder* dec) {
    if (dec->pos > 0) {
        const std::int64_t unread = dec->filled - dec->pos;
        std::memmove(dec->window, dec->window + dec->pos, static_cast<std::size_t>(unread));
        // Base rises by what pos loses, so the stream position is unchanged: base 0, pos 300,
        // filled 1000 becomes base 300, pos 0, filled 700.
        dec->base += dec->pos;
        dec->filled = unread;
        dec->pos = 0;
    }
    return read_block(dec);
}

// Leaves the counters alone; callers adjust flushed and pending only after it succeeds.
int write_block(sav_encoder* enc, std::int64_t n) {
    int error = 0;
    enc->write(enc->buffer, 1, static_cast<std::size_t>(n), enc->user, &error);
    return error != 0 ? SAV_EIO : SAV_OK;
}

}  // namespace

// ---------------------------------------------------------------- encoder

sav_encoder* sav_encoder_create(void* user, sav_write_fn write, sav_flush_fn flush) {
    // malloc runs no initialisers, so each counter and pointer has to be set by hand below,
    // including any field added later.
    auto* enc = static_cast<sav_encoder*>(std::malloc(sizeof(sav_encoder)));
    if (enc == nullptr) return nullptr;
    enc->write = write;
    enc->flush = flush;
    enc->user = user;
    enc->flushed = 0;
    enc->pending = 0;
    return enc;
}

// Sends at most one full block and moves the rest to the front. The sum of flushed and pending
// stays the same, so the start positions of open elements remain correct.
int sav_block_flush(sav_encoder* enc) {
    if (enc->pending < kSavFlushAt) return SAV_OK;
    if (write_block(enc, kSavBlock) != SAV_OK) return SAV_EIO;
    enc->flushed += kSavBlock;
    enc->pending -= kSavBlock;
    std::memmove(enc->buffer, enc->buffer + kSavBlock, static_cast<std::size_t>(enc->pending));
    return SAV_OK;
}

int sav_enc_bytes(sav_encoder* enc, const void* bytes, std::int64_t n) {
    // Writers add at most one block between two flushes, so this only
    // trips when a caller keeps writing after a failed device write.
    if (n < 0 || n > kSavBufferSize - enc->pending) return SAV_EIO;
    if (n == 0) return SAV_OK;
    std::memcpy(enc->buffer + enc->pending, bytes, static_cast<std::size_t>(n));
    enc->pending += n;
    return SAV_OK;
}

// Tag 200 becomes the marker octet followed by 0x81 and 0x48. A 32-bit tag needs at most five
// groups, so the result has at most six octets and fits the 8-byte buffers of the callers with
// room for a length octet.
int sav_identifier_octets(int cls, int constructed, std::uint32_t tag, unsigned char* out) {
    const unsigned char first = static_cast<unsigned char>(((cls & 3) << 6) | (constructed ? 0x20 : 0));
    if (tag < 31) {
        out[0] = static_cast<unsigned char>(first | tag);
        return 1;
    }
    out[0] = static_cast<unsigned char>(first | 0x1F);
    int digits = 1;
    for (std::uint32_t t = tag >> 7; t != 0; t >>= 7) ++digits;
    for (int d = 0; d < digits; ++d) {
        const unsigned char group = static_cast<unsigned char>((tag >> (7 * (digits - 1 - d))) & 0x7F);
        out[1 + d] = static_cast<unsigned char>(d + 1 < digits ? group | 0x80 : group);
    }
    return 1 + digits;
}

// A negative length gives the single octet for an indefinite one. 100 is one octet, 0x64, while
// 300 becomes 0x82 0x01 0x2C; nine octets are the most.
int sav_length_octets(std::int64_t length, unsigned char* out) {
    if (length < 0) {
        out[0] = 0x80;
        return 1;
    }
    if (length < 128) {
        out[0] = static_cast<unsigned char>(length);
        return 1;
    }
    int n = 1;
    while (n < 8 && (static_cast<std::uint64_t>(length) >> (8 * n)) != 0) ++n;
    out[0] = static_cast<unsigned char>(0x80 | n);
    for (int j = 0; j < n; ++j) out[1 + j] = static_cast<unsigned char>(length >> (8 * (n - 1 - j)));
    return 1 + n;
}

int sav_enc_identifier(sav_encoder* enc, int cls, int constructed, std::uint32_t tag) {
    unsigned char oct[8];
    return sav_enc_bytes(enc, oct, sav_identifier_octets(cls, constructed, tag, oct));
}

int sav_enc_length(sav_encoder* enc, std::int64_t length) {
    unsigned char oct[12];
    return sav_enc_bytes(enc, oct, sav_length_octets(length, oct));
}

int sav_begin_element(sav_encoder* enc, int cls, std::uint32_t tag, std::int64_t* start) {
    unsigned char hdr[8];
    int n = sav_identifier_octets(cls, 1, tag, hdr);
    // One octet is reserved as a placeholder that already means "indefinite", so the stream is
    // still well formed if the header leaves the buffer before the length is known.
    hdr[n++] = 0x80;
    // Only a run of hundreds of nested openings could fill the buffer; then
    // a block leaves early rather than overflowing.
    if (enc->pending + n > kSavBufferSize && sav_block_flush(enc) != SAV_OK) return SAV_EIO;
    if (sav_enc_bytes(enc, hdr, n) != SAV_OK) return SAV_EIO;
    *start = enc->flushed + enc->pending;
    return SAV_OK;
}

// Elements must be closed innermost first. Widening a length moves only bytes behind its own
// start, so the starts of the enclosing elements hold.
int sav_end_element(sav_encoder* enc, std::int64_t start) {
    const std::int64_t end = enc->flushed + enc->pending;
    // The placeholder sits just before start, so it is still in the buffer only if start is
    // greater than flushed; if they are equal, it was the last byte sent.
    if (start > enc->flushed && start <= end) {
        const std::int64_t len = end - start;
        unsigned char* placeholder = enc->buffer + (start - enc->flushed - 1);
        if (len < 128) {
            *placeholder = static_cast<unsigned char>(len);
        } else {
            unsigned char oct[9];
            // k counts the octets beyond the placeholder. For 300 bytes of content k is 2: the
            // content moves up two places and the three length octets fill the gap.
            const int k = sav_length_octets(len, oct) - 1;
            if (enc->pending + k > kSavBufferSize) return SAV_EIO;
            // The content must move before the length is stored, or the extra octets would
            // overwrite its first bytes.
            std::memmove(placeholder + 1 + k, placeholder + 1, static_cast<std::size_t>(len));
            std::memcpy(placeholder, oct, static_cast<std::size_t>(k + 1));
            enc->pending += k;
        }
    } else {
        // The header has already gone out as indefinite, so the element is closed by two zero
        // octets instead.
        static const unsigned char kEoc[2] = {0, 0};
        if (sav_enc_bytes(enc, kEoc, 2) != SAV_OK) return SAV_EIO;
    }
    // Flushing comes after the patch; done earlier, it could send out the placeholder that was
    // about to be replaced.
    return sav_block_flush(enc);
}

// Writes whatever remains, including less than a block, so it belongs at the end of the output.
// The flush callback is optional.
int sav_encoder_flush(sav_encoder* enc) {
    if (enc->pending > 0) {
        if (write_block(enc, enc->pending) != SAV_OK) return SAV_EIO;
        enc->flushed += enc->pending;
        enc->pending = 0;
    }
    return enc->flush != nullptr && enc->flush(enc->user) != 0 ? SAV_EIO : SAV_OK;
}

int sav_encoder_close(sav_encoder* enc) {
    if (enc == nullptr) return SAV_OK;
    // The encoder is freed even if this fails, so the returned status is the only trace of lost
    // output.
    const int rc = sav_encoder_flush(enc);
    std::free(enc);
    return rc;
}

// ---------------------------------------------------------------- decoder

sav_decoder* sav_decoder_create(void* user, sav_read_fn read) {
    auto* dec = static_cast<sav_decoder*>(std::malloc(sizeof(sav_decoder)));
    if (dec == nullptr) return nullptr;
    dec->read = read;
    dec->user = user;
    dec->base = 0;
    dec->pos = 0;
    dec->filled = 0;
    dec->at_eof = 0;
    // The first block is read at once, so a null result means either no memory or a read error.
    // Empty input still gives a decoder; its first header then fails with SAV_EDATA.
    if (read_block(dec) != SAV_OK) {
        std::free(dec);
        return nullptr;
    }
    return dec;
}

int sav_decoder_free(sav_decoder* dec) {
    std::free(dec);
    return 0;
}

int sav_refill(sav_decoder* dec) {
    // Does nothing while a full block is unread or the input has ended, so it is cheap to call
    // before each header. Otherwise it makes a single read, which may deliver less than a block.
    if (dec->at_eof != 0 || dec->filled - dec->pos >= kSavBlock) return SAV_OK;
    return refill_now(dec);
}

// The position does not move, though the window may be refilled. The outputs are set only on
// success.
int sav_peek_header(sav_decoder* dec, std::int64_t /*limit*/, int* cls, int* constructed, std::uint32_t* tag,
                    std::int64_t* length) {
    if (sav_refill(dec) != SAV_OK) return SAV_EIO;
    header_view h;
    const int rc = parse_header(dec, &h);
    if (rc != SAV_OK) return rc;
    *cls = h.cls;
    *constructed = h.constructed;
    *tag = h.tag;
    *length = h.length;
    return SAV_OK;
}

int sav_read_header(sav_decoder* dec, std::int64_t limit, int* cls, int* constructed, std::uint32_t* tag,
                    std::int64_t* end) {
    // A limit of -1 stands for a parent without a known end, whose close is marked in the data.
    if (limit != -1 && sav_position(dec) >= limit) return SAV_ELIMIT;
    if (sav_refill(dec) != SAV_OK) return SAV_EIO;
    header_view h;
    const int rc = parse_header(dec, &h);
    if (rc != SAV_OK) return rc;
    dec->pos += h.size;
    std::int64_t e = -1;
    if (h.length >= 0) {
        // Guards the addition below, as a corrupt length near the 64-bit maximum would overflow
        // the end position.
        if (h.length > kInt64Max - sav_position(dec)) return SAV_EDATA;
        e = sav_position(dec) + h.length;
    }
    // A second refill, now from the start of the content, brings in as much of it as it can;
    // sav_read_value relies on finding the whole content in the window.
    if (sav_refill(dec) != SAV_OK) return SAV_EIO;
    // An end beyond the valid bytes is only plausible while a full block is
    // unread and more may come.
    if (e != -1 && e - dec->base > dec->filled && (dec->filled - dec->pos < kSavBlock || dec->at_eof != 0))
        return SAV_EDATA;
    *cls = h.cls;
    *constructed = h.constructed;
    *tag = h.tag;
    *end = e;
    return SAV_OK;
}

int sav_read_element_header(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag,
                            std::int64_t* end) {
    int c = 0;
    int constructed = 0;
    std::uint32_t t = 0;
    const int rc = sav_read_header(dec, limit, &c, &constructed, &t, end);
    if (rc != SAV_OK) return rc;
    // On SAV_ETAG the header has already been consumed, so a caller that wants to try another tag
    // has to peek first.
    return c == cls && t == tag && constructed == 1 ? SAV_OK : SAV_ETAG;
}

int sav_peek_element(sav_decoder* dec, std::int64_t limit, int* cls, std::uint32_t* tag) {
    // Reaching the limit is reported as class 0, tag 0, the same as an end marker, so a loop over
    // children needs one test for both kinds of parent.
    if (limit != -1 && sav_position(dec) >= limit) {
        *cls = 0;
        *tag = 0;
        return SAV_OK;
    }
    int constructed = 0;
    std::int64_t length = 0;
    return sav_peek_header(dec, limit, cls, &constructed, tag, &length);
}

int sav_peek_length(sav_decoder* dec, std::int64_t limit, std::int64_t* length) {
    // Here the limit is an error, since there is no length value that could stand for "no
    // element".
    if (limit != -1 && sav_position(dec) >= limit) return SAV_ELIMIT;
    int cls = 0;
    int constructed = 0;
    std::uint32_t tag = 0;
    return sav_peek_header(dec, limit, &cls, &constructed, &tag, length);
}

namespace {

int skip_definite(sav_decoder* dec, std::int64_t target) {
    // Corrupt data can make an inner element claim to end beyond its
    // parent; the parent's end then lies behind us and we must not go back.
    if (target < sav_position(dec)) return SAV_EDATA;
    while (target > dec->base + dec->filled) {
        // Marks the whole window as read, so the refill discards it and can take a new block.
        dec->pos = dec->filled;
        if (dec->at_eof != 0) return SAV_EDATA;
        const std::int64_t data_end = dec->base + dec->filled;
        if (refill_now(dec) != SAV_OK) return SAV_EIO;
        // A read that brings nothing without reporting the end would otherwise repeat forever.
        if (dec->base + dec->filled == data_end) return SAV_EDATA;
    }
    dec->pos = target - dec->base;
    return SAV_OK;
}

}  // namespace

// The element's own header must already be consumed. For an indefinite one, the bytes 30 80, 02 01
// 05, 00 00, 00 00 take the depth from 1 to 2, leave it there over the definite element, then
// bring it to 1 and 0.
int sav_skip_to_end(sav_decoder* dec, std::int64_t target) {
    if (target != -1) return skip_definite(dec, target);
    // Iterative: a file of nested indefinite headers costs two bytes a
    // level, so recursion would let it exhaust the stack. Any element with
    // tag number 0 closes the innermost open level; a definite one has its
    // content skipped first.
    std::int64_t depth = 1;
    while (depth > 0) {
        int cls = 0;
        int constructed = 0;
        std::uint32_t tag = 0;
        std::int64_t end = 0;
        int rc = sav_read_header(dec, -1, &cls, &constructed, &tag, &end);
        if (rc != SAV_OK) return rc;
        if (end != -1) {
            rc = skip_definite(dec, end);
            if (rc != SAV_OK) return rc;
        }
        if (tag == kSavTagEoc)
            --depth;
        else if (end == -1)
            ++depth;
    }
    return SAV_OK;
}

int sav_skip_element(sav_decoder* dec) {
    int cls = 0;
    int constructed = 0;
    std::uint32_t tag = 0;
    std::int64_t end = 0;
    int rc = sav_read_header(dec, -1, &cls, &constructed, &tag, &end);
    if (rc != SAV_OK) return rc;
    // Meeting an end marker in place of an element consumes it and returns SAV_ELIMIT, which tells
    // a caller skipping through an indefinite parent that it is finished.
    if (tag == kSavTagEoc) {
        if (end != -1) rc = skip_definite(dec, end);
        return rc != SAV_OK ? rc : SAV_ELIMIT;
    }
    return sav_skip_to_end(dec, end);
}

int sav_dec_array_open(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag,
                       sav_array_cursor* cur) {
    int c = 0;
    int constructed = 0;
    std::uint32_t t = 0;
    std::int64_t end = 0;
    const int rc = sav_read_header(dec, limit, &c, &constructed, &t, &end);
    if (rc != SAV_OK) return rc;
    if (c != cls || t != tag || constructed != 1) return SAV_ETAG;
    cur->end = end;
    // Items never read past a definite array's own end, so a short array
    // reports SAV_ECOUNT instead of reading into whatever follows it.
    cur->item_limit = end != -1 ? end : limit;
    return SAV_OK;
}

int sav_dec_array_close(sav_decoder* dec, const sav_array_cursor* cur) {
    // Passes over items the caller did not read; for an indefinite array this also consumes the
    // end marker.
    return sav_skip_to_end(dec, cur->end);
}

// The content is not copied: the pointer leads into the window and holds only until a later call
// refills it, so callers must use or copy the bytes first.
int sav_read_value(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag,
                   const unsigned char** content, std::int64_t* length) {
    int c = 0;
    int constructed = 0;
    std::uint32_t t = 0;
    std::int64_t end = 0;
    const int rc = sav_read_header(dec, limit, &c, &constructed, &t, &end);
    if (rc != SAV_OK) return rc;
    if (c != cls || t != tag || constructed != 0) return SAV_ETAG;
    // A plain value needs a definite length and must lie wholly in the window, because it is
    // handed out as one contiguous piece.
    if (end == -1 || end - dec->base > dec->filled) return SAV_EDATA;
    *content = dec->window + dec->pos;
    *length = end - dec->base - dec->pos;
    dec->pos = end - dec->base;
    return SAV_OK;
}

// ---------------------------------------------------------------- NULL

int sav_enc_null_tagged(sav_encoder* enc, int cls, std::uint32_t tag) {
    unsigned char el[8];
    // The constructed flag is 0 and the length octet 0, so the element is complete at once and
    // needs no patching at its end.
    int n = sav_identifier_octets(cls, 0, tag, el);
    el[n++] = 0x00;
    if (sav_enc_bytes(enc, el, n) != SAV_OK) return SAV_EIO;
    return sav_block_flush(enc);
}

int sav_enc_null(sav_encoder* enc) { return sav_enc_null_tagged(enc, kSavUniversal, kSavTagNull); }

int sav_dec_null_tagged(sav_decoder* dec, std::int64_t limit, int cls, std::uint32_t tag) {
    int c = 0;
    int constructed = 0;
    std::uint32_t t = 0;
    std::int64_t end = 0;
    const int rc = sav_read_header(dec, limit, &c, &constructed, &t, &end);
    if (rc != SAV_OK) return rc;
    return c == cls && t == tag && constructed == 0 ? SAV_OK : SAV_ETAG;
}

int sav_dec_null(sav_decoder* dec, std::int64_t limit) {
    return sav_dec_null_tagged(dec, limit, kSavUniversal, kSavTagNull);
}

}  // namespace zelmo
