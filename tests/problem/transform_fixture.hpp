// Shared by the tests of whole-problem transforms (packing, perturbation,
// permutation): a plain description of a problem, building a stored problem
// from it with room to grow, reading one back, and netlib models as such
// descriptions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "env/env.hpp"
#include "formats/mps/mps.hpp"
#include "io/io.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"

namespace zelmo::test {

// Keeps an LP in ordinary vectors and converts between that form and a stored problem.
// Descriptions come from small_problem or read_netlib; build_problem copies one into arrays from
// the environment's allocator and creates the stored problem, and read_back turns a stored problem
// into a description again, so that expect_same can compare the states before and after a
// transform. An empty optional field stands for a null array in both directions.
struct lp_spec {
    std::string name = "p";
    int objsense = 1;
    double objoffset = 0.0;
    std::string objname;  // empty: none
    std::vector<double> obj, lb, ub, rhs, rngval;  // rngval empty: none
    std::string sense;
    std::string ctype;  // empty: none
    std::vector<std::vector<std::pair<int, double>>> cols;  // entries in stored order
    std::vector<std::string> colnames, rownames;            // empty: none

    // The sizes follow from obj and rhs alone. The other vectors that are in use must match them,
    // since build_problem copies n or m items from each.
    int ncols() const { return static_cast<int>(obj.size()); }
    int nrows() const { return static_cast<int>(rhs.size()); }
};

// The block has room for cap items, of which the first n are filled, so cap must be at least n.
// The bytes are copied with memcpy, which limits T to trivially copyable types.
template <class T>
T* copy_into(mem_allocator* a, const T* src, std::int64_t n, std::int64_t cap) {
    T* p = blk_calloc<T>(a, cap);
    // An empty vector may return a null data(), which memcpy does not accept even for zero bytes.
    if (n > 0) std::memcpy(p, src, sizeof(T) * static_cast<std::size_t>(n));
    return p;
}

// Packs the names back to back in one block and points ptrs into it; cap must cover the number of
// names. For "x" and "yy" the offsets are 0 and 2, and size is 1 + 2 + 3 = 6.
inline void names_into(mem_allocator* a, const std::vector<std::string>& names, std::int64_t cap,
                       char*** ptrs, char** store, std::int64_t* size) {
    // Starting at 1 keeps the block from having zero length when there are no names.
    std::int64_t bytes = 1;
    for (const auto& s : names) bytes += static_cast<std::int64_t>(s.size()) + 1;
    *ptrs = blk_calloc<char*>(a, cap);
    *store = blk_calloc<char>(a, bytes);
    std::int64_t at = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        (*ptrs)[i] = *store + at;
        std::memcpy(*store + at, names[i].c_str(), names[i].size() + 1);
        at += static_cast<std::int64_t>(names[i].size()) + 1;
    }
    *size = bytes;
}

// A stored problem holding the description, with spare room of `extra`
// columns, rows and entries.
inline zlmlp* build_problem(zlmenv* env, const lp_spec& s, int extra = 3) {
    mem_allocator* a = env_allocator(env);
    const int n = s.ncols();
    const int m = s.nrows();
    std::int64_t nnz = 0;
    for (const auto& c : s.cols) nnz += static_cast<std::int64_t>(c.size());
    const int colcap = n + m + extra;  // room for range columns
    const int rowcap = m + extra;
    // Leaves room for one more entry per row, to go with the range columns. For small_problem with
    // extra = 3 the capacities are 12 columns, 7 rows and 8 + 4 + 3 = 15 entries.
    const std::int64_t nzcap = nnz + m + extra;
    char* name = copy_into(a, s.name.c_str(), static_cast<std::int64_t>(s.name.size()) + 1,
                           static_cast<std::int64_t>(s.name.size()) + 1);
    double* obj = copy_into(a, s.obj.data(), n, colcap);
    double* lb = copy_into(a, s.lb.data(), n, colcap);
    double* ub = copy_into(a, s.ub.data(), n, colcap);
    double* rhs = copy_into(a, s.rhs.data(), m, rowcap);
    char* sense = copy_into(a, s.sense.data(), m, rowcap);
    double* rng = s.rngval.empty() ? nullptr : copy_into(a, s.rngval.data(), m, rowcap);
    char* ctype = s.ctype.empty() ? nullptr : copy_into(a, s.ctype.data(), n, colcap);
    auto* beg = blk_calloc<std::int64_t>(a, colcap);
    auto* cnt = blk_calloc<std::int32_t>(a, colcap);
    auto* ind = blk_calloc<std::int32_t>(a, nzcap);
    auto* val = blk_calloc<double>(a, nzcap);
    std::int64_t at = 0;
    for (int j = 0; j < n; ++j) {
        // Columns are packed without gaps, and an empty one shares its start with the next: the
        // counts 2, 2, 0, 3, 1 of small_problem give the starts 0, 2, 4, 4, 7.
        beg[j] = at;
        cnt[j] = static_cast<std::int32_t>(s.cols[j].size());
        for (const auto& [r, v] : s.cols[j]) {
            ind[at] = r;
            val[at++] = v;
        }
    }
    char** cn = nullptr;
    char* cs = nullptr;
    char** rn = nullptr;
    char* rs = nullptr;
    std::int64_t csz = 0, rsz = 0;
    if (!s.colnames.empty()) names_into(a, s.colnames, colcap, &cn, &cs, &csz);
    if (!s.rownames.empty()) names_into(a, s.rownames, rowcap, &rn, &rs, &rsz);
    int status = -1;
    // The arrays are handed over by the address of each pointer, and nothing in this function
    // frees them afterwards.
    zlmlp* lp = lp_create_from_arrays(env, &status, &name, n, m, s.objsense, &obj, &rhs, &sense, &beg,
                                      &cnt, &ind, &val, &lb, &ub, &rng, &cn, &cs, &rn, &rs, colcap,
                                      rowcap, nzcap, csz, rsz, &ctype);
    // An ASSERT would not compile here, because gtest's fatal checks need a function returning
    // void. A null problem is therefore passed on to the caller.
    EXPECT_EQ(status, 0);
    if (lp != nullptr) {
        // The objective's constant and name are not among the creation arguments, so they are set
        // on the finished problem.
        lp->data->objoffset = s.objoffset;
        if (!s.objname.empty())
            lp->data->objname = copy_into(a, s.objname.c_str(),
                                          static_cast<std::int64_t>(s.objname.size()) + 1,
                                          static_cast<std::int64_t>(s.objname.size()) + 1);
    }
    return lp;
}

// The caller's part of a stored problem, read back.
inline lp_spec read_back(const zlmlp* lp) {
    lp_spec s;
    const lp_data* d = lp->data;
    // A null name and an empty one read back alike, so expect_same cannot tell them apart.
    s.name = d->name != nullptr ? d->name : "";
    s.objsense = d->objsense;
    s.objoffset = d->objoffset;
    if (d->objname != nullptr) s.objname = d->objname;
    s.obj.assign(d->obj, d->obj + d->ncols);
    s.lb.assign(d->lb, d->lb + d->ncols);
    s.ub.assign(d->ub, d->ub + d->ncols);
    s.rhs.assign(d->rhs, d->rhs + d->nrows);
    s.sense.assign(d->sense, d->sense + d->nrows);
    if (d->rngval != nullptr) s.rngval.assign(d->rngval, d->rngval + d->nrows);
    if (d->ctype != nullptr) s.ctype.assign(d->ctype, d->ctype + d->ncols);
    s.cols.resize(static_cast<std::size_t>(d->ncols));
    // Each column is walked by its own start and count, so gaps between columns do not matter,
    // while the order of entries within a column is kept.
    for (int j = 0; j < d->ncols; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
            s.cols[j].emplace_back(d->matind[p], d->matval[p]);
    if (lp_has_col_names(lp))
        for (int j = 0; j < d->ncols; ++j) s.colnames.emplace_back(d->colname[j]);
    if (lp_has_row_names(lp))
        for (int i = 0; i < d->nrows; ++i) s.rownames.emplace_back(d->rowname[i]);
    return s;
}

// Bit-for-bit equality of every field, with the first difference named.
inline void expect_same(const lp_spec& x, const lp_spec& y) {
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.objsense, y.objsense);
    EXPECT_EQ(x.objoffset, y.objoffset);
    EXPECT_EQ(x.objname, y.objname);
    // The doubles in these vectors are compared with ==, without tolerance: 0.0 equals -0.0, and a
    // NaN differs even from itself.
    EXPECT_EQ(x.obj, y.obj);
    EXPECT_EQ(x.lb, y.lb);
    EXPECT_EQ(x.ub, y.ub);
    EXPECT_EQ(x.rhs, y.rhs);
    EXPECT_EQ(x.rngval, y.rngval);
    EXPECT_EQ(x.sense, y.sense);
    EXPECT_EQ(x.ctype, y.ctype);
    EXPECT_EQ(x.colnames, y.colnames);
    EXPECT_EQ(x.rownames, y.rownames);
    // This check has to be fatal, as the loop below indexes both lists by the size of the first.
    ASSERT_EQ(x.cols.size(), y.cols.size());
    // Pairs are compared in sequence, so the same entries in another order count as a difference.
    for (std::size_t j = 0; j < x.cols.size(); ++j) ASSERT_EQ(x.cols[j], y.cols[j]) << "column " << j;
}

// A small problem with every linear feature: a ranged row, names, integer
// columns, an objective name and constant, an empty column.
inline lp_spec small_problem() {
    lp_spec s;
    s.name = "small";
    s.objsense = -1;
    s.objoffset = 2.5;
    s.objname = "profit";
    s.obj = {1.0, -2.0, 0.0, 4.5, 3.0};
    s.lb = {0.0, -1.0, -kInfBound, 1.0, 0.0};
    s.ub = {10.0, 1.0, kInfBound, 7.0, 1.0};
    s.rhs = {4.0, -3.0, 2.0, 8.0};
    s.sense = "LGRE";
    // Only row 2, the one with sense 'R', has a nonzero range; the array still needs a value for
    // every row.
    s.rngval = {0.0, 0.0, 5.0, 0.0};
    s.ctype = "CICBC";
    s.cols = {{{0, 1.0}, {2, 2.0}}, {{1, -1.0}, {3, 0.5}}, {}, {{0, 3.0}, {1, 1.5}, {3, -2.0}},
              {{2, 7.0}}};
    s.colnames = {"x", "yy", "empty", "z_long_name", "w"};
    s.rownames = {"cap", "demand", "band", "balance"};
    return s;
}

// Probes a single model, so true says only that this file opens; callers still need the result of
// read_netlib for the model they want.
inline bool have_netlib() {
    std::FILE* f = std::fopen((std::string(ZELMO_TEST_DATA) + "/netlib/afiro.mps.gz").c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// A netlib model as a description; false when it cannot be read.
inline bool read_netlib(zlmenv* env, const std::string& model, lp_spec* out) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + model + ".mps.gz";
    io_stream* st = nullptr;
    if (io_open_stream(env_alloc_of(env), env, path.c_str(), nullptr, nullptr, nullptr, nullptr, "rb",
                       nullptr, 0, nullptr, kNoEncoding, kCompressAuto, &st) != 0)
        return false;
    mps_read_result r{};
    const int rc = mps_read_full(env, path.c_str(), st, &r);
    // Closing before rc is tested covers both outcomes of the read. On either failure *out keeps
    // its old content.
    io_stream_close(env_alloc_of(env), &st);
    if (rc != 0) return false;
    const problem_file_data& d = r.data;
    lp_spec& s = *out;
    // Clears what an earlier model left in *out, since optional fields are assigned only when the
    // file has them and ctype is not assigned at all.
    s = lp_spec{};
    s.name = model;
    s.objsense = d.objsense;
    s.objoffset = d.objconst;
    if (d.objname != nullptr) s.objname = d.objname;
    s.obj.assign(d.obj, d.obj + d.ncols);
    s.lb.assign(d.lb, d.lb + d.ncols);
    s.ub.assign(d.ub, d.ub + d.ncols);
    // Bounds beyond kInfBound are pulled back to exactly that value, so an infinite lower bound
    // becomes -kInfBound. Finite bounds within the limit stay as read.
    for (double& v : s.lb) v = v < -kInfBound ? -kInfBound : v;
    for (double& v : s.ub) v = v > kInfBound ? kInfBound : v;
    s.rhs.assign(d.rhs, d.rhs + d.nrows);
    s.sense.assign(d.sense, d.sense + d.nrows);
    if (d.rngval != nullptr) s.rngval.assign(d.rngval, d.rngval + d.nrows);
    s.cols.resize(static_cast<std::size_t>(d.ncols));
    for (int j = 0; j < d.ncols; ++j)
        for (std::int64_t p = d.matbeg[j]; p < d.matbeg[j] + d.matcnt[j]; ++p)
            s.cols[j].emplace_back(d.matind[p], d.matval[p]);
    if (d.colname != nullptr)
        for (int j = 0; j < d.ncols; ++j) s.colnames.emplace_back(d.colname[j]);
    if (d.rowname != nullptr)
        for (int i = 0; i < d.nrows; ++i) s.rownames.emplace_back(d.rowname[i]);
    // d refers into r, so the result may be freed only once everything has been copied out.
    mps_read_result_free(env, &r);
    return true;
}

}  // namespace zelmo::test
