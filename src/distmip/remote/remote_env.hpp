// The master's record behind a remote environment handle, and the one
// request-and-reply exchange every remote call makes.
#pragma once

#include <cstdint>
#include <memory>

#include "api/dispatch.hpp"
#include "distmip/remote/call_codec.hpp"
#include "distmip/transport/transport.hpp"

namespace zelmo {

struct remote_env;

// The problem handle the master holds for the worker's one problem.
struct remote_problem {
    remote_env* owner;
};

// The master's stand-in for one of a worker's four channels: the function
// destinations the master added, fed by the texts that arrive with replies.
struct remote_channel {
    remote_env* owner;
    int index;
    int count;
    int capacity;
    struct dest {
        void* handle;
        ZLMX_CALLBACK_MSG* fn;
    }* dests;
};

struct remote_env {
    env_handle header;
    transport* t;
    frame_buffer in;
    remote_problem problem;
    int has_problem;
    // Columns of the model the worker last read: the most incumbent values
    // a job's progress may bring.
    int ncols;
    remote_channel channels[4];
    // While holding (remote_hold_messages), the texts that come ahead of
    // replies wait in `held` (channel, the worker's clock count when it
    // wrote the text, the text) until remote_release_messages hands them
    // on or drops them; held_bytes bounds what waits.
    int holding;
    remote_writer* held;
    std::int64_t held_count;
    std::int64_t held_bytes;
    // Set once the transport failed: every later call answers 1813 without
    // touching it, and close only frees.
    int lost;
    // Set with lost when the worker let the transport's deadline pass, or
    // its reply bound.
    int timed_out;
    // Set with lost when the transport itself failed under a request or a
    // reply: the connection closed (the worker's process or machine gone)
    // or timed out. A reply out of turn sets lost alone: the link still
    // works, the worker is at fault.
    int link_lost;
    // The reply bound (remote_set_reply_bound) in microseconds, 0 for none,
    // and what the exchange under way allows on top of it: kReplyOpen for
    // a request the worker answers only once its search has ended, which
    // only the deadline bounds. remote_receive sets it back to 0.
    std::int64_t reply_bound_us;
    std::int64_t reply_extra_us;
    // 1 when the last grab's nodes stay with the worker's search until the
    // master returns them (remote_return_lent_nodes).
    int grab_lent;
    // What the reply to a poll that found the job paused brought along: the
    // job's progress (without values) and the worker's clock. Nothing on
    // the worker moves until the master's next request, so both answer the
    // progress and clock queries that follow a pause without a round trip;
    // any request sent clears them (remote_send).
    int paused_known;
    mip_async_progress paused_progress;
    double paused_dettime;
    // What the reply to a job's finish brought along: the figures the
    // master reads next to take the job in (the worker's clock, the
    // search's counts and status, what solution it has), read on the
    // worker in that order; any request sent clears them too.
    int finished_known;
    struct finished_figures {
        int clock_status;
        double clock;
        std::int64_t nodes, iterations, left;
        int status;
        int info_status;
        int info[4];
        // The best bound and the objective, when the worker could read
        // them; otherwise the queries go out as usual.
        int has_bound, has_objective;
        double bound, objective;
    } finished;
    // Requests sent over the transport, and the waits for their replies
    // (requests sent together are waited for once).
    std::int64_t calls;
    std::int64_t round_trips;
    int sent_since_reply;
    // 1 once the close request went out (remote_close_ahead): the close
    // only waits for its reply.
    int close_sent;
};

inline constexpr std::int64_t kReplyOpen = -1;

// A parsed reply: the status the worker's call returned and a reader over
// the rest.
struct remote_reply {
    int status = 0;
    std::unique_ptr<remote_reader> r;
};

remote_env* remote_env_of(const void* handle);
void remote_env_free(remote_env* e);

// Sends the request and waits for its reply: 0 with the reply parsed up to
// its status, 1813 for a failed transport, 1812 for a reply that is not one.
int remote_call(remote_env* e, std::uint32_t call, const remote_writer& w, remote_reply* reply);
int remote_send(remote_env* e, std::uint32_t call, const void* data, std::uint64_t length);
int remote_receive(remote_env* e, remote_reply* reply);
// The worker's clock as the last poll found its paused job, when no
// request went out since; false otherwise.
bool remote_paused_dettime(remote_env* e, double* ticks);
// The figures a finished job's reply brought, while no request went out
// since it; nullptr otherwise (or when lp is not e's problem).
const remote_env::finished_figures* remote_finished_figures(remote_env* e, const void* lp);

// Passes the texts ahead of a reply to the channels' destinations; false
// for a block that is not one.
bool remote_deliver_messages(remote_env* e, remote_reader& r);
void remote_channels_free(remote_env* e);

// The entries over rows, cuts, grabs and channels, each with its local
// signature (remote_mip_entries.cpp, remote_channels.cpp).
int remote_e_addrows(ZLMCENVptr env, ZLMLPptr lp, int ccnt, int rcnt, ZLMCNT nzcnt, const double* rhs,
                     const char* sense, const ZLMCNT* rmatbeg, const int* rmatind, const double* rmatval,
                     char** colname, char** rowname);
int remote_e_addusercuts(ZLMCENVptr env, ZLMLPptr lp, int rcnt, ZLMCNT nzcnt, const double* rhs, const char* sense,
                         const ZLMCNT* rmatbeg, const int* rmatind, const double* rmatval,
                         char const* const* rowname);
int remote_e_freeusercuts(ZLMCENVptr env, ZLMLPptr lp);
int remote_e_grabactivecuts(ZLMCENVptr env, ZLMCLPptr lp, int* cutcnt_p, ZLMCNT* nzcnt_p, ZLMCNT* cutbeg,
                            int* cutind, double* cutval, char* sense, double* rhs, int rhsspace, ZLMCNT space,
                            int* rhssurplus_p, ZLMCNT* surplus_p);
int remote_e_grabglobalinfo(ZLMCENVptr env, ZLMCLPptr lp, ZLMCNT* bcnt_p, int* bind, double* bd, char* lu,
                            ZLMCNT bspace, ZLMCNT* bsurplus_p, ZLMCNT* rcnt_p, double* rhs, char* sense,
                            ZLMCNT rspace, ZLMCNT* rsurplus_p, ZLMCNT* nzcnt_p, ZLMCNT* rmatbeg, int* rmatind,
                            double* rmatval, ZLMCNT nzspace, ZLMCNT* nzsurplus_p);
int remote_e_grabnodes(ZLMCENVptr env, ZLMLPptr lp, ZLMCNT* nodecnt_p, double* nodeobj, ZLMCNT* bdcnt_p,
                       ZLMCNT* bdbeg, int* bdind, double* bdval, char* lu, ZLMCNT bdspace, ZLMCNT* bdsurplus_p,
                       ZLMCNT* rowcnt_p, ZLMCNT* rowbeg, double* rhs, char* sense, ZLMCNT rowspace,
                       ZLMCNT* rowsurplus_p, ZLMCNT* nzcnt_p, ZLMCNT* rmatbeg, int* rmatind, double* rmatval,
                       ZLMCNT nzspace, ZLMCNT* nzsurplus_p, ZLMCNT maxnodes);
int remote_e_getchannels(ZLMCENVptr env, ZLMCHANNELptr* results_p, ZLMCHANNELptr* warning_p,
                         ZLMCHANNELptr* error_p, ZLMCHANNELptr* log_p);
int remote_e_addfuncdest(ZLMCENVptr env, ZLMCHANNELptr channel, void* handle, ZLMX_CALLBACK_MSG* msgfunction);
int remote_e_delfuncdest(ZLMCENVptr env, ZLMCHANNELptr channel, void* handle, ZLMX_CALLBACK_MSG* msgfunction);

}  // namespace zelmo
