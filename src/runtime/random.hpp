// Pseudo-random numbers: a 64-bit linear congruential generator whose state
// lives in the environment, so that every random choice of a run repeats for
// a given random seed.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;

inline constexpr std::uint64_t kRandMultiplier = 6364136223846793005ull;
inline constexpr std::uint64_t kRandIncrement = 1442695040888963407ull;

// One step of the generator and the 31-bit draw it yields (bits 32 to 62 of
// the new state).
inline std::uint32_t rand_step(std::uint64_t* state) {
    *state = *state * kRandMultiplier + kRandIncrement;
    return static_cast<std::uint32_t>((*state >> 32) & 0x7FFFFFFFu);
}

void rand_set_state(zlmenv* env, std::uint64_t value);
// Back to the seed; returns it.
std::uint64_t rand_reset(zlmenv* env);
std::uint64_t rand_get_state(const zlmenv* env, std::uint64_t* out);
// One step of the environment's state, which becomes its seed as well;
// returns the new value.
std::uint64_t rand_advance_seed(zlmenv* env);
// A draw scaled into [0, 1): r * 2^-31.
double rand_next_double(zlmenv* env);
// The next n values of rand_next_double, in order; charges n units.
void rand_fill_doubles(zlmenv* env, std::int64_t n, double* values);
// A draw from 0 to 2^31 - 1.
int rand_next_int(zlmenv* env);
// A 62-bit value from two draws: r1 * 2^31 + r2.
std::int64_t rand_next_long(zlmenv* env);
int rand_next_int_private(std::uint64_t* state);
std::int64_t rand_next_long_private(std::uint64_t* state);
// The classic generator on a private word: state * 1103515245 + 12345,
// answering (state >> 16) & 0x7FFF.
int rand_classic(std::uint64_t* state);

}  // namespace zelmo
