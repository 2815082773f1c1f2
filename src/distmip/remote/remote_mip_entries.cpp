// The master's side of the calls that move rows, cuts and open nodes. Rows
// and user cuts travel with their arrays; a grab names the room of each of
// the caller's arrays (and which it left NULL), the worker fills arrays of
// that room and sends back only the filled part, which lands in the
// caller's arrays once every count has been checked against that room.
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "distmip/remote/remote_env.hpp"

namespace zelmo {
namespace {

// The as64 casts below reinterpret whole arrays in place, so a ZLMCNT of any other width would
// make them read and write the wrong memory; this stops the build instead.
static_assert(sizeof(ZLMCNT) == sizeof(std::int64_t), "counts travel as 64-bit integers");
// Two 64-bit integer types can still be distinct types whose pointers do not convert, hence the
// cast.
const std::int64_t* as64(const ZLMCNT* p) { return reinterpret_cast<const std::int64_t*>(p); }
std::int64_t* as64(ZLMCNT* p) { return reinterpret_cast<std::int64_t*>(p); }

// A reply that is not what it claims: the worker cannot be trusted with
// the next call either.
int refused(remote_env* e) {
    // Once lost is set, remote_send and remote_receive return ZLMERR_SYSCALL without touching the
    // transport, so only the call that met the bad reply reports ZLMERR_PROTOCOL. link_lost stays
    // as it was, since the transport itself did not fail.
    e->lost = 1;
    return ZLMERR_PROTOCOL;
}

// Finds the environment and checks that lp is the address of its own problem member and that a
// problem exists. *out is set on failure too and may then be NULL, so callers look at the status
// before they use it.
int problem_of(ZLMCENVptr env, const void* lp, remote_env** out) {
    remote_env* e = remote_env_of(env);
    *out = e;
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    // Runs after the NULL check on e because it reads through e.
    if (lp == nullptr || lp != &e->problem || e->has_problem == 0) return ZLMERR_NO_PROBLEM;
    return 0;
}

void put_names(remote_writer& w, std::int64_t n, const char* const* names) {
    if (names == nullptr) {
        // A count of -1 marks a missing array, which keeps it apart from an array of zero names.
        w.put_long(-1);
        return;
    }
    w.put_long(n);
    // A NULL entry goes out as an empty string, so the worker cannot tell the two apart: the names
    // "a" and NULL travel as 2, "a", "".
    for (std::int64_t k = 0; k < n; ++k) w.put_string(names[k] != nullptr ? names[k] : "");
}

// Shared body of remote_e_addrows and remote_e_addusercuts. The two requests differ only in the
// column count and column names, which go out for kCallAddRows alone. The order of the puts is the
// wire format, so a change here needs the same change in the worker's reader.
int rows_call(ZLMCENVptr env, ZLMLPptr lp, remote_call_kind call, int ccnt, int rcnt, ZLMCNT nzcnt,
              const double* rhs, const char* sense, const ZLMCNT* rmatbeg, const int* rmatind,
              const double* rmatval, const char* const* colname, const char* const* rowname) {
    remote_env* e = nullptr;
    if (int st = problem_of(env, lp, &e); st != 0) return st;
    // The counts decide how much of the caller's arrays is read here.
    if (ccnt < 0 || rcnt < 0 || nzcnt < 0) return ZLMERR_BAD_ARGUMENT;
    remote_writer w;
    if (call == kCallAddRows) w.put_int(ccnt);
    w.put_int(rcnt);
    w.put_long(nzcnt);
    w.put_opt_doubles(rcnt, rhs);
    w.put_opt_chars(rcnt, sense);
    // rmatbeg has one entry per row, while rmatind and rmatval are sized by nzcnt.
    w.put_opt_longs(rcnt, as64(rmatbeg));
    w.put_opt_ints(nzcnt, rmatind);
    w.put_opt_doubles(nzcnt, rmatval);
    if (call == kCallAddRows) put_names(w, ccnt, colname);
    put_names(w, rcnt, rowname);
    remote_reply reply;
    int st = remote_call(e, call, w, &reply);
    // remote_receive has already read the status, so nothing may follow it in this reply.
    if (st == 0 && !reply.r->ok_at_end()) st = refused(e);
    // st tells whether the exchange worked; reply.status is the worker's own result and counts
    // only when st is 0.
    return st != 0 ? st : reply.status;
}

// Reads an array of at most room entries into out (which the caller may
// have left NULL: then nothing may come).
template <class T>
void take(remote_reader& r, std::int64_t room, T* out) {
    bool null = false;
    // With out NULL the limit is 0, whatever room the caller named. The null flag is not looked
    // at: a missing array and an empty one both leave out untouched.
    const std::int64_t n = r.get_opt_count(out != nullptr ? room : 0, static_cast<int>(sizeof(T)), &null);
    // Returning on a count of 0 also keeps a NULL out from reaching the reads below. After a bad
    // read every later take returns here, so callers need only one check at the end.
    if (r.bad() || n == 0) return;
    if constexpr (sizeof(T) == 1) r.get_chars(n, reinterpret_cast<char*>(out));
    else if constexpr (sizeof(T) == 4) r.get_ints(n, reinterpret_cast<std::int32_t*>(out));
    else if constexpr (std::is_same_v<T, double>) r.get_doubles(n, out);
    else r.get_longs(n, as64(out));
}

// Gives the first array bit 1, the second bit 2, and so on, so the order of the list is part of
// the wire format. With five arrays and only the third NULL, the mask is 1 + 2 + 8 + 16 = 27.
int present_mask(std::initializer_list<const void*> arrays) {
    int mask = 0, bit = 1;
    for (const void* a : arrays) {
        if (a != nullptr) mask |= bit;
        bit <<= 1;
    }
    return mask;
}

template <class T>
void put_out(T* out, T v) {
    if (out != nullptr) *out = v;
}

}  // namespace

int remote_e_addrows(ZLMCENVptr env, ZLMLPptr lp, int ccnt, int rcnt, ZLMCNT nzcnt, const double* rhs,
                     const char* sense, const ZLMCNT* rmatbeg, const int* rmatind, const double* rmatval,
                     char** colname, char** rowname) {
    return rows_call(env, lp, kCallAddRows, ccnt, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, colname,
                     rowname);
}

int remote_e_addusercuts(ZLMCENVptr env, ZLMLPptr lp, int rcnt, ZLMCNT nzcnt, const double* rhs, const char* sense,
                         const ZLMCNT* rmatbeg, const int* rmatind, const double* rmatval,
                         char const* const* rowname) {
    // The 0 and nullptr stand for columns, which rows_call does not send for this call.
    return rows_call(env, lp, kCallAddUserCuts, 0, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, nullptr,
                     rowname);
}

int remote_e_freeusercuts(ZLMCENVptr env, ZLMLPptr lp) {
    remote_env* e = nullptr;
    if (int st = problem_of(env, lp, &e); st != 0) return st;
    remote_writer w;
    remote_reply reply;
    int st = remote_call(e, kCallFreeUserCuts, w, &reply);
    if (st == 0 && !reply.r->ok_at_end()) st = refused(e);
    return st != 0 ? st : reply.status;
}

int remote_e_grabactivecuts(ZLMCENVptr env, ZLMCLPptr lp, int* cutcnt_p, ZLMCNT* nzcnt_p, ZLMCNT* cutbeg,
                            int* cutind, double* cutval, char* sense, double* rhs, int rhsspace, ZLMCNT space,
                            int* rhssurplus_p, ZLMCNT* surplus_p) {
    remote_env* e = nullptr;
    if (int st = problem_of(env, lp, &e); st != 0) return st;
    if (rhsspace < 0 || space < 0) return ZLMERR_BAD_ARGUMENT;
    remote_writer w;
    w.put_int(rhsspace);
    w.put_long(space);
    w.put_int(present_mask({cutbeg, cutind, cutval, sense, rhs}));
    remote_reply reply;
    int st = remote_call(e, kCallGrabActiveCuts, w, &reply);
    // The reader may not exist after a failed exchange, so this return has to come before reply.r
    // is dereferenced.
    if (st != 0) return st;
    remote_reader& r = *reply.r;
    const int rows = r.get_int();
    const std::int64_t nz = r.get_long();
    const int rsur = r.get_int();
    const std::int64_t zsur = r.get_long();
    take(r, rhsspace, cutbeg);
    take(r, space, cutind);
    take(r, space, cutval);
    take(r, rhsspace, sense);
    take(r, rhsspace, rhs);
    // The counts are written only past this point. The arrays are filled as they are read, so a
    // refused reply may already have changed some of them.
    if (!r.ok_at_end()) return refused(e);
    put_out(cutcnt_p, rows);
    put_out(nzcnt_p, static_cast<ZLMCNT>(nz));
    put_out(rhssurplus_p, rsur);
    put_out(surplus_p, static_cast<ZLMCNT>(zsur));
    // The counts above are handed over even when this status is not 0.
    return reply.status;
}

int remote_e_grabglobalinfo(ZLMCENVptr env, ZLMCLPptr lp, ZLMCNT* bcnt_p, int* bind, double* bd, char* lu,
                            ZLMCNT bspace, ZLMCNT* bsurplus_p, ZLMCNT* rcnt_p, double* rhs, char* sense,
                            ZLMCNT rspace, ZLMCNT* rsurplus_p, ZLMCNT* nzcnt_p, ZLMCNT* rmatbeg, int* rmatind,
                            double* rmatval, ZLMCNT nzspace, ZLMCNT* nzsurplus_p) {
    remote_env* e = nullptr;
    if (int st = problem_of(env, lp, &e); st != 0) return st;
    if (bspace < 0 || rspace < 0 || nzspace < 0) return ZLMERR_BAD_ARGUMENT;
    remote_writer w;
    w.put_long(bspace);
    w.put_long(rspace);
    w.put_long(nzspace);
    w.put_int(present_mask({bind, bd, lu, rhs, sense, rmatbeg, rmatind, rmatval}));
    remote_reply reply;
    int st = remote_call(e, kCallGrabGlobalInfo, w, &reply);
    if (st != 0) return st;
    remote_reader& r = *reply.r;
    // The order on the wire is count then surplus for bounds, rows and nonzeros; outs below must
    // list its pointers in the same order.
    std::int64_t v[6];
    for (std::int64_t& k : v) k = r.get_long();
    take(r, bspace, bind);
    take(r, bspace, bd);
    take(r, bspace, lu);
    take(r, rspace, rhs);
    take(r, rspace, sense);
    take(r, rspace, rmatbeg);
    take(r, nzspace, rmatind);
    take(r, nzspace, rmatval);
    if (!r.ok_at_end()) return refused(e);
    ZLMCNT* outs[6] = {bcnt_p, bsurplus_p, rcnt_p, rsurplus_p, nzcnt_p, nzsurplus_p};
    for (int k = 0; k < 6; ++k) put_out(outs[k], static_cast<ZLMCNT>(v[k]));
    return reply.status;
}

int remote_e_grabnodes(ZLMCENVptr env, ZLMLPptr lp, ZLMCNT* nodecnt_p, double* nodeobj, ZLMCNT* bdcnt_p,
                       ZLMCNT* bdbeg, int* bdind, double* bdval, char* lu, ZLMCNT bdspace, ZLMCNT* bdsurplus_p,
                       ZLMCNT* rowcnt_p, ZLMCNT* rowbeg, double* rhs, char* sense, ZLMCNT rowspace,
                       ZLMCNT* rowsurplus_p, ZLMCNT* nzcnt_p, ZLMCNT* rmatbeg, int* rmatind, double* rmatval,
                       ZLMCNT nzspace, ZLMCNT* nzsurplus_p, ZLMCNT maxnodes) {
    remote_env* e = nullptr;
    if (int st = problem_of(env, lp, &e); st != 0) return st;
    if (bdspace < 0 || rowspace < 0 || nzspace < 0 || maxnodes < 0) return ZLMERR_BAD_ARGUMENT;
    remote_writer w;
    w.put_long(bdspace);
    w.put_long(rowspace);
    w.put_long(nzspace);
    w.put_long(maxnodes);
    w.put_int(present_mask({nodeobj, bdbeg, bdind, bdval, lu, rowbeg, rhs, sense, rmatbeg, rmatind, rmatval}));
    remote_reply reply;
    int st = remote_call(e, kCallGrabNodes, w, &reply);
    if (st != 0) return st;
    remote_reader& r = *reply.r;
    std::int64_t v[7];
    for (std::int64_t& k : v) k = r.get_long();
    // nodeobj, bdbeg and rowbeg hold one entry per node and are bounded by maxnodes, while rmatbeg
    // is per row and bounded by rowspace.
    take(r, maxnodes, nodeobj);
    take(r, maxnodes, bdbeg);
    take(r, bdspace, bdind);
    take(r, bdspace, bdval);
    take(r, bdspace, lu);
    take(r, maxnodes, rowbeg);
    take(r, rowspace, rhs);
    take(r, rowspace, sense);
    take(r, rowspace, rmatbeg);
    take(r, nzspace, rmatind);
    take(r, nzspace, rmatval);
    const int lent = r.get_int();
    if (!r.ok_at_end() || lent < 0 || lent > 1) return refused(e);
    // Kept for remote_grab_lent to report; a grab the worker answered with an error status counts
    // as having lent nothing.
    e->grab_lent = reply.status == 0 ? lent : 0;
    // Seven values rather than eight, because nodes have a count but no surplus.
    ZLMCNT* outs[7] = {nodecnt_p, bdcnt_p, bdsurplus_p, rowcnt_p, rowsurplus_p, nzcnt_p, nzsurplus_p};
    for (int k = 0; k < 7; ++k) put_out(outs[k], static_cast<ZLMCNT>(v[k]));
    return reply.status;
}

}  // namespace zelmo
