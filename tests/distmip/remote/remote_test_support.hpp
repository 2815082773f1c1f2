// What the remote layer's tests share: a worker served on a thread of the
// test over a socket pair, the worker program's path, and a MIPLIB 3 model
// read locally together with its SAV image, the image a group ships.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "distmip/distmip_test_paths.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/transport/transport.hpp"
#include "zelmo/zelmo.h"

namespace remote_test {

// The serving thread keeps a pointer to this struct, so it must not move while serving: a vector
// of them needs its room reserved first. Join server before the struct goes, and read served only
// after the join. It stays -1 if the carrier could not be made.
struct in_process_worker {
    int master_fd = -1;
    std::thread server;
    int served = -1;
};

// One end of the socket pair goes to the serving thread, the other to the returned environment.
// Close that environment, or shut the socket down, before joining the thread, which serves until
// its connection ends.
inline ZLMENVptr open_in_process(in_process_worker* w, int* status) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
    w->server = std::thread([w, fd = fds[1]] {
        zelmo::transport* t = nullptr;
        if (zelmo::remote_fd_carrier(fd, fd, 1, &t) == 0) {
            w->served = zelmo::remote_serve(t);
            zelmo::transport_close(&t);
        }
    });
    zelmo::transport* t = nullptr;
    zelmo::remote_fd_carrier(fds[0], fds[0], 1, &t);
    // Kept so that a test can shut the connection down under both sides.
    w->master_fd = fds[0];
    return zelmo::remote_env_over(t, status);
}

// Falls back to the directory above when the first path is not executable: /b/tests/zelmo-worker
// becomes /b/zelmo-worker. The second path is returned unchecked.
inline std::string worker_path() {
    std::string p = distmip_test::helper_path("zelmo-worker");
    if (access(p.c_str(), X_OK) == 0) return p;
    const std::string dir = p.substr(0, p.rfind('/'));
    return dir.substr(0, dir.rfind('/') + 1) + "zelmo-worker";
}

inline std::string miplib_path(const char* name) {
    return std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz";
}

// The model read locally, and its SAV image.
struct model_image {
    std::vector<char> sav;
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    model_image() = default;
    model_image(const model_image&) = delete;
    model_image& operator=(const model_image&) = delete;
    // The problem goes first, since freeing it needs the environment. The null tests cover a load
    // that stopped halfway.
    ~model_image() {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        if (env != nullptr) ZLMcloseZELMO(&env);
    }
};

// Expects a fresh model_image, as env and lp are overwritten. On failure, whatever was opened
// stays in m for its destructor to release.
inline bool load_image(model_image* m, const char* name = "p0033") {
    int st = 0;
    m->env = ZLMopenZELMO(&st);
    if (m->env == nullptr) return false;
    ZLMsetintparam(m->env, ZLM_PARAM_SCRIND, 0);
    m->lp = ZLMcreateprob(m->env, &st, name);
    if (m->lp == nullptr || ZLMreadcopyprob(m->env, m->lp, miplib_path(name).c_str(), nullptr) != 0) return false;
    char path[] = "/tmp/zelmo_remote_model_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    const std::string sav = std::string(path) + ".sav";
    const bool ok = ZLMwriteprob(m->env, m->lp, sav.c_str(), "SAV") == 0;
    std::ifstream in(sav, std::ios::binary);
    m->sav.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(sav.c_str());
    std::remove(path);
    return ok && !m->sav.empty();
}

}  // namespace remote_test
