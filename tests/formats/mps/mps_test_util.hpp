// Shared by the MPS tests: an environment whose messages are captured, and
// reading MPS text held in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "formats/mps/mps.hpp"
#include "io/io.hpp"

namespace zelmo::mpstest {

// An environment whose error, warning and results channels write into
// strings the test can inspect.
class captured_env {
public:
    // Each channel gets its own string as the handle passed back to append, so errors, warnings
    // and results stay apart. When no environment comes back, the constructor stops early, get()
    // returns null and the destructor has nothing to close.
    captured_env() {
        int st = 0;
        env_ = env_open(&st);
        EXPECT_EQ(st, 0);
        if (env_ == nullptr) return;
        chan_add_func_dest(env_, env_->channel[kChanError], &errors, &append);
        chan_add_func_dest(env_, env_->channel[kChanWarning], &warnings, &append);
        chan_add_func_dest(env_, env_->channel[kChanResults], &results, &append);
    }
    // The body of a destructor runs before the members are destroyed, so the three strings still
    // exist while the environment closes and can take a last message.
    ~captured_env() {
        if (env_ != nullptr) env_close(&env_);
    }
    // The channels hold the addresses of this object's strings and the object owns the
    // environment; a copy would close the same environment a second time.
    captured_env(const captured_env&) = delete;
    captured_env& operator=(const captured_env&) = delete;
    zlmenv* get() const { return env_; }
    // Empties the strings but leaves the channels attached, so a test can drop the messages of one
    // step and search only those of the next.
    void clear() { errors.clear(), warnings.clear(), results.clear(); }

    std::string errors, warnings, results;

private:
    // Static because the channel takes a plain function pointer; the handle is the string address
    // registered in the constructor.
    static void append(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }
    zlmenv* env_ = nullptr;
};

// Reads text held in memory as the file `name` through read.
template <class Result>
int read_text_with(zlmenv* env, const std::string& text, const char* name,
                   int (*read)(zlmenv*, const char*, io_stream*, Result*), Result* out) {
    io_stream* s = nullptr;
    // An empty text is passed as the address of this zero byte with size 0, so the source pointer
    // is non-null even when there are no bytes.
    static const char kEmpty = 0;
    int st = io_open_stream(env_alloc_of(env), nullptr, nullptr, text.empty() ? &kEmpty : text.data(),
                            nullptr, nullptr, nullptr, nullptr, nullptr, text.size(), nullptr, kNoEncoding,
                            kCompressPlain, &s);
    if (st != 0) return st;
    st = read(env, name, s, out);
    // Closed whether or not the read worked. The close status is dropped, so the caller gets
    // exactly the reader's code, which the error tables compare.
    io_stream_close(env_alloc_of(env), &s);
    return st;
}

// Reads MPS text held in memory.
inline int read_mps_text(zlmenv* env, const std::string& text, mps_read_result* out) {
    return read_text_with(env, text, "test.mps", &mps_read_full, out);
}

// Opens a stream that appends everything written to *out.
inline int open_string_sink(zlmenv* env, std::string* out, io_stream** s) {
    // A static function of a local struct converts to the plain callback pointer the stream wants.
    // The string goes along as its handle, so *out must outlive the stream.
    struct sink {
        static void put(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }
    };
    return io_open_stream(env_alloc_of(env), nullptr, nullptr, nullptr, nullptr, &sink::put, nullptr, "w", nullptr,
                          0, out, kNoEncoding, kCompressPlain, s);
}

// Reads an MPS file (compressed or not).
inline int read_mps_file(zlmenv* env, const std::string& path, mps_read_result* out) {
    io_stream* s = nullptr;
    // With kCompressAuto the same call serves plain files and the .mps.gz models.
    int st = io_open_stream(env_alloc_of(env), env, path.c_str(), nullptr, nullptr, nullptr, nullptr, "rb",
                            nullptr, 0, nullptr, kNoEncoding, kCompressAuto, &s);
    if (st != 0) return st;
    st = mps_read_full(env, path.c_str(), s, out);
    io_stream_close(env_alloc_of(env), &s);
    return st;
}

// Writes a reader result as MPS text into a string.
inline int write_mps_text(zlmenv* env, const mps_read_result& r, int generic, std::string* out) {
    io_stream* s = nullptr;
    int st = open_string_sink(env, out, &s);
    if (st != 0) return st;
    mps_model m;
    mps_model_from_result(r, &m);
    st = mps_write_model(env, s, m, generic);
    int cst = io_stream_close(env_alloc_of(env), &s);
    // The first failure is the one reported: a close error shows only if the model was written
    // without one.
    return st != 0 ? st : cst;
}

// Every array of two reader results is the same (names, values bit for bit).
inline void expect_same_rows(const row_collector* a, const row_collector* b, bool indicator) {
    // After this check both are null or neither is, so testing a alone is enough below.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr) return;
    ASSERT_EQ(a->count, b->count);
    // begin holds count + 1 offsets, hence the <=. Once they all agree, the flat loop over the
    // entries covers the same range in both collectors.
    for (int i = 0; i <= a->count; ++i) {
        ASSERT_EQ(a->begin[i], b->begin[i]) << i;
    }
    for (std::int64_t k = 0; k < a->begin[a->count]; ++k) {
        EXPECT_EQ(a->index[k], b->index[k]);
        EXPECT_EQ(a->value[k], b->value[k]);
    }
    for (int i = 0; i < a->count; ++i) {
        EXPECT_EQ(a->sense[i], b->sense[i]);
        EXPECT_EQ(a->rhs[i], b->rhs[i]);
        EXPECT_STREQ(a->names[i], b->names[i]);
        // Cuts and lazy rows may have no indicator arrays, so these are read only when the caller
        // asks for them.
        if (indicator) {
            EXPECT_EQ(a->ind_column[i], b->ind_column[i]);
            EXPECT_EQ(a->ind_type[i], b->ind_type[i]);
        }
    }
}

inline void expect_same_problem(const mps_read_result& x, const mps_read_result& y) {
    const problem_file_data& a = x.data;
    const problem_file_data& b = y.data;
    // The sizes are fatal checks because the loops below index both problems by the counts of a;
    // going on after a mismatch could run past the arrays of b. Values use plain ==, with no
    // tolerance.
    ASSERT_EQ(a.ncols, b.ncols);
    ASSERT_EQ(a.nrows, b.nrows);
    EXPECT_EQ(a.objsense, b.objsense);
    EXPECT_EQ(a.objconst, b.objconst);
    EXPECT_STREQ(a.objname, b.objname);
    for (int j = 0; j < a.ncols; ++j) {
        EXPECT_EQ(a.obj[j], b.obj[j]) << j;
        EXPECT_EQ(a.lb[j], b.lb[j]) << j;
        EXPECT_EQ(a.ub[j], b.ub[j]) << j;
        EXPECT_STREQ(a.colname[j], b.colname[j]);
        // Start and length must agree before the entries are compared, since the range taken from
        // a also indexes b.
        ASSERT_EQ(a.matbeg[j], b.matbeg[j]);
        ASSERT_EQ(a.matcnt[j], b.matcnt[j]);
        for (std::int64_t k = a.matbeg[j]; k < a.matbeg[j] + a.matcnt[j]; ++k) {
            EXPECT_EQ(a.matind[k], b.matind[k]);
            EXPECT_EQ(a.matval[k], b.matval[k]);
        }
    }
    // A null ctype or rngval means the problem has no such array, so presence is compared before
    // contents.
    ASSERT_EQ(a.ctype == nullptr, b.ctype == nullptr);
    if (a.ctype != nullptr)
        for (int j = 0; j < a.ncols; ++j) {
            EXPECT_EQ(a.ctype[j], b.ctype[j]) << j;
        }
    ASSERT_EQ(a.rngval == nullptr, b.rngval == nullptr);
    for (int i = 0; i < a.nrows; ++i) {
        EXPECT_EQ(a.sense[i], b.sense[i]) << i;
        EXPECT_EQ(a.rhs[i], b.rhs[i]) << i;
        EXPECT_STREQ(a.rowname[i], b.rowname[i]);
        if (a.rngval != nullptr) {
            EXPECT_EQ(a.rngval[i], b.rngval[i]) << i;
        }
    }
    ASSERT_EQ(a.nsos, b.nsos);
    ASSERT_EQ(a.nsos_members, b.nsos_members);
    for (int k = 0; k < a.nsos; ++k) {
        EXPECT_EQ(a.sos_type[k], b.sos_type[k]);
        EXPECT_EQ(a.sos_beg[k], b.sos_beg[k]);
        EXPECT_STREQ(a.sos_name[k], b.sos_name[k]);
    }
    for (std::int64_t k = 0; k < a.nsos_members; ++k) {
        EXPECT_EQ(a.sos_ind[k], b.sos_ind[k]);
        EXPECT_EQ(a.sos_wt[k], b.sos_wt[k]);
    }
    ASSERT_EQ(a.qnz, b.qnz);
    for (int j = 0; j < a.ncols && a.qnz > 0; ++j) {
        ASSERT_EQ(a.qmatcnt[j], b.qmatcnt[j]);
        for (std::int64_t k = a.qmatbeg[j]; k < a.qmatbeg[j] + a.qmatcnt[j]; ++k) {
            EXPECT_EQ(a.qmatind[k], b.qmatind[k]);
            EXPECT_EQ(a.qmatval[k], b.qmatval[k]);
        }
    }
    // A fatal failure inside expect_same_rows ends only that helper; the comparison goes on here
    // with the next collector.
    expect_same_rows(a.usercuts, b.usercuts, false);
    expect_same_rows(a.lazy, b.lazy, false);
    expect_same_rows(a.indicators, b.indicators, true);
    ASSERT_EQ(a.npwl, b.npwl);
    for (int k = 0; k < a.npwl; ++k) {
        EXPECT_STREQ(a.pwl[k].name, b.pwl[k].name);
        EXPECT_STREQ(a.pwl[k].x_name, b.pwl[k].x_name);
        EXPECT_STREQ(a.pwl[k].y_name, b.pwl[k].y_name);
        EXPECT_EQ(a.pwl[k].slope_before, b.pwl[k].slope_before);
        EXPECT_EQ(a.pwl[k].slope_after, b.pwl[k].slope_after);
        ASSERT_EQ(a.pwl[k].count, b.pwl[k].count);
        for (int t = 0; t < a.pwl[k].count; ++t) {
            EXPECT_EQ(a.pwl[k].x[t], b.pwl[k].x[t]);
            EXPECT_EQ(a.pwl[k].y[t], b.pwl[k].y[t]);
        }
    }
    // Quadratic constraints sit beside data in the reader result, which is why this part goes
    // through x and y rather than a and b.
    ASSERT_EQ(x.nqc, y.nqc);
    for (int k = 0; k < x.nqc; ++k) {
        const mps_qconstr& p = x.qc[k];
        const mps_qconstr& q = y.qc[k];
        EXPECT_STREQ(p.name, q.name);
        EXPECT_EQ(p.sense, q.sense);
        EXPECT_EQ(p.rhs, q.rhs);
        ASSERT_EQ(p.linnz, q.linnz);
        for (int t = 0; t < p.linnz; ++t) {
            EXPECT_EQ(p.linind[t], q.linind[t]);
            EXPECT_EQ(p.linval[t], q.linval[t]);
        }
    }
}

// Opening models.tsv serves as the probe for the whole data set, letting tests skip instead of
// fail where it is not installed.
inline bool have_netlib() {
    std::FILE* f = std::fopen((std::string(ZELMO_TEST_DATA) + "/netlib/models.tsv").c_str(), "r");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

// A file that can't be opened gives an empty string, so a test that searches the result fails on
// the text it misses. Binary mode keeps the bytes as they are.
inline std::string slurp(const std::string& path) {
    std::string s;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return s;
    // Read in blocks: a file of 100000 bytes arrives as 65536 and 34464, and the next read returns
    // 0 and ends the loop.
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// Replaces a file of the same name. A failed open is silent here and shows up when the test reads
// the file.
inline void spit(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

inline std::string data_dir() {
    return std::string(ZELMO_TEST_DATA) + "/netlib";
}

}  // namespace zelmo::mpstest
