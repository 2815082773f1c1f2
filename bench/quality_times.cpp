// Time of every quality measure family beside the dual simplex solve of
// the same model, for the netlib and netlib-large sets: one line per model
// with the solve's time, each family's time as a share of it, the share of
// the whole set, and the exact condition number's time on its own.
//   quality_times [set ...]    (default: netlib netlib-large)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/quality/quality.hpp"
#include "zelmo/zelmo.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The first line of models.tsv is read and dropped as a header. Of each later line only the first
// whitespace-separated field is kept, so a blank line adds nothing. A list that cannot be opened
// gives an empty vector, and main then prints no line for that set.
std::vector<std::string> names_of(const std::string& set) {
    std::vector<std::string> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/" + set + "/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        if (f >> name) out.push_back(name);
    }
    return out;
}

// Gives measures with differing argument lists one signature, so that main can time them all in a
// single loop.
struct family {
    const char* name;
    int (*run)(zelmo::zlmenv*, zelmo::zlmlp*);
};

// The wrappers' output structs are locals that are dropped on return: only the time of the call
// matters here, not the measured values.
int columns(zelmo::zlmenv* e, zelmo::zlmlp* p) {
    zelmo::qual_stat a, b, c, d;
    return zelmo::qual_column_measures(e, p, nullptr, &a, &b, &c, &d);
}
int rows(zelmo::zlmenv* e, zelmo::zlmlp* p) {
    zelmo::qual_stat a, b, c, d;
    return zelmo::qual_row_measures(e, p, nullptr, &a, &b, &c, &d);
}
int residual(zelmo::zlmenv* e, zelmo::zlmlp* p) {
    zelmo::qual_stat a, b;
    return zelmo::qual_primal_residual_measures(e, p, nullptr, &a, &b);
}
int pis(zelmo::zlmenv* e, zelmo::zlmlp* p) {
    zelmo::qual_stat a, b, c, d;
    return zelmo::qual_pi_measures(e, p, &a, &b, &c, &d);
}
int redcosts(zelmo::zlmenv* e, zelmo::zlmlp* p) {
    zelmo::qual_stat a, b, c, d;
    return zelmo::qual_redcost_measures(e, p, &a, &b, &c, &d);
}
int dual_residual(zelmo::zlmenv* e, zelmo::zlmlp* p) {
    zelmo::qual_stat a, b;
    return zelmo::qual_dual_residual_measures(e, p, &a, &b);
}
int kappa(zelmo::zlmenv* e, zelmo::zlmlp* p) {
    double v = 0;
    return zelmo::qual_get_kappa(e, p, &v);
}

// The order here is the column order: main walks this table once for the header and once per
// model, so a new entry appears in both. Names longer than 8 characters would push the header out
// of line with the figures.
const family kFamilies[] = {{"columns", columns}, {"rows", rows},           {"p-resid", residual},
                            {"pi", pis},           {"redcost", redcosts},    {"d-resid", dual_residual},
                            {"kappa", kappa}};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> sets;
    for (int i = 1; i < argc; ++i) sets.emplace_back(argv[i]);
    if (sets.empty()) sets = {"netlib", "netlib-large"};
    std::printf("%-12s %10s", "model", "solve s");
    for (const family& f : kFamilies) std::printf(" %8s", f.name);
    std::printf(" %8s %10s\n", "all %", "exact s");
    for (const std::string& set : sets) {
        for (const std::string& name : names_of(set)) {
            // Each model gets its own environment, closed at the end of its turn, so no parameter
            // or solution carries over to the next.
            int st = 0;
            ZLMENVptr env = ZLMopenZELMO(&st);
            ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            ZLMLPptr lp = ZLMcreateprob(env, &st, "q");
            const std::string path = std::string(ZELMO_TEST_DATA) + "/" + set + "/" + name + ".mps.gz";
            // A model that cannot be read leaves no line in the table.
            if (ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
                ZLMfreeprob(env, &lp);
                ZLMcloseZELMO(&env);
                continue;
            }
            // The clock starts after the read, so the solve time that every share is divided by
            // leaves out reading the file.
            auto t0 = clock_type::now();
            ZLMdualopt(env, lp);
            const double solve = seconds_since(t0);
            auto* e = reinterpret_cast<zelmo::zlmenv*>(env);
            auto* p = reinterpret_cast<zelmo::zlmlp*>(lp);
            std::printf("%-12s %10.4f", name.c_str(), solve);
            double total = 0;
            for (const family& f : kFamilies) {
                // Repeated until it has run for a measurable while.
                int reps = 0;
                t0 = clock_type::now();
                double spent = 0;
                // Runs at least once, then until 20 ms or 1000 runs. A 0.5 ms family runs about 40
                // times, and each comes to 0.02 / 40 = 0.0005 s, or 5 % of a 0.01 s solve. A 1 µs
                // family stops at 1000 runs, after about 1 ms.
                do {
                    f.run(e, p);
                    ++reps;
                    spent = seconds_since(t0);
                } while (spent < 0.02 && reps < 1000);
                const double each = spent / reps;
                // Adds the mean of one run, not the time spent repeating, so the "all %" column is
                // the cost of computing every family once.
                total += each;
                std::printf(" %7.3f%%", 100.0 * each / solve);
            }
            double exact = 0;
            t0 = clock_type::now();
            // Timed over a single run and kept out of total. On a nonzero return the time is still
            // printed, with a note after it.
            const int rc = zelmo::qual_exact_kappa(e, p, &exact);
            const double exact_time = seconds_since(t0);
            std::printf(" %7.3f%% %10.4f%s\n", 100.0 * total / solve, exact_time, rc != 0 ? " (no factor)" : "");
            // Shows each finished model at once even when the output goes to a file or pipe.
            std::fflush(stdout);
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
    return 0;
}
