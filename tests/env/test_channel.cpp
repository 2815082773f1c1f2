// Message channels: destinations, their order, repair of the text, files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Records which destination received what, in order.
struct recorder {
    // In order of arrival, each entry as the tag, a colon and the text.
    std::vector<std::string> lines;
};
// Handle for tagged_fn. Several of these can point to one recorder, which is what makes the order
// between destinations visible. The recorder is not owned.
struct tagged {
    recorder* rec;
    const char* tag;
};
void tagged_fn(void* handle, const char* text) {
    auto* t = static_cast<tagged*>(handle);
    t->rec->lines.push_back(std::string(t->tag) + ":" + text);
}
// Takes no lock, so calls for the same string must be serialized by the channel.
void append_fn(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

// Flushes pending writes and reads from the start, so the whole content is returned wherever the
// position was. The file stays open and is left at its end.
std::string read_file(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// A file that cannot be opened yields a marker text, so a comparison fails with a readable value.
std::string read_path(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    std::string s = read_file(f);
    std::fclose(f);
    return s;
}

// Gives a test an open environment whose channels have no destinations, so whatever is linked
// later was added by the test itself.
class Channels : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env = env_open(&status);
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(status, 0);
        // Start from empty channels so nothing reaches the test's stdout.
        for (zlmchannel* ch : env->channel) chan_disconnect(env, ch);
        // A shortcut into the environment, which keeps ownership of the channel.
        results = env->channel[kChanResults];
    }
    void TearDown() override { env_destroy(&env); }

    zlmenv* env = nullptr;
    zlmchannel* results = nullptr;
};

// Repairs each sample in place and checks both the text and the returned length. In the first case
// C3 announces a trail byte but 28 is not one, so C3 goes and the parenthesis stays. In the cut
// sequence, four bytes shrink to the two of "ab".
TEST(Utf8Repair, IllFormedBytesAreDroppedNeverReplaced) {
    struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"lone lead byte", "a\xC3\x28z", "a\x28z"},
        {"valid three bytes", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"valid two and four bytes", "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
        {"overlong two bytes", "<\xC0\x80>", "<>"},
        {"overlong three bytes", "<\xE0\x80\xAF>", "<>"},
        {"surrogate", "<\xED\xA0\x80>", "<>"},
        {"above U+10FFFF", "<\xF4\x90\x80\x80>", "<>"},
        {"FE and FF", "<\xFE\xFF>", "<>"},
        {"stray trail bytes", "<\x80\xBF>", "<>"},
        {"cut sequence at the end", "ab\xE2\x82", "ab"},
        {"plain ASCII", "Iteration log . . .\n", "Iteration log . . .\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[kChanMessageSize];
        std::memset(buf, 0x7F, sizeof buf);  // no accidental terminator after the text
        // The extra byte copies the terminator, which the 0x7F fill does not provide.
        std::memcpy(buf, c.in.c_str(), c.in.size() + 1);
        EXPECT_EQ(chan_repair_utf8(buf, sizeof buf), c.out.size());
        EXPECT_EQ(std::string(buf), c.out);
    }
}

TEST(ChannelPrint, NullChannelReturnsTheLength) {
    EXPECT_EQ(chan_print(nullptr, nullptr, "%s %d", "abc", 42), 6);
    // The length is counted after the repair even with no channel to write to: C3 is dropped and
    // "x(" remains, giving 2.
    EXPECT_EQ(chan_print(nullptr, nullptr, "x\xC3\x28"), 2);
    EXPECT_EQ(chan_flush(nullptr), 0);
    EXPECT_EQ(chan_disconnect(nullptr, nullptr), 0);
    EXPECT_EQ(chan_has_stdout(nullptr), 0);
}

TEST(ChannelPrint, ZeroedEnvironmentRecord) {
    // A channel works on a bare record with only a mutex, the way a private
    // channel of a file writer does.
    static zlmenv bare;
    // Clears the record by hand, since no env_open prepares it.
    std::memset(static_cast<void*>(&bare), 0, sizeof bare);
    pthread_mutex_init(&bare.mutex_store, nullptr);
    // Must be set before chan_init, which passes this pointer on to the channel's standard
    // destination, as checked below.
    bare.mutex = &bare.mutex_store;
    zlmchannel ch;
    chan_init(&bare, &ch);
    EXPECT_EQ(ch.owner, &bare);
    EXPECT_EQ(ch.standard.mutex, &bare.mutex_store);
    // The channel is valid here, so the null stream is what gets refused.
    ASSERT_EQ(chan_add_stream_dest(&bare, &ch, nullptr), ZLMERR_NULL_POINTER);
    // The channel still refers to the mutex, so it is freed before the mutex is destroyed.
    chan_free(&bare, &ch);
    pthread_mutex_destroy(&bare.mutex_store);
}

TEST_F(Channels, NewestDestinationWritesFirst) {
    recorder rec;
    // Both handles share one recorder, so its lines show which destination was served first.
    tagged a{&rec, "A"}, b{&rec, "B"};
    ASSERT_EQ(chan_add_func_dest(env, results, &a, tagged_fn), 0);
    ASSERT_EQ(chan_add_func_dest(env, results, &b, tagged_fn), 0);
    // The result is the length of the message, "m1" and a newline, and does not grow with the
    // number of destinations.
    EXPECT_EQ(chan_print(env, results, "m%d\n", 1), 3);
    ASSERT_EQ(rec.lines.size(), 2u);
    EXPECT_EQ(rec.lines[0], "B:m1\n");
    EXPECT_EQ(rec.lines[1], "A:m1\n");

    // Removing one leaves the other in place.
    EXPECT_EQ(chan_del_func_dest(env, results, &b, tagged_fn), 0);
    rec.lines.clear();
    chan_print(env, results, "m2\n");
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(rec.lines[0], "A:m2\n");
}

TEST_F(Channels, FunctionDestinationGetsTheApiEncoding) {
    std::string got;
    ASSERT_EQ(chan_add_func_dest(env, results, &got, append_fn), 0);
    // The default API encoding is ISO-8859-1: U+00E9 arrives as one byte.
    chan_print(env, results, "caf\xC3\xA9 %s\n", "ok");
    // The two UTF-8 bytes C3 A9 have become the single byte E9.
    EXPECT_EQ(got, "caf\xE9 ok\n");
}

TEST_F(Channels, DestinationEncodingsFollowTheParameters) {
    // File destinations encode to the file encoding (1129, ISO-8859-1 by
    // default); function destinations to hidden 1134 when it is set.
    std::FILE* latin = std::tmpfile();
    std::FILE* utf8 = std::tmpfile();
    ASSERT_NE(latin, nullptr);
    ASSERT_NE(utf8, nullptr);
    ASSERT_EQ(chan_add_file_dest(env, results, latin), 0);
    // A destination takes its encoding when it is added. The first file was linked before this
    // change and keeps ISO-8859-1, although the message is printed afterwards.
    ASSERT_EQ(param_set_str(env, 1129, "UTF-8"), 0);
    ASSERT_EQ(chan_add_file_dest(env, results, utf8), 0);
    std::string got;
    // Has to precede the adding of the function; with the default settings the same character
    // would reach it as the single byte E9.
    ASSERT_EQ(param_set_str(env, 1134, "UTF-8"), 0);
    ASSERT_EQ(chan_add_func_dest(env, results, &got, append_fn), 0);
    chan_print(env, results, "\xC3\xA9\n");
    chan_flush(results);
    EXPECT_EQ(read_file(latin), "\xE9\n");
    EXPECT_EQ(read_file(utf8), "\xC3\xA9\n");
    EXPECT_EQ(got, "\xC3\xA9\n");
    // Unlinks the destinations while the files are still open, because they refer to files the
    // test closes itself.
    chan_disconnect(env, results);
    std::fclose(latin);
    std::fclose(utf8);
}

TEST_F(Channels, PrintRepairsBeforeWriting) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(chan_add_file_dest(env, results, f), 0);
    // The broken bytes arrive through an argument, so this shows that the formatted text is
    // repaired and not just the format string.
    chan_print(env, results, "%s", "a\xC3\x28z\n");
    ASSERT_EQ(chan_flush(results), 0);
    EXPECT_EQ(read_file(f), "a(z\n");
    // The destination goes before the file is closed, so the channel never holds a closed file.
    EXPECT_EQ(chan_del_file_dest(env, results, f), 0);
    std::fclose(f);
}

TEST_F(Channels, FileDestinationsInOrderAndFlush) {
    std::FILE* fa = std::tmpfile();
    std::FILE* fb = std::tmpfile();
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    recorder rec;
    // One function is added before the two files and one after them, so the recorder shows that
    // the newest-first order holds with files in between.
    tagged first{&rec, "F"}, last{&rec, "L"};
    ASSERT_EQ(chan_add_func_dest(env, results, &first, tagged_fn), 0);
    ASSERT_EQ(chan_add_file_dest(env, results, fa), 0);
    ASSERT_EQ(chan_add_file_dest(env, results, fb), 0);
    ASSERT_EQ(chan_add_func_dest(env, results, &last, tagged_fn), 0);
    chan_print(env, results, "one\n");
    chan_msgstr(env, results, "two\n");
    EXPECT_EQ(chan_flush(results), 0);
    EXPECT_EQ(read_file(fa), "one\ntwo\n");
    EXPECT_EQ(read_file(fb), "one\ntwo\n");
    // Two messages to two functions make four entries; the files do not write to the recorder.
    ASSERT_EQ(rec.lines.size(), 4u);
    EXPECT_EQ(rec.lines[0], "L:one\n");
    EXPECT_EQ(rec.lines[1], "F:one\n");

    // Disconnecting removes every destination; the caller's files stay open.
    EXPECT_EQ(chan_disconnect(env, results), 0);
    EXPECT_EQ(results->destinations, nullptr);
    chan_print(env, results, "three\n");
    // The count is still four, so the third message reached neither function.
    EXPECT_EQ(rec.lines.size(), 4u);
    EXPECT_EQ(read_file(fa), "one\ntwo\n");
    // read_file stopped at the end of the file, which is what allows writing to the same stream
    // next without repositioning it.
    EXPECT_EQ(std::fputs("still open\n", fa) >= 0, true);
    std::fclose(fa);
    std::fclose(fb);
}

TEST_F(Channels, MissingChannelFileOrFunction) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string got;
    // The calls run while the table is being built, from top to bottom, and the loop below only
    // compares the stored results. Removing an unknown stream returns 0, unlike the file and
    // function forms, which report an error.
    struct {
        const char* name;
        int rc;
        int expected;
    } cases[] = {
        {"add file, no channel", chan_add_file_dest(env, nullptr, f), ZLMERR_MSG_NO_CHANNEL},
        {"add file, no file", chan_add_file_dest(env, results, nullptr), ZLMERR_MSG_NO_FILEPTR},
        {"del file, never added", chan_del_file_dest(env, results, f), ZLMERR_MSG_NO_FILEPTR},
        {"del file, no channel", chan_del_file_dest(env, nullptr, f), ZLMERR_MSG_NO_CHANNEL},
        {"add func, no channel", chan_add_func_dest(env, nullptr, &got, append_fn),
         ZLMERR_MSG_NO_CHANNEL},
        {"add func, no function", chan_add_func_dest(env, results, &got, nullptr),
         ZLMERR_MSG_NO_FUNCTION},
        {"del func, unknown", chan_del_func_dest(env, results, &got, append_fn),
         ZLMERR_MSG_NO_FUNCTION},
        {"del func, no channel", chan_del_func_dest(env, nullptr, &got, append_fn),
         ZLMERR_MSG_NO_CHANNEL},
        {"add stream, no channel", chan_add_stream_dest(env, nullptr, nullptr),
         ZLMERR_MSG_NO_CHANNEL},
        {"del stream, unknown", chan_del_stream_dest(env, results, nullptr), 0},
    };
    for (auto& c : cases) EXPECT_EQ(c.rc, c.expected) << c.name;
    // A refused add must not leave a destination behind.
    EXPECT_EQ(results->destinations, nullptr);

    // A function is told apart by its handle too.
    ASSERT_EQ(chan_add_func_dest(env, results, &got, append_fn), 0);
    std::string other;
    // The function is the same but the handle differs, so nothing matches and the registered pair
    // stays for the next call to remove.
    EXPECT_EQ(chan_del_func_dest(env, results, &other, append_fn), ZLMERR_MSG_NO_FUNCTION);
    EXPECT_EQ(chan_del_func_dest(env, results, &got, append_fn), 0);
    std::fclose(f);
}

TEST_F(Channels, StandardDestinationSwitch) {
    EXPECT_EQ(chan_has_stdout(results), 0);
    chan_stdout_on(results);
    chan_stdout_on(results);  // a second switch-on links nothing more
    EXPECT_EQ(chan_has_stdout(results), 1);
    // The standard destination is a record inside the channel itself, so the list head points into
    // the channel.
    EXPECT_EQ(results->destinations, &results->standard);
    // Linking the same record a second time could make it its own successor; a null next shows the
    // list still ends here.
    EXPECT_EQ(results->standard.next, nullptr);
    EXPECT_EQ(results->standard.flags & kDestStdoutLinked, kDestStdoutLinked);
    chan_stdout_off(results);
    EXPECT_EQ(chan_has_stdout(results), 0);
    EXPECT_EQ(results->destinations, nullptr);
    // The environment mutex survives the switch for the next time.
    EXPECT_EQ(results->standard.mutex, env->mutex);
}

TEST_F(Channels, StreamDestinationIsNotClosed) {
    std::string got;
    ASSERT_EQ(chan_add_func_dest(env, env->channel[kChanLog], &got, append_fn), 0);
    // Borrows the stream that was set up for the function destination of the log channel, which
    // goes on using it.
    io_stream* kept = env->channel[kChanLog]->destinations->stream;
    ASSERT_EQ(chan_add_stream_dest(env, results, kept), 0);
    chan_print(env, results, "via stream\n");
    // This only unlinks the stream from the results channel. The print to the log channel below
    // shows that it still works, and the string receives both messages because both channels share
    // one stream.
    EXPECT_EQ(chan_del_stream_dest(env, results, kept), 0);
    EXPECT_EQ(results->destinations, nullptr);
    chan_print(env, env->channel[kChanLog], "still there\n");
    EXPECT_EQ(got, "via stream\nstill there\n");
}

TEST_F(Channels, GetChannelsFillsOnlyGivenArguments) {
    zlmchannel* r = nullptr;
    zlmchannel* e = nullptr;
    // A null argument marks a channel the caller does not want.
    EXPECT_EQ(env_get_channels(env, &r, nullptr, &e, nullptr), 0);
    EXPECT_EQ(r, env->channel[kChanResults]);
    EXPECT_EQ(e, env->channel[kChanError]);
    EXPECT_EQ(env_flush_channels(env), 0);
}

TEST_F(Channels, LogFileCollectsAllFourChannels) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir_tmpl[] = "/tmp/zelmo-chan-XXXXXX";
    ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
    // The %d belongs to the file name. It must be used literally and never as a format, or
    // read_path would not find the file.
    std::string first = std::string(dir_tmpl) + "/first%d.log";
    std::string second = std::string(dir_tmpl) + "/second.log";

    ASSERT_EQ(chan_set_log_file(env, first.c_str()), 0);
    ASSERT_NE(env->log_file, nullptr);
    const char* names[4] = {"error", "warning", "results", "log"};
    // The four channels write to one file, so the lines stand there in the order of the prints.
    for (int i = 0; i < 4; ++i) chan_print(env, env->channel[i], "%s\n", names[i]);

    // Moving the log closes the first file and leaves no destination behind.
    ASSERT_EQ(chan_set_log_file(env, second.c_str()), 0);
    EXPECT_EQ(read_path(first), "error\nwarning\nresults\nlog\n");
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(env->channel[i]->destinations, nullptr);
        // One destination per channel means that the second file is linked and the first is gone;
        // a leftover would show up as next.
        EXPECT_EQ(env->channel[i]->destinations->next, nullptr);
    }
    chan_print(env, results, "again\n");

    EXPECT_EQ(chan_set_log_file(env, nullptr), 0);
    EXPECT_EQ(env->log_file, nullptr);
    // Just the line printed after the move is here; the four earlier ones stayed in the first
    // file.
    EXPECT_EQ(read_path(second), "again\n");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(env->channel[i]->destinations, nullptr);
    // Turning the log off when none is open succeeds and changes nothing.
    EXPECT_EQ(chan_set_log_file(env, nullptr), 0);

    // An unopenable path still closes the previous log.
    std::string err;
    ASSERT_EQ(chan_set_log_file(env, first.c_str()), 0);
    // Added beside the log on the error channel, so the message about the failed open is still
    // caught once the old log is gone.
    ASSERT_EQ(chan_add_func_dest(env, env->channel[kChanError], &err, append_fn), 0);
    std::string bad = std::string(dir_tmpl) + "/no/such/dir.log";
    EXPECT_EQ(chan_set_log_file(env, bad.c_str()), -ZLMERR_FAIL_OPEN_WRITE);
    EXPECT_EQ(env->log_file, nullptr);
    EXPECT_EQ(err, "ZELMO Error  1422: Could not open file '" + bad + "' for writing.\n");
    // The old log was unlinked although no new one took its place.
    EXPECT_EQ(env->channel[kChanResults]->destinations, nullptr);

    // The files go first because rmdir removes only an empty directory.
    std::remove(first.c_str());
    std::remove(second.c_str());
    rmdir(dir_tmpl);
}

TEST_F(Channels, LogFileWithoutChannelsFailsWholly) {
    char dir_tmpl[] = "/tmp/zelmo-chan-XXXXXX";
    ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
    std::string path = std::string(dir_tmpl) + "/x.log";
    zlmchannel* log = env->channel[kChanLog];
    // Takes away one of the four channels the log needs, so linking cannot complete.
    env->channel[kChanLog] = nullptr;
    EXPECT_EQ(chan_set_log_file(env, path.c_str()), ZLMERR_MSG_NO_CHANNEL);
    // Put back before the checks, since the loop below dereferences the four channels and TearDown
    // destroys the environment.
    env->channel[kChanLog] = log;
    EXPECT_EQ(env->log_file, nullptr);
    // The three channels that were present must not keep a link to the log either.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(env->channel[i]->destinations, nullptr);
    // The result is ignored, so it does not matter whether the failed call created the file.
    std::remove(path.c_str());
    rmdir(dir_tmpl);
}

TEST_F(Channels, MessagesToOneDestinationNeverInterleave) {
    // The function appends without a lock of its own: the destination's
    // mutex is all that keeps the messages whole.
    std::string got;
    ASSERT_EQ(chan_add_func_dest(env, results, &got, append_fn), 0);
    constexpr int kThreads = 4;
    constexpr int kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        threads.emplace_back([this, t] {
            for (int m = 0; m < kMessages; ++m)
                chan_print(env, results, "<%d:%03d:%s>\n", t, m, "abcdefghijklmnopqrstuvwxyz");
        });
    }
    // The string is read without a lock from here on, which is correct only after the writers have
    // finished.
    for (auto& th : threads) th.join();
    std::size_t lines = 0;
    std::size_t pos = 0;
    while (pos < got.size()) {
        std::size_t nl = got.find('\n', pos);
        // Has to stop the test: npos + 1 wraps to 0, and the scan would start over without end.
        ASSERT_NE(nl, std::string::npos);
        std::string line = got.substr(pos, nl - pos);
        // The brackets give 2 characters, the thread digit 1, the colons 2, the padded number 3
        // and the alphabet 26, together 34. A torn or merged message would miss this length.
        ASSERT_EQ(line.size(), 34u) << line;
        EXPECT_EQ(line.front(), '<');
        EXPECT_EQ(line.back(), '>');
        ++lines;
        pos = nl + 1;
    }
    // 4 threads with 200 messages make 800 lines. The count catches a message lost as a whole,
    // which the check of single lines cannot see.
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kMessages));
}

}  // namespace
}  // namespace zelmo
