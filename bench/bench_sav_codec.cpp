// Throughput of the SAV codec: arrays of doubles and of ints written into
// memory and read back, in bytes of encoded stream per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "formats/sav/sav_codec.hpp"

namespace {

using namespace zelmo;

// Times the SAV encoder and decoder on arrays in memory, so no disk is involved. The encoder hands
// its bytes to sink_write, which appends them to the vector behind user and reports all items as
// written; the decoder pulls bytes through source_read from a mem_source. encode runs one whole
// create, write and close cycle: it is the timed body of the write benchmarks and prepares the
// input of the read benchmarks before their loops.
std::size_t sink_write(const void* buf, std::size_t size, std::size_t count, void* user, int* error) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(user);
    const auto* p = static_cast<const std::uint8_t*>(buf);
    out->insert(out->end(), p, p + size * count);
    *error = 0;
    return count;
}

// A read position in a borrowed vector, which must outlive the decoder. The position never passes
// the end, so the subtraction in source_read cannot wrap.
struct mem_source {
    const std::vector<std::uint8_t>* data;
    std::size_t at;
};

// Copies what is left when the request is larger, and returns bytes, not items. With 10 bytes
// stored and the position at 8, a request for 4 yields 2. The end flag is raised by the read that
// takes the last byte, not by the one after it.
std::size_t source_read(void* buf, std::size_t size, std::size_t count, void* user, int* error, int* at_end) {
    auto* s = static_cast<mem_source*>(user);
    std::size_t n = size * count;
    if (n > s->data->size() - s->at) n = s->data->size() - s->at;
    std::memcpy(buf, s->data->data() + s->at, n);
    s->at += n;
    if (s->at == s->data->size()) *at_end = 1;
    *error = 0;
    return n;
}

constexpr std::size_t kCount = 1 << 20;

// Built on the first call from a fixed seed; the benchmarks call it before their loops, so the
// drawing of numbers is not timed.
const std::vector<double>& sample_doubles() {
    static const std::vector<double> v = [] {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(-1e6, 1e6);
        std::vector<double> out(kCount);
        for (auto& x : out) x = u(rng);
        return out;
    }();
    return v;
}

const std::vector<std::int32_t>& sample_ints() {
    static const std::vector<std::int32_t> v = [] {
        std::mt19937 rng(7);
        std::vector<std::int32_t> out(kCount);
        // Shifting a 32-bit draw by 0 to 31 bits mixes large and small magnitudes: a shift of 28
        // leaves 0 to 15. Unshifted draws of 2^31 or more become negative.
        for (auto& x : out) x = static_cast<std::int32_t>(rng() >> (rng() % 32));
        return out;
    }();
    return v;
}

template <class Write>
std::vector<std::uint8_t> encode(Write write) {
    std::vector<std::uint8_t> out;
    // 16 bytes per element, so the vector need not reallocate while the stream stays within that.
    out.reserve(16 * kCount);
    sav_encoder* enc = sav_encoder_create(&out, &sink_write, nullptr);
    write(enc);
    // The encoder holds a pointer to out, so it is closed before out is returned.
    sav_encoder_close(enc);
    return out;
}

void BM_SavWriteDoubles(benchmark::State& state) {
    const auto& v = sample_doubles();
    std::size_t bytes = 0;
    // The time covers creating the encoder and reserving the buffer as well as the encoding.
    for (auto _ : state) bytes += encode([&](sav_encoder* e) { sav_enc_real_array(e, kCount, v.data()); }).size();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_SavReadDoubles(benchmark::State& state) {
    const auto& v = sample_doubles();
    const auto data = encode([&](sav_encoder* e) { sav_enc_real_array(e, kCount, v.data()); });
    std::vector<double> back(kCount);
    for (auto _ : state) {
        // The position and the decoder are new each round, since the previous round has used up
        // the stream.
        mem_source src{&data, 0};
        sav_decoder* dec = sav_decoder_create(&src, &source_read);
        if (sav_dec_real_array(dec, -1, kCount, back.data()) != SAV_OK) state.SkipWithError("read failed");
        sav_decoder_free(dec);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_SavWriteInts(benchmark::State& state) {
    const auto& v = sample_ints();
    std::size_t bytes = 0;
    for (auto _ : state) bytes += encode([&](sav_encoder* e) { sav_enc_int_array(e, kCount, v.data()); }).size();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_SavReadInts(benchmark::State& state) {
    const auto& v = sample_ints();
    // Encoded once; every iteration decodes these same bytes, hence iterations times size below.
    const auto data = encode([&](sav_encoder* e) { sav_enc_int_array(e, kCount, v.data()); });
    std::vector<std::int32_t> back(kCount);
    for (auto _ : state) {
        mem_source src{&data, 0};
        sav_decoder* dec = sav_decoder_create(&src, &source_read);
        if (sav_dec_int_array(dec, -1, kCount, back.data()) != SAV_OK) state.SkipWithError("read failed");
        sav_decoder_free(dec);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_SavWriteDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavReadDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavWriteInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavReadInts)->Unit(benchmark::kMillisecond);

}  // namespace
