// The random-MIP property test at a larger size: instances per kind and
// the seed from the command line (default 500 and the test's seed). Every
// instance is solved at the defaults on one and four threads and with
// every other setting on one thread (or the threads it names); each wrong answer, violated incumbent
// or failure is printed with its kind, draw and setting, and the exit
// status is the number found (capped at 255).
//
// With a kind after the seed (its number as printed: kinds 0 to 5 in the
// order pure integer, mixed, indicators, sos, semi-continuous, piecewise),
// only the draws of that kind are solved. With a draw after the kind, only
// that draw is taken: its model is
// written to rmip-<seed>-<kind>-<draw>.lp, its enumerated optimum printed,
// and it is solved with the log on at every setting (or at the one named
// next, on the number of threads after it).
//
// Options before the numbers: -threads=2,8 solves every setting that does
// not name its own thread count at each of those counts (in place of one
// and four threads for the defaults and one for the rest); -setting=NAME
// (repeatable) takes only the named settings; -twice solves every run a
// second time and counts a run that does not repeat its status, objective,
// node count and ticks as a fault, since the search is deterministic at
// every thread count (the opportunistic mode and a wall-clock limit, which
// are not, are not repeated). After the property test's settings come
// further ones of this run only: the opportunistic mode at any thread
// count, cuts and heuristics all aggressive or all off, solution, gap,
// deterministic and wall-clock time limits and node limits met midway,
// MIP starts under them, and callbacks (one that watches the best bound
// and integer and every incumbent offered, one that stops the search, and
// a lazy constraint callback that holds the model's last row).
//
// A point below the enumerated optimum that holds the draw within the
// tolerances and gains no more than the optimum of the draw with its rows,
// pieces and continuous bounds eased by them (rmip_enumerate's ease) is
// printed as within the tolerances and counted apart, not as a fault.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mip/random_mip_validity.hpp"

using namespace zelmo::miptest;

namespace {

// Every setting: the property test's, then the further ones of the larger
// run (the opportunistic mode, limits met midway, callbacks).
const std::vector<rmip_setting>& every_setting() {
    static const std::vector<rmip_setting> all = [] {
        std::vector<rmip_setting> v = rmip_settings();
        v.insert(v.end(), rmip_more_settings().begin(), rmip_more_settings().end());
        return v;
    }();
    return all;
}

// Whether a run the judge finds wrong is right once its points may gain
// what the tolerances give (piecewise draw 91 of 100, seed 9475: x4 =
// 2.27e-6 leaves x5 = 4 x4 - 4 on its row and 2.27e-6 off f(x4) = 3 x4 - 4,
// within 1e-6 of f's terms near 4, and gains 2.27e-5 on the optimum 0 at
// every setting). The eased optimum is enumerated once per draw, when first
// asked.
bool within_tolerances(ZLMENVptr lp_env, const rmip& m, const rmip_optimum& ref, const rmip_answer& a,
                       rmip_optimum* eased, bool* eased_done) {
    if (!ref.feasible) return false;
    if (!*eased_done) *eased = rmip_enumerate(lp_env, m, 1e-6), *eased_done = true;
    return eased->fault.empty() && rmip_judge(m, ref, a, nullptr, eased).empty();
}

int replay(ZLMENVptr lp_env, const rmip& m, const rmip_optimum& ref, const char* name, int threads,
           const std::string& file) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "random");
    if (rmip_build(env, lp, m) == 0) ZLMwriteprob(env, lp, file.c_str(), "LP");
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    std::printf("model in %s; by enumeration: %s", file.c_str(), ref.feasible ? "optimum" : "infeasible");
    if (ref.feasible) {
        std::printf(" %.9g at", ref.value);
        for (double v : ref.x) std::printf(" %.6g", v);
    }
    std::printf("\nreference point:");
    for (double v : m.reference) std::printf(" %.9g", v);
    std::printf("\n");
    for (const rmip_pwl& f : m.pwls) {
        std::printf("piecewise x%d of x%d:", f.y + 1, f.x + 1);
        for (std::size_t k = 0; k < f.bx.size(); ++k) std::printf(" (%g, %g)", f.bx[k], f.by[k]);
        std::printf("\n");
    }
    int faults = 0;
    rmip_optimum eased;
    bool eased_done = false;
    for (const rmip_setting& s : every_setting()) {
        if (name != nullptr && std::string(name) != s.name) continue;
        rmip_setting logged = s;
        logged.params.emplace_back(ZLM_PARAM_SCRIND, 1);
        std::printf("---- %s, %d threads\n", s.name, threads);
        std::fflush(stdout);
        const rmip_answer a = rmip_solve(m, logged, threads, &ref);
        std::string fault = rmip_judge(m, ref, a);
        if (!fault.empty() && within_tolerances(lp_env, m, ref, a, &eased, &eased_done)) {
            std::printf("---- %s: within the tolerances (eased optimum %.9g): %s\n", s.name, eased.value,
                        fault.c_str());
            fault.clear();
        }
        std::printf("---- %s: rc %d, status %d, objective %.9g: %s\n", s.name, a.rc, a.stat, a.objective,
                    fault.empty() ? "right" : fault.c_str());
        if (a.has_x) {
            std::printf("     x");
            for (double v : a.x) std::printf(" %.9g", v);
            const std::string v = rmip_violation(m, a.x);
            std::printf("\n     %s\n", v.empty() ? "holds on the model" : ("violates " + v).c_str());
        }
        for (std::size_t k = 0; k < a.pool.size(); ++k) {
            const std::string v = rmip_violation(m, a.pool[k]);
            if (v.empty()) continue;
            std::printf("     pool %zu at %.9g violates %s:", k, a.pool_objective[k], v.c_str());
            for (double x : a.pool[k]) std::printf(" %.17g", x);
            std::printf("\n");
        }
        faults += fault.empty() ? 0 : 1;
    }
    return faults;
}

// A second run of the same draw, setting and thread count that does not
// repeat the first: empty when it does.
std::string difference(const rmip_answer& a, const rmip_answer& b) {
    char text[256];
    if (a.rc != b.rc || a.stat != b.stat || a.nodes != b.nodes || a.ticks != b.ticks ||
        a.has_x != b.has_x || (a.has_x && a.objective != b.objective)) {
        std::snprintf(text, sizeof text,
                      "not repeated: rc %d/%d, status %d/%d, objective %.17g/%.17g, nodes %lld/%lld, ticks %.6f/%.6f",
                      a.rc, b.rc, a.stat, b.stat, a.objective, b.objective, a.nodes, b.nodes, a.ticks, b.ticks);
        return text;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<int> thread_counts;
    std::vector<std::string> only_settings;
    bool twice = false;
    while (argc > 1 && argv[1][0] == '-' && argv[1][1] != '\0' && (argv[1][1] < '0' || argv[1][1] > '9')) {
        const std::string opt = argv[1];
        if (opt.rfind("-threads=", 0) == 0) {
            for (const char* p = opt.c_str() + 9; *p != '\0';) {
                char* end = nullptr;
                const long t = std::strtol(p, &end, 10);
                if (end == p || t < 1) return 254;
                thread_counts.push_back(static_cast<int>(t));
                p = *end == ',' ? end + 1 : end;
            }
        } else if (opt.rfind("-setting=", 0) == 0) {
            only_settings.push_back(opt.substr(9));
        } else if (opt == "-twice") {
            twice = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", opt.c_str());
            return 254;
        }
        --argc;
        ++argv;
    }
    auto taken = [&](const rmip_setting& s) {
        if (only_settings.empty()) return true;
        for (const std::string& n : only_settings)
            if (n == s.name) return true;
        return false;
    };
    const int per_kind = argc > 1 ? std::atoi(argv[1]) : 500;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20261229u;
    const int only_kind = argc > 3 ? std::atoi(argv[3]) : -1, only_draw = argc > 4 ? std::atoi(argv[4]) : -1;
    int status = 0;
    ZLMENVptr lp_env = ZLMopenZELMO(&status);
    if (lp_env == nullptr) return 255;
    std::mt19937 rng(seed);
    const auto t0 = std::chrono::steady_clock::now();
    long solves = 0, faults = 0, infeasible = 0, tolerant = 0;
    for (int k = 0; k < 6; ++k) {
        const rmip_kind kind = kAllRmipKinds[k];
        for (int draw = 0; draw < per_kind; ++draw) {
            const rmip m = rmip_draw(rng, kind);
            if (only_kind >= 0 && (k != only_kind || (only_draw >= 0 && draw != only_draw))) continue;
            const rmip_optimum ref = rmip_enumerate(lp_env, m);
            if (!ref.fault.empty()) {
                std::printf("%s draw %d: %s\n", rmip_kind_name(kind), draw, ref.fault.c_str());
                ++faults;
                continue;
            }
            if (only_draw >= 0) {
                const std::string file = "rmip-" + std::to_string(seed) + "-" + std::to_string(k) + "-" +
                                         std::to_string(draw) + ".lp";
                faults += replay(lp_env, m, ref, argc > 5 ? argv[5] : nullptr, argc > 6 ? std::atoi(argv[6]) : 1, file);
                continue;
            }
            infeasible += ref.feasible ? 0 : 1;
            rmip_optimum eased;
            bool eased_done = false;
            for (std::size_t s = 0; s < every_setting().size(); ++s) {
                if (!taken(every_setting()[s])) continue;
                const bool own = every_setting()[s].threads > 0;
                std::vector<int> counts = thread_counts;
                if (counts.empty() || own) counts = s == 0 ? std::vector<int>{1, 4} : std::vector<int>{1};
                if (own) counts.resize(1);
                for (const int threads : counts) {
                    const rmip_answer a = rmip_solve(m, every_setting()[s], threads, &ref);
                    ++solves;
                    std::string fault = rmip_judge(m, ref, a);
                    if (!fault.empty() && within_tolerances(lp_env, m, ref, a, &eased, &eased_done)) {
                        ++tolerant;
                        std::printf("%s draw %d, %s, %d threads: within the tolerances (eased optimum %.9g): %s\n",
                                    rmip_kind_name(kind), draw, every_setting()[s].name, threads, eased.value,
                                    fault.c_str());
                        fault.clear();
                    }
                    // The opportunistic mode and a wall-clock limit are not
                    // meant to repeat.
                    bool opportunistic = !every_setting()[s].repeats;
                    for (const auto& [id, value] : every_setting()[s].params)
                        opportunistic = opportunistic || (id == ZLM_PARAM_PARALLELMODE && value < 0);
                    if (fault.empty() && twice && !opportunistic) {
                        fault = difference(a, rmip_solve(m, every_setting()[s], threads, &ref));
                        ++solves;
                    }
                    if (fault.empty()) continue;
                    ++faults;
                    const rmip_setting& named = every_setting()[s];
                    if (named.threads > 0)
                        std::printf("%s draw %d, %s: %s\n", rmip_kind_name(kind), draw, named.name, fault.c_str());
                    else
                        std::printf("%s draw %d, %s, %d threads: %s\n", rmip_kind_name(kind), draw, named.name,
                                    threads, fault.c_str());
                }
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (only_draw < 0)
        std::printf(
            "%d instances per kind, seed %u: %ld solves, %ld infeasible instances, %ld faults, %ld within the "
            "tolerances, %.1f s\n",
            per_kind, seed, solves, infeasible, faults, tolerant, seconds);
    ZLMcloseZELMO(&lp_env);
    return static_cast<int>(faults > 255 ? 255 : faults);
}
