// Shared by the text-reader fuzz targets: an environment whose stores start
// at their smallest capacities, reading bytes held in memory with a given
// reader, and a sink that collects written text in a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "env/env.hpp"
#include "env/params.hpp"
#include "io/io.hpp"
#include "formats/mps/mps.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// The staged quadratic constraints go into a set as the problem reader
// puts them: normal form, symmetry test for QCMATRIX, senses and columns
// checked. Whatever the answer, nothing may leak.
inline void stage_qconstrs(zlmenv* env, const mps_qconstr* qc, int nqc, int symmetric, std::int32_t ncols) {
    qconstr_set* set = nullptr;
    if (fmt_qconstrs_to_set(env, qc, nqc, symmetric, ncols, &set) == 0) qcp_free_qconstrs(env, &set);
}

inline zlmenv* fuzz_small_env() {
    static zlmenv* env = [] {
        int st = 0;
        zlmenv* e = env_open(&st);
        // Smallest first capacities: every store grows while a file is read.
        if (e != nullptr) {
            param_set_int(e, 1021, 0);
            param_set_int(e, 1023, 0);
            param_set_long(e, 1024, 0);
        }
        return e;
    }();
    return env;
}

// Reads size bytes at data as the file `name` through read.
template <class Result>
int fuzz_read_text(zlmenv* env, const char* data, std::size_t size, const char* name,
                   int (*read)(zlmenv*, const char*, io_stream*, Result*), Result* out) {
    static const char kEmpty = 0;
    io_stream* s = nullptr;
    int st = io_open_stream(env_alloc_of(env), nullptr, nullptr, size > 0 ? data : &kEmpty, nullptr, nullptr,
                            nullptr, nullptr, nullptr, size, nullptr, kNoEncoding, kCompressPlain, &s);
    if (st != 0) return st;
    st = read(env, name, s, out);
    io_stream_close(env_alloc_of(env), &s);
    return st;
}

// Two numbers are the same when they are equal (a zero's sign is not
// written) or both NaN.
inline bool fuzz_same_number(double a, double b) { return a == b || (a != a && b != b); }

inline bool fuzz_same_numbers(const double* a, const double* b, std::int64_t n) {
    if (n <= 0) return true;
    if (a == nullptr || b == nullptr) return a == b;
    for (std::int64_t k = 0; k < n; ++k)
        if (!fuzz_same_number(a[k], b[k])) return false;
    return true;
}

// Bounds of 1e20 and beyond in magnitude are no bounds: a writer may drop
// them or write the infinity it stands for, so they compare by side only.
inline bool fuzz_same_bounds(const double* a, const double* b, std::int64_t n) {
    if (n <= 0) return true;
    if (a == nullptr || b == nullptr) return a == b;
    auto side = [](double v) { return v >= 1e20 ? 1e20 : v <= -1e20 ? -1e20 : v; };
    for (std::int64_t k = 0; k < n; ++k)
        if (!fuzz_same_number(side(a[k]), side(b[k]))) return false;
    return true;
}

inline std::int64_t fuzz_count_rows(const row_collector* rc) { return rc != nullptr ? rc->count : 0; }

// A file written from what was read must read back to as many rows,
// columns, nonzeros, sets and side rows: a writer or reader that drops a
// part of the model loses data without telling. exact: also the same
// numbers, senses and types in the same places (the formats whose writer
// keeps the order of the columns).
inline bool fuzz_same_model(const problem_file_data& a, const problem_file_data& b, bool exact) {
    // Sets without a single member constrain nothing; a file whose sets are
    // all empty may read back without them.
    const bool empty_sets = a.nsos_members == 0 && b.nsos_members == 0;
    if (a.ncols != b.ncols || a.nrows != b.nrows || (a.nsos != b.nsos && !empty_sets) ||
        a.nsos_members != b.nsos_members ||
        a.npwl != b.npwl || fuzz_count_rows(a.usercuts) != fuzz_count_rows(b.usercuts) ||
        fuzz_count_rows(a.lazy) != fuzz_count_rows(b.lazy) ||
        fuzz_count_rows(a.indicators) != fuzz_count_rows(b.indicators))
        return false;
    // Explicit zeros may stay or go (a sum of terms that cancel is kept as a
    // zero, a written zero coefficient is dropped); every other entry counts.
    auto nonzeros = [](const problem_file_data& d) {
        std::int64_t n = 0;
        for (int j = 0; d.matcnt != nullptr && j < d.ncols; ++j)
            for (std::int64_t k = d.matbeg[j]; k < d.matbeg[j] + d.matcnt[j]; ++k) n += d.matval[k] != 0.0;
        return n;
    };
    if (nonzeros(a) != nonzeros(b)) return false;
    if (!exact) return true;
    // A maximization may be written as the minimization of the negated
    // objective: the products of sense and objective must agree.
    for (int j = 0; j < a.ncols; ++j)
        if (!fuzz_same_number(a.objsense * a.obj[j], b.objsense * b.obj[j])) return false;
    if (!fuzz_same_bounds(a.lb, b.lb, a.ncols) || !fuzz_same_bounds(a.ub, b.ub, a.ncols) ||
        !fuzz_same_numbers(a.rhs, b.rhs, a.nrows))
        return false;
    if (a.nrows > 0 && (a.sense == nullptr) != (b.sense == nullptr)) return false;
    if (a.sense != nullptr && b.sense != nullptr && std::memcmp(a.sense, b.sense, static_cast<std::size_t>(a.nrows)) != 0)
        return false;
    for (int j = 0; j < a.ncols; ++j) {
        const int n = a.matcnt[j];
        if (n != b.matcnt[j]) return false;
        for (int k = 0; k < n; ++k)
            if (a.matind[a.matbeg[j] + k] != b.matind[b.matbeg[j] + k] ||
                !fuzz_same_number(a.matval[a.matbeg[j] + k], b.matval[b.matbeg[j] + k]))
                return false;
    }
    return true;
}

inline void fuzz_append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

}  // namespace zelmo
