// The nine operations of a public I/O device, seen through a layout of our
// own so the stream back-ends do not depend on the public member names.
#pragma once

#include <cstddef>
#include <cstdint>

struct zlmiodevice;

namespace zelmo {

struct io_device_ops {
    int (*eof)(zlmiodevice* d);
    int (*error)(zlmiodevice* d);
    int (*rewind)(zlmiodevice* d);
    int (*flush)(zlmiodevice* d);
    int (*close)(zlmiodevice* d);
    int (*putc)(int c, zlmiodevice* d);
    int (*puts)(const char* text, zlmiodevice* d);
    std::size_t (*read)(void* buf, std::size_t len, zlmiodevice* d);
    std::size_t (*write)(const void* data, std::size_t len, zlmiodevice* d);
};

inline const io_device_ops* dev_ops(zlmiodevice* d) {
    return reinterpret_cast<const io_device_ops*>(d);
}

// A device made by the library: the nine slots, then its own fields.
struct io_device_record {
    io_device_ops ops;
    void* handle;
    unsigned char* wbuf;
    std::uint64_t pos;
    std::uint64_t len;
    std::uint32_t err;
    std::uint32_t kind;
};

inline constexpr std::uint32_t kDevStream = 0;
inline constexpr std::uint32_t kDevFile = 1;
inline constexpr std::uint32_t kDevMemWriter = 2;
inline constexpr std::uint32_t kDevMemReader = 3;

// The device functions behind the exported ZLMEiodevice* entries.
int iodev_open_stream(void* fp, int mode, zlmiodevice** out);
int iodev_open_file(const char* name, int mode, zlmiodevice** out);
int iodev_open_memory(const void* buf, std::size_t len, int mode, zlmiodevice** out);
std::size_t iodev_memory_length(zlmiodevice* d);
void* iodev_memory_data(zlmiodevice* d);
int iodev_close(zlmiodevice** pd);

}  // namespace zelmo
