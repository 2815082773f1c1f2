// A compressing stream that writes to a caller device, shared by the gzip
// and bzip2 back-ends. zlib's z_stream and bzip2's bz_stream name their
// buffers alike (next_in, avail_in, next_out, avail_out), so one template
// over a small codec description carries the buffering, the device writes
// and the stream operations; each back-end gives only its library calls.
//
// A codec C provides:
//   using state = ...; using byte = ...;   the library's stream and byte type
//   static int init(state&);               returns C::kOk on success
//   static int step(state&, bool finish);  one compress call, plain or finishing
//   static bool step_ok(int r, bool finish);
//   static bool step_ended(int r);         the finishing call wrote the trailer
//   static void end(state&);
//   kOk, kInitFailed (the stream error a failed re-init leaves), kCompression
#ifndef ZELMO_IO_COMPRESS_DEVICE_HPP
#define ZELMO_IO_COMPRESS_DEVICE_HPP

#include <cstdint>
#include <cstring>

#include "io/device_ops.hpp"
#include "io/io.hpp"
#include "io/stream.hpp"

namespace zelmo::compress_device {

template <class C>
struct stream : io_stream {
    zlmiodevice* dev;
    typename C::state st;
    typename C::byte* in;
    typename C::byte* outb;
    std::uint32_t waiting;
    std::uint32_t n;
    std::uint32_t write;
    int err;
    std::uint32_t inited;
};

template <class C>
stream<C>* of(io_stream* s) {
    return static_cast<stream<C>*>(s);
}

template <class C>
int start(stream<C>* g) {
    std::memset(&g->st, 0, sizeof g->st);
    int r = C::init(g->st);
    g->inited = r == C::kOk ? 1u : 0u;
    return r;
}

// Writes all produced bytes to the device.
template <class C>
bool emit(stream<C>* g, std::size_t produced) {
    const io_device_ops* ops = dev_ops(g->dev);
    std::size_t done = 0;
    while (done < produced) {
        std::size_t w = ops->write != nullptr ? ops->write(g->outb + done, produced - done, g->dev) : 0;
        if (w == 0) {
            g->err = -1;
            return false;
        }
        done += w;
    }
    return true;
}

// Compresses the waiting input, or finishes the stream.
template <class C>
bool run(stream<C>* g, bool finish) {
    g->st.next_in = g->in;
    g->st.avail_in = g->waiting;
    for (;;) {
        g->st.next_out = g->outb;
        g->st.avail_out = g->n;
        const auto in_before = g->st.avail_in;
        int r = C::step(g->st, finish);
        const std::size_t produced = g->n - g->st.avail_out;
        if (!C::step_ok(r, finish)) {
            g->err = r;
            return false;
        }
        if (produced > 0 && !emit(g, produced)) return false;
        if (finish) {
            if (C::step_ended(r)) break;
            continue;
        }
        if (g->st.avail_out != 0) break;
        // No input taken and nothing produced: the library is stuck.
        if (in_before > 0 && g->st.avail_in == in_before && produced == 0) {
            g->err = -1;
            return false;
        }
    }
    if (!finish && g->st.avail_in != 0) {
        g->err = -1;
        return false;
    }
    g->waiting = 0;
    return true;
}

template <class C>
std::size_t append(stream<C>* g, const void* data, std::size_t len) {
    if (g->err != 0 || !g->write) return 0;
    const unsigned char* src = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < len) {
        std::size_t take = g->n - g->waiting;
        if (take > len - done) take = len - done;
        std::memcpy(g->in + g->waiting, src + done, take);
        g->waiting += static_cast<std::uint32_t>(take);
        done += take;
        if (g->waiting == g->n && !run(g, false)) return done - take;
    }
    return done;
}

template <class C>
int op_eof(io_stream* s) {
    return (of<C>(s)->err != 0 || !of<C>(s)->write) ? 1 : 0;
}
template <class C>
int op_error(io_stream* s) {
    return of<C>(s)->err != 0 ? 1 : 0;
}
template <class C>
int op_flush(io_stream* s) {
    stream<C>* g = of<C>(s);
    if (g->err != 0) return -1;
    // With nothing waiting (the input ended on a buffer boundary, or a
    // second flush in a row) there is nothing to hand over, and both
    // libraries answer a plain step without input as a failure.
    if (!g->write || g->waiting == 0) return 0;
    return run(g, false) ? 0 : -1;
}
template <class C>
int op_rewind(io_stream* s) {
    stream<C>* g = of<C>(s);
    if (g->err != 0 || !g->write) return -1;
    const io_device_ops* ops = dev_ops(g->dev);
    int r = ops->rewind != nullptr ? ops->rewind(g->dev) : -1;
    if (g->inited) C::end(g->st);
    g->inited = 0;
    if (r != 0) {
        g->err = r;
        return -1;
    }
    g->waiting = 0;
    g->err = 0;
    if (start(g) != C::kOk) {
        g->err = C::kInitFailed;
        return -1;
    }
    return 0;
}
template <class C>
int op_close(mem_allocator* a, io_stream** pp) {
    stream<C>* g = of<C>(*pp);
    bool ok = g->err == 0;
    if (ok && g->write && g->inited) ok = run(g, true);
    if (g->inited) C::end(g->st);
    io_stream_free_record(a, pp);
    return ok ? 0 : kErrFileIo;
}
template <class C>
int op_putc(int c, io_stream* s) {
    unsigned char b = static_cast<unsigned char>(c);
    return append(of<C>(s), &b, 1) == 1 ? b : -1;
}
template <class C>
int op_puts(const char* t, io_stream* s) {
    std::size_t n = std::strlen(t);
    return append(of<C>(s), t, n) == n && of<C>(s)->err == 0 ? 1 : -1;
}
template <class C>
std::size_t op_write(const void* d, std::size_t n, io_stream* s) {
    return append(of<C>(s), d, n);
}

// Opens a compressing stream over `dev` with input and output buffers of
// `n` bytes each, laid out after the record. Reading is not offered.
template <class C>
int open(mem_allocator* a, zlmiodevice* dev, std::size_t rcap, int n, int write, io_stream** out) {
    *out = nullptr;
    if (n <= 0) return kErrBadArgument;
    if (dev == nullptr) return kErrNullPointer;
    const std::size_t head = (sizeof(stream<C>) + 15) & ~std::size_t{15};
    io_stream* s = io_stream_alloc(a, head + 2 * static_cast<std::size_t>(n), rcap);
    if (s == nullptr) return kErrNoMemory;
    stream<C>* g = of<C>(s);
    g->dev = dev;
    g->in = reinterpret_cast<typename C::byte*>(s) + head;
    g->outb = g->in + n;
    g->n = static_cast<std::uint32_t>(n);
    g->write = write ? 1u : 0u;
    s->source = kSourceDevice;
    s->compression = C::kCompression;
    s->op_eof = op_eof<C>;
    s->op_error = op_error<C>;
    s->op_rewind = op_rewind<C>;
    s->op_flush = op_flush<C>;
    s->op_close = op_close<C>;
    s->op_putc = op_putc<C>;
    s->op_puts = op_puts<C>;
    s->op_write = op_write<C>;
    if (!write) {
        io_stream_free_record(a, &s);
        return kErrUnsupported;
    }
    if (start(g) != C::kOk) {
        io_stream_free_record(a, &s);
        return kErrOpenWrite;
    }
    *out = s;
    return 0;
}

}  // namespace zelmo::compress_device

#endif  // ZELMO_IO_COMPRESS_DEVICE_HPP
