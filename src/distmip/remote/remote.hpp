// The remote layer: the loader of the remote-object open function, the
// master's remote environments (a table set whose 64-bit entry points send
// one request and wait for one reply) with their group and job operations,
// and the worker's serve loop that answers those requests on a local
// environment.
#pragma once

#include <cstdint>

#include "distmip/vmconfig.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

struct transport;

// "ZvRe": the kind word of a remote environment's handle.
inline constexpr std::uint32_t kEnvRemote = 0x5A765265u;

// ---------------------------------------------------------------- loader

// Finds ZLMopenZELMOremote in the process, else loads the remote library.
// 0 and a new record, or 1814, 1815 or 1001 and NULL.
int remote_runtime_load(remote_runtime** out);
// The same over a given list of "-l=NAME" items; look_in_process 0 skips
// the process scope (the library road, taken by tests).
int remote_runtime_load_items(int count, const char* const* items, int look_in_process, remote_runtime** out);
void remote_runtime_unload(remote_runtime** runtime);
void remote_trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints the line (with its prefix) when the trace level is at least level.
void remote_trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------- master side

// Opens a remote environment over an already open transport (owned from
// here on, closed on every failure). NULL and *status on failure.
ZLMENVptr remote_env_over(transport* t, int* status);
// The open function that serves the three transport names.
ZLMENVptr remote_open(const char* transport_name, int argc, char** argv, int* status);

struct remote_group;
struct remote_job;

int remote_group_create(remote_group** group, int count, const ZLMENVptr* envs);
int remote_group_free(remote_group** group);
int remote_group_readcopyprob(remote_group* group, const char* filename, const void* data,
                              std::int64_t length, const char* filetype);
int remote_group_chgobjoffset(remote_group* group, double offset);
int remote_group_setdblparam(remote_group* group, int id, double value);
int remote_group_setintparam(remote_group* group, int id, int value);
int remote_group_setlongparam(remote_group* group, int id, ZLMLONG value);

int remote_mipopt_start(ZLMENVptr env, ZLMLPptr lp, remote_job** job);
int remote_job_finish(remote_job** job);
int remote_job_abort(remote_job* job);
// state: 0 finished, 2 paused at its budget, 1 running.
int remote_job_poll(remote_job* job, int* state);
// The same for count jobs (on distinct workers) at once: all requests are
// sent before the replies are read; states[i] is jobs[i]'s, -1 for a job
// whose poll failed. The first failure is returned, once every reply to a
// request sent was read: a worker that fails leaves the others' answers.
int remote_jobs_poll(int count, remote_job* const* jobs, int* states);
int remote_set_job_budget(ZLMENVptr env, double ticks, double seconds);
// A parameter a job launch sets: type 2 double, 4 long.
struct remote_param_value {
    int id;
    int type;
    std::int64_t long_value;
    double double_value;
};
// A job's start as the calls would make it, one after the other: the
// budget (remote_set_job_budget), the worker's clock (ZLMLgetdettime, into
// *clock; *clock_status its status), the nparams parameters in their
// order, then the start (remote_mipopt_start). None needs the answer of
// one before it, so all requests go out before the first reply is
// awaited: one round trip instead of one each. The first failure of the
// budget, a parameter or the start is returned, and then no job runs (one
// started behind a failed request is ended and released).
int remote_job_launch(ZLMENVptr env, ZLMLPptr lp, double ticks, double seconds, int nparams,
                      const remote_param_value* params, double* clock, int* clock_status, remote_job** job);
int remote_job_resume(ZLMENVptr env, remote_job* job, double ticks, double seconds);
int remote_job_progress(ZLMENVptr env, remote_job* job, mip_async_progress* progress);
// grace: seconds within which the worker must confirm the job's end; past
// it the worker counts as lost (1813).
int remote_job_stop(ZLMENVptr env, remote_job* job, double grace);
int remote_job_set_cutoff(ZLMENVptr env, remote_job* job, double cutoff);
// Hands the nodes a grab took out of the worker's stopped search back to
// it, by their places in the order the worker's grabs since its last job
// took them (0 first), and frees the rest there. *returned is 1 when the
// search kept them and took them back, 0 when it kept none (it was running
// when grabbed from, or has gone on since): the caller still holds them.
int remote_return_lent_nodes(ZLMENVptr env, std::int64_t count, const std::int64_t* ids, int* returned);
// Loads an open node of another worker's search (its bounds over the
// shipped model's columns and its objective bound in the caller's sense)
// into the search the worker keeps, to be searched by its next job as a
// node of that search. *outcome: 0 refused (no kept search, or a bound its
// presolve cannot carry: the caller starts a new search), 1 loaded, 2 the
// kept search proves the node empty. drop_open 1: the kept search's own
// open nodes are freed once the node is in (mip_load_node).
int remote_load_node(ZLMENVptr env, int nbd, const int* ind, const char* lu, const double* bd, double objval,
                     int drop_open, int* outcome);
// Offers a solution found elsewhere (n values over the shipped model's
// columns) to the search the worker keeps, between its jobs, so that the
// search's next job goes on with it as its incumbent when it is better and
// its incumbent-based heuristics start from that point, not from the
// cutoff alone. *accepted 1 when the kept search took it; 0 when it has
// none, the point fails its check there or is no better.
int remote_offer_solution(ZLMENVptr env, int n, const double* x, int* accepted);
// With on 1 the texts of env's worker reach the destinations added to its
// channels only through remote_release_messages; with on 0 they go on as
// they come, after what was held. 1002 when env is not a remote one.
int remote_hold_messages(ZLMENVptr env, int on);
// The held texts the worker wrote while its clock count was below through
// reach the destinations, in the order written, up to the first one
// written at or past it: that one and every later one stay held with keep
// 1, and are dropped with keep 0.
void remote_release_messages(ZLMENVptr env, std::uint64_t through, int keep);
// How many texts of env's worker are held (0 when env is not remote).
std::int64_t remote_held_messages(ZLMENVptr env);
// 1 when the nodes of the last grab on env stay lent to its search, 0 when
// they were freed there (or env is not a remote environment).
int remote_grab_lent(ZLMENVptr env);
// No wait for the worker of env goes on past seconds from now (< 0 or
// >= 1e75: no bound): a worker that has not answered by then is lost, as
// one whose connection closed, and remote_timed_out says why.
void remote_set_deadline(ZLMENVptr env, double seconds);
// Beside the deadline, a bound on every wait for the worker of env (a
// request to go out, its reply to come in) of seconds from the wait's
// start (<= 0: none): past it the worker is lost as past its deadline.
// Its serving thread answers every request without waiting on a search
// but a job's stop, which it may wait out for the stop's grace (allowed on
// top), and the finish of a job not known to have ended (bounded by the
// deadline alone): a worker that lets such a bound pass is stopped or
// hung, not busy.
void remote_set_reply_bound(ZLMENVptr env, double seconds);
// 1 once the worker of env was lost for letting its deadline (or its reply
// bound) pass.
int remote_timed_out(ZLMENVptr env);
// 1 once the link to the worker of env failed: its connection closed (the
// worker's process killed, its socket closed, its machine gone) or it let
// its deadline or reply bound pass (remote_timed_out tells which). Not for
// a worker that answered out of turn (1812): its link works, its replies
// cannot be trusted.
int remote_link_lost(ZLMENVptr env);
// Sends the close request to the worker of env and awaits no reply: its
// close (ZLMcloseZELMO) then only waits for the reply, within the close's
// while counted from this send. Closing several workers so, every request
// goes out before any reply is awaited, and the whiles of workers that do
// not answer run side by side, not one after another. Nothing for an
// environment that is not remote, or whose link is lost.
void remote_close_ahead(ZLMENVptr env);
// Requests sent to the worker of env so far (0 when env is not remote).
std::int64_t remote_call_count(ZLMENVptr env);
// Times the master waited on the worker of env for replies so far: one per
// request answered alone, one per batch of requests sent together.
std::int64_t remote_round_trip_count(ZLMENVptr env);

// ---------------------------------------------------------------- worker side

// Serves one connection on a fresh local environment until the peer ends
// it, a message is malformed or the transport fails; the transport stays
// the caller's. 0 when the peer closed in order, else the ending status.
int remote_serve(transport* t);
// A transport over descriptors already open (closed with it when owns).
int remote_fd_carrier(int in_fd, int out_fd, int owns, transport** out);

}  // namespace zelmo
