// Basis and recovery files of a simplex run, written beside the problem.
#pragma once

#include <cstddef>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// The base of a problem name for its basis files: a compressed name loses
// only its compression suffix, any other its last extension.
void spx_basis_file_name(char* out, std::size_t capacity, const char* name);
// kind 'x' writes the current basis (a superbasis when the solution holds
// primal superbasics), 'X' the recovery form. The simplex ignores the
// result: a failed write prints nothing and does not stop the run.
int spx_write_basis_file(zlmenv* env, zlmlp* lp, char kind);

}  // namespace zelmo
