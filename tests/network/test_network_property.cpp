// Random sequences of adds, deletions, changes and renames against a plain
// reference of vectors: the network must agree on every count, end, bound,
// supply, name and incidence list, and the same sequence must charge the
// same ticks.
#include <random>
#include <string>
#include <vector>

#include "runtime/detclock.hpp"
#include "network_fixture.hpp"

namespace zelmo::nettest {
namespace {

// A default name: its numbering is the name table's, so the reference only
// asks that there is one.
const std::string kDefault = "?";

// Applies random edits to a network and to ref_net, a model held in plain vectors, and checks that
// both stay equal. In each step run picks one of eight operations, calls the library, repeats the
// effect on the model, and lets compare read the network back through the getters. The model
// renumbers its entries after a deletion just as the network must, so later picks mean the same
// node or arc in both. All choices depend only on the seed and the model's sizes, so a repeated
// run makes the same calls.
struct ref_arc {
    int tail, head;
    double lb, ub, obj;
    std::string name;
};
// A node or arc is identified by its position. node_names stays empty until named is set and from
// then on has the same length as supply.
struct ref_net {
    std::vector<double> supply;
    std::vector<std::string> node_names;
    std::vector<ref_arc> arcs;
    bool named = false;
    int sense = 1;
};

// Naming one entry gives all others a default name. Callers run this before they append new nodes
// or store the new name; otherwise names would be counted twice or overwritten. The early return
// protects names given before.
void name_all(ref_net& r) {
    if (r.named) return;
    r.named = true;
    for (ref_arc& a : r.arcs) a.name = kDefault;
    r.node_names.assign(r.supply.size(), kDefault);
}

class NetProperty : public NetTest {
protected:
    // Runs one seeded sequence, checking against the reference after every
    // step; returns the ticks charged.
    std::uint64_t run(unsigned seed) {
        std::mt19937 rng(seed);
        // n must be positive, since a remainder by 0 is undefined. This is why operations that
        // pick an existing node or arc first test nn or na.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        ref_net r;
        zlmenv* env = reinterpret_cast<zlmenv*>(env_);
        // The clock runs on from one run to the next, so only the difference is returned.
        const std::uint64_t start = clk_count(clk_current(env));
        int serial = 0;
        for (int step = 0; step < 300; ++step) {
            const int op = pick(8);
            const int nn = static_cast<int>(r.supply.size()), na = static_cast<int>(r.arcs.size());
            if (op == 0) {  // nodes, named one time in three
                const int k = 1 + pick(3);
                std::vector<double> s(k);
                std::vector<std::string> names(k);
                std::vector<char*> np(k);
                for (int q = 0; q < k; ++q) {
                    // Supplies, bounds and costs are small whole numbers, here from -4 to 4, so
                    // doubles can be compared exactly.
                    s[q] = pick(9) - 4;
                    names[q] = "N" + std::to_string(serial++);
                    np[q] = names[q].data();
                }
                const bool with_names = pick(3) == 0;
                EXPECT_EQ(ZLMNETaddnodes(env_, net_, k, s.data(), with_names ? np.data() : nullptr), 0);
                if (with_names) name_all(r);
                for (int q = 0; q < k; ++q) {
                    r.supply.push_back(s[q]);
                    if (r.named) r.node_names.push_back(with_names ? names[q] : kDefault);
                }
            } else if (op == 1 || op == 2) {  // arcs, possibly to new nodes
                const int k = 1 + pick(4);
                std::vector<int> t(k), h(k);
                std::vector<double> lb(k), ub(k), obj(k);
                for (int q = 0; q < k; ++q) {
                    // An end may lie up to two past the last node. With nn = 3, an end of 4
                    // creates nodes 3 and 4, even if no arc uses 3.
                    t[q] = pick(nn + 2);
                    h[q] = pick(nn + 2);
                    lb[q] = pick(3);
                    ub[q] = lb[q] + pick(10);
                    obj[q] = pick(21) - 10;
                }
                EXPECT_EQ(ZLMNETaddarcs(env_, net_, k, t.data(), h.data(), lb.data(), ub.data(), obj.data(), nullptr), 0);
                int largest = 0;
                for (int q = 0; q < k; ++q) largest = std::max({largest, t[q], h[q]});
                while (static_cast<int>(r.supply.size()) <= largest) {
                    r.supply.push_back(0.0);
                    if (r.named) r.node_names.push_back(kDefault);
                }
                for (int q = 0; q < k; ++q)
                    r.arcs.push_back({t[q], h[q], lb[q], ub[q], obj[q],
                                      r.named ? kDefault : ""});
            } else if (op == 3 && nn > 0) {  // delete a node range
                // The range is inclusive and covers one or two nodes, cut off at the last node.
                const int b = pick(nn), e = std::min(nn - 1, b + pick(2));
                EXPECT_EQ(ZLMNETdelnodes(env_, net_, b, e), 0);
                std::vector<int> map(nn);
                int kept = 0;
                // Kept nodes move down to close the gap: with nn = 5, b = 1 and e = 2 the map is
                // 0, -1, -1, 1, 2. An arc is dropped if either end maps to -1.
                for (int i = 0; i < nn; ++i) map[i] = i >= b && i <= e ? -1 : kept++;
                std::vector<ref_arc> arcs;
                for (ref_arc a : r.arcs)
                    if (map[a.tail] >= 0 && map[a.head] >= 0) {
                        a.tail = map[a.tail];
                        a.head = map[a.head];
                        arcs.push_back(a);
                    }
                r.arcs = arcs;
                r.supply.erase(r.supply.begin() + b, r.supply.begin() + e + 1);
                if (r.named) r.node_names.erase(r.node_names.begin() + b, r.node_names.begin() + e + 1);
            } else if (op == 4 && na > 0) {  // delete a marked set of arcs
                std::vector<int> marks(na);
                for (int& m : marks) m = pick(4) == 0 ? 1 : 0;
                // The call rewrites marks, and a negative value then means a deleted arc. The loop
                // below must therefore run after it.
                EXPECT_EQ(ZLMNETdelset(env_, net_, nullptr, marks.data()), 0);
                std::vector<ref_arc> arcs;
                for (int j = 0; j < na; ++j)
                    if (marks[j] >= 0) arcs.push_back(r.arcs[j]);
                r.arcs = arcs;
            } else if (op == 5 && na > 0) {  // bounds, costs, ends
                const int j = pick(na);
                const char lu = "LUB"[pick(3)];
                const double v = pick(7);
                EXPECT_EQ(ZLMNETchgbds(env_, net_, 1, &j, &lu, &v), 0);
                // 'B' passes both tests and sets both bounds. The bounds may cross: 'L' with 6 on
                // an arc from 0 to 3 gives 6 and 3, and the call must still succeed.
                if (lu != 'U') r.arcs[j].lb = v;
                if (lu != 'L') r.arcs[j].ub = v;
                const double c = pick(9) - 4;
                EXPECT_EQ(ZLMNETchgobj(env_, net_, 1, &j, &c), 0);
                r.arcs[j].obj = c;
                const int t = pick(nn);
                // A null head array leaves the heads unchanged.
                EXPECT_EQ(ZLMNETchgarcnodes(env_, net_, 1, &j, &t, nullptr), 0);
                r.arcs[j].tail = t;
                // The costs in the model are not touched, because changing the sense must not
                // alter the costs the getter returns.
                const int sense = pick(2) == 0 ? 1 : -1;
                EXPECT_EQ(ZLMNETchgobjsen(env_, net_, sense), 0);
            } else if (op == 6 && nn > 0) {  // supplies and a rename
                const int i = pick(nn);
                const double s = pick(5);
                EXPECT_EQ(ZLMNETchgsupply(env_, net_, 1, &i, &s), 0);
                r.supply[i] = s;
                std::string name = "R" + std::to_string(serial++);
                EXPECT_EQ(ZLMNETchgname(env_, net_, 'n', i, name.c_str()), 0);
                name_all(r);
                r.node_names[i] = name;
            } else if (op == 7 && na > 0) {
                const int j = pick(na);
                std::string name = "A" + std::to_string(serial++);
                char* np[1] = {name.data()};
                EXPECT_EQ(ZLMNETchgarcname(env_, net_, 1, &j, np), 0);
                name_all(r);
                r.arcs[j].name = name;
            }
            // Names go with the last entry.
            if (r.supply.empty() && r.arcs.empty()) r.named = false;
            compare(r);
            // A failed ASSERT in compare leaves only that function, so the loop must stop itself;
            // otherwise every later step would report the same difference.
            if (::testing::Test::HasFailure()) break;
        }
        return clk_count(clk_current(env)) - start;
    }

    static void same_name(const char* got, const std::string& want) {
        ASSERT_NE(got, nullptr);
        if (want == kDefault)
            EXPECT_NE(std::string(got), "");
        else
            EXPECT_EQ(std::string(got), want);
    }

    void compare(const ref_net& r) {
        const int nn = static_cast<int>(r.supply.size()), na = static_cast<int>(r.arcs.size());
        // The counts are ASSERTs because the buffers below are sized from the model and must fit
        // the network's real sizes.
        ASSERT_EQ(ZLMNETgetnumnodes(env_, net_), nn);
        ASSERT_EQ(ZLMNETgetnumarcs(env_, net_), na);
        ASSERT_EQ(net_has_names(inner()) != 0, r.named);
        if (nn > 0) {
            std::vector<double> s(nn);
            ASSERT_EQ(ZLMNETgetsupply(env_, net_, s.data(), 0, nn - 1), 0);
            EXPECT_EQ(s, r.supply);
        }
        if (na > 0) {
            std::vector<int> t(na), h(na);
            std::vector<double> lb(na), ub(na), obj(na);
            ASSERT_EQ(ZLMNETgetarcnodes(env_, net_, t.data(), h.data(), 0, na - 1), 0);
            ASSERT_EQ(ZLMNETgetlb(env_, net_, lb.data(), 0, na - 1), 0);
            ASSERT_EQ(ZLMNETgetub(env_, net_, ub.data(), 0, na - 1), 0);
            ASSERT_EQ(ZLMNETgetobj(env_, net_, obj.data(), 0, na - 1), 0);
            for (int j = 0; j < na; ++j) {
                EXPECT_EQ(t[j], r.arcs[j].tail) << j;
                EXPECT_EQ(h[j], r.arcs[j].head) << j;
                EXPECT_EQ(lb[j], r.arcs[j].lb) << j;
                EXPECT_EQ(ub[j], r.arcs[j].ub) << j;
                EXPECT_EQ(obj[j], r.arcs[j].obj) << j;
            }
        }
        if (r.named) {
            char store[8192];
            std::vector<char*> p(std::max(nn, na) + 1);
            int surplus = 0;
            if (nn > 0) {
                ASSERT_EQ(ZLMNETgetnodename(env_, net_, p.data(), store, sizeof store, &surplus, 0, nn - 1), 0);
                for (int i = 0; i < nn; ++i) same_name(p[i], r.node_names[i]);
            }
            if (na > 0) {
                ASSERT_EQ(ZLMNETgetarcname(env_, net_, p.data(), store, sizeof store, &surplus, 0, na - 1), 0);
                for (int j = 0; j < na; ++j) same_name(p[j], r.arcs[j].name);
            }
        }
        if (nn > 0) {
            // Incidence of every node: ascending arc index, a loop twice.
            std::vector<int> beg(nn), arcs(2 * na + 1), expect;
            std::vector<int> expect_beg;
            for (int i = 0; i < nn; ++i) {
                expect_beg.push_back(static_cast<int>(expect.size()));
                // For arcs 0 -> 1 and 1 -> 1, node 0 lists {0} and node 1 lists {0, 1, 1}, with
                // the lists starting at 0 and 1.
                for (int j = 0; j < na; ++j) {
                    if (r.arcs[j].tail == i) expect.push_back(j);
                    if (r.arcs[j].head == i) expect.push_back(j);
                }
            }
            int count = 0, surplus = 0;
            ASSERT_EQ(ZLMNETgetnodearcs(env_, net_, &count, beg.data(), arcs.data(), 2 * na + 1, &surplus, 0, nn - 1),
                      0);
            ASSERT_EQ(count, static_cast<int>(expect.size()));
            EXPECT_EQ(beg, expect_beg);
            EXPECT_EQ(std::vector<int>(arcs.begin(), arcs.begin() + count), expect);
        }
    }
};

TEST_F(NetProperty, AgreesWithAReferenceAndRepeatsItsTicks) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::uint64_t first = run(seed);
        // run starts with an empty model, so each run needs a new, empty network.
        ZLMNETfreeprob(env_, &net_);
        int st = 0;
        net_ = ZLMNETcreateprob(env_, &st, "again");
        const std::uint64_t second = run(seed);
        EXPECT_EQ(first, second) << seed;
        ZLMNETfreeprob(env_, &net_);
        net_ = ZLMNETcreateprob(env_, &st, "next");
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace zelmo::nettest
