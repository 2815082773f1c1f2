// The clock a thread reads as an environment's deterministic time while it
// calls the caller's callbacks for a parallel search's worker.
#pragma once

namespace zelmo {

struct zlmenv;

// While a worker of a parallel search calls the caller's callbacks with the
// search's environment, that environment's own counter stands still (the
// workers charge their own counters, carried back only when the search
// ends). For the call, the calling thread reads the environment's time (and
// its root's) on the worker's clock instead: the worker's count as it stands
// at the call, never below the environment's own. Only this thread's reading
// changes; what is charged where does not. Pairs nest: leave takes what
// enter returned.
struct clk_reading {
    const zlmenv* env;
    const zlmenv* root;
    const zlmenv* clock_env;
};
clk_reading clk_reading_enter(const zlmenv* env, const zlmenv* root, const zlmenv* clock_env);
void clk_reading_leave(clk_reading previous);

// A thread that works for a parallel search of root's counts on the
// counter of its own worker environment all along, while root's stands
// still until the search ends: what the thread does in root's name (a text
// it writes on root's channels) happens at the worker's count. Pairs nest:
// leave takes what enter returned.
struct clk_worker_mark {
    const zlmenv* root;
    const zlmenv* worker;
};
clk_worker_mark clk_worker_enter(const zlmenv* root, const zlmenv* worker);
void clk_worker_leave(clk_worker_mark previous);
// The environment whose counter the calling thread's work in env's name is
// counted on: the worker's while the thread works for a search of env's,
// else env itself.
const zlmenv* clk_thread_clock_env(const zlmenv* env);

}  // namespace zelmo
