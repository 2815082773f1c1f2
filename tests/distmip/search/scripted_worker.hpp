// A stand-in worker environment whose search hands out scripted open nodes
// and active cuts (with the surplus protocol of the real calls) and records
// the parameters it is given. Put in place of a worker's environment after
// the run state was made.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "api/dispatch.hpp"
#include "api_impl.h"
#include "distmip/fake_remote.hpp"
#include "zelmo/zelmo.h"

namespace distmip_test {

// Answers a worker's calls from data that a test fills in beforehand, so that code driving a
// worker meets known open nodes, cuts and bound changes. make_scripted fills the header first;
// as_env then passes the object off as an environment, and calls on it are dispatched through the
// header's table to the functions here, which get the object back with scripted_of. Grabbed nodes
// leave the worker, while its cut and global changes stay and can be asked for again. Parameter
// calls are only logged.
struct scripted_node {
    double objective;
    std::vector<int> ind;
    std::vector<double> val;
    std::string lu;
    // One cut row per entry: its right-hand side, sense and entries.
    struct row {
        double rhs;
        char sense;
        std::vector<int> ind;
        std::vector<double> val;
    };
    std::vector<row> rows;
};

// The header has to stay the first member: the worker's address is passed around as an environment
// handle, and the dispatch reads the header at that address.
struct scripted_worker {
    zelmo::env_handle header;
    std::vector<scripted_node> nodes;  // handed out from the front
    scripted_node::row cut;            // the active cut, when cut_rows is 1
    int cut_rows = 0;
    int grab_calls = 0;
    int grab_answer = 0;  // nonzero: every grab fails with it
    std::vector<std::string> params;
    // The global bound changes the worker hands out, and how often it
    // handed them out (a call short of room does not count).
    std::vector<int> global_ind;
    std::vector<double> global_val;
    std::string global_lu;
    int global_calls = 0;
};

// The inverse of as_env; it holds only for handles that as_env made, since nothing is checked
// here.
inline scripted_worker* scripted_of(const void* h) {
    return reinterpret_cast<scripted_worker*>(const_cast<void*>(h));
}

// Hands out up to maxnodes nodes in two passes: the first counts what they need, the second
// writes. Too little room in any of the three spaces fails the call before an output array or a
// node is touched, so the caller can grow its arrays and repeat it.
inline int scripted_grabnodes(ZLMCENVptr env, ZLMLPptr, ZLMCNT* nodecnt, double* nodeobj, ZLMCNT* bdcnt,
                              ZLMCNT* bdbeg, int* bdind, double* bdval, char* lu, ZLMCNT bdspace, ZLMCNT* bdsur,
                              ZLMCNT* rowcnt, ZLMCNT* rowbeg, double* rhs, char* sense, ZLMCNT rowspace,
                              ZLMCNT* rowsur, ZLMCNT* nzcnt, ZLMCNT* rmatbeg, int* rmatind, double* rmatval,
                              ZLMCNT nzspace, ZLMCNT* nzsur, ZLMCNT maxnodes) {
    scripted_worker* w = scripted_of(env);
    ++w->grab_calls;
    if (w->grab_answer != 0) return w->grab_answer;
    const std::size_t k = std::min<std::size_t>(w->nodes.size(), static_cast<std::size_t>(maxnodes));
    ZLMCNT nb = 0, nr = 0, nz = 0;
    for (std::size_t i = 0; i < k; ++i) {
        nb += static_cast<ZLMCNT>(w->nodes[i].ind.size());
        nr += static_cast<ZLMCNT>(w->nodes[i].rows.size());
        for (const auto& r : w->nodes[i].rows) nz += static_cast<ZLMCNT>(r.ind.size());
    }
    *bdsur = bdspace - nb;
    *rowsur = rowspace - nr;
    *nzsur = nzspace - nz;
    // With room for 3 bound changes and 4 to hand out, bdsur is -1: the shortfall tells the caller
    // how much to add. All three surpluses are set before this return, so one repeat is enough.
    if (*bdsur < 0 || *rowsur < 0 || *nzsur < 0) return ZLMERR_NEGATIVE_SURPLUS;
    ZLMCNT b = 0, r = 0, z = 0;
    for (std::size_t i = 0; i < k; ++i) {
        const scripted_node& n = w->nodes[i];
        nodeobj[i] = n.objective;
        // Only starts are written, with no closing entry: a node's changes end where the next
        // node's begin, and the last node's at bdcnt. A node without changes has the same start as
        // its successor.
        bdbeg[i] = b;
        rowbeg[i] = r;
        for (std::size_t q = 0; q < n.ind.size(); ++q, ++b) {
            bdind[b] = n.ind[q];
            bdval[b] = n.val[q];
            lu[b] = n.lu[q];
        }
        for (const auto& row : n.rows) {
            rhs[r] = row.rhs;
            sense[r] = row.sense;
            // Row starts count entries across all nodes, not within one: two nodes with one
            // single-entry row each give 0 and 1.
            rmatbeg[r++] = z;
            for (std::size_t q = 0; q < row.ind.size(); ++q, ++z) {
                rmatind[z] = row.ind[q];
                rmatval[z] = row.val[q];
            }
        }
    }
    *nodecnt = static_cast<ZLMCNT>(k);
    *bdcnt = b;
    *rowcnt = r;
    *nzcnt = z;
    // Nodes are removed only once they are written out, so a call that was short of room loses
    // none and its repeat gets the same ones.
    w->nodes.erase(w->nodes.begin(), w->nodes.begin() + static_cast<std::ptrdiff_t>(k));
    return 0;
}

inline int scripted_grabcuts(ZLMCENVptr env, ZLMCLPptr, int* cutcnt, ZLMCNT* nzcnt, ZLMCNT* cutbeg, int* cutind,
                             double* cutval, char* sense, double* rhs, int rhsspace, ZLMCNT space, int* rsur,
                             ZLMCNT* zsur) {
    scripted_worker* w = scripted_of(env);
    const int rows = w->cut_rows;
    // Entries of the cut count only when it is switched on by cut_rows; otherwise the answer is a
    // success with zero rows.
    const ZLMCNT nz = rows > 0 ? static_cast<ZLMCNT>(w->cut.ind.size()) : 0;
    *rsur = rhsspace - rows;
    *zsur = space - nz;
    if (*rsur < 0 || *zsur < 0) return ZLMERR_NEGATIVE_SURPLUS;
    *cutcnt = rows;
    *nzcnt = nz;
    if (rows > 0) {
        cutbeg[0] = 0;
        rhs[0] = w->cut.rhs;
        sense[0] = w->cut.sense;
        for (ZLMCNT q = 0; q < nz; ++q) {
            cutind[q] = w->cut.ind[static_cast<std::size_t>(q)];
            cutval[q] = w->cut.val[static_cast<std::size_t>(q)];
        }
    }
    return 0;
}

// Bound changes only: the row part is answered as empty, with its whole space left over as
// surplus.
inline int scripted_grabglobalinfo(ZLMCENVptr env, ZLMCLPptr, ZLMCNT* bcnt, int* bind, double* bd, char* lu,
                                   ZLMCNT bspace, ZLMCNT* bsur, ZLMCNT* rcnt, double*, char*, ZLMCNT rspace,
                                   ZLMCNT* rsur, ZLMCNT* nzcnt, ZLMCNT*, int*, double*, ZLMCNT nzspace,
                                   ZLMCNT* nzsur) {
    scripted_worker* w = scripted_of(env);
    const ZLMCNT n = static_cast<ZLMCNT>(w->global_ind.size());
    *bsur = bspace - n;
    *rsur = rspace;
    *nzsur = nzspace;
    *rcnt = *nzcnt = 0;
    if (*bsur < 0) {
        *bcnt = 0;
        return ZLMERR_NEGATIVE_SURPLUS;
    }
    for (ZLMCNT k = 0; k < n; ++k) {
        bind[k] = w->global_ind[static_cast<std::size_t>(k)];
        bd[k] = w->global_val[static_cast<std::size_t>(k)];
        lu[k] = w->global_lu[static_cast<std::size_t>(k)];
    }
    *bcnt = n;
    ++w->global_calls;
    return 0;
}

// Logged as text such as "long 5=100", in the order of the calls, so a test can compare whole
// strings.
inline int scripted_setlong(ZLMENVptr env, int id, ZLMLONG v) {
    scripted_of(env)->params.push_back("long " + std::to_string(id) + "=" + std::to_string(v));
    return 0;
}
// std::to_string prints six decimals, so 0.5 is logged as "0.500000" and differences below that
// are lost.
inline int scripted_setdbl(ZLMENVptr env, int id, double v) {
    scripted_of(env)->params.push_back("dbl " + std::to_string(id) + "=" + std::to_string(v));
    return 0;
}

// One table set shared by every scripted worker, filled on the first call. The arrays are static
// and start as null, so only the calls entered below can be served.
inline void* const* const* scripted_table_set() {
    static void* lpL[4096];
    static void* extL[4096];
    static void* const* set[36];
    static bool made = false;
    if (!made) {
        constexpr int kExt = 0, kLp = 2;
        // The slot is looked up from the real implementation's address rather than written as a
        // number, so the replacement lands where the dispatch finds that call.
        lpL[slot_of(2, kLp, reinterpret_cast<void*>(&zlm_impl_ZLMLsetlongparam))] =
            reinterpret_cast<void*>(&scripted_setlong);
        lpL[slot_of(2, kLp, reinterpret_cast<void*>(&zlm_impl_ZLMLsetdblparam))] =
            reinterpret_cast<void*>(&scripted_setdbl);
        extL[slot_of(2, kExt, reinterpret_cast<void*>(&zlm_impl_ZLMLEgrabnodes))] =
            reinterpret_cast<void*>(&scripted_grabnodes);
        extL[slot_of(2, kExt, reinterpret_cast<void*>(&zlm_impl_ZLMLEgrabactivecuts))] =
            reinterpret_cast<void*>(&scripted_grabcuts);
        extL[slot_of(2, kExt, reinterpret_cast<void*>(&zlm_impl_ZLMLEgrabglobalinfo))] =
            reinterpret_cast<void*>(&scripted_grabglobalinfo);
        set[24 + kLp] = lpL;
        set[24 + kExt] = extL;
        made = true;
    }
    return set;
}

// Must run before the worker is used as an environment: the magic marks it as one, and the table
// set leads calls to the scripted functions.
inline void make_scripted(scripted_worker* w) {
    w->header.magic = zelmo::kEnvMagic;
    w->header.table_set = scripted_table_set();
    w->header.env = nullptr;
    w->header.kind = 0;
}

// The handle is the worker's own address, so the worker must not move while it is in use; a vector
// of workers must not grow after this.
inline ZLMENVptr as_env(scripted_worker* w) { return reinterpret_cast<ZLMENVptr>(w); }

}  // namespace distmip_test
