// The small search fixtures' common run: a problem made by the test, searched
// under one presolve and thread setting at gaps of 1e-9, its answer read back
// through the API. The environment and the problem go with the run.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {

struct search_case {
    const char* name;
    int presolve, threads;
};

// Writes a model's text where a test may read it back by name.
inline std::string write_model_text(const char* file, const char* text) {
    const std::string path = std::string(::testing::TempDir()) + file;
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(text, f);
        std::fclose(f);
    }
    return path;
}

// A problem read from a file by the MIP reader in the given format; null
// when it cannot be read.
inline ZLMLPptr read_case_file(ZLMENVptr env, const std::string& path, const char* format) {
    int status = 0;
    ZLMLPptr p = ZLMcreateprob(env, &status, "case");
    if (p != nullptr && ZLMreadcopyprob(env, p, path.c_str(), format) != 0) ZLMfreeprob(env, &p);
    return p;
}

class case_search {
public:
    // make(env) returns the problem, or null when it cannot be made; ok()
    // then says no, and the test stops there.
    template <class Make>
    case_search(const search_case& c, Make make) {
        int status = 0;
        env = ZLMopenZELMO(&status);
        if (status != 0 || env == nullptr) return;
        ZLMsetintparam(env, ZLM_PARAM_THREADS, c.threads);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, c.presolve);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 1e-9);
        ZLMsetdblparam(env, ZLM_PARAM_EPAGAP, 1e-9);
        lp = make(env);
        if (lp == nullptr || ZLMmipopt(env, lp) != 0) return;
        stat = ZLMgetstat(env, lp);
        x.assign(static_cast<std::size_t>(ZLMgetnumcols(env, lp)), 0.0);
        solved = ZLMgetobjval(env, lp, &objective) == 0 &&
                 ZLMgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1) == 0;
    }
    // A file read by the MIP reader in the given format.
    case_search(const search_case& c, const std::string& path, const char* format)
        : case_search(c, [&](ZLMENVptr e) { return read_case_file(e, path, format); }) {}
    ~case_search() {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        if (env != nullptr) ZLMcloseZELMO(&env);
    }
    case_search(const case_search&) = delete;
    case_search& operator=(const case_search&) = delete;

    bool ok() const { return solved; }
    bool optimal() const { return stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL; }
    // The answer's value of a column named in the model (NaN, and a failed
    // expectation, when the problem has no such column).
    double value(const char* name) const {
        int j = -1;
        EXPECT_EQ(ZLMgetcolindex(env, lp, name, &j), 0) << name;
        return j >= 0 && static_cast<std::size_t>(j) < x.size() ? x[static_cast<std::size_t>(j)] : NAN;
    }

    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    int stat = 0;
    double objective = 0;
    std::vector<double> x;

private:
    bool solved = false;
};

// The roads a drawn model's test replays: presolve off and on, one and
// three threads.
inline constexpr search_case kDrawRoads[] = {
    {"presolve off", 0, 1}, {"presolve off", 0, 3}, {"presolve on", 1, 1}, {"presolve on", 1, 3}};

// A drawn model's run holds its optimum: an optimal claim, a value no
// worse than the optimum and no more than `gain` better (what the
// tolerances may buy), and a point the independent check accepts.
inline void expect_draw_optimum(const case_search& run, double optimum, double gain) {
    EXPECT_TRUE(run.optimal()) << run.stat;
    if (!run.optimal() || !run.ok()) return;
    EXPECT_LE(run.objective, optimum + 1e-5);
    EXPECT_GE(run.objective, optimum - gain);
    const mip_answer a = mip_check_answer(run.env, run.lp, run.x);
    EXPECT_TRUE(a.ok) << a.fault;
}

}  // namespace zelmo::miptest
