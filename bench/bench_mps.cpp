// MPS reading and writing: the shared netlib set read from memory and from
// its gzip files, written back, and a generated model of growing size whose
// reading time must grow linearly with the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "formats/mps/mps.hpp"
#include "io/io.hpp"
#include "io/problem_file.hpp"
#include "runtime/memory.hpp"

namespace {

using zelmo::io_stream;
using zelmo::mps_read_result;

// Opened on the first call and then shared by all benchmarks here, so its cost is not part of each
// read.
zelmo::zlmenv* bench_env() {
    static zelmo::zlmenv* env = [] {
        int st = 0;
        return zelmo::env_open(&st);
    }();
    return env;
}

std::string netlib_dir() {
    return std::string(ZELMO_TEST_DATA) + "/netlib";
}

std::vector<std::string> netlib_names() {
    std::vector<std::string> out;
    // The first line is a header and is dropped; of the others the text before the first tab is
    // the name, or the whole line if it has no tab. If the file is absent, the list stays empty,
    // which the reading benchmarks take as the sign to skip.
    std::ifstream in(netlib_dir() + "/models.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) out.push_back(line.substr(0, line.find('\t')));
    return out;
}

// The decompressed text of a file, read through the library's stream layer.
std::string load(const std::string& path) {
    // A file that cannot be opened gives an empty string and no error, so its place in the list of
    // texts is kept.
    io_stream* s = nullptr;
    std::string text;
    if (zelmo::io_open_stream(nullptr, nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, "rb",
                              nullptr, 0, nullptr, zelmo::kNoEncoding, zelmo::kCompressAuto, &s) != 0)
        return text;
    char buf[1 << 16];
    std::size_t n;
    while ((n = zelmo::io_stream_read(buf, 1, sizeof buf, s)) > 0) text.append(buf, n);
    zelmo::io_stream_close(zelmo::mem_global_allocator, &s);
    return text;
}

// Parses a text through a stream over its bytes; the length is passed, so the end does not depend
// on a terminator. The stream is closed here, but r belongs to the caller, and the timed readers
// free it after a failed read too.
int read_memory(const std::string& text, mps_read_result* r) {
    zelmo::zlmenv* env = bench_env();
    io_stream* s = nullptr;
    int st =
        zelmo::io_open_stream(nullptr, nullptr, nullptr, text.data(), nullptr, nullptr, nullptr, nullptr,
                              nullptr, text.size(), nullptr, zelmo::kNoEncoding, zelmo::kCompressPlain, &s);
    if (st == 0) st = zelmo::mps_read_full(env, "bench.mps", s, r);
    zelmo::io_stream_close(zelmo::mem_global_allocator, &s);
    return st;
}

const std::vector<std::string>& netlib_texts() {
    // Loaded once, on the first call. The benchmarks call this before their timing loops, which
    // keeps file access and decompression off the clock.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> v;
        for (const auto& n : netlib_names()) v.push_back(load(netlib_dir() + "/" + n + ".mps.gz"));
        return v;
    }();
    return texts;
}

void BM_ReadNetlibFromMemory(benchmark::State& state) {
    const auto& texts = netlib_texts();
    if (texts.empty()) {
        state.SkipWithError("netlib data not present");
        return;
    }
    // Counts decompressed text, so the rate is in bytes of MPS and not of gzip.
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& t : texts) {
            mps_read_result r;
            if (read_memory(t, &r) != 0) state.SkipWithError("read failed");
            zelmo::mps_read_result_free(bench_env(), &r);
            bytes += static_cast<std::int64_t>(t.size());
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadNetlibFromMemory)->Unit(benchmark::kMillisecond);

// Opening, decompressing and parsing are all timed here; the gap to the reading from memory is the
// cost of the files. A file that does not open is passed over.
void BM_ReadNetlibGzipFiles(benchmark::State& state) {
    const auto names = netlib_names();
    if (names.empty()) {
        state.SkipWithError("netlib data not present");
        return;
    }
    for (auto _ : state) {
        for (const auto& n : names) {
            const std::string path = netlib_dir() + "/" + n + ".mps.gz";
            io_stream* s = nullptr;
            mps_read_result r;
            if (zelmo::io_open_stream(nullptr, nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr,
                                      "rb", nullptr, 0, nullptr, zelmo::kNoEncoding, zelmo::kCompressAuto,
                                      &s) == 0) {
                zelmo::mps_read_full(bench_env(), path.c_str(), s, &r);
                zelmo::io_stream_close(zelmo::mem_global_allocator, &s);
                zelmo::mps_read_result_free(bench_env(), &r);
            }
        }
    }
}
BENCHMARK(BM_ReadNetlibGzipFiles)->Unit(benchmark::kMillisecond);

// Write callback for a stream: handle is the std::string that was given when the stream was
// opened, and text must end in a zero byte.
void append_text(void* handle, const char* text) {
    static_cast<std::string*>(handle)->append(text);
}

void BM_WriteNetlib(benchmark::State& state) {
    const auto& texts = netlib_texts();
    // Sized once and filled before the loop, so that only writing is timed. The models are reused
    // in each round and freed after the last.
    std::vector<mps_read_result> models(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) read_memory(texts[i], &models[i]);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& m : models) {
            std::string out;
            io_stream* s = nullptr;
            // Opened on the callback with out as its handle, so the text lands in memory and no
            // disk time is measured.
            zelmo::io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, &append_text, nullptr, "w",
                                  nullptr, 0, &out, zelmo::kNoEncoding, zelmo::kCompressPlain, &s);
            zelmo::mps_model view;
            zelmo::mps_model_from_result(m, &view);
            zelmo::mps_write_model(bench_env(), s, view, 0);
            zelmo::io_stream_close(zelmo::mem_global_allocator, &s);
            // Read after the close, so that whatever the close itself delivers is counted as well.
            bytes += static_cast<std::int64_t>(out.size());
        }
    }
    for (auto& m : models) zelmo::mps_read_result_free(bench_env(), &m);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteNetlib)->Unit(benchmark::kMillisecond);

// A generated model with n columns of 8 entries each over n / 4 rows, with
// ranges and bounds: reading time must grow linearly with n.
std::string generated_model(int n) {
    std::string s = "NAME gen\nROWS\n N obj\n";
    // The added 1 keeps m positive for any small n, as m is a modulus below. For n = 4096 there
    // are 1025 rows.
    const int m = n / 4 + 1;
    char line[160];
    for (int i = 0; i < m; ++i) {
        // Senses cycle through L, G and E, so r4 is a G row.
        std::snprintf(line, sizeof line, " %c r%d\n", "LGE"[i % 3], i);
        s += line;
    }
    s += "COLUMNS\n";
    for (int j = 0; j < n; ++j) {
        std::snprintf(line, sizeof line, " x%d obj %.6g\n", j, 1.0 + j % 17);
        s += line;
        for (int k = 0; k < 8; ++k) {
            // The eight rows of a column are distinct for the sizes used: the offsets reach 7 *
            // 131 = 917, less than the smallest m of 1025. For j = 1000 and m = 1025 the first
            // three rows are 850, 981 and 87.
            std::snprintf(line, sizeof line, " x%d r%d %.5g\n", j, (j * 7 + k * 131) % m, 0.25 * (k + 1));
            s += line;
        }
    }
    s += "RHS\n";
    for (int i = 0; i < m; ++i) {
        std::snprintf(line, sizeof line, " rhs r%d %d\n", i, i % 50);
        s += line;
    }
    s += "BOUNDS\n";
    // Every third column gets an upper bound from 10 to 16; the others have no line and keep the
    // default bounds of the format.
    for (int j = 0; j < n; j += 3) {
        std::snprintf(line, sizeof line, " UP bnd x%d %d\n", j, 10 + j % 7);
        s += line;
    }
    s += "ENDATA\n";
    return s;
}

void BM_ReadGenerated(benchmark::State& state) {
    const std::string text = generated_model(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        mps_read_result r;
        if (read_memory(text, &r) != 0) state.SkipWithError("read failed");
        zelmo::mps_read_result_free(bench_env(), &r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
    // The fit uses the length of the text and not n, because the names get longer as the numbers
    // grow and the file thus grows a little faster than n.
    state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadGenerated)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A model with n columns in pairs, one row, and n quadratic entries in a
// QUADOBJ section (pairs of neighbours, each with its mirror) or in a
// QCMATRIX section on the row: reading into the problem's records, the
// constraint brought to normal form, must grow linearly with the file.
std::string quadratic_model(int n, bool constraint) {
    std::string s = "NAME quad\nROWS\n N obj\n L q\nCOLUMNS\n";
    char line[160];
    for (int j = 0; j < n; ++j) {
        std::snprintf(line, sizeof line, " x%d obj 1 q 1\n", j);
        s += line;
    }
    s += "RHS\n rhs q 10\n";
    s += constraint ? "QCMATRIX q\n" : "QUADOBJ\n";
    // Columns go in pairs (0,1), (2,3) and so on; with an odd n the last one has no quadratic
    // term.
    for (int j = 0; j + 1 < n; j += 2) {
        std::snprintf(line, sizeof line, " x%d x%d 2\n x%d x%d 0.5\n", j, j, j, j + 1);
        s += line;
        // QUADOBJ lists one triangle and the mirror entry is implied, whereas QCMATRIX must list
        // both halves. Four columns thus give four quadratic lines in the first form and six in
        // the second.
        if (constraint) {
            std::snprintf(line, sizeof line, " x%d x%d 0.5\n", j + 1, j);
            s += line;
        }
    }
    s += "ENDATA\n";
    return s;
}

// Goes through mps_read into the problem's records, unlike the benchmarks above, which stop at the
// reader's own result. The text is built before the clock starts.
void read_quadratic(benchmark::State& state, bool constraint) {
    const std::string text = quadratic_model(static_cast<int>(state.range(0)), constraint);
    for (auto _ : state) {
        io_stream* s = nullptr;
        // Zeroed, so that the release below finds an empty record even if the stream did not open
        // and nothing was read.
        zelmo::problem_file_data d{};
        int st = zelmo::io_open_stream(nullptr, nullptr, nullptr, text.data(), nullptr, nullptr, nullptr, nullptr,
                                       nullptr, text.size(), nullptr, zelmo::kNoEncoding, zelmo::kCompressPlain, &s);
        if (st == 0) st = zelmo::mps_read(bench_env(), "quad.mps", s, &d);
        zelmo::io_stream_close(zelmo::mem_global_allocator, &s);
        // Checked after the stream is closed, and the data is released in either case, so a failed
        // round goes through the same cleanup.
        if (st != 0) state.SkipWithError("read failed");
        zelmo::io_free_problem_data(bench_env(), &d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
    state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

void BM_ReadQuadobj(benchmark::State& state) { read_quadratic(state, false); }
void BM_ReadQcmatrix(benchmark::State& state) { read_quadratic(state, true); }
// Four sizes each, from 16384 to 1048576 columns, four times as many at each step.
BENCHMARK(BM_ReadQuadobj)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadQcmatrix)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
