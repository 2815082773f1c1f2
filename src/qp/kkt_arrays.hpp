// What the two KKT builders (the QP simplex's "qpkkt" and the KKT problem of
// a linearised nonconvex QP) hold while they assemble a problem: every array
// they hand to the problem constructor, freed on the way out unless the
// constructor took it over, and the sign of a row's slack.
#pragma once

#include <cstdint>

#include "runtime/memory.hpp"

namespace zelmo {

struct kkt_arrays {
    mem_allocator* a;
    char* name = nullptr;
    double* obj = nullptr;
    double* rhs = nullptr;
    char* sense = nullptr;
    std::int64_t* beg = nullptr;
    std::int32_t* cnt = nullptr;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    double* lb = nullptr;
    double* ub = nullptr;
    std::int64_t* fill = nullptr;  // scratch of a builder that fills columns out of order
    explicit kkt_arrays(mem_allocator* al) : a(al) {}
    kkt_arrays(const kkt_arrays&) = delete;
    kkt_arrays& operator=(const kkt_arrays&) = delete;
    ~kkt_arrays() {
        mem_free_and_null(a, &name);
        mem_free_and_null(a, &obj);
        mem_free_and_null(a, &rhs);
        mem_free_and_null(a, &sense);
        mem_free_and_null(a, &beg);
        mem_free_and_null(a, &cnt);
        mem_free_and_null(a, &ind);
        mem_free_and_null(a, &val);
        mem_free_and_null(a, &lb);
        mem_free_and_null(a, &ub);
        mem_free_and_null(a, &fill);
    }
};

// Sign of a row's slack in its primal row: +1 for 'L' and 'E', -1 for 'G'
// and for a ranged row, whose range column carries -1 (a x - s = b).
inline double kkt_slack_sign(char sense) { return sense == 'G' || sense == 'R' ? -1.0 : 1.0; }

}  // namespace zelmo
