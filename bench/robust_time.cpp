// Robust optimization against its worst case, on the netlib models: the
// robust solve under full budgets (1 % deviations of the 'L' and 'G' rows'
// entries and of the costs, on columns that cannot go negative) beside the
// dual simplex on the worst-case LP that has every datum at its worst.
// Prints one line per model (seconds of each, their ratio) and, at the end,
// the geometric mean of the ratios and the five worst. Usage:
//   robust_time [model ...]   (default: every model of netlib/models.tsv)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// Uncertain entries as parallel triplets, filled by uncertainty() and read by main. urow, ucol and
// uval hold upward deviations of 'L' rows, lrow, lcol and lval downward ones of 'G' rows. The
// worst_ vectors hold complete worst-case values at the same positions, so each pair must grow
// together.
struct data {
    std::vector<int> urow, ucol, lrow, lcol, objcol;
    std::vector<double> uval, lval, objval, worst_u, worst_l, worst_c, budgets;
};

data uncertainty(ZLMENVptr env, ZLMLPptr lp) {
    data u;
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    std::vector<double> lb(n), c(n);
    std::vector<char> sense(std::max(m, 1));
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetobj(env, lp, c.data(), 0, n - 1);
    ZLMgetsense(env, lp, sense.data(), 0, m - 1);
    int nz = 0, surplus = 0;
    std::vector<int> beg(n + 1);
    // With no room given, this call only reports the shortfall as a negative surplus; its negation
    // sizes the arrays for the second call.
    ZLMgetcols(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
    std::vector<int> ind(-surplus);
    std::vector<double> val(-surplus);
    ZLMgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1);
    // Closes the last column, so that beg[j + 1] also works for j = n - 1.
    beg[n] = nz;
    u.budgets.assign(std::max(m, 1), 0.0);
    for (int j = 0; j < n; ++j) {
        // On a nonnegative column the worst value of an entry does not depend on the solution; a
        // column that may go negative would flip the direction, so it stays certain.
        if (lb[j] < 0) continue;
        if (c[j] != 0) {
            u.objcol.push_back(j);
            // The deviation is a size, the worst cost an absolute value: a cost of -200 gives 2
            // here and -198 in worst_c.
            u.objval.push_back(0.01 * std::fabs(c[j]));
            u.worst_c.push_back(c[j] + 0.01 * std::fabs(c[j]));
        }
        for (int k = beg[j]; k < beg[j + 1]; ++k) {
            const int r = ind[k];
            const double d = 0.01 * std::fabs(val[k]);
            // A larger entry tightens a "<=" row and a smaller one a ">=" row. An entry of -50 has
            // d = 0.5 and becomes -49.5 in an 'L' row, -50.5 in a 'G' row.
            if (sense[r] == 'L') {
                u.urow.push_back(r), u.ucol.push_back(j), u.uval.push_back(d), u.worst_u.push_back(val[k] + d);
            } else if (sense[r] == 'G') {
                u.lrow.push_back(r), u.lcol.push_back(j), u.lval.push_back(-d), u.worst_l.push_back(val[k] - d);
            }
            // Counts entries in rows of every sense, so a row's budget is never below its number
            // of deviations and all of them may occur at once.
            u.budgets[r] += 1;
        }
    }
    return u;
}

// Builds an all-zero problem with the model's columns and row senses, for main to fill with
// deviations; the caller frees it.
ZLMLPptr deviations(ZLMENVptr env, int n, const std::vector<char>& sense) {
    int st = 0;
    ZLMLPptr p = ZLMcreateprob(env, &st, "dev");
    // One zero vector serves the costs, both bounds and the right-hand sides, hence the larger of
    // the two dimensions.
    std::vector<double> zero(std::max<std::size_t>(std::max<std::size_t>(n, sense.size()), 1), 0.0);
    ZLMnewcols(env, p, n, zero.data(), zero.data(), zero.data(), nullptr, nullptr);
    if (!sense.empty()) ZLMnewrows(env, p, static_cast<int>(sense.size()), zero.data(), sense.data(), nullptr, nullptr);
    return p;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct result {
    std::string model;
    double robust, worst;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/netlib/";
    std::vector<std::string> models(argv + 1, argv + argc);
    if (models.empty()) {
        std::ifstream in(dir + "models.tsv");
        std::string line, name;
        // Skips the first line of the table; after it, the first word of each line is a model
        // name.
        std::getline(in, line);
        while (std::getline(in, line))
            if (std::istringstream(line) >> name) models.push_back(name);
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    std::vector<result> all;
    for (const std::string& model : models) {
        ZLMLPptr lp = ZLMcreateprob(env, &st, model.c_str());
        if (ZLMreadcopyprob(env, lp, (dir + model + ".mps.gz").c_str(), nullptr) != 0) {
            ZLMfreeprob(env, &lp);
            continue;
        }
        const data u = uncertainty(env, lp);
        const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
        std::vector<char> sense(m);
        if (m > 0) ZLMgetsense(env, lp, sense.data(), 0, m - 1);
        // The clone takes the worst-case data, while lp keeps the nominal data that the robust
        // solve starts from.
        ZLMLPptr w = ZLMcloneprob(env, lp, &st);
        ZLMchgcoeflist(env, w, static_cast<int>(u.worst_u.size()), u.urow.data(), u.ucol.data(), u.worst_u.data());
        ZLMchgcoeflist(env, w, static_cast<int>(u.worst_l.size()), u.lrow.data(), u.lcol.data(), u.worst_l.data());
        if (!u.objcol.empty())
            ZLMchgobj(env, w, static_cast<int>(u.objcol.size()), u.objcol.data(), u.worst_c.data());
        ZLMLPptr lower = deviations(env, n, sense), upper = deviations(env, n, sense);
        ZLMchgcoeflist(env, upper, static_cast<int>(u.uval.size()), u.urow.data(), u.ucol.data(), u.uval.data());
        ZLMchgcoeflist(env, lower, static_cast<int>(u.lval.size()), u.lrow.data(), u.lcol.data(), u.lval.data());
        if (!u.objcol.empty())
            ZLMchgobj(env, upper, static_cast<int>(u.objcol.size()), u.objcol.data(), u.objval.data());
        // Every copy is made before the clocks start.
        auto t0 = std::chrono::steady_clock::now();
        const int wrc = ZLMdualopt(env, w);
        const double worst = seconds_since(t0);
        std::vector<double> budgets = u.budgets;
        t0 = std::chrono::steady_clock::now();
        // The last argument is the budget of the costs: as many as there are cost deviations, so
        // all may be at their worst together. With the full row budgets this makes the two
        // objective values printed below comparable.
        const int rrc = ZLMrobustopt(env, lp, lower, upper, budgets.data(), static_cast<double>(u.objcol.size()));
        const double robust = seconds_since(t0);
        double wv = NAN, rv = NAN;
        ZLMgetobjval(env, w, &wv);
        ZLMgetobjval(env, lp, &rv);
        // The status pair shows a solver's return code if its call failed, otherwise the solution
        // status.
        std::printf("%-10s robust %9.4f s  worst-case LP %9.4f s  ratio %6.2f  (status %d/%d, %.9g vs %.9g)\n",
                    model.c_str(), robust, worst, robust / std::max(worst, 1e-6), rrc == 0 ? ZLMgetstat(env, lp) : rrc,
                    wrc == 0 ? ZLMgetstat(env, w) : wrc, rv, wv);
        all.push_back({model, robust, worst});
        for (ZLMLPptr* p : {&lp, &w, &lower, &upper}) ZLMfreeprob(env, p);
    }
    double logsum = 0;
    int counted = 0;
    // Averaging logarithms gives the geometric mean: ratios 2 and 8 yield 4. Very short worst-case
    // times stay out, since timer noise would dominate their ratios.
    for (const result& r : all)
        if (r.worst > 1e-4) logsum += std::log(r.robust / r.worst), ++counted;
    // Largest ratio first, with the same floor on the divisor as in the printed lines; models left
    // out of the mean can still appear among the worst.
    std::sort(all.begin(), all.end(), [](const result& a, const result& b) {
        return a.robust / std::max(a.worst, 1e-6) > b.robust / std::max(b.worst, 1e-6);
    });
    std::printf("\ngeometric mean ratio over %d models (worst-case LP above 0.1 ms): %.2f\nfive worst:", counted,
                counted > 0 ? std::exp(logsum / counted) : NAN);
    for (std::size_t k = 0; k < all.size() && k < 5; ++k)
        std::printf(" %s %.2f", all[k].model.c_str(), all[k].robust / std::max(all[k].worst, 1e-6));
    std::printf("\n");
    ZLMcloseZELMO(&env);
    return 0;
}
