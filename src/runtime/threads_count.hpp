// Processor and package counts of the machine.
#pragma once

namespace zelmo {

// Reads the counts once at start-up; nonzero when the processor count
// could not be read (it is then taken as 1).
int thr_read_processor_count();
int* thr_processor_count_ptr();
int thr_package_count();

}  // namespace zelmo
