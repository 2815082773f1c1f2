/* A worker that stops at a chosen moment of the master's conversation with
 * it: zelmo_stop_at_call CALL COUNT PROGRAM [ARGS...] runs PROGRAM on pipes
 * of its own and passes frames (4-byte kind, 8-byte length, big-endian,
 * then the payload) between its standard input and output and the
 * program's. When the COUNT-th request of kind CALL comes in, it is not
 * passed on: the program and this relay stop (SIGSTOP) with every pipe
 * left open, as a worker process stopped while that request reaches it.
 * With -kill first (zelmo_stop_at_call -kill CALL COUNT PROGRAM ...) the
 * program is killed (SIGKILL) there instead and the relay exits, closing
 * its ends: the master sees the worker's connection close under that
 * request, as when a worker process is killed. The program dies with the
 * relay, and the relay with its master, stopped or not. With -counts FILE first (before or after -kill)
 * the relay writes, as it ends, one line "KIND COUNT" for every kind of
 * request it saw, so that a run can be replayed with the worker lost at a
 * request drawn from those it really gets. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

static int read_all(int fd, unsigned char* p, uint64_t n) {
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0) return -1;
        p += r;
        n -= (uint64_t)r;
    }
    return 0;
}

static int write_all(int fd, const unsigned char* p, uint64_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return -1;
        p += w;
        n -= (uint64_t)w;
    }
    return 0;
}

static int from_program = -1;

static void* pass_replies(void* unused) {
    (void)unused;
    unsigned char buffer[65536];
    for (;;) {
        ssize_t got = read(from_program, buffer, sizeof buffer);
        if (got <= 0 || write_all(1, buffer, (uint64_t)got) != 0) break;
    }
    return NULL;
}

int main(int argc, char** argv) {
    int killing = 0;
    const char* counts_file = NULL;
    for (;;) {
        if (argc > 1 && strcmp(argv[1], "-kill") == 0) {
            killing = 1;
            --argc;
            ++argv;
        } else if (argc > 2 && strcmp(argv[1], "-counts") == 0) {
            counts_file = argv[2];
            argc -= 2;
            argv += 2;
        } else {
            break;
        }
    }
    if (argc < 4) return 2;
    /* The relay dies with the process that started it, as the program dies
     * with the relay: a relay stopped at its request has nothing left that
     * would end it (a stopped process reads no end of its input), and when
     * its master died with it stopped (a test killed at its time limit) it
     * stayed behind for good, holding the program stopped with it. */
    const pid_t master = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != master) return 1;
    const uint32_t call = (uint32_t)strtoul(argv[1], NULL, 10);
    const long count = strtol(argv[2], NULL, 10);
    int down[2], up[2], started[2];
    if (pipe(down) != 0 || pipe(up) != 0 || pipe2(started, O_CLOEXEC) != 0) return 3;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return 3;
    if (child == 0) {
        close(started[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        dup2(down[0], 0);
        dup2(up[1], 1);
        close(down[0]);
        close(down[1]);
        close(up[0]);
        close(up[1]);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    close(down[0]);
    close(up[1]);
    /* Nothing is passed on, nor stopped, before the program runs: a child
     * stopped before it asked to die with the relay would outlive it. The
     * pipe closes at the exec (or the child's exit). */
    close(started[1]);
    for (;;) {
        char c;
        const ssize_t r = read(started[0], &c, 1);
        if (r == 0 || (r < 0 && errno != EINTR)) break;
    }
    close(started[0]);
    from_program = up[0];
    pthread_t replies;
    if (pthread_create(&replies, NULL, pass_replies, NULL) != 0) return 3;
    long seen = 0;
    /* Request kinds are small numbers; larger ones are counted together. */
    enum { kKinds = 4096 };
    static long per_kind[kKinds + 1];
    unsigned char h[12];
    while (read_all(0, h, 12) == 0) {
        uint32_t kind = 0;
        uint64_t n = 0;
        for (int i = 0; i < 4; ++i) kind = (kind << 8) | h[i];
        for (int i = 4; i < 12; ++i) n = (n << 8) | h[i];
        if (n > (UINT64_C(1) << 31)) break;
        ++per_kind[kind < kKinds ? kind : kKinds];
        unsigned char* p = malloc(n > 0 ? n : 1);
        if (p == NULL || read_all(0, p, n) != 0) break;
        if (kind == call && ++seen == count) {
            if (killing) {
                kill(child, SIGKILL);
                waitpid(child, NULL, 0);
                /* The program's end closed its side: the replies' thread
                 * ends too. */
                pthread_join(replies, NULL);
                _exit(0);
            }
            kill(child, SIGSTOP);
            raise(SIGSTOP);
        }
        const int failed = write_all(down[1], h, 12) != 0 || write_all(down[1], p, n) != 0;
        free(p);
        if (failed) break;
    }
    close(down[1]);
    pthread_join(replies, NULL);
    waitpid(child, NULL, 0);
    if (counts_file != NULL) {
        FILE* f = fopen(counts_file, "w");
        if (f != NULL) {
            for (int k = 0; k <= kKinds; ++k)
                if (per_kind[k] > 0) fprintf(f, "%d %ld\n", k, per_kind[k]);
            fclose(f);
        }
    }
    return 0;
}
