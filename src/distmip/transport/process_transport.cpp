// Frames to a child process over its standard input and output. The
// program and its arguments are the caller's own items, started without a
// shell ("ssh", "host", "zelmo-worker", "-stdio" reaches another machine).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "distmip/mpi_binding.hpp"
#include "distmip/transport/transport.hpp"
#include "distmip/transport/transport_impl.hpp"
#include "runtime/memory.hpp"

extern char** environ;

namespace zelmo {
namespace {

// How long a child may take to exit after its pipes closed.
constexpr int kExitWaitMs = 10000;
constexpr int kMaxItems = 4096;

struct process_transport {
    transport base;
    pid_t pid;
    int to_child;
    int from_child;
};

void sleep_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Waits for the child, ending it when it has not exited in time.
void reap(pid_t pid) {
    int waited = 0;
    int step = 1;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return;
        if (waited >= kExitWaitMs) break;
        sleep_ms(step);
        waited += step;
        if (step < 50) step *= 2;
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

int proc_send(transport* base, std::uint32_t kind, const void* payload, std::uint64_t length) {
    auto* t = reinterpret_cast<process_transport*>(base);
    return frame_send_fd(t->to_child, kind, payload, length, base);
}

int proc_recv(transport* base, std::uint32_t* kind, frame_buffer* out) {
    auto* t = reinterpret_cast<process_transport*>(base);
    return frame_recv_fd(t->from_child, base->max_frame, base->stall_ms, kind, out, base);
}

void proc_close(transport* base) {
    auto* t = reinterpret_cast<process_transport*>(base);
    if (t->to_child >= 0) close(t->to_child);
    if (t->from_child >= 0) close(t->from_child);
    // A child that let the deadline pass is stopped or stuck: it is ended
    // at once rather than given the exit wait.
    if (t->pid > 0 && base->timed_out != 0) kill(t->pid, SIGKILL);
    if (t->pid > 0) reap(t->pid);
    mem_free(mem_global_allocator, t);
}

const transport_ops kProcessOps = {proc_send, proc_recv, proc_close};

}  // namespace

int process_transport_open(int argc, char* const* argv, transport** out) {
    *out = nullptr;
    if (argc < 1 || argc > kMaxItems || argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0')
        return kTransportBadArgument;
    std::uint64_t max_frame = 0;
    if (int st = transport_max_frame(argc, argv, &max_frame); st != 0) return st;
    // The child's argument vector: every item but our own -maxframe=.
    auto** child_argv = static_cast<char**>(
        mem_calloc(mem_global_allocator, static_cast<std::uint64_t>(argc) + 1, sizeof(char*)));
    if (child_argv == nullptr) return kTransportNoMemory;
    int n = 0;
    for (int i = 0; i < argc; ++i)
        if (i == 0 || std::strncmp(argv[i], "-maxframe=", 10) != 0) child_argv[n++] = argv[i];
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int status = 0;
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) status = kTransportSyscall;
    posix_spawn_file_actions_t actions;
    bool have_actions = false;
    if (status == 0) {
        have_actions = posix_spawn_file_actions_init(&actions) == 0;
        if (!have_actions || posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0) != 0 ||
            posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1) != 0)
            status = kTransportSyscall;
    }
    pid_t pid = -1;
    if (status == 0) {
        // posix_spawnp searches PATH like a shell would, but no shell ever
        // sees the items: each is one argument, as the caller wrote it.
        int rc = posix_spawnp(&pid, child_argv[0], &actions, nullptr, child_argv, environ);
        if (rc != 0) {
            pid = -1;
            status = rc == ENOENT || rc == EACCES ? kTransportOpenRead : kTransportSyscall;
        }
    }
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
    mem_free(mem_global_allocator, child_argv);
    if (in_pipe[0] >= 0) close(in_pipe[0]);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    auto* t = status == 0
                  ? static_cast<process_transport*>(mem_calloc(mem_global_allocator, 1, sizeof(process_transport)))
                  : nullptr;
    if (t == nullptr) {
        if (in_pipe[1] >= 0) close(in_pipe[1]);
        if (out_pipe[0] >= 0) close(out_pipe[0]);
        if (pid > 0) reap(pid);
        return status != 0 ? status : kTransportNoMemory;
    }
    t->base.ops = &kProcessOps;
    t->base.max_frame = max_frame;
    t->base.stall_ms = kFrameStallMs;
    t->base.spin_us = 0;
    t->pid = pid;
    t->to_child = in_pipe[1];
    t->from_child = out_pipe[0];
    *out = &t->base;
    return 0;
}

}  // namespace zelmo
