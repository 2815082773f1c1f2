// MIPs in MPS files: integer markers, bound-given types and special ordered
// sets read into the problem, written back and read again unchanged; and
// every MIPLIB 3 model read with the counts of its catalogue.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mip_fixture.hpp"

namespace zelmo::miptest {
namespace {

// Sends MPS text through the library's reader and writer and judges the outcome by its query
// calls. The round-trip test writes kModel to a temporary file, reads it into the fixture's lp_,
// and has take gather types, bounds and sets into one value that compares with ==. The written
// file is read into a second problem, which is then edited and sent back into lp_ the same way.
// The catalogue test gives each listed model a problem of its own, compares counts, and is skipped
// when the catalogue cannot be opened.
std::string temp_path(const char* name) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // files.
    return std::string("/tmp/zelmo_mip_") + std::to_string(getpid()) + "_" + name;
}

// The unnamed stream is destroyed at the end of the statement, so the text is flushed and the file
// closed before the caller reads it.
void spit(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class MipFiles : public MipTest {
protected:
    struct snapshot {
        std::string types;
        std::vector<double> lb, ub;
        int nsos = 0;
        std::vector<char> sostype;
        std::vector<int> beg, ind;
        std::vector<double> wt;
        std::vector<std::string> names;
        // Compares doubles exactly and vectors by length as well as content, so a bound or weight
        // that loses a digit in the file shows up as a difference.
        bool operator==(const snapshot&) const = default;
    };

    // Needs at least one column, since the ranges end at n - 1. The checks are EXPECT because
    // ASSERT can't be used in a function that returns a value.
    snapshot take(ZLMLPptr lp) {
        snapshot s;
        s.types = types(lp);
        const int n = ZLMgetnumcols(env_, lp);
        s.lb.resize(static_cast<std::size_t>(n));
        s.ub.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(ZLMgetlb(env_, lp, s.lb.data(), 0, n - 1), 0);
        EXPECT_EQ(ZLMgetub(env_, lp, s.ub.data(), 0, n - 1), 0);
        s.nsos = ZLMgetnumsos(env_, lp);
        if (s.nsos == 0) return s;
        s.sostype.resize(static_cast<std::size_t>(s.nsos));
        s.beg.resize(static_cast<std::size_t>(s.nsos));
        s.ind.resize(64);
        s.wt.resize(64);
        int nz = 0, surplus = 0;
        EXPECT_EQ(ZLMgetsos(env_, lp, &nz, s.sostype.data(), s.beg.data(), s.ind.data(), s.wt.data(), 64, &surplus,
                            0, s.nsos - 1),
                  0);
        // Cuts the 64-entry buffers to the members returned, 6 for kModel, so unused tail entries
        // take no part in the comparison.
        s.ind.resize(static_cast<std::size_t>(nz));
        s.wt.resize(static_cast<std::size_t>(nz));
        std::vector<char*> p(static_cast<std::size_t>(s.nsos));
        char store[256];
        // The pointers in p lead into store, which ends with this call, so the names are copied
        // into strings. A failing call leaves names empty.
        if (ZLMgetsosname(env_, lp, p.data(), store, sizeof store, &surplus, 0, s.nsos - 1) == 0)
            s.names.assign(p.begin(), p.end());
        return s;
    }
};

// Columns a to f get indices 0 to 5. The markers open and close twice, around a and b and then
// around e, and set "first" lists its members out of weight order.
const char* const kModel =
    "NAME          small\n"
    "ROWS\n"
    " N  cost\n"
    " L  lim\n"
    " G  need\n"
    "COLUMNS\n"
    "    MARKER                 'MARKER'                 'INTORG'\n"
    "    a         cost         1.0   lim          1.0\n"
    "    b         cost         2.0   need         1.0\n"
    "    MARKER                 'MARKER'                 'INTEND'\n"
    "    c         cost         3.0   lim          1.0\n"
    "    d         cost         1.5   need         1.0\n"
    "    MARKER                 'MARKER'                 'INTORG'\n"
    "    e         cost         1.0   lim          1.0\n"
    "    MARKER                 'MARKER'                 'INTEND'\n"
    "    f         need         1.0\n"
    "RHS\n"
    "    rhs       lim          8.0   need         2.0\n"
    "BOUNDS\n"
    " UP bnd       b            7.0\n"
    " SC bnd       c            5.0\n"
    " LO bnd       c            2.0\n"
    " BV bnd       d\n"
    " SC bnd       e            6.0\n"
    " LO bnd       e            1.0\n"
    "SOS\n"
    " S1 first\n"
    "    f         3.0\n"
    "    c         1.0\n"
    "    a         2.0\n"
    " S2 second\n"
    "    b         1.0\n"
    "    d         2.0\n"
    "    e         3.0\n"
    "ENDATA\n";

TEST_F(MipFiles, MpsRoundTripOfTypesBoundsAndSets) {
    const std::string in = temp_path("small.mps");
    const std::string out = temp_path("small_out.mps");
    spit(in, kModel);
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, in.c_str(), nullptr), 0) << errors_;
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), 1);
    const snapshot a = take(lp_);
    // One letter per column: a is integer with no bound given and becomes B, b has the upper bound
    // 7, c is semi-continuous, d is binary by its BV bound outside the markers, e is both integer
    // and semi-continuous, f stays continuous.
    EXPECT_EQ(a.types, "BISBNC");
    EXPECT_EQ(a.lb[2], 2.0);
    EXPECT_EQ(a.ub[2], 5.0);
    EXPECT_EQ(a.ub[1], 7.0);
    EXPECT_EQ(ZLMgetnumbin(env_, lp_), 2);
    EXPECT_EQ(ZLMgetnumsemicont(env_, lp_), 1);
    EXPECT_EQ(ZLMgetnumsemiint(env_, lp_), 1);
    ASSERT_EQ(a.nsos, 2);
    EXPECT_EQ(std::string(a.sostype.begin(), a.sostype.end()), "12");
    // Members in weight order: c (1), a (2), f (3).
    EXPECT_EQ(a.ind, (std::vector<int>{2, 0, 5, 1, 3, 4}));
    EXPECT_EQ(a.names, (std::vector<std::string>{"first", "second"}));

    ASSERT_EQ(ZLMwriteprob(env_, lp_, out.c_str(), "MPS"), 0) << errors_;
    ZLMLPptr back = make_problem();
    ASSERT_EQ(ZLMreadcopyprob(env_, back, out.c_str(), nullptr), 0) << errors_;
    EXPECT_TRUE(take(back) == a);
    EXPECT_EQ(ZLMgetprobtype(env_, back), 1);

    // Sets and types changed through the API are what the next write says.
    const int j[] = {5};
    // Index 5 is column f, so the last letter goes from C to I. Deleting sets 0 to 0 then removes
    // "first", and "second" moves to position 0.
    ASSERT_EQ(ZLMchgctype(env_, back, 1, j, "I"), 0);
    ASSERT_EQ(ZLMdelsos(env_, back, 0, 0), 0);
    ASSERT_EQ(ZLMwriteprob(env_, back, out.c_str(), "MPS"), 0) << errors_;
    // lp_ still holds the first model with two sets, so the single set expected below also shows
    // that reading replaces the old content.
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, out.c_str(), nullptr), 0) << errors_;
    const snapshot c = take(lp_);
    EXPECT_EQ(c.types, "BISBNI");
    EXPECT_TRUE(c == take(back));
    EXPECT_EQ(c.nsos, 1);
    EXPECT_EQ(c.names, std::vector<std::string>{"second"});
    ZLMfreeprob(env_, &back);
    std::remove(in.c_str());
    std::remove(out.c_str());
}

std::string miplib_dir() { return std::string(ZELMO_TEST_DATA) + "/miplib3"; }

TEST_F(MipFiles, EveryMiplibModelReadsWithItsCatalogueCounts) {
    std::ifstream catalogue(miplib_dir() + "/models.tsv");
    if (!catalogue) GTEST_SKIP() << "needs ../shared/data/miplib3";
    std::string line;
    // Drops the heading line, which would otherwise be parsed as a model.
    std::getline(catalogue, line);
    int models = 0;
    while (std::getline(catalogue, line)) {
        std::istringstream f(line);
        std::string name;
        int rows = 0, cols = 0, integers = 0, binaries = 0;
        f >> name >> rows >> cols >> integers >> binaries;
        SCOPED_TRACE(name);
        ZLMLPptr lp = make_problem();
        ASSERT_EQ(ZLMreadcopyprob(env_, lp, (miplib_dir() + "/" + name + ".mps.gz").c_str(), nullptr), 0)
            << errors_;
        EXPECT_EQ(ZLMgetnumrows(env_, lp), rows);
        EXPECT_EQ(ZLMgetnumcols(env_, lp), cols);
        EXPECT_EQ(ZLMgetprobtype(env_, lp), 1);
        const int nbin = ZLMgetnumbin(env_, lp);
        const int nint = ZLMgetnumint(env_, lp);
        // The catalogue's integer count includes the binaries, while the library counts the two
        // types apart.
        EXPECT_EQ(nbin + nint, integers);
        // Binaries as the catalogue counts them: integer columns in [0, 1].
        const int n = ZLMgetnumcols(env_, lp);
        std::string t(static_cast<std::size_t>(n), ' ');
        std::vector<double> lb(static_cast<std::size_t>(n)), ub(static_cast<std::size_t>(n));
        ASSERT_EQ(ZLMgetctype(env_, lp, t.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetlb(env_, lp, lb.data(), 0, n - 1), 0);
        ASSERT_EQ(ZLMgetub(env_, lp, ub.data(), 0, n - 1), 0);
        int unit = 0;
        // Goes by bounds, not by type alone: an 'I' column bounded by 0 and 1 counts too, which is
        // why nbin isn't compared with binaries.
        for (int j = 0; j < n; ++j) unit += (t[j] == 'B' || t[j] == 'I') && lb[j] == 0 && ub[j] == 1;
        EXPECT_EQ(unit, binaries);
        ZLMfreeprob(env_, &lp);
        ++models;
    }
    // Guards against a short catalogue, with which the loop would pass after checking few models
    // or none.
    EXPECT_EQ(models, 30);
}

}  // namespace
}  // namespace zelmo::miptest
