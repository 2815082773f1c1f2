// Ready-made I/O devices: a caller's FILE, a file opened by name, and a
// memory block read from or written into. They allocate from the default
// allocator so that a device can be made before any environment exists.
#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "io/device_ops.hpp"
#include "io/stream.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo_types.h"

namespace zelmo {

// Pointers to the public record are reinterpreted as io_device_ops throughout this code, so the
// build must stop if the two layouts differ in size or in the place of the write slot.
static_assert(sizeof(::zlmiodevice) == sizeof(io_device_ops) &&
                  offsetof(::zlmiodevice, zlmiodev_write) == offsetof(io_device_ops, write),
              "the device operations must mirror the public record");

namespace {

// Every device made here is linked into this list, so closing a pointer can
// tell a library device from one the caller built (whose record ends after
// the nine operations and must not be read further).
struct registered_device {
    // Must stay the first member: the registry compares addresses of whole entries with device
    // pointers, and publish casts the record's address back to its entry.
    io_device_record rec;
    registered_device* prev;
    registered_device* next;
};

// Guards g_registry and the prev and next links of all entries. The fields of a record itself are
// not covered by it.
pthread_mutex_t g_registry_lock = PTHREAD_MUTEX_INITIALIZER;
registered_device* g_registry = nullptr;

void registry_add(registered_device* d) {
    pthread_mutex_lock(&g_registry_lock);
    d->prev = nullptr;
    d->next = g_registry;
    if (g_registry != nullptr) g_registry->prev = d;
    g_registry = d;
    pthread_mutex_unlock(&g_registry_lock);
}

// Unlinks d when it is registered; false for a device the caller built.
bool registry_take(const void* d) {
    // Entries are compared by address only, so d itself is not read before it is known to be a
    // library device. A caller's shorter record can therefore be passed here.
    pthread_mutex_lock(&g_registry_lock);
    registered_device* found = nullptr;
    for (registered_device* p = g_registry; p != nullptr; p = p->next) {
        if (static_cast<const void*>(p) == d) {
            found = p;
            break;
        }
    }
    if (found != nullptr) {
        // An entry without a predecessor is the head of the list, so the head pointer moves on
        // instead of a neighbour's link.
        if (found->prev != nullptr) found->prev->next = found->next;
        else g_registry = found->next;
        if (found->next != nullptr) found->next->prev = found->prev;
    }
    pthread_mutex_unlock(&g_registry_lock);
    return found != nullptr;
}

// The look-up without the unlinking, for functions that must know whether the fields behind the
// nine slots exist before they read them.
bool registry_has(const void* d) {
    pthread_mutex_lock(&g_registry_lock);
    bool found = false;
    for (registered_device* p = g_registry; p != nullptr; p = p->next) {
        if (static_cast<const void*>(p) == d) {
            found = true;
            break;
        }
    }
    pthread_mutex_unlock(&g_registry_lock);
    return found;
}

// Valid only for devices made here, since the result reaches past the nine slots. The f_ and m_
// functions may use it freely because they are installed only on such records.
io_device_record* rec(zlmiodevice* d) { return reinterpret_cast<io_device_record*>(d); }
std::FILE* fp(zlmiodevice* d) { return static_cast<std::FILE*>(rec(d)->handle); }

// ---- FILE-based devices (kinds 0 and 1)

int f_eof(zlmiodevice* d) { return fp(d) == nullptr || std::feof(fp(d)) ? 1 : 0; }
int f_error(zlmiodevice* d) { return fp(d) == nullptr || std::ferror(fp(d)) ? 1 : 0; }
// std::rewind reports no result and clears the end and error marks of the FILE, so a present
// handle is enough for success.
int f_rewind(zlmiodevice* d) {
    if (fp(d) == nullptr) return -1;
    std::rewind(fp(d));
    return 0;
}
int f_flush(zlmiodevice* d) { return fp(d) == nullptr || std::fflush(fp(d)) != 0 ? -1 : 0; }
// The handle is cleared before the FILE is closed, so later calls find null and fail instead of
// touching a closed FILE. Only a FILE opened here by name is closed; one handed in by the caller
// stays open.
int f_close(zlmiodevice* d) {
    std::FILE* f = fp(d);
    rec(d)->handle = nullptr;
    if (f == nullptr) return -1;
    if (rec(d)->kind == kDevFile && std::fclose(f) != 0) return -1;
    return 0;
}
int f_putc(int c, zlmiodevice* d) {
    if (fp(d) == nullptr || std::fputc(c, fp(d)) == EOF) return -1;
    return 1;
}
int f_puts(const char* t, zlmiodevice* d) { return fp(d) == nullptr ? -1 : std::fputs(t, fp(d)); }
// With an item size of 1 the result of fread counts bytes, and a short count means the end or an
// error.
std::size_t f_read(void* b, std::size_t n, zlmiodevice* d) {
    return fp(d) == nullptr ? 0 : std::fread(b, 1, n, fp(d));
}
std::size_t f_write(const void* b, std::size_t n, zlmiodevice* d) {
    return fp(d) == nullptr ? 0 : std::fwrite(b, 1, n, fp(d));
}

// ---- memory devices (kinds 2 and 3)

int m_eof(zlmiodevice* d) {
    // A reader is at its end as soon as pos reaches len, without a failed read first, so an empty
    // block is at its end right after opening. A writer has no end.
    io_device_record* r = rec(d);
    return r->kind == kDevMemReader && r->pos >= r->len ? 1 : 0;
}
int m_error(zlmiodevice* d) { return rec(d)->err != 0 ? 1 : 0; }
// A writer keeps its buffer and capacity: later writes overwrite from the start and the reported
// length drops to 0. Clearing err also lets a writer be used again after a failed growth.
int m_rewind(zlmiodevice* d) {
    rec(d)->pos = 0;
    rec(d)->err = 0;
    return 0;
}
int m_flush(zlmiodevice* d) { return rec(d)->err != 0 ? -1 : 0; }
// Only reports the stored error. The writer's buffer is freed by iodev_close after this call.
int m_close(zlmiodevice* d) { return rec(d)->err != 0 ? -1 : 0; }

// Makes room for n more bytes in the writer's buffer.
bool m_grow(io_device_record* r, std::uint64_t n) {
    // A failed growth is remembered, so every later write is refused until a rewind clears it.
    if (r->err != 0) return false;
    // Compares n with the room left above pos, because pos + n itself could wrap to a small
    // number.
    if (n > ~std::uint64_t{0} - r->pos) {
        r->err = kErrNoMemory;  // the size would overflow
        return false;
    }
    const std::uint64_t needed = r->pos + n;
    // For a writer, len is the capacity of wbuf and pos the bytes in use; for a reader, len is the
    // size of the block.
    if (r->len >= needed) return true;
    std::uint64_t cap = 1024;
    // Doubling keeps repeated small writes from reallocating each time. With 1000 bytes used of
    // 1024, adding 100 needs 1100 and gives 2048; a first write of 5000 finds len 0 and gives
    // exactly 5000.
    if (needed >= 1024) {
        const std::uint64_t twice = r->len > (~std::uint64_t{0}) / 2 ? needed : 2 * r->len;
        cap = twice > needed ? twice : needed;
    }
    void* p = r->wbuf == nullptr ? mem_alloc(mem_global_allocator, cap == 0 ? 1 : cap)
                                 : mem_realloc(mem_global_allocator, r->wbuf, cap == 0 ? 1 : cap);
    if (p == nullptr) {
        r->err = kErrNoMemory;
        return false;
    }
    r->wbuf = static_cast<unsigned char*>(p);
    r->len = cap;
    return true;
}

// Success is 0 here, where f_putc answers 1; failure is -1 in both.
int m_putc(int c, zlmiodevice* d) {
    io_device_record* r = rec(d);
    if (!m_grow(r, 1)) return -1;
    r->wbuf[r->pos++] = static_cast<unsigned char>(c);
    return 0;
}
int m_puts(const char* t, zlmiodevice* d) {
    io_device_record* r = rec(d);
    const std::size_t n = std::strlen(t);
    // The terminating NUL is not counted or stored, so the collected data is not a C string and
    // needs its length beside it.
    if (!m_grow(r, n)) return -1;
    if (n > 0) std::memcpy(r->wbuf + r->pos, t, n);
    r->pos += n;
    return 1;
}
std::size_t m_write(const void* b, std::size_t n, zlmiodevice* d) {
    io_device_record* r = rec(d);
    // All or nothing: the result is n or 0, not a part. Writing zero bytes to a fresh writer
    // passes with wbuf still null, hence the test before the copy.
    if (!m_grow(r, n)) return 0;
    if (n > 0) std::memcpy(r->wbuf + r->pos, b, n);
    r->pos += n;
    return n;
}
std::size_t m_read(void* b, std::size_t n, zlmiodevice* d) {
    io_device_record* r = rec(d);
    if (r->err != 0) return 0;
    // The comparison keeps the subtraction from wrapping. With len 10 and pos 8, a request for 5
    // gets 2 bytes and the next one gets 0.
    const std::uint64_t left = r->len > r->pos ? r->len - r->pos : 0;
    const std::size_t take = left < n ? static_cast<std::size_t>(left) : n;
    if (take > 0) std::memcpy(b, static_cast<const unsigned char*>(r->handle) + r->pos, take);
    r->pos += take;
    return take;
}

// The low two bits choose the direction, 1 for reading and 2 for writing; 0 and 3 are refused and
// higher bits are ignored, so 5 counts as reading.
bool mode_ok(int mode) { return (mode & 3) == 1 || (mode & 3) == 2; }

// The memory comes zeroed, so slots that are not set later stay null and pos, len and err start at
// 0.
io_device_record* new_record() {
    auto* d = static_cast<registered_device*>(mem_calloc(mem_global_allocator, 1, sizeof(registered_device)));
    return d != nullptr ? &d->rec : nullptr;
}

void set_file_ops(io_device_record* r, int mode) {
    r->ops.eof = f_eof;
    r->ops.error = f_error;
    r->ops.rewind = f_rewind;
    r->ops.flush = f_flush;
    r->ops.close = f_close;
    // Slots of the other direction stay null, which tells users of the device that the operation
    // is not offered.
    if ((mode & 3) == 1) {
        r->ops.read = f_read;
    } else {
        r->ops.putc = f_putc;
        r->ops.puts = f_puts;
        r->ops.write = f_write;
    }
}

// Call it last, when the record is complete, and only with a record from new_record, since the
// cast relies on the surrounding entry.
zlmiodevice* publish(io_device_record* r) {
    registry_add(reinterpret_cast<registered_device*>(r));
    return reinterpret_cast<zlmiodevice*>(r);
}

}  // namespace

int iodev_open_stream(void* stream, int mode, zlmiodevice** out) {
    if (stream == nullptr || out == nullptr || !mode_ok(mode)) return kErrBadArgument;
    io_device_record* r = new_record();
    if (r == nullptr) return kErrNoMemory;
    r->handle = stream;
    r->kind = kDevStream;
    set_file_ops(r, mode);
    *out = publish(r);
    return 0;
}

// The FILE is opened first, so it must be closed again when no record can be had. *out is set only
// on success.
int iodev_open_file(const char* name, int mode, zlmiodevice** out) {
    if (name == nullptr || out == nullptr || !mode_ok(mode)) return kErrBadArgument;
    const bool reading = (mode & 3) == 1;
    std::FILE* f = std::fopen(name, reading ? "r" : "w");
    if (f == nullptr) return reading ? kErrOpenRead : kErrOpenWrite;
    io_device_record* r = new_record();
    if (r == nullptr) {
        std::fclose(f);
        return kErrNoMemory;
    }
    r->handle = f;
    r->kind = kDevFile;
    set_file_ops(r, mode);
    *out = publish(r);
    return 0;
}

// A reader borrows the caller's block without copying, so the block must outlive the device. A
// writer ignores buf and len and starts empty.
int iodev_open_memory(const void* buf, std::size_t len, int mode, zlmiodevice** out) {
    if (out == nullptr || !mode_ok(mode)) return kErrBadArgument;
    const bool reading = (mode & 3) == 1;
    if (reading && buf == nullptr && len != 0) return kErrBadArgument;
    io_device_record* r = new_record();
    if (r == nullptr) return kErrNoMemory;
    r->ops.eof = m_eof;
    r->ops.error = m_error;
    r->ops.rewind = m_rewind;
    r->ops.flush = m_flush;
    r->ops.close = m_close;
    if (reading) {
        r->kind = kDevMemReader;
        r->handle = const_cast<void*>(buf);
        r->len = len;
        r->ops.read = m_read;
    } else {
        r->kind = kDevMemWriter;
        r->ops.putc = m_putc;
        r->ops.puts = m_puts;
        r->ops.write = m_write;
    }
    *out = publish(r);
    return 0;
}

// A reader gives the full block size however much was read; a writer gives the bytes up to pos,
// not its capacity. Other devices give 0.
std::size_t iodev_memory_length(zlmiodevice* d) {
    if (d == nullptr || !registry_has(d)) return 0;
    io_device_record* r = rec(d);
    if (r->kind == kDevMemReader) return static_cast<std::size_t>(r->len);
    if (r->kind == kDevMemWriter) return static_cast<std::size_t>(r->pos);
    return 0;
}

// A writer's pointer is null until the first byte arrives, may move when a later write grows the
// buffer, and ends with iodev_close.
void* iodev_memory_data(zlmiodevice* d) {
    if (d == nullptr || !registry_has(d)) return nullptr;
    io_device_record* r = rec(d);
    if (r->kind == kDevMemReader) return r->handle;
    if (r->kind == kDevMemWriter) return r->wbuf;
    return nullptr;
}

int iodev_close(zlmiodevice** pd) {
    if (pd == nullptr || *pd == nullptr) return 0;
    zlmiodevice* d = *pd;
    // Taking the entry out first means no look-up can find the record while it is being closed and
    // freed.
    if (!registry_take(d)) {
        // A device the caller built: end its use through its own close and
        // leave its record, which we neither own nor know the size of.
        const io_device_ops* ops = dev_ops(d);
        if (ops->close != nullptr) ops->close(d);
        *pd = nullptr;
        return 0;
    }
    io_device_record* r = rec(d);
    // Runs before the memory goes, because the close functions still read the record. Its result
    // is dropped.
    if (r->ops.close != nullptr) r->ops.close(d);
    // Only the writer's buffer belongs to the device; a reader's block is the caller's.
    if (r->kind == kDevMemWriter) mem_free_and_null(mem_global_allocator, &r->wbuf);
    mem_free(mem_global_allocator, reinterpret_cast<registered_device*>(r));
    *pd = nullptr;
    return 0;
}

}  // namespace zelmo
