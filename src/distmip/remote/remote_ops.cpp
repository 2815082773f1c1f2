// The exchange under every remote call, and the operations only remote
// environments carry: groups (one request to each worker, all sent before
// any reply is awaited, so the workers work side by side) and jobs.
#include <new>

#include "distmip/remote/remote.hpp"
#include "distmip/remote/remote_env.hpp"

namespace zelmo {

struct remote_group {
    int count;
    remote_env** envs;
};

struct remote_job {
    remote_env* env;
    // 1 once a poll found the job ended or a stop confirmed its end: its
    // finish is answered at once.
    int ended;
    // 1 once the job was told to end (remote_job_abort): its search ends
    // at its next look at the flag, so its finish comes soon.
    int aborted;
};

namespace {

// While a wait for the worker goes on, the transport's deadline is the
// sooner of the run's and the end of the reply bound; the run's deadline
// is back once the wait is over.
class reply_window {
public:
    explicit reply_window(remote_env* e) : t_(e->t), saved_(e->t->deadline_us) {
        if (e->reply_bound_us <= 0 || e->reply_extra_us == kReplyOpen) return;
        const std::int64_t end = transport_now_us() + e->reply_bound_us + e->reply_extra_us;
        if (saved_ == 0 || end < saved_) t_->deadline_us = end;
    }
    ~reply_window() { t_->deadline_us = saved_; }
    reply_window(const reply_window&) = delete;
    reply_window& operator=(const reply_window&) = delete;

private:
    transport* t_;
    std::int64_t saved_;
};

}  // namespace

int remote_send(remote_env* e, std::uint32_t call, const void* data, std::uint64_t length) {
    if (e->lost != 0 || e->t == nullptr) return ZLMERR_SYSCALL;
    // Any request may move the worker on: what a pause reported holds no
    // longer.
    e->paused_known = 0;
    e->finished_known = 0;
    ++e->calls;
    e->sent_since_reply = 1;
    remote_trace(7, "Call %u to %p\n", static_cast<unsigned>(call), static_cast<const void*>(e));
    int sent = 0;
    {
        const reply_window window(e);
        sent = transport_send(e->t, call, data, length);
    }
    if (sent != 0) {
        e->lost = 1;
        e->link_lost = 1;
        e->timed_out = e->t->timed_out;
        return ZLMERR_SYSCALL;
    }
    return 0;
}

int remote_receive(remote_env* e, remote_reply* reply) {
    if (e->lost != 0 || e->t == nullptr) return ZLMERR_SYSCALL;
    std::uint32_t kind = 0;
    if (e->sent_since_reply != 0) {
        ++e->round_trips;
        e->sent_since_reply = 0;
    }
    int got = 0;
    {
        const reply_window window(e);
        got = transport_recv(e->t, &kind, &e->in);
    }
    e->reply_extra_us = 0;
    if (got != 0) {
        e->lost = 1;
        e->link_lost = 1;
        e->timed_out = e->t->timed_out;
        if (e->timed_out != 0) remote_trace(1, "Worker %p did not answer in time\n", static_cast<const void*>(e));
        return ZLMERR_SYSCALL;
    }
    reply->r.reset(new (std::nothrow) remote_reader(e->in.data, e->in.length));
    if (reply->r == nullptr) return ZLMERR_NO_MEMORY;
    if (kind == kRemoteReply && !remote_deliver_messages(e, *reply->r)) reply->r->fail();
    reply->status = reply->r->get_int();
    // A worker that answers out of turn cannot be trusted with the next
    // call either: the connection counts as lost.
    if (kind != kRemoteReply || reply->r->bad()) {
        e->lost = 1;
        return ZLMERR_PROTOCOL;
    }
    return 0;
}

int remote_call(remote_env* e, std::uint32_t call, const remote_writer& w, remote_reply* reply) {
    if (w.status() != 0) return w.status();
    int st = remote_send(e, call, w.data(), static_cast<std::uint64_t>(w.length()));
    return st != 0 ? st : remote_receive(e, reply);
}

namespace {

int status_only(remote_env* e, std::uint32_t call, const remote_writer& w) {
    remote_reply reply;
    int st = remote_call(e, call, w, &reply);
    if (st == 0 && !reply.r->ok_at_end()) st = ZLMERR_PROTOCOL;
    return st != 0 ? st : reply.status;
}

// A call whose reply carries one int in [0, most]: *out takes it when the
// call succeeded; a value outside the range is a protocol fault.
int small_int_reply(remote_env* e, std::uint32_t call, const remote_writer& w, int most, int* out) {
    remote_reply reply;
    int st = remote_call(e, call, w, &reply);
    if (st != 0) return st;
    const int v = reply.r->get_int();
    if (!reply.r->ok_at_end() || v < 0 || v > most) return ZLMERR_PROTOCOL;
    if (reply.status == 0) *out = v;
    return reply.status;
}

// read takes what follows the status of each worker's reply.
template <class Read>
int group_call(remote_group* g, std::uint32_t call, const remote_writer& w, Read read) {
    if (g == nullptr) return ZLMERR_NULL_POINTER;
    if (w.status() != 0) return w.status();
    int first = 0;
    for (int i = 0; i < g->count; ++i) {
        int st = remote_send(g->envs[i], call, w.data(), static_cast<std::uint64_t>(w.length()));
        if (first == 0) first = st;
    }
    for (int i = 0; i < g->count; ++i) {
        if (g->envs[i]->lost != 0) continue;
        remote_reply reply;
        int st = remote_receive(g->envs[i], &reply);
        if (st == 0) read(g->envs[i], *reply.r);
        if (st == 0 && !reply.r->ok_at_end()) st = ZLMERR_PROTOCOL;
        if (st == 0) st = reply.status;
        if (first == 0) first = st;
    }
    return first;
}

int group_call(remote_group* g, std::uint32_t call, const remote_writer& w) {
    return group_call(g, call, w, [](remote_env*, remote_reader&) {});
}

remote_env* job_env(ZLMENVptr env, remote_job* job) {
    remote_env* e = remote_env_of(env);
    return e != nullptr && job != nullptr && job->env == e ? e : nullptr;
}

}  // namespace

int remote_group_create(remote_group** group, int count, const ZLMENVptr* envs) {
    if (group == nullptr) return ZLMERR_NULL_POINTER;
    *group = nullptr;
    if (count < 0 || (count > 0 && envs == nullptr)) return ZLMERR_BAD_ARGUMENT;
    for (int i = 0; i < count; ++i)
        if (remote_env_of(envs[i]) == nullptr) return ZLMERR_NO_ENVIRONMENT;
    auto* g = new (std::nothrow) remote_group{count, nullptr};
    if (g == nullptr) return ZLMERR_NO_MEMORY;
    g->envs = new (std::nothrow) remote_env*[static_cast<std::size_t>(count > 0 ? count : 1)];
    if (g->envs == nullptr) {
        delete g;
        return ZLMERR_NO_MEMORY;
    }
    for (int i = 0; i < count; ++i) g->envs[i] = remote_env_of(envs[i]);
    *group = g;
    return 0;
}

int remote_group_free(remote_group** group) {
    if (group == nullptr || *group == nullptr) return 0;
    delete[] (*group)->envs;
    delete *group;
    *group = nullptr;
    return 0;
}

int remote_group_readcopyprob(remote_group* group, const char* filename, const void* data, std::int64_t length,
                              const char* filetype) {
    if (data == nullptr || length < 0) return ZLMERR_NULL_POINTER;
    if (group != nullptr) {
        for (int i = 0; i < group->count; ++i)
            if (group->envs[i]->has_problem == 0) return ZLMERR_NO_PROBLEM;
    }
    // One request, built once, goes to every worker.
    remote_writer w;
    w.put_string(filename);
    w.put_string(filetype);
    w.put_bytes(length, data);
    // Taking the image in and reading the model take the worker time that
    // grows with the image: a second per megabyte on top of the reply bound
    // (in microseconds, one per byte) covers a link of 8 Mbit/s, or a reader
    // tens of times slower than this library's.
    const std::int64_t allowance = length < (std::int64_t{1} << 44) ? length : std::int64_t{1} << 44;
    if (group != nullptr)
        for (int i = 0; i < group->count; ++i) group->envs[i]->reply_extra_us = allowance;
    const int st = group_call(group, kCallReadCopyProb, w, [](remote_env* e, remote_reader& r) {
        const int n = r.get_int();
        if (n < 0) r.fail();
        e->ncols = n;
    });
    if (group != nullptr)
        for (int i = 0; i < group->count; ++i) group->envs[i]->reply_extra_us = 0;
    return st;
}

int remote_group_chgobjoffset(remote_group* group, double offset) {
    remote_writer w;
    w.put_double(offset);
    return group_call(group, kCallChgObjOffset, w);
}

int remote_group_setdblparam(remote_group* group, int id, double value) {
    remote_writer w;
    w.put_int(id);
    w.put_double(value);
    return group_call(group, kCallSetDbl, w);
}

int remote_group_setintparam(remote_group* group, int id, int value) {
    remote_writer w;
    w.put_int(id);
    w.put_int(value);
    return group_call(group, kCallSetInt, w);
}

int remote_group_setlongparam(remote_group* group, int id, ZLMLONG value) {
    remote_writer w;
    w.put_int(id);
    w.put_long(value);
    return group_call(group, kCallSetLong, w);
}

int remote_mipopt_start(ZLMENVptr env, ZLMLPptr lp, remote_job** job) {
    if (job == nullptr) return ZLMERR_NULL_POINTER;
    *job = nullptr;
    remote_env* e = remote_env_of(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (lp == nullptr || reinterpret_cast<void*>(lp) != &e->problem || e->has_problem == 0) return ZLMERR_NO_PROBLEM;
    auto* j = new (std::nothrow) remote_job{e, 0, 0};
    if (j == nullptr) return ZLMERR_NO_MEMORY;
    remote_writer w;
    int st = status_only(e, kCallMipoptStart, w);
    if (st != 0) {
        delete j;
        return st;
    }
    *job = j;
    return 0;
}

int remote_job_finish(remote_job** job) {
    if (job == nullptr || *job == nullptr) return 0;
    remote_env* e = (*job)->env;
    remote_writer w;
    remote_reply reply;
    // The finish of a job still running waits for its search to end: only
    // the deadline bounds it, unless the job was told to end, when its
    // search ends within moments and the reply bound holds twice over.
    if ((*job)->ended != 0) e->reply_extra_us = 0;
    else e->reply_extra_us = (*job)->aborted != 0 ? e->reply_bound_us : kReplyOpen;
    int st = remote_call(e, kCallJobFinish, w, &reply);
    e->reply_extra_us = 0;
    delete *job;
    *job = nullptr;
    if (st != 0) return st;
    // The search's figures after its end come along, answering the
    // master's next queries without a round trip each.
    remote_reader& r = *reply.r;
    remote_env::finished_figures f{};
    const int with = r.get_int();
    if (with == 1) {
        f.clock_status = r.get_int();
        f.clock = r.get_double();
        f.nodes = r.get_long();
        f.iterations = r.get_long();
        f.left = r.get_long();
        f.status = r.get_int();
        f.info_status = r.get_int();
        for (int& k : f.info) k = r.get_int();
        f.has_bound = r.get_int();
        f.bound = r.get_double();
        f.has_objective = r.get_int();
        f.objective = r.get_double();
    }
    if (!r.ok_at_end() || with < 0 || with > 1) {
        e->lost = 1;
        return ZLMERR_PROTOCOL;
    }
    if (with == 1) {
        e->finished = f;
        e->finished_known = 1;
    }
    return reply.status;
}

const remote_env::finished_figures* remote_finished_figures(remote_env* e, const void* lp) {
    if (e == nullptr || e->finished_known == 0 || e->has_problem == 0 || lp != &e->problem) return nullptr;
    return &e->finished;
}

int remote_job_abort(remote_job* job) {
    if (job == nullptr) return ZLMERR_NULL_POINTER;
    job->aborted = 1;
    remote_writer w;
    return status_only(job->env, kCallJobAbort, w);
}

namespace {

// The progress record as replies carry it, up to the values.
void read_progress_counts(remote_reader& r, mip_async_progress* p) {
    p->nodes = r.get_long();
    p->status = r.get_int();
    p->root_ticks_raw = r.get_int();
    p->root_seconds = r.get_double();
    p->nodes_left = r.get_long();
    p->incumbent_obj = r.get_double();
    p->best_bound = r.get_double();
}

}  // namespace

namespace {

// A poll's reply: the job's state, and for a paused job its progress and
// the worker's clock, kept to answer the next queries.
int read_poll_reply(remote_job* job, remote_reply& reply, int* state) {
    remote_env* e = job->env;
    remote_reader& r = *reply.r;
    const int v = r.get_int();
    // A paused job's answer carries its progress and the worker's clock.
    mip_async_progress p{};
    double ticks = 0.0;
    int progress_status = 0, clock_status = 0;
    if (reply.status == 0 && v == 2) {
        progress_status = r.get_int();
        read_progress_counts(r, &p);
        clock_status = r.get_int();
        ticks = r.get_double();
    }
    if (!r.ok_at_end() || v < 0 || v > 2) return ZLMERR_PROTOCOL;
    if (reply.status != 0) return reply.status;
    *state = v;
    if (v == 0) job->ended = 1;
    if (v == 2 && progress_status == 0 && clock_status == 0) {
        e->paused_known = 1;
        e->paused_progress = p;
        e->paused_dettime = ticks;
    }
    return 0;
}

}  // namespace

int remote_job_poll(remote_job* job, int* state) {
    if (job == nullptr || state == nullptr) return ZLMERR_NULL_POINTER;
    remote_env* e = job->env;
    remote_writer w;
    remote_reply reply;
    int st = remote_call(e, kCallJobPoll, w, &reply);
    return st != 0 ? st : read_poll_reply(job, reply, state);
}

int remote_jobs_poll(int count, remote_job* const* jobs, int* states) {
    if (count < 0 || (count > 0 && (jobs == nullptr || states == nullptr))) return ZLMERR_NULL_POINTER;
    for (int i = 0; i < count; ++i)
        if (jobs[i] == nullptr) return ZLMERR_NULL_POINTER;
    // Every request goes out before any reply is awaited: the workers
    // answer side by side, and a sweep costs about one round trip.
    // A worker whose request cannot go out is left out; the others are
    // polled all the same.
    const remote_writer w;
    int first = 0;
    for (int i = 0; i < count; ++i) {
        const int st = remote_send(jobs[i]->env, kCallJobPoll, w.data(), static_cast<std::uint64_t>(w.length()));
        if (st != 0 && first == 0) first = st;
        // Until its reply is read: sent (1) or not (-1).
        states[i] = st == 0 ? 1 : -1;
    }
    for (int i = 0; i < count; ++i) {
        if (states[i] < 0) continue;
        remote_env* e = jobs[i]->env;
        remote_reply reply;
        int st = remote_receive(e, &reply);
        if (st == 0) st = read_poll_reply(jobs[i], reply, &states[i]);
        if (st != 0) states[i] = -1;
        if (first == 0) first = st;
    }
    return first;
}

bool remote_paused_dettime(remote_env* e, double* ticks) {
    if (e == nullptr || e->paused_known == 0) return false;
    *ticks = e->paused_dettime;
    return true;
}

int remote_set_job_budget(ZLMENVptr env, double ticks, double seconds) {
    remote_env* e = remote_env_of(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    remote_writer w;
    w.put_double(ticks);
    w.put_double(seconds);
    return status_only(e, kCallSetJobBudget, w);
}

int remote_job_resume(ZLMENVptr env, remote_job* job, double ticks, double seconds) {
    remote_env* e = job_env(env, job);
    if (e == nullptr) return ZLMERR_BAD_ARGUMENT;
    remote_writer w;
    w.put_double(ticks);
    w.put_double(seconds);
    return status_only(e, kCallJobResume, w);
}

int remote_job_progress(ZLMENVptr env, remote_job* job, mip_async_progress* progress) {
    remote_env* e = job_env(env, job);
    if (e == nullptr) return ZLMERR_BAD_ARGUMENT;
    if (progress == nullptr) return ZLMERR_NULL_POINTER;
    if (progress->x == nullptr && e->paused_known != 0) {
        // What the pause's poll brought, as the call would bring it.
        mip_async_progress p = e->paused_progress;
        p.x = nullptr;
        p.x_count = 0;
        *progress = p;
        return 0;
    }
    remote_writer w;
    w.put_int(progress->x != nullptr ? 1 : 0);
    remote_reply reply;
    int st = remote_call(e, kCallJobProgress, w, &reply);
    if (st != 0) return st;
    remote_reader& r = *reply.r;
    mip_async_progress p{};
    read_progress_counts(r, &p);
    // The values land in the caller's buffer, one per column of the model
    // the worker read; a worker that claims more is not believed.
    const std::int64_t n = r.get_count(progress->x != nullptr ? e->ncols : 0, 8);
    r.get_doubles(n, progress->x);
    if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
    if (reply.status != 0) return reply.status;
    p.x = progress->x;
    p.x_count = n;
    *progress = p;
    return 0;
}

int remote_job_stop(ZLMENVptr env, remote_job* job, double grace) {
    remote_env* e = job_env(env, job);
    if (e == nullptr) return ZLMERR_BAD_ARGUMENT;
    remote_writer w;
    w.put_double(grace);
    // The worker waits up to the grace for the search to end. Jobs are
    // stopped only while paused, when the search ends at once: the master
    // waits no longer than twice its reply bound for the confirmation.
    std::int64_t extra = grace > 0.0 && grace < 3.2e7 ? static_cast<std::int64_t>(grace * 1e6) : 0;
    if (e->reply_bound_us > 0 && extra > e->reply_bound_us) extra = e->reply_bound_us;
    e->reply_extra_us = extra;
    const int st = status_only(e, kCallJobStop, w);
    e->reply_extra_us = 0;
    if (st == 0) job->ended = 1;
    return st;
}

void remote_set_deadline(ZLMENVptr env, double seconds) {
    remote_env* e = remote_env_of(env);
    if (e != nullptr && e->t != nullptr) transport_set_deadline(e->t, seconds);
}

void remote_set_reply_bound(ZLMENVptr env, double seconds) {
    remote_env* e = remote_env_of(env);
    if (e == nullptr) return;
    e->reply_bound_us = seconds > 0.0 && seconds < 3.2e7 ? static_cast<std::int64_t>(seconds * 1e6) : 0;
}

int remote_timed_out(ZLMENVptr env) {
    const remote_env* e = remote_env_of(env);
    return e != nullptr ? e->timed_out : 0;
}

int remote_link_lost(ZLMENVptr env) {
    const remote_env* e = remote_env_of(env);
    return e != nullptr ? e->link_lost : 0;
}

std::int64_t remote_call_count(ZLMENVptr env) {
    const remote_env* e = remote_env_of(env);
    return e != nullptr ? e->calls : 0;
}

std::int64_t remote_round_trip_count(ZLMENVptr env) {
    const remote_env* e = remote_env_of(env);
    return e != nullptr ? e->round_trips : 0;
}

int remote_job_launch(ZLMENVptr env, ZLMLPptr lp, double ticks, double seconds, int nparams,
                      const remote_param_value* params, double* clock, int* clock_status, remote_job** job) {
    if (job == nullptr || clock == nullptr || clock_status == nullptr || (nparams > 0 && params == nullptr))
        return ZLMERR_NULL_POINTER;
    *job = nullptr;
    *clock = 0.0;
    *clock_status = 0;
    remote_env* e = remote_env_of(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (lp == nullptr || reinterpret_cast<void*>(lp) != &e->problem || e->has_problem == 0) return ZLMERR_NO_PROBLEM;
    for (int k = 0; k < nparams; ++k)
        if (params[k].type != 2 && params[k].type != 4) return ZLMERR_BAD_ARGUMENT;
    auto* j = new (std::nothrow) remote_job{e, 0, 0};
    if (j == nullptr) return ZLMERR_NO_MEMORY;
    // The requests, in the order the calls would make them.
    int sent = 0;
    auto send = [&](std::uint32_t call, const remote_writer& w) {
        if (w.status() != 0) return w.status();
        const int st = remote_send(e, call, w.data(), static_cast<std::uint64_t>(w.length()));
        if (st == 0) ++sent;
        return st;
    };
    int st = 0;
    {
        remote_writer w;
        w.put_double(ticks);
        w.put_double(seconds);
        st = send(kCallSetJobBudget, w);
    }
    if (st == 0) st = send(kCallGetDetTime, remote_writer{});
    for (int k = 0; st == 0 && k < nparams; ++k) {
        remote_writer w;
        w.put_int(params[k].id);
        if (params[k].type == 2) w.put_double(params[k].double_value);
        else w.put_long(params[k].long_value);
        st = send(params[k].type == 2 ? kCallSetDbl : kCallSetLong, w);
    }
    if (st == 0) st = send(kCallMipoptStart, remote_writer{});
    if (st != 0) {
        // A request that could not be written leaves the connection lost:
        // nothing more is read from it.
        delete j;
        return st;
    }
    // The replies, in the same order: the first failure stands.
    int first = 0;
    int started = 0;
    for (int k = 0; k < sent; ++k) {
        remote_reply reply;
        st = remote_receive(e, &reply);
        if (st != 0) {
            delete j;
            return st;
        }
        if (k == 1) {
            const double v = reply.r->get_double();
            if (reply.status == 0) *clock = v;
            *clock_status = reply.status;
        }
        if (!reply.r->ok_at_end()) {
            e->lost = 1;
            delete j;
            return ZLMERR_PROTOCOL;
        }
        if (k == sent - 1) started = reply.status == 0 ? 1 : 0;
        if (k != 1 && first == 0) first = reply.status;
    }
    if (first == 0) {
        *job = j;
        return 0;
    }
    if (started != 0) {
        // A job the calls would not have started: ended at once.
        remote_job_abort(j);
        remote_job* ended = j;
        remote_job_finish(&ended);
        return first;
    }
    delete j;
    return first;
}

int remote_grab_lent(ZLMENVptr env) {
    const remote_env* e = remote_env_of(env);
    return e != nullptr ? e->grab_lent : 0;
}

int remote_return_lent_nodes(ZLMENVptr env, std::int64_t count, const std::int64_t* ids, int* returned) {
    remote_env* e = remote_env_of(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (returned == nullptr || count < 0 || (count > 0 && ids == nullptr)) return ZLMERR_NULL_POINTER;
    *returned = 0;
    remote_writer w;
    w.put_longs(count, ids);
    return small_int_reply(e, kCallReturnLentNodes, w, 1, returned);
}

int remote_load_node(ZLMENVptr env, int nbd, const int* ind, const char* lu, const double* bd, double objval,
                     int drop_open, int* outcome) {
    remote_env* e = remote_env_of(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (outcome == nullptr || nbd < 0 || (nbd > 0 && (ind == nullptr || lu == nullptr || bd == nullptr)))
        return ZLMERR_NULL_POINTER;
    *outcome = 0;
    remote_writer w;
    w.put_double(objval);
    w.put_int(drop_open != 0 ? 1 : 0);
    w.put_ints(nbd, ind);
    w.put_chars(nbd, lu);
    w.put_doubles(nbd, bd);
    return small_int_reply(e, kCallLoadNode, w, 2, outcome);
}

int remote_offer_solution(ZLMENVptr env, int n, const double* x, int* accepted) {
    remote_env* e = remote_env_of(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (accepted == nullptr || n < 0 || (n > 0 && x == nullptr)) return ZLMERR_NULL_POINTER;
    *accepted = 0;
    remote_writer w;
    w.put_doubles(n, x);
    return small_int_reply(e, kCallOfferSolution, w, 1, accepted);
}

int remote_job_set_cutoff(ZLMENVptr env, remote_job* job, double cutoff) {
    remote_env* e = job_env(env, job);
    if (e == nullptr) return ZLMERR_BAD_ARGUMENT;
    remote_writer w;
    w.put_double(cutoff);
    return status_only(e, kCallJobSetCutoff, w);
}

}  // namespace zelmo
