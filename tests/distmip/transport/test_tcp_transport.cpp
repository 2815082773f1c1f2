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

// 1 when the peer closed the connection (EOF) within the time.
bool closed_by_peer(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    char c;
    return read(fd, &c, 1) <= 0;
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
    std::vector<unsigned char> oversized = greeting("ZLMT", 1, std::string(300, 'a'));
    struct row {
        const char* what;
        std::vector<unsigned char> bytes;
    } rows[] = {
        {"wrong token", greeting("ZLMT", 1, wrong)},
        {"short token", greeting("ZLMT", 1, std::string(kToken).substr(0, 16))},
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
            std::vector<unsigned char> g = greeting("ZLMT", 1, kToken);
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
        {"group", kToken, 0640, kTransportBadArgument},
        {"others", kToken, 0604, kTransportBadArgument},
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
              kTransportBadArgument);
    std::remove(open_path.c_str());
    EXPECT_EQ(connect_master({"-address=127.0.0.1:" + std::to_string(port_)}, &t), kTransportBadArgument);
    EXPECT_EQ(t, nullptr);
}

}  // namespace
}  // namespace zelmo::test
