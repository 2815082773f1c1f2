// Nonconvex QPs to global optimality (ZLM_PARAM_OPTIMALITYTARGET 3) on
// generated models: binary quadratic programs (with and without linear
// rows) and concave box QPs with pair rows. Per model: status, objective,
// nodes, seconds and ticks of ZLMmipopt at one thread with the BQP and RLT
// cuts on, the same with both off, and the root bound of each (a run
// stopped after the root), from which the root gap the cuts close follows:
// (root bound on - root bound off) / (best value - root bound off).
// With a folder given, each binary program's standard linearisation (one
// product column per cross term with its three McCormick rows) is written
// there as MPS, for a peer MIP solver to read.
//
//   miqp_global [time limit s (300)] [mps folder]
//
// MODEL=name runs that model alone; ZLOG=1 shows Zelmo's log; NOBQP=1 or
// NORLT=1 leave that family off in the runs with cuts.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

using Vec = std::vector<double>;

struct lcg {
    std::uint64_t x;
    double next() {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>((x >> 32) & 0x7fffffff) * 0x1p-31;
    }
};

// min c'x + 0.5 x'Qx over [0, 1]^n with the dense rows A x <= b.
struct model {
    std::string name;
    int n = 0;
    bool binary = false;
    Vec c, q;              // q dense symmetric, row-major
    std::vector<Vec> rows;  // dense over the n columns
    Vec rhs;
};

// About density of the cross terms in [-10, 10], linear part in
// [-10, 10]; with rows, a knapsack row and a cardinality row.
model binary_qp(int n, double density, bool with_rows, std::uint64_t seed) {
    lcg g{seed};
    model m;
    m.name = "bqp" + std::to_string(n) + (with_rows ? "r" : "") + "_" + std::to_string(seed);
    m.n = n;
    m.binary = true;
    m.c.resize(static_cast<std::size_t>(n));
    m.q.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (double& v : m.c) v = std::floor(g.next() * 21) - 10;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            if (g.next() >= density) continue;
            const double v = std::floor(g.next() * 21) - 10;
            m.q[static_cast<std::size_t>(i) * n + j] = m.q[static_cast<std::size_t>(j) * n + i] = v;
        }
    if (with_rows) {
        Vec w(static_cast<std::size_t>(n));
        double s = 0;
        for (double& v : w) s += v = std::floor(g.next() * 20) + 1;
        m.rows.push_back(w);
        m.rhs.push_back(std::floor(0.4 * s));
        m.rows.emplace_back(static_cast<std::size_t>(n), 1.0);
        m.rhs.push_back(n / 3);
    }
    return m;
}

// A concave objective (diagonal -4n, cross terms in [-4, 4]) over the box
// with the pair rows x_2k + x_2k+1 <= 1.
model concave_box(int n, std::uint64_t seed) {
    lcg g{seed};
    model m;
    m.name = "concave" + std::to_string(n) + "_" + std::to_string(seed);
    m.n = n;
    m.c.resize(static_cast<std::size_t>(n));
    m.q.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (double& v : m.c) v = std::floor(g.next() * 21) - 10 + 0.5 * n;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double v = std::floor(g.next() * 9) - 4;
            m.q[static_cast<std::size_t>(i) * n + j] = m.q[static_cast<std::size_t>(j) * n + i] = v;
        }
    for (int i = 0; i < n; ++i) m.q[static_cast<std::size_t>(i) * n + i] = -4.0 * n;
    for (int i = 0; i + 1 < n; i += 2) {
        Vec r(static_cast<std::size_t>(n), 0.0);
        r[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i) + 1] = 1;
        m.rows.push_back(r);
        m.rhs.push_back(1);
    }
    return m;
}

ZLMLPptr load(ZLMENVptr env, const model& m) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, m.name.c_str());
    const int n = m.n;
    const Vec lb(static_cast<std::size_t>(n), 0.0), ub(static_cast<std::size_t>(n), 1.0);
    ZLMnewcols(env, lp, n, m.c.data(), lb.data(), ub.data(), nullptr, nullptr);
    for (std::size_t i = 0; i < m.rows.size(); ++i) {
        std::vector<int> ind;
        Vec val;
        for (int j = 0; j < n; ++j)
            if (m.rows[i][static_cast<std::size_t>(j)] != 0) {
                ind.push_back(j);
                val.push_back(m.rows[i][static_cast<std::size_t>(j)]);
            }
        const int beg = 0;
        const char sense = 'L';
        ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &m.rhs[i], &sense, &beg, ind.data(), val.data(),
                   nullptr, nullptr);
    }
    std::vector<int> qb, qc, qi;
    Vec qv;
    for (int j = 0; j < n; ++j) {
        qb.push_back(static_cast<int>(qi.size()));
        for (int i = 0; i < n; ++i)
            if (const double v = m.q[static_cast<std::size_t>(i) * n + j]; v != 0) {
                qi.push_back(i);
                qv.push_back(v);
            }
        qc.push_back(static_cast<int>(qi.size()) - qb.back());
    }
    qi.push_back(0);
    qv.push_back(0);
    ZLMcopyquad(env, lp, qb.data(), qc.data(), qi.data(), qv.data());
    if (m.binary) ZLMcopyctype(env, lp, std::string(static_cast<std::size_t>(n), 'B').c_str());
    return lp;
}

struct run {
    int status = 0;
    double obj = 0, bound = 0, seconds = 0, ticks = 0;
    long long nodes = 0;
    int bqp = 0, rlt = 0;
    int rc = 0;
};

run solve(ZLMENVptr env, const model& m, bool cuts, bool root_only, double limit) {
    ZLMsetintparam(env, ZLM_PARAM_BQPCUTS, cuts && std::getenv("NOBQP") == nullptr ? 0 : -1);
    ZLMsetintparam(env, ZLM_PARAM_RLTCUTS, cuts && std::getenv("NORLT") == nullptr ? 0 : -1);
    ZLMsetlongparam(env, ZLM_PARAM_NODELIM, root_only ? 0 : 9223372036800000000LL);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, limit);
    ZLMLPptr lp = load(env, m);
    run r;
    double t0 = 0, t1 = 0;
    ZLMgetdettime(env, &t0);
    const auto w0 = std::chrono::steady_clock::now();
    r.rc = ZLMmipopt(env, lp);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    ZLMgetdettime(env, &t1);
    r.ticks = t1 - t0;
    r.status = r.rc != 0 ? -r.rc : ZLMgetstat(env, lp);
    if (ZLMgetobjval(env, lp, &r.obj) != 0) r.obj = NAN;
    if (ZLMgetbestobjval(env, lp, &r.bound) != 0) r.bound = NAN;
    r.nodes = ZLMgetnodecnt(env, lp);
    ZLMgetnumcuts(env, lp, ZLM_CUT_BQP, &r.bqp);
    ZLMgetnumcuts(env, lp, ZLM_CUT_RLT, &r.rlt);
    ZLMfreeprob(env, &lp);
    return r;
}

// The standard linearisation: x_i^2 = x_i folds the diagonal into c; one
// product column z_ij per cross term with z <= x_i, z <= x_j,
// z >= x_i + x_j - 1, objective q_ij z_ij (the two halves of Q together).
void write_mps(const std::string& dir, const model& m) {
    FILE* f = std::fopen((dir + "/" + m.name + ".mps").c_str(), "w");
    if (f == nullptr) return;
    const int n = m.n;
    struct term {
        int i, j;
        double v;
    };
    std::vector<term> terms;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (const double v = m.q[static_cast<std::size_t>(i) * n + j]; v != 0) terms.push_back({i, j, v});
    std::fprintf(f, "NAME %s\nROWS\n N obj\n", m.name.c_str());
    for (std::size_t r = 0; r < m.rows.size(); ++r) std::fprintf(f, " L r%zu\n", r);
    for (std::size_t t = 0; t < terms.size(); ++t) std::fprintf(f, " L a%zu\n L b%zu\n G c%zu\n", t, t, t);
    // Column-wise entries: x_j's rows, then the z columns.
    std::vector<std::vector<std::pair<std::string, double>>> col(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        const double cj = m.c[static_cast<std::size_t>(j)] + 0.5 * m.q[static_cast<std::size_t>(j) * n + j];
        if (cj != 0) col[static_cast<std::size_t>(j)].push_back({"obj", cj});
        for (std::size_t r = 0; r < m.rows.size(); ++r)
            if (const double a = m.rows[r][static_cast<std::size_t>(j)]; a != 0)
                col[static_cast<std::size_t>(j)].push_back({"r" + std::to_string(r), a});
    }
    for (std::size_t t = 0; t < terms.size(); ++t) {
        const std::string s = std::to_string(t);
        col[static_cast<std::size_t>(terms[t].i)].push_back({"a" + s, -1});
        col[static_cast<std::size_t>(terms[t].i)].push_back({"c" + s, -1});
        col[static_cast<std::size_t>(terms[t].j)].push_back({"b" + s, -1});
        col[static_cast<std::size_t>(terms[t].j)].push_back({"c" + s, -1});
    }
    std::fprintf(f, "COLUMNS\n    M1 'MARKER' 'INTORG'\n");
    for (int j = 0; j < n; ++j)
        for (const auto& [row, v] : col[static_cast<std::size_t>(j)]) std::fprintf(f, "    x%d %s %.17g\n", j, row.c_str(), v);
    std::fprintf(f, "    M2 'MARKER' 'INTEND'\n");
    for (std::size_t t = 0; t < terms.size(); ++t)
        std::fprintf(f, "    z%zu obj %.17g\n    z%zu a%zu 1\n    z%zu b%zu 1\n    z%zu c%zu 1\n", t, terms[t].v, t, t, t,
                     t, t, t);
    std::fprintf(f, "RHS\n");
    for (std::size_t r = 0; r < m.rows.size(); ++r) std::fprintf(f, "    rhs r%zu %.17g\n", r, m.rhs[r]);
    for (std::size_t t = 0; t < terms.size(); ++t) std::fprintf(f, "    rhs c%zu -1\n", t);
    std::fprintf(f, "BOUNDS\n");
    for (int j = 0; j < n; ++j) std::fprintf(f, " UP bnd x%d 1\n", j);
    for (std::size_t t = 0; t < terms.size(); ++t) std::fprintf(f, " UP bnd z%zu 1\n", t);
    std::fprintf(f, "ENDATA\n");
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    const double limit = argc > 1 ? std::atof(argv[1]) : 300.0;
    const std::string dir = argc > 2 ? argv[2] : "";
    std::vector<model> models;
    for (int n : {40, 60, 80, 100, 120})
        for (bool rows : {false, true}) models.push_back(binary_qp(n, n <= 60 ? 0.3 : 0.15, rows, 1000 + n));
    for (int n : {20, 30, 40}) models.push_back(concave_box(n, 2000 + n));
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (status != 0) return 1;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, std::getenv("ZLOG") != nullptr ? 1 : 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_OPTIMALITYTARGET, 3);
    // Binary products stay product columns (not presolve's own
    // linearisation), so that the cuts under measure see them.
    ZLMsetintparam(env, ZLM_PARAM_QTOLININD, 0);
    std::printf("%-16s %4s %10s %10s %12s %12s %7s %8s %6s %6s | %4s %10s %8s %12s | %7s\n", "model", "st", "seconds",
                "ticks", "objective", "bound", "nodes", "rootbd", "bqp", "rlt", "st", "seconds", "nodes", "rootbd",
                "gapcl");
    const char* only = std::getenv("MODEL");
    for (const model& m : models) {
        if (only != nullptr && m.name != only) continue;
        if (!dir.empty() && m.binary) write_mps(dir, m);
        const run on = solve(env, m, true, false, limit);
        const run on_root = solve(env, m, true, true, limit);
        const run off = solve(env, m, false, false, limit);
        const run off_root = solve(env, m, false, true, limit);
        const double best = std::isnan(on.obj) ? off.obj : std::min(on.obj, std::isnan(off.obj) ? on.obj : off.obj);
        const double denom = best - off_root.bound;
        const double closed = std::fabs(denom) > 1e-9 ? (on_root.bound - off_root.bound) / denom : 0.0;
        std::printf("%-16s %4d %10.3f %10.1f %12.4f %12.4f %7lld %8.2f %6d %6d | %4d %10.3f %8lld %12.4f | %7.3f\n",
                    m.name.c_str(), on.status, on.seconds, on.ticks, on.obj, on.bound, on.nodes, on_root.bound, on.bqp,
                    on.rlt, off.status, off.seconds, off.nodes, off_root.bound, closed);
        std::fflush(stdout);
    }
    ZLMcloseZELMO(&env);
    return 0;
}
