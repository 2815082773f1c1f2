// Each root-task heuristic alone on the pure binary MIPLIB 3 models: the
// root state is set up as the root leaves it for the tasks (global bounds,
// counted binaries, row classes, the root clique table), one task runs on
// the problem as its own copy, and the line reports the point it found
// (the incumbent afterwards), its ticks and seconds, and the gap of that
// point to the optimum of models.tsv. The runs are those of the root-task
// tests.
//
//   build-rel/bench/root_tasks_time [DATA_DIR [MODEL ...]]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mip/heur/root_task_runs.hpp"

namespace zelmo {

int bench_root_tasks(int argc, char** argv) {
    const std::string dir = std::string(argc > 1 ? argv[1] : ZELMO_TEST_DATA) + "/miplib3/";
    std::vector<std::string> models;
    for (int k = 2; k < argc; ++k) models.emplace_back(argv[k]);
    if (models.empty()) models = {"p0033", "p0201", "p0282", "p0548", "lseu", "mod008", "stein27", "stein45", "enigma"};
    std::ifstream table(dir + "models.tsv");
    std::vector<std::pair<std::string, double>> optima;
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream f(line);
        std::string name;
        double rows = 0, cols = 0, ints = 0, bins = 0, opt = 0;
        if (f >> name >> rows >> cols >> ints >> bins >> opt) optima.emplace_back(name, opt);
    }
    int exhausted = 0;
    const auto tasks = roottask::root_task_table(&exhausted);
    std::printf("%-10s %-15s %6s %14s %10s %9s %9s\n", "model", "task", "status", "point", "ticks", "seconds", "gap%");
    for (const std::string& m : models) {
        double optimum = NAN;
        for (const auto& o : optima)
            if (o.first == m) optimum = o.second;
        for (const auto& t : tasks) {
            const auto w0 = std::chrono::steady_clock::now();
            const roottask::task_run o = roottask::run_task(dir + m + ".mps.gz", t.second);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            const bool have = o.objective < 1e74;
            const double gap = have && !std::isnan(optimum)
                                   ? 100.0 * (o.objective - optimum) / std::max(1.0, std::fabs(optimum))
                                   : NAN;
            if (have)
                std::printf("%-10s %-15s %6d %14.6g %10.2f %9.4f %9.2f\n", m.c_str(), t.first.c_str(), o.status,
                            o.objective, o.ticks, seconds, gap);
            else
                std::printf("%-10s %-15s %6d %14s %10.2f %9.4f %9s\n", m.c_str(), t.first.c_str(), o.status, "-",
                            o.ticks, seconds, "-");
        }
    }
    return 0;
}

}  // namespace zelmo

int main(int argc, char** argv) { return zelmo::bench_root_tasks(argc, argv); }
