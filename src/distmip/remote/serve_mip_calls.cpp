// The worker's answers to the calls that move rows, cuts and open nodes:
// added rows and user cuts arrive with their arrays; the grab calls run on
// arrays of the room the master named and send back only what was filled.
// Every count read off the wire is checked against the payload before an
// array of that size is made.
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "distmip/remote/call_codec.hpp"
#include "api/dispatch.hpp"
#include "api/query_open.hpp"
#include "distmip/remote/serve_calls.hpp"
#include "mip/mip_results.hpp"

namespace zelmo {
namespace {

// Counts of one call stay below this (the int index space of a problem).
constexpr std::int64_t kMaxCount = std::int64_t{1} << 31;

// An array of a request that the master may have sent as NULL.
template <class T>
struct wire_array {
    // Allocated with one element more than the count, so an array of length zero still has a
    // non-null pointer and stays distinct from NULL.
    std::unique_ptr<T[]> p;
    bool null = true;
    std::int64_t n = 0;
    // Goes by the flag, so an argument the master left out reaches the entry point as NULL.
    T* get() const { return null ? nullptr : p.get(); }
};

// Picks the reader's routine from the element type. The test for double has to come before the
// size tests are exhausted: a double is 8 bytes wide too and would otherwise fall through to the
// 64-bit integer branch.
template <class T>
void read_into(remote_reader& r, std::int64_t n, T* v) {
    if constexpr (sizeof(T) == 1) r.get_chars(n, reinterpret_cast<char*>(v));
    else if constexpr (std::is_same_v<T, double>) r.get_doubles(n, v);
    else if constexpr (sizeof(T) == 4) r.get_ints(n, v);
    else r.get_longs(n, reinterpret_cast<std::int64_t*>(v));
}

// The two casts below and the last branch of read_into reinterpret ZLMCNT arrays in place, which
// works only while both types have the same width.
static_assert(sizeof(ZLMCNT) == sizeof(std::int64_t), "counts travel as 64-bit integers");
const std::int64_t* as64(const ZLMCNT* p) { return reinterpret_cast<const std::int64_t*>(p); }
std::int64_t* as64w(ZLMCNT* p) { return reinterpret_cast<std::int64_t*>(p); }

// False when the array cannot be made; a malformed count marks the reader.
template <class T>
bool read_array(remote_reader& r, wire_array<T>* a) {
    a->n = r.get_opt_count(kMaxCount, static_cast<int>(sizeof(T)), &a->null);
    // A malformed count also returns true, because false is kept for lack of memory. The caller
    // learns of the bad reader later, from ok_at_end.
    if (r.bad() || a->null) return true;
    a->p.reset(new (std::nothrow) T[static_cast<std::size_t>(a->n) + 1]);
    if (a->p == nullptr) return false;
    read_into(r, a->n, a->p.get());
    return true;
}

// Room for an output array of the master's size: none when it passed NULL.
template <class T>
bool room(wire_array<T>* a, bool present, std::int64_t n) {
    // The elements are left uninitialized by new, so a caller may send back only the part that the
    // call reports as filled.
    a->null = !present;
    a->n = n;
    if (!present) return true;
    a->p.reset(new (std::nothrow) T[static_cast<std::size_t>(n > 0 ? n : 0) + 1]);
    return a->p != nullptr;
}

// A list of names (count -1: NULL), each a string of the call's limit.
struct wire_names {
    // Owns the strings, while list holds the plain pointers an entry point expects. The pointers
    // are valid only as long as this member lives.
    std::unique_ptr<std::unique_ptr<char[]>[]> owned;
    std::unique_ptr<char*[]> list;
    bool null = true;
};

// Reads the names in two layers, an owning array and a pointer list over it. As in read_array,
// false means no memory, and malformed input returns true with the reader marked as failed.
bool read_names(remote_reader& r, wire_names* names, std::int64_t want) {
    const std::int64_t n = r.get_opt_count(kMaxCount, 8, &names->null);
    if (r.bad() || names->null) return true;
    // The entry points get the name list without a length of its own, so it must hold exactly one
    // name per column or row.
    if (n != want) {
        r.fail();
        return true;
    }
    names->owned.reset(new (std::nothrow) std::unique_ptr<char[]>[static_cast<std::size_t>(n) + 1]);
    names->list.reset(new (std::nothrow) char*[static_cast<std::size_t>(n) + 1]);
    if (names->owned == nullptr || names->list == nullptr) return false;
    for (std::int64_t k = 0; k < n && !r.bad(); ++k) {
        std::int64_t len = 0;
        const void* bytes = r.get_bytes(&len);
        // The length must leave room for the terminator added below. A zero byte inside the name
        // is refused, since the C string would end there and the worker would see a shorter name
        // than was sent. The reader is tested first, so bytes and len are not used after a failed
        // read.
        if (r.bad() || len >= kRemoteStringMax || std::memchr(bytes, '\0', static_cast<std::size_t>(len)) != nullptr) {
            r.fail();
            return true;
        }
        names->owned[k].reset(new (std::nothrow) char[static_cast<std::size_t>(len) + 1]);
        if (names->owned[k] == nullptr) return false;
        std::memcpy(names->owned[k].get(), bytes, static_cast<std::size_t>(len));
        names->owned[k][len] = '\0';
        names->list[k] = names->owned[k].get();
    }
    return true;
}

// Sizes the master's arrays of a row block must have had.
bool rows_fit(const wire_array<double>& rhs, const wire_array<char>& sense, const wire_array<ZLMCNT>& beg,
              const wire_array<int>& ind, const wire_array<double>& val, std::int64_t rcnt, std::int64_t nz) {
    // An array sent as NULL fits any size here; whether NULL is acceptable is left to the entry
    // point. With rcnt 2 and nz 5, rhs, sense and beg must have 2 entries if present, ind and val
    // 5. beg has no closing entry for the end of the last row.
    return (rhs.null || rhs.n == rcnt) && (sense.null || sense.n == rcnt) && (beg.null || beg.n == rcnt) &&
           (ind.null || ind.n == nz) && (val.null || val.n == nz);
}

// Serves both added rows and user cuts. A return of 0 means a reply was written, and the status of
// the call itself travels inside it; ZLMERR_PROTOCOL means the request was malformed and nothing
// was written.
int serve_addrows(ZLMENVptr env, ZLMLPptr lp, remote_reader& r, remote_writer& w, bool cuts) {
    // A request for cuts carries neither a column count nor column names, so reading either would
    // shift every later field.
    const int ccnt = cuts ? 0 : r.get_int();
    const int rcnt = r.get_int();
    const std::int64_t nz = r.get_long();
    wire_array<double> rhs, val;
    wire_array<char> sense;
    wire_array<ZLMCNT> beg;
    wire_array<int> ind;
    wire_names colname, rowname;
    // The reads are chained in the order of the wire and stop at the first allocation that fails.
    bool made = read_array(r, &rhs) && read_array(r, &sense) && read_array(r, &beg) && read_array(r, &ind) &&
                read_array(r, &val);
    if (made && !cuts) made = read_names(r, &colname, ccnt);
    if (made) made = read_names(r, &rowname, rcnt);
    // Must come before the end check: after a failed allocation the rest of the payload is unread,
    // and ok_at_end would misreport it as a protocol error.
    if (!made) {
        w.put_int(ZLMERR_NO_MEMORY);
        return 0;
    }
    if (!r.ok_at_end() || !rows_fit(rhs, sense, beg, ind, val, rcnt, nz)) return ZLMERR_PROTOCOL;
    // Looked at only after the whole request has been checked, so a malformed request is a
    // protocol error even without a problem.
    int st = lp != nullptr ? 0 : ZLMERR_NO_PROBLEM;
    if (st == 0 && cuts)
        st = ZLMLaddusercuts(env, lp, rcnt, nz, rhs.get(), sense.get(), beg.get(), ind.get(), val.get(),
                             rowname.null ? nullptr : rowname.list.get());
    else if (st == 0)
        st = ZLMLaddrows(env, lp, ccnt, rcnt, nz, rhs.get(), sense.get(), beg.get(), ind.get(), val.get(),
                         colname.null ? nullptr : colname.list.get(), rowname.null ? nullptr : rowname.list.get());
    w.put_int(st);
    return 0;
}

int serve_grab_cuts(ZLMENVptr env, ZLMLPptr lp, remote_reader& r, remote_writer& w) {
    const int rhsspace = r.get_int();
    const std::int64_t space = r.get_long();
    // One bit per output array: 1 beg, 2 ind, 4 val, 8 sense, 16 rhs. For example 19 is 16 + 2 +
    // 1, so beg, ind and rhs get room while val and sense are passed as NULL.
    const int present = r.get_int();
    if (!r.ok_at_end() || rhsspace < 0 || space < 0 || space > kMaxCount) return ZLMERR_PROTOCOL;
    wire_array<ZLMCNT> beg;
    wire_array<int> ind;
    wire_array<double> val, rhs;
    wire_array<char> sense;
    if (!room(&beg, (present & 1) != 0, rhsspace) || !room(&ind, (present & 2) != 0, space) ||
        !room(&val, (present & 4) != 0, space) || !room(&sense, (present & 8) != 0, rhsspace) ||
        !room(&rhs, (present & 16) != 0, rhsspace)) {
        // This reply is the status alone. Without a problem, by contrast, the status is followed
        // by zero counts and the array fields.
        w.put_int(ZLMERR_NO_MEMORY);
        return 0;
    }
    int rows = 0, rsur = 0;
    ZLMCNT nz = 0, zsur = 0;
    int st = lp != nullptr ? ZLMLEgrabactivecuts(env, lp, &rows, &nz, beg.get(), ind.get(), val.get(), sense.get(),
                                                 rhs.get(), rhsspace, space, &rsur, &zsur)
                           : ZLMERR_NO_PROBLEM;
    // The status and counts go out whatever the outcome, so the totals and surpluses reach the
    // master even when no array contents do.
    w.put_int(st);
    w.put_int(rows);
    w.put_long(nz);
    w.put_int(rsur);
    w.put_long(zsur);
    // The counts decide how much is read from the arrays, so they must lie within the room made.
    // With rhsspace 10 and rows 4, beg, sense and rhs send 4 entries each; after a failed call the
    // lengths are 0.
    const bool filled = st == 0 && rows >= 0 && rows <= rhsspace && nz >= 0 && nz <= space;
    w.put_opt_longs(filled ? rows : 0, as64(beg.get()));
    w.put_opt_ints(filled ? nz : 0, ind.get());
    w.put_opt_doubles(filled ? nz : 0, val.get());
    w.put_opt_chars(filled ? rows : 0, sense.get());
    w.put_opt_doubles(filled ? rows : 0, rhs.get());
    return 0;
}

int serve_grab_global(ZLMENVptr env, ZLMLPptr lp, remote_reader& r, remote_writer& w) {
    const std::int64_t bspace = r.get_long();
    const std::int64_t rspace = r.get_long();
    const std::int64_t nzspace = r.get_long();
    // Bits in argument order: 1, 2 and 4 for the bound arrays, 8, 16 and 32 for the row arrays, 64
    // and 128 for the nonzeros. A value of 7 asks for bounds only.
    const int present = r.get_int();
    if (!r.ok_at_end() || bspace < 0 || rspace < 0 || nzspace < 0 || bspace > kMaxCount || rspace > kMaxCount ||
        nzspace > kMaxCount)
        return ZLMERR_PROTOCOL;
    wire_array<int> bind, mind;
    wire_array<double> bd, rhs, mval;
    wire_array<char> lu, sense;
    wire_array<ZLMCNT> mbeg;
    if (!room(&bind, (present & 1) != 0, bspace) || !room(&bd, (present & 2) != 0, bspace) ||
        !room(&lu, (present & 4) != 0, bspace) || !room(&rhs, (present & 8) != 0, rspace) ||
        !room(&sense, (present & 16) != 0, rspace) || !room(&mbeg, (present & 32) != 0, rspace) ||
        !room(&mind, (present & 64) != 0, nzspace) || !room(&mval, (present & 128) != 0, nzspace)) {
        w.put_int(ZLMERR_NO_MEMORY);
        return 0;
    }
    // Entries 0, 2 and 4 are the counts of bounds, rows and nonzeros; 1, 3 and 5 are the results
    // passed after each group's space. All start at zero, which is what is sent when there is no
    // problem.
    ZLMCNT v[6] = {};
    int st = lp != nullptr ? ZLMLEgrabglobalinfo(env, lp, &v[0], bind.get(), bd.get(), lu.get(), bspace, &v[1], &v[2],
                                                 rhs.get(), sense.get(), rspace, &v[3], &v[4], mbeg.get(), mind.get(),
                                                 mval.get(), nzspace, &v[5])
                           : ZLMERR_NO_PROBLEM;
    w.put_int(st);
    for (ZLMCNT k : v) w.put_long(k);
    // The three groups stand or fall together: one count outside its room empties all the arrays,
    // not just its own.
    const bool filled = st == 0 && v[0] >= 0 && v[0] <= bspace && v[2] >= 0 && v[2] <= rspace && v[4] >= 0 &&
                        v[4] <= nzspace;
    const std::int64_t nb = filled ? v[0] : 0, nr = filled ? v[2] : 0, nn = filled ? v[4] : 0;
    w.put_opt_ints(nb, bind.get());
    w.put_opt_doubles(nb, bd.get());
    w.put_opt_chars(nb, lu.get());
    w.put_opt_doubles(nr, rhs.get());
    w.put_opt_chars(nr, sense.get());
    w.put_opt_longs(nr, as64(mbeg.get()));
    w.put_opt_ints(nn, mind.get());
    w.put_opt_doubles(nn, mval.get());
    return 0;
}

// Takes open nodes in one of two ways, chosen by lend, but both fill the same seven counts and
// share one reply layout.
int serve_grab_nodes(ZLMENVptr env, ZLMLPptr lp, remote_reader& r, remote_writer& w, int lend) {
    const std::int64_t bdspace = r.get_long();
    const std::int64_t rowspace = r.get_long();
    const std::int64_t nzspace = r.get_long();
    const std::int64_t maxnodes = r.get_long();
    // Bits in argument order, from 1 for obj to 1024 for mval. A value of 31 asks for obj, bdbeg,
    // bdind, bdval and lu, and leaves out every row array. Arrays with one entry per node are
    // sized by maxnodes, the others by the space of their group.
    const int present = r.get_int();
    if (!r.ok_at_end() || bdspace < 0 || rowspace < 0 || nzspace < 0 || maxnodes < 0 || bdspace > kMaxCount ||
        rowspace > kMaxCount || nzspace > kMaxCount || maxnodes > kMaxCount)
        return ZLMERR_PROTOCOL;
    wire_array<double> obj, bdval, rhs, mval;
    wire_array<ZLMCNT> bdbeg, rowbeg, mbeg;
    wire_array<int> bdind, mind;
    wire_array<char> lu, sense;
    if (!room(&obj, (present & 1) != 0, maxnodes) || !room(&bdbeg, (present & 2) != 0, maxnodes) ||
        !room(&bdind, (present & 4) != 0, bdspace) || !room(&bdval, (present & 8) != 0, bdspace) ||
        !room(&lu, (present & 16) != 0, bdspace) || !room(&rowbeg, (present & 32) != 0, maxnodes) ||
        !room(&rhs, (present & 64) != 0, rowspace) || !room(&sense, (present & 128) != 0, rowspace) ||
        !room(&mbeg, (present & 256) != 0, rowspace) || !room(&mind, (present & 512) != 0, nzspace) ||
        !room(&mval, (present & 1024) != 0, nzspace)) {
        w.put_int(ZLMERR_NO_MEMORY);
        return 0;
    }
    ZLMCNT n = 0, bdtot = 0, bdsur = 0, rowtot = 0, rowsur = 0, nztot = 0, nzsur = 0;
    int st = 0;
    if (lp == nullptr) {
        st = ZLMERR_NO_PROBLEM;
    } else if (lend == 0) {
        st = ZLMLEgrabnodes(env, lp, &n, obj.get(), &bdtot, bdbeg.get(), bdind.get(), bdval.get(), lu.get(), bdspace,
                            &bdsur, &rowtot, rowbeg.get(), rhs.get(), sense.get(), rowspace, &rowsur, &nztot,
                            mbeg.get(), mind.get(), mval.get(), nzspace, &nzsur, maxnodes);
    } else {
        // The entry point's own road, with the taken nodes kept: the
        // arrays are all here at the wire's 64-bit width.
        zlmenv* e = api_resolve(env);
        zlmlp* base = nullptr;
        // Plain 64-bit integers, since mip_grab_nodes is called with that type; the seven values
        // are copied to the ZLMCNT variables afterwards. They start at zero, so a failed open
        // still sends defined counts.
        std::int64_t v[7] = {};
        st = api_open_query(e, lp, &base);
        if (st == 0)
            st = mip_grab_nodes(e, base, &v[0], obj.get(), &v[1], as64w(bdbeg.get()), bdind.get(), bdval.get(), lu.get(),
                                bdspace, &v[2], &v[3], as64w(rowbeg.get()), rhs.get(), sense.get(), rowspace, &v[4],
                                &v[5], as64w(mbeg.get()), mind.get(), mval.get(), nzspace, &v[6], maxnodes, 1);
        n = v[0], bdtot = v[1], bdsur = v[2], rowtot = v[3], rowsur = v[4], nztot = v[5], nzsur = v[6];
    }
    w.put_int(st);
    for (ZLMCNT k : {n, bdtot, bdsur, rowtot, rowsur, nztot, nzsur}) w.put_long(k);
    const bool filled = st == 0 && n >= 0 && n <= maxnodes && bdtot >= 0 && bdtot <= bdspace && rowtot >= 0 &&
                        rowtot <= rowspace && nztot >= 0 && nztot <= nzspace;
    // The node count governs obj, bdbeg and rowbeg; the bound, row and nonzero totals govern the
    // rest. With n 2, bdtot 6 and rowtot 0, bdbeg and rowbeg send 2 entries, bdind 6 and rhs none.
    const std::int64_t nn = filled ? n : 0, nb = filled ? bdtot : 0, nr = filled ? rowtot : 0, nz = filled ? nztot : 0;
    w.put_opt_doubles(nn, obj.get());
    w.put_opt_longs(nn, as64(bdbeg.get()));
    w.put_opt_ints(nb, bdind.get());
    w.put_opt_doubles(nb, bdval.get());
    w.put_opt_chars(nb, lu.get());
    w.put_opt_longs(nn, as64(rowbeg.get()));
    w.put_opt_doubles(nr, rhs.get());
    w.put_opt_chars(nr, sense.get());
    w.put_opt_longs(nr, as64(mbeg.get()));
    w.put_opt_ints(nz, mind.get());
    w.put_opt_doubles(nz, mval.get());
    // Whether the worker keeps the nodes for the master to return.
    w.put_int(lend != 0 && st == 0 && nn > 0 ? 1 : 0);
    return 0;
}

}  // namespace

// Passes on the result of the handler: 0 when the reply is in w, ZLMERR_PROTOCOL for a malformed
// request or a call not listed here. lend matters only to kCallGrabNodes.
int serve_mip_call(ZLMENVptr env, ZLMLPptr lp, std::uint32_t call, remote_reader& r, remote_writer& w, int lend) {
    switch (call) {
        case kCallAddRows: return serve_addrows(env, lp, r, w, false);
        case kCallAddUserCuts: return serve_addrows(env, lp, r, w, true);
        case kCallFreeUserCuts:
            // This call has no arguments, so any payload left over makes the request malformed,
            // and the cuts are then left alone.
            if (!r.ok_at_end()) return ZLMERR_PROTOCOL;
            w.put_int(lp != nullptr ? ZLMLfreeusercuts(env, lp) : ZLMERR_NO_PROBLEM);
            return 0;
        case kCallGrabActiveCuts: return serve_grab_cuts(env, lp, r, w);
        case kCallGrabGlobalInfo: return serve_grab_global(env, lp, r, w);
        case kCallGrabNodes: return serve_grab_nodes(env, lp, r, w, lend);
        default: return ZLMERR_PROTOCOL;
    }
}

}  // namespace zelmo
