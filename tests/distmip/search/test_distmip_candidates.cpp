// Candidate solutions of the workers: the bounded heap with its spare
// slot, the incumbent step that adopts only strictly better values, and
// the incumbent files with their numbering and failure line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "distmip/search/run_fixture.hpp"
#include "runtime/memory.hpp"

using namespace zelmo;
using distmip_test::run_fixture;

namespace {

// Drives the master's candidate heap and incumbent step directly on a fixture's run state, with no
// search running. Candidates are built by hand, inserted into the state's incoming heap, and
// either inspected there or taken up by distmip_write_incumbent, which changes the incumbent, the
// counters and, when a prefix is set, the files. Each test makes a fresh fixture, so no incumbent
// carries over from one to another.
candidate_entry entry(run_fixture& f, double obj, int worker, double first = 0.0) {
    const int n = f.s->xlen;
    double* x = mem_env_alloc_array<double>(f.e, n);
    for (int j = 0; j < n; ++j) x[j] = j == 0 ? first : 0.0;
    return candidate_entry{obj, worker, obj, x, n};
}

// Sorted by value, then worker, because a heap's array fixes only its root; the tests compare
// which entries are held, not where they sit.
std::vector<std::pair<double, int>> contents(const distmip_candidates& h) {
    std::vector<std::pair<double, int>> out;
    for (std::int64_t i = 0; i < h.count; ++i) out.emplace_back(h.entries[i].obj, h.entries[i].worker);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DistmipCandidates, FullHeapDropsWhatEndsInTheSpareSlot) {
    run_fixture f(1, 3);
    ASSERT_EQ(f.status, 0);
    distmip_candidates& h = f.s->incoming;
    // The state comes with a heap of its own, which is released before one with the small limit
    // takes its place.
    distmip_candidates_free(f.e, &h);
    ASSERT_EQ(distmip_candidates_init(f.e, &h, 3), 0);
    candidate_entry three[] = {entry(f, 5, 1), entry(f, 3, 0), entry(f, 4, 2)};
    ASSERT_EQ(distmip_candidate_insert(f.e, &h, 3, three), 0);
    EXPECT_EQ(three[0].x, nullptr);  // taken over
    // No better than the spare slot's parent: dropped at once.
    EXPECT_EQ(distmip_candidate_admissible(&h, 6, 0), 0);
    // The worst entry held is 5 from worker 1. An equal value from the same worker is still let
    // through, while worker 2 loses the tie to the lower index.
    EXPECT_EQ(distmip_candidate_admissible(&h, 5, 1), 1);
    EXPECT_EQ(distmip_candidate_admissible(&h, 5, 2), 0);
    candidate_entry worse = entry(f, 6, 0);
    ASSERT_EQ(distmip_candidate_insert(f.e, &h, 1, &worse), 0);
    EXPECT_EQ(contents(h), (std::vector<std::pair<double, int>>{{3, 0}, {4, 2}, {5, 1}}));
    // A better one rises; the parent pushed into the spare slot leaves.
    candidate_entry better = entry(f, 1, 1);
    // The 1 rises to the root past 5 and 3, which leaves 5 in the spare slot, outside the three
    // that are kept.
    ASSERT_EQ(distmip_candidate_insert(f.e, &h, 1, &better), 0);
    EXPECT_EQ(contents(h), (std::vector<std::pair<double, int>>{{1, 1}, {3, 0}, {4, 2}}));
    EXPECT_EQ(h.entries[0].obj, 1);
}

TEST(DistmipCandidates, TiesGoToTheLowerWorkerThenTheBytesOfX) {
    // Two candidates, a inserted before b, and which of them has to end at the root. Except in the
    // last row b is the better one, so keeping whatever came first would fail.
    struct row {
        const char* what;
        std::int64_t limit;
        double obj_a, first_a;
        int worker_a;
        double obj_b, first_b;
        int worker_b;
        int best;  // 0 a, 1 b
    };
    const row rows[] = {
        {"smaller value", 4, 2, 0, 3, 1, 0, 5, 1},
        {"lower worker", 4, 2, 0, 1, 2, 0, 0, 1},
        {"bytes of x", 4, 2, 1, 0, 2, 0, 0, 1},
        {"limit 1 keeps the best", 1, 2, 0, 1, 2, 0, 0, 1},
        {"limit 1, first stays", 1, 1, 0, 0, 2, 0, 0, 0},
    };
    // In the row on the bytes of x, value and worker tie; a's first entry is 1.0 and b's is 0.0,
    // whose bytes are all zero, so b comes first.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        run_fixture f(1, 3);
        ASSERT_EQ(f.status, 0);
        distmip_candidates& h = f.s->incoming;
        distmip_candidates_free(f.e, &h);
        ASSERT_EQ(distmip_candidates_init(f.e, &h, r.limit), 0);
        candidate_entry a = entry(f, r.obj_a, r.worker_a, r.first_a);
        candidate_entry b = entry(f, r.obj_b, r.worker_b, r.first_b);
        ASSERT_EQ(distmip_candidate_insert(f.e, &h, 1, &a), 0);
        ASSERT_EQ(distmip_candidate_insert(f.e, &h, 1, &b), 0);
        const candidate_entry& top = h.entries[0];
        EXPECT_EQ(top.worker, r.best == 0 ? r.worker_a : r.worker_b);
        EXPECT_EQ(top.x[0], r.best == 0 ? r.first_a : r.first_b);
        // With limit 1 the loser is gone; with limit 4 both stay.
        EXPECT_EQ(h.count, std::min<std::int64_t>(2, r.limit));
    }
}

TEST(DistmipCandidates, IncumbentStepAdoptsOnlyStrictlyBetterValues) {
    run_fixture f(2, 3);
    ASSERT_EQ(f.status, 0);
    distmip_state* s = f.s;
    // The first entry of x tells the candidates apart: 1.0 here and 2.0 in the later one of equal
    // value, so a wrong swap would show in incumbent_x.
    candidate_entry c = entry(f, 7.0, 1, 1.0);
    ASSERT_EQ(distmip_candidate_insert(f.e, &s->incoming, 1, &c), 0);
    int improved = -1;
    ASSERT_EQ(distmip_write_incumbent(s, &improved), 0);
    EXPECT_EQ(improved, 1);
    EXPECT_EQ(s->incumbent_obj, 7.0);
    EXPECT_EQ(s->incumbent_x[0], 1.0);
    EXPECT_EQ(s->cutoff, 7.0);
    EXPECT_EQ(s->solutions_found, 1);
    EXPECT_EQ(s->incoming.count, 0);
    // Equal to the incumbent: not taken, and the heap is emptied all the same.
    candidate_entry same = entry(f, 7.0, 0, 2.0);
    ASSERT_EQ(distmip_candidate_insert(f.e, &s->incoming, 1, &same), 0);
    ASSERT_EQ(distmip_write_incumbent(s, &improved), 0);
    EXPECT_EQ(improved, 0);
    EXPECT_EQ(s->incumbent_x[0], 1.0);
    EXPECT_EQ(s->solutions_found, 1);
    EXPECT_EQ(s->incoming.count, 0);
    // No file prefix was set in this test, so adopting a solution must not report a file.
    EXPECT_EQ(f.results.find("incumbent written"), std::string::npos);
}

std::string scratch_dir() {
    const char* t = std::getenv("TEST_TMPDIR");
    return t != nullptr ? t : "/tmp/";
}

bool exists(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

TEST(DistmipCandidates, IncumbentFilesAreNumberedInOrderOfAdoption) {
    run_fixture f(1, 3);
    ASSERT_EQ(f.status, 0);
    distmip_state* s = f.s;
    // The process id keeps test processes running at the same time from using each other's files.
    const std::string prefix = scratch_dir() + "distmip_inc_" + std::to_string(getpid());
    ASSERT_EQ(ZLMsetstrparam(f.env, ZLM_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
    struct row {
        std::int64_t count_before;
        const char* suffix;
    };
    // The number is the count before plus one, padded to at least five digits: 0 gives 00001, and
    // 99999 widens to 100000 instead of being cut.
    const row rows[] = {{0, "-00001.sol"}, {1, "-00002.sol"}, {99999, "-100000.sol"}};
    // Each row's candidate must beat the last (10, 9, 8), since one that is not strictly better is
    // not adopted and writes no file.
    double value = 10.0;
    for (const row& r : rows) {
        // Setting the counter directly reaches the six-digit name without adopting that many
        // solutions.
        s->incumbent_file_count = r.count_before;
        candidate_entry c = entry(f, value, 0, value);
        value -= 1.0;
        ASSERT_EQ(distmip_candidate_insert(f.e, &s->incoming, 1, &c), 0);
        ASSERT_EQ(distmip_write_incumbent(s, nullptr), 0);
        const std::string name = prefix + r.suffix;
        EXPECT_TRUE(exists(name)) << name;
        EXPECT_NE(f.results.find("New incumbent written to file '" + name + "'.\n"), std::string::npos) << f.results;
        std::remove(name.c_str());
    }
}

// The failure line quotes the writer's error as text, never as a number.
TEST(DistmipCandidates, AFailedIncumbentWritePrintsTheErrorText) {
    run_fixture f(1, 3);
    ASSERT_EQ(f.status, 0);
    ASSERT_EQ(ZLMsetstrparam(f.env, ZLM_PARAM_INTSOLFILEPREFIX, "/nonexistent-dir-of-this-test/P"), 0);
    candidate_entry c = entry(f, 4.0, 0);
    ASSERT_EQ(distmip_candidate_insert(f.e, &f.s->incoming, 1, &c), 0);
    const int st = distmip_write_incumbent(f.s, nullptr);
    EXPECT_NE(st, 0);
    // The number is used up although the write failed.
    EXPECT_EQ(f.s->incumbent_file_count, 1);
    char text[512];
    distmip_error_text(f.e, st, text, sizeof text);
    EXPECT_GT(std::strlen(text), 3u);
    // The text must not contain the status code, so a fallback that merely prints the number would
    // be caught.
    EXPECT_EQ(std::string(text).find(std::to_string(st)), std::string::npos);
    const std::string want = "Unable to write new incumbent to file '/nonexistent-dir-of-this-test/P-00001.sol' (" +
                             std::string(text) + ").\n";
    EXPECT_NE(f.errors.find(want), std::string::npos) << f.errors;
    // The step failed before emptying the heap.
    EXPECT_EQ(f.s->incoming.count, 1);
}

}  // namespace
