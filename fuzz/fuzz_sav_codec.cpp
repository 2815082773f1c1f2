// libFuzzer target: the SAV decoder and the section reader over arbitrary
// bytes (truncated, deeply nested, oversized lengths and counts). The first
// 16 bytes choose a sequence of reads; the rest is the stream. Values that
// read are written again and must read back the same. Nothing may crash,
// leak, hang, read outside the window or allocate what a count claims.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "env/env.hpp"
#include "formats/sav/sav_codec.hpp"
#include "formats/sav/sav_sections.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

// In-memory stream for the decoder. It borrows data, so the buffer must outlive each decoder
// reading through it, and at never exceeds size, which keeps size - at from wrapping around.
struct mem_source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

// Hands over what is left when more is asked for: with size 10 and at 8, a request for 4 bytes
// copies 2 and moves at to 10. The end is reported by the same read that takes the last byte, and
// at once for an empty stream.
std::size_t source_read(void* buf, std::size_t size, std::size_t count, void* user, int* error, int* at_end) {
    auto* s = static_cast<mem_source*>(user);
    std::size_t n = size * count;
    if (n > s->size - s->at) n = s->size - s->at;
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (n > 0) std::memcpy(buf, s->data + s->at, n);
    s->at += n;
    if (s->at == s->size) *at_end = 1;
    *error = 0;
    return n;
}

// Appends to the vector behind user, which may move its storage, so callers take data() only once
// writing is over.
std::size_t sink_write(const void* buf, std::size_t size, std::size_t count, void* user, int* error) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(user);
    const auto* p = static_cast<const std::uint8_t*>(buf);
    out->insert(out->end(), p, p + size * count);
    *error = 0;
    return count;
}

zlmenv* fuzz_env() {
    // Opened on the first input and shared by all later ones in the process. A failed open is not
    // retried: the null stays and fuzz_one returns early each time.
    static zlmenv* env = [] {
        int st = 0;
        return env_open(&st);
    }();
    return env;
}

// A double read is written again and must come back bit for bit.
void check_real(double v) {
    std::vector<std::uint8_t> bytes;
    sav_encoder* enc = sav_encoder_create(&bytes, &sink_write, nullptr);
    if (enc == nullptr) return;
    sav_enc_real(enc, v);
    sav_encoder_close(enc);
    // The encoder is closed by now, so nothing can append to bytes and move the storage that src
    // points to.
    mem_source src{bytes.data(), bytes.size(), 0};
    sav_decoder* dec = sav_decoder_create(&src, &source_read);
    if (dec == nullptr) return;
    double back = 0;
    if (sav_dec_real(dec, -1, &back) != SAV_OK) __builtin_trap();
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, &v, sizeof a);
    std::memcpy(&b, &back, sizeof b);
    // v == v is false only for NaN, so a NaN may come back with other bits. Comparing the integers
    // also tells 0.0 from -0.0, which == on doubles would not.
    if (v == v && a != b) __builtin_trap();
    sav_decoder_free(dec);
}

// Runs 16 reads on one reader. Their statuses do not end the loop, so reads after a failed one are
// exercised too, with the reader in whatever state the failure left it.
void run_ops(sav_reader* r, const std::uint8_t* ops) {
    zlmenv* env = r->env;
    for (int k = 0; k < 16; ++k) {
        const int op = ops[k] % 20;
        // Each byte serves both as an operation and as the count of the one before it, wrapping at
        // the end. Bytes 46 and 85 at the start give operation 6 with count 5; the last operation
        // takes its count from ops[0].
        const std::int64_t count = ops[(k + 1) % 16] % 40;
        switch (op) {
            case 0: sav_enter_section(r, ops[(k + 2) % 16] % 32); break;
            case 1: sav_leave_section(r, 0); break;
            case 2: {
                std::int32_t v = 0;
                sav_get_int(r, &v);
                break;
            }
            case 3: {
                std::int64_t v = 0;
                sav_get_long(r, &v);
                break;
            }
            case 4: {
                double v = 0;
                // Only a value that was really read is worth the round trip; after a failure v may
                // still be the initial 0.
                if (sav_get_double(r, &v) == 0) check_real(v);
                break;
            }
            case 5: {
                // The pointer starts null and is freed whatever the read returned, so a text left
                // behind by a failed read does not leak. The cases below that receive arrays
                // follow the same pattern.
                char* t = nullptr;
                sav_get_string(r, &t);
                mem_free_env(env, &t);
                break;
            }
            case 6: {
                // The store has room for three bytes per string on average, 15 for a count of 5,
                // so longer texts run into its end and the reader has to respect the size it is
                // given.
                std::vector<char> store(static_cast<std::size_t>(count) * 3);
                std::vector<char*> texts(static_cast<std::size_t>(count));
                sav_get_string_array(r, count, texts.data(), static_cast<std::int64_t>(store.size()), store.data());
                break;
            }
            case 7: {
                std::int32_t n = 0;
                std::int32_t* idx = nullptr;
                double* val = nullptr;
                sav_get_index_values(r, &n, &idx, &val);
                mem_free_env(env, &idx);
                mem_free_env(env, &val);
                break;
            }
            case 8: {
                std::int64_t n = 0;
                std::int32_t* a = nullptr;
                std::int32_t* b = nullptr;
                double* v = nullptr;
                sav_get_triplets(r, &n, &a, &b, &v);
                mem_free_env(env, &a);
                mem_free_env(env, &b);
                mem_free_env(env, &v);
                break;
            }
            case 9: {
                std::int32_t m = 0;
                std::int64_t nz = 0;
                std::int64_t* b = nullptr;
                std::int32_t* ix = nullptr;
                double* v = nullptr;
                char* s = nullptr;
                double* rhs = nullptr;
                sav_get_row_block(r, &m, &nz, &b, &ix, &v, &s, &rhs);
                mem_free_env(env, &b);
                mem_free_env(env, &ix);
                mem_free_env(env, &v);
                mem_free_env(env, &s);
                mem_free_env(env, &rhs);
                break;
            }
            case 10: {
                std::int32_t c1 = 0;
                std::int32_t c2 = 0;
                std::int32_t* a1 = nullptr;
                std::int32_t* a2 = nullptr;
                sav_get_basis(r, &c1, &a1, &c2, &a2);
                mem_free_env(env, &a1);
                mem_free_env(env, &a2);
                break;
            }
            case 11: {
                std::vector<double> v(static_cast<std::size_t>(count));
                sav_get_double_array(r, count, v.data(), ops[(k + 2) % 16] % 2 ? -1 : 5);
                break;
            }
            case 12: {
                std::vector<std::int32_t> v(static_cast<std::size_t>(count));
                sav_get_int_array(r, count, v.data());
                break;
            }
            case 13: {
                std::vector<char> v(static_cast<std::size_t>(count));
                sav_get_chars(r, count, v.data(), -1);
                break;
            }
            case 14: {
                int yes = 0;
                sav_next_is_tag(r, ops[(k + 2) % 16] % 32, &yes);
                break;
            }
            case 15: {
                char buf[64];
                // The limit is the end of the innermost open section, or -1 when none is open; the
                // depth test also keeps the index from becoming -1.
                std::int64_t limit = r->depth > 0 ? r->open[r->depth - 1].end : -1;
                // The size passed is 1 to 40, so it is never zero and stays within the 64 bytes of
                // buf.
                sav_dec_string(r->decoder, limit, 1 + count, buf);
                break;
            }
            case 16: {
                float f = 0;
                std::uint64_t u = 0;
                // These reads go to the decoder directly with limit -1, even inside an open
                // section, so the section end held by the reader is not passed on.
                sav_dec_float(r->decoder, -1, &f);
                sav_dec_ulong(r->decoder, -1, &u);
                break;
            }
            case 17: sav_skip_element(r->decoder); break;
            case 18: {
                int cls = 0;
                int constructed = 0;
                std::uint32_t tag = 0;
                std::int64_t end = 0;
                // end is used only after a successful header read; otherwise it would still be the
                // initial 0.
                if (sav_read_header(r->decoder, -1, &cls, &constructed, &tag, &end) == SAV_OK)
                    sav_skip_to_end(r->decoder, end);
                break;
            }
            default: {
                // Reached by operation 19 alone. The byte two places on is passed whole, 0 to 255,
                // not reduced below 32 as for the section tags above.
                std::vector<std::int16_t> v(static_cast<std::size_t>(count));
                sav_dec_short_bool_array_tagged(r->decoder, -1, 1, ops[(k + 2) % 16], count, v.data());
                break;
            }
        }
    }
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
    // Without this test a shorter input would leave run_ops reading past data, and size - 16 would
    // wrap to a huge length. Exactly 16 bytes give an empty stream.
    if (size < 16) return 0;
    zlmenv* env = fuzz_env();
    if (env == nullptr) return 0;
    mem_source src{data + 16, size - 16, 0};
    sav_decoder* dec = sav_decoder_create(&src, &source_read);
    if (dec == nullptr) return 0;
    sav_reader r;
    sav_reader_init(&r, dec, env);
    run_ops(&r, data);
    // Whatever is left is walked element by element to its end.
    while (sav_skip_element(dec) == SAV_OK) {
    }
    // r still refers to dec, so the decoder is freed only after the last read, and before src goes
    // out of scope.
    sav_decoder_free(dec);
    return 0;
}

}  // namespace zelmo

// Rejected input is no finding: the result is 0 on every path, and a failed check shows itself
// through the trap.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return zelmo::fuzz_one(data, size);
}
