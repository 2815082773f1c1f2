// The primal simplex's record of pricing ratios: one value per column, the
// reduced cost over the column's pricing weight (1e37 for basic and flagged
// columns), kept up to date after every iteration while it is switched on.
#pragma once

#include <cstdint>

namespace zelmo {

struct spx_ratio_record {
    std::int32_t off;    // nonzero: the update step returns at once
    std::int32_t count;  // columns covered
    double* ratio;
    double* weight;
};

// Switches the record off; its values stay as they are until the simplex
// clears the flag and rebuilds them. record must not be NULL.
void spx_ratio_record_switch_off(spx_ratio_record* record);

}  // namespace zelmo
