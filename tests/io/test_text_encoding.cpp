// Text in and out of streams in the file's encoding, and the conversions of
// names and messages at the API boundary.
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "io/io.hpp"
#include "io_test_util.hpp"

namespace zelmo {
namespace {

using iotest::alloc;
using iotest::scratch_dir;

// The failure check is an EXPECT because ASSERT can't be used in a function that returns a value;
// after a failed open the test goes on with whatever s holds. The compression follows the suffix
// of path.
io_stream* writer(const std::string& path, const char* enc) {
    io_stream* s = nullptr;
    EXPECT_EQ(io_open_stream(alloc(), nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, "w",
                             nullptr, 0, nullptr, enc, kCompressAuto, &s),
              0);
    return s;
}

// Takes the same encoding name as the writer. The compression is found while opening, so one
// reader serves plain, gzip and bzip2 files.
io_stream* reader(const std::string& path, const char* enc) {
    io_stream* s = nullptr;
    EXPECT_EQ(io_open_stream(alloc(), nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, "r",
                             nullptr, 0, nullptr, enc, kCompressAuto, &s),
              0);
    return s;
}

// The block must outlive the stream: no temporaries.
io_stream* memory_reader(std::string&& block, const char* enc) = delete;
// The size is given explicitly, since UTF-16 blocks are full of NUL bytes. Compression is fixed to
// plain so that no block is taken for compressed data because of how it starts.
io_stream* memory_reader(const std::string& block, const char* enc) {
    io_stream* s = nullptr;
    EXPECT_EQ(io_open_stream(alloc(), nullptr, nullptr, block.data(), nullptr, nullptr, nullptr,
                             nullptr, nullptr, block.size(), nullptr, enc, kCompressPlain, &s),
              0);
    return s;
}

// Text with ASCII, Latin-1, other BMP and astral characters.
const std::string kMixed =
    "row_1 caf\xC3\xA9 \xCE\xB1\xCE\xB2 \xE2\x82\xAC \xF0\x9F\x98\x80 end\n"
    "second line\r\n";

TEST(TextEncoding, RoundTripThroughEncodingsIcuOffers) {
    scratch_dir dir;
    // ICU's "UTF-16" and "UTF-32" converters put a byte order mark in front, which must not come
    // back as text. UTF-7 switches between direct and encoded runs, so its last run has to be
    // ended when the stream closes.
    for (const char* enc : {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-16", "UTF-32", "GB18030", "UTF-7"}) {
        SCOPED_TRACE(enc);
        for (const char* name : {"t.txt", "t.txt.gz", "t.txt.bz2"}) {
            const std::string path = dir.file(name);
            io_stream* w = writer(path, enc);
            // Long enough to cross the conversion batches several times.
            std::string big;
            // kMixed is 43 bytes, so this gives 129000 bytes. Characters of one to four bytes fall
            // at shifting offsets, and some will lie across a batch boundary.
            for (int i = 0; i < 3000; ++i) big += kMixed;
            ASSERT_EQ(io_stream_puts(alloc(), big.c_str(), w), 0);
            ASSERT_EQ(io_stream_close(alloc(), &w), 0);
            io_stream* r = reader(path, enc);
            // Both line ends in kMixed, LF and CR LF, must come back as they were written.
            EXPECT_TRUE(iotest::read_lines(r) == big);
            EXPECT_EQ(io_stream_close(alloc(), &r), 0);
        }
    }
}

TEST(TextEncoding, Latin1FileBytes) {
    scratch_dir dir;
    const std::string path = dir.file("l1.txt");
    io_stream* w = writer(path, "ISO-8859-1");
    ASSERT_EQ(io_stream_puts(alloc(), "caf\xC3\xA9\n", w), 0);
    ASSERT_EQ(io_stream_close(alloc(), &w), 0);
    // Callers hand over UTF-8, so the two bytes C3 A9 become the single Latin-1 byte E9, and
    // reading turns it back into two.
    EXPECT_EQ(iotest::slurp(path), "caf\xE9\n");
    io_stream* r = reader(path, "ISO-8859-1");
    EXPECT_EQ(iotest::read_lines(r), "caf\xC3\xA9\n");
    io_stream_close(alloc(), &r);
}

TEST(TextEncoding, IllFormedUtf8IsDroppedOnOutput) {
    scratch_dir dir;
    const std::string path = dir.file("bad.txt");
    io_stream* w = writer(path, "UTF-8");
    // FF never occurs in UTF-8, C3 lacks its second byte, and ED A0 80 would be a surrogate. Each
    // is dropped without taking its neighbours along, so the c after C3 survives. The literals are
    // split because a letter such as b or c would otherwise be read as part of the hex escape.
    ASSERT_EQ(io_stream_puts(alloc(), "a\xFF" "b\xC3" "c\xED\xA0\x80" "d\xC3\xA9\n", w), 0);
    ASSERT_EQ(io_stream_close(alloc(), &w), 0);
    EXPECT_EQ(iotest::slurp(path), "abcd\xC3\xA9\n");
    const std::string w16 = dir.file("bad16.txt");
    w = writer(w16, "UTF-16LE");
    ASSERT_EQ(io_stream_puts(alloc(), "a\xFF" "b", w), 0);
    ASSERT_EQ(io_stream_close(alloc(), &w), 0);
    // The length 4 is needed because the expected bytes contain NULs, at which a plain literal
    // would end.
    EXPECT_EQ(iotest::slurp(w16), std::string("a\0b\0", 4));
}

TEST(TextEncoding, InputIsComposed) {
    // The letter e followed by the combining accent U+0301 (CC 81) must arrive as the single
    // character U+00E9 (C3 A9).
    const std::string block = "e\xCC\x81 x\n";
    io_stream* r = memory_reader(block, "UTF-8");
    EXPECT_EQ(iotest::read_lines(r), "\xC3\xA9 x\n");
    io_stream_close(alloc(), &r);
    // The same with the accent at the start of the next 4096-byte chunk, and
    // a surrogate pair of UTF-16 split between two chunks.
    const std::string split = std::string(4095, 'a') + "e\xCC\x81\n";
    r = memory_reader(split, "UTF-8");
    EXPECT_TRUE(iotest::read_lines(r) == std::string(4095, 'a') + "\xC3\xA9\n");
    io_stream_close(alloc(), &r);
    // The 4094 zero bytes put the high surrogate 3D D8 in the last two bytes of the first chunk
    // and the low one 00 DE at the start of the next.
    const std::string pair = std::string(4094, '\0') + std::string("\x3D\xD8\x00\xDE", 4);  // U+1F600 in UTF-16LE
    r = memory_reader(pair, "UTF-16LE");
    const std::string text = iotest::read_lines(r, 100000);
    // The zero bytes are 2047 UTF-16 units of U+0000, one byte each in UTF-8, and the joined pair
    // takes 4 bytes.
    EXPECT_EQ(text.size(), 2047u + 4u);
    // The size test keeps substr from throwing when the text is too short, so the test fails with
    // a message and not with an exception.
    EXPECT_EQ(text.substr(text.size() < 4 ? 0 : text.size() - 4), "\xF0\x9F\x98\x80");
    EXPECT_EQ(io_stream_close(alloc(), &r), 0);
}

struct collected {
    std::vector<std::string> calls;
};
void collect(void* h, const char* text) {
    // The text ends with a NUL of the encoding's width; keep 4 extra bytes.
    std::size_t n = 0;
    while (!(text[n] == 0 && text[n + 1] == 0 && n % 2 == 0)) ++n;
    static_cast<collected*>(h)->calls.emplace_back(text, n + 2);
}

TEST(TextEncoding, Utf16FunctionDestinationGetsATwoByteTerminator) {
    collected got;
    io_stream* s = nullptr;
    ASSERT_EQ(io_open_stream(alloc(), nullptr, nullptr, nullptr, nullptr, collect, nullptr, "w",
                             nullptr, 0, &got, "UTF-16LE", kCompressPlain, &s),
              0);
    // A match needs both the function and its handle, so the same function with a null handle is a
    // different destination.
    EXPECT_TRUE(io_stream_is_function(s, &got, collect));
    EXPECT_FALSE(io_stream_is_function(s, nullptr, collect));
    ASSERT_EQ(io_stream_puts(alloc(), "h\xC3\xA9", s), 0);
    ASSERT_EQ(io_printf(alloc(), s, "%d", 42), 0);
    // Each output call arrives as one call of the function with its complete text, and opening the
    // stream makes none.
    ASSERT_EQ(got.calls.size(), 2u);
    EXPECT_EQ(got.calls[0], std::string("h\0\xE9\0\0\0", 6));
    // The literal is split because \02 would be read as one octal escape.
    EXPECT_EQ(got.calls[1], std::string("4\0" "2\0\0\0", 6));
    EXPECT_EQ(io_stream_close(alloc(), &s), 0);
}

TEST(TextOutput, PrintfHasNoLengthLimit) {
    scratch_dir dir;
    const std::string path = dir.file("long.txt");
    io_stream* w = writer(path, "ISO-8859-1");
    const std::string word(5000, 'w');
    // The formatted text is 5005 bytes of UTF-8, and the file gets 5004 because the accented
    // letter shrinks to one byte.
    ASSERT_EQ(io_printf(alloc(), w, "<%s|%s>", word.c_str(), "\xC3\xA9"), 0);
    ASSERT_EQ(io_stream_close(alloc(), &w), 0);
    EXPECT_EQ(iotest::slurp(path), "<" + word + "|\xE9>");
}

TEST(TextOutput, NumbersAndRepeatedCharacters) {
    scratch_dir dir;
    const std::string path = dir.file("num.txt");
    io_stream* w = writer(path, "UTF-16BE");
    // The format is given without its percent sign. The number takes 20 characters and is
    // left-aligned in 23, which gives the three spaces expected below.
    EXPECT_EQ(io_print_number(nullptr, w, "-23.14e", 0.5), 0);
    EXPECT_EQ(io_put_chars(w, ' ', 0), 0);
    // The character is a code point, not a byte, and it is encoded for the stream. A count of 0 in
    // the call before writes nothing and is no error.
    EXPECT_EQ(io_put_chars(w, 0xE9, 2), 0);
    // Infinity is reported as 1650 even though its text goes out, and the code stays on the stream
    // until close returns it.
    EXPECT_EQ(io_print_number(nullptr, w, "g", INFINITY), 1650);  // still written
    ASSERT_EQ(io_stream_close(alloc(), &w), 1650);
    io_stream* r = reader(path, "UTF-16BE");
    EXPECT_EQ(iotest::read_lines(r), "5.00000000000000e-01   \xC3\xA9\xC3\xA9Infinity");
    io_stream_close(alloc(), &r);
}

TEST(TextInput, LinesAndPieces) {
    std::string block = "short\r\n" + std::string(50000, 'x') + "\xC3\xA9" + std::string(10, 'y') + "\nlast";
    io_stream* r = memory_reader(block, "UTF-8");
    std::vector<char> buf(40040);
    std::uint64_t n = 0;
    ASSERT_EQ(io_read_line(buf.data(), buf.size(), &n, r), 0);
    EXPECT_EQ(std::string(buf.data(), n), "short\r\n");
    ASSERT_EQ(io_read_line(buf.data(), buf.size(), &n, r), 0);
    // The line doesn't fit, so the call fills all but one of the 40040 bytes and keeps that one
    // for the terminator. The next call continues the same line with 50000 - 40039 = 9961 more x.
    EXPECT_EQ(n, 40039u);
    ASSERT_EQ(io_read_line(buf.data(), buf.size(), &n, r), 0);
    EXPECT_EQ(std::string(buf.data(), n), std::string(50000 - 40039, 'x') + "\xC3\xA9" + std::string(10, 'y') + "\n");
    ASSERT_EQ(io_read_line(buf.data(), buf.size(), &n, r), 0);
    // A last line without a newline is still delivered.
    EXPECT_EQ(std::string(buf.data(), n), "last");
    ASSERT_EQ(io_read_line(buf.data(), buf.size(), &n, r), 0);
    // The end of input is status 0 with a length of 0, not an error, so read loops must test n as
    // well.
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(io_read_line(buf.data(), 1, &n, r), 0);
    EXPECT_EQ(n, 0u);
    io_stream_close(alloc(), &r);
}

TEST(TextInput, PiecesNeverSplitACharacter) {
    std::string block;
    for (int i = 0; i < 9000; ++i) block += "\xE2\x82\xAC";  // 3-byte characters
    io_stream* r = memory_reader(block, "UTF-8");
    std::vector<char> buf(8192);
    std::uint64_t n = 0;
    std::string all;
    while (io_read_until(buf.data(), buf.size(), &n, r, -1) == 0 && n > 0) {
        // At most 8191 bytes fit beside the terminator, and 8191 isn't a multiple of 3. A piece
        // must stop at 8190 or earlier, leaving the whole next character for the following call.
        EXPECT_EQ(n % 3, 0u);
        EXPECT_LE(n, 8191u);
        all.append(buf.data(), n);
    }
    EXPECT_TRUE(all == block);
    io_stream_close(alloc(), &r);
}

TEST(TextInput, CharactersAndUndecodableInput) {
    const std::string chars = "a\xC3\xA9";
    io_stream* r = memory_reader(chars, "UTF-8");
    int cp = 0;
    EXPECT_EQ(io_read_char(r, &cp), 0);
    EXPECT_EQ(cp, 'a');
    EXPECT_EQ(io_read_char(r, &cp), 0);
    // One call takes both bytes C3 A9 and returns the code point. At the end cp becomes -1 while
    // the status stays 0.
    EXPECT_EQ(cp, 0xE9);
    EXPECT_EQ(io_read_char(r, &cp), 0);
    EXPECT_EQ(cp, -1);
    io_stream_close(alloc(), &r);

    // Invalid bytes in a strict encoding are a conversion error.
    const std::string bad = "ok\n\xFF\xFE\xFD\n";
    r = memory_reader(bad, "US-ASCII");
    std::vector<char> buf(100);
    std::uint64_t n = 0;
    int st = 0;
    // The loop ends either at the end of the text (n is 0) or at the first nonzero status.
    while ((st = io_read_line(buf.data(), buf.size(), &n, r)) == 0 && n > 0) {
    }
    // Closing must answer the same status with which reading ended.
    EXPECT_EQ(io_stream_close(alloc(), &r), st == 0 ? 0 : st);
}

TEST(TextInput, EncodingChangeAfterRawBytes) {
    std::string block = "<?xml?>" + std::string("caf\xE9\n");
    io_stream* r = memory_reader(block, kNoEncoding);
    char head[8];
    ASSERT_EQ(io_stream_read(head, 1, 7, r), 7u);
    // The first 7 bytes are consumed raw, as for a header that names the encoding. Bytes already
    // buffered behind them must be decoded from there on, with none lost or repeated.
    ASSERT_EQ(io_stream_set_encoding(r, "ISO-8859-1"), 0);
    EXPECT_EQ(iotest::read_lines(r), "caf\xC3\xA9\n");
    EXPECT_EQ(io_stream_set_encoding(r, "UTF-8"), 1003);  // already has one
    io_stream_close(alloc(), &r);
}

// A small environment carrying only what the conversions read.
struct fake_env {
    // The braces zero everything else, so a conversion sees only the converter and its ASCII flag.
    // The flag must be derived from the same converter, and the destructor closes it.
    zlmenv env{};
    explicit fake_env(const char* api_encoding) {
        int err = 0;
        env.converter = enc_open_converter(api_encoding, &err);
        env.converter_ascii = enc_converter_is_ascii_compatible(env.converter);
    }
    ~fake_env() { enc_close_converter(env.converter); }
};

TEST(ApiEncoding, NamesIn) {
    fake_env latin1("ISO-8859-1");
    const char* out = nullptr;
    char* owner = nullptr;
    const char* plain = "x1";
    ASSERT_EQ(enc_name_in(&latin1.env, plain, &out, &owner), 0);
    // With an ASCII-compatible encoding a pure ASCII name needs no work: out is the caller's own
    // pointer and owner stays null, so nothing is to be freed.
    EXPECT_EQ(out, plain);
    EXPECT_EQ(owner, nullptr);
    // A name that changes is put in new memory. owner holds it and must be freed with mem_free,
    // but only after out has been used.
    ASSERT_EQ(enc_name_in(&latin1.env, "caf\xE9", &out, &owner), 0);
    EXPECT_STREQ(out, "caf\xC3\xA9");
    mem_free(alloc(), owner);

    fake_env utf8("UTF-8");
    // Even UTF-8 input may need new memory, because the decomposed accent is composed on the way
    // in.
    ASSERT_EQ(enc_name_in(&utf8.env, "e\xCC\x81", &out, &owner), 0);
    EXPECT_STREQ(out, "\xC3\xA9");
    mem_free(alloc(), owner);
}

TEST(ApiEncoding, NameOutSurplus) {
    fake_env latin1("ISO-8859-1");
    char buf[16];
    std::int64_t surplus = 0;
    // surplus is the buffer size minus the bytes needed with the terminator. "abcde" needs 6, so a
    // size of 3 gives -3 and the code 1207, 6 gives 0, and a caller can work out the size to retry
    // with.
    EXPECT_EQ(enc_name_out(&latin1.env, buf, 3, &surplus, "abcde", 100, 94), 1207);
    EXPECT_EQ(surplus, -3);
    EXPECT_EQ(enc_name_out(&latin1.env, buf, 6, &surplus, "abcde", 100, 94), 0);
    EXPECT_EQ(surplus, 0);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(enc_name_out(&latin1.env, buf, 16, &surplus, "caf\xC3\xA9", 100, 94), 0);
    EXPECT_STREQ(buf, "caf\xE9");
    // The converted length counts: 4 Latin-1 bytes and the terminator leave 16 - 5 = 11.
    EXPECT_EQ(surplus, 11);

    fake_env utf16("UTF-16LE");
    int width = 0;
    enc_nul_bytes(&utf16.env, &width);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(enc_name_out(&utf16.env, buf, 16, &surplus, "ab", 100, 97), 0);
    // Four bytes of text and a terminator two bytes wide, matching the width from enc_nul_bytes.
    EXPECT_EQ(std::string(buf, 6), std::string("a\0b\0\0\0", 6));
}

TEST(ApiEncoding, NamesOutIntoAStore) {
    fake_env latin1("ISO-8859-1");
    char* inames[] = {const_cast<char*>("x"), const_cast<char*>("\xC3\xA9t\xC3\xA9")};
    char store[16];
    char* names[2];
    std::int64_t surplus = 0;
    EXPECT_EQ(enc_names_out(&latin1.env, names, store, 16, &surplus, inames, 2, "unused", 64, 50), 0);
    EXPECT_STREQ(names[0], "x");
    EXPECT_STREQ(names[1], "\xE9t\xE9");
    // All names share the store, each with its terminator: "x" takes 2 bytes and the second name
    // 4, since its 5 bytes of UTF-8 become 3 in Latin-1. With a store of 5 the surplus is 5 - 6 =
    // -1.
    EXPECT_EQ(surplus, 16 - 6);
    EXPECT_EQ(enc_names_out(&latin1.env, names, store, 5, &surplus, inames, 2, "unused", 64, 50), 1207);
    EXPECT_EQ(surplus, -1);
}

TEST(ApiEncoding, MessageInPlaceKeepsToTheRealBuffer) {
    fake_env utf16("UTF-16LE");
    char msg[32] = "hello";
    // Five letters become 10 bytes and the terminator 2 more, so the text grows where it stands
    // and the real array size must be passed, not the length of the text.
    ASSERT_EQ(enc_text_out_inplace(&utf16.env, msg, sizeof msg), 0);
    EXPECT_EQ(std::string(msg, 12), std::string("h\0e\0l\0l\0o\0\0\0", 12));
    char small[10] = "hello";  // needs 12 bytes as UTF-16 with its terminator
    EXPECT_EQ(enc_text_out_inplace(&utf16.env, small, sizeof small), 1235);
    EXPECT_STREQ(small, "hello");  // untouched on failure
    fake_env utf8("UTF-8");
    char same[8] = "h\xC3\xA9";
    EXPECT_EQ(enc_text_out_inplace(&utf8.env, same, sizeof same), 0);
    EXPECT_STREQ(same, "h\xC3\xA9");
}

TEST(ApiEncoding, ConvertersAndFileNames) {
    int err = 0;
    UConverter* c = enc_open_converter("*", &err);
    ASSERT_NE(c, nullptr);
    // "*" asks for a default converter, and that must not end up as plain US-ASCII, which can't
    // hold accented letters.
    EXPECT_NE(ucnv_getType(c), UCNV_US_ASCII);
    enc_close_converter(c);
    EXPECT_EQ(enc_open_converter("NO-SUCH-ENCODING-42", &err), nullptr);
    EXPECT_NE(err, 0);
    c = enc_open_converter("UTF-16LE", &err);
    // UTF-16 spends two bytes on an ASCII letter, so ASCII text can't be passed through unchanged
    // as it can with UTF-8.
    EXPECT_EQ(enc_converter_is_ascii_compatible(c), 0);
    enc_close_converter(c);
    c = enc_open_converter("UTF-8", &err);
    EXPECT_EQ(enc_converter_is_ascii_compatible(c), 1);
    enc_close_converter(c);

    char* name = nullptr;
    ASSERT_EQ(enc_from_latin1(nullptr, "m\xE9.lp", &name), 0);
    EXPECT_STREQ(name, "m\xC3\xA9.lp");
    mem_free(alloc(), name);
    // A null name yields an allocated empty string and not null, so the result has to be freed in
    // this case too.
    ASSERT_EQ(enc_from_latin1(nullptr, nullptr, &name), 0);
    EXPECT_STREQ(name, "");
    mem_free(alloc(), name);
}

}  // namespace
}  // namespace zelmo
