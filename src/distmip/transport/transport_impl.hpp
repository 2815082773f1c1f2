// The transports' own openers and the guard that keeps a write to a closed
// peer from raising SIGPIPE.
#pragma once

#include <signal.h>

#include "distmip/transport/transport.hpp"

namespace zelmo {

int process_transport_open(int argc, char* const* argv, transport** out);
int tcp_transport_connect(int argc, char* const* argv, std::int64_t deadline_us, transport** out);
int mpi_transport_open(int argc, char* const* argv, transport** out);

// A write to a closed pipe or socket must fail with EPIPE, not end the
// process: SIGPIPE is blocked on this thread while the guard lives, and one
// raised meanwhile is taken off the thread before it is unblocked. The
// process's own signal dispositions are left alone.
class sigpipe_guard {
public:
    sigpipe_guard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~sigpipe_guard() {
        if (!was_pending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{0, 0};
                sigtimedwait(&pipe_, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    sigpipe_guard(const sigpipe_guard&) = delete;
    sigpipe_guard& operator=(const sigpipe_guard&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
    bool was_pending_ = false;
};

}  // namespace zelmo
