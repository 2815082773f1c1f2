// Reading a generated model of 10^6 nonzeros as a SAV file and as an MPS
// file through the problem-file drivers: the binary file must be the
// faster to read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "io/problem_file.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace {

using zelmo::zlmenv;
using zelmo::zlmlp;

// Generates one large model, writes it as SAV and as MPS, and times reading each file back through
// io_readcopyprob. Both benchmarks share one environment and one pair of files, made on first use;
// the first to ask for a file triggers the generation, but before its timed loop. Every iteration
// reads into the same problem object. The environment stays open until the process ends, because
// later benchmarks use it again.
zlmenv* bench_env() {
    static zlmenv* env = [] {
        int st = 0;
        return zelmo::env_open(&st);
    }();
    return env;
}

// 100000 columns of 10 nonzeros over 50000 rows, with names, written once
// in both formats.
const std::string& model_file(const char* ext) {
    static std::string dir;
    static std::string sav, mps;
    // An empty dir means the files are not generated yet; later calls go straight to the return.
    if (dir.empty()) {
        char tmpl[] = "/tmp/zlm_bench_sav_XXXXXX";
        dir = mkdtemp(tmpl);
        // Registered after dir was constructed, so at exit the handler runs before dir is
        // destroyed and can still read it.
        std::atexit([] { std::system(("rm -rf '" + dir + "'").c_str()); });
        const int ncols = 100000, nrows = 50000, per = 10;
        std::vector<double> obj(ncols), lb(ncols, 0.0), ub(ncols, 1e20), rhs(nrows, 1.0), val;
        std::vector<char> sense(nrows, 'L');
        std::vector<std::int64_t> beg(ncols);
        std::vector<int> cnt(ncols, per), ind;
        std::vector<std::string> cn(ncols), rn(nrows);
        std::vector<char*> cp(ncols), rp(nrows);
        for (int j = 0; j < ncols; ++j) {
            obj[j] = 1.0 + (j % 97) * 0.013;
            beg[j] = static_cast<std::int64_t>(j) * per;
            for (int k = 0; k < per; ++k) {
                // The ten rows of a column are distinct, because the largest offset, 9 * 4999 =
                // 44991, is below nrows. Column 1 gets rows 7, 5006 and so on up to 44998.
                ind.push_back((j * 7 + k * 4999) % nrows);
                val.push_back(0.5 + ((j + k) % 31) * 0.0371);
            }
            cn[j] = "x" + std::to_string(j);
            // The pointer refers to the string's own storage, so cn must not grow or change until
            // the problem has been copied.
            cp[j] = cn[j].data();
        }
        for (int i = 0; i < nrows; ++i) rn[i] = "c" + std::to_string(i), rp[i] = rn[i].data();
        int st = 0;
        zlmlp* lp = zelmo::lp_create(bench_env(), &st, "gen");
        zelmo::lp_copy_lp(bench_env(), lp, ncols, nrows, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                          cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, cp.data(), rp.data());
        sav = dir + "/gen.sav";
        mps = dir + "/gen.mps";
        zelmo::io_writeprob(bench_env(), lp, sav.c_str(), nullptr);
        zelmo::io_writeprob(bench_env(), lp, mps.c_str(), nullptr);
        zelmo::lp_free(bench_env(), &lp);
    }
    return std::string(ext) == "sav" ? sav : mps;
}

void read_bench(benchmark::State& state, const char* ext) {
    const std::string& file = model_file(ext);
    int st = 0;
    zlmlp* lp = zelmo::lp_create(bench_env(), &st, "r");
    for (auto _ : state) {
        if (zelmo::io_readcopyprob(bench_env(), lp, file.c_str(), nullptr) != 0) {
            state.SkipWithError("read failed");
            break;
        }
    }
    // A fixed figure, 100000 columns times 10 entries, not a count taken from the problem that was
    // read; it is 0 if no data is there.
    state.counters["nonzeros"] = static_cast<double>(lp->data != nullptr ? 1000000 : 0);
    zelmo::lp_free(bench_env(), &lp);
}

void BM_ReadSav1e6(benchmark::State& state) { read_bench(state, "sav"); }
void BM_ReadMps1e6(benchmark::State& state) { read_bench(state, "mps"); }

BENCHMARK(BM_ReadSav1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMps1e6)->Unit(benchmark::kMillisecond);

}  // namespace
