// Remote environments served on threads of the test process over socket
// pairs: real workers running real MIP jobs, with no program to start.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "distmip/remote/remote.hpp"
#include "distmip/transport/transport.hpp"
#include "distmip/vmconfig.hpp"
#include "zelmo/zelmo.h"

namespace distmip_test {

class in_process_workers {
public:
    // dead: the index of a worker whose connection is gone before its
    // first call, or -1.
    explicit in_process_workers(int count, int dead = -1) {
        for (int i = 0; i < count; ++i) {
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
            if (i == dead) close(fds[1]);
            else threads_.emplace_back([fd = fds[1]] {
                zelmo::transport* t = nullptr;
                if (zelmo::remote_fd_carrier(fd, fd, 1, &t) == 0) {
                    zelmo::remote_serve(t);
                    zelmo::transport_close(&t);
                }
            });
            zelmo::transport* t = nullptr;
            zelmo::remote_fd_carrier(fds[0], fds[0], 1, &t);
            int st = 0;
            ZLMENVptr e = zelmo::remote_env_over(t, &st);
            if (e == nullptr) return;
            // One thread per worker and quiet logs: the master's log is
            // what the tests read. Presolve off, as the run's parameter
            // propagation sets it: open nodes grabbed from a worker must
            // be nodes of the shipped model, not of the worker's own
            // reduction of it.
            if (i != dead) {
                ZLMLsetintparam(e, ZLM_PARAM_THREADS, 1);
                ZLMLsetintparam(e, ZLM_PARAM_MIPDISPLAY, 0);
                ZLMLsetintparam(e, ZLM_PARAM_PREIND, 0);
            }
            envs_.push_back(e);
        }
        set_.count = static_cast<int>(envs_.size());
        set_.envs = envs_.data();
    }
    ~in_process_workers() {
        for (auto& e : envs_)
            if (e != nullptr) ZLMcloseZELMO(&e);
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    in_process_workers(const in_process_workers&) = delete;
    in_process_workers& operator=(const in_process_workers&) = delete;

    // The workers stand for the machines of the list, in order: each takes
    // its machine's speed and flags, as the run over opened machines has
    // them, so that a run given the list treats both alike.
    void take_machines(const zelmo::vmconfig* list) {
        speeds_.assign(envs_.size(), 1.0);
        keeps_.assign(envs_.size(), zelmo::kVmcFlagUnset);
        unlikely_.assign(envs_.size(), zelmo::kVmcFlagUnset);
        const zelmo::vmc_machine* m = list != nullptr ? list->first : nullptr;
        for (std::size_t i = 0; i < envs_.size() && m != nullptr; ++i, m = m->next) {
            speeds_[i] = m->speed;
            keeps_[i] = m->keeps_all_opt;
            unlikely_[i] = m->unlikely_winner;
        }
        set_.speeds = speeds_.data();
        set_.keeps_all_opt = keeps_.data();
        set_.unlikely_winner = unlikely_.data();
    }
    bool ok(int count) const { return static_cast<int>(envs_.size()) == count; }
    const zelmo::vmc_remote_set* set() const { return &set_; }
    ZLMENVptr env(int i) const { return envs_[static_cast<std::size_t>(i)]; }

private:
    std::vector<ZLMENVptr> envs_;
    std::vector<std::thread> threads_;
    std::vector<double> speeds_;
    std::vector<int> keeps_, unlikely_;
    zelmo::vmc_remote_set set_{};
};

}  // namespace distmip_test
