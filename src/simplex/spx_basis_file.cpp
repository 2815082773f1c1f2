// Basis files beside the problem: a long simplex run saves its current
// basis every so many iterations, and once more after running out of
// memory, so that a later run can restart from it. The file takes the
// problem's name with its last extension (or only its compression suffix)
// replaced by ".xxx", the name the restart loader looks for.
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "io/io.hpp"
#include "io/problem_file.hpp"
#include "problem/problem.hpp"
#include "simplex/spx_basis_file.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

void spx_basis_file_name(char* out, std::size_t capacity, const char* name) {
    if (capacity == 0) return;
    if (name == nullptr) name = "";
    std::size_t len = 0, suffix = 0;
    io_split_compression_suffix(name, &len, &suffix);
    const std::size_t start = len - suffix;
    std::size_t pos = start;
    while (pos > 0 && name[pos] != '.' && name[pos] != '/' && name[pos] != '\\') --pos;
    const std::size_t base = name[pos] == '.' ? pos : start;
    const std::size_t n = base < capacity ? base : capacity - 1;
    std::memcpy(out, name, n);
    out[n] = '\0';
}

int spx_write_basis_file(zlmenv* env, zlmlp* lp, char kind) {
    if (env == nullptr || !lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    char path[1024];
    spx_basis_file_name(path, sizeof path, lp->data->name);
    const std::size_t n = std::strlen(path);
    // A base that leaves no room for the extension has no file.
    if (n + 5 > sizeof path) return ZLMERR_UNSUPPORTED_OPERATION;
    std::memcpy(path + n, ".xxx", 5);
    const bool recovery = kind == 'X';
    auto* writer = recovery ? &bas_write_recovery : &bas_write_current;
    const int rc = (*writer)(env, lp, path);
    if (rc != 0) return rc;
    const char* format = recovery ? "Basis recovery file written to '%s'.\n"
                         : lp_solution_has_primal_superbasics(lp) ? "Superbasis written to file '%s'.\n"
                                                                  : "Basis written to file '%s'.\n";
    chan_print(env, env->channel[kChanResults], format, path);
    return 0;
}

}  // namespace zelmo
