// The quadratic section [6] and the user-cut and lazy-constraint sections
// [13] and [14] of SAV files: round trips of the quadratic objective, the
// separable form, unscaled writing, the staged cut rows with their names,
// and damaged sections refused without touching the problem.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/sav/sav_file.hpp"
#include "io/problem_file.hpp"
#include "formats/mps/mps_test_util.hpp"
#include "formats/problem_test_util.hpp"
#include "mip/cut_sets.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"

namespace zelmo {
namespace {

using mpstest::problem_holder;
using mpstest::temp_dir;

// Binary mode keeps the bytes as they stand on disk, since the tests compare whole files byte by
// byte. A file that cannot be opened yields an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Output end of the encoder in memory: the user pointer is the std::string that collects the
// bytes. It reports every item as written and no error, so a failing write in these tests cannot
// come from the sink.
struct string_sink {
    static std::size_t put(const void* buf, std::size_t size, std::size_t count, void* user, int* error) {
        *error = 0;
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), size * count);
        return count;
    }
    static int flush(void*) { return 0; }
};

// Input end of the decoder in memory. The position at only moves forward, so each source serves
// one pass over its data.
struct string_source {
    std::string data;
    std::size_t at = 0;
    static std::size_t get(void* buf, std::size_t size, std::size_t count, void* user, int* error, int* at_end) {
        auto* s = static_cast<string_source*>(user);
        *error = 0;
        // A request beyond the end is cut to what is left: with 10 bytes of data, at = 8 and a
        // request for 4 single bytes, n is 2, at becomes 10 and the end flag is set by this same
        // call, not by the next one.
        const std::size_t n = std::min(size * count, s->data.size() - s->at);
        std::memcpy(buf, s->data.data() + s->at, n);
        s->at += n;
        *at_end = s->at == s->data.size();
        // The result counts items, not bytes, as fread does.
        return n / size;
    }
};

// Wraps whatever fill writes in the outer file section and returns the encoded bytes. The string
// is handed back only after the encoder is closed. The checks are EXPECT and not ASSERT because a
// fatal assertion needs a function that returns void.
template <class Fill>
std::string build_file(zlmenv* env, Fill fill) {
    std::string out;
    sav_encoder* enc = sav_encoder_create(&out, &string_sink::put, &string_sink::flush);
    sav_writer w;
    sav_writer_init(&w, enc, env);
    EXPECT_EQ(sav_open_section(&w, kSavTagFile), 0);
    fill(&w);
    EXPECT_EQ(sav_close_section(&w, kSavTagFile), 0);
    EXPECT_EQ(sav_encoder_close(enc), 0);
    return out;
}

// Counterpart of build_file: enters the outer section, hands the reader to the callback and
// returns its status, or -1 if there is no decoder. The outer section is not closed, so damage
// behind what the callback reads goes unnoticed. The reader is a local, so anything wanted from it
// must be copied out inside the callback.
template <class Read>
int read_inside(zlmenv* env, const std::string& bytes, Read read) {
    string_source src{bytes};
    sav_decoder* dec = sav_decoder_create(&src, &string_source::get);
    if (dec == nullptr) return -1;
    sav_reader r;
    sav_reader_init(&r, dec, env);
    int st = sav_enter_section(&r, kSavTagFile);
    if (st == 0) st = read(&r);
    // Reached whether or not the section could be entered, and before src, which the decoder reads
    // from, goes out of scope.
    sav_decoder_free(dec);
    return st;
}

// Three columns, two rows.
void build_lp(zlmenv* env, zlmlp* lp) {
    // The matrix is given by columns: x has 1 and 2 in rows 0 and 1, y has 3 in row 0, z has 4 in
    // row 1. That makes x + 3y <= 4 and 2x + 4z >= 1. A failed ASSERT in here leaves only this
    // helper, and the calling test goes on.
    const double obj[] = {1, -2, 3};
    const double rhs[] = {4, 1};
    const char sense[] = {'L', 'G'};
    const std::int64_t beg[] = {0, 2, 3};
    const int cnt[] = {2, 1, 1};
    const int ind[] = {0, 1, 0, 1};
    const double val[] = {1, 2, 3, 4};
    const double lb[] = {0, 0, -1};
    const double ub[] = {5, 6, 7};
    // Writable arrays, because the name table is an array of char* and string literals do not
    // convert to that.
    char c0[] = "x", c1[] = "y", c2[] = "z";
    char* cn[] = {c0, c1, c2};
    ASSERT_EQ(lp_copy_lp(env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, cn, nullptr), 0);
}

// Q = [[2, 1, 0], [1, 0, 0], [0, 0, 0.5]] as coefficient changes.
void add_q(zlmenv* env, zlmlp* lp) {
    // Both halves of the symmetric matrix are listed: the 1 appears as (1, 0) and again as (0, 1),
    // so Q has four entries.
    const std::int32_t i[] = {0, 1, 0, 2};
    const std::int32_t j[] = {0, 0, 1, 2};
    const double v[] = {2.0, 1.0, 1.0, 0.5};
    ASSERT_EQ(q_apply_pending(env, lp, 4, i, j, v), 0);
    // Sets the problem type again now that Q is present; the round trip below expects kProbQp.
    lp_set_type(lp);
}

// The entries of Q as (row, column, value) in column order.
std::vector<std::tuple<int, int, double>> entries(const zlmlp* lp) {
    std::vector<std::tuple<int, int, double>> out;
    // A problem without Q gives an empty list, so it can be compared like any other.
    if (lp->q_obj == nullptr || lp->q_obj->q == nullptr) return out;
    const q_matrix* q = lp->q_obj->q;
    // A column is walked by begin plus count and not up to the next begin, so gaps between columns
    // do no harm. The values are compared exactly later on, without a tolerance.
    for (int j = 0; j < q->ncols; ++j)
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) out.emplace_back(q->ind[p], j, q->val[p]);
    return out;
}

int read_bytes(zlmenv* env, zlmlp* lp, const std::string& bytes) {
    return io_readcopyprob_mem(env, lp, "q.sav", bytes.data(), static_cast<std::int64_t>(bytes.size()), "SAV");
}

// Goes through a real file, with the same name at each call in a directory. The bytes come back as
// a copy, so a later write leaves earlier results untouched.
std::string write_bytes(zlmenv* env, zlmlp* lp, const temp_dir& dir) {
    const std::string f = dir.file("q.sav");
    EXPECT_EQ(sav_write_problem_file(env, lp, f.c_str()), 0);
    return slurp(f);
}

TEST(SavQp, QuadraticObjectiveRoundTripsWithTheSameBytes) {
    mpstest::captured_env env;
    temp_dir dir("savqp");
    problem_holder a(env.get()), b(env.get());
    build_lp(env.get(), a.lp);
    add_q(env.get(), a.lp);
    const std::string bytes = write_bytes(env.get(), a.lp, dir);
    // [6] stands behind the LP section: identifier 66 then [21] (75).
    EXPECT_NE(bytes.find("\x66"), std::string::npos);
    ASSERT_EQ(read_bytes(env.get(), b.lp, bytes), 0) << env.errors;
    EXPECT_EQ(env.warnings, "");
    EXPECT_EQ(entries(b.lp), entries(a.lp));
    EXPECT_EQ(b.lp->probtype, a.lp->probtype);
    EXPECT_EQ(b.lp->probtype, kProbQp);
    // Writing what was read must give the same file, which also covers parts that the comparisons
    // above do not look at.
    EXPECT_EQ(write_bytes(env.get(), b.lp, dir), bytes);
    // A file without [6] takes the old objective away.
    problem_holder c(env.get());
    // This problem gets no Q, so its file has no quadratic section. It is read into b, which still
    // holds Q from the first read.
    build_lp(env.get(), c.lp);
    ASSERT_EQ(read_bytes(env.get(), b.lp, write_bytes(env.get(), c.lp, dir)), 0);
    EXPECT_EQ(b.lp->q_obj, nullptr);
}

TEST(SavQp, ScaledProblemWritesTheUnscaledObjective) {
    mpstest::captured_env env;
    temp_dir dir("savqp");
    // Here a carries the scaled Q, twin the same Q never scaled, and back receives the file. The
    // result is measured against twin.
    problem_holder a(env.get()), twin(env.get()), back(env.get());
    build_lp(env.get(), a.lp);
    add_q(env.get(), a.lp);
    build_lp(env.get(), twin.lp);
    add_q(env.get(), twin.lp);
    // Q as scaling leaves it: Q_ij / (s_i s_j), factors powers of two.
    double rs[] = {1.0, 1.0};
    // With these factors Q_00 becomes 2 / (0.5 * 0.5) = 8, Q_10 becomes 1 / (4 * 0.5) = 0.5 and
    // Q_22 becomes 0.5 / (2 * 2) = 0.125. Powers of two make the division and its reversal exact,
    // so the test may compare with ==.
    double cs[] = {0.5, 4.0, 2.0};
    // Only Q is scaled by hand. The linear data stays as built, which is why the end of the test
    // compares Q and nothing else.
    q_matrix* q = a.lp->q_obj->q;
    for (int j = 0; j < 3; ++j)
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) q->val[p] /= cs[q->ind[p]] * cs[j];
    const auto scaled = entries(a.lp);
    lp_data* d = a.lp->data;
    // The problem borrows these stack arrays for the length of the write only.
    d->rowscale = rs;
    d->colscale = cs;
    const std::string bytes = write_bytes(env.get(), a.lp, dir);
    // The holder was declared before the arrays and is destroyed after them, so the pointers must
    // be taken back or its cleanup would meet dangling ones.
    d->rowscale = d->colscale = nullptr;
    EXPECT_EQ(entries(a.lp), scaled);  // the problem keeps its scaled Q
    ASSERT_EQ(read_bytes(env.get(), back.lp, bytes), 0) << env.errors;
    EXPECT_EQ(entries(back.lp), entries(twin.lp));
}

// The bytes of [21] in the separable form, alone.
std::string separable_objective_bytes(zlmenv* env, const std::vector<double>& diag) {
    // Written without the file section around it, so that the result can be searched for as a
    // substring of a whole file. The calls must stay in step with separable_section below.
    std::string out;
    sav_encoder* enc = sav_encoder_create(&out, &string_sink::put, &string_sink::flush);
    sav_writer w;
    sav_writer_init(&w, enc, env);
    const auto c = static_cast<std::int32_t>(diag.size());
    EXPECT_EQ(sav_open_section(&w, kSavTagQpObjective), 0);
    // The leading count is the length of the diagonal with its zeros: {2, 0, 0.5} gives 3,
    // although only two entries are nonzero.
    sav_put_long(&w, c);
    // False marks the separable form; the column form has TRUE here. The begins, counts and
    // indexes that follow are then empty, and the values are the diagonal itself.
    sav_put_bool(&w, 0);
    sav_put_int(&w, c);
    sav_put_long_array(&w, 0, nullptr);
    sav_put_int_array(&w, 0, nullptr);
    sav_put_int_array(&w, 0, nullptr);
    sav_put_double_array(&w, c, diag.data(), -1);
    EXPECT_EQ(sav_close_section(&w, kSavTagQpObjective), 0);
    EXPECT_EQ(sav_encoder_close(enc), 0);
    return out;
}

// A diagonal Q goes out in the separable form, scaled or not, and a general
// Q in column form; both read back as the same Q, with the quadratic
// constraints beside them, and write the same bytes again.
TEST(SavQp, DiagonalQIsWrittenSeparableAndReadsBackTheSame) {
    mpstest::captured_env env;
    temp_dir dir("savqp");
    struct form_case {
        const char* what;
        bool diagonal;
        bool scaled;
        bool qconstr;
    };
    const form_case cases[] = {
        {"diagonal", true, false, false},
        {"diagonal, scaled", true, true, false},
        {"diagonal with a quadratic constraint", true, false, true},
        {"general with a quadratic constraint", false, false, true},
        {"general, scaled, with a quadratic constraint", false, true, true},
    };
    // The zero in the middle matters: it must be written as part of the diagonal and yet not turn
    // up as an entry of Q after reading.
    const std::vector<double> diag = {2.0, 0.0, 0.5};
    for (const form_case& fc : cases) {
        SCOPED_TRACE(fc.what);
        // New problems for each case, so that no Q, constraint or scaling carries over from the
        // one before.
        problem_holder a(env.get()), back(env.get());
        build_lp(env.get(), a.lp);
        if (fc.diagonal) {
            ASSERT_EQ(qp_copy_qpsep(env.get(), a.lp, diag.data()), 0);
        } else {
            add_q(env.get(), a.lp);
        }
        if (fc.qconstr) {
            // The constraint is z + xy + 3x^2 <= 5: one linear entry in column 2, and the
            // quadratic entries (1, 0) = 1 and (0, 0) = 3.
            const int li[] = {2}, qr[] = {1, 0}, qc[] = {0, 0};
            const double lv[] = {1.0}, qv[] = {1.0, 3.0};
            ASSERT_EQ(qcp_add_qconstr(env.get(), a.lp, 1, 2, 'L', li, 5.0, lv, qr, qc, qv, "ring"), 0);
        }
        // Taken before the scaling, as the file must hold unscaled values; the copy called stored
        // is taken after it, to show that writing does not alter the problem.
        const auto want = entries(a.lp);
        ASSERT_EQ(a.lp->q_obj->q->diagonal, fc.diagonal ? 1 : 0);
        double rs[] = {1.0, 1.0};
        double cs[] = {0.5, 4.0, 2.0};
        q_matrix* q = a.lp->q_obj->q;
        if (fc.scaled) {
            // Q as scaling leaves it: Q_ij / (s_i s_j), factors powers of two.
            for (int j = 0; j < 3; ++j) {
                for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) q->val[p] /= cs[q->ind[p]] * cs[j];
                // The matrix keeps its diagonal a second time beside the entries, and both must be
                // scaled alike or they would disagree. Here 2 becomes 2 / 0.25 = 8 and 0.5 becomes
                // 0.5 / 4 = 0.125.
                q->diag[j] /= cs[j] * cs[j];
            }
            a.lp->data->rowscale = rs;
            a.lp->data->colscale = cs;
        }
        const auto stored = entries(a.lp);
        const std::string bytes = write_bytes(env.get(), a.lp, dir);
        // The arrays end with this pass of the loop, before the holder does, so they are detached
        // here.
        a.lp->data->rowscale = a.lp->data->colscale = nullptr;
        EXPECT_EQ(entries(a.lp), stored);  // a scaled problem keeps its scaled Q
        // Works both ways: a diagonal Q must show exactly these bytes, built from the unscaled
        // diagonal even in the scaled case, and a general Q must not contain them.
        EXPECT_EQ(bytes.find(separable_objective_bytes(env.get(), diag)) != std::string::npos, fc.diagonal);
        ASSERT_EQ(read_bytes(env.get(), back.lp, bytes), 0) << env.errors;
        EXPECT_EQ(entries(back.lp), want);
        EXPECT_EQ(back.lp->q_obj->q->diagonal, fc.diagonal ? 1 : 0);
        // The form is part of the loop condition, so a general Q skips the comparison altogether.
        for (int j = 0; fc.diagonal && j < 3; ++j) {
            EXPECT_EQ(back.lp->q_obj->q->diag[j], diag[static_cast<std::size_t>(j)]);
        }
        // A quadratic constraint decides the type even though there is a quadratic objective as
        // well.
        EXPECT_EQ(back.lp->probtype, fc.qconstr ? kProbQcp : kProbQp);
        if (fc.qconstr) {
            ASSERT_NE(back.lp->qconstrs, nullptr);
            ASSERT_EQ(back.lp->qconstrs->count, 1);
            const qconstr* k = back.lp->qconstrs->items[0];
            EXPECT_EQ(k->sense, 'L');
            EXPECT_EQ(k->rhs, 5.0);
            ASSERT_EQ(k->quad_count, 2);
        }
        if (!fc.scaled) {
            EXPECT_EQ(write_bytes(env.get(), back.lp, dir), bytes);
        }
    }
}

// [6] { [21] of the separable form, an empty [17] }.
std::string separable_section(zlmenv* env, std::int64_t k, std::int32_t c, std::vector<double> diag) {
    // The count k, the column number c and the diagonal are separate arguments so that a test can
    // make them contradict each other.
    return build_file(env, [&](sav_writer* w) {
        sav_open_section(w, kSavTagQp);
        sav_open_section(w, kSavTagQpObjective);
        sav_put_long(w, k);
        sav_put_bool(w, 0);
        sav_put_int(w, c);
        sav_put_long_array(w, 0, nullptr);
        sav_put_int_array(w, 0, nullptr);
        sav_put_int_array(w, 0, nullptr);
        sav_put_double_array(w, static_cast<std::int64_t>(diag.size()), diag.data(), -1);
        sav_close_section(w, kSavTagQpObjective);
        // The constraint section follows in every case, so a reader that leaves the objective out
        // must still find its way to what comes next.
        sav_open_section(w, kSavTagQconstrs);
        sav_put_int(w, 0);
        sav_put_sequence(w, 0, nullptr, nullptr);
        sav_close_section(w, kSavTagQconstrs);
        sav_close_section(w, kSavTagQp);
    });
}

TEST(SavQp, SeparableFormAndQuadraticConstraintsAreStagedOrSkipped) {
    mpstest::captured_env env;
    sav_stage s{};
    // The reader checks the file against this number, so it has to be set before the read and
    // again after each reset of the stage.
    s.ncols = 3;
    sav_reader* seen = nullptr;
    int extra = 0;
    const std::string bytes = separable_section(env.get(), 3, 3, {1.0, 0.0, 3.0});
    ASSERT_EQ(read_inside(env.get(), bytes,
                          [&](sav_reader* r) {
                              seen = r;
                              const int st = sav_read_qp(r, &s);
                              // Copied here because the reader no longer exists once read_inside
                              // returns.
                              extra = r->extra;
                              return st;
                          }),
              0);
    (void)seen;
    EXPECT_EQ(extra, 0);
    ASSERT_NE(s.qconstrs, nullptr);  // an empty set: a QCP with no constraints yet
    ASSERT_EQ(s.have_q, 1);
    EXPECT_EQ(s.qcnt[0], 1);
    EXPECT_EQ(s.qcnt[1], 0);  // zeros of the diagonal hold no entry
    // The entry of column 2 lies in slot 2 and not in slot 1: the zero of column 1 leaves its slot
    // unused, so staged columns must be read by begin and count.
    EXPECT_EQ(s.qind[2], 2);
    EXPECT_EQ(s.qval[2], 3.0);
    // The stage owns what was read into it and must be freed before it is overwritten with an
    // empty one.
    sav_stage_free(env.get(), &s);
    // A diagonal that does not cover the columns, and a negative count,
    // which leaves the objective out.
    s = sav_stage{};
    s.ncols = 3;
    // The column number 3 agrees with the problem, but only two diagonal values are there.
    EXPECT_EQ(read_inside(env.get(), separable_section(env.get(), 2, 3, {1.0, 2.0}),
                          [&](sav_reader* r) { return sav_read_qp(r, &s); }),
              1561);
    sav_stage_free(env.get(), &s);
    s = sav_stage{};
    s.ncols = 3;
    // A negative count is no error: the read succeeds and have_q stays 0.
    EXPECT_EQ(read_inside(env.get(), separable_section(env.get(), -1, 3, {}),
                          [&](sav_reader* r) { return sav_read_qp(r, &s); }),
              0);
    EXPECT_EQ(s.have_q, 0);
    sav_stage_free(env.get(), &s);
}

TEST(SavQp, DamagedObjectivesAreRefusedAndLeaveTheProblemAlone) {
    mpstest::captured_env env;
    temp_dir dir("savqp");
    problem_holder a(env.get()), b(env.get());
    build_lp(env.get(), a.lp);
    add_q(env.get(), a.lp);
    const std::string good = write_bytes(env.get(), a.lp, dir);
    // [21] 75 LL: k, TRUE, c, then the begins SEQUENCE 30 LL and so on.
    const std::size_t at = good.find("\x75");
    // This is the first byte 0x75 in the file, which is also the letter u. The names x, y and z
    // avoid it; a name containing u could move the match to the wrong place.
    ASSERT_NE(at, std::string::npos);
    struct row {
        const char* what;
        // With one-byte lengths the value of k is at offset 4, the column number at 10, the first
        // begin at 15 and the second column's count at 29. Each number takes three bytes:
        // identifier, length, value.
        std::size_t offset;  // from the [21] identifier
        char value;
    };
    // 75 L | 02 01 k | 01 01 FF | 02 01 03 | 30 L 02 01 b0 02 01 b1 02 01 b2 | 30 L 02 01 c0 ...
    const row rows[] = {
        {"begin beyond k", 15, 9},
        {"count beyond k", 29, 9},
        {"columns fewer than the problem's", 10, 2},
    };
    // Built once for all rows. It has columns but no Q, so a damaged objective that slipped in
    // would show.
    build_lp(env.get(), b.lp);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string bad = good;
        // Only a value byte changes and all lengths stay right, so the refusal must come from
        // checking the content. Q has four entries, which puts a begin or count of 9 out of range.
        bad[at + r.offset] = r.value;
        EXPECT_EQ(read_bytes(env.get(), b.lp, bad), 1561);
        EXPECT_EQ(b.lp->q_obj, nullptr);
        EXPECT_EQ(b.lp->data->ncols, 3);
    }
    // Every proper prefix, the empty one included, must be refused; which status it gets is left
    // open.
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_NE(read_bytes(env.get(), b.lp, good.substr(0, n)), 0);
    EXPECT_EQ(b.lp->q_obj, nullptr);
}

// ---------------------------------------------------------------- cut rows

// [5] with two user cuts (named, one name multibyte) and one lazy
// constraint; bad_index is the column of the user cuts' last entry.
void put_cuts(zlmenv* env, sav_writer* w, int bad_index) {
    // Only the starts of the two rows are given, and the total of three entries is passed
    // separately. The rows are x - z <= 3 and 2.5 times column bad_index >= -1.
    const std::int64_t beg[] = {0, 2};
    const std::int32_t ind[] = {0, 2, bad_index};
    const double val[] = {1.0, -1.0, 2.5};
    const char sense[] = {'L', 'G'};
    const double rhs[] = {3.0, -1.0};
    const std::int64_t lbeg[] = {0};
    int st = 0;
    name_set* names = names_create(env_alloc_of(env), 2, 16, 'u', 0, &st);
    const char* n[] = {"cut\xc3\xa9", "u2"};
    EXPECT_EQ(names_add(env_alloc_of(env), names, 2, n), 0);
    sav_open_section(w, kSavTagMip);
    EXPECT_EQ(sav_write_cut_rows(w, kSavTagUserCuts, 2, 3, beg, ind, val, sense, rhs, names), 0);
    // The lazy row borrows the last user entry and the first sense and right-hand side, giving 2.5
    // times column bad_index <= 3. A bad index therefore damages both sections.
    EXPECT_EQ(sav_write_cut_rows(w, kSavTagLazy, 1, 1, lbeg, ind + 2, val + 2, sense, rhs, nullptr), 0);
    sav_close_section(w, kSavTagMip);
    names_free(env_alloc_of(env), &names);
}

TEST(SavCuts, RowsAndNamesAreStagedAndCheckedAgainstTheColumns) {
    mpstest::captured_env env;
    sav_stage s{};
    s.ncols = 3;
    const std::string bytes = build_file(env.get(), [&](sav_writer* w) { put_cuts(env.get(), w, 1); });
    ASSERT_EQ(read_inside(env.get(), bytes, [&](sav_reader* r) { return sav_read_mip(r, &s); }), 0);
    // Slot 0 of the staged cuts holds the user cuts, slot 1 the lazy constraints.
    const sav_cut_rows& u = s.cuts[0];
    ASSERT_EQ(u.have, 1);
    ASSERT_EQ(u.rows, 2);
    // The file was given two begins; the staged array has one more, which closes the last row at
    // 3.
    EXPECT_EQ(u.beg[2], 3);
    EXPECT_EQ(u.ind[2], 1);
    EXPECT_EQ(u.sense[1], 'G');
    ASSERT_NE(u.names, nullptr);
    EXPECT_STREQ(names_get(u.names, 0), "cut\xc3\xa9");
    const sav_cut_rows& l = s.cuts[1];
    ASSERT_EQ(l.rows, 1);
    EXPECT_EQ(l.val[0], 2.5);
    EXPECT_EQ(l.names, nullptr);
    sav_stage_free(env.get(), &s);
    // With three columns the valid indexes are 0 to 2, so these are the nearest misses on either
    // side.
    for (const int bad : {3, -1}) {
        s = sav_stage{};
        s.ncols = 3;
        const std::string b = build_file(env.get(), [&](sav_writer* w) { put_cuts(env.get(), w, bad); });
        EXPECT_EQ(read_inside(env.get(), b, [&](sav_reader* r) { return sav_read_mip(r, &s); }), 1561) << bad;
        sav_stage_free(env.get(), &s);
    }
    // The cuts stop short of the last two bytes, because read_inside does not read the end of the
    // outer section and a loss there need not be noticed.
    for (std::size_t n = 0; n + 2 < bytes.size(); ++n) {
        s = sav_stage{};
        s.ncols = 3;
        EXPECT_NE(read_inside(env.get(), bytes.substr(0, n), [&](sav_reader* r) { return sav_read_mip(r, &s); }), 0)
            << n;
        // Freed after a failed read too, since rows staged before the break may already hold
        // memory.
        sav_stage_free(env.get(), &s);
    }
}

// A whole file whose MIP section holds cut rows: the rows reach the
// problem's lists, the user cuts with their names, the lazy constraint
// without a name table.
TEST(SavCuts, RowsOfAWholeFileReachTheProblem) {
    mpstest::captured_env env;
    problem_holder a(env.get()), b(env.get());
    build_lp(env.get(), a.lp);
    // Problem a supplies only the linear part; the cuts come straight from put_cuts and are never
    // attached to it. The LP section goes ahead of them, as their indexes are checked against its
    // columns.
    const std::string bytes = build_file(env.get(), [&](sav_writer* w) {
        EXPECT_EQ(sav_put_file_header(w), 0);
        EXPECT_EQ(sav_write_objname(w, a.lp), 0);
        EXPECT_EQ(sav_write_lp(w, a.lp), 0);
        put_cuts(env.get(), w, 1);
    });
    ASSERT_EQ(read_bytes(env.get(), b.lp, bytes), 0) << env.errors;
    EXPECT_EQ(b.lp->data->ncols, 3);
    const mip_rows* u = b.lp->data->usercuts;
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(u->count, 2);
    EXPECT_EQ(u->begin[2], 3);
    EXPECT_EQ(u->index[2], 1);
    EXPECT_EQ(u->value[2], 2.5);
    EXPECT_EQ(u->sense[1], 'G');
    ASSERT_NE(u->names, nullptr);
    EXPECT_STREQ(names_get(u->names, 0), "cut\xc3\xa9");
    const mip_rows* l = b.lp->data->lazycons;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count, 1);
    EXPECT_EQ(l->names, nullptr);
    EXPECT_EQ(l->rhs[0], 3.0);
}

// [6] { [17] } with one constraint as given: the reader checks what the
// file says against the staged columns before anything is staged.
std::string qconstr_section(zlmenv* env, std::int32_t n, std::int32_t lin_col, std::int32_t quad_row, char sense) {
    return build_file(env, [&](sav_writer* w) {
        sav_open_section(w, kSavTagQp);
        sav_open_section(w, kSavTagQconstrs);
        // The announced count is n, while the sequence below always holds exactly one constraint,
        // so any n other than 1 is a contradiction.
        sav_put_int(w, n);
        // Carries the arguments through the void pointer: the item callback may capture nothing if
        // it is to convert to a plain function pointer.
        struct one {
            std::int32_t lin_col, quad_row;
            char sense;
        } c{lin_col, quad_row, sense};
        sav_put_sequence(w, 1,
                         [](sav_writer* ww, std::int64_t, void* u) {
                             const one& o = *static_cast<one*>(u);
                             // The quadratic column is fixed at 0 and both coefficients are 1. The
                             // sound row, with linear column 2, quadratic row 1 and sense G, thus
                             // reads z + xy >= 2.
                             const std::int32_t li[1] = {o.lin_col}, qr[1] = {o.quad_row}, qc[1] = {0};
                             const double v[1] = {1.0};
                             // Each step runs only if the one before succeeded, and the first
                             // failure is what the callback returns.
                             int st = sav_open_section(ww, kSavTagQconstr);
                             if (st == 0) st = sav_put_index_values(ww, 1, li, v);
                             if (st == 0) st = sav_put_triplets(ww, 1, qr, qc, v);
                             if (st == 0) st = sav_put_char(ww, o.sense);
                             if (st == 0) st = sav_put_double(ww, 2.0);
                             if (st == 0) st = sav_close_section(ww, kSavTagQconstr);
                             return st;
                         },
                         &c);
        sav_close_section(w, kSavTagQconstrs);
        sav_close_section(w, kSavTagQp);
    });
}

TEST(SavQp, QuadraticConstraintsAreCheckedBeforeTheyAreStaged) {
    mpstest::captured_env env;
    struct row {
        const char* what;
        std::int32_t n, lin_col, quad_row;
        char sense;
        int status;
    };
    // One value is wrong per row, so each refusal has a single cause. The stage has three columns,
    // which makes 3 the first index out of range. A wrong sense is reported with a different
    // status than bad counts and indexes.
    const row rows[] = {
        {"sound", 1, 2, 1, 'G', 0},
        {"linear column beyond the columns", 1, 3, 1, 'L', ZLMERR_SAV_FILE_DATA},
        {"negative quadratic row", 1, 0, -1, 'L', ZLMERR_SAV_FILE_DATA},
        {"free sense", 1, 0, 1, 'N', ZLMERR_BAD_ARGUMENT},
        {"more constraints than the section holds", 100000, 0, 1, 'L', ZLMERR_SAV_FILE_DATA},
        {"negative count", -1, 0, 1, 'L', ZLMERR_SAV_FILE_DATA},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sav_stage s{};
        s.ncols = 3;
        EXPECT_EQ(read_inside(env.get(), qconstr_section(env.get(), r.n, r.lin_col, r.quad_row, r.sense),
                              [&](sav_reader* rd) { return sav_read_qp(rd, &s); }),
                  r.status);
        if (r.status == 0) {
            ASSERT_NE(s.qconstrs, nullptr);
            ASSERT_EQ(s.qconstrs->count, 1);
            EXPECT_EQ(s.qconstrs->items[0]->sense, 'G');
            EXPECT_EQ(s.qconstrs->items[0]->lin_ind[0], 2);
        } else {
            // A refused constraint must leave no set behind, not even an empty one, unlike an
            // empty section, which does stage a set.
            EXPECT_EQ(s.qconstrs, nullptr);
        }
        sav_stage_free(env.get(), &s);
    }
}

}  // namespace
}  // namespace zelmo
