// The node log: the line's column rules, the queue that orders parallel
// workers' events by (ticks, worker), the line cadence, incumbent files,
// and that none of it charges deterministic time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "formats/xml/solxml.hpp"
#include "io/io.hpp"
#include "io/stream.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/pool/progress.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Destination callback for a message channel. The handle is the std::string passed at
// registration, and text is only ever added to it, so a test that wants one message alone must
// clear the string first.
void append(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

// The search's time as the tests set it.
std::uint64_t g_now = 0;
// Second half of the test time. With g_now at 5 and this at 2, an event stamped 5 from worker 2
// has been reached and one stamped 5 from worker 4 has not.
std::int32_t g_now_worker = 0;
// Replaces nodelog_clock during a test. It returns the tick count and hands back the worker
// through the pointer. The environment is ignored, so all callers see one time. The two globals
// have no lock, so they must not be changed while writer threads run.
std::uint64_t test_clock(zlmenv*, std::int32_t* worker) {
    *worker = g_now_worker;
    return g_now;
}

class NodeLog : public ::testing::Test {
protected:
    // Text capture is in place before the problem and the log exist. The three columns fix the
    // length of the solution vectors that incumbent events carry later.
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        chan_add_func_dest(env(), env()->channel[kChanResults], &out_, &append);
        chan_add_func_dest(env(), env()->channel[kChanError], &err_, &append);
        lp_ = ZLMcreateprob(env_, &status, "log");
        const double obj[] = {1, 2, 3};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, nullptr, nullptr, nullptr, nullptr), 0);
        // The last argument is an earlier log to continue from. Null starts the line and node
        // counts from nothing.
        ASSERT_EQ(nodelog_create(env(), lp(), nullptr, &h0_, nullptr), 0);
        saved_clock_ = nodelog_clock;
        nodelog_clock = test_clock;
        // The globals outlive the fixture object, so a time set by an earlier test in the same
        // process would otherwise make events due too soon.
        g_now = 0;
        g_now_worker = 0;
    }
    void TearDown() override {
        // The clock hook is a global pointer, so it goes back before anything else. The log is
        // released while the problem and the environment it was created with still exist.
        nodelog_clock = saved_clock_;
        nodelog_release(env(), &h0_);
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    // Lets a test mix public calls, which take env_ and lp_, with internal ones on the same
    // objects.
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* lp() { return reinterpret_cast<zlmlp*>(lp_); }
    nodelog_state* state() { return h0_->state; }

    // Builds a node event in which only the stamp, worker and objective vary. Tests use the
    // objective as a label: it is the value that objectives() reads back from the printed line.
    static nodelog_event node_event(std::uint64_t stamp, std::int32_t worker, double objective) {
        nodelog_event e;
        // Gives the fields not set below a defined value, among them the incumbent flags and the
        // branching data.
        nodelog_event_clear(&e);
        e.stamp_ticks = stamp;
        e.worker = worker;
        e.node_objective = objective;
        e.is_node = 1;
        e.node_kind = 4;
        e.iinf = 2;
        e.iterations = 10;
        e.nodes_left = 3;
        return e;
    }
    // The objective column of every node line printed so far, in order.
    std::vector<double> objectives() const {
        std::vector<double> v;
        // Line by line: a blank line must not let the scan run on into the next one.
        for (std::size_t at = 0; at < out_.size(); at = out_.find('\n', at) + 1) {
            // On a last line without a newline, find gives npos and the huge length makes substr
            // take the rest of the text.
            const std::string line = out_.substr(at, out_.find('\n', at) - at);
            double obj = 0;
            long long node = 0, left = 0;
            // All three numbers must convert. A line with '*' in front fails at the first, and one
            // reading "7 5 cutoff" fails at the third, so incumbent lines, headers and
            // elapsed-time lines are left out of the result.
            if (std::sscanf(line.c_str(), " %lld %lld %lf", &node, &left, &obj) == 3) v.push_back(obj);
            // Without this break the loop step would compute npos + 1, which wraps to 0, and the
            // scan would start again at the first line.
            if (out_.find('\n', at) == std::string::npos) break;
        }
        return v;
    }
    // Advances one character past each match, so overlapping occurrences count separately: "aa" is
    // found twice in "aaa".
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    // The first writer, which came with the state. Further writers attach through it, and state()
    // reads through it, so it has to be live for both.
    nodelog_handle* h0_ = nullptr;
    std::uint64_t (*saved_clock_)(zlmenv*, std::int32_t*) = nullptr;
    // Text of the results and error channels. The log channel is not captured here; a test that
    // needs it adds its own string.
    std::string out_, err_;
};

// Each row prints one line for node 7 with 5 nodes left and compares it whole, blanks and newline
// included, so a column that shifts by one character fails.
TEST_F(NodeLog, LineColumnRules) {
    struct line_case {
        const char* what;
        double objective, bound, integer;
        // Kind 1 prints "infeasible", kind 2 "cutoff", and kind 4 the objective itself. An
        // objective of 1e75 under kind 4 prints "cutoff" when an incumbent exists and "infeasible"
        // when none does.
        int status, kind;
        // A count of 0 is printed, while -1 leaves the column blank.
        long long iinf;
        // A heuristic line gets '+' after the node number and blank objective, infeasibility and
        // iteration columns. For cut_kind, -2 leaves the bound in its column, -1 replaces it with
        // a total such as "Cuts: 17", and 9 with that kind's name and count.
        int heuristic, cut_kind;
        long long cuts;
        int new_incumbent, has_incumbent;
        long long iterations;
        const char* want;
    };
    // The gap figures follow from the distance between integer value and bound, divided by the
    // integer value: 11 and 10 give 1/11 = 9.09%, 3e7 and 2e7 give 33.33%. For 10 and -10000 it is
    // 100100%, too wide for the column, so "---" stands there.
    const line_case cases[] = {
        {"plain node", 12.5, 10, 1e75, 0, 4, 3, 0, -2, 0, 0, 0, 42,
         "      7     5       12.5000     3                     10.0000       42         \n"},
        {"integral incumbent", 11, 10, 11, 0, 0, 0, 0, -2, 0, 1, 1, 42,
         "*     7     5      integral     0       11.0000       10.0000       42    9.09%\n"},
        {"heuristic incumbent", 11, 10, 11, 0, 0, 0, 1, -2, 0, 1, 1, 42,
         "*     7+    5                           11.0000       10.0000             9.09%\n"},
        {"infeasible kind", 1, 10, 1e75, 0, 1, 0, 0, -2, 0, 0, 0, 42,
         "      7     5    infeasible                           10.0000       42         \n"},
        {"cutoff kind", 1, 10, 11, 0, 2, 0, 0, -2, 0, 0, 1, 42,
         "      7     5        cutoff             11.0000       10.0000       42    9.09%\n"},
        {"no objective with incumbent", 1e75, 10, 11, 0, 4, 0, 0, -2, 0, 0, 1, 42,
         "      7     5        cutoff             11.0000       10.0000       42    9.09%\n"},
        {"no objective without incumbent", 1e75, 10, 1e75, 0, 4, 0, 0, -2, 0, 0, 0, 42,
         "      7     5    infeasible                           10.0000       42         \n"},
        {"negative infeasibility count", 2, 1, 1e75, 0, 4, -1, 0, -2, 0, 0, 0, 42,
         "      7     5        2.0000                            1.0000       42         \n"},
        {"exponent from 1e7", 1e7, 2e7, 3e7, 0, 4, 0, 0, -2, 0, 0, 1, 123456789,
         "      7     5   1.00000e+07     0   3.00000e+07   2.00000e+07 1.23e+08   33.33%\n"},
        {"bound exactly 9.999999999999999e35", 2, 9.999999999999999e35, 3, 0, 4, 0, 0, -2, 0, 0, 1, 42,
         "      7     5        2.0000     0        3.0000                     42         \n"},
        {"bound above it", 2, 1e36, 3, 0, 4, 0, 0, -2, 0, 0, 1, 42,
         "      7     5        2.0000     0        3.0000                     42    0.00%\n"},
        {"gap of 999.99 or more", 1, -10000, 10, 0, 4, 0, 0, -2, 0, 0, 1, 42,
         "      7     5        1.0000     0       10.0000   -10000.0000       42     --- \n"},
        {"several cut kinds", 2, 1, 1e75, 0, 4, 0, 0, -1, 17, 0, 0, 42,
         "      7     5        2.0000     0                    Cuts: 17       42         \n"},
        {"one cut kind", 2, 1, 1e75, 0, 4, 0, 0, 9, 4, 0, 0, 42,
         "      7     5        2.0000     0                 ZeroHalf: 4       42         \n"},
    };
    for (const line_case& c : cases) {
        // The callback appends, so without this each comparison would also see the lines of the
        // earlier rows.
        out_.clear();
        // With a null event and a null problem the line is built from the scalar arguments alone.
        nodelog_line(env(), nullptr, nullptr, 7, c.iterations, 5, c.objective, c.bound, c.integer, c.status, c.kind,
                     c.iinf, c.heuristic, c.cut_kind, c.cuts, c.new_incumbent, c.has_incumbent, 1);
        EXPECT_EQ(out_, c.want) << c.what;
    }
}

// Fills a text with blanks on the right up to 19 characters. A text already that long comes back
// unchanged.
std::string pad19(std::string t) { return t.size() < 19 ? t.append(19 - t.size(), ' ') : t; }

// When a relaxation stopped without a primal solution, the objective column shows a text chosen by
// the status: fixed words for 0, 12 and 22, otherwise the short status string.
TEST_F(NodeLog, StatusTextsOfStoppedRelaxations) {
    nodelog_event e;
    nodelog_event_clear(&e);
    e.lp_primal = 0;
    char text[64];
    char shortest[kStatStringMax], eleven[kStatStringMax];
    lp_get_statstring_short(6, shortest);
    lp_get_statstring_short(11, eleven);
    // Short texts are right-aligned to 13 characters, so a 6-character text gets 7 blanks before
    // it and 6 after it. Only a text of 14 or more reaches the other layout, two blanks and then
    // the text, which status 11 is meant to exercise.
    ASSERT_GE(std::strlen(eleven), 14u) << "the case needs a long status text";
    const struct {
        int status;
        std::string want;
    } cases[] = {
        {0, "  no solution      "},
        {12, "       cutoff      "},
        {22, "       cutoff      "},
        {10, pad19(std::string(13 - std::strlen(shortest), ' ') + shortest)},
        {11, pad19("  " + std::string(eleven).substr(0, 19))},
    };
    for (const auto& c : cases) {
        nodelog_objective_text(text, &e, 5.0, c.status, kNodeStopped, 0, 0, 0, 0);
        EXPECT_EQ(std::string(text), c.want) << c.status;
    }
    // Same status as the last case, but now with a primal point: the objective 5.0 and the
    // infeasibility count 1 replace the status text.
    e.lp_primal = 1;
    nodelog_objective_text(text, &e, 5.0, 11, kNodeStopped, 1, 0, 0, 0);
    EXPECT_EQ(std::string(text), "       5.0000     1") << "a primal solution shows its objective";
}

TEST_F(NodeLog, BranchingDetailsCutLongNames) {
    const char* names[] = {"a_very_long_column_x", "y", "z"};
    const int idx[] = {0, 1, 2};
    ASSERT_EQ(ZLMchgcolname(env_, lp_, 3, idx, const_cast<char**>(names)), 0);
    // The internal print call below is given the problem directly, so the new names have to leave
    // the change cache first.
    ASSERT_EQ(chg_flush(env(), lp()), 0);
    std::string log;
    chan_add_func_dest(env(), env()->channel[kChanLog], &log, &append);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPSEARCH, 1), 0);
    nodelog_event e = node_event(1, 0, 2.0);
    // The direction is given in lower case and expected as 'U'. The 20-character name of column 0
    // is cut to its first 16 characters so that the numbers after it stay aligned.
    e.node_id = 12, e.parent_id = 4, e.depth = 3, e.branch_var = 0, e.branch_dir = 'u';
    nodelog_line(env(), &e, lp(), 7, 1, 5, 2.0, 1.0, 1e75, 0, 4, 0, 0, -2, 0, 0, 0, 1);
    EXPECT_NE(log.find("a_very_long_colu U     12      4      3"), std::string::npos) << log;
    log.clear();
    // A negative variable index means there is no name to look up. The field stays blank at full
    // width and the direction keeps its column.
    e.branch_var = -1, e.branch_dir = 'C';
    nodelog_line(env(), &e, lp(), 7, 1, 5, 2.0, 1.0, 1e75, 0, 4, 0, 0, -2, 0, 0, 0, 1);
    EXPECT_NE(log.find("                 C     12      4      3"), std::string::npos) << log;
}

TEST_F(NodeLog, QueuedEventsPrintInTicksThenWorkerOrder) {
    // With an interval of 1 no node line is skipped, so the output shows the complete order of the
    // queue.
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_MIPINTERVAL, 1), 0);
    std::vector<nodelog_handle*> w(4, nullptr);
    for (nodelog_handle*& h : w) ASSERT_EQ(nodelog_attach(env(), &h, h0_), 0);
    // The fixture's handle is writer 0, so the four attached ones are numbered 1 to 4.
    EXPECT_EQ(w[3]->writer, 4);
    // Stamps past 2^53 one count apart, and ties broken by the worker.
    const std::uint64_t big = (std::uint64_t{1} << 60) + 1;
    // The objective of each event is its expected place in the final order. For example (5, 2) is
    // 1, (5, 4) is 2 and (900, 1) is 3, although they are reported near the end.
    const struct {
        int writer;
        std::uint64_t stamp;
        std::int32_t worker;
        double objective;
    } events[] = {{3, big + 1, 2, 7}, {0, big, 3, 5}, {1, big, 1, 4}, {2, big + 1, 1, 6},
                  {3, 5, 4, 2},       {1, 5, 2, 1},   {2, 900, 1, 3}};
    const std::uint64_t ticks = clk_count(clk_current(env()));
    for (const auto& ev : events) {
        nodelog_event e = node_event(ev.stamp, ev.worker, ev.objective);
        ASSERT_EQ(nodelog_report(env(), w[ev.writer], &e, nullptr, nullptr), 0);
    }
    // The time is still (0, 0), before all the stamps, so every report from an attached writer
    // only queues.
    EXPECT_TRUE(objectives().empty()) << out_;
    EXPECT_EQ(state()->due_count, 7);
    // The time reaches (5, 2): the events stamped at or before it are due.
    g_now = 5, g_now_worker = 2;
    // Of the two events stamped 5, worker 2 is due and worker 4 is not, so exactly one line comes
    // out.
    ASSERT_EQ(nodelog_flush_due(env(), h0_, nullptr, nullptr), 0);
    EXPECT_EQ(objectives(), std::vector<double>{1});
    // An event stamped exactly at the time with a worker not above it prints at once.
    nodelog_event now_event = node_event(5, 2, 1.5);
    ASSERT_EQ(nodelog_report(env(), w[0], &now_event, nullptr, nullptr), 0);
    EXPECT_EQ(objectives(), (std::vector<double>{1, 1.5}));
    // Ignores the clock and empties the queue, including stamps far beyond the current time.
    ASSERT_EQ(nodelog_flush_all(env(), h0_, nullptr, nullptr), 0);
    EXPECT_EQ(objectives(), (std::vector<double>{1, 1.5, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(clk_count(clk_current(env())), ticks) << "printing charges no ticks";
    // The first writer prints at once whatever its stamp.
    nodelog_event first = node_event(~std::uint64_t{0} - 1, 0, 8);
    ASSERT_EQ(nodelog_report(env(), h0_, &first, nullptr, nullptr), 0);
    EXPECT_EQ(objectives().back(), 8);
    // Handles go in any order; the state lives until the last.
    nodelog_release(env(), &w[2]);
    nodelog_release(env(), &w[0]);
    // Five handles existed, the fixture's and four attached, and two are gone. The count must not
    // depend on which ones went.
    EXPECT_EQ(state()->writers, 3);
    nodelog_release(env(), &w[3]);
    nodelog_release(env(), &w[1]);
    EXPECT_EQ(state()->writers, 1);
}

// Writers on their own threads queue concurrently; the flush prints in
// stamp order whatever the interleaving was.
TEST_F(NodeLog, ConcurrentWritersQueueInStampOrder) {
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_MIPINTERVAL, 1), 0);
    constexpr int kWriters = 4, kEach = 300;
    std::vector<nodelog_handle*> h(kWriters, nullptr);
    // Handles are attached on this thread before any worker starts, so the threads do nothing but
    // report.
    for (nodelog_handle*& w : h) ASSERT_EQ(nodelog_attach(env(), &w, h0_), 0);
    std::vector<std::thread> threads;
    // One int per thread, so each thread writes its own element and no lock is needed. The main
    // thread reads them after the joins.
    std::vector<int> failures(kWriters, 0);
    for (int t = 0; t < kWriters; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Stamps interleave across writers; equal stamps break ties by worker.
                nodelog_event e = node_event(1 + static_cast<std::uint64_t>(i) * 3 + (t % 2), t, i * 10 + t);
                failures[t] += nodelog_report(env(), h[t], &e, nullptr, nullptr) != 0;
            }
        });
    for (std::thread& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    // The time stays at 0 and the smallest stamp is 1, so all 1200 events must still be queued.
    EXPECT_EQ(state()->due_count, kWriters * kEach);
    ASSERT_EQ(nodelog_flush_all(env(), h0_, nullptr, nullptr), 0);
    const std::vector<double> got = objectives();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kWriters * kEach));
    // For i = 0 the even threads stamp 1 and the odd ones 2, and the next round starts at 4.
    // Within a round the order is therefore threads 0 and 2, then 1 and 3. The label i * 10 + t
    // tells them apart: round 2 of thread 3 is 23.
    std::vector<double> want;
    for (int i = 0; i < kEach; ++i)
        for (int t : {0, 2, 1, 3}) want.push_back(i * 10 + t);
    EXPECT_EQ(got, want);
    for (nodelog_handle*& w : h) nodelog_release(env(), &w);
}

TEST_F(NodeLog, PoolGrowsFrom128To256) {
    nodelog_handle* w = nullptr;
    ASSERT_EQ(nodelog_attach(env(), &w, h0_), 0);
    EXPECT_EQ(state()->capacity, 128);
    for (int i = 0; i < 129; ++i) {
        // Stamps from 1000 up lie ahead of the time 0, so nothing prints and each event takes one
        // more slot. The 129th, at i = 128, is the first that does not fit.
        nodelog_event e = node_event(1000 + i, 1, i);
        ASSERT_EQ(nodelog_report(env(), w, &e, nullptr, nullptr), 0);
        EXPECT_EQ(state()->capacity, i < 128 ? 128 : 256) << i;
    }
    EXPECT_EQ(state()->due_count, 129);
    nodelog_release(env(), &w);
}

TEST_F(NodeLog, IntervalFiveAndTickCadence) {
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_MIPINTERVAL, 5), 0);
    // Events of the first writer print without queueing, so the interval alone decides: of nodes 1
    // to 12, the fifth and tenth show.
    for (int i = 1; i <= 12; ++i) {
        nodelog_event e = node_event(i, 0, i);
        ASSERT_EQ(nodelog_report(env(), h0_, &e, nullptr, nullptr), 0);
    }
    EXPECT_EQ(objectives(), (std::vector<double>{5, 10}));
    // An improving incumbent prints whatever its node number.
    nodelog_event inc = node_event(13, 0, 11);
    // With is_node at 0 the node count stays at 12, which is the number expected on the '*' line.
    inc.is_incumbent = 1, inc.has_incumbent = 1, inc.incumbent_value = 11, inc.is_node = 0;
    ASSERT_EQ(nodelog_report(env(), h0_, &inc, nullptr, nullptr), 0);
    EXPECT_EQ(count(out_, "*    12 "), 1) << out_;

    // Interval 0: 250 x 10^6 counts between lines for the first ten lines.
    nodelog_release(env(), &h0_);
    // A new log without a predecessor, so the lines and nodes of the interval test do not count
    // towards the cadence below.
    ASSERT_EQ(nodelog_create(env(), lp(), nullptr, &h0_, nullptr), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_MIPINTERVAL, 0), 0);
    out_.clear();
    std::vector<double> want;
    for (int i = 0; i < 70; ++i) {
        const std::uint64_t stamp = 50000000ull * (i + 1);
        nodelog_event e = node_event(stamp, 0, i);
        ASSERT_EQ(nodelog_report(env(), h0_, &e, nullptr, nullptr), 0);
        // Stamps are 50 million apart, so 250 million means every fifth event: i = 0, 5, up to 45
        // make ten lines. The tenth is stamped 2300 million; adding 1000 million gives 3300
        // million, which is i = 65. The next would be i = 85, beyond the loop.
        if (i % 5 == 0 && i <= 45) want.push_back(i);
    }
    // From the tenth line on the distance is 1000 x 10^6 counts.
    want.push_back(65);
    EXPECT_EQ(objectives(), want);
    EXPECT_EQ(state()->lines, 11);
    // The elapsed-time line follows lines 1 and 11, not 10.
    EXPECT_EQ(count(out_, "Elapsed time = "), 2);
    const std::size_t tenth = out_.find("      45.0000");
    const std::size_t eleventh = out_.find("      65.0000");
    ASSERT_NE(eleventh, std::string::npos);
    // The first elapsed-time text after the tenth line must start right behind the newline of the
    // eleventh, which also proves there is none between them.
    EXPECT_EQ(out_.find("Elapsed time", tenth), out_.find('\n', eleventh) + 1);

    // A new log of the same problem continues the cadence.
    nodelog_handle* next = nullptr;
    // Passing h0_ as predecessor copies its line count and last line time into a state of the new
    // log's own, while h0_ stays open.
    ASSERT_EQ(nodelog_create(env(), lp(), nullptr, &next, h0_), 0);
    EXPECT_EQ(next->state->lines, 11);
    EXPECT_EQ(next->state->last_line_ticks, state()->last_line_ticks);
    nodelog_release(env(), &next);
}

TEST_F(NodeLog, IncumbentsMessagesAndFiles) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 3), 0);
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/zelmo_nodelog_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string prefix = std::string(dir) + "/inc";
    auto incumbent = [&](double value, std::uint64_t stamp) {
        nodelog_event e = node_event(stamp, 0, -1e75);
        e.is_node = 0, e.is_incumbent = 1, e.has_incumbent = 1, e.incumbent_value = value;
        // A fresh vector from the environment's allocator for each event, with one value per
        // column. The lambda does not free it after handing it to nodelog_report.
        e.incumbent_x = mem_env_alloc_array<double>(env(), 3);
        e.incumbent_x[0] = value, e.incumbent_x[1] = 2, e.incumbent_x[2] = 3;
        // The status is returned unchecked because one of the calls below is expected to fail.
        return nodelog_report(env(), h0_, &e, nullptr, nullptr);
    };
    ASSERT_EQ(ZLMsetstrparam(env_, ZLM_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
    ASSERT_EQ(incumbent(12345678.0, 1 << 20), 0);
    EXPECT_NE(out_.find("Found incumbent of value 1.2345678e+07 after "), std::string::npos) << out_;
    const std::string first = prefix + "-00001.sol";
    EXPECT_NE(out_.find("New incumbent written to file '" + first + "'."), std::string::npos) << out_;

    // Reads the file back through the solution reader, so the test checks stored values and not
    // the layout of the text.
    io_stream* s = nullptr;
    ASSERT_EQ(io_stream_open_path(env_allocator(env()), first.c_str(), "r", 4096, &s), 0);
    solxml_result r{};
    ASSERT_EQ(solxml_read(env(), s, 3, 0, nullptr, nullptr, &r), 0);
    io_stream_close(env_allocator(env()), &s);
    ASSERT_NE(r.x, nullptr);
    EXPECT_EQ(r.x[0], 12345678.0);
    EXPECT_EQ(r.x[2], 3.0);
    solxml_result_free(env(), &r);

    // A worse incumbent prints no '*' and writes nothing.
    out_.clear();
    ASSERT_EQ(incumbent(2e7, 2 << 20), 0);
    EXPECT_EQ(out_.find('*'), std::string::npos) << out_;
    EXPECT_EQ(nodelog_files_written(h0_), 1);

    ASSERT_EQ(ZLMsetstrparam(env_, ZLM_PARAM_INTSOLFILEPREFIX, "/nonexistent/dir/inc"), 0);
    // 5.5 improves on 12345678, so a file is attempted. The failure to open it must reach the
    // caller as a nonzero status as well as the error channel.
    EXPECT_NE(incumbent(5.5, 3 << 20), 0);
    EXPECT_NE(err_.find("Unable to write new incumbent to file '/nonexistent/dir/inc-00002.sol'."), std::string::npos)
        << err_;
    ASSERT_EQ(ZLMsetstrparam(env_, ZLM_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
    ASSERT_EQ(incumbent(4.5, 4 << 20), 0);
    EXPECT_EQ(access((prefix + "-00003.sol").c_str(), R_OK), 0) << "the failed write still took its number";
    EXPECT_NE(out_.find("Found incumbent of value 4.500000 after "), std::string::npos);
    // rmdir removes only an empty directory, so both written files go first.
    std::remove(first.c_str());
    std::remove((prefix + "-00003.sol").c_str());
    rmdir(dir);
}

TEST_F(NodeLog, CutReportsAndTextUnderTheLock) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 3), 0);
    ASSERT_EQ(ZLMsetlongparam(env_, ZLM_PARAM_MIPINTERVAL, 1), 0);
    // Indexed by cut kind. Entry 9 is the one that prints as "ZeroHalf".
    std::int32_t counts[kNodelogCutKinds] = {};
    counts[9] = 4;
    counts[3] = -2;  // negative counts are ignored
    // The root line carries its cut report in the bound column.
    const std::uint64_t ticks = clk_count(clk_current(env()));
    ASSERT_EQ(nodelog_root_event(env(), h0_, nullptr, nullptr, nullptr, 2.5, 1.0, 1e75, 'N', 4, 0, counts, 1, 7, 3, 0,
                                 0, 0),
              0);
    EXPECT_EQ(clk_count(clk_current(env())), ticks) << "building and printing the event charge nothing";
    // The column header comes first, then the root line.
    const std::string root_line = "\n      0     1        2.5000     3                 ZeroHalf: 4        7         \n";
    // Without this check a shorter output would make the subtraction in the next line wrap around.
    ASSERT_GE(out_.size(), root_line.size());
    EXPECT_EQ(out_.substr(out_.size() - root_line.size()), root_line) << out_;
    EXPECT_EQ(count(out_, "   Node  Left"), 1) << out_;
    // Prints nothing yet. The report waits in the state until a node line goes out and then
    // follows it on a line of its own.
    ASSERT_EQ(nodelog_add_cuts(env(), h0_, nullptr, nullptr, counts), 0);
    nodelog_event e = node_event(1, 0, 3.0);
    ASSERT_EQ(nodelog_report(env(), h0_, &e, nullptr, nullptr), 0);
    EXPECT_NE(out_.find("\n" + std::string(50, ' ') + "ZeroHalf: 4" + std::string(18, ' ') + "\n"), std::string::npos)
        << "a cut line follows a later node's line" << out_;
    // Two kinds are now positive, so the report becomes a total: 4 + 2 = 6. Had the -2 been added
    // in, it would read 4.
    counts[5] = 2;
    ASSERT_EQ(nodelog_add_cuts(env(), h0_, nullptr, nullptr, counts), 0);
    e = node_event(2, 0, 3.5);
    ASSERT_EQ(nodelog_report(env(), h0_, &e, nullptr, nullptr), 0);
    EXPECT_NE(out_.find("Cuts: 6"), std::string::npos) << out_;
    // Printing consumes the pending report, so the next node line does not repeat it.
    EXPECT_EQ(state()->pending_cut_kind, kNoCutReport);
    ASSERT_EQ(mipprog_log_text(env(), h0_, "Heuristic still looking %d.\n", 3), 0);
    EXPECT_NE(out_.find("Heuristic still looking 3.\n"), std::string::npos);
}

}  // namespace
}  // namespace zelmo
