// The random-MIP property test at a larger size: instances per kind and
// the seed from the command line (default 500 and the test's seed). Every
// instance is solved at the defaults on one and four threads and with
// every forced cut family and heuristic on one thread; each wrong answer,
// violated incumbent or failure is printed with its kind, draw and
// setting, and the exit status is the number found (capped at 255).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "mip/random_mip_validity.hpp"

using namespace zelmo::miptest;

int main(int argc, char** argv) {
    const int per_kind = argc > 1 ? std::atoi(argv[1]) : 500;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20261229u;
    int status = 0;
    ZLMENVptr lp_env = ZLMopenZELMO(&status);
    if (lp_env == nullptr) return 255;
    std::mt19937 rng(seed);
    const auto t0 = std::chrono::steady_clock::now();
    long solves = 0, faults = 0, infeasible = 0;
    for (const rmip_kind kind : kAllRmipKinds) {
        for (int draw = 0; draw < per_kind; ++draw) {
            const rmip m = rmip_draw(rng, kind);
            const rmip_optimum ref = rmip_enumerate(lp_env, m);
            if (!ref.fault.empty()) {
                std::printf("%s draw %d: %s\n", rmip_kind_name(kind), draw, ref.fault.c_str());
                ++faults;
                continue;
            }
            infeasible += ref.feasible ? 0 : 1;
            for (std::size_t s = 0; s < rmip_settings().size(); ++s) {
                for (const int threads : {1, 4}) {
                    if (s > 0 && threads > 1) continue;
                    const rmip_answer a = rmip_solve(m, rmip_settings()[s], threads);
                    ++solves;
                    const std::string fault = rmip_judge(m, ref, a);
                    if (fault.empty()) continue;
                    ++faults;
                    std::printf("%s draw %d, %s, %d threads: %s\n", rmip_kind_name(kind), draw,
                                rmip_settings()[s].name, threads, fault.c_str());
                }
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%d instances per kind, seed %u: %ld solves, %ld infeasible instances, %ld faults, %.1f s\n", per_kind,
                seed, solves, infeasible, faults, seconds);
    ZLMcloseZELMO(&lp_env);
    return static_cast<int>(faults > 255 ? 255 : faults);
}
