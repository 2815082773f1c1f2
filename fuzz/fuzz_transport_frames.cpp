// libFuzzer target: the TCP/IP greeting check and the frame reader over
// arbitrary bytes, read from a descriptor as a peer would send them. The
// first byte picks the reader; a small maximum keeps oversized announcements
// in reach. Nothing may crash, hang or allocate past what arrived; a
// greeting passes only with the exact token.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "distmip/transport/transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelmo;
    if (size < 1 || size > 1 << 20) return 0;
    int fd = memfd_create("frames", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return 0;
    }
    static const unsigned char token[] = "0123456789abcdef";
    if ((data[0] & 1) == 0) {
        const int st = tcp_greeting_check(fd, token, 16, 10);
        if (st == 0) {
            const unsigned char want[12] = {'Z', 'L', 'M', 'T', 0, 0, 0, 1, 0, 0, 0, 16};
            if (size - 1 < 28 || std::memcmp(data + 1, want, 12) != 0 || std::memcmp(data + 13, token, 16) != 0)
                std::abort();
        }
    } else {
        frame_buffer buf{};
        std::uint32_t kind = 0;
        for (int i = 0; i < 64; ++i) {
            if (frame_recv_fd(fd, 4096, 10, &kind, &buf) != 0) break;
            if (buf.length > 4096 || buf.capacity > 4096) std::abort();
        }
        frame_buffer_free(&buf);
    }
    close(fd);
    return 0;
}
