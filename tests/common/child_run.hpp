// Runs a piece of a test in a forked child under an alarm, so that a hang
// or a crash fails the test that met it instead of ending the whole suite.
// The body returns a report (empty when all went well) that the child
// hands back through a pipe; the parent turns a timeout, a signal or a
// lost report into a report of its own.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace testchild {

// What the child said, or why it said nothing.
inline std::string run_in_child(unsigned seconds, const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "fork failed";
    }
    if (pid == 0) {
        close(fds[0]);
        alarm(seconds);
        const std::string report = body();
        std::size_t done = 0;
        while (done < report.size()) {
            const ssize_t w = write(fds[1], report.data() + done, report.size() - done);
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
        close(fds[1]);
        // No destructors or exit handlers of the parent's state in the child.
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buf[4096];
    for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) != 0;) {
        if (r < 0) break;
        report.append(buf, static_cast<std::size_t>(r));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        return report + (sig == SIGALRM ? "no answer within the time limit (hang)"
                                        : "child ended by signal " + std::to_string(sig));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return report + "child exited with status " + std::to_string(WEXITSTATUS(status));
    return report;
}

}  // namespace testchild
