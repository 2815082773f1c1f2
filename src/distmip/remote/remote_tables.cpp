// The master's remote environments: an env_handle of kind kEnvRemote whose
// table set fills the 64-bit entry points a distributed run calls. Each
// call is one request and one reply over the environment's transport; a
// transport failure gives 1813 and a reply that does not parse 1812.
#include <cstring>
#include <new>
#include <type_traits>

#include "api/dispatch.hpp"
#include "api_impl.h"
#include "distmip/mpi_binding.hpp"
#include "distmip/remote/call_codec.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/remote/remote_env.hpp"
#include "distmip/transport/transport.hpp"

namespace zelmo {

extern const int api_builtin_table_sizes[36];

namespace {

// Seconds a worker has to answer its close. A live worker answers at
// once; one that does not (a stopped process, a hung machine) is lost
// after them, whatever the run's deadline: the run's answer is written by
// then, and the owner's own waits for replies are over.
constexpr double kCloseReplySeconds = 2.0;
constexpr int kFeatureExt = 0;
constexpr int kFeatureLp = 2;
constexpr int kFeatureMip = 5;
constexpr int kWidth32 = 0;
constexpr int kWidthL = 2;

remote_env* as_remote(const void* h) {
    auto* e = static_cast<remote_env*>(const_cast<void*>(h));
    return e != nullptr && e->header.magic == kEnvMagic && e->header.kind == kEnvRemote ? e : nullptr;
}

// The problem handle must be the one this environment made.
int check_problem(remote_env* e, const void* lp) {
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (lp == nullptr || lp != &e->problem || e->has_problem == 0) return ZLMERR_NO_PROBLEM;
    return 0;
}

// ---------------------------------------------------------------- the entries

int r_close(ZLMENVptr* env_p) {
    if (env_p == nullptr) return 0;
    remote_env* e = as_remote(*env_p);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    int st = 0;
    if (e->t != nullptr && e->lost == 0) {
        // A run that ends at its deadline still closes in order: a worker
        // that answers gets a short while to, one that does not is lost.
        // However far off the deadline is, or with none, the close waits
        // no longer: a worker stopped as its close reached it held the
        // owner to the run's deadline and its grace, and without a
        // deadline for ever, the run's answer long written.
        remote_reply reply;
        if (e->close_sent == 0) {
            transport_set_deadline(e->t, kCloseReplySeconds);
            remote_writer w;
            st = remote_call(e, kCallClose, w, &reply);
        } else {
            st = remote_receive(e, &reply);
        }
    }
    remote_env_free(e);
    *env_p = nullptr;
    return st;
}

int r_simple(ZLMCENVptr env, remote_call_kind call, remote_writer& w) {
    remote_env* e = as_remote(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    remote_reply reply;
    int st = remote_call(e, call, w, &reply);
    if (st == 0 && !reply.r->ok_at_end()) st = ZLMERR_PROTOCOL;
    return st != 0 ? st : reply.status;
}

int r_setdefaults(ZLMENVptr env) {
    remote_writer w;
    return r_simple(env, kCallSetDefaults, w);
}
int r_setint(ZLMENVptr env, int id, int v) {
    remote_writer w;
    w.put_int(id);
    w.put_int(v);
    return r_simple(env, kCallSetInt, w);
}
int r_setlong(ZLMENVptr env, int id, ZLMLONG v) {
    remote_writer w;
    w.put_int(id);
    w.put_long(v);
    return r_simple(env, kCallSetLong, w);
}
int r_setdbl(ZLMENVptr env, int id, double v) {
    remote_writer w;
    w.put_int(id);
    w.put_double(v);
    return r_simple(env, kCallSetDbl, w);
}
int r_setstr(ZLMENVptr env, int id, const char* v) {
    if (v == nullptr) return ZLMERR_NULL_POINTER;
    remote_writer w;
    w.put_int(id);
    w.put_string(v);
    return r_simple(env, kCallSetStr, w);
}
int r_setlogfile(ZLMENVptr env, const char* name) {
    remote_writer w;
    w.put_string(name);
    return r_simple(env, kCallSetLogFile, w);
}

// A call whose reply carries values after the status: read by fill.
template <class Fill>
int r_values(ZLMCENVptr env, const void* lp, bool needs_lp, remote_call_kind call, remote_writer& w, Fill fill) {
    remote_env* e = as_remote(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (needs_lp) {
        if (int st = check_problem(e, lp); st != 0) return st;
    }
    remote_reply reply;
    int st = remote_call(e, call, w, &reply);
    if (st != 0) return st;
    fill(*reply.r);
    if (!reply.r->ok_at_end()) {
        // Not the reply it claims to be: no later call trusts this worker.
        e->lost = 1;
        return ZLMERR_PROTOCOL;
    }
    return reply.status;
}

int r_getintparam(ZLMCENVptr env, int id, int* v) {
    remote_writer w;
    w.put_int(id);
    int got = 0;
    int st = r_values(env, nullptr, false, kCallGetIntParam, w, [&](remote_reader& r) { got = r.get_int(); });
    if (st == 0 && v != nullptr) *v = got;
    return st;
}

ZLMLPptr r_createprob(ZLMCENVptr env, int* status_p, const char* name) {
    remote_env* e = as_remote(env);
    int st = e == nullptr ? ZLMERR_NO_ENVIRONMENT : 0;
    // One remote environment holds one problem: the worker would answer
    // the same, but the master knows it without a round trip.
    if (st == 0 && e->has_problem != 0) st = ZLMERR_MULTIPLE_PROBS_IN_REMOTE_ENVIRONMENT;
    if (st == 0) {
        remote_writer w;
        w.put_string(name);
        st = r_simple(env, kCallCreateProb, w);
    }
    if (status_p != nullptr) *status_p = st;
    if (st != 0) return nullptr;
    e->has_problem = 1;
    return reinterpret_cast<ZLMLPptr>(&e->problem);
}

int r_freeprob(ZLMCENVptr env, ZLMLPptr* lp_p) {
    if (lp_p == nullptr || *lp_p == nullptr) return 0;
    remote_env* e = as_remote(env);
    if (int st = check_problem(e, *lp_p); st != 0) return st;
    remote_writer w;
    int st = r_simple(env, kCallFreeProb, w);
    e->has_problem = 0;
    *lp_p = nullptr;
    return st;
}

int r_int_value(ZLMCENVptr env, ZLMCLPptr lp, remote_call_kind call) {
    remote_writer w;
    int v = 0;
    int st = r_values(env, lp, true, call, w, [&](remote_reader& r) { v = r.get_int(); });
    return st == 0 ? v : 0;
}
int r_getnumrows(ZLMCENVptr env, ZLMCLPptr lp) { return r_int_value(env, lp, kCallGetNumRows); }
int r_getstat(ZLMCENVptr env, ZLMCLPptr lp) {
    if (const auto* f = remote_finished_figures(as_remote(env), lp); f != nullptr) return f->status;
    return r_int_value(env, lp, kCallGetStat);
}

ZLMSIZE r_size_value(ZLMCENVptr env, ZLMCLPptr lp, remote_call_kind call) {
    remote_writer w;
    ZLMSIZE v = 0;
    int st = r_values(env, lp, true, call, w, [&](remote_reader& r) { v = r.get_long(); });
    return st == 0 ? v : 0;
}
ZLMSIZE r_getnodecnt(ZLMCENVptr env, ZLMCLPptr lp) {
    if (const auto* f = remote_finished_figures(as_remote(env), lp); f != nullptr) return f->nodes;
    return r_size_value(env, lp, kCallGetNodeCnt);
}
ZLMSIZE r_getnodeleftcnt(ZLMCENVptr env, ZLMCLPptr lp) {
    if (const auto* f = remote_finished_figures(as_remote(env), lp); f != nullptr) return f->left;
    return r_size_value(env, lp, kCallGetNodeLeftCnt);
}
ZLMSIZE r_getmipitcnt(ZLMCENVptr env, ZLMCLPptr lp) {
    if (const auto* f = remote_finished_figures(as_remote(env), lp); f != nullptr) return f->iterations;
    return r_size_value(env, lp, kCallGetMipItCnt);
}

int r_double_value(ZLMCENVptr env, const void* lp, bool needs_lp, remote_call_kind call, double* out) {
    remote_writer w;
    double v = 0.0;
    int st = r_values(env, lp, needs_lp, call, w, [&](remote_reader& r) { v = r.get_double(); });
    if (st == 0 && out != nullptr) *out = v;
    return st;
}
int r_getobjval(ZLMCENVptr env, ZLMCLPptr lp, double* v) {
    if (const auto* f = remote_finished_figures(as_remote(env), lp); f != nullptr && f->has_objective == 1) {
        if (v != nullptr) *v = f->objective;
        return 0;
    }
    return r_double_value(env, lp, true, kCallGetObjVal, v);
}
int r_getbestobjval(ZLMCENVptr env, ZLMCLPptr lp, double* v) {
    if (const auto* f = remote_finished_figures(as_remote(env), lp); f != nullptr && f->has_bound == 1) {
        if (v != nullptr) *v = f->bound;
        return 0;
    }
    return r_double_value(env, lp, true, kCallGetBestObjVal, v);
}
int r_getcutoff(ZLMCENVptr env, ZLMCLPptr lp, double* v) { return r_double_value(env, lp, true, kCallGetCutoff, v); }
int r_getdettime(ZLMCENVptr env, double* v) {
    double known = 0.0;
    if (remote_paused_dettime(as_remote(env), &known)) {
        if (v != nullptr) *v = known;
        return 0;
    }
    if (remote_env* e = as_remote(env); e != nullptr && e->finished_known != 0) {
        if (e->finished.clock_status == 0 && v != nullptr) *v = e->finished.clock;
        return e->finished.clock_status;
    }
    return r_double_value(env, nullptr, false, kCallGetDetTime, v);
}

int r_getx(ZLMCENVptr env, ZLMCLPptr lp, double* x, int begin, int end) {
    if (x == nullptr && end >= begin) return ZLMERR_NULL_POINTER;
    remote_writer w;
    w.put_int(begin);
    w.put_int(end);
    const std::int64_t want = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;
    int st = r_values(env, lp, true, kCallGetX, w, [&](remote_reader& r) {
        // The values land in the caller's array only when they are exactly
        // the count it asked for.
        const std::int64_t n = r.get_count(want, 8);
        if (n != 0 && n != want) r.fail();
        r.get_doubles(n, x);
    });
    return st;
}

int r_solninfo(ZLMCENVptr env, ZLMCLPptr lp, int* a, int* b, int* c, int* d) {
    remote_writer w;
    int v[4] = {0, 0, 0, 0};
    int st = 0;
    if (const auto* f = remote_finished_figures(as_remote(env), lp); f != nullptr) {
        st = f->info_status;
        for (int k = 0; k < 4; ++k) v[k] = f->info[k];
    } else {
        st = r_values(env, lp, true, kCallSolnInfo, w, [&](remote_reader& r) {
            for (int& k : v) k = r.get_int();
        });
    }
    if (st != 0) return st;
    if (a != nullptr) *a = v[0];
    if (b != nullptr) *b = v[1];
    if (c != nullptr) *c = v[2];
    if (d != nullptr) *d = v[3];
    return 0;
}

int r_getrootticks(ZLMCENVptr env, ZLMCLPptr lp, double* ticks, double* seconds) {
    remote_writer w;
    double t = 0.0;
    double s = 0.0;
    int st = r_values(env, lp, true, kCallGetRootTicks, w, [&](remote_reader& r) {
        t = r.get_double();
        s = r.get_double();
    });
    if (st != 0) return st;
    if (ticks != nullptr) *ticks = t;
    if (seconds != nullptr) *seconds = s;
    return 0;
}

int r_delrows(ZLMCENVptr env, ZLMLPptr lp, int begin, int end) {
    remote_writer w;
    w.put_int(begin);
    w.put_int(end);
    return r_values(env, lp, true, kCallDelRows, w, [](remote_reader&) {});
}

int r_chgbds(ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* ind, const char* lu, const double* bd) {
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (cnt > 0 && (ind == nullptr || lu == nullptr || bd == nullptr)) return ZLMERR_NULL_POINTER;
    remote_writer w;
    w.put_long(cnt);
    w.put_raw_ints(cnt, ind);
    w.put_raw_chars(cnt, lu);
    w.put_raw_doubles(cnt, bd);
    return r_values(env, lp, true, kCallChgBds, w, [](remote_reader&) {});
}

// The signatures must be the local ones exactly: the stubs call through
// the slot with the local type.
template <class F, class G>
void fill(void** table, int table_index, G impl, F remote) {
    static_assert(std::is_same_v<F, G>, "a remote entry must have its local signature");
    const int size = api_builtin_table_sizes[table_index];
    void* const* builtin = api_builtin_tables[table_index];
    for (int i = 0; i < size; ++i) {
        if (builtin[i] == reinterpret_cast<void*>(impl)) {
            table[i] = reinterpret_cast<void*>(remote);
            return;
        }
    }
}

struct remote_tables {
    void* lp32[512] = {};
    void* lpL[512] = {};
    void* mipL[512] = {};
    void* extL[512] = {};
    void* const* set[36] = {};
};

remote_tables* build_tables() {
    static remote_tables t;
    const int lp32 = 12 * kWidth32 + kFeatureLp;
    const int lpL = 12 * kWidthL + kFeatureLp;
    const int mipL = 12 * kWidthL + kFeatureMip;
    const int extL = 12 * kWidthL + kFeatureExt;
    if (api_builtin_table_sizes[lp32] > 512 || api_builtin_table_sizes[lpL] > 512 ||
        api_builtin_table_sizes[mipL] > 512 || api_builtin_table_sizes[extL] > 512)
        return nullptr;
    fill(t.lp32, lp32, &zlm_impl_ZLMcloseZELMO, &r_close);
    fill(t.lpL, lpL, &zlm_impl_ZLMLsetdefaults, &r_setdefaults);
    fill(t.lpL, lpL, &zlm_impl_ZLMLsetintparam, &r_setint);
    fill(t.lpL, lpL, &zlm_impl_ZLMLsetlongparam, &r_setlong);
    fill(t.lpL, lpL, &zlm_impl_ZLMLsetdblparam, &r_setdbl);
    fill(t.lpL, lpL, &zlm_impl_ZLMLsetstrparam, &r_setstr);
    fill(t.lpL, lpL, &zlm_impl_ZLMLgetintparam, &r_getintparam);
    fill(t.lpL, lpL, &zlm_impl_ZLMLcreateprob, &r_createprob);
    fill(t.lpL, lpL, &zlm_impl_ZLMLfreeprob, &r_freeprob);
    fill(t.lpL, lpL, &zlm_impl_ZLMLgetnumrows, &r_getnumrows);
    fill(t.lpL, lpL, &zlm_impl_ZLMLgetstat, &r_getstat);
    fill(t.lpL, lpL, &zlm_impl_ZLMLgetobjval, &r_getobjval);
    fill(t.lpL, lpL, &zlm_impl_ZLMLgetdettime, &r_getdettime);
    fill(t.lpL, lpL, &zlm_impl_ZLMLgetx, &r_getx);
    fill(t.lpL, lpL, &zlm_impl_ZLMLsolninfo, &r_solninfo);
    fill(t.lpL, lpL, &zlm_impl_ZLMLdelrows, &r_delrows);
    fill(t.lpL, lpL, &zlm_impl_ZLMLchgbds, &r_chgbds);
    fill(t.mipL, mipL, &zlm_impl_ZLMLgetbestobjval, &r_getbestobjval);
    fill(t.mipL, mipL, &zlm_impl_ZLMLgetcutoff, &r_getcutoff);
    fill(t.mipL, mipL, &zlm_impl_ZLMLgetnodecnt, &r_getnodecnt);
    fill(t.mipL, mipL, &zlm_impl_ZLMLgetnodeleftcnt, &r_getnodeleftcnt);
    fill(t.mipL, mipL, &zlm_impl_ZLMLgetmipitcnt, &r_getmipitcnt);
    fill(t.extL, extL, &zlm_impl_ZLMLEsetlogfilename, &r_setlogfile);
    fill(t.extL, extL, &zlm_impl_ZLMLEgetrootticks, &r_getrootticks);
    fill(t.lpL, lpL, &zlm_impl_ZLMLaddrows, &remote_e_addrows);
    fill(t.mipL, mipL, &zlm_impl_ZLMLaddusercuts, &remote_e_addusercuts);
    fill(t.mipL, mipL, &zlm_impl_ZLMLfreeusercuts, &remote_e_freeusercuts);
    fill(t.extL, extL, &zlm_impl_ZLMLEgrabactivecuts, &remote_e_grabactivecuts);
    fill(t.extL, extL, &zlm_impl_ZLMLEgrabglobalinfo, &remote_e_grabglobalinfo);
    fill(t.extL, extL, &zlm_impl_ZLMLEgrabnodes, &remote_e_grabnodes);
    fill(t.lpL, lpL, &zlm_impl_ZLMLgetchannels, &remote_e_getchannels);
    fill(t.lpL, lpL, &zlm_impl_ZLMLaddfuncdest, &remote_e_addfuncdest);
    fill(t.lpL, lpL, &zlm_impl_ZLMLdelfuncdest, &remote_e_delfuncdest);
    t.set[lp32] = t.lp32;
    t.set[lpL] = t.lpL;
    t.set[mipL] = t.mipL;
    t.set[extL] = t.extL;
    return &t;
}

void* const* const* remote_table_set() {
    static remote_tables* t = build_tables();
    return t != nullptr ? t->set : nullptr;
}

}  // namespace

remote_env* remote_env_of(const void* handle) { return as_remote(handle); }

ZLMENVptr remote_env_over(transport* t, int* status) {
    void* const* const* set = remote_table_set();
    auto* e = set != nullptr ? new (std::nothrow) remote_env{} : nullptr;
    if (e == nullptr) {
        transport_close(&t);
        if (status != nullptr) *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    e->header.magic = kEnvMagic;
    e->header.table_set = set;
    e->header.env = nullptr;
    e->header.kind = kEnvRemote;
    e->problem.owner = e;
    for (int k = 0; k < 4; ++k) e->channels[k] = remote_channel{e, k, 0, 0, nullptr};
    e->t = t;
    // The master waits on a worker only for the reply to what it just
    // asked, which comes within microseconds unless the worker is busy
    // (a job's finish): it has nothing else to do meanwhile.
    if (t != nullptr) t->spin_us = kRemoteMasterSpinUs;
    if (status != nullptr) *status = 0;
    return reinterpret_cast<ZLMENVptr>(e);
}

void remote_env_free(remote_env* e) {
    if (e == nullptr) return;
    // A worker that let a reply bound or deadline pass is stopped or stuck:
    // its transport ends it at once rather than waiting for it to exit. The
    // transport's own mark goes with any later deadline set on the lost
    // link (the run sets every worker's after the state's first calls),
    // and each worker silent at those calls then held the close for the
    // exit wait, 10 s, the run's answer long written.
    if (e->t != nullptr && e->timed_out != 0) e->t->timed_out = 1;
    transport_close(&e->t);
    frame_buffer_free(&e->in);
    remote_channels_free(e);
    e->header.magic = 0;
    delete e;
}

void remote_close_ahead(ZLMENVptr env) {
    remote_env* e = as_remote(env);
    if (e == nullptr || e->t == nullptr || e->lost != 0 || e->close_sent != 0) return;
    transport_set_deadline(e->t, kCloseReplySeconds);
    remote_writer w;
    // A failed send marks the link lost, and the close only frees.
    if (w.status() == 0) (void)remote_send(e, kCallClose, w.data(), static_cast<std::uint64_t>(w.length()));
    e->close_sent = 1;
}

ZLMENVptr remote_open(const char* transport_name, int argc, char** argv, int* status) {
    if (transport_name == nullptr) {
        if (status != nullptr) *status = ZLMERR_NULL_POINTER;
        return nullptr;
    }
    transport* t = nullptr;
    int st = transport_open(transport_name, argc, argv, &t);
    if (st != 0) {
        // Each cause keeps its own code: a token file others may read
        // (1003), a token the worker refused (1812), nobody at the address
        // or another system failure (1813), a file or program that cannot
        // be read (1423).
        if (status != nullptr) *status = transport_error_map(st);
        return nullptr;
    }
    // A worker answers the first request at once: without a deadline of
    // the caller's the open waits no longer than a stalled frame would.
    const bool own_deadline = t->deadline_us == 0;
    if (own_deadline) transport_set_deadline(t, kFrameStallMs / 1000.0);
    remote_env* e = as_remote(remote_env_over(t, status));
    if (e == nullptr) return nullptr;
    // A greeting round trip: a program that is no worker fails here and
    // not at the first real call.
    remote_writer w;
    w.put_int(ZLM_PARAM_RANDOMSEED);
    remote_reply reply;
    st = remote_call(e, kCallGetIntParam, w, &reply);
    if (own_deadline && e->t != nullptr) transport_set_deadline(e->t, -1.0);
    if (st != 0) {
        remote_env_free(e);
        if (status != nullptr) *status = st;
        return nullptr;
    }
    return reinterpret_cast<ZLMENVptr>(e);
}

}  // namespace zelmo

extern "C" ZLMAPI ZLMENVptr ZLMopenZELMOremote(const char* transport, int argc, char** argv, int* status_p) {
    return zelmo::remote_open(transport, argc, argv, status_p);
}
