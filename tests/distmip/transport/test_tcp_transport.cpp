// Frames over TCP/IP on 127.0.0.1: round trips, the greeting's refusals,
// bounded frames, a second connection, and the token file's permissions.
#include <arpa/inet.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "distmip/mpi_binding.hpp"
#include "distmip/transport/transport.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

std::string tmp_dir() {
    const char* d = std::getenv("TEST_TMPDIR");
    return d != nullptr ? d : "/tmp/";
}

std::string write_token(const std::string& name, const std::string& token, mode_t mode) {
    const std::string path = tmp_dir() + name + "_" + std::to_string(getpid());
    std::remove(path.c_str());
    std::ofstream(path) << token << "\nsecond line\n";
    chmod(path.c_str(), mode);
    return path;
}

const char kToken[] = "0123456789abcdef-secret";

int raw_connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// 1 when the peer closed the connection (EOF) within the time; what it
// sent before (a refusal) is read past.
bool closed_by_peer(int fd, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
        char c[64];
        if (read(fd, c, sizeof c) <= 0) return true;
    }
}

std::vector<unsigned char> greeting(const char* magic, std::uint32_t version, const std::string& token) {
    std::vector<unsigned char> g(magic, magic + 4);
    for (int i = 0; i < 4; ++i) g.push_back(static_cast<unsigned char>(version >> (24 - 8 * i)));
    const auto n = static_cast<std::uint32_t>(token.size());
    for (int i = 0; i < 4; ++i) g.push_back(static_cast<unsigned char>(n >> (24 - 8 * i)));
    g.insert(g.end(), token.begin(), token.end());
    return g;
}

class TcpTransport : public ::testing::Test {
protected:
    void SetUp() override {
        token_path_ = write_token("tcp_token", kToken, 0600);
        ASSERT_EQ(tcp_listener_open(nullptr, 0, token_path_.c_str(), &listener_), 0);
        port_ = tcp_listener_port(listener_);
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        tcp_listener_close(&listener_);
        std::remove(token_path_.c_str());
    }
    // A worker in a thread of the test: accepts one connection and echoes
    // frames until the master goes; counts what it read.
    void serve() {
        worker_ = std::thread([this] {
            transport* t = nullptr;
            accept_status_ = tcp_listener_accept(listener_, 15000, &t);
            if (accept_status_ != 0) return;
            frame_buffer buf{};
            std::uint32_t kind = 0;
            int st = 0;
            while ((st = transport_recv(t, &kind, &buf)) == 0) {
                ++requests_;
                if (transport_send(t, kind, buf.data, buf.length) != 0) break;
            }
            last_recv_ = st;
            frame_buffer_free(&buf);
            transport_close(&t);
        });
    }
    std::vector<std::string> items(const char* extra = nullptr) {
        std::vector<std::string> v = {"-address=127.0.0.1:" + std::to_string(port_), "-tokenfile=" + token_path_};
        if (extra != nullptr) v.push_back(extra);
        return v;
    }
    int connect_master(const std::vector<std::string>& v, transport** out) {
        std::vector<char*> argv;
        for (const std::string& s : v) argv.push_back(const_cast<char*>(s.c_str()));
        return transport_open("tcpiptransport", static_cast<int>(argv.size()), argv.data(), out);
    }

    std::string token_path_;
    tcp_listener* listener_ = nullptr;
    int port_ = 0;
    std::thread worker_;
    std::atomic<int> accept_status_{1};
    std::atomic<int> requests_{0};
    std::atomic<int> last_recv_{1};
};

TEST_F(TcpTransport, FramesRoundTrip) {
    serve();
    transport* t = nullptr;
    ASSERT_EQ(connect_master(items(), &t), 0);
    frame_buffer buf{};
    for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 20}) {
        std::vector<unsigned char> payload(n);
        for (std::uint64_t i = 0; i < n; ++i) payload[i] = static_cast<unsigned char>(i * 31 + 7);
        ASSERT_EQ(transport_send(t, 0x01020304u + static_cast<std::uint32_t>(n), payload.data(), n), 0);
        std::uint32_t kind = 0;
        ASSERT_EQ(transport_recv(t, &kind, &buf), 0);
        EXPECT_EQ(kind, 0x01020304u + static_cast<std::uint32_t>(n));
        ASSERT_EQ(buf.length, n);
        if (n > 0) {
            EXPECT_EQ(std::memcmp(buf.data, payload.data(), n), 0);
        }
    }
    frame_buffer_free(&buf);
    transport_close(&t);
    worker_.join();
    EXPECT_EQ(accept_status_, 0);
    EXPECT_EQ(requests_, 3);
    EXPECT_EQ(last_recv_, kTransportLost);
}

// Each bad greeting closes the connection before any request is read.
TEST_F(TcpTransport, BadGreetingsCloseTheConnection) {
    const std::string wrong = std::string(kToken).substr(0, sizeof kToken - 2) + "X";
    std::vector<unsigned char> oversized = greeting("ZLMT", 3, std::string(300, 'a'));
    struct row {
        const char* what;
        std::vector<unsigned char> bytes;
    } rows[] = {
        {"wrong token", greeting("ZLMT", 3, wrong)},
        {"short token", greeting("ZLMT", 3, std::string(kToken).substr(0, 16))},
        {"wrong magic", greeting("HTTP", 1, kToken)},
        {"wrong version", greeting("ZLMT", 2, kToken)},
        {"oversized", oversized},
        {"silence", {}},
    };
    for (const row& r : rows) {
        requests_ = 0;
        serve();
        int fd = raw_connect(port_);
        ASSERT_GE(fd, 0);
        if (!r.bytes.empty()) {
            ASSERT_EQ(write(fd, r.bytes.data(), r.bytes.size()), static_cast<ssize_t>(r.bytes.size()));
        }
        // A request that would be answered if the greeting passed.
        unsigned char frame[12] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        if (!r.bytes.empty()) {
            (void)!write(fd, frame, sizeof frame);
        }
        EXPECT_TRUE(closed_by_peer(fd, 15000)) << r.what;
        close(fd);
        worker_.join();
        EXPECT_EQ(accept_status_, kTransportProtocol) << r.what;
        EXPECT_EQ(requests_, 0) << r.what;
    }
}

TEST_F(TcpTransport, FramesAreBoundedAndTruncationIsAnError) {
    // A header announcing more than the maximum: refused at once, with the
    // payload never read, and the connection dropped.
    for (int round = 0; round < 3; ++round) {
        transport* worker = nullptr;
        std::thread master([&] {
            int fd = raw_connect(port_);
            std::vector<unsigned char> g = greeting("ZLMT", 3, kToken);
            (void)!write(fd, g.data(), g.size());
            unsigned char h[12] = {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0};
            if (round == 0) h[7] = 0x41;           // 2^30 + 2^24 bytes: past the maximum
            if (round == 1 || round == 2) h[11] = 100;  // 100 bytes announced
            (void)!write(fd, h, round == 2 ? 7 : 12);   // round 2: the header itself is cut
            if (round == 1) {
                (void)!write(fd, "only ten..", 10);
            }
            shutdown(fd, SHUT_WR);
            closed_by_peer(fd, 15000);
            close(fd);
        });
        ASSERT_EQ(tcp_listener_accept(listener_, 15000, &worker), 0);
        frame_buffer buf{};
        std::uint32_t kind = 0;
        EXPECT_EQ(transport_recv(worker, &kind, &buf), kTransportProtocol) << round;
        if (round != 1) {
            EXPECT_EQ(buf.data, nullptr) << "a refused header allocated room in round " << round;
        }
        frame_buffer_free(&buf);
        transport_close(&worker);
        master.join();
    }
    EXPECT_EQ(transport_error_map(kTransportProtocol), ZLMERR_PROTOCOL);
}

TEST_F(TcpTransport, MaxFrameItemLowersTheLimit) {
    serve();
    transport* t = nullptr;
    ASSERT_EQ(connect_master(items("-maxframe=8"), &t), 0);
    char nine[9] = {};
    EXPECT_EQ(transport_send(t, 1, nine, sizeof nine), kTransportBadArgument);
    EXPECT_EQ(transport_send(t, 1, nine, 8), 0);
    frame_buffer buf{};
    std::uint32_t kind = 0;
    EXPECT_EQ(transport_recv(t, &kind, &buf), 0);
    EXPECT_EQ(buf.length, 8u);
    frame_buffer_free(&buf);
    transport_close(&t);
    worker_.join();
    transport* bad = nullptr;
    EXPECT_EQ(connect_master(items("-maxframe=x"), &bad), kTransportBadArgument);
}

TEST_F(TcpTransport, ASecondConnectionIsClosedAtOnce) {
    serve();
    transport* t = nullptr;
    ASSERT_EQ(connect_master(items(), &t), 0);
    frame_buffer buf{};
    std::uint32_t kind = 0;
    ASSERT_EQ(transport_send(t, 1, "x", 1), 0);
    ASSERT_EQ(transport_recv(t, &kind, &buf), 0);
    // The worker is now serving and waits for the next frame.
    int second = raw_connect(port_);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(closed_by_peer(second, 15000));
    close(second);
    ASSERT_EQ(transport_send(t, 2, "yz", 2), 0);
    ASSERT_EQ(transport_recv(t, &kind, &buf), 0);
    EXPECT_EQ(kind, 2u);
    frame_buffer_free(&buf);
    transport_close(&t);
    worker_.join();
    EXPECT_EQ(requests_, 2);
}

TEST_F(TcpTransport, TokenFilesMustBePrivateAndLongEnough) {
    struct row {
        const char* name;
        std::string token;
        mode_t mode;
        int status;
    } rows[] = {
        {"group", kToken, 0640, kTransportUnsafeFile},
        {"others", kToken, 0604, kTransportUnsafeFile},
        {"short", "fifteen-bytes..", 0600, kTransportBadArgument},
        {"private", kToken, 0600, 0},
    };
    for (const row& r : rows) {
        const std::string path = write_token(r.name, r.token, r.mode);
        char token[kTcpTokenMax];
        int len = 0;
        EXPECT_EQ(tcp_read_token(path.c_str(), token, sizeof token, &len), r.status) << r.name;
        if (r.status == 0) {
            EXPECT_EQ(std::string(token, static_cast<std::size_t>(len)), kToken);
        }
        std::remove(path.c_str());
    }
    EXPECT_EQ(transport_error_map(kTransportBadArgument), ZLMERR_BAD_ARGUMENT);
    transport* t = nullptr;
    const std::string open_path = write_token("open", kToken, 0644);
    EXPECT_EQ(connect_master({"-address=127.0.0.1:" + std::to_string(port_), "-tokenfile=" + open_path}, &t),
              kTransportUnsafeFile);
    std::remove(open_path.c_str());
    EXPECT_EQ(connect_master({"-address=127.0.0.1:" + std::to_string(port_)}, &t), kTransportBadArgument);
    EXPECT_EQ(t, nullptr);
}

// Idle connections that never greet hold no master up: the worker reads
// every greeting side by side, each within its own time, so the master
// behind 20 of them is served at once (one at a time, each would keep the
// worker for its whole greeting time).
TEST_F(TcpTransport, IdleConnectionsDelayNoMaster) {
    std::vector<int> idle;
    for (int i = 0; i < 20; ++i) {
        const int fd = raw_connect(port_);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    serve();
    const auto started = std::chrono::steady_clock::now();
    transport* t = nullptr;
    ASSERT_EQ(connect_master(items(), &t), 0);
    ASSERT_EQ(transport_send(t, 7, "ping", 4), 0);
    frame_buffer buf{};
    std::uint32_t kind = 0;
    EXPECT_EQ(transport_recv(t, &kind, &buf), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 1.0);
    frame_buffer_free(&buf);
    transport_close(&t);
    worker_.join();
    EXPECT_EQ(accept_status_, 0);
    for (int fd : idle) close(fd);
}

// The causes of a failed connect stay apart: a token the worker refused,
// nobody at the address, a token file others may read.
TEST_F(TcpTransport, ConnectFailuresKeepTheirCause) {
    serve();
    const std::string wrong = write_token("wrong", "0123456789abcdef-not-it", 0600);
    transport* t = nullptr;
    EXPECT_EQ(connect_master({"-address=127.0.0.1:" + std::to_string(port_), "-tokenfile=" + wrong}, &t),
              kTransportRefused);
    EXPECT_EQ(t, nullptr);
    worker_.join();
    // A port nobody listens on: the listener's own, once closed.
    tcp_listener_close(&listener_);
    EXPECT_EQ(connect_master(items(), &t), kTransportNoPeer);
    const std::string open_path = write_token("readable", kToken, 0644);
    EXPECT_EQ(connect_master({"-address=127.0.0.1:" + std::to_string(port_), "-tokenfile=" + open_path}, &t),
              kTransportUnsafeFile);
    // A peer that takes the connection and never answers the greeting is
    // nobody there once the greeting's time is up, not a refused token.
    const int mute = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(bind(mute, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(mute, 4), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(mute, reinterpret_cast<sockaddr*>(&a), &len), 0);
    EXPECT_EQ(connect_master({"-address=127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "-tokenfile=" + token_path_},
                             &t),
              kTransportNoPeer);
    close(mute);
    const int codes[] = {transport_error_map(kTransportRefused), transport_error_map(kTransportNoPeer),
                         transport_error_map(kTransportUnsafeFile)};
    EXPECT_EQ(codes[0], ZLMERR_PROTOCOL);
    EXPECT_EQ(codes[1], ZLMERR_SYSCALL);
    EXPECT_EQ(codes[2], ZLMERR_BAD_ARGUMENT);
    std::remove(wrong.c_str());
    std::remove(open_path.c_str());
}

// A peer that takes the connection and never answers holds the master no
// longer than its deadline: one that never greets back, and one that
// greets and then stays silent.
TEST_F(TcpTransport, ASilentPeerEndsAtTheDeadline) {
    // The kernel takes the connection on a socket that listens; nobody
    // ever reads it.
    const int mute = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(bind(mute, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(mute, 4), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(mute, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string address = "-address=127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    auto started = std::chrono::steady_clock::now();
    transport* t = nullptr;
    EXPECT_EQ(connect_master({address, "-tokenfile=" + token_path_, "-deadline=0.5"}, &t), kTransportTimedOut);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 1.5);
    close(mute);
    // A worker that accepts and then never replies to a request.
    std::thread silent([this] {
        transport* w = nullptr;
        if (tcp_listener_accept(listener_, 15000, &w) != 0) return;
        frame_buffer b{};
        std::uint32_t k = 0;
        transport_recv(w, &k, &b);  // the request, never answered
        transport_recv(w, &k, &b);  // until the master goes
        frame_buffer_free(&b);
        transport_close(&w);
    });
    ASSERT_EQ(connect_master(items("-deadline=1"), &t), 0);
    ASSERT_EQ(transport_send(t, 7, "ping", 4), 0);
    started = std::chrono::steady_clock::now();
    frame_buffer buf{};
    std::uint32_t kind = 0;
    EXPECT_EQ(transport_recv(t, &kind, &buf), kTransportTimedOut);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 1.5);
    EXPECT_EQ(t->timed_out, 1);
    frame_buffer_free(&buf);
    transport_close(&t);
    silent.join();
}

}  // namespace
}  // namespace zelmo::test
