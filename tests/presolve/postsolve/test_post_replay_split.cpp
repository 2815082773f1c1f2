// The records of the quadratic-constraint presolve, replayed in split mode
// on hand-made sequences: column shifts, moves between the two parts of the
// reduced costs, cone norms and scalings, and the constraints' gradient
// vectors; values worked by hand.
#include <cmath>
#include <cstring>

#include "presolve/postsolve/post_replay_ctx.hpp"
#include "presolve/presolve_fixture.hpp"
#include "runtime/memory.hpp"

namespace zelmo::test {
namespace {

// Drives single postsolve records through the split replay and checks the numbers they leave in
// small arrays. A test writes its records as rec values; run() copies each into a pushed
// postsolve_record and replays it at once, so records take effect in the order written. The replay
// context points straight at the fixture's arrays, which therefore serve as both input and result.
// State carries over from one record to the next, which lets a sequence collect terms first and
// close them later, and makes the table-driven tests restore their inputs before each case.
struct rec {
    // A negative index is the bitwise complement of a column: -2 means column 1 and -3 column 2.
    // In kind 29 a -1 marks the closing record instead.
    int kind, index;
    double a;
    std::vector<int> ind;
    std::vector<double> val;
    const std::int32_t* list = nullptr;  // kind 30: its column list
    int count = -1;                      // the payload length unless given
};

class PostSplit : public PresolveTest {
protected:
    void SetUp() override {
        PresolveTest::SetUp();
        small_lp s;
        s.rows = 3;
        s.cols = 4;
        for (int j = 0; j < 4; ++j) s.entries.push_back({j % 3, j, 1.0});
        ps_ = load(lp_ = build(s));
        ps_->n_qconstr = 2;
        ps_->duals_unavailable = 0;
        // Clearing must come before the assignments below; it leaves every field not set here at
        // zero.
        std::memset(&c_, 0, sizeof c_);
        c_.env = env_;
        c_.lp = lp_;
        c_.ps = ps_;
        c_.x = x_;
        c_.P = P_;
        c_.S = S_;
        c_.pi = pi_;
        c_.duals = true;
        c_.split = true;
        c_.nobasis = true;
        c_.g = 1.0;
        c_.ncols = 4;
        c_.nrows = 3;
        c_.ncones = 2;
        c_.cone_values = cone_values_;
        c_.cone_objective = cone_objective_;
        c_.qc_vectors = vec_;
    }
    void TearDown() override {
        // The replay fills these arrays from the environment's memory, so they have to go back
        // before the base TearDown ends the fixture.
        for (qc_vector& v : vec_) {
            mem_free_env(env_, &v.ind);
            mem_free_env(env_, &v.val);
        }
        post_replay_free_split(c_);
        PresolveTest::TearDown();
    }
    // Returns void because the ASSERT macros can only be used in a function without a return
    // value.
    void run(const std::vector<rec>& seq) {
        for (const rec& r : seq) {
            postsolve_record* p = pre_push_postsolve(env_, ps_, static_cast<std::int64_t>(r.ind.size()));
            ASSERT_NE(p, nullptr);
            p->kind = r.kind;
            p->index = r.index;
            // The payload is sized by ind, while count may be smaller: kind 39 passes three
            // entries with a count of 2, the first being a leading slot outside the count.
            p->count = r.count >= 0 ? r.count : static_cast<int>(r.ind.size());
            p->a = r.a;
            p->b = 0.0;
            // Copies the pointer's bytes into the double without converting the value, and must
            // follow the reset of b, which would wipe it.
            if (r.list != nullptr) std::memcpy(&p->b, &r.list, sizeof r.list);
            for (size_t k = 0; k < r.ind.size(); ++k) p->ind[k] = r.ind[k], p->val[k] = r.val[k];
            ASSERT_EQ(post_replay_split_kind(c_, p, nullptr), 0);
        }
    }
    // Keeps the stored order, so comparing the result also checks that the columns come out
    // sorted.
    std::vector<std::pair<int, double>> vector_of(int q) const {
        std::vector<std::pair<int, double>> v;
        for (int k = 0; k < vec_[q].count; ++k) v.emplace_back(vec_[q].ind[k], vec_[q].val[k]);
        return v;
    }

    zlmlp* lp_ = nullptr;
    presolve_state* ps_ = nullptr;
    replay_ctx c_;
    double x_[4] = {0, 1, 0, 0};
    double P_[4] = {0, 0, 0, 0};
    double S_[4] = {3, 1, 0, 0};
    double pi_[3] = {2, 0, 0};
    double cone_values_[2] = {1, 3};
    double cone_objective_[2] = {10, 20};
    qc_vector vec_[2] = {};
};

// Kinds 32 to 36 only move value between the parts, so P + S stays the same: 3 + 1 becomes 0 + 4
// under kind 34. The plain shift gives P = 1 + 3 = 4, the mirrored one P = 1 - 3 = -2, and kind 28
// adds the second cone's objective, 1 + 20 = 21, leaving S alone.
TEST_F(PostSplit, ShiftsAndMovesBetweenTheReducedCostParts) {
    struct Case {
        const char* what;
        rec r;
        double p_in, s_in;  // the parts of column 1 before
        double p_out, s_out;
    } cases[] = {
        {"26: shift", {26, 1, 2, {}, {}}, 1, 3, 4, 0},
        {"26: mirrored shift", {26, -2, 5, {}, {}}, 1, 3, -2, 0},
        {"28: cone objective", {28, 1, 0, {1}, {0}}, 1, 3, 21, 3},
        {"28: complemented indices", {28, -2, 0, {-2}, {0}}, 1, 3, 21, 3},
        {"32: complemented column, zero factor", {32, -2, 0, {}, {}}, 2, 1, 0, 3},
        {"32: infinite lower side keeps a negative part", {32, 1, -1e20, {}, {}}, -1, 1, -1, 1},
        {"32: finite lower side changes nothing", {32, 1, 0, {}, {}}, 2, 1, 2, 1},
        {"33: infinite upper side", {33, 1, 1e20, {}, {}}, -2, 1, 0, -1},
        {"34: positive part moves", {34, 1, 0, {}, {}}, 3, 1, 0, 4},
        {"34: negative part stays", {34, 1, 0, {}, {}}, -3, 1, -3, 1},
        {"35: negative part moves", {35, 1, 0, {}, {}}, -3, 1, 0, -2},
        {"36: everything moves", {36, 1, 0, {}, {}}, -3, 1, 0, -2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        x_[1] = 1;
        P_[1] = k.p_in;
        S_[1] = k.s_in;
        run({k.r});
        EXPECT_DOUBLE_EQ(P_[1], k.p_out);
        EXPECT_DOUBLE_EQ(S_[1], k.s_out);
    }
}

TEST_F(PostSplit, ConeNormsFromTheAccumulatorTheScaledValueOrTheList) {
    // A complemented entry is subtracted: with S = {3, 1}, {0, -2} gives 9 - 1 = 8 and {0, 1}
    // gives 9 + 1 = 10 under the root. The root is stored negated for a plain column and positive
    // for a complemented one.
    static const std::int32_t list_pos[2] = {0, -2};
    static const std::int32_t list_all[2] = {0, 1};
    struct Case {
        const char* what;
        std::vector<rec> seq;
        int col;
        double want;
        bool inexact;
    } cases[] = {
        {"accumulated, no factor", {{37, 0, 0, {1}, {0}}, {30, 1, 0, {0, 0}, {2, 0}}}, 1, 3, false},
        {"accumulated, positive factor", {{37, 0, 0, {1}, {0}}, {30, 1, 4, {0, 0}, {2, 0}}}, 1, 3, false},
        {"accumulated, complemented column", {{37, 0, 0, {1}, {0}}, {30, -1, -4, {0, 0}, {2, 0}}}, 0, 3, false},
        {"accumulated, complemented column, positive factor: no root",
         {{37, 0, 0, {1}, {0}}, {30, -1, 4, {0, 0}, {2, 0}}}, 0, 0, true},
        {"list with a subtracted column", {{30, 2, 0, {0, 0}, {2, 0}, list_pos}}, 2, -std::sqrt(8.0), false},
        {"list of a complemented column, scaled", {{30, -3, -4, {0, 0}, {2, 0}, list_all}}, 2, std::sqrt(10.0), false},
        {"scaled cone value starts the sum", {{37, 0, 0, {1}, {0}}, {41, 0, 4, {0}, {2}}, {30, 2, 0, {0, 2}, {2, 0}}},
         2, -3, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The case without a root leaves S_[0] at 0 and the flag at 1; unless both were restored,
        // the next list would start from 0 instead of 9 and its flag check would fail.
        S_[0] = 3, S_[1] = 1, S_[2] = 0;
        ps_->duals_unavailable = 0;
        run(k.seq);
        EXPECT_NEAR(S_[k.col], k.want, 1e-12);
        EXPECT_EQ(ps_->duals_unavailable, k.inexact ? 1 : 0);
    }
}

TEST_F(PostSplit, GradientVectorsOfTheQuadraticConstraints) {
    // Kind 39: pi0 = 2 times the entries, sorted.
    run({{39, 1, 0, {0, 3, 1}, {0, 5, 2}, nullptr, 2}});
    // Column 1 gets 2 * 2 = 4 and column 3 gets 2 * 5 = 10, although the record names column 3
    // first.
    EXPECT_EQ(vector_of(1), (std::vector<std::pair<int, double>>{{1, 4}, {3, 10}}));
    // Kind 29: a row's dual times its entries, collected until the closing
    // record; zero entries are dropped.
    run({{29, 0, 0, {1, 2}, {3, 0}}, {29, -1, 0, {0}, {0}}});
    // Row 0 gives 2 * 3 = 6 at column 1, and the closing record's payload index 0 picks the
    // constraint that receives it.
    EXPECT_EQ(vector_of(0), (std::vector<std::pair<int, double>>{{1, 6}}));
    // Kinds 40 and 42: y = pi0 / 2 sets columns 1 and 3, merged into the
    // pairs of constraint 1 (5 S1 at column 1, S1 then zeroed).
    run({{40, 0, 0, {0, 1, 3}, {0, 2, 4}}, {42, 1, 0, {1, 1}, {5, 0}}});
    // With y = 1, kind 40 sets 2 and 4; column 1 then gains 5 * 1 to reach 7. The new pairs
    // replace those kind 39 left in the same constraint rather than adding to them.
    EXPECT_EQ(vector_of(1), (std::vector<std::pair<int, double>>{{1, 7}, {3, 4}}));
    EXPECT_EQ(S_[1], 0);
}

}  // namespace
}  // namespace zelmo::test
