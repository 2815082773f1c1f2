// The remote layer's decoders on arbitrary bytes: the input, cut into
// frames, is served as requests by a worker on a fresh environment, then
// read as the replies of a fixed sequence of master calls. Neither side
// may read past a message or hang once the bytes run out.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "distmip/remote/remote.hpp"
#include "distmip/transport/transport.hpp"
#include "zelmo/zelmo.h"

namespace {

// A pipe holding the whole input with its write end closed.
int pipe_of(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const ssize_t n = write(fds[1], data, size);
    close(fds[1]);
    if (n != static_cast<ssize_t>(size)) {
        close(fds[0]);
        return -1;
    }
    return fds[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 60000) return 0;  // stays within one pipe buffer
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int in = pipe_of(data, size);
    if (in >= 0 && sink >= 0) {
        zelmo::transport* t = nullptr;
        if (zelmo::remote_fd_carrier(in, sink, 0, &t) == 0) {
            zelmo::remote_serve(t);
            zelmo::transport_close(&t);
        }
        close(in);
    }
    in = pipe_of(data, size);
    if (in >= 0 && sink >= 0) {
        zelmo::transport* t = nullptr;
        const int dup_sink = dup(sink);
        if (zelmo::remote_fd_carrier(in, dup_sink, 1, &t) == 0) {
            int st = 0;
            ZLMENVptr env = zelmo::remote_env_over(t, &st);
            ZLMLPptr lp = ZLMLcreateprob(env, &st, "f");
            double v = 0.0;
            double x[4];
            int iv = 0;
            ZLMLgetintparam(env, 1067, &iv);
            ZLMLgetobjval(env, lp, &v);
            ZLMLgetx(env, lp, x, 0, 3);
            ZLMLgetnodecnt(env, lp);
            ZLMLsolninfo(env, lp, &iv, &iv, &iv, &iv);
            zelmo::remote_job* job = nullptr;
            zelmo::remote_mipopt_start(env, lp, &job);
            mip_async_progress p{};
            zelmo::remote_job_progress(env, job, &p);
            zelmo::remote_job_poll(job, &iv);
            zelmo::remote_job_finish(&job);
            // The calls that bring arrays back, each into a caller's room
            // of two.
            ZLMCNT c[8] = {};
            int ind[2];
            double val[2], obj[2];
            char lu[2];
            ZLMLEgrabnodes(env, lp, &c[0], obj, &c[1], c + 2, ind, val, lu, 2, &c[4], &c[5], c + 6, val, lu, 2, &c[0],
                           &c[1], c + 2, ind, val, 2, &c[4], 2);
            ZLMLEgrabactivecuts(env, lp, &iv, &c[0], c + 2, ind, val, lu, val, 2, 2, &iv, &c[1]);
            ZLMLEgrabglobalinfo(env, lp, &c[0], ind, val, lu, 2, &c[1], &c[2], val, lu, 2, &c[3], &c[4], c + 5, ind,
                                val, 2, &c[7]);
            ZLMCHANNELptr res = nullptr;
            ZLMLgetchannels(env, &res, nullptr, nullptr, nullptr);
            ZLMLaddfuncdest(env, res, nullptr, [](void*, const char*) {});
            ZLMLfreeusercuts(env, lp);
            ZLMcloseZELMO(&env);
        } else {
            close(in);
            close(dup_sink);
        }
    }
    if (sink >= 0) close(sink);
    return 0;
}
