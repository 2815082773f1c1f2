// The outside ties loaded with the presolve copy: the copy of the special
// ordered sets with the flag bits of their members (a set too small to
// restrict anything is retyped and leaves its members free), and the copy
// of the indicator table with its columns made binary and flagged.
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "presolve_fixture.hpp"

namespace zelmo::test {
namespace {

using LoadTies = PresolveTest;

TEST_F(LoadTies, SetMembersAndIndicatorColumnsAreFlagged) {
    // x0..x4: x1 may go negative; x3 is the only member of its set.
    small_lp s{1, 5, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}, {}, {0, -1, 0, 0, -5},
               {1, 1, 1, 1, 5}, {3}, {}, "L", "CCCCC"};
    zlmlp* lp = build(s);
    const char types[2] = {'1', '1'};
    const std::int64_t beg[2] = {0, 3};
    const int ind[4] = {0, 1, 2, 3};
    const double w[4] = {1, 2, 3, 1};
    ASSERT_EQ(mip_add_sos(env_, lp, 2, 4, types, beg, ind, w, nullptr), 0);
    // The compact indicator table: x4 <= 2 when the indicator x2 is 1.
    ind_table* t = nullptr;
    ASSERT_EQ(ind_table_new(env_, 1, &t), 0);
    ASSERT_EQ(ind_table_append(env_, t, 2, 4, 0, 'L', 2, -1, nullptr), 0);
    lp->data->indicators = t;
    presolve_state* ps = load(lp);
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(ps->col_aux, nullptr);
    ASSERT_NE(ps->sos_copy, nullptr);
    EXPECT_EQ(ps->sos_copy->type[0], '1');
    EXPECT_EQ(ps->sos_copy->type[1], 'k');
    EXPECT_EQ(ps->sos_count, 2);
    EXPECT_EQ(ps->sos_info[1], 1);
    EXPECT_EQ(ps->col_aux[0] & 0xe00, 0x600);
    EXPECT_EQ(ps->col_aux[1] & 0xe00, 0xe00);
    EXPECT_EQ(ps->col_aux[3] & 0xe00, 0);
    ASSERT_NE(ps->ind_info, nullptr);
    EXPECT_EQ(ps->ind_info->count, 1);
    EXPECT_EQ(ps->col_aux[2] & 0x7000, 0x3000);
    EXPECT_EQ(ps->col_aux[4] & 0x7000, 0x3000);  // the target of an L entry
    EXPECT_EQ(ps->ctype != nullptr ? ps->ctype[2] : 'B', 'B');
    EXPECT_EQ(ps->ub[2], 1);
    // The problem's own sets are untouched.
    EXPECT_EQ(lp->data->sos->type[1], '1');
    // Loading the state again replaces its copies (the old ones are freed)
    // and gives the same flags.
    const std::vector<std::int32_t> flags(ps->col_aux, ps->col_aux + 5);
    ASSERT_EQ(pre_load_copy(env_, lp, ps, lp->data, 1, 5, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(flags, std::vector<std::int32_t>(ps->col_aux, ps->col_aux + 5));
    EXPECT_EQ(ps->sos_count, 2);
    EXPECT_EQ(ps->ind_info->count, 1);
}

}  // namespace
}  // namespace zelmo::test
