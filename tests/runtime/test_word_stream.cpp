// The word-stream compressor: exact bytes of known streams (node files keep
// them on disk), round trips over many shapes of data, the give-up rule, and
// a decoder that stays inside its buffers whatever bytes it is handed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/word_stream.hpp"

namespace zelmo {
namespace {

using bytes = std::vector<unsigned char>;

constexpr std::uint32_t kA = 0x11223344u;
constexpr std::uint32_t kB = 0x55667788u;

class WordStream : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override { env_destroy(&env); }

    // The stream, or an empty vector when the compressor kept the data.
    bytes compress(const void* data, std::int64_t len) {
        bytes out(static_cast<std::size_t>(len + 32), 0xEE);
        std::int64_t n = -1;
        words_compress(env, len, data, &n, out.data());
        if (n == len + 1) return {};
        EXPECT_GE(n, 1);
        EXPECT_LT(n, len);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    bytes compress(const std::vector<std::uint32_t>& w) {
        return compress(w.data(), static_cast<std::int64_t>(4 * w.size()));
    }

    zlmenv* env = nullptr;
};

// Decodes into a buffer of exactly out_bytes + 35 bytes followed by guard
// bytes, and checks that the guard survives.
std::int64_t expand_guarded(const bytes& stream, std::int64_t out_bytes, bytes* out) {
    constexpr std::size_t kGuard = 64;
    const std::size_t room = static_cast<std::size_t>(out_bytes + kWordsExpandSlack);
    bytes buf(room + kGuard, 0xAB);
    // A heap copy of exactly the stream's size, so a sanitizer build sees any over-read.
    std::unique_ptr<unsigned char[]> in(new unsigned char[stream.size() + 1]);
    if (!stream.empty()) std::memcpy(in.get(), stream.data(), stream.size());
    const std::int64_t r = words_expand(static_cast<std::int64_t>(stream.size()), in.get(),
                                        out_bytes, buf.data(), nullptr);
    for (std::size_t i = room; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xAB) << "guard byte " << i;
    buf.resize(room);
    *out = std::move(buf);
    return r;
}

std::vector<std::uint32_t> repeated(std::size_t n, std::uint32_t w) { return std::vector<std::uint32_t>(n, w); }

void append(std::vector<std::uint32_t>* v, const std::vector<std::uint32_t>& more) {
    v->insert(v->end(), more.begin(), more.end());
}

// The streams written out by hand from the format.
TEST_F(WordStream, GoldenStreams) {
    const bytes zeros300 = {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F,  // runs of 270 and 30
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,        // six padding literals
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0x00};
    // A literal, then (dist 1, len 1), (2, 2), (4, 4) three times: a copy is
    // never longer than its distance and the search stops past 3 words.
    const bytes sixteen = {0x3E, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x10, 0x01,
                           0x30, 0x03, 0x30, 0x03, 0x30, 0x03,
                           0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    // 16 A, 16 zeros (a long zero run), 8 B: the second group holds 3 items
    // and is padded with 5 zero literals before the final 0 byte.
    std::vector<std::uint32_t> mixed = repeated(16, kA);
    append(&mixed, repeated(16, 0));
    append(&mixed, repeated(8, kB));
    const bytes mixed_stream = {0x7E, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x10, 0x01,
                                0x30, 0x03, 0x30, 0x03, 0x30, 0x03, 0xFF, 0xFF, 0x01,
                                0x88, 0x77, 0x66, 0x55,
                                0x07, 0x00, 0x00, 0x10, 0x01, 0x30, 0x03,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // five padding literals
                                0x00};
    // Five zeros are the short item 0x4F 0xFF.
    std::vector<std::uint32_t> five = repeated(5, 0);
    append(&five, repeated(16, kA));
    const bytes five_stream = {0x7D, 0x4F, 0xFF, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x10, 0x01,
                               0x30, 0x03, 0x30, 0x03, 0x30, 0x03, 0, 0, 0, 0, 0x00};
    const struct {
        const char* what;
        std::vector<std::uint32_t> words;
        bytes stream;
    } cases[] = {
        {"300 zeros", repeated(300, 0), zeros300},
        {"16 equal words", repeated(16, kA), sixteen},
        {"two groups", mixed, mixed_stream},
        {"short zero run", five, five_stream},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bytes s = compress(c.words);
        EXPECT_EQ(s, c.stream);
        bytes out;
        const std::int64_t out_bytes = static_cast<std::int64_t>(4 * c.words.size());
        ASSERT_GE(expand_guarded(s, out_bytes, &out), 0);
        EXPECT_EQ(std::memcmp(out.data(), c.words.data(), static_cast<std::size_t>(out_bytes)), 0);
    }
}

TEST_F(WordStream, PaddingWordsAreWrittenPastTheData) {
    std::vector<std::uint32_t> w = repeated(16, kA);
    append(&w, repeated(16, 0));
    append(&w, repeated(8, kB));
    bytes out;
    ASSERT_GE(expand_guarded(compress(w), 160, &out), 0);
    std::uint32_t tail[8];
    std::memcpy(tail, out.data() + 160, sizeof tail);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tail[i], 0u) << i;  // the padding literals
    for (int i = 5; i < 8; ++i) EXPECT_EQ(tail[i], 0xABABABABu) << i;  // never touched
}

TEST_F(WordStream, FarthestDistanceUsesField0xFFE) {
    // X, 4094 zeros (zero runs stay out of the chains), X, B: the second X
    // matches the first at distance 4095.
    std::vector<std::uint32_t> w(4097, 0);
    w[0] = w[4095] = kA;
    w[4096] = kB;
    const bytes s = compress(w);
    // Items: X, 15 runs of 270, a run of 44, the match: it is item 1 of the
    // third group, whose flag byte sits at 1 + 4 + 7*3 + 1 + 8*3 = 51.
    ASSERT_GT(s.size(), 57u);
    EXPECT_EQ(s[51] & 0x03, 0x03);
    EXPECT_EQ(s[55], 0x0F);
    EXPECT_EQ(s[56], 0xFE);
    bytes out;
    ASSERT_GE(expand_guarded(s, 4 * 4097, &out), 0);
    EXPECT_EQ(std::memcmp(out.data(), w.data(), 4 * 4097), 0);
}

TEST_F(WordStream, KeepsDataThatDoesNotPay) {
    std::mt19937 gen(7);
    std::vector<std::uint32_t> noise(64);
    for (auto& v : noise) v = gen();
    const struct {
        const char* what;
        std::vector<std::uint32_t> words;
        std::int64_t len;
    } cases[] = {
        {"empty", {}, 0},
        {"32 zero bytes", repeated(8, 0), 32},
        {"33 bytes: 32 below is 1 byte", repeated(9, 0), 33},
        {"random words", noise, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes out(static_cast<std::size_t>(c.len + 32));
        std::int64_t n = -1;
        words_compress(env, c.len, c.words.data(), &n, out.data());
        EXPECT_EQ(n, c.len + 1);
    }
}

TEST_F(WordStream, KeepsDataWhenTablesCannotBeAllocated) {
    const std::vector<std::uint32_t> w = repeated(300, 0);
    bytes out(1200 + 32);
    std::int64_t n = -1;
    mem_fault_inject_after(1);
    words_compress(env, 1200, w.data(), &n, out.data());
    mem_fault_inject_after(0);
    EXPECT_EQ(n, 1201);
}

TEST_F(WordStream, ChargesTicks) {
    detclock* c = clk_current(env);
    const std::uint64_t before = clk_count(c);
    const bytes s = compress(repeated(300, 0));
    const std::uint64_t after = clk_count(c);
    // Preparing the tables alone is 73730 units.
    EXPECT_GE(after - before, 73730u << (c->shift & 63));

    detclock* counter = clk_counter_new(env, nullptr);
    ASSERT_NE(counter, nullptr);
    std::vector<unsigned char> out(1200 + kWordsExpandSlack);
    const std::uint64_t start = clk_count(counter);
    // One group (3), 300 zero words (1 each), six padding literals (2 each).
    const std::int64_t units =
        words_expand(static_cast<std::int64_t>(s.size()), s.data(), 1200, out.data(), counter);
    EXPECT_EQ(units, 3 + 300 + 12);
    EXPECT_EQ(clk_count(counter) - start, static_cast<std::uint64_t>(units) << (counter->shift & 63));
    clk_counter_free(env, &counter);
}

// Shapes the callers pack: bounds and costs with many repeats, sparse
// columns, name stores, long runs, and lengths that are not whole words.
TEST_F(WordStream, RandomRoundTrips) {
    std::mt19937_64 gen(20240611);
    int packed = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const std::int64_t len = 33 + static_cast<std::int64_t>(gen() % 40000);
        bytes data(static_cast<std::size_t>(len));
        const int shape = trial % 5;
        const std::uint64_t alphabet = 1 + gen() % 16;
        std::vector<std::uint32_t> symbols(alphabet);
        for (auto& v : symbols) v = static_cast<std::uint32_t>(gen()) & (gen() % 2 ? 0xFFFFFFFFu : 0xFFu);
        for (std::int64_t i = 0; i < len; i += 4) {
            std::uint32_t w = 0;
            switch (shape) {
                case 0: w = symbols[gen() % alphabet]; break;                         // few values
                case 1: w = gen() % 8 == 0 ? static_cast<std::uint32_t>(gen()) : 0; break;  // sparse
                case 2: w = static_cast<std::uint32_t>(i / 4 / (1 + gen() % 300)); break;  // runs
                case 3: w = static_cast<std::uint32_t>(gen() % 3 ? 0x20202020u : gen()); break;
                default: w = static_cast<std::uint32_t>(gen() % 4 == 0 ? gen() : i / 400); break;
            }
            std::memcpy(data.data() + i, &w, static_cast<std::size_t>(len - i < 4 ? len - i : 4));
        }
        // The last partial word must read as zero-padded, never past len.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[static_cast<std::size_t>(len)]);
        std::memcpy(exact.get(), data.data(), data.size());
        const bytes s = compress(exact.get(), len);
        if (s.empty()) continue;
        ++packed;
        ASSERT_LE(s.size(), static_cast<std::size_t>(len - 3));
        EXPECT_EQ(s.back(), 0x00);
        bytes out;
        ASSERT_GE(expand_guarded(s, len, &out), 0) << "trial " << trial;
        ASSERT_EQ(std::memcmp(out.data(), data.data(), data.size()), 0) << "trial " << trial;
        for (std::int64_t i = len; i < ((len + 3) & ~std::int64_t{3}); ++i)
            EXPECT_EQ(out[static_cast<std::size_t>(i)], 0) << "trial " << trial;
    }
    EXPECT_GT(packed, 300);
}

TEST(WordStreamDecoder, RejectsStreamsTheEncoderNeverWrites) {
    const struct {
        const char* what;
        bytes stream;
        std::int64_t out_bytes;
    } cases[] = {
        {"empty stream", {}, 4},
        {"copy before the start", {0x01, 0x00, 0x00}, 4},
        {"copy farther than the output", {0x02, 1, 0, 0, 0, 0x00, 0x01}, 8},
        {"ends inside a literal", {0x00, 1, 2}, 4},
        {"ends inside a match", {0x01, 0xF0}, 4},
        {"ends inside a long match", {0x01, 0xFF, 0xFF}, 4},
        {"ends after a group, data short", {0x00, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,
                                            5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0}, 36},
        {"zero runs past the room", {0xFF, 0xFF, 0xFF, 0xFF}, 4},
        {"eight long runs past the room",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes out;
        EXPECT_EQ(expand_guarded(c.stream, c.out_bytes, &out), kWordsCorrupt);
    }
    bytes out;
    EXPECT_EQ(expand_guarded({}, 0, &out), 0);  // nothing wanted, nothing read
}

// The robustness sweep a fuzzer runs, with a fixed seed: random bytes,
// valid streams cut short, and valid streams with bytes flipped. Nothing may
// be read or written outside the buffers (the guard bytes here, a sanitizer
// build for reads), and a cut stream is always reported.
TEST_F(WordStream, DecoderSurvivesArbitraryBytes) {
    std::mt19937_64 gen(99);
    std::vector<bytes> valid;
    std::vector<std::int64_t> valid_len;
    for (int i = 0; i < 8; ++i) {
        std::vector<std::uint32_t> w(40 + gen() % 2000);
        for (auto& v : w) v = gen() % 3 == 0 ? static_cast<std::uint32_t>(gen() % 5) : 0;
        const bytes s = compress(w);
        ASSERT_FALSE(s.empty());
        valid.push_back(s);
        valid_len.push_back(static_cast<std::int64_t>(4 * w.size()));
    }
    bytes out;
    for (int trial = 0; trial < 3000; ++trial) {
        const std::size_t v = gen() % valid.size();
        bytes s;
        std::int64_t out_bytes;
        switch (trial % 3) {
            case 0:
                s.resize(gen() % 300);
                for (auto& b : s) b = static_cast<unsigned char>(gen());
                out_bytes = static_cast<std::int64_t>(gen() % 2000);
                break;
            case 1: {
                s = valid[v];
                const std::size_t cut = 2 + gen() % (s.size() - 1);
                s.resize(s.size() - cut);
                out_bytes = valid_len[v];
                EXPECT_EQ(expand_guarded(s, out_bytes, &out), kWordsCorrupt) << "cut " << cut;
                continue;
            }
            default:
                s = valid[v];
                const int flips = 1 + static_cast<int>(gen() % 4);
                for (int f = 0; f < flips; ++f)
                    s[gen() % s.size()] ^= static_cast<unsigned char>(1u << (gen() % 8));
                out_bytes = gen() % 2 ? valid_len[v] : static_cast<std::int64_t>(gen() % 9000);
                break;
        }
        expand_guarded(s, out_bytes, &out);
    }
}

}  // namespace
}  // namespace zelmo
