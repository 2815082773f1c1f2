// A MIP answer checked against the model as the API reports it, with none
// of the library's own feasibility code: integrality to 1e-5, bounds and
// rows to 1e-6 of their scale, and the objective recomputed from the coefficients and,
// when one is given, compared with the known value to 1e-6 relative.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::miptest {

struct mip_answer {
    bool ok = false;
    std::string fault;  // the first violation found, empty when ok
    double objective = NAN;
};

// known_digits: the decimals the known objective was given with; the
// comparison allows one unit of its last digit (tables truncate as well as
// round) when that is wider than 1e-6 relative.
inline mip_answer mip_check_answer(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& x,
                                   double known_objective = NAN, int known_digits = 17) {
    mip_answer a;
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    if (n <= 0 || static_cast<int>(x.size()) != n) {
        a.fault = "solution size";
        return a;
    }
    std::vector<double> lb(n), ub(n), obj(n), rhs(std::max(m, 1)), rng(std::max(m, 1));
    std::string type(static_cast<std::size_t>(n), 'C'), sense(static_cast<std::size_t>(std::max(m, 1)), 'E');
    double offset = 0;
    if (ZLMgetlb(env, lp, lb.data(), 0, n - 1) != 0 || ZLMgetub(env, lp, ub.data(), 0, n - 1) != 0 ||
        ZLMgetobj(env, lp, obj.data(), 0, n - 1) != 0 || ZLMgetobjoffset(env, lp, &offset) != 0) {
        a.fault = "model queries";
        return a;
    }
    if (ZLMgetprobtype(env, lp) != 0 && ZLMgetctype(env, lp, type.data(), 0, n - 1) != 0) type.assign(n, 'C');
    if (m > 0 && (ZLMgetrhs(env, lp, rhs.data(), 0, m - 1) != 0 || ZLMgetsense(env, lp, sense.data(), 0, m - 1) != 0 ||
                  ZLMgetrngval(env, lp, rng.data(), 0, m - 1) != 0)) {
        a.fault = "row queries";
        return a;
    }
    std::vector<double> activity(std::max(m, 1), 0.0), magnitude(std::max(m, 1), 0.0);
    double value = offset;
    for (int j = 0; j < n; ++j) {
        const double v = x[j];
        const char t = type[j];
        const bool off = (t == 'S' || t == 'N') && std::fabs(v) <= 1e-6;
        if (!off && (v < lb[j] - 1e-6 || v > ub[j] + 1e-6)) {
            a.fault = "bounds of column " + std::to_string(j);
            return a;
        }
        if ((t == 'B' || t == 'I' || t == 'N') && std::fabs(v - std::round(v)) > 1e-5) {
            a.fault = "integrality of column " + std::to_string(j);
            return a;
        }
        value += obj[j] * v;
        int nz = 0, surplus = 0, beg = 0;
        ZLMgetcols(env, lp, &nz, &beg, nullptr, nullptr, 0, &surplus, j, j);
        std::vector<int> ind(static_cast<std::size_t>(std::max(-surplus, 1)));
        std::vector<double> val(ind.size());
        if (ZLMgetcols(env, lp, &nz, &beg, ind.data(), val.data(), -surplus, &surplus, j, j) != 0) {
            a.fault = "column query";
            return a;
        }
        for (int k = 0; k < nz; ++k) {
            activity[ind[k]] += val[k] * v;
            magnitude[ind[k]] += std::fabs(val[k] * v);
        }
    }
    for (int i = 0; i < m; ++i) {
        double lo = -INFINITY, hi = INFINITY;
        if (sense[i] == 'L') hi = rhs[i];
        else if (sense[i] == 'G') lo = rhs[i];
        else if (sense[i] == 'E') lo = hi = rhs[i];
        else if (sense[i] == 'R') {
            lo = std::min(rhs[i], rhs[i] + rng[i]);
            hi = std::max(rhs[i], rhs[i] + rng[i]);
        }
        // Relative to the row's own scale: solution files print values to
        // limited precision, and a row summing large terms to 0 carries
        // that rounding in proportion to its terms.
        const double tol = 1e-6 * std::max({1.0, std::fabs(rhs[i]), magnitude[i]});
        if (activity[i] < lo - tol || activity[i] > hi + tol) {
            a.fault = "row " + std::to_string(i) + ": " + std::to_string(activity[i]) + " outside [" +
                      std::to_string(lo) + ", " + std::to_string(hi) + "]";
            return a;
        }
    }
    a.objective = value;
    const double given = known_digits < 17 ? std::pow(10.0, -known_digits) : 0.0;
    if (!std::isnan(known_objective) &&
        std::fabs(value - known_objective) > std::max(given, 1e-6 * std::max(1.0, std::fabs(known_objective)))) {
        a.fault = "objective " + std::to_string(value) + " against " + std::to_string(known_objective);
        return a;
    }
    a.ok = true;
    return a;
}

// The same check against the model read afresh from its file, in an
// environment of its own.
inline mip_answer mip_check_answer_file(const std::string& path, const std::vector<double>& x,
                                        double known_objective = NAN, int known_digits = 17) {
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "check");
    mip_answer a;
    if (ZLMreadcopyprob(env, lp, path.c_str(), nullptr) == 0) a = mip_check_answer(env, lp, x, known_objective, known_digits);
    else a.fault = "read " + path;
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return a;
}

}  // namespace zelmo::miptest
