// The problem operations with which the problem-file drivers build a
// problem from the arrays a reader hands over: replace the linear problem,
// set the objective constant, objective name, problem name and column
// types, and find a column by name.
//
// They are defined weak: the problem data and MIP areas replace them with
// their own workers when they provide them. Until then a read replaces the
// problem through a new problem record built from copies of the arrays,
// whose content is exchanged with the caller's record.
#include <cstring>

#include "env/env.hpp"
#include "io/problem_file.hpp"
#include "mip/mip_records.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kErrNoMemory = 1001;
constexpr int kErrNoProblem = 1009;

template <class T>
T* copy_or_zero(mem_allocator* a, const T* src, std::int64_t n, std::int64_t cap) {
    T* out = static_cast<T*>(mem_calloc(a, static_cast<std::uint64_t>(cap > 0 ? cap : 1), sizeof(T)));
    if (out != nullptr && src != nullptr && n > 0) std::memcpy(out, src, static_cast<std::size_t>(n) * sizeof(T));
    return out;
}

// Names into a pointer array of cap entries and one store; *bytes is the
// store size (0 and no arrays without names).
bool pack_names(mem_allocator* a, char* const* names, std::int64_t n, std::int64_t cap, char*** ptrs,
                char** store, std::int64_t* bytes) {
    *ptrs = nullptr;
    *store = nullptr;
    *bytes = 0;
    if (names == nullptr) return true;
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < n; ++i) total += static_cast<std::int64_t>(std::strlen(names[i] ? names[i] : "")) + 1;
    *ptrs = static_cast<char**>(mem_calloc(a, static_cast<std::uint64_t>(cap > 0 ? cap : 1), sizeof(char*)));
    *store = static_cast<char*>(mem_alloc(a, static_cast<std::uint64_t>(total > 0 ? total : 1)));
    if (*ptrs == nullptr || *store == nullptr) return false;
    char* at = *store;
    for (std::int64_t i = 0; i < n; ++i) {
        const char* s = names[i] ? names[i] : "";
        const std::size_t len = std::strlen(s) + 1;
        std::memcpy(at, s, len);
        (*ptrs)[i] = at;
        at += len;
    }
    *bytes = total > 0 ? total : 1;
    return true;
}

char* dup_text(mem_allocator* a, const char* s) {
    if (s == nullptr) s = "";
    const std::size_t n = std::strlen(s) + 1;
    char* out = static_cast<char*>(mem_alloc(a, n));
    if (out != nullptr) std::memcpy(out, s, n);
    return out;
}

}  // namespace

[[gnu::weak]] int lp_copy_lp(zlmenv* env, zlmlp* lp, int ncols, int nrows, int objsense, const double* obj,
                             const double* rhs, const char* sense, const std::int64_t* matbeg, const int* matcnt,
                             const int* matind, const double* matval, const double* lb, const double* ub,
                             const double* rngval, char** colname, char** rowname) {
    if (!lp_is_valid(lp)) return kErrNoProblem;
    mem_allocator* a = env_allocator(env);
    std::int64_t nnz = 0;
    for (int j = 0; j < ncols; ++j) nnz += matcnt[j];
    int nranged = 0;
    for (int i = 0; i < nrows; ++i)
        if (sense[i] == 'R') ++nranged;
    // Room for the range columns the problem adds for ranged rows.
    const std::int64_t colcap = static_cast<std::int64_t>(ncols) + nranged > 0 ? ncols + nranged : 1;
    const std::int64_t rowcap = nrows > 0 ? nrows : 1;
    const std::int64_t nzcap = nnz + nranged > 0 ? nnz + nranged : 1;

    double* o = copy_or_zero(a, obj, ncols, colcap);
    double* l = copy_or_zero(a, lb, ncols, colcap);
    double* u = copy_or_zero(a, ub, ncols, colcap);
    double* r = copy_or_zero(a, rhs, nrows, rowcap);
    char* s = copy_or_zero(a, sense, nrows, rowcap);
    double* rng = rngval != nullptr ? copy_or_zero(a, rngval, nrows, rowcap) : nullptr;
    std::int64_t* mb = copy_or_zero<std::int64_t>(a, nullptr, 0, colcap + 1);
    int* mc = copy_or_zero(a, matcnt, ncols, colcap);
    int* mi = copy_or_zero<int>(a, nullptr, 0, nzcap);
    double* mv = copy_or_zero<double>(a, nullptr, 0, nzcap);
    char** cn = nullptr;
    char** rn = nullptr;
    char* cns = nullptr;
    char* rns = nullptr;
    std::int64_t cbytes = 0, rbytes = 0;
    char* name = dup_text(a, lp->data->name);
    bool ok = o && l && u && r && s && (rngval == nullptr || rng) && mb && mc && mi && mv && name &&
              pack_names(a, colname, ncols, colcap, &cn, &cns, &cbytes) &&
              pack_names(a, rowname, nrows, rowcap, &rn, &rns, &rbytes);
    if (ok) {
        std::int64_t at = 0;
        for (int j = 0; j < ncols; ++j) {
            mb[j] = at;
            std::memcpy(mi + at, matind + matbeg[j], static_cast<std::size_t>(matcnt[j]) * sizeof(int));
            std::memcpy(mv + at, matval + matbeg[j], static_cast<std::size_t>(matcnt[j]) * sizeof(double));
            at += matcnt[j];
        }
        mb[ncols] = at;
    }
    int st = ok ? 0 : kErrNoMemory;
    zlmlp* fresh = nullptr;
    if (ok)
        fresh = lp_create_from_arrays(env, &st, &name, ncols, nrows, objsense, &o, &r, &s, &mb, &mc, &mi, &mv, &l,
                                      &u, &rng, &cn, &cns, &rn, &rns, static_cast<std::int32_t>(colcap),
                                      static_cast<std::int32_t>(rowcap), nzcap, cbytes, rbytes, nullptr);
    for (void* p : {static_cast<void*>(o), static_cast<void*>(l), static_cast<void*>(u), static_cast<void*>(r),
                    static_cast<void*>(s), static_cast<void*>(rng), static_cast<void*>(mb), static_cast<void*>(mc),
                    static_cast<void*>(mi), static_cast<void*>(mv), static_cast<void*>(cn), static_cast<void*>(cns),
                    static_cast<void*>(rn), static_cast<void*>(rns), static_cast<void*>(name)})
        if (p != nullptr) mem_free(a, p);
    if (fresh == nullptr) return st != 0 ? st : kErrNoMemory;
    // Exchange the contents: the caller's record keeps its identity and
    // receives the new problem; the old content leaves with the other one.
    zlmlp old = *lp;
    *lp = *fresh;
    *fresh = old;
    lp->self = lp;
    lp->env = old.env;
    lp->origin = lp;
    lp->user_origin = lp;
    fresh->self = fresh;
    fresh->origin = fresh;
    fresh->user_origin = fresh;
    lp_free(env, &fresh);
    return 0;
}

[[gnu::weak]] int lp_set_objoffset(zlmenv* env, zlmlp* lp, double offset) {
    if (!lp_is_valid(lp)) return kErrNoProblem;
    lp->data->objoffset = offset;
    chg_notify(env, lp, kChgObjective);
    return 0;
}

[[gnu::weak]] int lp_copy_objname(zlmenv* env, zlmlp* lp, const char* name) {
    if (!lp_is_valid(lp)) return kErrNoProblem;
    mem_allocator* a = env_allocator(env);
    char* copy = nullptr;
    if (name != nullptr && (copy = dup_text(a, name)) == nullptr) return kErrNoMemory;
    mem_free_and_null(a, &lp->data->objname);
    lp->data->objname = copy;
    return 0;
}

[[gnu::weak]] int lp_set_probname(zlmenv* env, zlmlp* lp, char* name) {
    mem_allocator* a = env_allocator(env);
    if (!lp_is_valid(lp)) {
        mem_free_and_null(a, &name);
        return kErrNoProblem;
    }
    mem_free_and_null(a, &lp->data->name);
    lp->data->name = name;
    return 0;
}

[[gnu::weak]] int mip_copy_ctype(zlmenv* env, zlmlp* lp, const char* ctype) {
    if (!lp_is_valid(lp)) return kErrNoProblem;
    const lp_data* d = lp->data;
    const std::int64_t cap = d->colcap > d->ncols_rng ? d->colcap : d->ncols_rng;
    char* copy = copy_or_zero(env_allocator(env), ctype, d->ncols, cap);
    if (copy == nullptr) return kErrNoMemory;
    const int st = mip_install_ctype(env, lp, copy);
    if (st != 0) mem_free(env_allocator(env), copy);
    return st;
}

[[gnu::weak]] int lp_find_colname(zlmenv* env, zlmlp* lp, const char* name, int* index) {
    *index = -1;
    if (!lp_is_valid(lp)) return kErrNoProblem;
    const lp_data* d = lp->data;
    if (d->colname == nullptr) return 0;
    for (int j = 0; j < d->ncols; ++j)
        if (d->colname[j] != nullptr && std::strcmp(d->colname[j], name) == 0) {
            *index = j;
            break;
        }
    return 0;
}

}  // namespace zelmo
