// The Benders partition: read from the caller's annotation, made by the
// automatic rule, split into independent blocks, and written back as an
// annotation file that reads back as the same partition.
#include <gtest/gtest.h>

#include <set>

#include "mip/benders/benders_fixture.hpp"

namespace zelmo::benderstest {
namespace {

std::string temp_path(const std::string& name) { return ::testing::TempDir() + "zelmo_benders_" + name; }

// x0 integer, x1..x5 continuous in a chain of rows x_j + x_{j+1} <= 10.
twostage::model small_mixed(char first = 'I') {
    twostage::model m;
    m.name = "mixed";
    m.col(1, 0, 10, first, 0, 0);
    for (int j = 1; j < 6; ++j) m.col(1, 0, 10, 'C', 1, 0);
    for (int j = 0; j < 5; ++j) m.row({{j, 1.0}, {j + 1, 1.0}}, 'L', 10, 1);
    return m;
}

struct annotation_case {
    const char* what;
    std::vector<long long> values;
    int status;
    int count;
};

TEST_F(BendersTest, AnnotationValuesGiveTheCountOrABadDecomposition) {
    const annotation_case cases[] = {
        {"blocks 0, 1 and 5: subproblems 2 to 4 empty", {0, 1, 5, 1, 1, 1}, 0, 5},
        {"all master", {0, 0, 0, 0, 0, 0}, ZLMERR_BAD_DECOMPOSITION, 0},
        {"no master", {1, 1, 1, 1, 1, 1}, ZLMERR_BAD_DECOMPOSITION, 0},
        {"negative", {0, 1, -1, 1, 1, 1}, ZLMERR_BAD_DECOMPOSITION, 0},
        {"at the limit", {0, 1, 2100000000, 1, 1, 1}, ZLMERR_BAD_DECOMPOSITION, 0},
        {"below the limit", {0, 1, 2099999999, 1, 1, 1}, 0, 2099999999},
        {"integer column in a subproblem", {3, 1, 1, 1, 1, 0}, ZLMERR_BAD_DECOMPOSITION, 0},
        {"integer column in the master", {0, 3, 1, 1, 1, 1}, 0, 3},
    };
    for (const annotation_case& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMLPptr lp = make(small_mixed());
        annotate(lp, c.values);
        for (int strict : {1, 0}) {
            EXPECT_EQ(benders_read_partition(raw_env(), raw(lp), 1, strict), c.status);
            ASSERT_NE(raw(lp)->benders, nullptr);
            EXPECT_EQ(raw(lp)->benders->count, c.count);
            if (c.status == 0) {
                EXPECT_EQ(partition(lp), std::vector<int>(c.values.begin(), c.values.end()));
            }
        }
    }
    // A binary column outside the master is refused as well.
    ZLMLPptr lp = make(small_mixed('B'));
    annotate(lp, std::vector<int>{3, 1, 1, 1, 1, 0});
    EXPECT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), ZLMERR_BAD_DECOMPOSITION);
}

TEST_F(BendersTest, AutomaticRuleAndItsRefusals) {
    // Integer columns to the master, continuous ones to subproblem 1.
    ZLMLPptr mixed = make(small_mixed());
    EXPECT_EQ(benders_read_partition(raw_env(), raw(mixed), 1, 0), 0);
    EXPECT_EQ(partition(mixed), (std::vector<int>{0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(raw(mixed)->benders->count, 1);
    // Strict without annotation: no decomposition.
    EXPECT_EQ(benders_read_partition(raw_env(), raw(mixed), 1, 1), ZLMERR_NO_DECOMPOSITION);
    // A continuous problem has none either, and says nothing.
    ZLMLPptr lp = make(small_mixed(), false);
    for (int strict : {0, 1}) {
        warnings_.clear();
        EXPECT_EQ(benders_read_partition(raw_env(), raw(lp), 1, strict), ZLMERR_NO_DECOMPOSITION);
        EXPECT_EQ(warnings_, "");
    }
    // All columns continuous (types given) or none.
    twostage::model all_c = small_mixed('C');
    warnings_.clear();
    EXPECT_EQ(benders_read_partition(raw_env(), raw(make(all_c)), 0, 0), ZLMERR_NO_DECOMPOSITION);
    EXPECT_EQ(warnings_, "BENDERS WARNING: no integer variables\n");
    twostage::model all_i = small_mixed();
    std::fill(all_i.ctype.begin(), all_i.ctype.end(), 'I');
    warnings_.clear();
    EXPECT_EQ(benders_read_partition(raw_env(), raw(make(all_i)), 0, 0), ZLMERR_NO_DECOMPOSITION);
    EXPECT_EQ(warnings_, "BENDERS WARNING: no continuous variables\n");
}

TEST_F(BendersTest, SplitOfFixedColumnsIsNoDecomposition) {
    twostage::model m = small_mixed();
    for (int j = 1; j < 6; ++j) m.lb[j] = m.ub[j] = 2.0;
    ZLMLPptr lp = make(m);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 0, 0), 0);
    benders_record* r = raw(lp)->benders;
    EXPECT_EQ(bend_split_blocks(raw_env(), raw(lp), &r->count, r->partition), ZLMERR_BAD_DECOMPOSITION);
    EXPECT_EQ(r->count, 1);
    EXPECT_EQ(warnings_, "BENDERS WARNING: All non master variables are fixed!!\n");
    // One fixed column among free ones moves to the master.
    twostage::model one = small_mixed();
    one.lb[3] = one.ub[3] = 1.0;
    ZLMLPptr lp2 = make(one);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp2), 0, 0), 0);
    r = raw(lp2)->benders;
    ASSERT_EQ(bend_split_blocks(raw_env(), raw(lp2), &r->count, r->partition), 0);
    EXPECT_EQ(partition(lp2)[3], 0);
    EXPECT_EQ(r->count, 2);  // x1-x2 and x4-x5 are no longer joined
}

// The generated two-stage models: the automatic rule and the split find one
// block per scenario, and the annotation of the known blocks reads as it is.
TEST_F(BendersTest, TwoStageModelsSplitIntoOneBlockPerScenario) {
    const twostage::model models[] = {twostage::newsvendor(4, 5), twostage::facility_location(3, 4, 6),
                                      twostage::farmer(3)};
    for (const twostage::model& m : models) {
        SCOPED_TRACE(m.name);
        ZLMLPptr lp = make(m);
        ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 0, 0), 0);
        benders_record* r = raw(lp)->benders;
        ASSERT_EQ(bend_split_blocks(raw_env(), raw(lp), &r->count, r->partition), 0);
        EXPECT_EQ(r->count, m.scenarios);
        EXPECT_TRUE(same_blocks(partition(lp), m.block));
        ZLMLPptr annotated = make(m);
        annotate(annotated, m.block);
        ASSERT_EQ(benders_read_partition(raw_env(), raw(annotated), 1, 1), 0);
        EXPECT_EQ(raw(annotated)->benders->count, m.scenarios);
        EXPECT_EQ(partition(annotated), m.block);
    }
}

// The annotation file holds the automatic partition, split into blocks, and
// reads back as the same partition; the caller's own annotations stay.
TEST_F(BendersTest, WrittenAnnotationReadsBackAsTheAutomaticPartition) {
    const twostage::model m = twostage::facility_location(2, 3, 4);
    ZLMLPptr lp = make(m);
    ASSERT_EQ(ZLMnewlongannotation(env_, lp, "other", 7), 0);
    const std::string path = temp_path("benders_partition.xml");
    ASSERT_EQ(ZLMwritebendersannotation(env_, lp, path.c_str()), 0);
    EXPECT_EQ(ZLMgetnumlongannotations(env_, lp), 1);
    ZLMLPptr back = make(m);
    ASSERT_EQ(ZLMreadcopyannotations(env_, back, path.c_str()), 0);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(back), 1, 1), 0);
    EXPECT_EQ(raw(back)->benders->count, m.scenarios);
    EXPECT_TRUE(same_blocks(partition(back), m.block));
    // Without column types every column is continuous: all 1 and a warning.
    ZLMLPptr plain = make(m, false);
    warnings_.clear();
    ASSERT_EQ(ZLMwritebendersannotation(env_, plain, path.c_str()), 0);
    EXPECT_EQ(warnings_, "BENDERS WARNING: no integer variables\n");
    ZLMLPptr plain_back = make(m, false);
    ASSERT_EQ(ZLMreadcopyannotations(env_, plain_back, path.c_str()), 0);
    std::vector<long long> values(static_cast<std::size_t>(m.ncols()), -5);
    ASSERT_EQ(ZLMgetlongannotations(env_, plain_back, 0, ZLM_ANNOTATIONOBJ_COL, values.data(), 0, m.ncols() - 1), 0);
    EXPECT_EQ(std::set<long long>(values.begin(), values.end()), std::set<long long>{1});
}

// The model's block array written as the annotation.
TEST_F(BendersTest, StoredModelPartitionIsTheAnnotation) {
    const twostage::model m = twostage::farmer(2);
    ZLMLPptr lp = make(m);
    bend_model model{};
    std::vector<std::int32_t> blocks(m.block.begin(), m.block.end());
    model.column_block = blocks.data();
    ASSERT_EQ(bend_store_partition_annotation(raw_env(), raw(lp), &model), 0);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    EXPECT_EQ(partition(lp), m.block);
}

}  // namespace
}  // namespace zelmo::benderstest
