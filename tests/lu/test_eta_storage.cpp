// Eta file storage and the integer heaps: identity appends, the map of
// first etas, the growth projection of eta_reserve, failed growth, copies,
// the eta slots that grow with the file.
#include <gtest/gtest.h>

#include <vector>

#include "env/env.hpp"
#include "lu/lu_factor.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo::test {
namespace {

class EtaStorage : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = env_open(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        mem_fault_inject_after(0);
        env_close(&env_);
    }
    zlmenv* env_ = nullptr;
};

template <class V>
SparseVec<V> row(std::vector<std::int32_t>& ind, std::vector<V>& val) {
    return SparseVec<V>{static_cast<std::int32_t>(ind.size()), ind.data(), val.data()};
}

TEST_F(EtaStorage, IdentityAppendAndFirstEtaMap) {
    EtaFile<double, std::int32_t> e;
    eta_init(&e);
    ASSERT_EQ(eta_set_capacity(env_, &e, 10, 1, 6), 0);
    ASSERT_EQ(eta_set_entry_capacity(env_, &e, 20), 0);
    std::vector<std::int32_t> i1{2};
    std::vector<double> v1{4.0};
    auto r1 = row(i1, v1);
    EXPECT_EQ(eta_append(&e, 2, &r1, clk_dummy_counter(), 4.0), 4.0);
    EXPECT_EQ(e.count, 0);
    EXPECT_EQ(e.last_added, 0);
    SparseVec<double> view{};
    eta_last_view(&e, &view);
    ASSERT_EQ(view.count, 1);
    EXPECT_EQ(view.ind[0], 2);
    EXPECT_EQ(view.val[0], 1.0);
    std::vector<std::int32_t> i2{1, 4};
    std::vector<double> v2{2.0, -1.0};
    auto r2 = row(i2, v2);
    EXPECT_EQ(eta_append(&e, 1, &r2, clk_dummy_counter(), 2.0), 0.5);
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ(e.first_eta[0], kEtaNoEta);
    EXPECT_EQ(e.first_eta[1], 0);
    EXPECT_EQ(e.first_eta[4], 0);
    EXPECT_EQ(e.value[1], -0.5);
    eta_hide_last(&e);
    EXPECT_EQ(e.count, 0);
    eta_unhide_last(&e);
    EXPECT_EQ(e.count, 1);
    eta_free(env_, &e);
}

TEST_F(EtaStorage, ReserveProjectsGrowthAndStopsAfterAFailure) {
    // (etas present, interval_auto, interval, entries in use, request, new capacity)
    const struct {
        int count, automatic, interval;
        std::int64_t request, capacity;
    } table[] = {
        {2, 1, 50, 10, 2 * 10 + 10 + 10 + 1},           // few etas: needed + e + 1
        {5, 0, 50, 10, static_cast<std::int64_t>(1.2 * 60 / 6 * 50)},  // fixed interval of 50
        {5, 1, 50, 10, static_cast<std::int64_t>(1.2 * 60 / 6 * 100)}, // automatic: 100 updates
    };
    for (const auto& t : table) {
        EtaFile<double, std::int64_t> e;
        eta_init(&e);
        ASSERT_EQ(eta_set_capacity(env_, &e, t.interval, t.automatic, 4), 0);
        // count etas of 10 entries each, written straight into the offsets.
        ASSERT_EQ(eta_set_entry_capacity(env_, &e, t.count * 10 + 1), 0);
        e.count = t.count;
        for (int k = 0; k <= t.count; ++k) e.start[k] = 10 * k;
        EXPECT_EQ(eta_reserve(env_, &e, t.request), 0);
        EXPECT_EQ(e.entry_capacity, t.capacity) << t.count << " " << t.automatic;
        eta_free(env_, &e);
    }
    EtaFile<double, std::int64_t> e;
    eta_init(&e);
    ASSERT_EQ(eta_set_capacity(env_, &e, 50, 1, 4), 0);
    ASSERT_EQ(eta_set_entry_capacity(env_, &e, 8), 0);
    mem_fault_inject_after(1);
    EXPECT_EQ(eta_reserve(env_, &e, 100), 1);
    mem_fault_inject_after(0);
    EXPECT_EQ(e.entry_limit, 8);
    EXPECT_EQ(eta_reserve(env_, &e, 50), 1);  // beyond the lowered limit: no new attempt
    EXPECT_EQ(eta_reserve(env_, &e, 5), 0);
    eta_free(env_, &e);
}

TEST_F(EtaStorage, CopyTakesEtasAndCharges) {
    EtaFile<long double, std::int64_t> s, d;
    eta_init(&s);
    eta_init(&d);
    ASSERT_EQ(eta_set_capacity(env_, &s, 10, 0, 5), 0);
    ASSERT_EQ(eta_set_entry_capacity(env_, &s, 30), 0);
    std::vector<std::int32_t> ind{0, 3};
    std::vector<long double> val{1.0L, 3.0L};
    auto r = row(ind, val);
    eta_append(&s, 3, &r, clk_dummy_counter(), 3.0L);
    ASSERT_EQ(eta_copy(env_, &d, &s), 0);
    EXPECT_EQ(d.count, 1);
    EXPECT_EQ(d.eta_capacity, 10);
    EXPECT_EQ(d.start[1], 2);
    EXPECT_EQ(d.value[1], 1.0L);
    EXPECT_EQ(d.first_eta[3], 0);
    EXPECT_NE(d.index, s.index);
    eta_free(env_, &s);
    eta_free(env_, &d);
}

// The offsets and pivot positions start small and grow with the etas up to
// the interval: a file far past its first slots holds every eta it was
// given, keeps its readers index, refuses growth past the interval and
// when memory runs out without losing what it holds, and copies whole.
TEST_F(EtaStorage, EtaSlotsGrowWithTheFileUpToTheInterval) {
    constexpr int kInterval = 300, kRows = 7;
    EtaFile<double, std::int32_t> e, d;
    eta_init(&e);
    eta_init(&d);
    ASSERT_EQ(eta_set_capacity(env_, &e, kInterval, 1, kRows), 0);
    ASSERT_EQ(eta_set_entry_capacity(env_, &e, 16), 0);
    EXPECT_LT(e.eta_slots, kInterval + 1);
    std::vector<std::int32_t> pivots, starts{0};
    for (int k = 0; k < kInterval; ++k) {
        const std::int32_t p = k % kRows;
        std::vector<std::int32_t> ind{p, (p + 1 + k % 3) % kRows};
        std::vector<double> val{2.0, 1.0 + k};
        auto r = row(ind, val);
        ASSERT_EQ(eta_reserve(env_, &e, r.count), 0) << k;
        eta_append(&e, p, &r, clk_dummy_counter(), 2.0);
        pivots.push_back(p);
        starts.push_back(starts.back() + 2);
    }
    ASSERT_EQ(e.count, kInterval);
    EXPECT_EQ(e.eta_slots, kInterval + 1);
    EXPECT_EQ(e.reader_count, kInterval);  // the index followed every eta
    for (int k = 0; k < kInterval; ++k) {
        EXPECT_EQ(e.pivot_pos[k], pivots[k]) << k;
        EXPECT_EQ(e.start[k + 1], starts[k + 1]) << k;
        EXPECT_EQ(e.value[e.start[k] + 1], (1.0 + k) / 2.0) << k;
    }
    // Full: no slot for another eta.
    EXPECT_EQ(eta_reserve(env_, &e, 2), 1);
    ASSERT_EQ(eta_copy(env_, &d, &e), 0);
    EXPECT_EQ(d.count, kInterval);
    EXPECT_GE(d.eta_slots, kInterval + 1);
    EXPECT_EQ(d.reader_count, kInterval);
    for (int k = 0; k <= kInterval; ++k) EXPECT_EQ(d.start[k], starts[k]) << k;
    for (int k = 0; k < kInterval; ++k) EXPECT_EQ(d.pivot_pos[k], pivots[k]) << k;
    eta_free(env_, &d);

    // A growth that cannot get its memory answers 1 and keeps the file.
    eta_clear(&e);
    ASSERT_EQ(eta_set_eta_capacity(env_, &e, -1, 1), 0);
    ASSERT_EQ(eta_set_eta_capacity(env_, &e, kInterval, 1), 0);
    const std::int32_t first = e.eta_slots;
    ASSERT_LT(first, kInterval + 1);
    e.count = first - 1;
    for (int k = 0; k < first; ++k) e.start[k] = 0;
    mem_fault_inject_after(1);
    EXPECT_EQ(eta_reserve(env_, &e, 1), 1);
    mem_fault_inject_after(0);
    EXPECT_EQ(e.eta_slots, first);
    EXPECT_EQ(e.count, first - 1);
    EXPECT_EQ(eta_reserve(env_, &e, 1), 0);
    EXPECT_GT(e.eta_slots, first);
    e.count = 0;
    eta_free(env_, &e);
}

TEST(IntHeap, PopsInOrder) {
    int status = -1;
    zlmenv* env = env_open(&status);
    lu_ibuf b;
    ASSERT_EQ(lu_ibuf_init(env, &b, 8), 0);
    for (int v : {5, 3, 3, 7}) lu_iheap_push_min(&b, v);
    std::vector<int> out;
    while (b.length > 0) out.push_back(lu_iheap_pop_min(&b));
    EXPECT_EQ(out, (std::vector<int>{3, 3, 5, 7}));
    for (int v : {5, 3, 3, 7}) lu_iheap_push_max(&b, v);
    out.clear();
    while (b.length > 0) out.push_back(lu_iheap_pop_max(&b));
    EXPECT_EQ(out, (std::vector<int>{7, 5, 3, 3}));
    lu_ibuf_free(env, &b);
    EXPECT_EQ(lu_ibuf_init(env, &b, 0), 0);
    EXPECT_EQ(b.capacity, 0);
    lu_ibuf_free(env, &b);
    EXPECT_EQ(lu_ibuf_init(env, &b, -1), 1001);
    EXPECT_EQ(b.data, nullptr);
    lu_ibuf_free(env, &b);
    env_close(&env);
}

}  // namespace
}  // namespace zelmo::test
