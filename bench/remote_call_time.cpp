// The remote layer's cost over each carrier this program can start: a
// small remote call (ZLMLgetstat) and a poll of a paused job, each beside
// the bare round trip of a frame of the same size on the same carrier,
// and shipping an image (p2756, the largest of MIPLIB 3) to two workers
// beside writing it to a memory device locally.
// Usage: remote_call_time WORKER_PROGRAM MIPLIB3_FOLDER
//        (or --echo: frames on standard input echoed on standard output)
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "api/dispatch.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/transport/transport.hpp"
#include "io/device_ops.hpp"
#include "io/problem_file.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo;

namespace {

constexpr int kRounds = 5000;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Seconds per round trip of a frame of n bytes through t.
double bare(transport* t, std::uint64_t n) {
    std::vector<unsigned char> payload(n, 0x5a);
    frame_buffer buf{};
    std::uint32_t kind = 0;
    for (int i = 0; i < 100; ++i) {
        transport_send(t, 1, payload.data(), n);
        transport_recv(t, &kind, &buf);
    }
    const double t0 = now();
    for (int i = 0; i < kRounds; ++i) {
        transport_send(t, 1, payload.data(), n);
        transport_recv(t, &kind, &buf);
    }
    const double s = (now() - t0) / kRounds;
    frame_buffer_free(&buf);
    return s;
}

void echo(transport* t) {
    frame_buffer buf{};
    std::uint32_t kind = 0;
    while (transport_recv(t, &kind, &buf) == 0)
        if (transport_send(t, kind, buf.data, buf.length) != 0) break;
    frame_buffer_free(&buf);
}

int echo_child() {
    frame_buffer buf{};
    std::uint32_t kind = 0;
    while (frame_recv_fd(0, kFrameMaxDefault, kFrameStallMs, &kind, &buf) == 0)
        if (frame_send_fd(1, kind, buf.data, buf.length) != 0) break;
    frame_buffer_free(&buf);
    return 0;
}

// A carrier: how to open a remote environment over it, and a bare echo
// transport of the same kind.
struct carrier {
    const char* name;
    std::vector<std::thread> threads;
    std::string worker, token;
    // One listener per TCP/IP worker: a listener serves one master at a time.
    std::vector<tcp_listener*> listeners;
};

tcp_listener* new_listener(carrier* c) {
    tcp_listener* l = nullptr;
    if (tcp_listener_open(nullptr, 0, c->token.c_str(), &l) != 0) return nullptr;
    c->listeners.push_back(l);
    return l;
}

ZLMENVptr open_remote(carrier* c, int kind) {
    int st = 0;
    if (kind == 0) {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        c->threads.emplace_back([fd = fds[1]] {
            transport* t = nullptr;
            if (remote_fd_carrier(fd, fd, 1, &t) == 0) remote_serve(t);
            transport_close(&t);
        });
        transport* t = nullptr;
        remote_fd_carrier(fds[0], fds[0], 1, &t);
        return remote_env_over(t, &st);
    }
    if (kind == 1) {
        char* argv[] = {c->worker.data(), const_cast<char*>("-stdio")};
        return ZLMopenZELMOremote("processtransport", 2, argv, &st);
    }
    tcp_listener* l = new_listener(c);
    if (l == nullptr) return nullptr;
    c->threads.emplace_back([l] {
        transport* t = nullptr;
        if (tcp_listener_accept(l, 10000, &t) == 0) remote_serve(t);
        transport_close(&t);
    });
    std::string address = "-address=127.0.0.1:" + std::to_string(tcp_listener_port(l));
    std::string tokenfile = "-tokenfile=" + c->token;
    char* argv[] = {address.data(), tokenfile.data()};
    return ZLMopenZELMOremote("tcpiptransport", 2, argv, &st);
}

transport* open_echo(carrier* c, int kind, const char* self) {
    transport* t = nullptr;
    if (kind == 0) {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        c->threads.emplace_back([fd = fds[1]] {
            transport* e = nullptr;
            if (remote_fd_carrier(fd, fd, 1, &e) == 0) echo(e);
            transport_close(&e);
        });
        remote_fd_carrier(fds[0], fds[0], 1, &t);
    } else if (kind == 1) {
        char* argv[] = {const_cast<char*>(self), const_cast<char*>("--echo")};
        transport_open("processtransport", 2, argv, &t);
    } else {
        tcp_listener* l = new_listener(c);
        if (l == nullptr) return nullptr;
        c->threads.emplace_back([l] {
            transport* e = nullptr;
            if (tcp_listener_accept(l, 10000, &e) == 0) echo(e);
            transport_close(&e);
        });
        std::string address = "-address=127.0.0.1:" + std::to_string(tcp_listener_port(l));
        std::string tokenfile = "-tokenfile=" + c->token;
        char* argv[] = {address.data(), tokenfile.data()};
        transport_open("tcpiptransport", 2, argv, &t);
    }
    return t;
}

std::vector<char> image_of(ZLMENVptr env, ZLMLPptr lp, double* seconds) {
    zelmo::zlmenv* e = api_resolve(env);
    zlmiodevice* dev = nullptr;
    const double t0 = now();
    iodev_open_memory(nullptr, 0, 2, &dev);
    io_writeprob_dev(e, reinterpret_cast<zelmo::zlmlp*>(lp), "bench.sav.gz", dev, nullptr);
    *seconds = now() - t0;
    const auto* p = static_cast<const char*>(iodev_memory_data(dev));
    std::vector<char> image(p, p + iodev_memory_length(dev));
    iodev_close(&dev);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--echo") return echo_child();
    if (argc < 3) {
        std::fprintf(stderr, "usage: remote_call_time WORKER_PROGRAM MIPLIB3_FOLDER\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return 1;
    self[len] = '\0';
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMLPptr small = ZLMcreateprob(env, &st, "p0033");
    ZLMLPptr big = ZLMcreateprob(env, &st, "p2756");
    const std::string dir = argv[2];
    if (ZLMreadcopyprob(env, small, (dir + "/p0033.mps.gz").c_str(), nullptr) != 0 ||
        ZLMreadcopyprob(env, big, (dir + "/p2756.mps.gz").c_str(), nullptr) != 0) {
        std::fprintf(stderr, "models missing under %s\n", dir.c_str());
        return 1;
    }
    double small_write = 0.0, big_write = 0.0;
    const std::vector<char> small_image = image_of(env, small, &small_write);
    const std::vector<char> big_image = image_of(env, big, &big_write);

    carrier c;
    c.worker = argv[1];
    c.token = "/tmp/zelmo_bench_remote_token_" + std::to_string(getpid());
    if (FILE* f = std::fopen(c.token.c_str(), "w")) {
        std::fputs("bench-remote-token-0123456789\n", f);
        std::fclose(f);
    }
    chmod(c.token.c_str(), 0600);
    std::printf("%-12s %12s %12s %12s %7s %12s %7s %14s %10s\n", "carrier", "frame us", "bare us", "getstat us",
                "ratio", "poll us", "ratio", "ship p2756 ms", "vs local");
    const char* names[] = {"in-process", "process", "tcp/ip"};
    for (int kind = 0; kind < 3; ++kind) {
        ZLMENVptr w[2] = {open_remote(&c, kind), open_remote(&c, kind)};
        if (w[0] == nullptr || w[1] == nullptr) {
            std::fprintf(stderr, "%s: open failed\n", names[kind]);
            std::_Exit(1);
        }
        ZLMLPptr lp[2];
        for (int i = 0; i < 2; ++i) {
            ZLMLsetintparam(w[i], ZLM_PARAM_THREADS, 1);
            lp[i] = ZLMLcreateprob(w[i], &st, "bench");
        }
        remote_group* g = nullptr;
        remote_group_create(&g, 2, w);
        // Shipping: the largest image to both workers through the group.
        double t0 = now();
        remote_group_readcopyprob(g, "p2756.sav.gz", big_image.data(), static_cast<std::int64_t>(big_image.size()),
                                  nullptr);
        const double ship = now() - t0;
        remote_group_readcopyprob(g, "p0033.sav.gz", small_image.data(),
                                  static_cast<std::int64_t>(small_image.size()), nullptr);
        remote_group_free(&g);
        // A small call: request of no payload, reply of a status and an int.
        for (int i = 0; i < 100; ++i) ZLMLgetstat(w[0], lp[0]);
        t0 = now();
        for (int i = 0; i < kRounds; ++i) ZLMLgetstat(w[0], lp[0]);
        const double getstat = (now() - t0) / kRounds;
        // A poll of a job paused at a tiny budget.
        remote_set_job_budget(w[0], 1e-9, 0.0);
        remote_job* job = nullptr;
        remote_mipopt_start(w[0], lp[0], &job);
        int state = 1;
        while (state == 1) remote_job_poll(job, &state);
        t0 = now();
        for (int i = 0; i < kRounds; ++i) remote_job_poll(job, &state);
        const double poll = (now() - t0) / kRounds;
        remote_job_stop(w[0], job, 100.0);
        remote_job_finish(&job);
        // The bare frame of a getstat reply's size (the block of channel
        // texts, the status and the value: 16 bytes) on the same carrier.
        transport* e = open_echo(&c, kind, self);
        const double frame = bare(e, 16);
        transport_close(&e);
        for (int i = 0; i < 2; ++i) {
            ZLMLfreeprob(w[i], &lp[i]);
            ZLMcloseZELMO(&w[i]);
        }
        for (auto& t : c.threads) t.join();
        c.threads.clear();
        std::printf("%-12s %12d %12.2f %12.2f %7.2f %12.2f %7.2f %14.2f %10.2f\n", names[kind], 16, frame * 1e6,
                    getstat * 1e6, getstat / frame, poll * 1e6, poll / frame, ship * 1e3, ship / big_write);
    }
    std::printf("p2756 image %zu bytes, written locally in %.2f ms\n", big_image.size(), big_write * 1e3);
    for (tcp_listener*& l : c.listeners) tcp_listener_close(&l);
    std::remove(c.token.c_str());
    ZLMfreeprob(env, &small);
    ZLMfreeprob(env, &big);
    ZLMcloseZELMO(&env);
    return 0;
}
