// Parameter blocks before the full parameter table exists: each block is a
// small record, and reads answer the defaults the rest of the system relies
// on. Replaced by the generated parameter table.
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"

namespace zelmo {

struct param_block {
    int id;
};

int param_blocks_alloc(zlmenv* env) {
    for (int i = 0; i < kParamBlockCount; ++i) {
        env->params[i] = static_cast<param_block*>(mem_alloc(env->allocator, sizeof(param_block)));
        if (env->params[i] == nullptr) return ZLMERR_NO_MEMORY;
        env->params[i]->id = i;
    }
    return 0;
}

int param_blocks_init(zlmenv*) { return 0; }

void param_blocks_free(zlmenv* env) {
    for (auto*& b : env->params) mem_free_and_null(env->allocator, &b);
}

void param_blocks_copy_shared(zlmenv*, const zlmenv*) {}

int param_int(const zlmenv*, int id) {
    switch (id) {
        case 1043: return 1;   // presolve outcomes are reported
        case 1035: return 1;   // screen output
        default: return 0;
    }
}
std::int64_t param_long(const zlmenv*, int) { return 0; }
double param_dbl(const zlmenv*, int) { return 0.0; }
const char* param_str(const zlmenv*, int id) {
    switch (id) {
        case 1129: return "ISO-8859-1";
        case 1130: return "ISO-8859-1";
        default: return "";
    }
}

}  // namespace zelmo

namespace zelmo {
int param_file_readcopy(zlmenv*, const char*) { return ZLMERR_FAIL_OPEN_READ; }
}  // namespace zelmo
