// Shared by the MIP search tests: the MIPLIB 3 models that close within
// seconds with what the search has, one solve of a model through the API
// with its log, answer and tick count, and the log with its time fields
// taken out so that two runs compare line by line.
#pragma once

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::miptest {

struct miplib_model {
    std::string name;
    double optimum;
    int digits;  // decimals the optimum is given with
};

// The search closes these within seconds; the list grows as the features
// of the search land.
inline const std::vector<std::string>& miplib_quick_models() {
    static const std::vector<std::string> names = {"p0033", "flugpl", "enigma", "stein27",
                                                   "rgn",   "lseu",   "mod008", "gt2"};
    return names;
}

inline std::string miplib_dir() { return std::string(ZELMO_TEST_DATA) + "/miplib3/"; }

// The listed models with their known optima; empty without the data.
// Every model name of the table, in its order.
inline std::vector<std::string> miplib_model_names() {
    std::ifstream in(miplib_dir() + "models.tsv");
    std::vector<std::string> names;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        if (f >> name) names.push_back(name);
    }
    return names;
}

inline std::vector<miplib_model> miplib_models(const std::vector<std::string>& names) {
    std::vector<miplib_model> out;
    std::ifstream table(miplib_dir() + "models.tsv");
    if (!table) return out;
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream f(line);
        std::string name, optimum;
        long rows = 0, cols = 0, ints = 0, bins = 0;
        if (!(f >> name >> rows >> cols >> ints >> bins >> optimum)) continue;
        bool wanted = false;
        for (const std::string& n : names) wanted = wanted || n == name;
        if (!wanted) continue;
        const std::size_t point = optimum.find('.');
        out.push_back({name, std::stod(optimum),
                       point == std::string::npos ? 0 : static_cast<int>(optimum.size() - point - 1)});
    }
    return out;
}

// What one solve reports.
struct search_run {
    int rc = -1;
    int stat = 0;
    double objective = 0, bound = 0, ticks = 0;
    int nodes = -1;
    bool has_incumbent = false;
    std::vector<double> x;
    std::string log;
    // The solution pool after the run: values and objective per solution.
    std::vector<std::vector<double>> pool_x;
    std::vector<double> pool_objective;
};

inline void append_text(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

// The log with seconds taken out: the only part of it that may differ
// between two runs.
inline std::string without_times(const std::string& log) {
    // The padding before a time widens with its digits: it goes too.
    static const std::regex seconds(R"( *[0-9]+\.[0-9]+ *sec\.)");
    static const std::regex elapsed(R"(Elapsed time = *[0-9.]+ sec\.)");
    return std::regex_replace(std::regex_replace(log, elapsed, "Elapsed time = sec."), seconds, " sec.");
}

// One solve through the MIP optimizer in a fresh environment whose results
// channel goes into the run's log; build makes the problem, setup (when
// given) sets parameters after it, after (when given) reads what it needs
// once the optimization is over.
using search_setup = std::function<void(ZLMENVptr, ZLMLPptr)>;
inline search_run solve_search(const search_setup& build, const search_setup& setup = nullptr,
                               const search_setup& after = nullptr) {
    search_run r;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return r;
    // One thread unless build or setup asks for more: the logs, node counts
    // and hook counts these tests compare are a single search's; the
    // automatic count has tests of its own.
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ZLMgetchannels(env, &results, &warning, &error, &log);
    ZLMaddfuncdest(env, results, &r.log, append_text);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "search");
    build(env, lp);
    if (setup) setup(env, lp);
    double t0 = 0, t1 = 0;
    ZLMgetdettime(env, &t0);
    r.rc = ZLMmipopt(env, lp);
    ZLMgetdettime(env, &t1);
    r.ticks = t1 - t0;
    if (after) after(env, lp);
    r.stat = ZLMgetstat(env, lp);
    r.nodes = ZLMgetnodecnt(env, lp);
    r.has_incumbent = ZLMgetobjval(env, lp, &r.objective) == 0;
    ZLMgetbestobjval(env, lp, &r.bound);
    r.x.assign(static_cast<std::size_t>(ZLMgetnumcols(env, lp)), 0.0);
    if (!r.x.empty() && ZLMgetx(env, lp, r.x.data(), 0, static_cast<int>(r.x.size()) - 1) != 0) r.x.clear();
    for (int k = 0; k < ZLMgetsolnpoolnumsolns(env, lp) && !r.x.empty(); ++k) {
        std::vector<double> x(r.x.size());
        double objective = 0;
        if (ZLMgetsolnpoolx(env, lp, k, x.data(), 0, static_cast<int>(x.size()) - 1) != 0 ||
            ZLMgetsolnpoolobjval(env, lp, k, &objective) != 0)
            break;
        r.pool_x.push_back(std::move(x));
        r.pool_objective.push_back(objective);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return r;
}

}  // namespace zelmo::miptest
