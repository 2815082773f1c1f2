// The netlib models: every file reads with the sizes of models.tsv, and
// writing a model and reading it back gives the same problem.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mps_test_util.hpp"

namespace zelmo {
namespace {

// Runs the netlib models through the MPS reader and writer. models.tsv drives both tests:
// netlib_models turns it into records, one test compares the sizes of each file with its record,
// and the other writes each model to a string, with its own and with generic names, and reads that
// text back. Both skip when the data is absent. Every round opens a fresh captured environment, so
// messages belong to one model, and the results are freed before that environment closes.
struct netlib_model {
    std::string name;
    int rows;
    int cols;
    long long nz;
};

std::vector<netlib_model> netlib_models() {
    std::vector<netlib_model> out;
    std::ifstream in(mpstest::data_dir() + "/models.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream f(line);
        netlib_model m;
        // A line without a name and three numbers is dropped, so a blank last line does no harm;
        // further fields are ignored.
        if (f >> m.name >> m.rows >> m.cols >> m.nz) out.push_back(m);
    }
    return out;
}

TEST(MpsNetlib, ReadsWithTheListedSizes) {
    if (!mpstest::have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    const auto models = netlib_models();
    // An empty or shortened list would make the loop below pass without testing much.
    ASSERT_EQ(models.size(), 40u);
    for (const auto& m : models) {
        mpstest::captured_env env;
        mps_read_result r;
        ASSERT_EQ(mpstest::read_mps_file(env.get(), mpstest::data_dir() + "/" + m.name + ".mps.gz", &r), 0)
            << m.name << "\n"
            << env.errors;
        EXPECT_EQ(r.data.nrows, m.rows) << m.name;
        EXPECT_EQ(r.data.ncols, m.cols) << m.name;
        // The list counts nonzero values; explicit zeros stay entries of the
        // matrix (standgub has one).
        long long nz = 0;
        for (int j = 0; j < r.data.ncols; ++j)
            for (std::int64_t k = r.data.matbeg[j]; k < r.data.matbeg[j] + r.data.matcnt[j]; ++k)
                nz += r.data.matval[k] != 0.0;
        EXPECT_EQ(nz, m.nz) << m.name;
        // Warnings are allowed, but a good model must leave the error channel empty.
        EXPECT_TRUE(env.errors.empty()) << m.name << ": " << env.errors;
        mps_read_result_free(env.get(), &r);
    }
}

TEST(MpsNetlib, WriteThenReadGivesTheSameProblem) {
    if (!mpstest::have_netlib()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const auto& m : netlib_models()) {
        for (int generic = 0; generic < 2; ++generic) {
            mpstest::captured_env env;
            mps_read_result first, second;
            ASSERT_EQ(
                mpstest::read_mps_file(env.get(), mpstest::data_dir() + "/" + m.name + ".mps.gz", &first), 0);
            std::string text;
            ASSERT_EQ(mpstest::write_mps_text(env.get(), first, generic, &text), 0) << m.name;
            ASSERT_EQ(mpstest::read_mps_text(env.get(), text, &second), 0) << m.name << "\n" << env.errors;
            if (generic == 0) {
                // expect_same_problem does not know the model, so the trace adds its name to each
                // failure.
                SCOPED_TRACE(m.name);
                mpstest::expect_same_problem(first, second);
            } else {
                // Generic names: the same numbers under the names x1.., c1..
                ASSERT_EQ(first.data.ncols, second.data.ncols);
                // Generic numbering starts at 1, so column 0 becomes x1.
                EXPECT_STREQ(second.data.colname[0], "x1");
                for (int j = 0; j < first.data.ncols; ++j) {
                    EXPECT_EQ(first.data.obj[j], second.data.obj[j]);
                }
            }
            mps_read_result_free(env.get(), &first);
            mps_read_result_free(env.get(), &second);
        }
    }
}

}  // namespace
}  // namespace zelmo
