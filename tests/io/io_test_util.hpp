// Helpers shared by the I/O tests: a scratch folder and whole-file access.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/io.hpp"
#include "runtime/memory.hpp"

namespace zelmo::iotest {

// A folder removed with its files when the test ends.
class scratch_dir {
public:
    scratch_dir() {
        char tmpl[] = "/tmp/zlm_io_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~scratch_dir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string slurp(const std::string& path) {
    std::string s;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return s;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

inline void spit(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Reads a stream to its end as binary.
inline std::string drain(io_stream* s) {
    std::string out;
    char buf[7000];  // not a multiple of any buffer size on purpose
    std::size_t n;
    while ((n = io_stream_read(buf, 1, sizeof buf, s)) > 0) out.append(buf, n);
    return out;
}

// Reads a stream to its end line by line as decoded text.
inline std::string read_lines(io_stream* s, std::size_t size = 40040) {
    std::string out, line(size, '\0');
    std::uint64_t n = 0;
    while (io_read_line(line.data(), size, &n, s) == 0 && n > 0) out.append(line.data(), n);
    return out;
}

// Bytes that cover every value and compress to something non-trivial.
inline std::string sample_bytes(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((i % 97 < 60) ? 'a' + (i % 26) : (x >> 16) & 0xFF);
    }
    return s;
}

inline mem_allocator* alloc() { return mem_global_allocator; }

}  // namespace zelmo::iotest
