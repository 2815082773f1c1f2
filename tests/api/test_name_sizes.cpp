// The size queries of the name getters. With space 0 a getter answers the
// room for its names with ten bytes to spare per name (at the widest
// character of the API encoding, one byte in the default ISO-8859-1); a
// store of that size then takes every name. A store that is given but too
// small to hold the names internally answers the same bound, measured from
// the caller's space, so that adding what is missing always suffices.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

class NameSizes : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        lp_ = ZLMcreateprob(env_, &st, "sizes");
        ASSERT_EQ(st, 0);
        // Names of 1, 4 and 100 bytes: 2 + 5 + 101 = 108 bytes with zeros.
        char* names[] = {a_.data(), b_.data(), c_.data()};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, nullptr, nullptr, nullptr, nullptr, names), 0);
        ASSERT_EQ(ZLMnewrows(env_, lp_, 3, nullptr, nullptr, nullptr, names), 0);
        const int beg[] = {0, 2}, ind[] = {0, 1, 1, 2};
        const double wt[] = {1, 2, 1, 2};
        const char types[] = {'1', '1'};
        const char* sos[] = {a_.c_str(), c_.c_str()};  // 2 + 101 bytes
        ASSERT_EQ(ZLMaddsos(env_, lp_, 2, 4, types, beg, ind, wt, sos), 0);
        const int sbeg[] = {0}, sind[] = {0};
        const double sval[] = {1.0};
        const char* start[] = {c_.c_str()};
        ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, 1, sbeg, sind, sval, nullptr, start), 0);
        ASSERT_EQ(ZLMchgprobname(env_, lp_, c_.c_str()), 0);
        ASSERT_EQ(ZLMcopyobjname(env_, lp_, b_.c_str()), 0);
        net_ = ZLMNETcreateprob(env_, &st, c_.c_str());
        ASSERT_NE(net_, nullptr);
        ASSERT_EQ(ZLMNETaddnodes(env_, net_, 3, nullptr, names), 0);
        const int from[] = {0, 1}, to[] = {1, 2};
        char* arcs[] = {b_.data(), c_.data()};  // 5 + 101 bytes
        ASSERT_EQ(ZLMNETaddarcs(env_, net_, 2, from, to, nullptr, nullptr, nullptr, arcs), 0);
    }
    void TearDown() override {
        ZLMNETfreeprob(env_, &net_);
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }

    std::string a_ = "a", b_ = "bbbb", c_ = std::string(100, 'c');
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    ZLMNETptr net_ = nullptr;
};

// One getter: (pointer array or NULL, store, space, surplus) -> status.
using range_getter = std::function<int(char**, char*, int, int*)>;

TEST_F(NameSizes, EveryGetterAsksForRoomThatHoldsItsNames) {
    struct getter_case {
        const char* what;
        range_getter get;
        int count;   // names of the range
        int bytes;   // their bytes with the terminating zeros
        bool exact;  // a network query with a pointer array measures names that fit 40 bytes each
    };
    ZLMENVptr e = env_;
    ZLMLPptr lp = lp_;
    ZLMNETptr net = net_;
    const getter_case cases[] = {
        {"column names", [=](char** p, char* s, int n, int* u) { return ZLMgetcolname(e, lp, p, s, n, u, 0, 2); }, 3,
         108, false},
        {"row names", [=](char** p, char* s, int n, int* u) { return ZLMgetrowname(e, lp, p, s, n, u, 0, 2); }, 3, 108,
         false},
        {"set names", [=](char** p, char* s, int n, int* u) { return ZLMgetsosname(e, lp, p, s, n, u, 0, 1); }, 2, 103,
         false},
        {"start names", [=](char** p, char* s, int n, int* u) { return ZLMgetmipstartname(e, lp, p, s, n, u, 0, 0); },
         1, 101, false},
        {"problem name", [=](char**, char* s, int n, int* u) { return ZLMgetprobname(e, lp, s, n, u); }, 1, 101, false},
        {"objective name", [=](char**, char* s, int n, int* u) { return ZLMgetobjname(e, lp, s, n, u); }, 1, 5, false},
        {"node names", [=](char** p, char* s, int n, int* u) { return ZLMNETgetnodename(e, net, p, s, n, u, 0, 2); },
         3, 108, true},
        // 106 bytes do not fit the 80 a pointer array's query measures in.
        {"arc names", [=](char** p, char* s, int n, int* u) { return ZLMNETgetarcname(e, net, p, s, n, u, 0, 1); }, 2,
         106, false},
        {"network name", [=](char**, char* s, int n, int* u) { return ZLMNETgetprobname(e, net, s, n, u); }, 1, 101,
         false},
    };
    for (const getter_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char*> ptr(static_cast<std::size_t>(c.count), nullptr);
        const int bound = c.bytes + 10 * c.count;
        // The size query, without and with a pointer array.
        int surplus = 0;
        EXPECT_EQ(c.get(nullptr, nullptr, 0, &surplus), ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(surplus, -bound);
        EXPECT_EQ(c.get(ptr.data(), nullptr, 0, &surplus), ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(surplus, c.exact ? -c.bytes : -bound);
        // What the query asked for holds the names, the spare room left over.
        std::string store(static_cast<std::size_t>(bound), '?');
        ASSERT_EQ(c.get(ptr.data(), store.data(), bound, &surplus), 0);
        EXPECT_EQ(surplus, bound - c.bytes);
        // A store too small for the long name even inside: what it says is
        // missing, added to it, is enough.
        std::string small(3, '?');
        ASSERT_EQ(c.get(ptr.data(), small.data(), 3, &surplus), ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_LE(surplus, 3 - c.bytes);
        const int room = 3 - surplus;
        std::string enough(static_cast<std::size_t>(room), '?');
        EXPECT_EQ(c.get(ptr.data(), enough.data(), room, &surplus), 0);
        EXPECT_GE(surplus, 0);
        if (c.count == 3) {
            EXPECT_STREQ(ptr[2], c_.c_str());
        }
    }
}

}  // namespace
