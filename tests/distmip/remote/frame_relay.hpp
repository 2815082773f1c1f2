// Frames between a master and a worker served in the test process, passed
// on through a relay of the test's: replies may be held back for a while
// (a slow worker), and from a given request of the master's on (a poll,
// unless another kind is named) nothing more passes either way while both
// connections stay open (a worker stopped without closing them).
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "distmip/remote/call_codec.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/transport/transport.hpp"

namespace distmip_test {

class frame_relay {
public:
    // mute_at_poll 0: never mute; else from the mute_at_poll-th request of
    // the kind mute_call on. With hang_up the relay closes the master's
    // connection there instead, as a worker whose process is killed.
    frame_relay(int master_fd, int worker_fd, int mute_at_poll = 0, std::uint32_t mute_call = zelmo::kCallJobPoll,
                bool hang_up = false)
        : master_(master_fd), worker_(worker_fd), mute_at_(mute_at_poll), mute_call_(mute_call), hang_up_(hang_up) {
        down_ = std::thread([this] { pass_requests(); });
        up_ = std::thread([this] { pass_replies(); });
    }
    ~frame_relay() {
        shutdown(master_, SHUT_RDWR);
        shutdown(worker_, SHUT_RDWR);
        down_.join();
        up_.join();
        close(master_);
        close(worker_);
    }
    frame_relay(const frame_relay&) = delete;
    frame_relay& operator=(const frame_relay&) = delete;
    bool muted() const { return muted_.load(); }
    // Every reply from now on reaches the master this much later.
    void delay_replies(int ms) { delay_ms_.store(ms); }

private:
    static bool read_all(int fd, unsigned char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t got = read(fd, p, n);
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    static bool write_all(int fd, const unsigned char* p, std::size_t n) {
        while (n > 0) {
            // A master gone meanwhile is no signal to the test process.
            const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
            if (put <= 0) return false;
            p += put;
            n -= static_cast<std::size_t>(put);
        }
        return true;
    }
    void pass_requests() {
        std::vector<unsigned char> frame;
        int polls = 0;
        for (;;) {
            unsigned char header[zelmo::kFrameHeaderSize];
            if (!read_all(master_, header, sizeof header)) return;
            std::uint32_t kind = 0;
            std::uint64_t length = 0;
            zelmo::frame_get_header(header, &kind, &length);
            frame.assign(header, header + sizeof header);
            frame.resize(sizeof header + length);
            if (!read_all(master_, frame.data() + sizeof header, length)) return;
            if (mute_at_ > 0 && kind == mute_call_ && ++polls >= mute_at_) muted_.store(true);
            if (muted_.load() && hang_up_) {
                shutdown(master_, SHUT_RDWR);
                return;
            }
            if (muted_.load()) continue;
            if (!write_all(worker_, frame.data(), frame.size())) return;
        }
    }
    void pass_replies() {
        std::vector<unsigned char> buffer(65536);
        for (;;) {
            const ssize_t got = read(worker_, buffer.data(), buffer.size());
            if (got <= 0) return;
            if (muted_.load()) continue;
            if (const int ms = delay_ms_.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            if (!write_all(master_, buffer.data(), static_cast<std::size_t>(got))) return;
        }
    }
    int master_, worker_, mute_at_;
    std::uint32_t mute_call_;
    bool hang_up_;
    std::atomic<bool> muted_{false};
    std::atomic<int> delay_ms_{0};
    std::thread down_, up_;
};

// A worker served on a thread of the test process, its frames passed on
// by a relay: open() gives the master's environment for it, to be closed
// before this goes; the relay is shut first, which ends the serving thread.
class relayed_worker {
public:
    explicit relayed_worker(int mute_at_poll = 0, std::uint32_t mute_call = zelmo::kCallJobPoll,
                            bool hang_up = false) {
        int to_master[2], to_worker[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_master) != 0) return;
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_worker) != 0) {
            close(to_master[0]);
            close(to_master[1]);
            return;
        }
        server_ = std::thread([fd = to_worker[1]] {
            zelmo::transport* t = nullptr;
            if (zelmo::remote_fd_carrier(fd, fd, 1, &t) == 0) {
                zelmo::remote_serve(t);
                zelmo::transport_close(&t);
            }
        });
        relay_ = std::make_unique<frame_relay>(to_master[1], to_worker[0], mute_at_poll, mute_call, hang_up);
        master_fd_ = to_master[0];
    }
    ~relayed_worker() {
        relay_.reset();
        if (server_.joinable()) server_.join();
    }
    relayed_worker(const relayed_worker&) = delete;
    relayed_worker& operator=(const relayed_worker&) = delete;
    bool ok() const { return relay_ != nullptr; }
    frame_relay& relay() { return *relay_; }
    ZLMENVptr open(int* status) {
        zelmo::transport* t = nullptr;
        return ok() && zelmo::remote_fd_carrier(master_fd_, master_fd_, 1, &t) == 0 ? zelmo::remote_env_over(t, status)
                                                                                     : nullptr;
    }

private:
    std::unique_ptr<frame_relay> relay_;
    std::thread server_;
    int master_fd_ = -1;
};

}  // namespace distmip_test
