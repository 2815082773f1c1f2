// The SAV file container: the outermost element, the header, the sections
// in their order, and the drivers over a file name, a caller's device or an
// open stream. Writing always produces this layout; reading takes it when
// the stream begins with the file element.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/mps/mps.hpp"
#include "formats/sav/sav_file.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "gencons/gencons.hpp"
#include "io/io.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// ---------------------------------------------------------------- stream binding

std::size_t sav_stream_read(void* buf, std::size_t size, std::size_t count, void* user, int* error,
                            int* at_end) {
    auto* s = static_cast<io_stream*>(user);
    const std::size_t n = io_stream_read(buf, size, count, s);
    io_stream_error(s, error);
    io_stream_eof(s, at_end);
    return n;
}

std::size_t sav_stream_write(const void* buf, std::size_t size, std::size_t count, void* user, int* error) {
    auto* s = static_cast<io_stream*>(user);
    const std::size_t n = io_stream_write(buf, size, count, s);
    io_stream_error(s, error);
    return n;
}

int sav_stream_flush(void* user) {
    return io_stream_flush(static_cast<io_stream*>(user)) == 0 ? 0 : ZLMERR_FILE_IO;
}

// ---------------------------------------------------------------- additional data

struct extra_line {
    int bit;
    const char* text;
};

constexpr extra_line kExtraLines[] = {
    {0x02, "Warning: - additional names ignored\n"},
    {0x04, "Warning: - additional LP data ignored.\n"},
    {0x08, "Warning: - additional MIP data ignored.\n"},
    {0x10, "Warning: - additional QP data ignored.\n"},
    {0x20, "Warning: - additional indicator information ignored.\n"},
    {0x40, "Warning: - additional starting information ignored.\n"},
};

void report_extra(zlmenv* env, int flags) {
    if (flags == 0 || env == nullptr) return;
    zlmchannel* ch = env->channel[kChanWarning];
    if (ch == nullptr) return;
    chan_print(env, ch, "Warning: Additional data in SAV file ignored.\n");
    for (const extra_line& l : kExtraLines)
        if (flags & l.bit) chan_print(env, ch, "%s", l.text);
}

// ---------------------------------------------------------------- writer preparation

// Matrix slots that belong to no column are written as row -1, value 0, so
// that the same problem always gives the same bytes whatever the storage
// held before. Columns are visited in the order of their begins.
void clear_matrix_gaps(zlmenv* env, lp_data* d) {
    const std::int32_t n = d->ncols;
    if (n <= 0) return;
    std::int32_t* order = mem_env_alloc_array<std::int32_t>(env, n);
    if (order == nullptr) return;
    for (std::int32_t j = 0; j < n; ++j) order[j] = j;
    const std::int64_t* beg = d->matbeg;
    std::stable_sort(order, order + n, [beg](std::int32_t a, std::int32_t b) { return beg[a] < beg[b]; });
    clk_charge_env(env, static_cast<std::uint64_t>(n) * 2);
    std::int64_t e = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t j = order[k];
        for (std::int64_t p = e; p < beg[j]; ++p) {
            d->matind[p] = -1;
            d->matval[p] = 0.0;
        }
        e = std::max(e, beg[j] + d->matcnt[j]);
    }
    mem_free_env(env, &order);
}

int prepare(zlmenv* env, zlmlp** lp) {
    zlmlp* p = *lp;
    if (!lp_resolve_fixed(p, &p)) return ZLMERR_NO_PROBLEM;
    int st = chg_flush(env, p);
    if (st != 0) return st;
    clear_matrix_gaps(env, p->data);
    *lp = p;
    return 0;
}

int write_opened(zlmenv* env, zlmlp* lp, io_stream* s) {
    mem_allocator* a = env_alloc_of(env);
    int st = prepare(env, &lp);
    // Minimum, maximum and set constraints go as the rows of a linearised
    // copy; indicators and piecewise-linear constraints have sections.
    zlmlp* w = lp;
    if (st == 0 && !mps_model_gencons_writable(lp)) st = gc_writer_copy(env, lp, &w);
    if (st == 0) st = sav_write_file(env, w, s);
    if (w != nullptr && w != lp) gc_writer_copy_free(env, lp, &w);
    const int cst = io_stream_close(a, &s);
    return st != 0 ? st : cst;
}

}  // namespace

// ---------------------------------------------------------------- version and probe

int sav_file_version() {
    const char* v = std::getenv("ZELMO_SAVFILE_VERSION");
    if (v == nullptr) return 1;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n < 0 || errno != 0) return 1;
    return static_cast<int>(std::min<long>(n, INT32_MAX));
}

int sav_probe(zlmenv* /*env*/, io_stream* s) {
    sav_decoder* dec = sav_decoder_create(s, sav_stream_read);
    if (dec == nullptr) return 0;
    std::int64_t end = 0;
    const int rc = sav_read_element_header(dec, -1, kSavApplication, kSavTagFile, &end);
    sav_decoder_free(dec);
    return rc == SAV_OK ? 1 : 0;
}

// ---------------------------------------------------------------- header

int sav_put_file_header(sav_writer* w) {
    int st = sav_open_section(w, kSavTagHeader);
    if (st == 0) st = sav_put_int(w, w->version);
    if (st == 0) st = sav_put_string(w, kSavFileTitle);
    if (st == 0) st = sav_put_string(w, kBuildId);
    if (st == 0) st = sav_close_section(w, kSavTagHeader);
    return st;
}

int sav_get_file_header(sav_reader* r) {
    int st = sav_enter_section(r, kSavTagHeader);
    if (st == 0) st = sav_get_int(r, &r->version);
    char* title = nullptr;
    char* build = nullptr;
    if (st == 0) st = sav_get_string(r, &title);
    if (st == 0) st = sav_get_string(r, &build);
    if (st == 0) st = sav_leave_section(r, kSavTagHeader);
    if (st == 0 && (title == nullptr || std::strcmp(title, kSavFileTitle) != 0 || r->version <= 0))
        st = ZLMERR_NOT_SAV_FILE;
    mem_free_env(r->env, &title);
    mem_free_env(r->env, &build);
    return st;
}

// ---------------------------------------------------------------- container

int sav_write_file(zlmenv* env, zlmlp* lp, io_stream* s) {
    sav_encoder* enc = sav_encoder_create(s, sav_stream_write, sav_stream_flush);
    // The encoder is only an allocation: its failure is out of memory.
    if (enc == nullptr) return ZLMERR_NO_MEMORY;
    sav_writer w;
    sav_writer_init(&w, enc, env);
    int st = sav_open_section(&w, kSavTagFile);
    if (st == 0) st = sav_put_file_header(&w);
    if (st == 0) st = sav_write_objname(&w, lp);
    if (st == 0) st = sav_write_lp(&w, lp);
    if (st == 0) st = sav_write_mip(&w, env, lp);
    if (st == 0) st = sav_write_qp(&w, lp);
    if (st == 0) st = sav_write_indicators(&w, lp);
    if (st == 0 && lp != nullptr) st = sav_write_start(&w, lp);
    if (st == 0) st = sav_write_pwl(&w, lp);
    if (st == 0) st = sav_close_section(&w, kSavTagFile);
    const int cst = sav_encoder_close(enc);
    if (st == 0 && cst != SAV_OK) st = ZLMERR_SAV_FILE_WRITE;
    return st;
}

int sav_read_file(zlmenv* env, zlmlp* lp, io_stream* s) {
    sav_decoder* dec = sav_decoder_create(s, sav_stream_read);
    if (dec == nullptr) return ZLMERR_FAIL_OPEN_READ;
    sav_reader r;
    sav_reader_init(&r, dec, env);
    sav_stage stage{};
    int flags = 0;
    int st = sav_enter_section(&r, kSavTagFile);
    if (st == 0) {
        st = sav_get_file_header(&r);
        if (r.extra) flags |= 0x01;
    }
    // The sections in their order, each followed by the bit its unread
    // elements set. A section out of its place stays in front of every
    // later reader, so the sections behind it are ignored as additional
    // data, as the layout's reading order demands.
    if (st == 0) {
        r.extra = 0;
        st = sav_read_objname(&r, &stage);
        if (r.extra) flags |= 0x02;
    }
    if (st == 0) {
        r.extra = 0;
        st = sav_read_lp(&r, &stage);
        if (r.extra) flags |= 0x04;
    }
    if (st == 0) {
        r.extra = 0;
        st = sav_read_mip(&r, &stage);
        if (r.extra) flags |= 0x08;
    }
    if (st == 0) {
        r.extra = 0;
        st = sav_read_qp(&r, &stage);
        if (r.extra) flags |= 0x10;
    }
    if (st == 0) {
        r.extra = 0;
        st = sav_read_indicators(&r, &stage);
        if (r.extra) flags |= 0x20;
    }
    if (st == 0) {
        r.extra = 0;
        st = sav_read_start(&r, &stage);
        if (r.extra) flags |= 0x40;
    }
    if (st == 0) {
        r.extra = 0;
        st = sav_read_pwl(&r, &stage);
        if (r.extra) flags |= 0x80;
    }
    if (st == 0) {
        r.extra = 0;
        st = sav_leave_section(&r, kSavTagFile);
        if (r.extra) flags |= 0x01;
    }
    sav_decoder_free(dec);
    // Only a file read to its end is stored. The problem-file driver reads
    // into a spare problem that replaces the caller's only once everything
    // is stored, so a refusal part-way (a set or constraint the operations
    // that store them reject, no memory) leaves the caller's problem whole.
    if (st == 0) st = sav_stage_apply(env, lp, &stage);
    if (st == 0) st = sav_stage_apply_extra(env, lp, &stage);
    sav_stage_free(env, &stage);
    if (st == 0) report_extra(env, flags);
    return st;
}

// ---------------------------------------------------------------- file and device entries

int sav_write_problem_file(zlmenv* env, zlmlp* lp, const char* filename) {
    if (filename == nullptr || filename[0] == '\0') return ZLMERR_NO_FILENAME;
    io_stream* s = nullptr;
    if (const int rc = io_open_stream(env_alloc_of(env), env, filename, nullptr, nullptr, nullptr, nullptr, "wb",
                                      nullptr, 0, nullptr, kNoEncoding, kCompressAuto, &s);
        rc != 0)
        return rc == ZLMERR_NO_MEMORY ? rc : err_print(env, ZLMERR_FAIL_OPEN_WRITE, filename);
    return write_opened(env, lp, s);
}

int sav_write_problem_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    if (filename == nullptr) return ZLMERR_NO_FILENAME;
    io_stream* s = nullptr;
    const int kind = io_split_compression_suffix(filename, nullptr, nullptr);
    if (const int rc = io_open_stream(env_alloc_of(env), env, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr,
                                      0, nullptr, kNoEncoding, kind, &s);
        rc != 0)
        return rc == ZLMERR_NO_MEMORY ? rc : err_print(env, ZLMERR_FAIL_OPEN_WRITE, filename);
    return write_opened(env, lp, s);
}

}  // namespace zelmo
