// Warm re-solves of drawn LPs (lp_random_roads, badly scaled, left
// unscaled) whose primal simplex moved columns between their bounds and
// back, phase 2 against phase 1, with no exchange and no factorization
// between, until the time limit: two million times in 20 seconds. A
// phase-1 flip that takes back a flip of the phase-2 stretch just before
// it is a reversal, as an exchange taken back is, and the run ends with the
// status the dual simplex finds from the slack basis inside a tick limit
// far below what the cycle spent.
//
// flip_pair (377146's warm step after a deleted row, presolve on): one
// column, by the primal from the basis of the solve before.
// flip_two (476609's warm step after a new row, presolve off): two columns
// in turn, by the primal the dual handed its basis to.
#include <gtest/gtest.h>

#include <string>

#include "common/lp_test_util.hpp"
#include "lpopt/drawn_lp.hpp"

namespace {

using lptest::drawn_col;
// Stands for a bound that is absent: a column with -kInf below and kInf above is free, and one
// with a single kInf has nothing to flip to on that side.
inline constexpr double kInf = ZLM_INFBOUND;

namespace flip_pair {
inline constexpr int kObjSense = 1;
// Each column gives its cost, its lower and upper bound, and its entries as zero-based row and
// value. The entries run in size from 1e-12 to 8e+03, and that spread is the point of the draw, so
// rounding or tidying a digit makes it another LP. Columns 2, 17 and 22 have no entries but must
// keep their places, since the start basis below is matched to the columns by position.
inline const drawn_col kCols[] = {
    {-5.00024, -4, 4, {{2, -0.007}, {3, 8e-05}}},
    {-24, -4, kInf, {{7, -5e-08}}},
    {0, -1, 2, {}},
    {27, 4, 9, {{3, -3}, {4, -6}, {6, 8}, {7, -0.0001}}},
    {-27, -kInf, -5, {{1, 0.003}, {4, 9}}},
    {-24, 5, kInf, {{3, 1}, {4, 7}}},
    {0, -kInf, kInf, {{5, 4.9999999999999995e-11}, {6, -7.000000000000001e-09}}},
    {5, 2, kInf, {{1, 3e+02}, {6, 7e-08}}},
    {2104, -3, 3, {{3, -7e+02}, {4, -2}, {6, 1e-11}}},
    {4, 5, 9, {{2, -0.005}}},
    {-15, -5, kInf, {{2, -0.008}, {3, 5}, {6, -0.09}, {7, 0.5}}},
    {1.2e+02, 0, kInf, {{4, -4e+01}, {5, 4e-11}}},
    {0, 0, 6, {{1, -0.02}, {5, 1e-11}, {7, -5}}},
    {14, -5, kInf, {{1, -2}, {3, -4}}},
    {3.03, -2, 4, {{0, 0.03}, {2, 0.006}, {6, -0.0001}}},
    {8.0000000004, -4, 4, {{0, 4e-10}, {1, -4}, {4, -4}}},
    {-12, 5, 5, {{4, 4}}},
    {5, -2, 3, {}},
    {-24, -3, 4, {{1, -8e+01}, {3, 8}}},
    {-3, 2, 4, {{0, -5}, {1, -8e+03}}},
    {-3000.000000012, -kInf, kInf, {{3, 4e-09}}},
    {-3, 0, 5, {{1, 7}, {7, -7}}},
    {-43, -kInf, -3, {}},
    {0, -kInf, kInf, {{6, 2e+02}, {7, 1e-12}}},
    {35, -3, kInf, {{7, -3}}},
    {-44.0012, 0, 7, {{3, 0.0004}}},
};
// One letter per row, so its length, 8, must agree with kRhs, kRng and kStartRows and exceed the
// largest row index used in kCols, 7.
inline constexpr const char* kSense = "GRGLLLGG";
inline const double kRhs[] = {-15.0600000016, -15135.015, -0.028000000000000008, 2167.7023744, -62, 1.00000000019, 272.45020011897, -5.500899799999};
// Nonzero just where kSense has an R: here row 1, with -5. Moving a row means moving its place in
// all the row arrays together.
inline const double kRng[] = {0, -5, 0, 0, 0, 0, 0, 0};
// One status per column, 26 in all, in the order of kCols. A status has to fit the bounds: columns
// 4 and 22, with no lower bound, carry 2, and the free column 23 carries 3. A change to a column's
// bounds can therefore call for a change here.
inline const int kStartCols[] = {2, 0, 0, 0, 2, 1, 1, 1, 2, 0, 1, 1, 0, 0, 0, 2, 0, 0, 2, 1, 1, 1, 2, 3, 0, 0};
inline const int kStartRows[] = {0, 0, 0, 0, 0, 1, 0, 0};
// The start basis is not part of the LP: the test passes it separately, once the model is in the
// problem.
inline const lptest::drawn_lp kLp{kObjSense, kCols, kSense, kRhs, kRng};
}  // namespace flip_pair

namespace flip_two {
inline constexpr int kObjSense = 1;
// Laid out as in flip_pair, with 47 columns over 20 rows and entries from 1e-12 to 9e+04 in size.
inline const drawn_col kCols[] = {
    {5.01000012, -1, 5, {{3, -0.01}, {7, 2}, {9, -4.9999999999999995e-11}, {12, -4e-08}, {14, 1}}},
    {4.000000000036, -kInf, -5, {{3, -9}, {11, 9e-12}}},
    {196.9999999929, -5, -2, {{0, -5e-09}, {4, -1e-10}, {7, 1e+02}, {10, 4e+01}, {15, -8e-09}}},
    {723.00000002, -1, 3, {{0, -4e-09}, {1, 1}, {3, -7e+02}, {10, 0.4}, {14, 9}, {16, -9}}},
    {-36011.4, -kInf, 4, {{2, 4}, {4, 0.6000000000000001}, {5, 2e+04}, {8, -0.008}, {13, -9e+03}, {17, 2}}},
    {-12031.99999998, 4, 8, {{1, 8}, {6, -6e-10}, {8, 0.003}, {10, 4e-09}, {13, -3e+03}}},
    {-17.999999969, 3, 3, {{0, 1e-09}, {3, -5}, {4, -9}, {6, -4e-08}, {8, -0.002}, {12, 3}, {14, -0.2}, {15, 9.000000000000001e-09}}},
    {13.999999953000001, 4, 5, {{0, 7.000000000000001e-09}, {3, 5}, {6, 5}, {10, 4}, {15, -3.0000000000000004e-09}}},
    {-4000.000000004, 4, 12, {{7, 9}, {13, -1e+03}, {14, -8e-10}}},
    {8, -4, -2, {{3, -8}, {7, 1e-11}, {9, -1e-11}, {19, 3}}},
    {-23, 5, 9, {{6, -8}, {8, 0.001}, {9, -4e-11}, {12, 6}}},
    {21.999, -1, 5, {{5, 1e+04}, {9, 2e-11}, {10, -0.0002}, {12, -8}}},
    {-24039, -kInf, kInf, {{1, 6}, {3, -3}, {8, -0.007}, {13, -6e+03}, {16, -9}, {19, 3}}},
    {-1, 1, 6, {{1, -3}, {7, -3}, {9, 4e-11}, {10, -5}, {18, -4}}},
    {10.000000020016, 1, 5, {{4, 9}, {11, 4e-12}, {15, 5e-09}}},
    {2697.019997199992, -5, -5, {{1, 7e-07}, {4, -3}, {5, -3e+04}, {7, -2}, {11, -2e-12}, {12, -9e+02}, {16, 0.01}}},
    {0, 2, kInf, {{2, -1}, {5, 1e+04}, {8, -0.008}}},
    {-2.94, -kInf, -4, {{9, -8e-11}, {12, -0.02}, {19, 5}}},
    {-7993.0018, -5, -5, {{1, -2}, {2, 6}, {8, 0.002}, {9, -4e-11}, {13, -2e+03}, {16, -0.0009000000000000001}}},
    {-25.000000029988, -kInf, kInf, {{0, 6.000000000000001e-09}, {5, 5e+04}, {11, 3e-12}, {14, -5}}},
    {-2.796e+04, 1, kInf, {{10, 8}, {13, -7e+03}}},
    {3e+01, -2, 4, {{14, 7}}},
    {-24008.000000007964, 5, kInf, {{2, 2e-07}, {8, -0.007}, {11, 9e-12}, {13, -6e+03}, {15, -2e-09}, {16, -5}}},
    {-29994.000000000022, 0, kInf, {{2, 1}, {4, 1e+04}, {8, -0.006}, {11, -6e-12}, {14, 0.6000000000000001}, {16, -2e+04}}},
    {8010.000000018, -2, -1, {{9, 6e-11}, {12, -6.000000000000001e-09}, {13, 2e+03}, {14, 2}}},
    {-3004.00000000502, -kInf, -1, {{0, 1e-09}, {6, -5}, {7, -5}, {8, -0.001}, {9, -2e-11}, {11, -5e-12}, {12, 1e+03}}},
    {35981.19999999999, -kInf, -1, {{3, 1}, {4, -2}, {5, -2e+04}, {6, -2}, {7, 2e-06}, {9, 4.9999999999999995e-11}, {10, 0.04}, {13, 9e+03}, {14, -2e-12}, {16, -8}, {19, -3}}},
    {265.999999995, -1, 0, {{0, 1e-09}, {1, 1}, {6, -8}, {8, 0.004}, {12, -9e+01}}},
    {-27905.975999963997, 4, 7, {{3, 4}, {4, 1e+02}, {8, -0.004}, {12, -0.008}, {13, -7e+03}, {15, 9.000000000000001e-09}}},
    {27995, 2, 2, {{2, 5e-12}, {6, 1}, {7, -5e+01}, {8, 0.008}, {13, 7e+03}}},
    {-8070.000000019968, -4, kInf, {{0, 4e-09}, {2, -8e+01}, {3, 1e+02}, {5, -9e+04}, {11, 8e-12}, {13, -2e+03}, {14, 6}}},
    {1.00120004, -1, kInf, {{0, -8e-09}, {1, -0.00030000000000000003}, {6, 6e-11}}},
    {-14.999999975988, 0, 8, {{7, 1e-09}, {8, 0.008}, {10, -3}, {11, 3e-12}, {15, 6.000000000000001e-09}}},
    {3.6, -2, -2, {{16, -0.2}}},
    {-3.2e-08, 5, kInf, {{6, 2e-07}, {8, -0.002}, {15, -8e-09}}},
    {1000.000000005, -3, 5, {{0, -1e-09}, {6, -7e+04}, {9, -4.9999999999999995e-11}, {10, 2e+02}, {19, 3}}},
    {-487.999999984, 4, 12, {{4, -5e+02}, {6, -0.9}, {9, -4.9999999999999995e-11}, {15, 4e-09}, {17, -3}}},
    {21, 3, 9, {{5, -6e+04}, {6, -5}, {12, -7}}},
    {-79979.5, -1, kInf, {{4, -0.5}, {6, -9}, {9, 8e-11}, {10, 4}, {16, -4e+04}}},
    {4e-09, -kInf, kInf, {{8, -0.007}, {15, 1e-09}}},
    {-1, 2, 2, {{2, 3}}},
    {0.000168015, -2, kInf, {{0, -3.0000000000000004e-09}, {1, 8e-06}, {2, -1}, {16, 0.0001}, {19, 4}}},
    {4040.999985954, -kInf, kInf, {{1, -1e+03}, {3, 4}, {4, -1e-08}, {7, -9}, {9, 4.9999999999999995e-11}, {14, 9}, {15, -9.000000000000001e-09}, {16, -7e-06}}},
    {32002.999999999996, -1, kInf, {{7, 1e-10}, {11, -1e-12}, {13, 8e+03}}},
    {-4, 0, kInf, {{0, 2}, {2, -1}, {3, -1}, {5, -4}, {10, -2}, {12, 2}, {15, 3}, {16, -4}}},
    {-3, 0, kInf, {{0, 1}, {1, -3}, {2, -4}, {3, -2}, {8, -2}, {9, 4}, {14, 2}, {15, -4}, {17, -1}, {19, -2}}},
    {5, 0, kInf, {{0, -3}, {2, 5}, {4, 3}, {6, -1}, {9, -4}, {10, 2}, {12, -2}, {15, 1}, {16, 4}, {17, 1}}},
};
inline constexpr const char* kSense = "LLRLGLLRLEGGEEGGGELL";
inline const double kRhs[] = {2.000000032, 2052.320291385, 62.00000100001, -2003.5487999999998, 14322.028000018989, -2.28e+05, 209928.10000087754, -243.00000200003, -0.159, -2.7e-10, -680.839799984, -9.000000000000008e-12, 3599.0439998920006, -1.13e+05, 36.59999999680201, 1.3200000000000002e-07, -42455.80432116, -29, -2e+01, 9};
// Rows 2 and 7 are the R rows of kSense, with -1 and -4; the zeros belong to rows of the other
// senses.
inline const double kRng[] = {0, 0, -1, 0, 0, 0, 0, -4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Each 2 falls on a column with a finite upper bound, for example column 1, which has no lower
// bound and ends at -5. The four free columns, 12, 19, 39 and 42, all carry 1.
inline const int kStartCols[] = {0, 2, 0, 0, 1, 2, 2, 2, 0, 0, 2, 0, 1, 2, 0, 0, 0, 2, 2, 1, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 2, 0, 0, 2, 2, 2, 0, 1, 2, 0, 1, 1, 1, 1, 1};
// Row 7 is the one row with a 2. It is a ranged row and so has two sides to rest at, which an L, G
// or E row has not.
inline const int kStartRows[] = {1, 1, 0, 1, 1, 0, 1, 2, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1};
inline const lptest::drawn_lp kLp{kObjSense, kCols, kSense, kRhs, kRng};
}  // namespace flip_two

// One warm start and the way to solve it. The LP is held by reference and the statuses by pointer,
// so copies of a case share them; the data must outlive the test run, as the namespace-scope
// arrays do.
struct flip_case {
    const char* name;
    const lptest::drawn_lp& lp;
    // Neither status pointer carries a length: the arrays must have one entry per column and one
    // per row of lp.
    const int* start_cols;
    const int* start_rows;
    // True calls the primal directly; false calls the dual, and the primal is reached only through
    // the dual's handover.
    bool primal;
    int preind;
};

// The name also becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores.
const flip_case kCases[] = {
    {"flip_pair", flip_pair::kLp, flip_pair::kStartCols, flip_pair::kStartRows, true, 1},
    {"flip_two", flip_two::kLp, flip_two::kStartCols, flip_two::kStartRows, false, 0},
};

class PrimalFlipReversals : public lptest::env_lp_test, public ::testing::WithParamInterface<flip_case> {};

TEST_P(PrimalFlipReversals, EndWithTheStatusOfTheDualFromTheSlackBasis) {
    const flip_case& c = GetParam();
    double want_obj = 0.0;
    // The reference is solved first, in the fixture's lp_, before this test sets the presolve
    // parameter for the case.
    const int want = lptest::drawn_reference_status(env_, lp_, c.lp, &want_obj);
    // Pins the reference itself. Without this, a reference run stopped by a limit could match a
    // warm run stopped the same way, and the comparison below would pass. An unbounded LP has no
    // optimal value, so the status is what gets compared.
    ASSERT_EQ(want, ZLM_STAT_UNBOUNDED) << c.name;

    int st = 0;
    // A problem of its own, so that nothing the reference solve left in lp_ can serve as a start.
    ZLMLPptr lp = ZLMcreateprob(env_, &st, "warm");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(lptest::copy_drawn_lp(env_, lp, c.lp), 0);
    // Must follow the copy of the model, since the statuses refer to its columns and rows, and
    // come before the solve that is to start from them.
    ASSERT_EQ(ZLMcopybase(env_, lp, c.start_cols, c.start_rows), 0);
    // The parameter belongs to the environment, not to the problem, so it is set after the
    // reference run and holds for the solve below.
    ZLMsetintparam(env_, ZLM_PARAM_PREIND, c.preind);
    const int rc = c.primal ? ZLMprimopt(env_, lp) : ZLMdualopt(env_, lp);
    // Expectations that do not stop the test: after a failed solve the status is still reported
    // and the problem below still freed.
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_EQ(ZLMgetstat(env_, lp), want) << c.name;
    ZLMfreeprob(env_, &lp);
}

// Names each instance after its case, as in
// Draws/PrimalFlipReversals.EndWithTheStatusOfTheDualFromTheSlackBasis/flip_pair, so a filter can
// pick one draw whatever its place in kCases.
INSTANTIATE_TEST_SUITE_P(Draws, PrimalFlipReversals, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
