// The machine's processors as the operating system reports them.
#pragma once

namespace zelmo {

// Number of processors online; 0 when the system cannot tell.
int cpu_online_processors();

// Number of processors this process may run on: the processors of its CPU
// affinity mask, so that a run limited by taskset or by a container's CPU
// set counts what it has; the online count when the mask cannot be read.
int cpu_usable_processors();

// Number of distinct physical packages (sockets) among the processors the
// system lists; 0 when the topology cannot be read.
int cpu_package_count();

// Counts the distinct package numbers of a topology folder laid out like
// /sys/devices/system/cpu (cpu<N>/topology/physical_package_id); the folder is
// a parameter so that the reading can be tried on a prepared tree.
int cpu_package_count_in(const char* cpu_dir);

}  // namespace zelmo
