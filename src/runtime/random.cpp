/*
 * Draws pseudo-random numbers either from the state kept in the environment or from a word the
 * caller owns. The environment functions load the state, step a local copy and store it back, so
 * each draw continues where the last one ended. Draws on a private word leave the environment's
 * sequence undisturbed.
 */
#include "runtime/random.hpp"

#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/search.hpp"

namespace zelmo {

namespace {

// Two steps at once: the composed multiplier and increment.
constexpr std::uint64_t kRandMultiplier2 = kRandMultiplier * kRandMultiplier;
// Two steps give m * (m * s + c) + c = m * m * s + c * (m + 1), all modulo 2^64 through unsigned
// wrap-around.
constexpr std::uint64_t kRandIncrement2 = kRandIncrement * (kRandMultiplier + 1);
static_assert(kRandMultiplier2 == 0x685F98A2018FADE9ull);
static_assert(kRandIncrement2 == 0x1A08EE1184BA6D32ull);

// A 31-bit draw times this is exact in a double, and the largest result is 1 - 2^-31, never 1.
constexpr double kTwoToMinus31 = 1.0 / 2147483648.0;

std::uint64_t state_of(const zlmenv* env) { return static_cast<std::uint64_t>(env->random_state); }
void put_state(zlmenv* env, std::uint64_t s) { env->random_state = static_cast<std::int64_t>(s); }

}  // namespace

void rand_set_state(zlmenv* env, std::uint64_t value) { put_state(env, value); }

std::uint64_t rand_reset(zlmenv* env) {
    env->random_state = env->random_seed;
    return static_cast<std::uint64_t>(env->random_seed);
}

// A later rand_reset returns to the state reached here, not to the earlier seed.
std::uint64_t rand_advance_seed(zlmenv* env) {
    std::uint64_t s = state_of(env);
    (void)rand_step(&s);
    put_state(env, s);
    env->random_seed = static_cast<std::int64_t>(s);
    return s;
}

std::uint64_t rand_get_state(const zlmenv* env, std::uint64_t* out) {
    const std::uint64_t s = state_of(env);
    if (out != nullptr) *out = s;
    return s;
}

double rand_next_double(zlmenv* env) {
    std::uint64_t s = state_of(env);
    const std::uint32_t r = rand_step(&s);
    put_state(env, s);
    return r * kTwoToMinus31;
}

void rand_fill_doubles(zlmenv* env, std::int64_t n, double* values) {
    if (n <= 0) return;
    std::uint64_t s = state_of(env);
    std::int64_t i = 0;
    // Pairs: the second state of each pair comes from the composed step,
    // the first from a single step; both are the states of single steps.
    for (; i + 1 < n; i += 2) {
        // Both values come from the old s, so neither waits for the other. With n = 5 the loop
        // fills 0 to 3 and the single step after it fills 4.
        const std::uint64_t first = s * kRandMultiplier + kRandIncrement;
        s = s * kRandMultiplier2 + kRandIncrement2;
        values[i] = static_cast<double>((first >> 32) & 0x7FFFFFFFu) * kTwoToMinus31;
        values[i + 1] = static_cast<double>((s >> 32) & 0x7FFFFFFFu) * kTwoToMinus31;
    }
    if (i < n) values[i] = rand_step(&s) * kTwoToMinus31;
    put_state(env, s);
    clk_charge_env(env, static_cast<std::uint64_t>(n));
}

int rand_next_int(zlmenv* env) {
    std::uint64_t s = state_of(env);
    const std::uint32_t r = rand_step(&s);
    put_state(env, s);
    return static_cast<int>(r);
}

std::int64_t rand_next_long(zlmenv* env) {
    std::uint64_t s = state_of(env);
    const std::uint64_t v = rand_int_upto(&s, 9223372036854775807ull);
    put_state(env, s);
    return static_cast<std::int64_t>(v);
}

int rand_next_int_private(std::uint64_t* state) { return static_cast<int>(rand_step(state)); }

std::int64_t rand_next_long_private(std::uint64_t* state) {
    return static_cast<std::int64_t>(rand_int_upto(state, 9223372036854775807ull));
}

// Yields 0 to 32767. From state 1 the word becomes 1103527590, and the answer is 16838.
int rand_classic(std::uint64_t* state) {
    *state = *state * 1103515245ull + 12345ull;
    return static_cast<int>((*state >> 16) & 0x7FFF);
}

}  // namespace zelmo
