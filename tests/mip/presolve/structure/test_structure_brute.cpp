// The whole MIP presolve on random small MIPs with packing and partition
// rows and SOS1 and SOS2 sets: the reduced problem (with the sets mapped
// into it) has the optimum of the original, and the uncrushed optimum of
// the reduced problem satisfies every row, bound and set of the original.
#include <algorithm>
#include <random>

#include "env/params.hpp"
#include "mip/mip.hpp"
#include "mip/presolve/brute_force.hpp"

namespace zelmo::test {
namespace {

class StructureBrute : public BruteForce {
protected:
    small_lp random_problem(std::mt19937& rng) {
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        small_lp s;
        s.cols = pick(4, 6);
        const double boxes[][2] = {{0, 1}, {0, 1}, {0, 2}, {-1, 1}, {1, 2}, {0, 1}, {0, 1}, {0, 2}};
        for (int j = 0; j < s.cols; ++j) {
            const auto& b = boxes[pick(0, 7)];
            s.lb.push_back(b[0]);
            s.ub.push_back(b[1]);
            s.obj.push_back(pick(-3, 3));
            s.ctype += b[0] == 0 && b[1] == 1 ? 'B' : 'I';
        }
        std::vector<std::vector<double>> rows;
        for (int k = pick(1, 2); k > 0; --k) {
            std::vector<double> r(static_cast<std::size_t>(s.cols), 0.0);
            for (double& a : r) a = pick(0, 2) == 0 ? 0 : pick(-3, 3);
            rows.push_back(r);
        }
        std::vector<double> pack(static_cast<std::size_t>(s.cols), 0.0);
        for (int j = 0; j < s.cols; ++j)
            if (s.ctype[static_cast<std::size_t>(j)] == 'B' && pick(0, 3) != 0) pack[static_cast<std::size_t>(j)] = 1;
        rows.push_back(pack);
        if (pick(0, 1) == 0) {
            std::vector<double> r = pack;
            for (double& a : r) a *= 2;
            r[static_cast<std::size_t>(pick(0, s.cols - 1))] += pick(-2, 2);
            rows.push_back(r);
        }
        s.rows = static_cast<int>(rows.size());
        for (int j = 0; j < s.cols; ++j)
            for (int i = 0; i < s.rows; ++i)
                if (const double a = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; a != 0)
                    s.entries.push_back({i, j, a});
        if (s.entries.empty()) s.entries.push_back({0, 0, 1.0});
        // General rows around the activity of a random point of the box, so
        // that most problems keep integer points.
        std::vector<double> point;
        for (int j = 0; j < s.cols; ++j) point.push_back(pick(static_cast<int>(s.lb[j]), static_cast<int>(s.ub[j])));
        for (int i = 0; i < s.rows; ++i) {
            const bool packing = i == s.rows - 1 || (i == s.rows - 2 && rows.size() > 3);
            const char sense = packing ? "LE"[pick(0, 1)] : "LGE"[pick(0, 2)];
            double act = 0;
            for (int j = 0; j < s.cols; ++j) act += rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] * point[j];
            s.sense += sense;
            s.rhs.push_back(packing ? 1 : sense == 'L' ? act + pick(0, 2) : sense == 'G' ? act - pick(0, 2) : act);
        }
        return s;
    }

    // One or two sets over random members in random order.
    void add_random_sets(std::mt19937& rng, zlmlp* lp, int n) {
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        std::vector<std::int64_t> beg{0};
        std::vector<int> ind;
        std::vector<double> w;
        std::string types;
        for (int k = pick(1, 2); k > 0; --k) {
            std::vector<int> cols(static_cast<std::size_t>(n));
            for (int j = 0; j < n; ++j) cols[static_cast<std::size_t>(j)] = j;
            std::shuffle(cols.begin(), cols.end(), rng);
            const int size = pick(3, std::min(n, 5));
            for (int q = 0; q < size; ++q) ind.push_back(cols[static_cast<std::size_t>(q)]), w.push_back(q + 1.0);
            beg.push_back(static_cast<std::int64_t>(ind.size()));
            types += "12"[pick(0, 1)];
        }
        ASSERT_EQ(mip_add_sos(env_, lp, static_cast<int>(types.size()), beg.back(), types.data(), beg.data(),
                              ind.data(), w.data(), nullptr),
                  0);
    }
};

TEST_F(StructureBrute, PresolveWithSetsKeepsTheOptimum) {
    std::mt19937 rng(89);
    int reduced = 0, infeasible = 0, sets_gone = 0, changed = 0;
    for (int trial = 0; trial < 500; ++trial) {
        SCOPED_TRACE(trial);
        const small_lp s = random_problem(rng);
        zlmlp* lp = build(s);
        add_random_sets(rng, lp, s.cols);
        if (HasFatalFailure()) return;
        std::string why;
        const verdict v = check_problem(lp, &why);
        ASSERT_NE(v, verdict::wrong) << why;
        ASSERT_NE(v, verdict::open);
        reduced += v == verdict::reduced || v == verdict::emptied;
        infeasible += v == verdict::infeasible;
        if (const presolve_state* ps = lp->presolve; ps != nullptr) {
            sets_gone += ps->sos_removed;
            changed += ps->coefs_changed > 0 || ps->rows_removed > 0;
        }
    }
    EXPECT_GT(reduced, 150);
    EXPECT_GT(infeasible, 20);
    EXPECT_GT(sets_gone, 150);
    EXPECT_GT(changed, 150);
}

// Dual fixing of the zero-cost binary x2, locked up by 2 x0 + 2 x2 + 2 x3
// <= 1 and down by x0 + x2 + x3 >= -1: its lower bound stops it before the
// second row is tight, so that row must not become an equality (presolve
// used to call this problem infeasible; its optimum is -4).
TEST_F(StructureBrute, DualFixingMakesOnlyAReachableRowTight) {
    small_lp s;
    s.rows = 3;
    s.cols = 6;
    s.entries = {{0, 0, -2}, {1, 0, 1}, {2, 0, 2}, {1, 2, 1}, {2, 2, 2}, {1, 3, 1}, {2, 3, 2}, {0, 4, 2}};
    s.sense = "GGL";
    s.rhs = {0, -1, 1};
    s.lb = {0, 0, 0, 0, 0, -1};
    s.ub = {1, 1, 1, 1, 1, 1};
    s.obj = {1, -1, 0, -3, 2, 3};
    s.ctype = "BBBBBI";
    for (const char* type : {"", "1", "2"}) {
        SCOPED_TRACE(type);
        zlmlp* lp = build(s);
        const std::int64_t beg[] = {0, 4};
        const int ind[] = {3, 1, 5, 4};
        const double w[] = {1, 2, 3, 4};
        if (*type != 0) {
            ASSERT_EQ(mip_add_sos(env_, lp, 1, 4, type, beg, ind, w, nullptr), 0);
        }
        std::string why;
        EXPECT_NE(check_problem(lp, &why), verdict::wrong) << why;
    }
}

}  // namespace
}  // namespace zelmo::test
