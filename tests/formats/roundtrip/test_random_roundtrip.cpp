// Problems written to SAV, MPS and LP files, plain and compressed, read
// back and compared query by query with the problem written: random draws
// of every feature the files carry, and the names the text formats cannot
// hold as they are (they must come back renamed, never merged or dropped).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/problem_test_util.hpp"
#include "formats/roundtrip/roundtrip_files.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::roundtrip {
namespace {

class FileRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        lp_ = ZLMcreateprob(env_, &st, "rt");
        ASSERT_EQ(st, 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    void fresh() {
        ZLMfreeprob(env_, &lp_);
        int st = 0;
        lp_ = ZLMcreateprob(env_, &st, "rt");
        ASSERT_EQ(st, 0);
    }
    std::string back(const std::string& file, file_kind kind) { return round_trip(env_, lp_, dir_.file(file), kind); }
    // Columns named as given, each with the objective coefficient j + 1 and
    // the entry j + 1 in one row r0 (<= 10).
    void columns_named(const std::vector<std::string>& names) {
        std::vector<char*> p;
        std::vector<std::string> copy = names;
        for (auto& s : copy) p.push_back(s.data());
        const int n = static_cast<int>(names.size());
        std::vector<double> obj(n), lb(n, 0), ub(n, 5);
        for (int j = 0; j < n; ++j) obj[j] = j + 1;
        ASSERT_EQ(ZLMnewcols(env_, lp_, n, obj.data(), lb.data(), ub.data(), nullptr, p.data()), 0);
        std::vector<int> ind(n);
        for (int j = 0; j < n; ++j) ind[j] = j;
        const double rhs = 10;
        const char sense = 'L';
        const int beg = 0;
        char r0[] = "r0";
        char* rn[] = {r0};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, n, &rhs, &sense, &beg, ind.data(), obj.data(), nullptr, rn), 0);
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    mpstest::temp_dir dir_{"roundtrip"};
};

const char* const kPacks[] = {"", ".gz", ".bz2"};

// Random draws of every feature through every file kind and compression.
// Plain names come back as they were, odd ones as the format keeps or
// repairs them, hostile ones (blanks, empty, repeated, past 255 bytes,
// characters outside the file encoding, a leading "$") renamed.
TEST_F(FileRoundTrip, RandomDrawsComeBackAsWritten) {
    struct mode {
        const char* what;
        bool odd, hostile;
        int draws;
    } modes[] = {{"plain", false, false, 40}, {"odd", true, false, 20}, {"hostile", false, true, 40}};
    int files = 0;
    for (const auto& md : modes) {
        for (int t = 0; t < md.draws; ++t) {
            const unsigned seed = 7001 + static_cast<unsigned>(t);
            for (file_kind kind : {file_kind::sav, file_kind::mps, file_kind::lp}) {
                fresh();
                std::mt19937_64 rng(seed);
                draw_options opt;
                opt.odd_names = md.odd;
                opt.hostile_names = md.hostile;
                ASSERT_EQ(build_random(env_, lp_, rng, opt), 0) << md.what << " seed " << seed;
                const std::string file = std::string("d") + suffix_of(kind) + kPacks[seed % 3];
                EXPECT_EQ(back(file, kind), "") << md.what << " names, seed " << seed << ", " << file;
                ++files;
            }
        }
    }
    EXPECT_EQ(files, 300);
}

// Damaged files of every kind: cut short, bytes flipped, garbage runs. A
// read fails and leaves the problem as it was, or reads; where the damage
// is one the format can tell (any cut, any damage to a compressed file) a
// read that gives a different model must at least have warned (a text file
// cut before its end marker reads with the warning that it is missing).
TEST_F(FileRoundTrip, DamagedFilesAreRefusedOrReportedNeverTakenSilently) {
    damage_outcome total;
    for (int t = 0; t < 12; ++t) {
        const unsigned seed = 9001 + static_cast<unsigned>(t);
        for (file_kind kind : {file_kind::sav, file_kind::mps, file_kind::lp}) {
            for (const char* pack : kPacks) {
                fresh();
                std::mt19937_64 rng(seed);
                ASSERT_EQ(build_random(env_, lp_, rng, draw_options{}), 0);
                const picture written = take_picture(env_, lp_);
                const std::string path = dir_.file(std::string("w") + suffix_of(kind) + pack);
                const std::string bad = dir_.file(std::string("b") + suffix_of(kind) + pack);
                ASSERT_EQ(ZLMwriteprob(env_, lp_, path.c_str(), nullptr), 0);
                const std::string bytes = read_bytes(path);
                for (int v = 0; v < 8; ++v) {
                    bool truncated = false;
                    write_bytes(bad, damage(bytes, rng, &truncated));
                    damage_outcome one;
                    read_damaged(env_, bad, written, kind, truncated, pack[0] != '\0', &one);
                    EXPECT_EQ(one.first_fault, "") << "seed " << seed << " variant " << v;
                    total.refused += one.refused;
                    total.changed += one.changed;
                }
            }
        }
    }
    // Most damage is refused; the count shows the draws reached the readers.
    EXPECT_GT(total.refused, 500);
}

// The other files: parameter files of random settings, MIP-start files of
// random starts, the basis and solution files of solved LPs (the copy read
// from them restarts at the same optimum), and problems with absolute
// value, minimum and maximum constraints, which every writer rewrites: the
// file read back has the same optimum.
TEST_F(FileRoundTrip, SettingsStartsBasesAndRewrittenConstraintsComeBack) {
    int solved = 0, general = 0, starts = 0;
    for (int t = 0; t < 10; ++t) {
        const unsigned seed = 5001 + static_cast<unsigned>(t);
        std::mt19937_64 rng(seed);
        EXPECT_EQ(param_round_trip(env_, rng, dir_.file("s.prm")), "") << "seed " << seed;
        fresh();
        ASSERT_EQ(build_random(env_, lp_, rng, draw_options{}), 0);
        EXPECT_EQ(mipstart_round_trip(env_, lp_, rng, dir_.file("s.mst"), seed % 2 == 1), "") << "seed " << seed;
        starts += ZLMgetnummipstarts(env_, lp_) > 0;
        fresh();
        ASSERT_EQ(build_solvable_lp(env_, lp_, rng), 0);
        EXPECT_EQ(basis_round_trip(env_, lp_, dir_.file("s.bas"), dir_.file("s.sol"), &solved), "") << "seed " << seed;
        for (const char* kind : {"g.sav", "g.mps.gz", "g.lp.bz2"}) {
            std::mt19937_64 g(seed);
            fresh();
            if (build_general_mip(env_, lp_, g) != 0) continue;
            EXPECT_EQ(solve_compare(env_, lp_, dir_.file(kind), &general), "") << "seed " << seed << " " << kind;
        }
    }
    EXPECT_GT(starts, 2);
    EXPECT_EQ(solved, 10);
    EXPECT_GT(general, 8);
}

// Names a text format cannot hold as they are: the file must read back to
// the same problem, renamed. Each case failed before the writers checked it:
// MPS dropped the entries of a column whose name begins with "$" (the
// reader took the rest of the line for a comment) and refused its own file
// of repeated row names; LP merged columns of one name (or of names alike
// in the 255 bytes its reader keeps) into one column.
TEST_F(FileRoundTrip, NamesTheFormatCannotHoldComeBackRenamed) {
    const std::string longa = "L" + std::string(300, 'a') + "1", longb = "L" + std::string(300, 'a') + "2";
    struct {
        const char* what;
        std::vector<std::string> cols;
        file_kind kind;
    } cases[] = {
        {"$ first", {"x", "$y", "z"}, file_kind::mps},
        {"repeated", {"x", "y", "x"}, file_kind::mps},
        {"alike in 255 bytes", {longa, longb}, file_kind::mps},
        {"repeated", {"x", "y", "x"}, file_kind::lp},
        {"alike in 255 bytes", {longa, longb}, file_kind::lp},
        {"alike in 255 bytes, repaired", {longa + "+", longb + "+"}, file_kind::lp},
    };
    for (const auto& c : cases) {
        fresh();
        columns_named(c.cols);
        EXPECT_EQ(back(std::string("n") + suffix_of(c.kind), c.kind), "") << kind_text(c.kind) << ": " << c.what;
    }
    // A column named as the LP writer's range column of a ranged row, Rg and
    // the row's name: the reader took both for one column, with the range's
    // bounds.
    for (const char* rg : {"Rgr0", "Rgr0+"}) {
        fresh();
        columns_named({"x", rg, "z"});
        const int row = 0;
        const double width = -3;
        ASSERT_EQ(ZLMchgsense(env_, lp_, 1, &row, "R"), 0);
        ASSERT_EQ(ZLMchgrngval(env_, lp_, 1, &row, &width), 0);
        EXPECT_EQ(back("rg.lp", file_kind::lp), "") << rg;
    }
}

// Solution and MIP-start files name each entry and give its index: where
// names repeat, or a name is longer than the 255 bytes the writer keeps,
// the index of an entry whose name it writes as identifies it. The reader
// took the first of two columns of one name for both, and dropped the
// entries of a long name as names of nothing.
TEST_F(FileRoundTrip, SolutionAndStartFilesFindRepeatedAndLongNames) {
    const std::string longname = "L" + std::string(300, 'q');
    columns_named({"d", "d", longname, "e"});
    // r0 (<= 10) holds all four; a second row keeps the basis interesting.
    const double rhs = 2;
    const int beg = 0, ind[] = {0, 2};
    const double val[] = {1, -1};
    char r1[] = "r1";
    char* rn[] = {r1};
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, 2, &rhs, "G", &beg, ind, val, nullptr, rn), 0);
    ASSERT_EQ(ZLMchgobjsen(env_, lp_, ZLM_MAX), 0);
    int solved = 0;
    EXPECT_EQ(basis_round_trip(env_, lp_, dir_.file("n.bas"), dir_.file("n.sol"), &solved, 2), "");
    EXPECT_EQ(solved, 1);
    // The same columns as a MIP with a start on every one of them.
    const int all[] = {0, 1, 2, 3};
    ASSERT_EQ(ZLMchgctype(env_, lp_, 4, all, "IICI"), 0);
    const int sbeg = 0, effort = 3;
    const double sval[] = {1, 2, 0.5, 4};
    const char* sname[] = {"s"};
    ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, 4, &sbeg, all, sval, &effort, sname), 0);
    const start_picture written = take_starts(env_, lp_);
    const std::string mst = dir_.file("n.mst");
    ASSERT_EQ(ZLMwritemipstarts(env_, lp_, mst.c_str(), 0, 0), 0);
    ASSERT_EQ(ZLMdelmipstarts(env_, lp_, 0, 0), 0);
    ASSERT_EQ(ZLMreadcopymipstarts(env_, lp_, mst.c_str()), 0);
    EXPECT_EQ(describe_starts(written, take_starts(env_, lp_)), "");
}

// Basis and order files name columns and rows, and their readers find them
// by those names: a writer refuses names it cannot hold, and writes the
// others to files that read back. Before, a name with a blank made a basis
// file that failed to read (1434), and repeated or long names lost entries
// or gave them to other columns.
TEST_F(FileRoundTrip, BasisAndOrderFilesRefuseNamesTheyCannotHold) {
    const std::string a300 = std::string(300, 'a');
    struct {
        const char* what;
        std::vector<std::string> cols;
        int status;  // of both writers
    } cases[] = {
        {"a blank inside", {"x", "y z", "w"}, ZLMERR_BAD_ARGUMENT},
        {"past 255 bytes", {"x", a300, "w"}, ZLMERR_BAD_ARGUMENT},
        {"repeated", {"x", "y", "x"}, ZLMERR_DUP_ENTRY},
        {"$ and * first", {"$x", "*y", "w"}, 0},
        {"255 bytes", {"x", a300.substr(0, 255), "w"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        columns_named(c.cols);
        const double obj[] = {-1, -1, -1};
        const int idx[] = {0, 1, 2};
        ASSERT_EQ(ZLMchgobj(env_, lp_, 3, idx, obj), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        const std::string bas = dir_.file("c.bas"), ord = dir_.file("c.ord");
        EXPECT_EQ(ZLMmbasewrite(env_, lp_, bas.c_str()), c.status);
        if (c.status == 0) {
            EXPECT_EQ(basis_round_trip(env_, lp_, bas, dir_.file("c.sol"), nullptr, 1), "");
        }
        ASSERT_EQ(ZLMchgctype(env_, lp_, 3, idx, "III"), 0);
        const int pri[] = {3, 2, 1}, dir[] = {1, -1, 0};
        ASSERT_EQ(ZLMcopyorder(env_, lp_, 3, idx, pri, dir), 0);
        EXPECT_EQ(ZLMordwrite(env_, lp_, ord.c_str()), c.status);
        std::mt19937_64 rng(1);
        if (c.status == 0) {
            EXPECT_EQ(order_round_trip(env_, lp_, rng, ord), "");
        }
    }
}

// Rows, cuts and lazy constraints share the MPS row names: repeated or
// meeting names there, or a row named as the objective, read back renamed.
TEST_F(FileRoundTrip, MpsRowNamesThatMeetComeBackRenamed) {
    struct {
        const char* what;
        const char* rows[2];
        const char* lazy;
    } cases[] = {
        {"repeated row", {"r", "r"}, nullptr},
        {"lazy named as a row", {"r", "s"}, "s"},
        {"row named as the objective", {"obj", "s"}, nullptr},
        {"row named as a generated cut name", {"l1", "s"}, ""},
    };
    for (const auto& c : cases) {
        fresh();
        const double obj[] = {1, 2}, lb[] = {0, 0}, ub[] = {4, 4};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 2, obj, lb, ub, nullptr, nullptr), 0);
        const double rhs[] = {3, 5};
        const char sense[] = {'L', 'G'};
        const int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
        const double val[] = {1, 1, 1, -1};
        std::string r0 = c.rows[0], r1 = c.rows[1];
        char* rn[] = {r0.data(), r1.data()};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, rn), 0);
        if (c.lazy != nullptr) {
            const char* ln[] = {c.lazy};
            ASSERT_EQ(ZLMaddlazyconstraints(env_, lp_, 1, 2, rhs, sense, beg, ind, val, c.lazy[0] != '\0' ? ln : nullptr),
                      0);
        }
        EXPECT_EQ(back("rows.mps", file_kind::mps), "") << c.what;
    }
}

}  // namespace
}  // namespace zelmo::roundtrip
