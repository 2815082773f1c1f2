// Quadratic constraints through MPS, LP and SAV files: problems built
// through the API read back with every constraint identical and write the
// same bytes again; QCMATRIX sections and LP rows that the store must not
// take are refused; files cut short never leave a set behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// The defaulted comparison goes member by member with exact doubles, so two constraints are equal
// when their terms also stand in the same order; a format that rounded a coefficient or reordered
// the terms would fail the tests that compare these.
struct qc_read {
    std::vector<int> li, qr, qc;
    std::vector<double> lv, qv;
    char sense = 0;
    double rhs = 0;
    std::string name;
    bool operator==(const qc_read&) const = default;
};

// Binary mode keeps line ends and SAV bytes as they are on disk. A file that cannot be opened
// gives an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The text without the line naming the problem, which a reader sets to the
// file it read.
std::string without_name(const std::string& text) {
    std::stringstream in(text), out;
    std::string line;
    // A search from the right that starts at position 0 can match only at the beginning of the
    // line, so a name later in the text is kept. Each kept line gets a newline again, so the
    // comparison does not see whether the last line ended with one.
    while (std::getline(in, line))
        if (line.rfind("NAME", 0) != 0 && line.rfind("\\Problem name:", 0) != 0) out << line << '\n';
    return out.str();
}

// Owns one environment and the problems that make() hands out. The tests write under fixed file
// names in the temporary directory, so a later write to the same name replaces the earlier file.
class QcpFiles : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
    }
    // The problems go before the environment, because freeing one takes the environment as an
    // argument.
    void TearDown() override {
        for (ZLMLPptr& p : made_) ZLMfreeprob(env_, &p);
        ZLMcloseZELMO(&env_);
    }
    // The handle is recorded in made_ and freed by TearDown. A test that frees one itself must
    // also take it off the list, or it would be freed twice.
    ZLMLPptr make(const char* name = "qc") {
        int st = 0;
        ZLMLPptr p = ZLMcreateprob(env_, &st, name);
        EXPECT_EQ(st, 0);
        made_.push_back(p);
        return p;
    }
    std::string path(const std::string& name) const { return testing::TempDir() + "qcp_files_" + name; }
    std::string write_text(const std::string& name, const std::string& text) const {
        const std::string p = path(name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before the caller hands its path to a reader.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Four columns, one row, three constraints: an 'L' with both parts, a
    // 'G' without linear part, an 'E' with an off-diagonal term.
    ZLMLPptr build(bool named) {
        ZLMLPptr p = make();
        const double obj[4] = {1, -2, 0.5, 0};
        const double ub[4] = {10, 10, ZLM_INFBOUND, 4};
        // The names are arrays and not literals because the call takes plain char pointers, to
        // which a string literal does not convert in C++.
        char n0[] = "x", n1[] = "y", n2[] = "z", n3[] = "w";
        char* cn[4] = {n0, n1, n2, n3};
        EXPECT_EQ(ZLMnewcols(env_, p, 4, obj, nullptr, ub, nullptr, cn), 0);
        // The one linear row starts at entry 0 and reads x + w <= 6.
        const int rb[1] = {0};
        const int ri[2] = {0, 3};
        const double rv[2] = {1, 1};
        const double rhs[1] = {6};
        const char sense[1] = {'L'};
        char r0[] = "lin";
        char* rn[1] = {r0};
        EXPECT_EQ(ZLMaddrows(env_, p, 0, 1, 2, rhs, sense, rb, ri, rv, nullptr, rn), 0);
        // The first constraint is x - z + x^2 + 2 y*x + 3 y^2 <= 4. The off-diagonal term is given
        // once, as row 1 and column 0, with its whole coefficient 2.
        const int l0[2] = {0, 2}, q0r[3] = {0, 1, 1}, q0c[3] = {0, 0, 1};
        const double l0v[2] = {1, -1}, q0v[3] = {1, 2, 3};
        EXPECT_EQ(ZLMaddqconstr(env_, p, 2, 3, 4.0, 'L', l0, l0v, q0r, q0c, q0v, named ? "cone" : nullptr), 0);
        // The second is w^2 >= 1. The same index array serves as row and column, since its single
        // term is on the diagonal.
        const int q1[1] = {3};
        const double q1v[1] = {1};
        EXPECT_EQ(ZLMaddqconstr(env_, p, 0, 1, 1.0, 'G', nullptr, nullptr, q1, q1, q1v, named ? "floor" : nullptr),
                  0);
        // The third is y + 0.5 z*y = 2, so its quadratic part has nothing on the diagonal.
        const int l2[1] = {1}, q2r[1] = {2}, q2c[1] = {1};
        const double l2v[1] = {1}, q2v[1] = {0.5};
        EXPECT_EQ(ZLMaddqconstr(env_, p, 1, 1, 2.0, 'E', l2, l2v, q2r, q2c, q2v, named ? "tie" : nullptr), 0);
        return p;
    }
    // Asks twice: the first call offers no space and learns the lengths, the second fills arrays
    // of just that size. The status of the first call is not checked; the second must return 0.
    qc_read get(ZLMLPptr p, int which) {
        qc_read r;
        int ln = 0, ls = 0, qn = 0, qs = 0;
        ZLMgetqconstr(env_, p, &ln, &qn, &r.rhs, &r.sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0,
                      &qs, which);
        // A surplus is negative when space is lacking, so its negation is the length needed: two
        // linear terms give ls = -2 and arrays of 2. A constraint without linear part gives 0 and
        // empty arrays.
        r.li.resize(-ls), r.lv.resize(-ls), r.qr.resize(-qs), r.qc.resize(-qs), r.qv.resize(-qs);
        EXPECT_EQ(ZLMgetqconstr(env_, p, &ln, &qn, &r.rhs, &r.sense, r.li.data(), r.lv.data(), -ls, &ls, r.qr.data(),
                                r.qc.data(), r.qv.data(), -qs, &qs, which),
                  0);
        char buf[64];
        int surplus = 0;
        // When no name can be had, the constraint counts as q1, q2 and so on by its position. An
        // unnamed source therefore compares equal to a copy whose constraints carry those names
        // from the file.
        const int st = ZLMgetqconstrname(env_, p, buf, sizeof buf, &surplus, which);
        r.name = st == 0 ? buf : "q" + std::to_string(which + 1);
        return r;
    }
    // Keeps the order of the problem, so comparing two of these lists also checks that no
    // constraint changed its place.
    std::vector<qc_read> all(ZLMLPptr p) {
        std::vector<qc_read> v;
        for (int k = 0; k < ZLMgetnumqconstrs(env_, p); ++k) v.push_back(get(p, k));
        return v;
    }
    // Every constraint with its columns named, terms sorted: the LP format
    // numbers columns in the order it meets them.
    std::vector<std::string> canon(ZLMLPptr p) {
        const int n = ZLMgetnumcols(env_, p);
        std::vector<char*> names(n);
        // Allows 64 bytes per column name. The pointers in names point into this buffer, so it
        // must live as long as they are used. The problem needs at least one column, since the
        // last index asked for is n - 1.
        std::vector<char> store(64 * static_cast<std::size_t>(n) + 1);
        int surplus = 0;
        EXPECT_EQ(ZLMgetcolname(env_, p, names.data(), store.data(), static_cast<int>(store.size()), &surplus, 0,
                                n - 1),
                  0);
        std::vector<std::string> out;
        for (const qc_read& q : all(p)) {
            std::vector<std::string> terms;
            for (std::size_t k = 0; k < q.li.size(); ++k)
                terms.push_back(std::string(names[q.li[k]]) + "=" + std::to_string(q.lv[k]));
            for (std::size_t k = 0; k < q.qr.size(); ++k) {
                std::string a = names[q.qr[k]], b = names[q.qc[k]];
                // A product is keyed with the smaller name first, so y*x and x*y give the same
                // text whichever column came first in the file.
                if (b < a) std::swap(a, b);
                terms.push_back(a + "*" + b + "=" + std::to_string(q.qv[k]));
            }
            std::sort(terms.begin(), terms.end());
            // std::to_string prints six decimals, so this form compares values less strictly than
            // qc_read does.
            std::string line = q.name + " " + q.sense + " " + std::to_string(q.rhs);
            for (const std::string& t : terms) line += " " + t;
            out.push_back(line);
        }
        return out;
    }
    std::vector<double> objective(ZLMLPptr p) {
        std::vector<double> obj(ZLMgetnumcols(env_, p));
        // Without columns the last index would be -1, so the call is left out and the result is
        // empty.
        if (!obj.empty()) {
            EXPECT_EQ(ZLMgetobj(env_, p, obj.data(), 0, static_cast<int>(obj.size()) - 1), 0);
        }
        return obj;
    }
    ZLMENVptr env_ = nullptr;
    std::vector<ZLMLPptr> made_;
};

struct format_case {
    const char* type;
    const char* ext;
};
const format_case kFormats[] = {{"MPS", "mps"}, {"LP", "lp"}, {"SAV", "sav"}};

TEST_F(QcpFiles, RoundTripsKeepEveryConstraintAndWriteTheSameBytes) {
    for (const bool named : {true, false}) {
        ZLMLPptr src = build(named);
        const std::vector<qc_read> want = all(src);
        // Stops here if the build failed, since comparing two empty lists further down would prove
        // nothing.
        ASSERT_EQ(want.size(), 3u);
        for (const format_case& f : kFormats) {
            SCOPED_TRACE(std::string(f.type) + (named ? " named" : " unnamed"));
            const std::string first = path(std::string("a.") + f.ext), second = path(std::string("b.") + f.ext);
            ASSERT_EQ(ZLMwriteprob(env_, src, first.c_str(), f.type), 0);
            // Each format is read into a fresh problem, so nothing left by the source or by
            // another format can make the comparison pass.
            ZLMLPptr back = make();
            ASSERT_EQ(ZLMreadcopyprob(env_, back, first.c_str(), f.type), 0);
            EXPECT_EQ(ZLMgetprobtype(env_, back), ZLMPROB_QCP);
            EXPECT_EQ(all(back), want);
            EXPECT_EQ(objective(back), objective(src));
            // The quadratic constraints must not come back as linear rows; only lin is one.
            EXPECT_EQ(ZLMgetnumrows(env_, back), 1);
            // The second file is written from the problem just read. Comparing the two texts also
            // covers what the checks above do not fetch, such as column bounds and column names.
            ASSERT_EQ(ZLMwriteprob(env_, back, second.c_str(), f.type), 0);
            EXPECT_EQ(without_name(slurp(second)), without_name(slurp(first)));
        }
    }
}

TEST_F(QcpFiles, MixedIntegerAndQuadraticObjectiveTravelWithTheConstraints) {
    ZLMLPptr src = build(true);
    // Making w an integer column turns the expected type from QCP to MIQCP.
    const int col[1] = {3};
    const char ct[1] = {'I'};
    ASSERT_EQ(ZLMchgctype(env_, src, 1, col, ct), 0);
    ASSERT_EQ(ZLMchgqpcoef(env_, src, 0, 0, 2.0), 0);
    const std::vector<qc_read> want = all(src);
    for (const format_case& f : kFormats) {
        SCOPED_TRACE(f.type);
        const std::string file = path(std::string("mi.") + f.ext);
        ASSERT_EQ(ZLMwriteprob(env_, src, file.c_str(), f.type), 0);
        ZLMLPptr back = make();
        ASSERT_EQ(ZLMreadcopyprob(env_, back, file.c_str(), f.type), 0);
        EXPECT_EQ(ZLMgetprobtype(env_, back), ZLMPROB_MIQCP);
        EXPECT_EQ(all(back), want);
        double q00 = 0;
        EXPECT_EQ(ZLMgetqpcoef(env_, back, 0, 0, &q00), 0);
        // The coefficient set through the API must come back as 2, so a scale factor applied by
        // the writer but not undone by the reader would show here.
        EXPECT_EQ(q00, 2.0);
    }
}

// A small linear problem that is valid without further sections: x <= 4 as c1, y = 1 as c2, and x
// bounded by 5. The ENDATA line is also the mark that with_section looks for.
const char* const kMpsHead =
    "NAME qc\n"
    "ROWS\n N obj\n L c1\n E c2\n"
    "COLUMNS\n    x  obj  1  c1  1\n    y  obj  1  c2  1\n"
    "RHS\n    rhs  c1  4  c2  1\n"
    "BOUNDS\n UP bnd  x  5\n"
    "ENDATA\n";

// Puts the section just before ENDATA. The section must end with a newline, or ENDATA would run on
// from its last line.
std::string with_section(const std::string& section) {
    std::string t = kMpsHead;
    t.insert(t.find("ENDATA"), section);
    return t;
}

TEST_F(QcpFiles, QcmatrixSectionsAreReadOrRefused) {
    struct mps_case {
        const char* what;
        const char* section;
        int code;
        int count;
    };
    // An off-diagonal entry needs a mirror of equal value and a diagonal entry may stand once;
    // breaking either rule gives the symmetry error. The last three cases test the row name
    // itself: the objective, none at all and one that was not declared. A refused file must leave
    // a count of 0.
    const mps_case cases[] = {
        {"L row", "QCMATRIX c1\n    x  x  1\n    x  y  0.5\n    y  x  0.5\n", 0, 1},
        {"E row", "QCMATRIX c2\n    y  y  2\n", 0, 1},
        {"one triangle only", "QCMATRIX c1\n    x  y  0.5\n", ZLMERR_Q_NOT_SYMMETRIC, 0},
        {"unequal mirror", "QCMATRIX c1\n    x  y  0.5\n    y  x  1.5\n", ZLMERR_Q_NOT_SYMMETRIC, 0},
        {"diagonal twice", "QCMATRIX c1\n    x  x  1\n    x  x  1\n", ZLMERR_Q_NOT_SYMMETRIC, 0},
        {"objective row", "QCMATRIX obj\n    x  x  1\n", 1448, 0},
        {"no row name", "QCMATRIX\n    x  x  1\n", 1486, 0},
        {"unknown row", "QCMATRIX c9\n    x  x  1\n", 1448, 0},
    };
    for (const mps_case& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMLPptr p = make();
        const std::string file = write_text("case.mps", with_section(c.section));
        EXPECT_EQ(ZLMreadcopyprob(env_, p, file.c_str(), "MPS"), c.code);
        EXPECT_EQ(ZLMgetnumqconstrs(env_, p), c.count);
        if (c.count == 0) {
            // A refused section must not leave the problem marked as quadratically constrained
            // either.
            EXPECT_NE(ZLMgetprobtype(env_, p), ZLMPROB_QCP);
        }
    }
    // The L row's mirrored pair is one term with the sum of both entries,
    // and the row leaves the linear rows.
    ZLMLPptr p = make();
    // Takes the text of the first case, so the accepted L row has to stay at the head of the
    // table.
    const std::string file = write_text("l.mps", with_section(mps_case{cases[0]}.section));
    ASSERT_EQ(ZLMreadcopyprob(env_, p, file.c_str(), "MPS"), 0);
    const qc_read r = get(p, 0);
    EXPECT_EQ(r.name, "c1");
    EXPECT_EQ(r.sense, 'L');
    EXPECT_EQ(r.rhs, 4.0);
    EXPECT_EQ(r.li, (std::vector<int>{0}));
    // Traced by hand: x x 1 stays the term (0, 0) with 1, while x y 0.5 and y x 0.5 join into (1,
    // 0) with 0.5 + 0.5 = 1.
    EXPECT_EQ(r.qr, (std::vector<int>{0, 1}));
    EXPECT_EQ(r.qc, (std::vector<int>{0, 0}));
    EXPECT_EQ(r.qv, (std::vector<double>{1.0, 1.0}));
    // Of the two rows declared, c1 has become the quadratic constraint and c2 stays linear.
    EXPECT_EQ(ZLMgetnumrows(env_, p), 1);
}

// QUADOBJ gives one triangle; the reader mirrors it into the very Q of the
// two QMATRIX lines each off-diagonal entry stands for, beside a QCMATRIX.
TEST_F(QcpFiles, QuadobjEqualsTheQmatrixItStandsFor) {
    const char* const qc = "QCMATRIX c1\n    x  x  1\n";
    // The triangle has three lines with y x once; the full matrix below has four, with x y and y x
    // both at -1.
    const std::string quadobj = with_section(std::string("QUADOBJ\n    x  x  2\n    y  x  -1\n    y  y  4\n") + qc);
    const std::string qmatrix =
        with_section(std::string("QMATRIX\n    x  x  2\n    x  y  -1\n    y  x  -1\n    y  y  4\n") + qc);
    ZLMLPptr a = make(), b = make();
    ASSERT_EQ(ZLMreadcopyprob(env_, a, write_text("quadobj.mps", quadobj).c_str(), "MPS"), 0);
    ASSERT_EQ(ZLMreadcopyprob(env_, b, write_text("qmatrix.mps", qmatrix).c_str(), "MPS"), 0);
    // Both count 4 nonzeros: two on the diagonal and the off-diagonal entry on both sides.
    EXPECT_EQ(ZLMgetnumqpnz(env_, a), 4);
    EXPECT_EQ(ZLMgetnumqpnz(env_, b), 4);
    const double want[2][2] = {{2, -1}, {-1, 4}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            double qa = 0, qb = 0;
            EXPECT_EQ(ZLMgetqpcoef(env_, a, i, j, &qa), 0);
            EXPECT_EQ(ZLMgetqpcoef(env_, b, i, j, &qb), 0);
            EXPECT_EQ(qa, want[i][j]);
            EXPECT_EQ(qb, want[i][j]);
        }
    EXPECT_EQ(all(a), all(b));
    // Written out again, the two problems must give the same text, so nothing may remember which
    // section the Q came from.
    ASSERT_EQ(ZLMwriteprob(env_, a, path("qa.mps").c_str(), "MPS"), 0);
    ASSERT_EQ(ZLMwriteprob(env_, b, path("qb.mps").c_str(), "MPS"), 0);
    EXPECT_EQ(without_name(slurp(path("qa.mps"))), without_name(slurp(path("qb.mps"))));
}

TEST_F(QcpFiles, LpQuadraticRowsBecomeConstraints) {
    const std::string file = write_text("rows.lp",
                                        "Minimize\n obj: x + y\n"
                                        "Subject To\n"
                                        " c1: x + [ x ^2 + 2 x * y ] <= 4\n"
                                        " c2: [ y ^2 ] >= 1\n"
                                        " c3: x + y = 1\n"
                                        "End\n");
    ZLMLPptr p = make();
    ASSERT_EQ(ZLMreadcopyprob(env_, p, file.c_str(), "LP"), 0);
    // c1 and c2 have square brackets and become quadratic constraints, numbered in file order; c3
    // has none and is the one row left.
    ASSERT_EQ(ZLMgetnumqconstrs(env_, p), 2);
    EXPECT_EQ(ZLMgetnumrows(env_, p), 1);
    const qc_read a = get(p, 0), b = get(p, 1);
    EXPECT_EQ(a.name, "c1");
    // Coefficients in the brackets of a constraint are taken as written: x ^2 gives 1 and 2 x * y
    // gives a single term of 2, neither halved nor split. The product is held as row 1, column 0.
    EXPECT_EQ(a.qv, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(a.qr, (std::vector<int>{0, 1}));
    EXPECT_EQ(b.sense, 'G');
    EXPECT_EQ(b.qr, (std::vector<int>{1}));
}

TEST_F(QcpFiles, FilesCutShortLeaveNoConstraints) {
    ZLMLPptr src = build(true);
    for (const format_case& f : kFormats) {
        SCOPED_TRACE(f.type);
        const std::string full = path(std::string("full.") + f.ext);
        ASSERT_EQ(ZLMwriteprob(env_, src, full.c_str(), f.type), 0);
        const std::string bytes = slurp(full);
        // Every cut of a SAV file; a sample of cuts of the text files,
        // where most cuts still read as a smaller problem.
        const std::size_t step = std::string(f.type) == "SAV" ? 1 : 7;
        // Starts with an empty file and stops one byte short of the whole, so the complete file is
        // never among the cuts.
        for (std::size_t cut = 0; cut < bytes.size(); cut += step) {
            const std::string file = write_text(std::string("cut.") + f.ext, bytes.substr(0, cut));
            ZLMLPptr p = make();
            const int st = ZLMreadcopyprob(env_, p, file.c_str(), f.type);
            const int n = ZLMgetnumqconstrs(env_, p);
            // A reported error must leave no constraint at all. A cut that still reads may have
            // lost some, but can never hold more than the three that were written.
            if (st != 0) {
                EXPECT_EQ(n, 0) << cut;
            } else {
                EXPECT_LE(n, 3) << cut;
            }
            // Frees the problem inside the loop, so that the many cuts do not pile up open
            // problems. Since make() put it last on the list, pop_back removes just this handle
            // and TearDown does not free it again.
            ZLMfreeprob(env_, &p);
            made_.pop_back();
        }
    }
}

TEST_F(QcpFiles, NetlibModelsKeepTheirLinearDataWithAConstraintAdded) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/netlib/";
    for (const char* model : {"afiro", "sc50a"}) {
        const std::string src_file = dir + model + ".mps.gz";
        // The model files lie outside the test's own data, so a missing one skips the test instead
        // of failing it.
        if (!std::ifstream(src_file)) GTEST_SKIP() << "needs ../shared/data/netlib";
        SCOPED_TRACE(model);
        ZLMLPptr src = make();
        ASSERT_EQ(ZLMreadcopyprob(env_, src, src_file.c_str(), "MPS"), 0);
        // The sizes are taken before the constraint is added, so they describe the linear data
        // alone and must still hold for each copy.
        const int n = ZLMgetnumcols(env_, src), m = ZLMgetnumrows(env_, src), nz = ZLMgetnumnz(env_, src);
        // A convex ball over the first columns.
        std::vector<int> idx;
        std::vector<double> one;
        // At most five columns take part, each with coefficient 1, which gives x0^2 + ... + x4^2
        // <= 10000. Using the same indices for rows and columns keeps the terms on the diagonal.
        for (int j = 0; j < std::min(n, 5); ++j) idx.push_back(j), one.push_back(1.0);
        ASSERT_EQ(ZLMaddqconstr(env_, src, 0, static_cast<int>(idx.size()), 1e4, 'L', nullptr, nullptr, idx.data(),
                                idx.data(), one.data(), "ball"),
                  0);
        for (const format_case& f : kFormats) {
            SCOPED_TRACE(f.type);
            const std::string file = path(std::string(model) + "." + f.ext);
            ASSERT_EQ(ZLMwriteprob(env_, src, file.c_str(), f.type), 0);
            ZLMLPptr back = make();
            ASSERT_EQ(ZLMreadcopyprob(env_, back, file.c_str(), f.type), 0);
            EXPECT_EQ(ZLMgetnumcols(env_, back), n);
            EXPECT_EQ(ZLMgetnumrows(env_, back), m);
            EXPECT_EQ(ZLMgetnumnz(env_, back), nz);
            // Compares by column name, which holds for all three formats even where the columns
            // are numbered anew.
            EXPECT_EQ(canon(back), canon(src));
            // The comparisons by index and by position need the same column order, which the LP
            // format does not promise.
            if (std::string(f.type) != "LP") {
                EXPECT_EQ(all(back), all(src));
                EXPECT_EQ(objective(back), objective(src));
            }
        }
    }
}

}  // namespace
