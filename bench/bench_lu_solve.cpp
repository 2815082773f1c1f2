// FTRAN and BTRAN per call on a large generated sparse factor: the dense
// solves against the hypersparse paths for a one-entry right-hand side whose
// solution touches a handful of positions, and for a dense one.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lu/lu_solve.hpp"

namespace zelmo {
namespace {

// L and U with about one off-diagonal entry per twenty columns, each close
// to the diagonal, so that a unit right-hand side reaches few positions.
template <class V, class P>
struct BenchFactor {
    int m;
    // Holds raw pointers into the vectors below, so the struct must stay where it is built: a
    // copy's f would still point into the arrays of the source.
    LuFactor<V, P> f{};
    std::vector<V> inv, lval, lrval, uval, urval, w1, w2, w3, w4, w5, w6, uv, sv;
    std::vector<P> ls, le, lrs, lre, us, ue, urs, ure, es;
    std::vector<std::int32_t> perm, lind, lrind, ucount, uind, urcount, urind, ui, si, m1, m2, hd, ep, ei, fe;

    // Builds L and U by columns first, then derives the row-wise copies from the same entries, and
    // at the end points f at the arrays. The fixed seed gives the same factor for the same m on
    // each run, so times of different runs compare.
    explicit BenchFactor(int n) : m(n) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> uni(-0.5, 0.5);
        // Gathers (column, value) pairs by row while the columns are drawn; the row-wise arrays
        // are filled from them below.
        std::vector<std::vector<std::pair<int, double>>> lrows(m), urows(m);
        ls.resize(m), le.resize(m), us.resize(m), ue.resize(m), ucount.resize(m);
        for (int k = 0; k < m; ++k) {
            ls[k] = static_cast<P>(lind.size());
            // The first test also keeps the modulus from being zero in the last column. The row
            // lies 1 to 100 below the diagonal, cut off at the end: with m = 10000 and k = 9998
            // the modulus is 1 and r = 9999.
            if (k + 1 < m && rng() % 20 == 0) {
                const int r = k + 1 + static_cast<int>(rng() % std::min(100, m - k - 1));
                const double v = uni(rng);
                lind.push_back(r), lval.push_back(v), lrows[r].push_back({k, v});
            }
            le[k] = static_cast<P>(lind.size());
        }
        for (int u = 0; u < m; ++u) {
            us[u] = static_cast<P>(uind.size());
            // Mirror image for U: the row lies 1 to 100 above the diagonal, and u > 0 keeps the
            // modulus from being zero. For u = 1 the sole choice is r = 0.
            if (u > 0 && rng() % 20 == 0) {
                const int r = u - 1 - static_cast<int>(rng() % std::min(100, u));
                const double v = uni(rng);
                uind.push_back(r), uval.push_back(v), urows[r].push_back({u, v});
            }
            ue[u] = static_cast<P>(uind.size());
            ucount[u] = static_cast<std::int32_t>(ue[u] - us[u]);
        }
        lrs.resize(m), lre.resize(m), urs.resize(m), ure.resize(m), urcount.resize(m);
        for (int k = 0; k < m; ++k) {
            lrs[k] = static_cast<P>(lrind.size());
            // Columns were visited in ascending order, so the entries of a row come out with
            // ascending column indices.
            for (auto& [c, v] : lrows[k]) lrind.push_back(c), lrval.push_back(v);
            lre[k] = static_cast<P>(lrind.size());
            urs[k] = static_cast<P>(urind.size());
            for (auto& [c, v] : urows[k]) urind.push_back(c), urval.push_back(v);
            ure[k] = static_cast<P>(urind.size());
            urcount[k] = static_cast<std::int32_t>(ure[k] - urs[k]);
        }
        // One padding entry keeps data() usable even if no off-diagonal was drawn. It lies outside
        // the start/end ranges, and l_nnz takes it off again.
        for (auto* v : {&lind, &lrind, &uind, &urind}) v->push_back(0);
        for (auto* v : {&lval, &lrval, &uval, &urval}) v->push_back(0);
        // One identity array serves all the permutations of f, so row, column and position numbers
        // coincide. A routine that wrote to one of them would change them all.
        perm.resize(m);
        for (int i = 0; i < m; ++i) perm[i] = i;
        // Unit pivots: the diagonal of U is 1 and is kept apart from uind and uval.
        inv.assign(m, V(1));
        for (auto* v : {&w1, &w2, &w3, &w4, &w5, &w6, &uv, &sv}) v->assign(m, V(0));
        for (auto* v : {&ui, &si, &m1, &m2, &hd}) v->assign(m, 0);
        // An empty eta file: the count stays 0 and no position has a first eta. The other arrays
        // have one element so that their pointers are valid.
        ep.assign(1, 0), es.assign(1, 0), ei.assign(1, 0), fe.assign(m, kEtaNoEta);
        // Taken from the traits so that the run-time flags agree with the template arguments V and
        // P.
        f.is_extended = LuTraits<V, P>::kExtended;
        f.is_pos32 = LuTraits<V, P>::kPos32;
        f.factored = 1;
        f.rows = m;
        f.unit_row_col = -1;
        f.heap = lu_ibuf{m, 0, hd.data()};
        f.nnz_now = static_cast<double>(lind.size() + uind.size());
        // From here on no vector may grow: a reallocation would leave the pointers in f dangling.
        f.inv_pivot = inv.data();
        f.l_start = ls.data(), f.l_end = le.data(), f.row_lpos = perm.data();
        f.l_ind = lind.data(), f.l_val = lval.data();
        f.lrow_start = lrs.data(), f.lrow_end = lre.data(), f.lrow_ind = lrind.data(), f.lrow_val = lrval.data();
        f.ucol_start = us.data(), f.ucol_end = ue.data(), f.ucol_count = ucount.data();
        f.ucol_ind = uind.data(), f.ucol_val = uval.data();
        f.urow_start = urs.data(), f.urow_end = ure.data(), f.urow_count = urcount.data();
        f.urow_ind = urind.data(), f.urow_val = urval.data();
        f.lpos_row = perm.data(), f.upos_col = perm.data(), f.col_upos = perm.data();
        f.upos_lpos = perm.data(), f.lpos_upos = perm.data();
        f.work1 = w1.data(), f.work2 = w2.data(), f.work3 = w3.data(), f.work4 = w4.data();
        f.work5 = w5.data(), f.work6 = w6.data();
        f.unit_row = SparseVec<V>{0, ui.data(), uv.data()};
        f.spike = SparseVec<V>{0, si.data(), sv.data()};
        f.mark1 = m1.data(), f.mark2 = m2.data();
        f.l_nnz = static_cast<P>(lind.size() - 1);
        f.eta.pivot_pos = ep.data(), f.eta.start = es.data(), f.eta.index = ei.data();
        f.eta.first_eta = fe.data(), f.eta.map_size = m, f.eta.count = 0;
    }
};

// A row (and a column) from the middle whose solve reaches beyond itself.
template <class V, class P>
int busy_row(const BenchFactor<V, P>& b) {
    // Walks from the middle to the first column of L that has an entry, about twenty steps on
    // average. It ends at m - 1 at the latest, even if that column is empty.
    int k = b.m / 2;
    while (k + 1 < b.m && b.le[k] == b.ls[k]) ++k;
    return k;
}
// The counterpart for BTRAN looks for a nonempty row of U, since there a unit entry spreads along
// the rows of U.
template <class V, class P>
int busy_col(const BenchFactor<V, P>& b) {
    int k = b.m / 2;
    while (k + 1 < b.m && b.ure[k] == b.urs[k]) ++k;
    return k;
}

// Keeps one factor per pair of types and rebuilds it when m changes. Repeated calls of a benchmark
// with the same size thus share it, while a reference from an earlier call dies once another size
// is asked for. The old factor goes first, so that two never take up memory together.
template <class V, class P>
BenchFactor<V, P>& factor(int m) {
    static BenchFactor<V, P>* cached = nullptr;
    if (cached == nullptr || cached->m != m) {
        delete cached;
        cached = new BenchFactor<V, P>(m);
    }
    return *cached;
}

template <class V, class P>
void BM_FtranDense(benchmark::State& st) {
    const int m = static_cast<int>(st.range(0));
    auto& b = factor<V, P>(m);
    std::vector<double> a(m, 0.0), x(m);
    // The same unit right-hand side as in the hypersparse benchmark, so that the two times differ
    // by the solve path alone.
    a[busy_row(b)] = 1.0;
    for (auto _ : st) {
        lu_ftran(b.f, x.data(), a.data(), nullptr);
        benchmark::DoNotOptimize(x.data());
    }
}

template <class V, class P>
void BM_FtranHyper(benchmark::State& st) {
    const int m = static_cast<int>(st.range(0));
    auto& b = factor<V, P>(m);
    std::vector<std::int32_t> ind{busy_row(b)}, hi(m);
    std::vector<double> val{1.0}, hv(m, 0.0);
    spx_svec col{1, ind.data(), val.data()};
    // Index and value arrays have room for a full result of m entries. Nothing here resets res
    // between rounds, so each call starts from the previous result.
    spx_hvec res{m, 0, 0, hi.data(), hv.data()};
    for (auto _ : st) {
        lu_ftran_sparse(b.f, &res, &col, nullptr);
        benchmark::DoNotOptimize(res.count);
    }
    st.counters["result_nnz"] = res.count;
}

template <class V, class P>
void BM_BtranDense(benchmark::State& st) {
    const int m = static_cast<int>(st.range(0));
    auto& b = factor<V, P>(m);
    std::vector<double> c(m, 0.0), y(m);
    c[busy_col(b)] = 1.0;
    for (auto _ : st) {
        lu_btran(b.f, y.data(), c.data(), nullptr);
        benchmark::DoNotOptimize(y.data());
    }
}

template <class V, class P>
void BM_BtranHyper(benchmark::State& st) {
    const int m = static_cast<int>(st.range(0));
    auto& b = factor<V, P>(m);
    std::vector<std::int32_t> ri(m);
    std::vector<double> rv(m);
    // Sized for m entries, the most a row can have, though few are expected.
    spx_svec res{0, ri.data(), rv.data()};
    for (auto _ : st) {
        lu_btran_unit_sparse(b.f, &res, busy_col(b), nullptr);
        benchmark::DoNotOptimize(res.count);
    }
    st.counters["result_nnz"] = res.count;
}

BENCHMARK_TEMPLATE(BM_FtranDense, double, std::int32_t)->Arg(10000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_FtranHyper, double, std::int32_t)->Arg(10000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_BtranDense, double, std::int32_t)->Arg(10000)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_BtranHyper, double, std::int32_t)->Arg(10000)->Arg(1000000);
// The extended type is timed on the large size and the sparse paths alone; right-hand sides and
// results stay double.
BENCHMARK_TEMPLATE(BM_FtranHyper, long double, std::int32_t)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_BtranHyper, long double, std::int32_t)->Arg(1000000);

}  // namespace
}  // namespace zelmo
