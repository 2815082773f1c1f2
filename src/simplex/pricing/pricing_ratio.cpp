/*
 * Sets only the flag; the count and ratio values stay untouched.
 */
#include "simplex/pricing/pricing_ratio.hpp"

namespace zelmo {

void spx_ratio_record_switch_off(spx_ratio_record* record) { record->off = 1; }

}  // namespace zelmo
