// The indicator constraints of a problem as the problem writers list them:
// counts, per-indicator fields, and the linear parts of all indicators as
// one row-wise or one column-wise matrix. The writers never walk the
// general-constraint store themselves.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct gc_store;

// Indicator i is position i of the store's indicator list; the accessors
// take 0 <= i < reform_count_indicators(store) unchecked.
int reform_count_indicators(const gc_store* store);
double reform_indicator_rhs(const gc_store* store, int i);
char reform_indicator_sense(const gc_store* store, int i);
// The indicator column, or -1 when the record has none.
int reform_indicator_column(const gc_store* store, int i);
int reform_indicator_type(const gc_store* store, int i);
int reform_indicator_complemented(const gc_store* store, int i);
std::int64_t reform_indicator_nonzeros(const gc_store* store, int i);

// Row-wise matrix of all linear parts: begin has count + 1 entries. The
// arrays belong to the caller, also after a failure (1001).
int reform_indicator_rows(zlmenv* env, const gc_store* store, int* count, std::int64_t** begin,
                          std::int32_t** ind, double** val);
// Column-wise matrix over ncols columns, rows numbered by indicator; within
// a column the lower-numbered indicator comes first. ncols 0 writes nothing.
int reform_indicator_columns(zlmenv* env, const gc_store* store, int ncols, std::int64_t** begin,
                             std::int32_t** cnt, std::int32_t** ind, double** val);

}  // namespace zelmo
