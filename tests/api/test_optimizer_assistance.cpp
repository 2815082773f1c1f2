// Model assistance around every optimizer entry point: with data checking at
// 2 each entry runs the checks before its driver (a coefficient that is a
// fraction of three) and after it (the condition of the optimal basis, read
// from the factor the solve keeps; a solve that presolve settles entirely
// keeps none), and with data checking off none of them reports anything.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

void collect(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class OptimizerAssistance : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env = ZLMopenZELMO(&st);
        ASSERT_NE(env, nullptr);
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ZLMgetchannels(env, &results, &warning, &error, &log);
        ZLMdisconnectchannel(env, results);
        ZLMdisconnectchannel(env, warning);
        ZLMaddfuncdest(env, warning, &warnings, collect);
    }
    void TearDown() override { ZLMcloseZELMO(&env); }

    // Two equations that differ by 1e-8 in one coefficient pin the point
    // (0.5, 0.5), whose basis has a condition number near 4e8; a third row
    // of thirds holds there with room to spare.
    ZLMLPptr near_parallel() {
        int st = 0;
        ZLMLPptr lp = ZLMcreateprob(env, &st, "nearparallel");
        const double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {10, 10};
        ZLMnewcols(env, lp, 2, obj, lb, ub, nullptr, nullptr);
        const double rhs[] = {1.0, 1.0 + 0.5e-8, 5.0};
        const char sense[] = {'E', 'E', 'L'};
        const int beg[] = {0, 2, 4}, ind[] = {0, 1, 0, 1, 0, 1};
        const double val[] = {1.0, 1.0, 1.0, 1.0 + 1e-8, 1.0 / 3, 2.0 / 3};
        ZLMaddrows(env, lp, 0, 3, 6, rhs, sense, beg, ind, val, nullptr, nullptr);
        return lp;
    }

    ZLMENVptr env = nullptr;
    std::string warnings;
};

TEST_F(OptimizerAssistance, EveryOptimizerEntryRunsBothSteps) {
    struct entry_case {
        const char* name;
        std::function<int(ZLMENVptr, ZLMLPptr)> run;
        bool keeps_factor;
    };
    const entry_case cases[] = {
        {"lpopt", [](ZLMENVptr e, ZLMLPptr lp) { return ZLMlpopt(e, lp); }, true},
        {"primopt", [](ZLMENVptr e, ZLMLPptr lp) { return ZLMprimopt(e, lp); }, false},
        {"dualopt", [](ZLMENVptr e, ZLMLPptr lp) { return ZLMdualopt(e, lp); }, true},
        {"hybbaropt", [](ZLMENVptr e, ZLMLPptr lp) { return ZLMhybbaropt(e, lp, 0); }, false},
        {"siftopt", [](ZLMENVptr e, ZLMLPptr lp) { return ZLMsiftopt(e, lp); }, false},
        {"baropt", [](ZLMENVptr e, ZLMLPptr lp) { return ZLMbaropt(e, lp); }, false},
        {"strongbranch",
         [](ZLMENVptr e, ZLMLPptr lp) {
             const int idx[] = {0};
             double down = 0, up = 0;
             return ZLMstrongbranch(e, lp, idx, 1, &down, &up, 10);
         },
         false},
        {"pivotin",
         [](ZLMENVptr e, ZLMLPptr lp) {
             // The basis to pivot in comes from a solve the checks do not see.
             int check = 0;
             ZLMgetintparam(e, ZLM_PARAM_DATACHECK, &check);
             ZLMsetintparam(e, ZLM_PARAM_DATACHECK, 0);
             const int rc = ZLMdualopt(e, lp);
             ZLMsetintparam(e, ZLM_PARAM_DATACHECK, check);
             const int row[] = {2};
             return rc != 0 ? rc : ZLMpivotin(e, lp, row, 1);
         },
         false},
    };
    for (const entry_case& c : cases) {
        for (int check : {0, 2}) {
            ZLMsetintparam(env, ZLM_PARAM_DATACHECK, check);
            ZLMLPptr lp = near_parallel();
            warnings.clear();
            EXPECT_EQ(c.run(env, lp), 0) << c.name;
            const size_t before = count_of(warnings, "are fractions");
            const size_t after = count_of(warnings, "suspicious condition number");
            if (check == 0) {
                EXPECT_EQ(before + after, 0u) << c.name << ": " << warnings;
            } else {
                EXPECT_EQ(before, 1u) << c.name << ": " << warnings;
                // Only a kept factor is judged, and once.
                if (c.keeps_factor) {
                    EXPECT_EQ(after, 1u) << c.name << ": " << warnings;
                }
                EXPECT_LE(after, 1u) << c.name << ": " << warnings;
            }
            ZLMfreeprob(env, &lp);
        }
    }
}

}  // namespace
