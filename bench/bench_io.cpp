// Throughput of the stream layer: plain text read by lines and written in
// pieces, gzip and bzip2 against zlib's and libbzip2's own speed, and number
// formatting.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/io.hpp"
#include "runtime/memory.hpp"

namespace {

using zelmo::io_stream;

// 64 MiB of LP-like text: short lines of names and numbers.
const std::string& sample_text() {
    // Built on the first call and returned by reference afterwards, so the benchmarks work on one
    // string; they fetch it before their timed loops, which keeps the building out of the results.
    static const std::string text = [] {
        std::string s;
        char line[128];
        // The size test sits between whole lines, so the text ends a little past 64 MiB and its
        // last character is a newline, which BM_WriteLines relies on. For i = 2 the line is " c2:
        // 0.74 x2 + -3 x2 <= 2".
        for (int i = 0; s.size() < (64u << 20); ++i) {
            std::snprintf(line, sizeof line, " c%d: %.6g x%d + %.4g x%d <= %d\n", i, i * 0.37, i % 977,
                          -i * 1.5, i % 131, i % 1000);
            s += line;
        }
        return s;
    }();
    return text;
}

std::string temp_path(const char* suffix) {
    static const std::string dir = [] {
        // mkdtemp writes the unique name over the X's, so the template must be a writable array
        // and not a literal. The static keeps one directory for the whole process.
        char tmpl[] = "/tmp/zlm_bench_io_XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return dir + "/data" + suffix;
}

// Streams here are opened and closed through this one function, so both ends of a stream's life
// name the same allocator.
zelmo::mem_allocator* alloc() { return zelmo::mem_global_allocator; }

void write_file(const std::string& path, const std::string& data) {
    io_stream* s = nullptr;
    zelmo::io_open_stream(alloc(), nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, "w", nullptr,
                          0, nullptr, zelmo::kNoEncoding, zelmo::kCompressAuto, &s);
    zelmo::io_stream_write(data.data(), 1, data.size(), s);
    // The readers open the path as soon as this function returns, so the file has to be complete
    // by then: a gzip or bzip2 file ends in a trailer that can only follow the last data.
    zelmo::io_stream_close(alloc(), &s);
}

// Reads a file by lines as ISO-8859-1 text (the default file encoding).
void BM_ReadLines(benchmark::State& state, const char* suffix) {
    const std::string& text = sample_text();
    const std::string path = temp_path(suffix);
    write_file(path, text);
    std::vector<char> line(40040);
    for (auto _ : state) {
        io_stream* s = nullptr;
        zelmo::io_open_stream(alloc(), nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, "r", nullptr,
                              0, nullptr, "ISO-8859-1", zelmo::kCompressAuto, &s);
        // n receives the length of the line just read; a nonzero status or a zero length ends the
        // loop.
        std::uint64_t n = 0, total = 0;
        while (zelmo::io_read_line(line.data(), line.size(), &n, s) == 0 && n > 0) total += n;
        zelmo::io_stream_close(alloc(), &s);
        // The sum matches only if newlines are counted in n and the conversion from ISO-8859-1
        // keeps one byte per character, which holds for this pure ASCII text.
        if (total != text.size()) state.SkipWithError("short read");
    }
    // The rate counts uncompressed bytes for each suffix, so the plain, gzip and bzip2 figures
    // share one scale.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    std::remove(path.c_str());
}

// Writes the text in line-sized pieces through io_stream_puts.
void BM_WriteLines(benchmark::State& state, const char* suffix) {
    const std::string& text = sample_text();
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        // Adding 1 keeps the newline in its piece: the first line, " c0: 0 x0 + 0 x0 <= 0", gives
        // pos 0 and end 22. The search must succeed, since npos + 1 wraps to 0 and pos would stop
        // advancing; the final newline of the sample guarantees it.
        std::size_t end = text.find('\n', pos) + 1;
        lines.emplace_back(text, pos, end - pos);
        pos = end;
    }
    const std::string path = temp_path(suffix);
    for (auto _ : state) {
        io_stream* s = nullptr;
        zelmo::io_open_stream(alloc(), nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, "w", nullptr,
                              0, nullptr, "ISO-8859-1", zelmo::kCompressAuto, &s);
        for (const std::string& l : lines) zelmo::io_stream_puts(alloc(), l.c_str(), s);
        // The close belongs to the timed part, so output still held back by the stream is paid for
        // in the result.
        zelmo::io_stream_close(alloc(), &s);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    std::remove(path.c_str());
}

BENCHMARK_CAPTURE(BM_ReadLines, plain, ".txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadLines, gzip, ".txt.gz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadLines, bzip2, ".txt.bz2")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_WriteLines, plain, ".txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteLines, gzip, ".txt.gz")->Unit(benchmark::kMillisecond)->Iterations(1);

// zlib's own reading speed on the same file: the bar for the gzip reader.
void BM_ZlibGzreadBaseline(benchmark::State& state) {
    const std::string& text = sample_text();
    const std::string path = temp_path(".base.gz");
    write_file(path, text);
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        gzFile gz = gzopen(path.c_str(), "rb");
        std::size_t total = 0;
        // Signed, because gzread returns 0 at the end of the data and -1 on an error, and either
        // must stop the loop.
        int n;
        while ((n = gzread(gz, buf.data(), static_cast<unsigned>(buf.size()))) > 0) total += static_cast<std::size_t>(n);
        gzclose(gz);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    std::remove(path.c_str());
}
BENCHMARK(BM_ZlibGzreadBaseline)->Unit(benchmark::kMillisecond);

void BM_FormatNumber(benchmark::State& state) {
    char buf[64];
    double v = 1.0;
    for (auto _ : state) {
        zelmo::io_format_number(buf, "-23.14e", 0, nullptr, v);
        // A new value each time, 1 then 1.3700001 and so on, keeps the formatter from meeting the
        // same digits over and over.
        v = v * 1.0000001 + 0.37;
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatNumber);

}  // namespace

BENCHMARK_MAIN();
