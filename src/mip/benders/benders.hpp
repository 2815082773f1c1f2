// Benders decomposition: the face of src/mip/benders/ to the rest of the
// library. A problem's benders_record anchors its Benders state.
#pragma once

#include <cstdint>

namespace zelmo {

struct benders_record {
    std::int32_t partition;   // 0: the problem's own partition
    std::int32_t owns;        // flag byte: what the record owns
    std::int32_t* annotation;
};

}  // namespace zelmo
