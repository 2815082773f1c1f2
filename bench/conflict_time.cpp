// The refiner against the LP solve that proves each model infeasible: the
// ten infeasible models, and every netlib model made infeasible by the row
// c'x <= z* - d (>= for a maximisation; d = 1e-3 max(1, |z*|)). One line
// per model: rows and columns, the infeasible dual simplex solve with and
// without presolve and the refinement in microseconds, the ratios, and the
// conflict's size; then the size of "iislp" against the model's, on a fresh
// copy and after the dual simplex, with where the sensitivity filter
// applied; where "iislp" is built, the refinement with the primal and with
// the dual simplex as its method. The netlib models come a second time
// with every unbounded column boxed ("+cut+box"), which makes "iislp" tall.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A model made tall: every infinite bound becomes a finite one, so that
// "iislp" gets a row for each side of each column as well as for each row
// side (the shape on which the choice of its method matters).
constexpr double kBox = 1e4;

bool box_columns(ZLMENVptr env, ZLMLPptr lp) {
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> lb(n), ub(n);
    if (n == 0 || ZLMgetlb(env, lp, lb.data(), 0, n - 1) != 0 || ZLMgetub(env, lp, ub.data(), 0, n - 1) != 0)
        return n == 0;
    std::vector<int> ind;
    std::vector<char> lu;
    std::vector<double> bd;
    for (int j = 0; j < n; ++j) {
        if (lb[j] <= -ZLM_INFBOUND) ind.push_back(j), lu.push_back('L'), bd.push_back(-kBox);
        if (ub[j] >= ZLM_INFBOUND) ind.push_back(j), lu.push_back('U'), bd.push_back(kBox);
    }
    return ind.empty() || ZLMchgbds(env, lp, static_cast<int>(ind.size()), ind.data(), lu.data(), bd.data()) == 0;
}

bool load(ZLMENVptr env, ZLMLPptr lp, const std::string& path, bool add_cut, double zstar, bool box = false) {
    if (ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) return false;
    if (box && !box_columns(env, lp)) return false;
    if (!add_cut) return true;
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> c(n);
    ZLMgetobj(env, lp, c.data(), 0, n - 1);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j)
        if (c[j] != 0.0) {
            ind.push_back(j);
            val.push_back(c[j]);
        }
    double offset = 0.0;
    ZLMgetobjoffset(env, lp, &offset);
    const double d = 1e-3 * std::fmax(1.0, std::fabs(zstar));
    const bool maximise = ZLMgetobjsen(env, lp) == ZLM_MAX;
    const double rhs = (maximise ? zstar + d : zstar - d) - offset;
    const char sense = maximise ? 'G' : 'L';
    const int beg = 0;
    return ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                      nullptr, nullptr) == 0;
}

// The lines of the results channel that tell the infeasibility model's
// size and which filter chose its candidates.
void keep_model_lines(void* handle, const char* msg) {
    auto* out = static_cast<std::string*>(handle);
    const std::string line(msg);
    if (line.rfind("Infeasibility model", 0) == 0 || line.rfind("Using sensitivity filter.", 0) == 0) {
        *out += line.substr(0, line.size() - (line.empty() || line.back() != '\n' ? 0 : 1));
        *out += "; ";
    }
}

// "iislp" against the model, and where the sensitivity filter applied:
// on the problem's own infeasible solution ("own proof"), on the proof of
// a copy ("copy's proof"), or not at all; the sizes of every model built
// (a retry on more candidates builds a second one, a proof that already is
// an IIS none).
std::string model_summary(const std::string& lines, int rows, int cols) {
    std::string sizes;
    std::size_t at = 0;
    int models = 0;
    while ((at = lines.find("Infeasibility model: ", at)) != std::string::npos) {
        at += 21;
        int r = 0, c = 0;
        int sides = 0, bounds = 0;
        if (std::sscanf(lines.c_str() + at, "%d rows (%d row sides, %d bound rows), %d columns", &r, &sides, &bounds,
                        &c) == 4) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "%s%d x %d (%.2f x %.2f)", models > 0 ? ", then " : "", r, c,
                          static_cast<double>(r) / std::fmax(rows, 1), static_cast<double>(c) / std::fmax(cols, 1));
            sizes += buf;
            ++models;
        }
    }
    const bool filtered = lines.find("Using sensitivity filter.") != std::string::npos;
    const bool by_copy = lines.find("the proof of a copy") != std::string::npos;
    const char* filter = !filtered ? "none" : by_copy ? "copy's proof" : "own proof";
    const bool spared = lines.find("Infeasibility model not needed") != std::string::npos;
    return "iislp " + (models > 0 ? sizes : std::string(spared ? "not needed (the proof is irreducible)" : "not built")) + " of the model's " + std::to_string(rows) +
           " x " + std::to_string(cols) + ", filter: " + filter;
}

// Rows and columns of the first "iislp" in the display lines (0 when none
// was built).
void first_model(const std::string& lines, int* rows, int* cols, int* bound_rows) {
    *rows = *cols = *bound_rows = 0;
    const std::size_t at = lines.find("Infeasibility model: ");
    if (at == std::string::npos) return;
    int sides = 0;
    std::sscanf(lines.c_str() + at + 21, "%d rows (%d row sides, %d bound rows), %d columns", rows, &sides, bound_rows,
                cols);
}

void measure_one(const std::string& name, const std::string& path, bool add_cut, double zstar, bool box) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMLPptr lp = ZLMcreateprob(env, &st, name.c_str());
    if (!load(env, lp, path, add_cut, zstar, box)) {
        ZLMcloseZELMO(&env);
        return;
    }
    // The least of five runs of each, so that the load of a shared machine
    // does not decide the ratio. The dual simplex runs twice: with presolve
    // as a caller would (presolve alone proves the small models infeasible)
    // and without, the simplex's own proof.
    double solve = 1e30, simplex = 1e30, refine = 1e30;
    int solve_stat = 0, rc = 0, nr = 0, nc = 0;
    for (int k = 0; k < 5; ++k) {
        if (k > 0) load(env, lp, path, add_cut, zstar, box);
        auto t0 = std::chrono::steady_clock::now();
        ZLMdualopt(env, lp);
        solve = std::fmin(solve, seconds_since(t0));
        solve_stat = ZLMgetstat(env, lp);
        load(env, lp, path, add_cut, zstar, box);
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        t0 = std::chrono::steady_clock::now();
        ZLMdualopt(env, lp);
        simplex = std::fmin(simplex, seconds_since(t0));
        ZLMsetintparam(env, ZLM_PARAM_PREIND, 1);
        // A fresh copy for the refinement: it starts from nothing, as a
        // caller's first refinement does.
        load(env, lp, path, add_cut, zstar, box);
        t0 = std::chrono::steady_clock::now();
        rc = ZLMrefineconflict(env, lp, &nr, &nc);
        refine = std::fmin(refine, seconds_since(t0));
    }
    const int rows = ZLMgetnumrows(env, lp), cols = ZLMgetnumcols(env, lp);
    std::printf("%-13s %6d %6d  lp %9.1f us (stat %d)  simplex %9.1f us  refine %9.1f us (rc %d stat %d)  "
                "ratio %6.2f  over simplex %6.2f  conflict %d rows %d cols\n",
                name.c_str(), rows, cols, solve * 1e6, solve_stat, simplex * 1e6, refine * 1e6, rc,
                ZLMgetstat(env, lp), refine / std::fmax(solve, 1e-7), refine / std::fmax(simplex, 1e-7), nr, nc);
    // Untimed: the size of "iislp" on a fresh copy and after the dual
    // simplex has left its infeasible basis (where the sensitivity filter
    // can apply), from the detailed conflict display.
    std::string fresh, after;
    ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ZLMgetchannels(env, &results, &warning, &error, &log);
    ZLMsetintparam(env, ZLM_PARAM_CONFLICTDISPLAY, 2);
    load(env, lp, path, add_cut, zstar, box);
    ZLMaddfuncdest(env, results, &fresh, keep_model_lines);
    ZLMrefineconflict(env, lp, &nr, &nc);
    ZLMdelfuncdest(env, results, &fresh, keep_model_lines);
    load(env, lp, path, add_cut, zstar, box);
    ZLMdualopt(env, lp);
    ZLMaddfuncdest(env, results, &after, keep_model_lines);
    ZLMrefineconflict(env, lp, &nr, &nc);
    ZLMdelfuncdest(env, results, &after, keep_model_lines);
    std::printf("              fresh: %s\n              after dual: %s\n", model_summary(fresh, rows, cols).c_str(),
                model_summary(after, rows, cols).c_str());
    // Where "iislp" is built, the refinement with its method fixed to the
    // primal and to the dual simplex (least of five each) beside the
    // automatic choice timed above.
    int mrows = 0, mcols = 0, mbounds = 0;
    first_model(fresh, &mrows, &mcols, &mbounds);
    if (mrows > 0) {
        ZLMsetintparam(env, ZLM_PARAM_CONFLICTDISPLAY, 1);
        double by[2] = {1e30, 1e30};
        for (int method = 1; method <= 2; ++method) {
            ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, method);
            for (int k = 0; k < 5; ++k) {
                load(env, lp, path, add_cut, zstar, box);
                const auto t0 = std::chrono::steady_clock::now();
                ZLMrefineconflict(env, lp, &nr, &nc);
                by[method - 1] = std::fmin(by[method - 1], seconds_since(t0));
            }
        }
        ZLMsetintparam(env, ZLM_PARAM_LPMETHOD, 0);
        std::printf("              methods: iislp %d x %d (%.2f rows per column, %d bound rows), primal %.1f us, "
                    "dual %.1f us, primal over dual %.2f\n",
                    mrows, mcols, static_cast<double>(mrows) / std::fmax(mcols, 1), mbounds, by[0] * 1e6, by[1] * 1e6,
                    by[0] / std::fmax(by[1], 1e-7));
    }
    std::fflush(stdout);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : "../shared/data";
    // An optional second argument names one model (with "+cut" for a
    // generated one), repeated for profiling.
    const std::string only = argc > 2 ? argv[2] : "";
    const int repeat = argc > 3 ? std::atoi(argv[3]) : 1;
    auto measure = [&](const std::string& name, const std::string& path, bool add_cut, double zstar,
                       bool box = false) {
        if (!only.empty() && name != only) return;
        for (int k = 0; k < repeat; ++k) measure_one(name, path, add_cut, zstar, box);
    };
    for (const char* m : {"bgprtr", "box1", "chemcom", "ex72a", "forest6", "galenet", "itest2", "itest6", "klein1",
                          "woodinfe"})
        measure(m, data + "/infeasible/" + m + ".mps.gz", false, 0.0);
    std::ifstream in(data + "/netlib/models.tsv");
    std::string line;
    std::getline(in, line);
    std::vector<std::pair<std::string, double>> boxed;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        int r, c;
        long nz;
        double z;
        if (f >> name >> r >> c >> nz >> z) {
            measure(name + "+cut", data + "/netlib/" + name + ".mps.gz", true, z);
            boxed.emplace_back(name, z);
        }
    }
    // The same models with every column boxed in [-1e4, 1e4] where it was
    // unbounded: "iislp" then has rows for the columns' bounds too, and
    // comes out taller than wide.
    for (const auto& [name, z] : boxed) measure(name + "+cut+box", data + "/netlib/" + name + ".mps.gz", true, z, true);
    return 0;
}
