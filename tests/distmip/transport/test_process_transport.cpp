// Frames to a child process over its pipes: a small echo program started
// through a machine list, and a program that does not exist.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "distmip/distmip_test_paths.hpp"
#include "distmip/mpi_binding.hpp"
#include "distmip/transport/transport.hpp"
#include "distmip/vmconfig.hpp"
#include "env/env.hpp"

namespace zelmo::test {
namespace {

// No child of this process is left, running or unreaped.
bool no_child_left() {
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ProcessTransport, EchoChildFromAMachineList) {
    int st = 0;
    ZLMENVptr handle = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    const std::string echo = distmip_test::helper_path("zelmo_frame_echo");
    const std::string text = "<vmc><machine><transport type='process'><cmdline><item value='" + echo +
                             "'/><item value='-maxframe=2000000'/></cmdline></transport></machine></vmc>";
    ASSERT_EQ(ZLMScopyvmconfig(handle, text.c_str()), 0);
    const vmc_machine* m = static_cast<vmconfig*>(reinterpret_cast<zlmenv*>(handle)->vm_config)->first;
    transport* t = nullptr;
    ASSERT_EQ(transport_open("processtransport", m->argc, m->argv, &t), 0);
    frame_buffer buf{};
    for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 20}) {
        std::vector<unsigned char> payload(n);
        for (std::uint64_t i = 0; i < n; ++i) payload[i] = static_cast<unsigned char>(i ^ (i >> 8));
        ASSERT_EQ(transport_send(t, 42, payload.data(), n), 0);
        std::uint32_t kind = 0;
        ASSERT_EQ(transport_recv(t, &kind, &buf), 0);
        EXPECT_EQ(kind, 42u);
        ASSERT_EQ(buf.length, n);
        if (n > 0) {
            EXPECT_EQ(std::memcmp(buf.data, payload.data(), n), 0);
        }
    }
    std::vector<unsigned char> big(2000001);
    EXPECT_EQ(transport_send(t, 1, big.data(), big.size()), kTransportBadArgument);
    frame_buffer_free(&buf);
    transport_close(&t);
    EXPECT_TRUE(no_child_left());
    ZLMcloseZELMO(&handle);
}

TEST(ProcessTransport, MissingProgramFailsAtOpen) {
    char program[] = "/nonexistent/zelmo-worker";
    char arg[] = "-stdio";
    char* argv[] = {program, arg};
    transport* t = nullptr;
    const int st = transport_open("processtransport", 2, argv, &t);
    EXPECT_NE(st, 0);
    EXPECT_EQ(transport_error_map(st), ZLMERR_FAIL_OPEN_READ);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(no_child_left());
    EXPECT_EQ(transport_open("processtransport", 0, argv, &t), kTransportBadArgument);
    EXPECT_EQ(transport_open("nosuchtransport", 2, argv, &t), kTransportUnsupported);
}

// A child that answers with a cut frame and exits: an error, not a hang.
TEST(ProcessTransport, ChildThatDiesMidFrameIsAnError) {
    char sh[] = "/bin/sh";
    char c[] = "-c";
    char script[] = "read x; printf '\\000\\000\\000\\001\\000\\000\\000\\000\\000\\000\\000\\144abc'";
    char* argv[] = {sh, c, script};
    transport* t = nullptr;
    ASSERT_EQ(transport_open("processtransport", 3, argv, &t), 0);
    ASSERT_EQ(transport_send(t, 1, "go\n", 3), 0);
    frame_buffer buf{};
    std::uint32_t kind = 0;
    EXPECT_EQ(transport_recv(t, &kind, &buf), kTransportProtocol);
    EXPECT_EQ(transport_recv(t, &kind, &buf), kTransportLost);
    frame_buffer_free(&buf);
    transport_close(&t);
    EXPECT_TRUE(no_child_left());
}

// A child that stops answering without closing its pipes (stopped here)
// holds the master no longer than the deadline of "-deadline=S"; the item
// never reaches the child, and the close ends the stopped child at once.
TEST(ProcessTransport, AStoppedChildEndsAtTheDeadline) {
    char sh[] = "/bin/sh";
    char c[] = "-c";
    // An item left on the command line would be $0 here, and end it.
    char script[] = "case \"$0\" in -deadline*) exit 3;; esac; kill -STOP $$; cat";
    char deadline[] = "-deadline=0.5";
    char* argv[] = {sh, c, script, deadline};
    transport* t = nullptr;
    ASSERT_EQ(transport_open("processtransport", 4, argv, &t), 0);
    ASSERT_EQ(transport_send(t, 1, "go", 2), 0);
    const auto started = std::chrono::steady_clock::now();
    frame_buffer buf{};
    std::uint32_t kind = 0;
    EXPECT_EQ(transport_recv(t, &kind, &buf), kTransportTimedOut);
    EXPECT_EQ(t->timed_out, 1);
    transport_close(&t);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 2.0);
    EXPECT_TRUE(no_child_left());
    frame_buffer_free(&buf);
    char bad[] = "-deadline=soon";
    char* bad_argv[] = {sh, c, script, bad};
    EXPECT_EQ(transport_open("processtransport", 4, bad_argv, &t), kTransportBadArgument);
}

}  // namespace
}  // namespace zelmo::test
