// The semi-continuous reformulation record: completing the binary column of
// a solution and applying the mark rules.
#include <gtest/gtest.h>

#include <vector>

#include "env/env.hpp"
#include "problem/sc_reform.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

TEST(ScReform, FillsTheBinaryAndAppliesTheMarks) {
    // Column 0 is semi-continuous with lower bound 4, column 1 its binary.
    const sc_reform_record rec = {0, 1, 4.0};
    // Without marks the binary is 1 from half the bound upward: with bound 4, x = 2.0 gives 1 and
    // 1.9999999 gives 0. With marks, a 0 on the column stops any writing, {1, 0} and {3, 4} both
    // turn into {-1, 1}, and {2, -1} stays while the binary is still filled.
    const struct {
        const char* what;
        double x;
        bool with_marks;
        std::vector<int> marks_in;
        double binary_out;  // -7: not written
        std::vector<int> marks_out;
    } cases[] = {
        {"exactly half the bound is on", 2.0, false, {}, 1.0, {}},
        {"just below half is off", 1.9999999, false, {}, 0.0, {}},
        {"zero is off", 0.0, false, {}, 0.0, {}},
        {"at the bound", 4.0, false, {}, 1.0, {}},
        {"unmarked column: nothing written", 3.0, true, {0, 5}, -7.0, {0, 5}},
        {"marks move", 3.0, true, {1, 0}, 1.0, {-1, 1}},
        {"kept marks stay", 3.0, true, {2, -1}, 1.0, {2, -1}},
        {"off with marks", 0.5, true, {3, 4}, 0.0, {-1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The binary starts at -7, a value the fill never produces, so an untouched entry can be
        // told from a written 0.
        double x[2] = {c.x, -7.0};
        std::vector<int> marks = c.marks_in;
        EXPECT_EQ(sc_reform_fill_binary(nullptr, &rec, x, c.with_marks ? marks.data() : nullptr), 0);
        EXPECT_EQ(x[1], c.binary_out);
        EXPECT_EQ(x[0], c.x);
        EXPECT_EQ(marks, c.marks_out);
    }
}

TEST(ScReform, OperationTableFillsAndFrees) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_NE(env, nullptr);
    // The record comes from the environment's allocator because the table's release hands it back
    // through the same environment.
    auto* rec = static_cast<sc_reform_record*>(mem_env_alloc(env, sizeof(sc_reform_record)));
    ASSERT_NE(rec, nullptr);
    *rec = {1, 0, 10.0};
    // Here the roles are swapped: column 1 is semi-continuous with bound 10 and column 0 is the
    // binary. Since 6 is at least 5, x[0] becomes 1.
    double x[2] = {-1.0, 6.0};
    EXPECT_EQ(kScReformOps.fill(env, rec, x, nullptr), 0);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(kScReformOps.result, nullptr);
    void* data = rec;
    EXPECT_EQ(kScReformOps.release(env, &data), 0);
    EXPECT_EQ(data, nullptr);
    // Freeing accepts both an empty record pointer and a null address, with status 0.
    sc_reform_record* none = nullptr;
    EXPECT_EQ(sc_reform_free(env, &none), 0);
    EXPECT_EQ(sc_reform_free(env, nullptr), 0);
    env_close(&env);
}

}  // namespace
}  // namespace zelmo
