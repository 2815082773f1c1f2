// The record left on a problem's reformulation list for each semi-continuous
// column rewritten as an ordinary column with an added binary column, and
// the operations that complete solution vectors and free the record.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct gc_reform_ops;

struct sc_reform_record {
    std::int32_t column;  // the semi-continuous column
    std::int32_t binary;  // the binary column added for it
    double lower;         // its semi-continuous lower bound (in scaled units when scaled)
};

// Operation table of a reformulation kind: slot 0 fills the values of the
// added columns in a solution vector, slot 1 computes the value of a result
// column (none for this kind), slot 2 frees the data record.
struct reform_op_table {
    int (*fill)(zlmenv* env, void* data, double* x, std::int32_t* marks);
    int (*result)(zlmenv* env, void* data, double* x);
    int (*release)(zlmenv* env, void** data);
};
extern const reform_op_table kScReformOps;
// The same free operation in the single-slot form the presolve area's
// reformulation nodes carry today.
extern const gc_reform_ops kScReformNodeOps;

// x[binary] = 0 when x[column] < lower / 2, else 1. With marks: nothing at
// all when marks[column] is 0; otherwise marks[binary] becomes 1 unless it
// is -1, and marks[column] becomes -1 unless it is 2. Always 0.
int sc_reform_fill_binary(zlmenv* env, const sc_reform_record* record, double* x,
                          std::int32_t* marks);
// Frees the record and clears the pointer; NULL ignored. Always 0.
int sc_reform_free(zlmenv* env, sc_reform_record** record);

}  // namespace zelmo
