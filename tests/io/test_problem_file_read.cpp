// A model read replaces the problem whole or not at all: each allocation of
// an LP, MPS and SAV read refused in turn, into a problem that holds a
// solved model of its own.
#include <gtest/gtest.h>

#include <string>

#include "common/failing_allocator.hpp"
#include "env/env.hpp"
#include "formats/mps/mps_test_util.hpp"
#include "formats/problem_test_util.hpp"
#include "io/problem_file.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo_api.h"

namespace zelmo {
namespace {

using mpstest::problem_holder;
using mpstest::temp_dir;

// Names, general integer and binary columns, an SOS, an indicator
// constraint, a quadratic objective and a quadratic constraint.
constexpr const char* kModel =
    "Minimize\n obj: x + 2 y + 3 z + [ x ^2 + 2 x * y + 3 y ^2 ] / 2\n"
    "Subject To\n c1: x + y + z >= 1\n c2: x - y <= 2\n q1: x + [ x ^2 + y ^2 ] <= 4\n"
    " i1: b = 1 -> x + z <= 3\n"
    "Bounds\n x <= 10\n y <= 10\n z <= 5\nBinaries\n b\nGenerals\n z\nSOS\n s1: S1:: x:1 y:2\nEnd\n";

// The problem the reads go into: another model, solved, so that it has a
// basis and a solution to lose.
constexpr const char* kHeld =
    "Maximize\n value: 3 a + 2 b\nSubject To\n r1: a + b <= 4\n r2: a + 3 b <= 6\n"
    "Bounds\n a <= 3\nEnd\n";

// The problem as LP and SAV text, with its solution status and value.
struct picture {
    std::string lp, sav;
    int stat = 0;
    double obj = 0.0;
};

picture take(zlmenv* env, zlmlp* lp, const temp_dir& dir) {
    picture p;
    const std::string l = dir.file("picture.lp"), s = dir.file("picture.sav");
    EXPECT_EQ(io_writeprob(env, lp, l.c_str(), nullptr), 0);
    EXPECT_EQ(io_writeprob(env, lp, s.c_str(), nullptr), 0);
    p.lp = mpstest::slurp(l);
    p.sav = mpstest::slurp(s);
    ZLMENVptr h = reinterpret_cast<ZLMENVptr>(env);
    p.stat = ZLMgetstat(h, reinterpret_cast<ZLMLPptr>(lp));
    if (ZLMgetobjval(h, reinterpret_cast<ZLMLPptr>(lp), &p.obj) != 0) p.obj = -1.0;
    return p;
}

// False after reporting the first difference.
bool expect_same(const picture& a, const picture& b, const std::string& where) {
    EXPECT_EQ(a.lp, b.lp) << where;
    EXPECT_TRUE(a.sav == b.sav) << where;
    EXPECT_EQ(a.stat, b.stat) << where;
    EXPECT_EQ(a.obj, b.obj) << where;
    return a.lp == b.lp && a.sav == b.sav && a.stat == b.stat && a.obj == b.obj;
}

int read(zlmenv* env, zlmlp* lp, const std::string& file) {
    return ZLMreadcopyprob(reinterpret_cast<ZLMENVptr>(env), reinterpret_cast<ZLMLPptr>(lp), file.c_str(),
                           nullptr);
}

TEST(ProblemFileRead, RefusedAllocationLeavesTheProblemAsItWas) {
    mpstest::captured_env env;
    temp_dir dir("readwhole");
    const std::string held = dir.file("held.lp");
    mpstest::spit(held, kHeld);
    const std::string model_lp = dir.file("model.lp");
    mpstest::spit(model_lp, kModel);
    {
        problem_holder m(env.get());
        ASSERT_EQ(read(env.get(), m.lp, model_lp), 0) << env.errors;
        ASSERT_NE(m.lp->qconstrs, nullptr);
        ASSERT_NE(m.lp->q_obj, nullptr);
        ASSERT_NE(m.lp->data->sos, nullptr);
        ASSERT_NE(m.lp->data->gencons, nullptr);
        ASSERT_EQ(io_writeprob(env.get(), m.lp, dir.file("model.mps").c_str(), nullptr), 0);
        ASSERT_EQ(io_writeprob(env.get(), m.lp, dir.file("model.sav").c_str(), nullptr), 0);
    }
    mem_allocator* saved = env.get()->allocator;
    for (const char* name : {"model.lp", "model.mps", "model.sav"}) {
        const std::string file = dir.file(name);
        // What the file reads as into a fresh problem, and how many
        // allocations its read into the held problem makes.
        picture want;
        {
            problem_holder m(env.get());
            ASSERT_EQ(read(env.get(), m.lp, file), 0) << name << env.errors;
            want = take(env.get(), m.lp, dir);
        }
        EXPECT_NE(want.lp.find("s1: S1"), std::string::npos) << name << want.lp;
        EXPECT_NE(want.lp.find("->"), std::string::npos) << name << want.lp;
        long total = 0;
        {
            problem_holder t(env.get());
            ASSERT_EQ(read(env.get(), t.lp, held), 0);
            ASSERT_EQ(ZLMlpopt(reinterpret_cast<ZLMENVptr>(env.get()), reinterpret_cast<ZLMLPptr>(t.lp)), 0);
            test::one_failure count(saved, -1);
            env.get()->allocator = &count.ops;
            const int st = read(env.get(), t.lp, file);
            env.get()->allocator = saved;
            ASSERT_EQ(st, 0) << name;
            total = count.seen;
        }
        ASSERT_GT(total, 20) << name;
        int refused = 0;
        for (long k = 0; k < total; ++k) {
            const std::string where = std::string(name) + ", request " + std::to_string(k) + " of " +
                                      std::to_string(total);
            problem_holder t(env.get());
            ASSERT_EQ(read(env.get(), t.lp, held), 0);
            ASSERT_EQ(ZLMlpopt(reinterpret_cast<ZLMENVptr>(env.get()), reinterpret_cast<ZLMLPptr>(t.lp)), 0);
            const picture before = take(env.get(), t.lp, dir);
            ASSERT_EQ(before.stat, 1);
            test::one_failure fail(saved, k);
            env.get()->allocator = &fail.ops;
            const int st = read(env.get(), t.lp, file);
            env.get()->allocator = saved;
            bool same = true;
            if (st != 0) {
                ++refused;
                same = expect_same(take(env.get(), t.lp, dir), before,
                                   where + " (refused " + std::to_string(st) + ")");
            } else {
                same = expect_same(take(env.get(), t.lp, dir), want, where + " (read)");
            }
            ASSERT_EQ(read(env.get(), t.lp, file), 0) << where << env.errors;
            // One faulty request shown per format is enough.
            if (!expect_same(take(env.get(), t.lp, dir), want, where + " (read again)") || !same) break;
        }
        EXPECT_GT(refused, 0) << name;
    }
}

}  // namespace
}  // namespace zelmo
