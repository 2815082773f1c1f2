// The largest objective changes observed per SOS set when branching on it,
// one pair per set, raised by node processing and child creation and merged
// from the workers' copies at synchronisation.
#pragma once

#include <cstdint>

#include "runtime/locks.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;

struct sos_branch_maxima {
    std::int32_t count;
    double* first;   // right branches
    double* second;  // left branches
    std::int32_t updates;  // raises since the last merge
    std::int32_t synced;   // the master's update count at the last merge
    thr_rwlock lock;
};

// NULL without error when the problem has no SOS sets; 1001 when the record
// cannot be allocated; a lock failure gives its status and no record.
sos_branch_maxima* sos_maxima_create(zlmenv* env, const zlmlp* lp, int* status);
sos_branch_maxima* sos_maxima_clone(zlmenv* env, const sos_branch_maxima* source, int* status);
void sos_maxima_free(zlmenv* env, sos_branch_maxima** record);
int sos_maxima_count(const sos_branch_maxima* r);
double sos_maxima_first(const sos_branch_maxima* r, int i);
double sos_maxima_second(const sos_branch_maxima* r, int i);
void sos_maxima_raise_first(zlmenv* env, sos_branch_maxima* r, int i, double x);
void sos_maxima_raise_second(zlmenv* env, sos_branch_maxima* r, int i, double x);
void sos_maxima_merge(sos_branch_maxima* master, sos_branch_maxima* clone, std::uint64_t* ticks);

}  // namespace zelmo
