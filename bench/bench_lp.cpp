// LP reading and writing: a generated LP file of growing size (reading time
// must grow linearly with the file), one with a million nonzeros read from
// disk, and, side by side in the same run, GLPK's LP reader on the same file
// (`glpsol --lp FILE --check`, when installed) for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "env/env.hpp"
#include "formats/lp/lp.hpp"
#include "formats/lp/lpg_reader.hpp"
#include "io/io.hpp"
#include "runtime/memory.hpp"

namespace {

using zelmo::io_stream;
using zelmo::lp_read_result;

zelmo::zlmenv* bench_env() {
    // One environment serves both LP readers and the writer; the static opens it on first use.
    static zelmo::zlmenv* env = [] {
        int st = 0;
        return zelmo::env_open(&st);
    }();
    return env;
}

// n columns with 10 entries each over n / 5 rows of 50 entries, bounds on
// a third of the columns: the syntax both readers take.
std::string generated_lp(int n) {
    // Rows times 50 gives about ten entries per column: n = 100000 makes 20001 rows and 1000050
    // entries, the "million" of the benchmarks below.
    const int m = n / 5 + 1;
    std::string s = "Minimize\n obj:";
    char buf[96];
    for (int j = 0; j < n; ++j) {
        std::snprintf(buf, sizeof buf, " + %d x%d", 1 + j % 17, j);
        s += buf;
        if (j % 8 == 7) s += "\n";
    }
    s += "\nSubject To\n";
    for (int i = 0; i < m; ++i) {
        std::snprintf(buf, sizeof buf, " r%d:", i);
        s += buf;
        for (int t = 0; t < 50; ++t) {
            // Row i covers 50 consecutive columns from 5i on, wrapping at n, so neighbouring rows
            // share 45 of them. With n = 4096, row 819 takes column 4095 and then 0 to 48. A row
            // names no column twice as long as n is at least 50. The product is formed in 64 bits,
            // before the remainder brings it back into int range.
            const int j = static_cast<int>((static_cast<long long>(i) * 5 + t) % n);
            // Coefficients run from 0.25 to 2.25 in steps of 0.25 and are never zero, so each term
            // written is a real nonzero: row 0 at t = 1 has j = 1 and gets 0.75.
            std::snprintf(buf, sizeof buf, " + %.5g x%d", 0.25 * (1 + (j + t) % 9), j);
            s += buf;
            if (t % 6 == 5) s += "\n";
        }
        std::snprintf(buf, sizeof buf, " %s %d\n", i % 2 == 0 ? "<=" : ">=", i % 50);
        s += buf;
    }
    s += "Bounds\n";
    // Only an upper bound between 10 and 16 is written; the columns in between keep the format's
    // default bounds.
    for (int j = 0; j < n; j += 3) {
        std::snprintf(buf, sizeof buf, " x%d <= %d\n", j, 10 + j % 7);
        s += buf;
    }
    s += "End\n";
    return s;
}

int read_memory(const std::string& text, lp_read_result* r) {
    io_stream* s = nullptr;
    // The stream reads straight from the caller's string, whose length is passed along, so text
    // must outlive the call. The first failing status is the one returned, and the close runs in
    // either case.
    int st = zelmo::io_open_stream(nullptr, nullptr, nullptr, text.data(), nullptr, nullptr, nullptr, nullptr,
                                   nullptr, text.size(), nullptr, zelmo::kNoEncoding, zelmo::kCompressPlain, &s);
    if (st == 0) st = zelmo::lpfile_read_full(bench_env(), "bench.lp", s, r);
    zelmo::io_stream_close(zelmo::mem_global_allocator, &s);
    return st;
}

void BM_LpReadGenerated(benchmark::State& state) {
    const std::string text = generated_lp(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        lp_read_result r;
        if (read_memory(text, &r) != 0) state.SkipWithError("read failed");
        // Each result is released inside the loop, so memory does not pile up over the iterations;
        // the release is part of the measured time.
        zelmo::lp_read_result_free(bench_env(), &r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
    // The fit is made against bytes and not columns, because the names gain digits as n grows and
    // the file therefore grows a little faster than n.
    state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
// The sizes are 4096, 16384, 65536 and 262144 columns.
BENCHMARK(BM_LpReadGenerated)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The million-nonzero file on disk, shared by the two readers below.
const std::string& million_file() {
    static const std::string path = [] {
        // mkstemp wants the X's at the very end of its template, so the ".lp" ending can only be
        // added afterwards, by the rename. The descriptor is closed at once since the file is
        // reopened by name.
        char tmpl[] = "/tmp/zlm_bench_lp_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        const std::string p = std::string(tmpl) + ".lp";
        std::rename(tmpl, p.c_str());
        const std::string text = generated_lp(100000);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        std::atexit([] { std::remove(million_file().c_str()); });
        return p;
    }();
    return path;
}

void BM_LpReadMillionNonzerosFile(benchmark::State& state) {
    // Fetched before the loop, so that generating the file, which happens on the first call from
    // whichever benchmark runs first, is not timed.
    const std::string& path = million_file();
    std::int64_t nnz = 0;
    for (auto _ : state) {
        io_stream* s = nullptr;
        lp_read_result r;
        if (zelmo::io_open_stream(nullptr, nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, "rb", nullptr,
                                  0, nullptr, zelmo::kNoEncoding, zelmo::kCompressAuto, &s) != 0 ||
            zelmo::lpfile_read_full(bench_env(), path.c_str(), s, &r) != 0) {
            state.SkipWithError("read failed");
        }
        zelmo::io_stream_close(zelmo::mem_global_allocator, &s);
        // Column starts carry one extra entry after the last column, which holds the total; an
        // empty model has no such total to read and counts as 0.
        nnz = r.data.ncols > 0 ? r.data.matbeg[r.data.ncols] : 0;
        zelmo::lp_read_result_free(bench_env(), &r);
    }
    state.counters["nonzeros"] = static_cast<double>(nnz);
}
BENCHMARK(BM_LpReadMillionNonzerosFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file through the grammar-based reader.
void BM_LpgReadMillionNonzerosFile(benchmark::State& state) {
    const std::string& path = million_file();
    std::int64_t nnz = 0;
    for (auto _ : state) {
        io_stream* s = nullptr;
        lp_read_result r;
        if (zelmo::io_open_stream(nullptr, nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, "rb", nullptr,
                                  0, nullptr, zelmo::kNoEncoding, zelmo::kCompressAuto, &s) != 0 ||
            zelmo::lpfile_read_grammar_full(bench_env(), path.c_str(), s, &r) != 0) {
            state.SkipWithError("read failed");
        }
        zelmo::io_stream_close(zelmo::mem_global_allocator, &s);
        nnz = r.data.ncols > 0 ? r.data.matbeg[r.data.ncols] : 0;
        zelmo::lp_read_result_free(bench_env(), &r);
    }
    state.counters["nonzeros"] = static_cast<double>(nnz);
}
BENCHMARK(BM_LpgReadMillionNonzerosFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// GLPK's reader on the same file, as a separate process (its start-up time
// is part of what is measured, a few milliseconds).
void BM_GlpkReadMillionNonzerosFile(benchmark::State& state) {
    // The shell's "command -v" exits with a nonzero status if the program is not on the path.
    // Testing once up front tells a missing program apart from a failing run.
    if (std::system("command -v glpsol > /dev/null 2>&1") != 0) {
        state.SkipWithError("glpsol not installed (Debian package glpk-utils)");
        return;
    }
    // With --check glpsol reads the problem and stops before solving it. Its output is discarded,
    // so the exit status alone decides success.
    const std::string cmd = "glpsol --lp " + million_file() + " --check > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("glpsol failed");
    }
}
// Wall-clock time is needed here because the work happens in a child process, whose CPU time is
// not that of the benchmark thread; the two readers above use the same clock so that the figures
// compare.
BENCHMARK(BM_GlpkReadMillionNonzerosFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sink for the writing benchmark: handle is the address of its output string, handed over when the
// stream is opened, and text must end in a null character.
void append_text(void* handle, const char* text) {
    static_cast<std::string*>(handle)->append(text);
}

void BM_LpWriteMillionNonzeros(benchmark::State& state) {
    lp_read_result r;
    if (read_memory(generated_lp(100000), &r) != 0) {
        state.SkipWithError("read failed");
        return;
    }
    zelmo::mps_model m;
    // The model is made once from the parsed result, outside the timing, and the result is freed
    // only after the last write.
    zelmo::lp_model_from_result(r, &m);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        io_stream* s = nullptr;
        zelmo::io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, &append_text, nullptr, "w", nullptr, 0,
                              &out, zelmo::kNoEncoding, zelmo::kCompressPlain, &s);
        zelmo::lp_write_model(bench_env(), s, m, zelmo::kLpNamesOwn, 0);
        // The size is taken after the close, when no text can be waiting in the stream any more.
        zelmo::io_stream_close(zelmo::mem_global_allocator, &s);
        bytes += static_cast<std::int64_t>(out.size());
    }
    zelmo::lp_read_result_free(bench_env(), &r);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_LpWriteMillionNonzeros)->Unit(benchmark::kMillisecond);

}  // namespace
