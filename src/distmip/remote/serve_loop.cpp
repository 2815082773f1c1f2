// The worker's side of a connection: one local environment, at most one
// problem and one job, and a loop that answers each request with one
// reply. A malformed request ends the connection: a worker never guesses
// at what a broken master meant.
#include <cstring>
#include <limits>
#include <memory>

#include "api/dispatch.hpp"
#include "api/query_open.hpp"
#include "distmip/remote/call_codec.hpp"
#include "distmip/remote/job_runner.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/remote/serve_calls.hpp"
#include "distmip/transport/transport.hpp"
#include "mip/mip_results.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"

namespace zelmo {
namespace {

// Column ranges and bound changes of one call stay below this count.
constexpr std::int64_t kMaxCount = std::int64_t{1} << 31;

struct served {
    remote_message_box messages;
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    std::unique_ptr<remote_job_runner> job;
    double budget_ticks = 0.0;
    double budget_seconds = 0.0;
};

int need_problem(const served& s) { return s.lp != nullptr ? 0 : ZLMERR_NO_PROBLEM; }

bool job_running(const served& s) { return s.job != nullptr && s.job->state() != kJobFinished; }

// The nodes the served search keeps for the master, and their return (the
// others are freed there); through the library's own records.
std::int64_t lent_nodes(const served& s) {
    zlmlp* base = nullptr;
    return api_open_query(api_resolve(s.env), s.lp, &base) == 0 ? mip_lent_node_count(base) : 0;
}

int load_node(const served& s, int n, const int* ind, const char* lu, const double* bd, double objval, int drop_open,
              int* outcome) {
    zlmenv* e = api_resolve(s.env);
    zlmlp* base = nullptr;
    const int st = api_open_query(e, s.lp, &base);
    return st != 0 ? st : mip_load_node(e, base, n, ind, lu, bd, objval, drop_open, outcome);
}

int offer_solution(const served& s, std::int64_t n, const double* x, int* accepted) {
    zlmenv* e = api_resolve(s.env);
    zlmlp* base = nullptr;
    const int st = api_open_query(e, s.lp, &base);
    if (st != 0) return st;
    if (n > std::numeric_limits<int>::max()) return ZLMERR_BAD_ARGUMENT;
    return mip_offer_solution(e, base, static_cast<int>(n), x, accepted);
}

int return_lent(const served& s, std::int64_t count, const std::int64_t* ids) {
    zlmenv* e = api_resolve(s.env);
    zlmlp* base = nullptr;
    const int st = api_open_query(e, s.lp, &base);
    return st != 0 ? st : mip_return_lent_nodes(e, base, count, ids);
}

// The best bound and the objective value of the served problem as the
// entry points read them, but without reporting a failure on the worker's
// channels.
int quiet_best_objval(const served& s, double* v) {
    zlmenv* e = api_resolve(s.env);
    zlmlp* base = nullptr;
    int st = api_open_query(e, s.lp, &base);
    if (st == 0) st = lp_check_mip(base);
    return st != 0 ? st : mip_get_best_objval(e, base, v);
}

int quiet_objval(const served& s, double* v) {
    zlmenv* e = api_resolve(s.env);
    zlmlp* base = nullptr;
    const int st = api_open_query(e, s.lp, &base);
    return st != 0 ? st : lp_get_objval(e, base, v);
}

// The served job's progress, its values in *x (one per column, n of them).
int progress_of(served& s, mip_async_progress* p, std::unique_ptr<double[]>* x, int* n) {
    if (s.job == nullptr) return ZLMERR_BAD_ARGUMENT;
    *n = ZLMLgetnumcols(s.env, s.lp);
    x->reset(new (std::nothrow) double[static_cast<std::size_t>(*n > 0 ? *n : 1)]);
    if (*x == nullptr) return ZLMERR_NO_MEMORY;
    p->x = x->get();
    return ZLMEgetasyncmipprogress(s.env, &s.lp, *n, p, 1e75);
}

// The progress record's counts, as the master reads them.
void put_progress_counts(remote_writer& w, const mip_async_progress& p) {
    w.put_long(p.nodes);
    w.put_int(p.status);
    w.put_int(p.root_ticks_raw);
    w.put_double(p.root_seconds);
    w.put_long(p.nodes_left);
    w.put_double(p.incumbent_obj);
    w.put_double(p.best_bound);
}

// Answers one request into w (status first); returns 1812 for a request
// that does not parse, which ends the connection.
int answer(served& s, std::uint32_t call, remote_reader& r, remote_writer& w) {
    char text[kRemoteStringMax];
    char text2[kRemoteStringMax];
    bool null1 = false;
    bool null2 = false;
    int st = 0;
    switch (call) {
        case kCallClose:
        case kCallSetDefaults:
        case kCallFreeProb:
        case kCallGetNumRows:
        case kCallGetStat:
        case kCallGetObjVal:
        case kCallGetBestObjVal:
        case kCallGetCutoff:
        case kCallGetDetTime:
        case kCallGetNodeCnt:
        case kCallGetNodeLeftCnt:
        case kCallGetMipItCnt:
        case kCallSolnInfo:
        case kCallGetRootTicks:
        case kCallMipoptStart:
        case kCallJobPoll:
        case kCallJobFinish:
        case kCallJobAbort:
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            break;
        default: break;
    }
    switch (call) {
        case kCallClose: w.put_int(0); return 0;
        case kCallSetDefaults: w.put_int(ZLMLsetdefaults(s.env)); return 0;
        case kCallSetInt:
        case kCallSetLong:
        case kCallSetDbl: {
            const int id = r.get_int();
            const std::int64_t iv = call == kCallSetDbl ? 0 : (call == kCallSetInt ? r.get_int() : r.get_long());
            const double dv = call == kCallSetDbl ? r.get_double() : 0.0;
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            if (call == kCallSetInt) st = ZLMLsetintparam(s.env, id, static_cast<int>(iv));
            else if (call == kCallSetLong) st = ZLMLsetlongparam(s.env, id, iv);
            else st = ZLMLsetdblparam(s.env, id, dv);
            w.put_int(st);
            return 0;
        }
        case kCallSetStr: {
            const int id = r.get_int();
            r.get_string(text, sizeof text, &null1);
            if (!r.ok_at_end() || null1) return ZLMERR_PROTOCOL;
            w.put_int(ZLMLsetstrparam(s.env, id, text));
            return 0;
        }
        case kCallGetIntParam: {
            const int id = r.get_int();
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            int v = 0;
            w.put_int(ZLMLgetintparam(s.env, id, &v));
            w.put_int(v);
            return 0;
        }
        case kCallCreateProb: {
            r.get_string(text, sizeof text, &null1);
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            if (s.lp != nullptr) {
                w.put_int(ZLMERR_MULTIPLE_PROBS_IN_REMOTE_ENVIRONMENT);
                return 0;
            }
            s.lp = ZLMLcreateprob(s.env, &st, null1 ? nullptr : text);
            w.put_int(st);
            return 0;
        }
        case kCallFreeProb:
            if (s.job != nullptr) s.job.reset();
            st = s.lp != nullptr ? ZLMLfreeprob(s.env, &s.lp) : 0;
            w.put_int(st);
            return 0;
        case kCallGetNumRows:
            w.put_int(0);
            w.put_int(s.lp != nullptr ? ZLMLgetnumrows(s.env, s.lp) : 0);
            return 0;
        case kCallGetStat:
            w.put_int(0);
            w.put_int(s.lp != nullptr ? ZLMLgetstat(s.env, s.lp) : 0);
            return 0;
        case kCallGetObjVal:
        case kCallGetBestObjVal:
        case kCallGetCutoff: {
            double v = 0.0;
            st = need_problem(s);
            if (st == 0 && call == kCallGetObjVal) st = ZLMLgetobjval(s.env, s.lp, &v);
            if (st == 0 && call == kCallGetBestObjVal) st = ZLMLgetbestobjval(s.env, s.lp, &v);
            if (st == 0 && call == kCallGetCutoff) st = ZLMLgetcutoff(s.env, s.lp, &v);
            w.put_int(st);
            w.put_double(v);
            return 0;
        }
        case kCallGetDetTime: {
            // A running job's clock is the one it last read itself: this
            // thread may not read the environment's while the job moves it.
            // A paused job's is the one it paused at, moved on by what the
            // requests since have charged: a search on two or more threads
            // moves the environment's own counter only when it ends.
            double v = 0.0;
            const int job_state = s.job != nullptr ? s.job->state() : kJobFinished;
            if (job_state == kJobPaused) {
                const int own = ZLMLgetdettime(s.env, &v);
                w.put_int(0);
                w.put_double(own == 0 ? s.job->paused_clock(v) : s.job->clock());
            } else if (job_state == kJobRunning) {
                w.put_int(0);
                w.put_double(s.job->clock());
            } else {
                w.put_int(ZLMLgetdettime(s.env, &v));
                w.put_double(v);
            }
            return 0;
        }
        case kCallGetNodeCnt:
        case kCallGetNodeLeftCnt:
        case kCallGetMipItCnt: {
            ZLMSIZE v = 0;
            if (s.lp != nullptr) {
                v = call == kCallGetNodeCnt ? ZLMLgetnodecnt(s.env, s.lp)
                    : call == kCallGetNodeLeftCnt ? ZLMLgetnodeleftcnt(s.env, s.lp)
                                                  : ZLMLgetmipitcnt(s.env, s.lp);
            }
            w.put_int(0);
            w.put_long(v);
            return 0;
        }
        case kCallGetX: {
            const int begin = r.get_int();
            const int end = r.get_int();
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            st = need_problem(s);
            const int n = ZLMLgetnumcols(s.env, s.lp);
            if (st == 0 && (begin < 0 || end >= n || end < begin - 1)) st = ZLMERR_INDEX_RANGE;
            std::unique_ptr<double[]> x;
            const int count = st == 0 ? end - begin + 1 : 0;
            if (count > 0) {
                x.reset(new (std::nothrow) double[static_cast<std::size_t>(count)]);
                st = x == nullptr ? ZLMERR_NO_MEMORY : ZLMLgetx(s.env, s.lp, x.get(), begin, end);
            }
            w.put_int(st);
            w.put_doubles(st == 0 ? count : 0, x.get());
            return 0;
        }
        case kCallSolnInfo: {
            int v[4] = {0, 0, 0, 0};
            st = need_problem(s);
            if (st == 0) st = ZLMLsolninfo(s.env, s.lp, &v[0], &v[1], &v[2], &v[3]);
            w.put_int(st);
            for (int k : v) w.put_int(k);
            return 0;
        }
        case kCallSetLogFile:
            r.get_string(text, sizeof text, &null1);
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            w.put_int(ZLMLEsetlogfilename(s.env, null1 ? nullptr : text));
            return 0;
        case kCallGetRootTicks: {
            double t = 0.0;
            double sec = 0.0;
            st = need_problem(s);
            if (st == 0) st = ZLMLEgetrootticks(s.env, s.lp, &t, &sec);
            w.put_int(st);
            w.put_double(t);
            w.put_double(sec);
            return 0;
        }
        case kCallDelRows: {
            const int begin = r.get_int();
            const int end = r.get_int();
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            st = need_problem(s);
            w.put_int(st == 0 ? ZLMLdelrows(s.env, s.lp, begin, end) : st);
            return 0;
        }
        case kCallChgBds: {
            const std::int64_t n = r.get_count(kMaxCount, 13);
            std::unique_ptr<int[]> ind(new (std::nothrow) int[static_cast<std::size_t>(n) + 1]);
            std::unique_ptr<char[]> lu(new (std::nothrow) char[static_cast<std::size_t>(n) + 1]);
            std::unique_ptr<double[]> bd(new (std::nothrow) double[static_cast<std::size_t>(n) + 1]);
            if (ind == nullptr || lu == nullptr || bd == nullptr) {
                w.put_int(ZLMERR_NO_MEMORY);
                return 0;
            }
            r.get_ints(n, ind.get());
            r.get_chars(n, lu.get());
            r.get_doubles(n, bd.get());
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            st = need_problem(s);
            w.put_int(st == 0 ? ZLMLchgbds(s.env, s.lp, static_cast<int>(n), ind.get(), lu.get(), bd.get()) : st);
            return 0;
        }
        case kCallReadCopyProb: {
            // The image travels in the request and is read from memory: the
            // worker never opens a file the master names.
            r.get_string(text, sizeof text, &null1);
            r.get_string(text2, sizeof text2, &null2);
            std::int64_t n = 0;
            const void* image = r.get_bytes(&n);
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            st = need_problem(s);
            if (st == 0)
                st = ZLMLEreadcopyprob(s.env, s.lp, null1 ? "remote.sav" : text, image, n, null2 ? nullptr : text2);
            w.put_int(st);
            // The master sizes the incumbent values of job progress by it.
            w.put_int(st == 0 ? ZLMLgetnumcols(s.env, s.lp) : 0);
            return 0;
        }
        case kCallChgObjOffset: {
            const double v = r.get_double();
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            st = need_problem(s);
            w.put_int(st == 0 ? ZLMLchgobjoffset(s.env, s.lp, v) : st);
            return 0;
        }
        case kCallSetJobBudget:
        case kCallJobResume: {
            const double t = r.get_double();
            const double sec = r.get_double();
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            if (call == kCallSetJobBudget) {
                s.budget_ticks = t;
                s.budget_seconds = sec;
                st = 0;
            } else {
                st = s.job != nullptr ? s.job->resume(t, sec) : ZLMERR_BAD_ARGUMENT;
            }
            w.put_int(st);
            return 0;
        }
        case kCallMipoptStart:
            st = need_problem(s);
            if (st == 0 && job_running(s)) st = ZLMERR_BAD_ARGUMENT;
            // Nodes lent and not returned are gone from the search for good
            // once it goes on.
            if (st == 0 && lent_nodes(s) > 0) st = return_lent(s, 0, nullptr);
            if (st == 0) {
                s.job.reset(new (std::nothrow) remote_job_runner(s.env, s.lp));
                st = s.job == nullptr ? ZLMERR_NO_MEMORY : s.job->start(s.budget_ticks, s.budget_seconds);
            }
            w.put_int(st);
            return 0;
        case kCallJobPoll: {
            const int state = s.job != nullptr ? s.job->state() : kJobFinished;
            w.put_int(s.job != nullptr ? 0 : ZLMERR_BAD_ARGUMENT);
            w.put_int(state);
            // A paused job stays as it is until the master's next request,
            // and the master's next two are its progress and this worker's
            // clock: they come with the answer, read in that order.
            if (s.job != nullptr && state == kJobPaused) {
                mip_async_progress p{};
                std::unique_ptr<double[]> x;
                int n = 0;
                w.put_int(progress_of(s, &p, &x, &n));
                put_progress_counts(w, p);
                // The clock the job read where it paused: the search's
                // workers count on counters of their own until it ends.
                double v = 0.0;
                const int own = ZLMLgetdettime(s.env, &v);
                w.put_int(0);
                w.put_double(own == 0 ? s.job->paused_clock(v) : s.job->clock());
            }
            return 0;
        }
        case kCallJobFinish: {
            w.put_int(s.job != nullptr ? s.job->finish() : ZLMERR_BAD_ARGUMENT);
            // Nothing moves on this worker until the master's next request,
            // and its next ones read what the ended search left: they come
            // with the answer, read in the order the master asks them.
            const bool with = s.job != nullptr && s.lp != nullptr;
            w.put_int(with ? 1 : 0);
            if (with) {
                double v = 0.0;
                w.put_int(ZLMLgetdettime(s.env, &v));
                w.put_double(v);
                w.put_long(ZLMLgetnodecnt(s.env, s.lp));
                w.put_long(ZLMLgetmipitcnt(s.env, s.lp));
                w.put_long(ZLMLgetnodeleftcnt(s.env, s.lp));
                w.put_int(ZLMLgetstat(s.env, s.lp));
                // Only queries that cannot fail: one that fails reports it
                // on the worker's channels, which the master reads.
                int info[4] = {0, 0, 0, 0};
                w.put_int(ZLMLsolninfo(s.env, s.lp, &info[0], &info[1], &info[2], &info[3]));
                for (int k : info) w.put_int(k);
                // The bound and the objective the master asks next, read
                // without a report: a query that would fail is left for
                // the master to make itself, which reports it here as before.
                double bound = 0.0, objective = 0.0;
                const int bound_st = quiet_best_objval(s, &bound);
                w.put_int(bound_st == 0 ? 1 : 0);
                w.put_double(bound_st == 0 ? bound : 0.0);
                const int objective_st = quiet_objval(s, &objective);
                w.put_int(objective_st == 0 ? 1 : 0);
                w.put_double(objective_st == 0 ? objective : 0.0);
            }
            return 0;
        }
        case kCallJobAbort:
            if (s.job != nullptr) s.job->abort();
            w.put_int(s.job != nullptr ? 0 : ZLMERR_BAD_ARGUMENT);
            return 0;
        case kCallJobStop: {
            const double grace = r.get_double();
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            w.put_int(s.job != nullptr ? s.job->stop(grace) : ZLMERR_BAD_ARGUMENT);
            return 0;
        }
        case kCallJobProgress: {
            // The incumbent's values go only to a master that asks for them.
            const int want_x = r.get_int();
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            mip_async_progress p{};
            std::unique_ptr<double[]> x;
            int n = 0;
            st = progress_of(s, &p, &x, &n);
            w.put_int(st);
            put_progress_counts(w, p);
            const std::int64_t delivered = st == 0 && want_x != 0 && p.x_count > 0 && p.x_count <= n ? p.x_count : 0;
            w.put_doubles(delivered, x.get());
            return 0;
        }
        case kCallWatchChannel: {
            const int k = r.get_int();
            const int on = r.get_int();
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            w.put_int(s.messages.watch(s.env, k, on));
            return 0;
        }
        case kCallJobSetCutoff: {
            const double v = r.get_double();
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            st = s.job != nullptr ? ZLMEasyncprogressinject(s.env, &s.lp, v) : ZLMERR_BAD_ARGUMENT;
            w.put_int(st);
            return 0;
        }
        case kCallAddRows:
        case kCallAddUserCuts:
        case kCallFreeUserCuts:
        case kCallGrabActiveCuts:
        case kCallGrabGlobalInfo:
        case kCallGrabNodes:
            return serve_mip_call(s.env, s.lp, call, r, w, call == kCallGrabNodes && !job_running(s) ? 1 : 0);
        case kCallReturnLentNodes: {
            const std::int64_t n = r.get_count(kMaxCount, 8);
            std::unique_ptr<std::int64_t[]> ids(new (std::nothrow) std::int64_t[static_cast<std::size_t>(n > 0 ? n : 1)]);
            if (ids == nullptr) return ZLMERR_NO_MEMORY;
            r.get_longs(n, ids.get());
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            st = need_problem(s);
            if (st == 0 && job_running(s)) st = ZLMERR_BAD_ARGUMENT;
            // A search that kept nothing (it ran while grabbed from, or has
            // gone on since) takes nothing back: the master loads the nodes
            // as jobs of their own.
            const std::int64_t lent = st == 0 ? lent_nodes(s) : 0;
            if (st == 0 && lent > 0) st = return_lent(s, n, ids.get());
            w.put_int(st);
            w.put_int(st == 0 && lent > 0 && n > 0 ? 1 : 0);
            return 0;
        }
        case kCallLoadNode: {
            const double objval = r.get_double();
            const int drop_open = r.get_int();
            const std::int64_t n = r.get_count(kMaxCount, 4);
            std::unique_ptr<int[]> ind(new (std::nothrow) int[static_cast<std::size_t>(n > 0 ? n : 1)]);
            std::unique_ptr<char[]> lu(new (std::nothrow) char[static_cast<std::size_t>(n > 0 ? n : 1)]);
            std::unique_ptr<double[]> bd(new (std::nothrow) double[static_cast<std::size_t>(n > 0 ? n : 1)]);
            if (ind == nullptr || lu == nullptr || bd == nullptr) return ZLMERR_NO_MEMORY;
            r.get_ints(n, ind.get());
            if (r.get_count(kMaxCount, 1) != n) r.fail();
            r.get_chars(n, lu.get());
            if (r.get_count(kMaxCount, 8) != n) r.fail();
            r.get_doubles(n, bd.get());
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            st = need_problem(s);
            // Nodes lent by the kept search are settled first: the master
            // returns or frees them before it deals the worker a new node.
            if (st == 0 && (job_running(s) || lent_nodes(s) > 0)) st = ZLMERR_BAD_ARGUMENT;
            int outcome = 0;
            if (st == 0 && drop_open != 0 && drop_open != 1) st = ZLMERR_BAD_ARGUMENT;
            if (st == 0)
                st = load_node(s, static_cast<int>(n), ind.get(), lu.get(), bd.get(), objval, drop_open, &outcome);
            w.put_int(st);
            w.put_int(st == 0 ? outcome : 0);
            return 0;
        }
        case kCallOfferSolution: {
            const std::int64_t n = r.get_count(kMaxCount, 8);
            std::unique_ptr<double[]> x(new (std::nothrow) double[static_cast<std::size_t>(n > 0 ? n : 1)]);
            if (x == nullptr) return ZLMERR_NO_MEMORY;
            r.get_doubles(n, x.get());
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            st = need_problem(s);
            // Only between jobs: a running search owns its store.
            if (st == 0 && job_running(s)) st = ZLMERR_BAD_ARGUMENT;
            int accepted = 0;
            if (st == 0) st = offer_solution(s, n, x.get(), &accepted);
            w.put_int(st);
            w.put_int(st == 0 ? accepted : 0);
            return 0;
        }
        default: return ZLMERR_PROTOCOL;
    }
}

}  // namespace

int remote_serve(transport* t) {
    served s;
    int st = 0;
    s.env = ZLMLopenZELMO(&st);
    if (s.env == nullptr) return st != 0 ? st : ZLMERR_NO_MEMORY;
    frame_buffer in{};
    int result = 0;
    for (;;) {
        std::uint32_t call = 0;
        // Between jobs the master's next request follows at once (a job's
        // finish, then the next node and its start), and the worker has
        // nothing else to run: it waits for it awake. While a job runs the
        // wait sleeps, leaving the core to the job.
        t->spin_us = job_running(s) ? 0 : kRemoteWorkerSpinUs;
        st = transport_recv(t, &call, &in);
        if (st != 0) {
            // The master went away: end this connection, nothing more.
            result = ZLMERR_SYSCALL;
            break;
        }
        remote_reader r(in.data, in.length);
        remote_writer w;
        st = answer(s, call, r, w);
        if (st != 0) {
            // Said once, so that a master on a carrier without an end of
            // its own stops waiting; the connection ends either way.
            transport_send(t, kRemoteRefused, nullptr, 0);
            result = st;
            break;
        }
        // The texts the worker's channels wrote meanwhile go first.
        remote_writer reply;
        s.messages.drain(reply);
        reply.put_raw_chars(w.length(), static_cast<const char*>(w.data()));
        if (w.status() != 0 || reply.status() != 0 ||
            transport_send(t, kRemoteReply, reply.data(), static_cast<std::uint64_t>(reply.length())) != 0) {
            result = ZLMERR_SYSCALL;
            break;
        }
        if (call == kCallClose) break;
    }
    frame_buffer_free(&in);
    s.job.reset();
    s.messages.unwatch_all(s.env);
    if (s.lp != nullptr) ZLMLfreeprob(s.env, &s.lp);
    ZLMcloseZELMO(&s.env);
    return result;
}

}  // namespace zelmo
