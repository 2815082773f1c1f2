// The dense-column search: the BARCOLNZ rules and their lines, the cap on
// automatic choices, the class threshold and the choice walking the
// classes down from m on hand-made histograms.
#include <string>

#include "barrier/barrier_fixture.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::test {
namespace {

// rows 'L' rows, each with a singleton column, plus long columns of the
// given lengths (over rows 0, 1, 2, ...).
bar_lp_data with_long_columns(int rows, const std::vector<int>& lengths) {
    bar_lp_data p;
    for (int i = 0; i < rows; ++i) p.cols.push_back({{i, 1.0}});
    for (std::size_t c = 0; c < lengths.size(); ++c) {
        std::vector<std::pair<int, double>> col;
        for (int i = 0; i < lengths[c]; ++i) col.emplace_back((i + 7 * static_cast<int>(c)) % rows, 1.0 + i % 3);
        std::sort(col.begin(), col.end());
        p.cols.push_back(col);
    }
    p.lb.assign(p.cols.size(), 0.0);
    p.ub.assign(p.cols.size(), 1e20);
    p.sense.assign(rows, 'L');
    return p;
}

class DenseColumns : public BarrierTest {
protected:
    void TearDown() override {
        if (work_ != nullptr) bar_work_free(env(), &work_);
        BarrierTest::TearDown();
    }
    // Runs the search at display 2 on the problem; the printed text.
    std::string find(const bar_lp_data& p, int colnz) {
        // A new problem drops the record of the old one: free it first.
        if (work_ != nullptr) bar_work_free(env(), &work_);
        load(p);
        ZLMsetintparam(env_, ZLM_PARAM_BARCOLNZ, colnz);
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 2);
        if (!captured_) {
            capture_results(&out_);
            captured_ = true;
        }
        out_.clear();
        work_ = make_work();
        EXPECT_EQ(bar_find_dense_columns(env(), work_), 0);
        ZLMsetintparam(env_, ZLM_PARAM_BARDISPLAY, 0);
        return out_;
    }
    int found() const { return work_->dense != nullptr ? work_->dense->total : 0; }
    barrier_work* work_ = nullptr;
    std::string out_;
    bool captured_ = false;
};

TEST_F(DenseColumns, ByTheColumnCountParameter) {
    struct row {
        const char* name;
        int rows, length, colnz;
        int dense;
        bool looking_line;
    } table[] = {
        {"99 rows, automatic: none and silent", 99, 99, 0, 0, false},
        {"equal count is dense", 120, 50, 50, 1, true},
        {"one above the count is not", 120, 50, 51, 0, true},
        {"above m: no line, none dense", 120, 120, 121, 0, false},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        const std::string out = find(with_long_columns(r.rows, {r.length}), r.colnz);
        EXPECT_EQ(found(), r.dense);
        const bool looking = out.find("Looking for dense columns with more than") != std::string::npos;
        EXPECT_EQ(looking, r.looking_line) << out;
        if (r.dense > 0) {
            EXPECT_NE(out.find("***NOTE: Found 1 dense columns."), std::string::npos) << out;
            EXPECT_EQ(work_->dense->kind, 1u);
            EXPECT_EQ(work_->dense->split_list[0], r.rows);
        } else {
            EXPECT_EQ(out.find("Found"), std::string::npos) << out;
        }
    }
}

TEST_F(DenseColumns, AutomaticRuleTakesAtMostTenAtAThousandRows) {
    std::vector<int> lengths;
    for (int c = 0; c < 30; ++c) lengths.push_back(400 + 7 * c);
    find(with_long_columns(1000, lengths), 0);
    EXPECT_GT(found(), 0);
    EXPECT_LE(found(), 10);
}

TEST_F(DenseColumns, NoClassStandsOutWithinFiveAverageRows) {
    // 200 rows; 1000 columns of 3 entries: nnz/m = 15, and a densest column
    // of 70 has 70/5 = 14 < 15: no class threshold within m.
    std::vector<std::int64_t> hist(201, 0);
    hist[3] = 1000;
    hist[70] = 1;
    EXPECT_EQ(bar_histogram_threshold(200, hist.data(), clk_dummy_counter()), 71);
    hist[80] = 1;
    // 3070 + 80 = 3150 entries: 15 a row, and 80/5 = 16 >= 15.
    EXPECT_EQ(bar_histogram_threshold(200, hist.data(), clk_dummy_counter()), 75);
}

TEST_F(DenseColumns, ChoiceWalksTheClassesDownFromM) {
    struct row {
        const char* name;
        int mode;
        double fill0, fill150;
        std::int32_t chosen;
    } table[] = {
        // Taking the two long columns saves their fill: class 1 is chosen.
        {"saving", 1, 500.0, 20000.0, 1},
        {"saving, cautious form", 0, 500.0, 20000.0, 1},
        // Their fill is below their cost: the first class visited stays.
        {"no saving", 1, 500.0, 5.0, 150},
        // 0.8 of the best is needed in the cautious form.
        {"small saving, cautious form", 0, 500.0, 300.0, 150},
        {"small saving", 1, 500.0, 300.0, 1},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        std::vector<std::int64_t> hist(201, 0);
        std::vector<double> fill(201, 0.0);
        hist[1] = 1000;
        hist[150] = 2;
        fill[0] = r.fill0;
        fill[150] = r.fill150;
        std::int32_t chosen = -1;
        double cost = 0.0;
        bar_choose_dense_threshold(200, hist.data(), fill.data(), &chosen, &cost, r.mode, clk_dummy_counter());
        EXPECT_EQ(chosen, r.chosen);
        const double expect = r.chosen == 150 ? r.fill0 + r.fill150 + 1000.0 : r.fill0 + 1000.0 + 0.025 * 200 * 2 + 2;
        EXPECT_DOUBLE_EQ(cost, expect);
    }
    // No occupied class: nothing chosen.
    std::vector<std::int64_t> empty(11, 0);
    std::vector<double> zero(11, 0.0);
    std::int32_t chosen = 0;
    double cost = 0.0;
    bar_choose_dense_threshold(10, empty.data(), zero.data(), &chosen, &cost, 1, clk_dummy_counter());
    EXPECT_EQ(chosen, 2100000000);
    EXPECT_EQ(cost, 1e75);
}

// The cone barrier counts a cone once, under its head, and leaves the other
// members out of the histogram: a cone over every row whose members all lie
// in cones is the only class, and taking it out must be weighed too (it
// left the factor fully dense). The LP form has its sparse columns in the
// histogram and never takes every class: its choice of 200 takes nothing.
TEST_F(DenseColumns, ConeOverEveryRowIsTakenWhenTheOthersStay) {
    struct row {
        const char* name;
        bool others_stay;
        std::int32_t chosen;
    } table[] = {
        {"members stay in the matrix", true, 199},
        {"every column in the histogram", false, 200},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        std::vector<std::int64_t> hist(201, 0);
        std::vector<double> fill(201, 0.0);
        hist[200] = 1;
        fill[200] = 200.0 * 201.0 / 2.0;
        std::int32_t chosen = -1;
        double cost = 0.0;
        bar_choose_dense_threshold(200, hist.data(), fill.data(), &chosen, &cost, 2, clk_dummy_counter(),
                                   r.others_stay);
        EXPECT_EQ(chosen, r.chosen);
    }
}

}  // namespace
}  // namespace zelmo::test
