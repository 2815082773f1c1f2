// Rows and columns of a problem in a seeded random order, with every part of
// the model kept on the right rows and columns. A solver's path depends on
// the order of the data; solving several orders shows how much a result
// owes to chance.
//
// The permuted problem is built completely as a separate problem first: its
// linear data directly, then each further part (quadratic objective and
// constraints, indicators, special ordered sets, lazy constraints, user
// cuts) through its owner's read and copy operations. Only when all of it
// stands does it take the original's place, by exchanging the data records,
// so a failure anywhere leaves the original problem exactly as it was.
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "formats/mps/mps_scan.hpp"
#include "problem/block_alloc.hpp"
#include "problem/perturb_permute.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/random.hpp"

// Operations of the QP, QCP, general-constraint and MIP areas.

namespace zelmo {

struct gc_store;

// prob_permute_apply calls this before build_linear, which copies costs, bounds, sides and matrix
// values just as they stand and hands no scale factors to the constructor.
void lp_unscale(zlmenv* env, zlmlp* lp);
int anno_permute(zlmenv* env, zlmlp* lp, const std::int32_t* p, std::int32_t ncols, const std::int32_t* q,
                 std::int32_t nrows);
int gc_count_of_kind(zlmenv* env, const zlmlp* lp, const gc_store* store, int kind);

// The getters with space and surplus are used twice here: once with no space to learn the size,
// then with blocks of exactly that size. The bounds first and last (begin and end in others) are
// both included, so callers pass count - 1 for the final item.
int qp_get_quad(zlmenv* env, zlmlp* lp, std::int64_t* nzcnt, std::int64_t* beg, int* ind,
                double* val, std::int64_t space, std::int64_t* surplus, int first, int last);
int qp_copy_quad(zlmenv* env, zlmlp* lp, const std::int64_t* beg, const int* cnt, const int* ind,
                 const double* val);

int qcp_get_num_qconstrs(zlmenv* env, zlmlp* lp);
int qcp_has_qconstr_names(const zlmlp* lp);
int qcp_get_qconstr(zlmenv* env, zlmlp* lp, int* linnz, int* quadnz, double* rhs, char* sense,
                    int* linind, double* linval, int linspace, int* linsurplus, int* quadrow,
                    int* quadcol, double* quadval, int quadspace, int* quadsurplus, int which);
int qcp_get_qconstr_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                          std::int64_t* surplus, int begin, int end);
int qcp_add_qconstr(zlmenv* env, zlmlp* lp, int linnz, int quadnz, char sense, const int* linind,
                    double rhs, const double* linval, const int* quadrow, const int* quadcol,
                    const double* quadval, const char* name);

int ind_count(zlmenv* env, zlmlp* lp);
int ind_has_names(const zlmlp* lp);
int ind_get(zlmenv* env, zlmlp* lp, int* indcol, int* complemented, int* nzcnt, char* sense,
            double* rhs, int* type, int* ind, double* val, int space, int* surplus, int position);
int ind_get_name(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                 std::int64_t* surplus, int begin, int end);
int ind_add_silent(zlmenv* env, zlmlp* lp, int indcol, int complemented, int nzcnt, char sense,
                   double rhs, const int* ind, const double* val, int type, const char* name);

int mip_sos_count_checked(zlmenv* env, zlmlp* lp);
int mip_sos_has_names(const zlmlp* lp);
int mip_get_sos(zlmenv* env, zlmlp* lp, std::int64_t* nmembers, char* types, std::int64_t* beg,
                int* ind, double* wt, std::int64_t space, std::int64_t* surplus, int begin, int end);
int mip_get_sos_name(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                     std::int64_t* surplus, int begin, int end);
int mip_copy_sos(zlmenv* env, zlmlp* lp, int count, std::int64_t nmembers, const char* types,
                 const std::int64_t* beg, const int* ind, const double* wt, char** names);

// Read access to the stored rows of lazy constraints or user cuts.
int mip_num_lazy(const zlmlp* lp);
int mip_num_usercuts(const zlmlp* lp);
int mip_lazy_has_names(const zlmlp* lp);
int mip_usercuts_have_names(const zlmlp* lp);
// Unlike the getters above, this one hands out const pointers to the rows instead of filling the
// caller's arrays. carry_rows therefore neither frees them nor writes through them.
int mip_get_lazy(zlmenv* env, zlmlp* lp, int* count, std::int64_t* nnz, const double** rhs,
                 const char** sense, const std::int64_t** beg, const int** ind,
                 const double** val);
int mip_get_usercuts(zlmenv* env, zlmlp* lp, int* count, std::int64_t* nnz, const double** rhs,
                     const char** sense, const std::int64_t** beg, const int** ind,
                     const double** val);
int mip_get_lazy_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                       std::int64_t* surplus, int begin, int end);
int mip_get_usercut_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                          std::int64_t* surplus, int begin, int end);
int mip_add_lazy(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs,
                 const char* sense, const std::int64_t* beg, const int* ind, const double* val,
                 char** names);
int mip_add_usercuts(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs,
                     const char* sense, const std::int64_t* beg, const int* ind,
                     const double* val, char** names);

namespace {

constexpr int kParamIdPermuteSeed = 1088;
// General-constraint kinds that cannot follow a permutation (minimum,
// maximum, piecewise-linear, absolute value and the set kinds); indicators
// (kind 6) are carried over on their own.
constexpr int kFirstBlockingKind = 7;
// Both ends belong to the range: the loop in prob_permute_apply runs with <=. Quadratic
// constraints and indicators are not looked at there, having their own carry functions.
constexpr int kLastBlockingKind = 26;

// Scratch blocks from the environment's allocator, freed with the holder.
class scratch {
public:
    // The holder keeps the allocator, not the environment, so each block goes back to the
    // allocator it came from. Blocks live exactly as long as the holder; a pointer from get must
    // not be used after the holder's scope ends.
    explicit scratch(zlmenv* env) : a_(env_allocator(env)) {}
    ~scratch() {
        for (int i = 0; i < n_; ++i) mem_free(a_, blocks_[i]);
    }
    // A copy would hold the same block pointers, and both destructors would free them.
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;

    template <class T>
    T* get(std::int64_t count) {
        // A full holder answers nullptr just as a failed allocation does, so callers report
        // ZLMERR_NO_MEMORY in both cases. Code that asks for blocks in a loop needs a fresh holder
        // per pass.
        if (n_ == kMax) return nullptr;
        // A count of zero still gets one element. A null result then means failure and not an
        // empty part, which lets callers test every pointer alike, even for a constraint with no
        // linear entries.
        T* p = blk_alloc<T>(a_, count > 0 ? count : 1);
        if (p != nullptr) blocks_[n_++] = p;
        return p;
    }

private:
    static constexpr int kMax = 24;
    mem_allocator* a_;
    void* blocks_[kMax] = {};
    int n_ = 0;
};

// Names of a part read with the size query of the name getters: a first
// call with no space answers 1207 and the needed size as a negative surplus.
using name_getter = int (*)(zlmenv*, zlmlp*, char**, char*, std::int64_t, std::int64_t*, int, int);

// Both the pointer array and the characters belong to the holder s, so the names stay usable only
// while s lives. The out pointer is null from the start and is set after the second call succeeds;
// on failure or a count of zero the caller sees no names.
int read_names(zlmenv* env, zlmlp* lp, name_getter get, int count, scratch* s, char*** out) {
    *out = nullptr;
    if (count <= 0) return 0;
    char** names = s->get<char*>(count);
    if (names == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t surplus = 0;
    int rc = get(env, lp, names, nullptr, 0, &surplus, 0, count - 1);
    // The shortage answer of the size query is the expected one and is accepted with either sign;
    // any other nonzero code is a real error. A surplus of -12 then gives need = 12 bytes.
    if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS && rc != -ZLMERR_NEGATIVE_SURPLUS) return rc;
    const std::int64_t need = surplus < 0 ? -surplus : 0;
    char* store = s->get<char>(need);
    if (store == nullptr) return ZLMERR_NO_MEMORY;
    rc = get(env, lp, names, store, need, &surplus, 0, count - 1);
    // The store now has the size the getter asked for, so a shortage code is no longer expected
    // and every nonzero code ends the read.
    if (rc != 0) return rc;
    *out = names;
    return 0;
}

// Packs names into a fresh pointer array of capacity entries and a store of
// exactly the bytes needed, in the new order (NULL names become empty).
int build_names(mem_allocator* a, char* const* old, const std::int32_t* order, std::int32_t n,
                std::int32_t capacity, char*** names, char** store, std::int64_t* size,
                std::uint64_t* work) {
    // The first pass sizes the store, the second fills it. With old names "x" and "yy" and order
    // {1, 0}, bytes = 3 + 2 = 5; "yy" lands at offset 0 and "x" at offset 3. Both passes must
    // count a null name as one byte, its terminator.
    std::int64_t bytes = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const char* s = old[order[k]];
        bytes += static_cast<std::int64_t>(s != nullptr ? std::strlen(s) : 0) + 1;
    }
    *names = blk_calloc<char*>(a, capacity);
    *store = blk_alloc<char>(a, bytes);
    // One of the two blocks may exist at this point. It is not freed here: both pointers are
    // fields of the caller's new_arrays, whose release frees them.
    if (*names == nullptr || *store == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        (*names)[k] = *store + at;
        // lp_store_name's result plus one is the step to the next name, so it has to agree with
        // strlen + 1 from the sizing pass, or the names would run past the store.
        at += lp_store_name(*store + at, old[order[k]]) + 1;
    }
    *size = bytes;
    *work += static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(bytes);
    return 0;
}

// ---------------------------------------------------------------- the parts beyond the linear data

int carry_quadratic_objective(zlmenv* env, zlmlp* lp, zlmlp* np, const std::int32_t* p,
                              const std::int32_t* pinv, std::int32_t ncols, std::uint64_t* work) {
    // The quadratic objective hangs on the problem record. Without one, np simply keeps none, and
    // the later swap of q_obj still leaves the right state.
    if (lp->q_obj == nullptr) return 0;
    scratch s(env);
    std::int64_t* beg = s.get<std::int64_t>(ncols);
    if (beg == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t nz = 0;
    std::int64_t surplus = 0;
    // Size query: index and value arrays are null and the space is 0, so only the surplus matters.
    // The arrays below take their length from it.
    int rc = qp_get_quad(env, lp, &nz, beg, nullptr, nullptr, 0, &surplus, 0, ncols - 1);
    if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS && rc != -ZLMERR_NEGATIVE_SURPLUS) return rc;
    const std::int64_t space = surplus < 0 ? -surplus : 0;
    int* ind = s.get<int>(space);
    double* val = s.get<double>(space);
    std::int64_t* nbeg = s.get<std::int64_t>(ncols);
    int* ncnt = s.get<int>(ncols);
    int* nind = s.get<int>(space);
    double* nval = s.get<double>(space);
    if (ind == nullptr || val == nullptr || nbeg == nullptr || ncnt == nullptr || nind == nullptr ||
        nval == nullptr)
        return ZLMERR_NO_MEMORY;
    if ((rc = qp_get_quad(env, lp, &nz, beg, ind, val, space, &surplus, 0, ncols - 1)) != 0)
        return rc;
    detclock* counter = clk_current(env);
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < ncols; ++k) {
        // Both sides of the matrix are indexed by columns of the problem, so both must move.
        // Column k takes old column p[k], and its row indices go through pinv. With p = {2, 0, 1}
        // and pinv = {1, 2, 0}, the old entry at row 0, column 2 moves to row 1, column 0.
        const std::int32_t j = p[k];
        const std::int64_t from = beg[j];
        // There is no start after the last column, so its end is the total count nz. The test is
        // on the old index j, not on k, because the old last column can come at any place in the
        // new order.
        const std::int64_t to = j + 1 < ncols ? beg[j + 1] : nz;
        nbeg[k] = at;
        for (std::int64_t e = from; e < to; ++e, ++at) {
            nind[at] = pinv[ind[e]];
            nval[at] = val[e];
        }
        // The count must be set before the sort below, which takes it as the length. Indices that
        // were ascending need not be after pinv: old rows 0, 1, 2 become 1, 2, 0 in the example
        // above.
        ncnt[k] = static_cast<int>(to - from);
        // Entries of a column come back in index order.
        mps_sort_int_double(ncnt[k], nind + nbeg[k], nval + nbeg[k], counter);
    }
    *work += static_cast<std::uint64_t>(ncols) + 2 * static_cast<std::uint64_t>(nz);
    return qp_copy_quad(env, np, nbeg, ncnt, nind, nval);
}

// The constraints are added to np one at a time and in their old order; only the column indices
// inside them change. The names are read once for all of them and stay in the outer holder until
// the last one has been added.
int carry_quadratic_constraints(zlmenv* env, zlmlp* lp, zlmlp* np, const std::int32_t* pinv,
                                std::uint64_t* work) {
    if (lp->qconstrs == nullptr) return 0;
    const int n = qcp_get_num_qconstrs(env, lp);
    scratch s(env);
    char** names = nullptr;
    if (qcp_has_qconstr_names(lp))
        if (int rc = read_names(env, lp, qcp_get_qconstr_names, n, &s, &names); rc != 0) return rc;
    for (int i = 0; i < n; ++i) {
        int linnz = 0, quadnz = 0, linsur = 0, quadsur = 0;
        double rhs = 0.0;
        char sense = 'L';
        // The linear and the quadratic part each report their own shortage from this one query, so
        // the two spaces are worked out separately and either may be zero.
        int rc = qcp_get_qconstr(env, lp, &linnz, &quadnz, &rhs, &sense, nullptr, nullptr, 0, &linsur,
                                 nullptr, nullptr, nullptr, 0, &quadsur, i);
        if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS && rc != -ZLMERR_NEGATIVE_SURPLUS) return rc;
        const int lspace = linsur < 0 ? -linsur : 0;
        const int qspace = quadsur < 0 ? -quadsur : 0;
        // A holder per constraint is needed because one takes at most 24 blocks. Two go to names
        // and five to each constraint, so a shared holder would run out during the fifth
        // constraint: 2 + 4 * 5 = 22 leaves only two.
        scratch t(env);
        int* lind = t.get<int>(lspace);
        double* lval = t.get<double>(lspace);
        int* qrow = t.get<int>(qspace);
        int* qcol = t.get<int>(qspace);
        double* qval = t.get<double>(qspace);
        if (lind == nullptr || lval == nullptr || qrow == nullptr || qcol == nullptr || qval == nullptr)
            return ZLMERR_NO_MEMORY;
        rc = qcp_get_qconstr(env, lp, &linnz, &quadnz, &rhs, &sense, lind, lval, lspace, &linsur, qrow,
                             qcol, qval, qspace, &quadsur, i);
        if (rc != 0) return rc;
        for (int e = 0; e < linnz; ++e) lind[e] = pinv[lind[e]];
        // Row and column of a quadratic term both name columns of the problem, so both go through
        // pinv; the row permutation plays no part here.
        for (int e = 0; e < quadnz; ++e) {
            qrow[e] = pinv[qrow[e]];
            qcol[e] = pinv[qcol[e]];
        }
        *work += 1 + static_cast<std::uint64_t>(linnz) + 2 * static_cast<std::uint64_t>(quadnz);
        rc = qcp_add_qconstr(env, np, linnz, quadnz, sense, lind, rhs, lval, qrow, qcol, qval,
                             names != nullptr ? names[i] : nullptr);
        if (rc != 0) return rc;
    }
    return 0;
}

// Works like the quadratic constraints: size query, read, translate, add, one indicator at a time
// in the old order. The complement flag, sense, right-hand side and type pass through unchanged,
// since they do not depend on any index.
int carry_indicators(zlmenv* env, zlmlp* lp, zlmlp* np, const std::int32_t* pinv,
                     std::uint64_t* work) {
    if (lp->data->indicators == nullptr) return 0;
    const int n = ind_count(env, lp);
    scratch s(env);
    char** names = nullptr;
    if (ind_has_names(lp))
        if (int rc = read_names(env, lp, ind_get_name, n, &s, &names); rc != 0) return rc;
    for (int i = 0; i < n; ++i) {
        int indcol = -1, compl_ = 0, nzcnt = 0, type = 0, surplus = 0;
        char sense = 'L';
        double rhs = 0.0;
        int rc = ind_get(env, lp, &indcol, &compl_, &nzcnt, &sense, &rhs, &type, nullptr, nullptr, 0,
                         &surplus, i);
        if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS && rc != -ZLMERR_NEGATIVE_SURPLUS) return rc;
        const int space = surplus < 0 ? -surplus : 0;
        scratch t(env);
        int* ind = t.get<int>(space);
        double* val = t.get<double>(space);
        if (ind == nullptr || val == nullptr) return ZLMERR_NO_MEMORY;
        rc = ind_get(env, lp, &indcol, &compl_, &nzcnt, &sense, &rhs, &type, ind, val, space,
                     &surplus, i);
        if (rc != 0) return rc;
        // A negative indicator column is not an index and is passed on as it is; looking it up
        // would read before the start of pinv.
        if (indcol >= 0) indcol = pinv[indcol];
        for (int e = 0; e < nzcnt; ++e) ind[e] = pinv[ind[e]];
        *work += 2 + static_cast<std::uint64_t>(nzcnt);
        rc = ind_add_silent(env, np, indcol, compl_, nzcnt, sense, rhs, ind, val, type,
                            names != nullptr ? names[i] : nullptr);
        if (rc != 0) return rc;
    }
    return 0;
}

// All sets are read and copied in one block, so the starts in beg stay valid: neither the sets nor
// the members within a set change places. Weights stay beside their members for the same reason,
// and only the member indices are translated.
int carry_sos(zlmenv* env, zlmlp* lp, zlmlp* np, const std::int32_t* pinv, std::uint64_t* work) {
    if (lp->data->sos == nullptr) return 0;
    const int n = mip_sos_count_checked(env, lp);
    if (n <= 0) return 0;
    scratch s(env);
    char* types = s.get<char>(n);
    std::int64_t* beg = s.get<std::int64_t>(n);
    if (types == nullptr || beg == nullptr) return ZLMERR_NO_MEMORY;
    std::int64_t nmembers = 0, surplus = 0;
    int rc = mip_get_sos(env, lp, &nmembers, types, beg, nullptr, nullptr, 0, &surplus, 0, n - 1);
    if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS && rc != -ZLMERR_NEGATIVE_SURPLUS) return rc;
    const std::int64_t space = surplus < 0 ? -surplus : 0;
    int* ind = s.get<int>(space);
    double* wt = s.get<double>(space);
    if (ind == nullptr || wt == nullptr) return ZLMERR_NO_MEMORY;
    if ((rc = mip_get_sos(env, lp, &nmembers, types, beg, ind, wt, space, &surplus, 0, n - 1)) != 0)
        return rc;
    for (std::int64_t e = 0; e < nmembers; ++e) ind[e] = pinv[ind[e]];
    char** names = nullptr;
    if (mip_sos_has_names(lp))
        if ((rc = read_names(env, lp, mip_get_sos_name, n, &s, &names)) != 0) return rc;
    *work += static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(nmembers);
    return mip_copy_sos(env, np, n, nmembers, types, beg, ind, wt, names);
}

using rows_getter = int (*)(zlmenv*, zlmlp*, int*, std::int64_t*, const double**, const char**,
                            const std::int64_t**, const int**, const double**);
using rows_adder = int (*)(zlmenv*, zlmlp*, int, std::int64_t, const double*, const char*,
                           const std::int64_t*, const int*, const double*, char**);

// One routine serves lazy constraints and user cuts, told apart by the functions passed in;
// present is only tested for null. These rows have their own numbering outside the matrix, so q
// does not touch them and they keep their order.
int carry_rows(zlmenv* env, zlmlp* lp, zlmlp* np, const void* present, rows_getter get,
               int (*has_names)(const zlmlp*), name_getter get_names, rows_adder add,
               const std::int32_t* pinv, std::uint64_t* work) {
    if (present == nullptr) return 0;
    int count = 0;
    std::int64_t nnz = 0;
    const double* rhs = nullptr;
    const char* sense = nullptr;
    const std::int64_t* beg = nullptr;
    const int* ind = nullptr;
    const double* val = nullptr;
    if (int rc = get(env, lp, &count, &nnz, &rhs, &sense, &beg, &ind, &val); rc != 0) return rc;
    if (count <= 0) return 0;
    scratch s(env);
    int* nind = s.get<int>(nnz);
    if (nind == nullptr) return ZLMERR_NO_MEMORY;
    // The indices are translated into a copy because the getter's rows still belong to the
    // original problem, which must stay usable if a later step fails. Sides, senses, starts and
    // values are handed on directly, as they do not change.
    for (std::int64_t e = 0; e < nnz; ++e) nind[e] = pinv[ind[e]];
    char** names = nullptr;
    if (has_names(lp))
        if (int rc = read_names(env, lp, get_names, count, &s, &names); rc != 0) return rc;
    *work += static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(nnz);
    return add(env, np, count, nnz, rhs, sense, beg, nind, val, names);
}

// ---------------------------------------------------------------- the linear data

struct new_arrays {
    // Every pointer starts null so that release can run at any stage, including when optional
    // arrays such as rngval, ctype or the names were never allocated.
    char* name = nullptr;
    double* obj = nullptr;
    double* rhs = nullptr;
    char* sense = nullptr;
    std::int64_t* matbeg = nullptr;
    std::int32_t* matcnt = nullptr;
    std::int32_t* matind = nullptr;
    double* matval = nullptr;
    double* lb = nullptr;
    double* ub = nullptr;
    double* rngval = nullptr;
    char** colname = nullptr;
    char* colstore = nullptr;
    char** rowname = nullptr;
    char* rowstore = nullptr;
    char* ctype = nullptr;

    // Whatever the constructor did not take over.
    void release(mem_allocator* a) {
        mem_free_and_null(a, &name);
        mem_free_and_null(a, &obj);
        mem_free_and_null(a, &rhs);
        mem_free_and_null(a, &sense);
        mem_free_and_null(a, &matbeg);
        mem_free_and_null(a, &matcnt);
        mem_free_and_null(a, &matind);
        mem_free_and_null(a, &matval);
        mem_free_and_null(a, &lb);
        mem_free_and_null(a, &ub);
        mem_free_and_null(a, &rngval);
        mem_free_and_null(a, &colname);
        mem_free_and_null(a, &colstore);
        mem_free_and_null(a, &rowname);
        mem_free_and_null(a, &rowstore);
        mem_free_and_null(a, &ctype);
    }
};

// Where colend is kept it decides the end of a column; otherwise the count does. Columns may have
// free room behind them, so the start of the next column is no substitute for either.
std::int64_t column_end(const lp_data* d, std::int32_t j) {
    return d->colend != nullptr ? d->colend[j] : d->matbeg[j] + d->matcnt[j];
}

// Builds the permuted linear problem as a new problem of the environment.
zlmlp* build_linear(zlmenv* env, zlmlp* lp, const std::int32_t* p, const std::int32_t* q,
                    const std::int32_t* qinv, std::uint64_t* work, int* status) {
    // The original is only read here. The result is either a complete linear problem or null with
    // the code in status, and in the null case nothing that was allocated remains with the caller.
    const lp_data* d = lp->data;
    mem_allocator* a = env_allocator(env);
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    // Each range row needs one further column with one entry. Those internal columns are not
    // copied from the old problem, but both capacities below leave room for them.
    std::int32_t ranged = 0;
    if (d->rngval != nullptr)
        for (std::int32_t i = 0; i < m; ++i) ranged += d->sense[i] == 'R';
    std::int64_t nnz = 0;
    // Adding up the column spans leaves out free gaps between columns, which the new matrix does
    // not reproduce.
    for (std::int32_t j = 0; j < n; ++j) nnz += column_end(d, j) - d->matbeg[j];
    // The new problem keeps the original's room to grow.
    const std::int32_t colcap = d->colcap > n + ranged ? d->colcap : n + ranged;
    // For rows the larger of capacity and count is enough. Columns and nonzeros also add the
    // ranged rows: with n = 10, two ranged rows and an old colcap of 11, the new colcap is 12.
    const std::int32_t rowcap = d->rowcap > m ? d->rowcap : m;
    const std::int64_t nzcap = d->nzcap > nnz + ranged ? d->nzcap : nnz + ranged;

    new_arrays na;
    const char* name = d->name != nullptr ? d->name : "";
    na.name = blk_alloc<char>(a, static_cast<std::int64_t>(std::strlen(name)) + 1);
    na.obj = blk_alloc<double>(a, colcap);
    na.lb = blk_alloc<double>(a, colcap);
    na.ub = blk_alloc<double>(a, colcap);
    na.matbeg = blk_alloc<std::int64_t>(a, colcap);
    na.matcnt = blk_alloc<std::int32_t>(a, colcap);
    na.matind = blk_alloc<std::int32_t>(a, nzcap);
    na.matval = blk_alloc<double>(a, nzcap);
    na.rhs = blk_alloc<double>(a, rowcap);
    na.sense = blk_alloc<char>(a, rowcap);
    // Range values and column types are allocated only if the original has them. The null pointer
    // then tells the loops below, and the constructor, that the part is absent.
    if (d->rngval != nullptr) na.rngval = blk_alloc<double>(a, rowcap);
    if (d->ctype != nullptr) na.ctype = blk_alloc<char>(a, colcap);
    int rc = 0;
    if (na.name == nullptr || na.obj == nullptr || na.lb == nullptr || na.ub == nullptr ||
        na.matbeg == nullptr || na.matcnt == nullptr || na.matind == nullptr || na.matval == nullptr ||
        na.rhs == nullptr || na.sense == nullptr || (d->rngval != nullptr && na.rngval == nullptr) ||
        (d->ctype != nullptr && na.ctype == nullptr))
        rc = ZLMERR_NO_MEMORY;
    std::int64_t colnamesz = 0;
    std::int64_t rownamesz = 0;
    if (rc == 0 && lp_has_col_names(lp))
        rc = build_names(a, d->colname, p, n, colcap, &na.colname, &na.colstore, &colnamesz, work);
    if (rc == 0 && lp_has_row_names(lp))
        rc = build_names(a, d->rowname, q, m, rowcap, &na.rowname, &na.rowstore, &rownamesz, work);
    if (rc != 0) {
        na.release(a);
        *status = rc;
        return nullptr;
    }
    // The copy waits until after the error check, since na.name may be null before it.
    std::memcpy(na.name, name, std::strlen(name) + 1);

    for (std::int32_t i = 0; i < m; ++i) {
        // The order arrays are read as new to old: new row i takes everything from old row q[i].
        // Sense, right-hand side and range value have to come from the same r, or the row changes
        // its meaning.
        const std::int32_t r = q[i];
        na.rhs[i] = d->rhs[r];
        na.sense[i] = d->sense[r];
        if (na.rngval != nullptr) na.rngval[i] = d->rngval[r];
    }
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = p[k];
        na.obj[k] = d->obj[j];
        na.lb[k] = d->lb[j];
        na.ub[k] = d->ub[j];
        if (na.ctype != nullptr) na.ctype[k] = d->ctype[j];
        // Starts are assigned as the entries are laid down, so the new matrix is packed without
        // gaps. With columns of 2, 3 and 1 entries and p = {2, 0, 1}, the starts are 0, 1 and 3.
        na.matbeg[k] = at;
        const std::int64_t end = column_end(d, j);
        for (std::int64_t e = d->matbeg[j]; e < end; ++e, ++at) {
            // An entry stores its old row, so it needs the inverse qinv, whereas whole rows and
            // columns are fetched through q and p. Entries keep their old sequence within the
            // column and are not sorted by new row.
            na.matind[at] = qinv[d->matind[e]];
            na.matval[at] = d->matval[e];
        }
        na.matcnt[k] = static_cast<std::int32_t>(end - d->matbeg[j]);
    }
    if (na.ctype != nullptr)
        for (std::int32_t k = n; k < colcap; ++k) na.ctype[k] = 'C';
    *work += static_cast<std::uint64_t>(m) * 3 + static_cast<std::uint64_t>(n) * 5 +
             2 * static_cast<std::uint64_t>(nnz);

    zlmlp* np = lp_create_from_arrays(
        env, status, &na.name, n, m, d->objsense, &na.obj, &na.rhs, &na.sense, &na.matbeg, &na.matcnt,
        &na.matind, &na.matval, &na.lb, &na.ub, &na.rngval, &na.colname, &na.colstore, &na.rowname,
        &na.rowstore, colcap, rowcap, nzcap, colnamesz, rownamesz, &na.ctype);
    // This runs whether or not the creation succeeded, so it has to stay ahead of the null test.
    na.release(a);
    if (np == nullptr) return nullptr;

    // What a whole-problem copy keeps of the problem beyond its arrays. The
    // objective constant is kept too: the constant of a model read from a
    // file is part of the model, not derived data.
    lp_data* nd = np->data;
    if (d->objname != nullptr) {
        const std::int64_t len = static_cast<std::int64_t>(std::strlen(d->objname));
        nd->objname = blk_alloc<char>(a, len + 1);
        if (nd->objname == nullptr) {
            // The arrays now belong to np, so freeing the problem is the way to give them back; na
            // has nothing left to free.
            lp_free(env, &np);
            *status = ZLMERR_NO_MEMORY;
            return nullptr;
        }
        std::memcpy(nd->objname, d->objname, static_cast<std::size_t>(len) + 1);
    }
    nd->objoffset = d->objoffset;
    lp_keep_data_settings(d, nd);
    *status = 0;
    return np;
}

template <class T>
void swap_field(T& x, T& y) {
    T t = x;
    x = y;
    y = t;
}

}  // namespace

// Shuffles both orders from one number sequence, so the result depends only on the seed and the
// two sizes. Rows are drawn after columns, which means that a different ncols also changes the row
// order for the same seed.
void prob_permute_draw(zlmenv* env, std::int32_t seed, std::int32_t ncols, std::int32_t nrows,
                       std::int32_t* p, std::int32_t* q) {
    std::uint64_t saved = 0;
    rand_get_state(env, &saved);
    rand_set_state(env, static_cast<std::uint64_t>(seed));
    for (std::int32_t k = 0; k < ncols; ++k) p[k] = k;
    for (std::int32_t i = 0; i < nrows; ++i) q[i] = i;
    // Each step picks one of the k + 1 places still open and fixes place k. With three columns and
    // draws 7, 4, 5: 7 % 3 = 1 gives {0, 2, 1}, 4 % 2 = 0 gives {2, 0, 1}, and 5 % 1 = 0 changes
    // nothing. The last step still uses up a number, so stopping at k = 1 would alter the row
    // order of every seed.
    for (std::int32_t k = ncols - 1; k >= 0; --k) {
        const std::int32_t r = rand_next_int(env) % (k + 1);
        swap_field(p[r], p[k]);
    }
    for (std::int32_t i = nrows - 1; i >= 0; --i) {
        const std::int32_t r = rand_next_int(env) % (i + 1);
        swap_field(q[r], q[i]);
    }
    // Putting the state back keeps the draw invisible to other users of the environment's
    // generator, whose sequence goes on as if nothing had been drawn.
    rand_set_state(env, saved);
    clk_charge_env(env, 2 * (static_cast<std::uint64_t>(ncols) + static_cast<std::uint64_t>(nrows)));
}

// Takes p and q as new to old and needs ncols and nrows entries in them, counted after pending
// changes are flushed. An empty problem returns 0 before the arrays are looked at.
int prob_permute_apply(zlmenv* env, zlmlp* lp, const std::int32_t* p, const std::int32_t* q) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // Pending changes must be in the data before the sizes and arrays are read, or the copy would
    // miss them.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    const std::int32_t m = d->nrows;
    if (n == 0 || m == 0) return 0;
    scratch s(env);
    std::int32_t* pinv = s.get<std::int32_t>(n);
    std::int32_t* qinv = s.get<std::int32_t>(m);
    if (pinv == nullptr || qinv == nullptr) return ZLMERR_NO_MEMORY;
    // Both must be permutations: each index exactly once.
    for (std::int32_t k = 0; k < n; ++k) pinv[k] = -1;
    for (std::int32_t i = 0; i < m; ++i) qinv[i] = -1;
    for (std::int32_t k = 0; k < n; ++k) {
        // The range tests come first because they guard the lookup pinv[p[k]]. A value of 0 or
        // more there means that the index was already used: p = {0, 0, 1} fails at k = 1. With n
        // entries in range and none repeated, every index occurs, so no -1 is left in pinv.
        if (p[k] < 0 || p[k] >= n || pinv[p[k]] >= 0) return ZLMERR_BAD_ARGUMENT;
        pinv[p[k]] = k;
    }
    for (std::int32_t i = 0; i < m; ++i) {
        if (q[i] < 0 || q[i] >= m || qinv[q[i]] >= 0) return ZLMERR_BAD_ARGUMENT;
        qinv[q[i]] = i;
    }

    if (lp_is_scaled(lp)) {
        lp_unscale(env, lp);
    }
    if (d->gencons != nullptr) {
        int blocking = 0;
        for (int kind = kFirstBlockingKind; kind <= kLastBlockingKind; ++kind)
            blocking += gc_count_of_kind(env, lp, d->gencons, kind);
        // This way out returns 0, so the warning is the only sign to the caller that the order did
        // not change. It is taken before anything is built.
        if (blocking > 0) {
            chan_print(env, env->channel[kChanWarning],
                       "Warning: cannot permute problem with general constraints.\n");
            return 0;
        }
    }

    std::uint64_t work = 2 * (static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m));
    int rc = 0;
    zlmlp* np = build_linear(env, lp, p, q, qinv, &work, &rc);
    if (np != nullptr) {
        // The linear part must stand first, as the further parts refer to the columns of np. Each
        // step runs only while rc is 0, so the first error is the one returned.
        if (rc == 0) rc = carry_quadratic_objective(env, lp, np, p, pinv, n, &work);
        if (rc == 0) rc = carry_quadratic_constraints(env, lp, np, pinv, &work);
        if (rc == 0) rc = carry_indicators(env, lp, np, pinv, &work);
        if (rc == 0) rc = carry_sos(env, lp, np, pinv, &work);
        if (rc == 0)
            rc = carry_rows(env, lp, np, d->lazycons, mip_get_lazy, mip_lazy_has_names,
                            mip_get_lazy_names, mip_add_lazy, pinv, &work);
        if (rc == 0)
            rc = carry_rows(env, lp, np, d->usercuts, mip_get_usercuts, mip_usercuts_have_names,
                            mip_get_usercut_names, mip_add_usercuts, pinv, &work);
    }
    // Annotation values follow their rows and columns; the store reorders
    // all or nothing, so it goes last before the exchange.
    if (rc == 0 && (lp->anno_dbl != nullptr || lp->anno_long != nullptr)) {
        // Annotations sit on the problem record and not in the data, so they are reordered in lp
        // itself and take no part in the swaps below.
        rc = anno_permute(env, lp, p, n, q, m);
    }
    if (rc == 0) {
        // Everything derived from the old order goes, as with any whole-
        // problem copy; then the new data takes the old data's place and
        // leaves with the spare problem record.
        chg_notify(env, lp, kChgProblemCopied);
        // Indicators, ordered sets, lazy constraints and user cuts hang on the data record and
        // travel with it. The quadratic parts and the problem type sit on the problem record and
        // need their own swaps; leaving one out would pair new data with a part in the old column
        // order.
        swap_field(lp->data, np->data);
        swap_field(lp->q_obj, np->q_obj);
        swap_field(lp->qconstrs, np->qconstrs);
        swap_field(lp->probtype, np->probtype);
    }
    // After the swaps np holds the old data, so this frees the old model; after a failure it frees
    // the partly built one.
    lp_free(env, &np);
    // The work is charged on failure as well, because the steps before the failing one were
    // carried out.
    clk_charge_env(env, work);
    return rc;
}

// The flush comes before the sizes are read, because p and q must have the lengths that
// prob_permute_apply finds. The order is relative to the current one, so repeated calls add up:
// with p = {2, 0, 1} each time, two calls leave the first columns in the order {1, 2, 0}.
int prob_permute(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const std::int32_t n = lp->data->ncols;
    const std::int32_t m = lp->data->nrows;
    if (n == 0 || m == 0) return 0;
    scratch s(env);
    std::int32_t* p = s.get<std::int32_t>(n);
    std::int32_t* q = s.get<std::int32_t>(m);
    if (p == nullptr || q == nullptr) return ZLMERR_NO_MEMORY;
    prob_permute_draw(env, param_int(env, kParamIdPermuteSeed), n, m, p, q);
    return prob_permute_apply(env, lp, p, q);
}

}  // namespace zelmo
