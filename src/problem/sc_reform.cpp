#include "problem/sc_reform.hpp"

#include "presolve/presolve.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

int fill_slot(zlmenv* env, void* data, double* x, std::int32_t* marks) {
    return sc_reform_fill_binary(env, static_cast<const sc_reform_record*>(data), x, marks);
}

int release_slot(zlmenv* env, void** data) {
    sc_reform_record* r = static_cast<sc_reform_record*>(*data);
    sc_reform_free(env, &r);
    *data = nullptr;
    return 0;
}

void free_data_slot(zlmenv* env, void* data) {
    sc_reform_record* r = static_cast<sc_reform_record*>(data);
    sc_reform_free(env, &r);
}

}  // namespace

const reform_op_table kScReformOps = {fill_slot, nullptr, release_slot};
const gc_reform_ops kScReformNodeOps = {free_data_slot, nullptr, nullptr};

int sc_reform_fill_binary(zlmenv* env, const sc_reform_record* record, double* x,
                          std::int32_t* marks) {
    const std::int32_t c = record->column;
    const std::int32_t b = record->binary;
    if (marks != nullptr && marks[c] == 0) return 0;
    // The column is either off (0) or at least its lower bound; half way
    // between the two decides, so a value off by rounding still counts as on.
    x[b] = x[c] < 0.5 * record->lower ? 0.0 : 1.0;
    if (marks != nullptr) {
        if (marks[b] != -1) marks[b] = 1;
        if (marks[c] != 2) marks[c] = -1;
    }
    return 0;
}

int sc_reform_free(zlmenv* env, sc_reform_record** record) {
    if (record != nullptr) mem_free_env(env, record);
    return 0;
}

}  // namespace zelmo
