// The plain model, the problem's state and the calls of the random C API
// sequences (api_random_sequences.cpp): what the driver, the model code and
// the calls share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "zelmo/zelmo.h"

namespace api_seq {


constexpr double kInf = 1e20;

struct rng_t {
    std::mt19937_64 g;
    explicit rng_t(unsigned long long s) : g(s) {}
    double u() { return std::uniform_real_distribution<double>(0, 1)(g); }
    int i(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); }  // inclusive
    bool p(double q) { return u() < q; }
};

using entries = std::map<std::pair<int, int>, double>;

// The plain model: what the problem must answer.
struct model {
    int type = ZLMPROB_LP;
    int objsen = ZLM_MIN;
    double offset = 0;
    std::vector<double> obj, lb, ub;
    std::vector<char> ctype;  // empty unless a MIP type
    std::vector<double> rhs, rng;
    std::vector<char> sense;
    entries a;  // (row, column) -> value
    entries q;  // (column, column) -> value, both halves
    std::vector<std::string> cname, rname;
    bool cnames = true, rnames = true;  // column and row names present
    std::string probname = "seq";
    // A point the repair before a solve makes feasible (no part of the
    // problem, never compared).
    std::vector<double> x0;
    int ncols() const { return (int)obj.size(); }
    int nrows() const { return (int)rhs.size(); }
    bool mip() const { return type == ZLMPROB_MILP || type == ZLMPROB_MIQP; }
    bool quad() const { return type == ZLMPROB_QP || type == ZLMPROB_MIQP; }
};

// The problem under the calls and the model beside it.
struct state {
    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    model m;
    rng_t* r = nullptr;
    bool poisoned = false;  // holds data only the data check refuses
};

// A bad call made: what, its answer, the answers it may give.
struct bad_call {
    std::string what;
    int rc = 0;
    std::vector<int> codes;  // acceptable codes (empty: any error)
    bool lenient = false;    // 0 is a fair answer too, its change taken as made
    bool quiet = false;      // 0 is a fair answer too, but nothing may change
    bool checked = false;    // refused only under the data check
};

extern bool g_verbose;
// Bad numbers (NaN, infinite) are refused only under the data check.
extern bool g_datacheck;

void fault(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Every query of the data into m; "" or the first failing query.
std::string snapshot(ZLMENVptr env, ZLMLPptr lp, model* m);
// x and y equal within tol (relative past 1; 0: exact).
bool near(double x, double y, double tol);
// "" or the first difference of the models (names only when asked).
std::string differ(const model& x, const model& y, double tol, bool names = true);
// The whole model into an empty problem through the copy entries.
int build(ZLMENVptr env, ZLMLPptr lp, const model& m);
// A fresh name with a leading letter.
std::string new_name(char c);
// Whether the quadratic is diagonally dominant with a nonnegative diagonal.
bool diag_dominant(const model& m);
// A model with a known point inside its rows and bounds.
model draw(rng_t& r);

// One good change, made on the problem and the model; "" when none applied.
std::string good_change(state& s);
// One bad call; an empty what when none applied.
bad_call bad_change(state& s);
// A range (begin, end) of which at least one end is out.
std::pair<int, int> bad_range(rng_t& r, int n);

}  // namespace api_seq
