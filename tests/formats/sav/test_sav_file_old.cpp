// The older SAV layout: fixtures written here by a small writer of that
// layout, in either byte order and with several signatures, read through
// the reading core; files whose sizes, offsets or names lie are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "env/params.hpp"
#include "formats/sav/sav_file.hpp"
#include "io/problem_file.hpp"
#include "formats/mps/mps_test_util.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"

namespace zelmo {
namespace {

// Writes numbers in the host's order or reversed.
struct old_writer {
    bool reversed;
    std::string out;
    void raw(const void* p, std::size_t n, bool number) {
        std::string b(static_cast<const char*>(p), n);
        if (number && reversed) b.assign(b.rbegin(), b.rend());
        out += b;
    }
    void i32(std::int32_t v) { raw(&v, 4, true); }
    void dbl(double v) { raw(&v, 8, true); }
    void text(const std::string& t) {
        if (t.empty()) {
            out.push_back('\0');
            return;
        }
        out.push_back(static_cast<char>(t.size() + 1));
        out += t;
        out.push_back('\0');
    }
    void bytes(const std::string& b) { out += b; }
};

// A fixture: 3 columns, 2 rows, names in ISO-8859-1, a basis, and the
// blocks its signature announces.
struct fixture {
    std::string signature = "ZELMO";
    bool reversed = false;
    std::int32_t colspace = 3, nzspace = 4;
    std::vector<std::int32_t> beg = {0, 2, 3};
    std::vector<std::int32_t> ind = {0, 1, 0, 1};
    std::int32_t sense = 1;
    std::vector<std::int32_t> col_offsets = {0, 5, 7};
    std::string col_store = std::string("caf\xe9\0y\0z", 9);  // "café", "y", "z"
    std::int32_t nsos = 1;
    std::int32_t count_cut = 0;  // truncation: drop this many bytes at the end
    bool user_cut = true;        // the cut block holds one user cut
    bool diagonal = true;        // the quadratic block holds a diagonal
    std::int32_t nqc = 0;        // quadratic constraints in their block
    bool qc_names = true;        // W: a name table follows the constraints
    std::int32_t ind_end = 3;    // end of the second indicator's entries
    std::int32_t sos_names = 1;  // names in the set name table
};

// A name table of the older layout over names in ISO-8859-1.
void old_names(old_writer& w, const std::vector<std::string>& names) {
    std::string data;
    std::vector<std::int32_t> offsets;
    for (const std::string& n : names) {
        offsets.push_back(static_cast<std::int32_t>(data.size()));
        data += n;
        data.push_back('\0');
    }
    w.i32(1);  // present
    w.i32(1), w.i32(10), w.i32(100);
    w.i32(static_cast<std::int32_t>(names.size()));
    w.i32(static_cast<std::int32_t>(data.size()));
    w.i32('s'), w.i32(1), w.i32(0);
    for (std::int32_t o : offsets) w.i32(o);
    w.bytes(data);
}

std::string build(const fixture& f) {
    old_writer w{f.reversed, {}};
    w.text(f.signature);
    w.text("");
    w.text("cost");
    w.text("a");
    w.text("b");
    w.text("c");
    const std::string row_store("r1\0r2\0", 6);
    const std::int32_t head[13] = {1, 1, 1, 1, 0, 3, 2, 0, f.sense, f.colspace, 2, f.nzspace, 0};
    for (std::int32_t v : head) w.i32(v);
    w.i32(0);  // group items
    w.i32(static_cast<std::int32_t>(f.col_store.size()));
    w.i32(6);
    w.i32(0);
    // A lying space gets a short file: the reader must find the end.
    const int xs = std::min(f.colspace, 8);
    for (int j = 0; j < xs; ++j) w.dbl(j + 1.5);  // objective
    w.dbl(4.0), w.dbl(-2.0);                              // rhs
    for (int j = 0; j < xs; ++j) w.dbl(0.0);      // lb
    for (int j = 0; j < xs; ++j) w.dbl(10.0 + j);  // ub
    for (int k = 0; k < f.nzspace; ++k) w.dbl(k + 1.0);   // values
    w.bytes("LR");
    for (int j = 0; j < xs; ++j) w.i32(j < 3 ? f.beg[j] : 0);
    const std::int32_t cnt[3] = {2, 1, 1};
    for (int j = 0; j < xs; ++j) w.i32(j < 3 ? cnt[j] : 0);
    for (int k = 0; k < f.nzspace; ++k) w.i32(k < 4 ? f.ind[k] : 0);
    w.dbl(0.0), w.dbl(3.0);  // ranges
    // group block: ngroup 0, items 0: nothing
    for (std::int32_t o : f.col_offsets) w.i32(o);
    w.bytes(f.col_store);
    w.i32(0), w.i32(3);
    w.bytes(row_store);
    // group names: none, store of 0
    w.i32(1), w.i32(0), w.i32(2);  // column statuses
    w.i32(0), w.i32(1);            // row statuses
    const std::size_t n = f.signature.size();
    if (n >= 8 && f.signature.compare(5, 3, "MIP") == 0) {
        const bool old_sos = f.signature.compare(n - 3, 3, "2.0") == 0;
        w.i32(1);  // has types
        if (!old_sos) w.i32(0);
        w.i32(f.nsos);
        w.i32(2 * f.nsos);
        w.bytes(std::string("CIB").substr(0, static_cast<std::size_t>(xs)) +
                std::string(static_cast<std::size_t>(std::max(xs - 3, 0)), 'C'));
        w.bytes(std::string(static_cast<std::size_t>(f.nsos), '1'));
        for (int k = 0; k < f.nsos; ++k) w.i32(2 * k);
        if (old_sos) {
            for (int k = 0; k < f.nsos; ++k) w.i32(0);
        } else {
            for (int k = 0; k < f.nsos; ++k) w.i32(0), w.i32(2);
            for (int k = 0; k < f.nsos; ++k) w.dbl(1.0), w.dbl(2.0);
        }
        if (n >= 9 && f.signature[8] == 'Q') {
            if (f.diagonal) {
                w.i32(3), w.i32(0);  // a diagonal of three values
                w.dbl(1.0), w.dbl(2.0), w.dbl(3.0);
            } else {
                w.i32(0), w.i32(0);
            }
            if (n >= 10 && f.signature[9] == 'C') {
                w.i32(1), w.i32(1), w.i32(2);  // one user cut x + z <= 5
                w.dbl(5.0);
                w.bytes("L");
                w.i32(0);
                w.i32(0), w.i32(2);
                w.dbl(1.0), w.dbl(1.0);
                if (!f.user_cut) {
                    // Rewrite the block as absent: present 0, then the rest.
                    w.out.resize(w.out.size() - (3 * 4 + 8 + 1 + 4 + 8 + 2 * 8));
                    w.i32(0), w.i32(0), w.i32(0);
                }
                w.i32(0), w.i32(0), w.i32(0);  // no lazy constraints
                if (n >= 11 && f.signature[10] == 'Q') {
                    w.i32(1), w.i32(f.qc_names ? 1 : 0), w.i32(f.nqc);
                    for (int k = 0; k < f.nqc; ++k) {
                        w.i32(1), w.i32(1), w.dbl(2.0), w.i32('L');
                        w.i32(0), w.dbl(1.0);             // x
                        w.i32(1), w.i32(1), w.dbl(1.0);   // y * y
                    }
                    std::vector<std::string> qn;
                    for (int k = 0; k < f.nqc; ++k) qn.push_back("q" + std::to_string(k));
                    if (f.qc_names) old_names(w, qn);
                    if (std::atoi(f.signature.c_str() + n - 6) >= 920) {
                        if (f.user_cut) old_names(w, {"cut\xe9"});
                        else w.i32(0);
                        w.i32(0);  // lazy block absent: its word alone
                        // Two indicators: on column z, x + y <= 3 complemented,
                        // and one without column over y, with a slot
                        // between them that is dropped.
                        w.i32(1), w.i32(2), w.i32(4);
                        w.i32(2), w.i32(-1);
                        w.i32(-2), w.i32(3);
                        w.dbl(3.0), w.dbl(-1.0);
                        w.bytes("LG");
                        w.i32(0), w.i32(3);
                        w.i32(2), w.i32(f.ind_end + 1);
                        w.i32(0), w.i32(1), w.i32(2), w.i32(1);
                        w.dbl(1.0), w.dbl(1.0), w.dbl(9.0), w.dbl(0.5);
                        old_names(w, {"i\xe9", "plain"});
                        std::vector<std::string> sn;
                        for (int k = 0; k < f.sos_names; ++k) sn.push_back("s\xe9t");
                        old_names(w, sn);
                    }
                }
            }
        }
    }
    return w.out.substr(0, w.out.size() - static_cast<std::size_t>(f.count_cut));
}

struct problem_holder {
    zlmenv* env;
    zlmlp* lp = nullptr;
    explicit problem_holder(zlmenv* e) : env(e) {
        int st = 0;
        lp = lp_create(env, &st, "p");
    }
    ~problem_holder() { lp_free(env, &lp); }
};

int read_bytes(zlmenv* env, zlmlp* lp, const std::string& bytes) {
    return io_readcopyprob_mem(env, lp, "old.sav", bytes.data(), static_cast<std::int64_t>(bytes.size()), "SAV");
}

TEST(SavFileOld, FixturesReadInEitherByteOrder) {
    struct row {
        const char* signature;
        bool reversed;
        int reverse_param;
        bool mip;
        int nsos;
        const char* warnings;
    };
    const char* old_sos = "File 'old.sav' has old format SOS definitions.\nThey will be ignored.\n";
    const row rows[] = {
        {"ZELMO", false, 0, false, 0, ""},
        {"ZELMO", true, 0, false, 0, ""},
        {"ZELMO", true, 1, false, 0, ""},
        {"ZELMO", false, 1, false, 0, ""},
        {"ZELMOMIP 12.7", true, 0, true, 1, ""},
        {"ZELMOMIP 2.0", false, 0, true, 0, old_sos},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.signature) + (r.reversed ? " reversed" : " native") +
                     (r.reverse_param ? " param" : ""));
        mpstest::captured_env env;
        ASSERT_EQ(param_set_int(env.get(), 1032, r.reverse_param), 0);
        problem_holder p(env.get());
        fixture f;
        f.signature = r.signature;
        f.reversed = r.reversed;
        ASSERT_EQ(read_bytes(env.get(), p.lp, build(f)), 0) << env.errors;
        const lp_data* d = p.lp->data;
        ASSERT_EQ(d->ncols, 3);
        ASSERT_EQ(d->nrows, 2);
        EXPECT_EQ(d->obj[2], 3.5);
        EXPECT_EQ(d->ub[1], 11.0);
        EXPECT_EQ(d->rhs[1], -2.0);
        EXPECT_EQ(d->sense[1], 'R');
        ASSERT_NE(d->rngval, nullptr);
        EXPECT_EQ(d->rngval[1], 3.0);
        EXPECT_EQ(d->matcnt[0], 2);
        EXPECT_EQ(d->matval[d->matbeg[2]], 4.0);
        EXPECT_STREQ(d->objname, "cost");
        EXPECT_STREQ(d->colname[0], "caf\xc3\xa9");  // NFC UTF-8
        EXPECT_STREQ(d->rowname[1], "r2");
        ASSERT_TRUE(lp_has_basis(p.lp));
        EXPECT_EQ(p.lp->basis->cstat[2], 2);
        EXPECT_EQ(d->ctype != nullptr, r.mip);
        if (r.mip) { EXPECT_EQ(std::string(d->ctype, 3), "CIB"); }
        const std::string w = env.warnings;
        EXPECT_NE(w.find(r.warnings), std::string::npos) << w;
    }
}

TEST(SavFileOld, LyingFilesAreRefused) {
    struct row {
        const char* what;
        void (*change)(fixture&);
        int status;
    };
    const row rows[] = {
        {"column space below the columns", [](fixture& f) { f.colspace = 2; }, 1561},
        {"begin beyond the nonzeros", [](fixture& f) { f.beg = {0, 2, 4}; }, 1561},
        {"row index out of range", [](fixture& f) { f.ind = {0, 2, 0, 1}; }, 1561},
        {"name offset outside the store", [](fixture& f) { f.col_offsets = {0, 5, 90}; }, 1561},
        {"negative name offset", [](fixture& f) { f.col_offsets = {-1, 5, 7}; }, 1561},
        {"store without the last NUL", [](fixture& f) { f.col_store = std::string("caf\xe9\0y\0zz", 9); }, 1561},
        {"huge space, short data", [](fixture& f) { f.colspace = 0x7FFFFFF0; }, 1561},
        {"truncated", [](fixture& f) { f.count_cut = 3; }, 1561},
        {"sense in neither order", [](fixture& f) { f.sense = 7; }, 1563},
        {"another product word", [](fixture& f) { f.signature = "OTHER"; }, 1560},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mpstest::captured_env env;
        problem_holder p(env.get());
        fixture f;
        f.signature = "ZELMOMIP 12.7";
        r.change(f);
        EXPECT_EQ(std::abs(read_bytes(env.get(), p.lp, build(f))), r.status);
        EXPECT_EQ(p.lp->data->ncols, 0);
    }
}

int read_record(zlmenv* env, const std::string& bytes, problem_file_data* d) {
    io_stream* s = nullptr;
    static const char kEmpty = 0;
    int st = io_open_stream(env_alloc_of(env), nullptr, nullptr, bytes.empty() ? &kEmpty : bytes.data(), nullptr,
                            nullptr, nullptr, nullptr, nullptr, bytes.size(), nullptr, kNoEncoding, kCompressPlain,
                            &s);
    if (st != 0) return st;
    *d = problem_file_data{};
    st = sav_read_problem(env, "old.sav", s, d);
    io_stream_close(env_alloc_of(env), &s);
    return st;
}

// The quadratic-objective and cut blocks, into the reader's record (the
// problem takes them once their areas exist); every cut of the file fails
// without a crash and leaves an empty record.
TEST(SavFileOld, QuadraticAndCutBlocksAndEveryTruncation) {
    mpstest::captured_env env;
    fixture f;
    f.signature = "ZELMOMIPQC 900";
    f.reversed = true;
    const std::string all = build(f);
    problem_file_data d{};
    ASSERT_EQ(read_record(env.get(), all, &d), 0) << env.errors;
    EXPECT_EQ(d.qnz, 3);
    EXPECT_EQ(d.qmatbeg, nullptr);
    ASSERT_NE(d.qsep, nullptr);
    EXPECT_EQ(d.qsep[2], 3.0);
    ASSERT_NE(d.usercuts, nullptr);
    EXPECT_EQ(d.usercuts->count, 1);
    EXPECT_EQ(d.usercuts->rhs[0], 5.0);
    EXPECT_EQ(d.lazy, nullptr);
    EXPECT_EQ(d.nsos, 1);
    io_free_problem_data(env.get(), &d);
    for (std::size_t n = 0; n < all.size(); ++n) {
        EXPECT_NE(read_record(env.get(), all.substr(0, n), &d), 0) << n;
        EXPECT_EQ(d.obj, nullptr) << n;
        io_free_problem_data(env.get(), &d);
    }
}

// Version 920 of the layout: the quadratic-constraint block, the names of
// the cuts, the indicator block and the set names, in either byte order.
TEST(SavFileOld, NamesIndicatorsAndQuadraticConstraintBlocksOfVersion920) {
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "native");
        mpstest::captured_env env;
        fixture f;
        f.signature = "ZELMOMIPQCQ 000920";
        f.reversed = reversed;
        problem_file_data d{};
        const std::string all = build(f);
        ASSERT_EQ(read_record(env.get(), all, &d), 0) << env.errors;
        ASSERT_NE(d.usercuts, nullptr);
        ASSERT_NE(d.usercuts->names, nullptr);
        EXPECT_STREQ(d.usercuts->names[0], "cut\xc3\xa9");
        ASSERT_NE(d.indicators, nullptr);
        const row_collector& ic = *d.indicators;
        ASSERT_EQ(ic.count, 2);
        EXPECT_EQ(ic.ind_column[1], -1);
        EXPECT_EQ(ic.ind_type[0], -2);
        EXPECT_EQ(ic.begin[1], 2);  // the unused slot is gone
        EXPECT_EQ(ic.begin[2], 3);
        EXPECT_EQ(ic.index[2], 1);
        EXPECT_EQ(ic.value[2], 0.5);
        EXPECT_STREQ(ic.names[0], "i\xc3\xa9");
        ASSERT_NE(d.sos_name, nullptr);
        EXPECT_STREQ(d.sos_name[0], "s\xc3\xa9t");
        io_free_problem_data(env.get(), &d);
        for (std::size_t n = 0; n < all.size(); n += 3) {
            EXPECT_NE(read_record(env.get(), all.substr(0, n), &d), 0) << n;
            EXPECT_EQ(d.indicators, nullptr) << n;
            io_free_problem_data(env.get(), &d);
        }
    }
    // Without cuts and quadratic terms the problem takes the indicators and
    // the set names.
    mpstest::captured_env env;
    problem_holder p(env.get());
    fixture f;
    f.signature = "ZELMOMIPQCQ 000920";
    f.user_cut = false;
    f.diagonal = false;
    ASSERT_EQ(read_bytes(env.get(), p.lp, build(f)), 0) << env.errors;
    ASSERT_NE(p.lp->data->sos, nullptr);
    ASSERT_NE(p.lp->data->sos->names, nullptr);
    EXPECT_STREQ(names_get(p.lp->data->sos->names, 0), "s\xc3\xa9t");
    EXPECT_EQ(ind_count(env.get(), p.lp), 2);
    EXPECT_STREQ(ind_name(env.get(), p.lp, 1), "plain");
    // Before 920 nothing follows the quadratic constraints.
    problem_file_data d{};
    f.signature = "ZELMOMIPQCQ 000910";
    std::string early = build(f);
    ASSERT_EQ(read_record(env.get(), early, &d), 0) << env.errors;
    EXPECT_EQ(d.indicators, nullptr);
    io_free_problem_data(env.get(), &d);
    // Lies and what the library cannot keep.
    struct row {
        const char* what;
        void (*change)(fixture&);
        int status;
    };
    const row rows[] = {
        {"indicator end beyond the entries", [](fixture& g) { g.ind_end = 4; }, 1561},
        {"set names for another count", [](fixture& g) { g.sos_names = 2; }, 1561},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fixture g;
        g.signature = "ZELMOMIPQCQ 000920";
        r.change(g);
        EXPECT_EQ(std::abs(read_record(env.get(), build(g), &d)), r.status);
        EXPECT_EQ(d.obj, nullptr);
        io_free_problem_data(env.get(), &d);
    }
}

// The quadratic-constraint block reaches the problem in either byte order,
// with its name table or, for W = 0, under default names, and the blocks
// after it are still read.
TEST(SavFileOld, QuadraticConstraintBlockReachesTheProblem) {
    for (const bool reversed : {false, true})
    for (const bool named : {true, false}) {
        SCOPED_TRACE(std::string(reversed ? "reversed" : "native") + (named ? ", named" : ", W = 0"));
        mpstest::captured_env env;
        problem_holder p(env.get());
        fixture f;
        f.signature = "ZELMOMIPQCQ 000920";
        f.reversed = reversed;
        f.user_cut = false;
        f.diagonal = false;
        f.nqc = 2;
        f.qc_names = named;
        ASSERT_EQ(read_bytes(env.get(), p.lp, build(f)), 0) << env.errors;
        ASSERT_NE(p.lp->qconstrs, nullptr);
        ASSERT_EQ(p.lp->qconstrs->count, 2);
        for (int k = 0; k < 2; ++k) {
            const qconstr* q = p.lp->qconstrs->items[k];
            EXPECT_EQ(q->sense, 'L');
            EXPECT_EQ(q->rhs, 2.0);
            ASSERT_EQ(q->lin_count, 1);
            EXPECT_EQ(q->lin_ind[0], 0);
            ASSERT_EQ(q->quad_count, 1);
            EXPECT_EQ(q->quad_row[0], 1);
            EXPECT_EQ(q->quad_col[0], 1);
            const char* want = named ? (k == 0 ? "q0" : "q1") : (k == 0 ? "q1" : "q2");
            EXPECT_STREQ(qcp_get_qconstr_name(env.get(), p.lp, k), want);
        }
        EXPECT_EQ(qcp_has_qconstr_names(p.lp), named ? 1 : 0);
        EXPECT_EQ(ind_count(env.get(), p.lp), 2);
    }
}

// A tag-length file forced to the older reader is not a SAV file to it.
TEST(SavFileOld, VersionZeroSendsTagLengthFilesToTheOlderReader) {
    mpstest::captured_env env;
    problem_holder a(env.get()), b(env.get());
    std::string bytes;
    struct sink {
        static void put(void* h, const char* t) { static_cast<std::string*>(h)->append(t); }
    };
    char tmpl[] = "/tmp/zlm_sav_old_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string file = dir + "/a.sav";
    ASSERT_EQ(sav_write_problem_file(env.get(), a.lp, file.c_str()), 0);
    setenv("ZELMO_SAVFILE_VERSION", "0", 1);
    const int st = io_readcopyprob(env.get(), b.lp, file.c_str(), nullptr);
    unsetenv("ZELMO_SAVFILE_VERSION");
    EXPECT_EQ(st, -1560);
    EXPECT_NE(env.errors.find("is not a SAV file"), std::string::npos) << env.errors;
    EXPECT_EQ(io_readcopyprob(env.get(), b.lp, file.c_str(), nullptr), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace zelmo
