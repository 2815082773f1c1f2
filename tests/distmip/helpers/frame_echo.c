/* A child for the process transport's tests: reads frames (4-byte kind,
 * 8-byte length, big-endian, then the payload) from standard input and
 * writes each back unchanged on standard output, until its input ends. */
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

static int read_all(unsigned char* p, uint64_t n) {
    while (n > 0) {
        ssize_t r = read(0, p, n);
        if (r <= 0) return -1;
        p += r;
        n -= (uint64_t)r;
    }
    return 0;
}

static int write_all(const unsigned char* p, uint64_t n) {
    while (n > 0) {
        ssize_t w = write(1, p, n);
        if (w <= 0) return -1;
        p += w;
        n -= (uint64_t)w;
    }
    return 0;
}

int main(void) {
    unsigned char h[12];
    while (read_all(h, 12) == 0) {
        uint64_t n = 0;
        for (int i = 4; i < 12; ++i) n = (n << 8) | h[i];
        if (n > (UINT64_C(1) << 26)) return 2;
        unsigned char* p = malloc(n > 0 ? n : 1);
        if (p == NULL || read_all(p, n) != 0 || write_all(h, 12) != 0 || write_all(p, n) != 0) return 3;
        free(p);
    }
    return 0;
}
