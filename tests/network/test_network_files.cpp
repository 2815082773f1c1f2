// Network problem files: NET and DIMACS texts read from memory and files,
// written back and read again, their errors, and network basis files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "formats/problem_test_util.hpp"
#include "network/net_names.hpp"
#include "network_fixture.hpp"
#include "runtime/memory.hpp"

namespace zelmo::nettest {
namespace {

using mpstest::temp_dir;

// Feeds network text to the library's readers and writers and compares what the getters return
// with expected values. read_text hands a string to the in-memory reader, which fills the one
// network net_; arcs and supplies then copy that network into plain vectors, so a state saved
// before a write can be checked against the state after a read. Messages gather in errors_,
// warnings_ and results_, so a test that looks for a fresh message calls clear_logs first.
// make_random supplies the networks for the round trips, the LP comparison and the basis test.
struct arc_data {
    int tail, head;
    double lb, ub, obj;
};

class NetFileTest : public NetTest {
protected:
    // The length is passed explicitly, so a text may hold zero bytes, as compressed data can. The
    // name does not choose the format: DIMACS texts are read under the default "mem.net" too.
    int read_text(const std::string& text, const char* name = "mem.net") {
        return ZLMENETreadcopyprob(env_, net_, name, text.data(), static_cast<ZLMLONG>(text.size()));
    }
    // The buffers have one spare entry so that they are never empty, and the getters are skipped
    // for m == 0 because their ranges are inclusive and would end at -1. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    std::vector<arc_data> arcs() const {
        const int m = ZLMNETgetnumarcs(env_, net_);
        std::vector<arc_data> out(static_cast<std::size_t>(m));
        std::vector<int> t(m + 1), h(m + 1);
        std::vector<double> lb(m + 1), ub(m + 1), obj(m + 1);
        if (m > 0) {
            EXPECT_EQ(ZLMNETgetarcnodes(env_, net_, t.data(), h.data(), 0, m - 1), 0);
            EXPECT_EQ(ZLMNETgetlb(env_, net_, lb.data(), 0, m - 1), 0);
            EXPECT_EQ(ZLMNETgetub(env_, net_, ub.data(), 0, m - 1), 0);
            EXPECT_EQ(ZLMNETgetobj(env_, net_, obj.data(), 0, m - 1), 0);
        }
        for (int j = 0; j < m; ++j) out[j] = {t[j], h[j], lb[j], ub[j], obj[j]};
        return out;
    }
    std::vector<double> supplies() const {
        const int n = ZLMNETgetnumnodes(env_, net_);
        std::vector<double> s(static_cast<std::size_t>(n) + 1);
        if (n > 0) {
            EXPECT_EQ(ZLMNETgetsupply(env_, net_, s.data(), 0, n - 1), 0);
        }
        // Drops the spare entry, so a comparison with a literal vector sees exactly n values.
        s.resize(static_cast<std::size_t>(n));
        return s;
    }
    // A failed lookup returns "?", which shows up as a mismatch in the calling test. The name is
    // copied into the returned string before the local store goes out of scope.
    std::string node_name(int i) const {
        char* p[1];
        char store[256];
        ZLMSIZE surplus = 0;
        if (ZLMSNETgetnodename(env_, net_, p, store, sizeof store, &surplus, i, i) != 0) return "?";
        return p[0];
    }
    std::string probname() const {
        char buf[256];
        ZLMSIZE surplus = 0;
        if (ZLMSNETgetprobname(env_, net_, buf, sizeof buf, &surplus) != 0) return "?";
        return buf;
    }
    // A random feasible, bounded network: a ring of uncapacitated arcs
    // through all nodes plus extra arcs (only capacitated ones may cost
    // less than nothing), supplies summing to zero.
    void make_random(unsigned seed, int n, int m, int objsen) {
        std::mt19937 rng(seed);
        std::vector<double> supply(n, 0.0);
        // Nodes are paired, one sending what the next one takes, so the sum is zero. With an odd n
        // the last node keeps 0: for n = 3 nodes 0 and 1 are paired and node 2 is neutral.
        for (int i = 0; i + 1 < n; i += 2) {
            const double s = static_cast<double>(rng() % 50);
            supply[i] = s;
            supply[i + 1] = -s;
        }
        std::vector<int> t, h;
        std::vector<double> lb, ub, obj;
        for (int j = 0; j < m; ++j) {
            // The first n arcs run from j to j + 1 and the last of them returns to node 0, so the
            // ring closes only if m >= n. With n = 3 and m = 2 just the path 0, 1, 2 remains.
            // Later arcs have random ends and may be loops or parallels.
            t.push_back(j < n ? j : static_cast<int>(rng() % n));
            h.push_back(j < n ? (j + 1) % n : static_cast<int>(rng() % n));
            lb.push_back(j % 7 == 3 ? 1.5 : 0.0);
            // Arcs without a capacity cost at least 1, so no cycle of them can lower the cost
            // without limit. The others get a capacity from 10 to 134.875, which stays above the
            // lower bound of 1.5.
            const bool open = j < n || j % 5 == 0;
            ub.push_back(open ? 1e20 : 10.0 + static_cast<double>(rng() % 1000) / 8.0);
            // The cast to int comes before the subtraction because the generator's values are
            // unsigned: 5 - 1000 would wrap to a huge number instead of giving -995.
            const double c = static_cast<double>(static_cast<int>(rng() % 2000) - 1000) / 4.0;
            obj.push_back(open ? std::fabs(c) + 1.0 : c);
        }
        // A failure here ends make_random only; the calling test goes on.
        ASSERT_EQ(ZLMNETcopynet(env_, net_, objsen, n, supply.data(), nullptr, m, t.data(), h.data(), lb.data(),
                                ub.data(), obj.data(), nullptr),
                  0);
    }
};

// Binary mode keeps compressed bytes and line ends as they are in the file. A file that cannot be
// opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---------------------------------------------------------------- NET reader

TEST_F(NetFileTest, NetSectionsAndBoundForms) {
    // Each of the seven arcs gets a different form of bound entry. The keywords mix upper and
    // lower case, and a backslash starts a comment both on its own line and after an entry.
    const std::string text =
        "\\ a comment line\n"
        "minimize network flow1\n"
        "SUPPLY s : 10\n"
        "demand t : 5 \\ comment between entries\n"
        "ARCS\n a1 : s -> t\n a2 : s -> u\n a3 : u -> t\n a4 : t -> s\n a5 : u -> s\n a6 : s -> u\n a7 : t -> u\n"
        "OBJECTIVE a1 : 2 a2 : -1.5e1 ghost : 4\n"
        "BOUNDS\n 2 <= a1 <= 7\n a2 >= 3\n a3 free\n a4 = 4\n -inf <= a5 <= 5\n a6\n 3 <= a7\n"
        "ENDNETWORK\n garbage after the end is never read $$$";
    ASSERT_EQ(read_text(text), 0) << errors_;
    EXPECT_EQ(probname(), "flow1");
    EXPECT_EQ(ZLMNETgetobjsen(env_, net_), ZLM_MIN);
    // Nodes are numbered in order of first appearance: s and t come from the supply sections, u
    // from arc a2. A demand of 5 is stored as a supply of -5.
    EXPECT_EQ(supplies(), (std::vector<double>{10, -5, 0}));
    EXPECT_EQ(node_name(2), "u");
    const auto a = arcs();
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[1].tail, 0);
    EXPECT_EQ(a[1].head, 2);
    EXPECT_DOUBLE_EQ(a[0].obj, 2.0);
    EXPECT_DOUBLE_EQ(a[1].obj, -15.0);
    // One row for each arc from a1 to a7. A one-sided entry leaves the other side at its default,
    // so "a2 >= 3" gives 3 and 1e20, while a bare "a6" changes nothing and keeps 0 and 1e20.
    const double bounds[7][2] = {{2, 7}, {3, 1e20}, {-1e20, 1e20}, {4, 4}, {-1e20, 5}, {0, 1e20}, {3, 1e20}};
    for (int j = 0; j < 7; ++j) {
        EXPECT_DOUBLE_EQ(a[j].lb, bounds[j][0]) << j;
        EXPECT_DOUBLE_EQ(a[j].ub, bounds[j][1]) << j;
    }
    EXPECT_NE(warnings_.find("Ignoring objective for unknown arc ghost near line 13."), std::string::npos)
        << warnings_;
}

TEST_F(NetFileTest, NetWarningsAndFirstArcsSection) {
    // Everything is defined twice, and the later entry wins: a1 ends as t -> s, and t has supply 2
    // rather than -5. Repeating the same objective value 3 still gives a warning.
    const std::string text =
        "MAX NETWORK\nARCS a1 : s -> t\n a1 : t -> s\nDEMAND t : 5\nSUPPLY t : 2\n"
        "OBJECTIVE a1 : 3 a1 : 3\nBOUNDS a1 <= 4 a1 <= 6\nENDNETWORK\n";
    ASSERT_EQ(read_text(text), 0) << errors_;
    EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 2);
    EXPECT_EQ(node_name(0), "s");
    int idx = 0;
    // A name that is not found is reported through the index, not the status. idx starts at 0, so
    // the -1 must have been written by the call.
    EXPECT_EQ(ZLMNETgetnodeindex(env_, net_, "tmp", &idx), 0);
    EXPECT_EQ(idx, -1);
    const auto a = arcs();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].tail, 1);
    EXPECT_EQ(a[0].head, 0);
    EXPECT_DOUBLE_EQ(a[0].obj, 3.0);  // stored as -3 under MAX, read back as given
    EXPECT_EQ(supplies()[1], 2.0);
    for (const char* w : {"Nodes for arc a1 overridden near line 3.", "Supply value for node t overridden near line 5.",
                          "Objective value for arc a1 overridden near line 6.",
                          "Bounds for arc a1 overridden near line 7."})
        EXPECT_NE(warnings_.find(w), std::string::npos) << w << "\n" << warnings_;
    // An unnamed file gets the name of the file it came from.
    EXPECT_EQ(probname(), "mem.net");
}

TEST_F(NetFileTest, NetReadErrorsLeaveTheNetworkEmpty) {
    struct bad_case {
        const char* text;
        int code;
    };
    const bad_case cases[] = {
        {"MINIMIZE ENDNETWORK\n", ZLMERR_BAD_CHAR},
        {"MIN NETWORK ARCS a : s -> t\n", ZLMERR_BAD_CHAR},            // no ENDNETWORK
        {"MIN NETWORK SUPPLY s 5 ENDNETWORK\n", ZLMERR_BAD_CHAR},      // entry cut short by a number
        {"MIN NETWORK ARCS a : s -> * ENDNETWORK\n", ZLMERR_BAD_CHAR},  // illegal token
        {"MIN NETWORK SUPPLY s : 1e400 ENDNETWORK\n", ZLMERR_BAD_EXPO_RANGE},
        {"", ZLMERR_NET_FILE_SHORT},
        {" \n\t ", ZLMERR_NET_FILE_SHORT},
        {"xyz", ZLMERR_FILE_FORMAT},
        {"\xE9", ZLMERR_BAD_CHAR},
    };
    for (const bad_case& c : cases) {
        // A good network is loaded before each bad text, so the zero counts below prove that the
        // failed read removed it. The logs are cleared in between so that any error text belongs
        // to the bad read.
        ASSERT_EQ(read_text("MIN NETWORK ARCS a : s -> t ENDNETWORK"), 0);
        clear_logs();
        EXPECT_EQ(read_text(c.text, "dir/sub/bad.net"), c.code) << c.text;
        EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 0) << c.text;
        EXPECT_EQ(ZLMNETgetnumarcs(env_, net_), 0) << c.text;
        EXPECT_FALSE(errors_.empty()) << c.text;
    }
    // Printed once, naming the file; the expo text shows the rest of the line.
    clear_logs();
    EXPECT_EQ(read_text("xyz", "dir/sub/bad.net"), ZLMERR_FILE_FORMAT);
    EXPECT_NE(errors_.find("File 'dir/sub/bad.net' has an incompatible format"), std::string::npos) << errors_;
    clear_logs();
    EXPECT_EQ(read_text("MIN NETWORK\nSUPPLY s : 1e400 x\n"), ZLMERR_BAD_EXPO_RANGE);
    EXPECT_NE(errors_.find("Line 2: Exponent '1e400 x' out of range"), std::string::npos) << errors_;
    // A supply cut short by a section keyword keeps its node.
    ASSERT_EQ(read_text("MIN NETWORK SUPPLY s ARCS a : s -> t ENDNETWORK"), 0) << errors_;
    // s has no value and gets supply 0; t is added by the arc, also with 0.
    EXPECT_EQ(supplies(), (std::vector<double>{0, 0}));
    // Tiny exponents give 0.
    ASSERT_EQ(read_text("MIN NETWORK SUPPLY s : 5e-400 t : -2.5D2 ENDNETWORK"), 0) << errors_;
    // D works as an exponent letter like E, so -2.5D2 is -2.5 times 100.
    EXPECT_EQ(supplies(), (std::vector<double>{0, -250}));
}

// ---------------------------------------------------------------- DIMACS reader

TEST_F(NetFileTest, DimacsReadsAndStopsAfterTheLastArc) {
    // The problem line announces 3 nodes and 2 arcs, and reading ends with the second arc line, so
    // the last line causes no error. An arc line holds tail, head, lower bound, capacity and cost.
    const std::string text =
        "c a comment\n\np mint 3 2\nn 1 4\ns max\nc between\n"
        "a 1 2 0 5 3\nc comment between arcs\na 2 3 1 -1 2.5\nthis trailing line is never read\n";
    ASSERT_EQ(read_text(text), 0) << errors_;
    EXPECT_EQ(supplies(), (std::vector<double>{4, 0, 0}));
    EXPECT_EQ(ZLMNETgetobjsen(env_, net_), ZLM_MAX);
    const auto a = arcs();
    ASSERT_EQ(a.size(), 2u);
    // The file counts nodes from 1 and the network from 0, so "a 2 3" becomes the arc from 1 to 2.
    EXPECT_EQ(a[1].tail, 1);
    EXPECT_EQ(a[1].head, 2);
    EXPECT_DOUBLE_EQ(a[1].lb, 1.0);
    EXPECT_DOUBLE_EQ(a[1].ub, 1e20);  // a negative capacity is no limit
    EXPECT_DOUBLE_EQ(a[1].obj, 2.5);
    EXPECT_NE(results_.find("Nodes 3  Arcs 2\n"), std::string::npos) << results_;
    clear_logs();
    // A second sense line is accepted with a warning and replaces the first.
    ASSERT_EQ(read_text("p min 2 1\ns max\ns min\na 1 2 0 1 1\n"), 0);
    EXPECT_NE(warnings_.find("Multiple definitions of objective sense"), std::string::npos);
    EXPECT_EQ(ZLMNETgetobjsen(env_, net_), ZLM_MIN);
}

TEST_F(NetFileTest, DimacsErrors) {
    struct bad_case {
        const char* text;
        int code;
    };
    // Node numbers must lie between 1 and the declared count: with 3 nodes, both node 4 and arc
    // end 9 are data errors. 4294967296 is 2 to the power 32 and does not fit a 32-bit count.
    const bad_case cases[] = {
        {"p min 3 0\n", ZLMERR_NET_DATA},
        {"p min 3\n", ZLMERR_NET_DATA},
        {"p cost 3 2\n", ZLMERR_NOT_MIN_COST_FLOW},
        {"p min 3 4294967296\n", ZLMERR_OVERFLOW},
        {"p min 3 1\nn 4 1\n", ZLMERR_NET_DATA},
        {"p min 3 1\n\na 1 2 0 1 1\n", ZLMERR_BAD_CHAR},          // empty line after the problem line
        {"p min 3 2\na 1 2 0 1 1\nn 1 1\n", ZLMERR_BAD_CHAR},      // node line among arcs
        {"p min 3 2\na 1 2 0 1 1\n", ZLMERR_NET_FILE_SHORT},       // an arc missing
        {"p min 3 1\na 1 9 0 1 1\n", ZLMERR_NET_DATA},
        {"p min 3 1\na 1 2 0 1\n", ZLMERR_NET_DATA},
        {"c only comments\n", ZLMERR_NET_FILE_SHORT},
        {"c x\n z\n", ZLMERR_BAD_CHAR},
        {"c caf\xC3\xA9\np min 1 1\n", ZLMERR_BAD_CHAR},
        {"p min 2 1\ns xx\n", ZLMERR_NOT_MIN_COST_FLOW},
        // A problem line may claim two billion arcs: the short file still
        // ends as a short file, without reserving their memory.
        {"p min 2 2147483647\na 1 2 0 1 1\n", ZLMERR_NET_FILE_SHORT},
    };
    for (const bad_case& c : cases) {
        EXPECT_EQ(read_text(c.text), c.code) << c.text;
        EXPECT_EQ(ZLMNETgetnumarcs(env_, net_), 0) << c.text;
    }
    // A complete file gets all its declared nodes: a reservation the
    // allocator refuses is a memory error (an allocator that refuses blocks
    // beyond 1 GB stands in for the system's).
    zlmenv* e = reinterpret_cast<zlmenv*>(env_);
    // The replacement functions are lambdas without captures, since only those convert to plain
    // function pointers. They can still reach these two variables because static objects need no
    // capture.
    static mem_allocator* inner;
    static mem_allocator capped;
    inner = e->allocator;
    capped = *inner;
    // The copy keeps the other members of the real allocator. The lambdas ignore their own first
    // argument and pass inner->self on, so the real allocator still gets its own object.
    capped.self = &capped;
    // The limit is 1073741824 bytes. An array for 2147483647 nodes exceeds it even at one byte per
    // node, so the reservation fails without using the machine's memory.
    capped.realloc = [](mem_allocator*, void* p, std::uint64_t n) {
        return n > (1ull << 30) ? nullptr : inner->realloc(inner->self, p, n);
    };
    capped.malloc = [](mem_allocator*, std::uint64_t n) {
        return n > (1ull << 30) ? nullptr : inner->malloc(inner->self, n);
    };
    // Blocks go back to the real allocator, so memory obtained before the swap can be freed during
    // it, and the other way round.
    capped.free = [](mem_allocator*, void* p) { inner->free(inner->self, p); };
    e->allocator = &capped;
    // EXPECT rather than ASSERT, so that a failure still reaches the next line, which puts the
    // real allocator back.
    EXPECT_EQ(read_text("p min 2147483647 1\na 1 2 0 1 1\n"), ZLMERR_NO_MEMORY);
    e->allocator = inner;
    EXPECT_EQ(ZLMNETgetnumnodes(env_, net_), 0);
}

// ---------------------------------------------------------------- writing

TEST_F(NetFileTest, WriteReadRoundTrips) {
    temp_dir dir("netrt");
    // Both senses are run because costs are stored negated under MAX and must come back from the
    // file as they were given.
    for (int objsen : {ZLM_MIN, ZLM_MAX}) {
        make_random(17u + static_cast<unsigned>(objsen), 40, 160, objsen);
        const auto a0 = arcs();
        const auto s0 = supplies();
        // The files form a chain: each read replaces net_, so the next file is written from what
        // the previous one gave back, while every comparison is made with the first state. An
        // exact match for r.net.gz after r.min is possible because all generated finite values fit
        // in six significant digits, such as 134.875.
        for (const char* file : {"r.net", "r.min", "r.net.gz", "r.min.bz2"}) {
            const std::string path = dir.file(file);
            ASSERT_EQ(ZLMNETwriteprob(env_, net_, path.c_str(), nullptr), 0) << file << errors_;
            ASSERT_EQ(ZLMNETreadcopyprob(env_, net_, path.c_str()), 0) << file << errors_;
            EXPECT_EQ(ZLMNETgetobjsen(env_, net_), objsen);
            const auto a1 = arcs();
            const auto s1 = supplies();
            ASSERT_EQ(a1.size(), a0.size()) << file;
            ASSERT_EQ(s1.size(), s0.size()) << file;
            // DIMACS keeps six significant digits by design.
            const double rel = std::string(file).find(".min") != std::string::npos ? 5e-6 : 0.0;
            // The tolerance is relative to the expected value, so an expected 0 must come back as
            // exactly 0. For NET files rel is 0 and every value must be identical.
            auto near = [&](double x, double y) { return std::fabs(x - y) <= rel * std::fabs(y); };
            for (std::size_t j = 0; j < a0.size(); ++j) {
                EXPECT_EQ(a1[j].tail, a0[j].tail);
                EXPECT_EQ(a1[j].head, a0[j].head);
                EXPECT_TRUE(near(a1[j].lb, a0[j].lb) && near(a1[j].ub, a0[j].ub) && near(a1[j].obj, a0[j].obj))
                    << file << " arc " << j;
            }
            for (std::size_t i = 0; i < s0.size(); ++i) EXPECT_TRUE(near(s1[i], s0[i])) << file << " node " << i;
        }
    }
    // The written network keeps no names.
    make_random(3, 3, 2, ZLM_MIN);
    clear_logs();
    const std::string path = dir.file("unnamed.net");
    ASSERT_EQ(ZLMNETwriteprob(env_, net_, path.c_str(), "net"), 0);
    EXPECT_NE(slurp(path).find("a1 : n1 -> n2\n"), std::string::npos) << slurp(path);
    char* p[1];
    char store[16];
    ZLMSIZE surplus = 0;
    EXPECT_EQ(ZLMSNETgetarcname(env_, net_, p, store, sizeof store, &surplus, 0, 0), ZLMERR_NO_NAMES);
}

TEST_F(NetFileTest, WrittenTexts) {
    temp_dir dir("nettxt");
    const int t[] = {0, 1}, h[] = {1, 2};
    // The numbers test the formatting: NET text keeps 1234567 and 123456.5 in full, while DIMACS
    // rounds the cost to 1.23457e+06. The supplies do not sum to zero, which copying and writing
    // accept.
    const double lb[] = {0, -1e20}, ub[] = {1e20, 1e20}, obj[] = {1234567, 0}, sup[] = {1e-7, 123456.5, -1e15};
    ASSERT_EQ(ZLMNETcopynet(env_, net_, ZLM_MIN, 3, sup, nullptr, 2, t, h, lb, ub, obj, nullptr), 0);
    ASSERT_EQ(ZLMNETwriteprob(env_, net_, dir.file("t.net").c_str(), nullptr), 0);
    // Default entries are left out: a2 costs 0 and is missing under OBJECTIVE, and a1 has the
    // default bounds and is missing under BOUNDS.
    EXPECT_EQ(slurp(dir.file("t.net")),
              "\\ENCODING=ISO-8859-1\nMINIMIZE NETWORK net\nSUPPLY\nn1 : 1e-7\nn2 : 123456.5\nn3 : -1e+15\n"
              "ARCS\na1 : n1 -> n2\na2 : n2 -> n3\nOBJECTIVE\na1 : 1234567\nBOUNDS\n a2 free\nENDNETWORK\n");
    // The type is matched without regard to case.
    ASSERT_EQ(ZLMNETwriteprob(env_, net_, dir.file("t.min").c_str(), "mIN"), 0);
    const std::string d = slurp(dir.file("t.min"));
    EXPECT_NE(d.find("c network problem net\nc\np min 3 2\n"), std::string::npos) << d;
    EXPECT_NE(d.find("a 1 2                0            1e+20      1.23457e+06\n"), std::string::npos) << d;
    // Types and names that are refused.
    EXPECT_EQ(ZLMNETwriteprob(env_, net_, dir.file("noext").c_str(), nullptr), ZLMERR_BAD_FILETYPE);
    // A type that is given takes precedence over the file extension, so a bad one is refused
    // although the name ends in .net.
    EXPECT_EQ(ZLMNETwriteprob(env_, net_, dir.file("x.net").c_str(), "MPSX"), ZLMERR_BAD_FILETYPE);
    EXPECT_EQ(ZLMNETwriteprob(env_, net_, nullptr, nullptr), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMNETwriteprob(env_, net_, nullptr, "net"), ZLMERR_BAD_ARGUMENT);
    clear_logs();
    EXPECT_EQ(ZLMNETwriteprob(env_, net_, "/nonexistent-dir/x.net", nullptr), ZLMERR_FAIL_OPEN_WRITE);
    EXPECT_NE(errors_.find("/nonexistent-dir/x.net"), std::string::npos);
    // Any other type writes the network as an LP.
    ASSERT_EQ(ZLMNETwriteprob(env_, net_, dir.file("t.lp").c_str(), nullptr), 0) << errors_;
    EXPECT_NE(slurp(dir.file("t.lp")).find("Minimize"), std::string::npos);
}

// ---------------------------------------------------------------- into an LP

TEST_F(NetFileTest, ReadIntoAnLpEqualsTheCopy) {
    temp_dir dir("netlp");
    make_random(5, 12, 30, ZLM_MIN);
    const std::string net_file = dir.file("p.net"), min_file = dir.file("p.min.gz");
    ASSERT_EQ(ZLMNETwriteprob(env_, net_, net_file.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMNETwriteprob(env_, net_, min_file.c_str(), nullptr), 0);
    // Compressed text in memory is recognised by its content.
    const std::string packed = slurp(min_file);
    // The bytes are passed under a name without an extension, so only the content can show that
    // they are compressed.
    ASSERT_EQ(read_text(packed, "packed"), 0) << errors_;
    EXPECT_EQ(ZLMNETgetnumarcs(env_, net_), 30);
    int st = 0;
    // Each file reaches an LP in two ways, read directly into from_file and read into net_ and
    // then copied. Nodes become the 12 rows and arcs the 30 columns.
    for (const std::string& file : {net_file, min_file}) {
        ZLMLPptr from_file = ZLMcreateprob(env_, &st, "a");
        ZLMLPptr copied = ZLMcreateprob(env_, &st, "b");
        ASSERT_EQ(ZLMreadcopyprob(env_, from_file, file.c_str(), nullptr), 0) << errors_;
        ASSERT_EQ(ZLMNETreadcopyprob(env_, net_, file.c_str()), 0);
        ASSERT_EQ(ZLMcopynettolp(env_, copied, net_), 0) << errors_;
        const int n = ZLMgetnumrows(env_, copied), m = ZLMgetnumcols(env_, copied);
        ASSERT_EQ(n, 12);
        ASSERT_EQ(m, 30);
        EXPECT_EQ(ZLMgetnumrows(env_, from_file), n);
        EXPECT_EQ(ZLMgetnumcols(env_, from_file), m);
        EXPECT_EQ(ZLMgetnumnz(env_, from_file), ZLMgetnumnz(env_, copied));
        std::vector<double> o1(m), o2(m), r1(n), r2(n);
        ZLMgetobj(env_, from_file, o1.data(), 0, m - 1);
        ZLMgetobj(env_, copied, o2.data(), 0, m - 1);
        ZLMgetrhs(env_, from_file, r1.data(), 0, n - 1);
        ZLMgetrhs(env_, copied, r2.data(), 0, n - 1);
        // Exact equality is right even for the rounded DIMACS file, because both LPs start from
        // the same written digits.
        EXPECT_EQ(o1, o2);
        EXPECT_EQ(r1, r2);
        // The LP form solves to the network optimum.
        ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
        ASSERT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_OPTIMAL);
        double netobj = 0, lpobj = 0;
        ASSERT_EQ(ZLMNETgetobjval(env_, net_, &netobj), 0);
        ASSERT_EQ(ZLMdualopt(env_, copied), 0);
        ASSERT_EQ(ZLMgetobjval(env_, copied, &lpobj), 0);
        // The tolerance grows with the objective: for an optimum of 9999 it is 1e-6 * 10000 =
        // 0.01.
        EXPECT_NEAR(lpobj, netobj, 1e-6 * (1 + std::fabs(netobj)));
        // With the network's optimal basis carried over, no iteration is left.
        ASSERT_EQ(ZLMcopynettolp(env_, copied, net_), 0);
        ASSERT_EQ(ZLMprimopt(env_, copied), 0);
        EXPECT_EQ(ZLMgetitcnt(env_, copied), 0);
        ZLMfreeprob(env_, &from_file);
        ZLMfreeprob(env_, &copied);
    }
}

// ---------------------------------------------------------------- bases

TEST_F(NetFileTest, BasisWriteAndReadBack) {
    temp_dir dir("netbas");
    make_random(11, 20, 60, ZLM_MIN);
    // No basis exists before the first solve, so the write is refused.
    EXPECT_EQ(ZLMNETbasewrite(env_, net_, dir.file("b.bas").c_str()), ZLMERR_NO_BASIS);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    ASSERT_EQ(ZLMNETgetstat(env_, net_), ZLM_STAT_OPTIMAL);
    EXPECT_EQ(ZLMNETbasewrite(env_, net_, ""), ZLMERR_NO_FILENAME);
    EXPECT_EQ(ZLMNETbasewrite(env_, net_, nullptr), ZLMERR_NO_FILENAME);
    ASSERT_EQ(ZLMNETbasewrite(env_, net_, dir.file("b.bas").c_str()), 0) << errors_;
    const std::string text = slurp(dir.file("b.bas"));
    std::ostringstream head;
    // The header is built from the current iteration count, so it must be put together before the
    // basis is read back and the network solved again.
    head << "NAME          net  Iterations " << ZLMNETgetitcnt(env_, net_) << "  Rows 20  Cols 60\n";
    EXPECT_NE(text.find(head.str()), std::string::npos) << text;
    std::vector<int> a0(60), n0(20), a1(60), n1(20);
    ASSERT_EQ(ZLMNETgetbase(env_, net_, a0.data(), n0.data()), 0);
    // Read back into the unnamed network: default names match.
    ASSERT_EQ(ZLMNETreadcopybase(env_, net_, dir.file("b").c_str()), 0) << errors_;  // ".bas" appended
    // Reading a basis resets the solution status to 0. The solve that follows then needs no
    // iteration, which shows that the basis read was already optimal.
    EXPECT_EQ(ZLMNETgetstat(env_, net_), 0);
    ASSERT_EQ(ZLMNETprimopt(env_, net_), 0);
    EXPECT_EQ(ZLMNETgetitcnt(env_, net_), 0);
    ASSERT_EQ(ZLMNETgetbase(env_, net_, a1.data(), n1.data()), 0);
    EXPECT_EQ(a1, a0);
    // From memory too.
    ASSERT_EQ(ZLMENETreadcopybase(env_, net_, "b", text.data(), static_cast<ZLMLONG>(text.size())), 0);
    EXPECT_EQ(ZLMENETreadcopybase(env_, net_, nullptr, text.data(), 1), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMENETreadcopybase(env_, net_, "b", nullptr, 1), ZLMERR_BAD_ARGUMENT);
    char* p[1];
    char store[16];
    ZLMSIZE surplus = 0;
    // The names in the basis file serve for matching only and are not attached to the network.
    EXPECT_EQ(ZLMSNETgetarcname(env_, net_, p, store, sizeof store, &surplus, 0, 0), ZLMERR_NO_NAMES);
}

TEST_F(NetFileTest, NameSelections) {
    ASSERT_EQ(read_text("MIN NETWORK ARCS a1 : src -> t1 a2 : src -> t22 b3 : t1 -> t22 ENDNETWORK"), 0);
    // The nodes are src, t1 and t22 in this order. The longest name has three characters, and no
    // terminator is counted.
    EXPECT_EQ(net_node_names_maxlen(inner(), 0, 2), 3);
    std::int32_t first = 0, last = 0;
    std::int32_t* flags = nullptr;
    // 'c' selects among arcs and 'r' among nodes, and the count is the number of such entries.
    // flags gets one value per entry, and first and last are the indexes of the outermost matches.
    // The caller must free flags through the same environment.
    ASSERT_EQ(net_select_names(reinterpret_cast<zlmenv*>(env_), inner(), 3, 'c', "a?", &first, &last, &flags), 0);
    EXPECT_EQ(std::vector<std::int32_t>(flags, flags + 3), (std::vector<std::int32_t>{1, 1, 0}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);
    mem_free_env(reinterpret_cast<zlmenv*>(env_), &flags);
    ASSERT_EQ(net_select_names(reinterpret_cast<zlmenv*>(env_), inner(), 3, 'r', "t*", &first, &last, &flags), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    mem_free_env(reinterpret_cast<zlmenv*>(env_), &flags);
    EXPECT_EQ(net_select_names(reinterpret_cast<zlmenv*>(env_), inner(), 3, 'x', "*", &first, &last, &flags),
              ZLMERR_BAD_ARGUMENT);
    // A refused kind leaves nothing to free.
    EXPECT_EQ(flags, nullptr);
    // Without names the default ones are matched, and no length is counted.
    make_random(1, 4, 4, ZLM_MIN);
    EXPECT_EQ(net_node_names_maxlen(inner(), 0, 3), 0);
    // Default names count from 1, so "n4" is the node with index 3.
    ASSERT_EQ(net_select_names(reinterpret_cast<zlmenv*>(env_), inner(), 4, 'r', "n4", &first, &last, &flags), 0);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 3);
    mem_free_env(reinterpret_cast<zlmenv*>(env_), &flags);
}

TEST_F(NetFileTest, EntryChecks) {
    EXPECT_EQ(ZLMNETreadcopyprob(env_, net_, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMNETreadcopybase(env_, net_, nullptr), ZLMERR_NULL_POINTER);
    // A missing name and a missing buffer give different codes: the name is a null pointer error,
    // the buffer a bad argument. A length of 0 with a valid buffer counts as a file that is too
    // short.
    EXPECT_EQ(ZLMENETreadcopyprob(env_, net_, nullptr, "x", 1), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMENETreadcopyprob(env_, net_, "m", nullptr, 1), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMENETreadcopyprob(env_, net_, "m", "x", 0), ZLMERR_NET_FILE_SHORT);
    EXPECT_EQ(ZLMENETreadcopyprob(env_, nullptr, "m", "x", 1), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMNETwriteprob(env_, nullptr, "x.net", nullptr), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(ZLMENETwriteprobdev(env_, net_, "x.net", nullptr, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMENETbasewritedev(env_, net_, "x.bas", nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMNETreadcopyprob(env_, net_, "/nonexistent-dir/none.net"), ZLMERR_FAIL_OPEN_READ);
}

}  // namespace
}  // namespace zelmo::nettest
