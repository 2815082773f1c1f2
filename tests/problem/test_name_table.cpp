// Name tables against a plain vector of strings, and the services built on
// them: renaming in place, default names, placeholders and duplicate reports.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "problem/names.hpp"
#include "runtime/memory.hpp"

namespace zelmo::test {
namespace {

// Drives name tables directly through the names_ functions and compares whole tables by reading
// the entries back in order as a vector of strings. The NameTable fixture holds one table at a
// time in t_: make fills it and TearDown frees it, so a test that needs a second table frees the
// first before it calls make again. The Duplicates fixture opens an environment as well, since the
// duplicate check reports through its warning channel, and gathers that text in a string.
std::vector<std::string> contents(const name_set* t) {
    std::vector<std::string> out;
    for (int i = 0; i < names_count(t); ++i) out.emplace_back(names_get(t, i));
    return out;
}

class NameTable : public ::testing::Test {
protected:
    void TearDown() override {
        // A test that an assertion ends early may leave the fault armed; it would then strike in a
        // later test.
        mem_fault_inject_after(0);
        names_free(a_, &t_);
    }
    // Overwrites t_ without freeing what it held. The status starts at -1 so that the check proves
    // names_create wrote it, and it is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    name_set* make(int with_index, int letter = 'x') {
        int status = -1;
        t_ = names_create(a_, 4, 16, letter, with_index, &status);
        EXPECT_EQ(status, 0);
        return t_;
    }
    mem_allocator* a_ = mem_global_allocator;
    name_set* t_ = nullptr;
};

// Random appends, deletions (one, range, marked set), renames and lookups,
// with and without the hash index, against a vector of strings.
TEST_F(NameTable, RandomOperationsMatchAVectorOfStrings) {
    for (int with_index = 0; with_index < 2; ++with_index) {
        // Fixed seeds, 7 without the index and 8 with it, so that a failing operation number can
        // be reproduced.
        std::mt19937 rng(7 + with_index);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        name_set* t = make(with_index);
        std::vector<std::string> ref;
        auto some_name = [&] {
            // One to twelve letters out of five: the short names often coincide, which puts equal
            // names into the table.
            std::string s(1 + pick(12), 'a');
            for (char& c : s) c = static_cast<char>('a' + pick(5));
            return s;
        };
        for (int op = 0; op < 3000; ++op) {
            const int n = static_cast<int>(ref.size());
            // Draws 0 to 6: appending has two of the seven cases, so that the table tends to grow
            // despite the deletions; 6 is the lookup.
            switch (pick(7)) {
                case 0: case 1: {
                    int k = 1 + pick(5);
                    std::vector<std::string> fresh(k);
                    // The pointers stay good because fresh has its full size from the start and is
                    // not resized.
                    std::vector<const char*> ptrs(k);
                    for (int i = 0; i < k; ++i) {
                        fresh[i] = some_name();
                        ptrs[i] = fresh[i].c_str();
                    }
                    ASSERT_EQ(names_add(a_, t, k, ptrs.data()), 0);
                    ref.insert(ref.end(), fresh.begin(), fresh.end());
                    break;
                }
                case 2:
                    if (n > 0) {
                        int i = pick(n);
                        names_delete_one(a_, t, i);
                        ref.erase(ref.begin() + i);
                    }
                    break;
                case 3:
                    if (n > 1) {
                        int f = pick(n);
                        // Both ends are inclusive: with n = 5 and f = 3, l is 3 or 4. Hence the +
                        // 1 in the erase below.
                        int l = f + pick(n - f);
                        names_delete_range(a_, t, f, l);
                        ref.erase(ref.begin() + f, ref.begin() + l + 1);
                    }
                    break;
                case 4: {
                    std::vector<std::int32_t> marks(n);
                    std::vector<std::string> kept;
                    for (int i = 0; i < n; ++i) {
                        // -1 marks an entry for deletion, about one in five; 0 keeps it. An empty
                        // table goes through this case too, with no marks.
                        marks[i] = pick(5) == 0 ? -1 : 0;
                        if (marks[i] == 0) kept.push_back(ref[i]);
                    }
                    names_delete_set(a_, t, marks.data());
                    int next = 0;
                    // The call writes each kept entry's new index back into the marks and leaves
                    // -1 for the deleted ones: {0, -1, 0} becomes {0, -1, 1}.
                    for (int i = 0; i < n; ++i) ASSERT_EQ(marks[i], marks[i] < 0 ? -1 : next++);
                    ref = kept;
                    break;
                }
                case 5:
                    if (n > 0) {
                        int k = 1 + pick(3);
                        std::vector<std::int32_t> idx(k);
                        std::vector<std::string> fresh(k);
                        std::vector<const char*> ptrs(k);
                        for (int i = 0; i < k; ++i) {
                            // The same entry may be drawn twice in one call. The reference applies
                            // the names in order, so the last one given must win.
                            idx[i] = pick(n);
                            // Up to 24 letters, so that renames both lengthen and shorten names.
                            fresh[i] = some_name() + (pick(2) ? some_name() : "");
                            ptrs[i] = fresh[i].c_str();
                        }
                        ASSERT_EQ(names_change(a_, t, k, idx.data(), ptrs.data()), 0);
                        for (int i = 0; i < k; ++i) ref[idx[i]] = fresh[i];
                    }
                    break;
                default:
                    if (n > 0) {
                        std::string key = ref[pick(n)];
                        int expect = -1;
                        // Searches from the end, because without the index the last of several
                        // equal names must be found.
                        for (int i = n - 1; i >= 0 && expect < 0; --i)
                            if (ref[i] == key) expect = i;
                        if (!with_index) {
                            ASSERT_EQ(names_find(t, key.c_str()), expect);
                        }
                        // With the index, after deletions and renames, this test accepts any entry
                        // whose name equals the key.
                        int found = names_find(t, key.c_str());
                        ASSERT_GE(found, 0);
                        ASSERT_EQ(ref[found], key);
                    }
                    break;
            }
            ASSERT_EQ(contents(t), ref) << "after operation " << op;
            // Compaction comes after the comparison; the comparison after the next operation shows
            // whether it kept the names.
            if (op % 500 == 0) names_compact(t, 1);
        }
        names_free(a_, &t_);
    }
}

TEST_F(NameTable, DefaultNamesNumberOnFromTheMark) {
    name_set* t = make(0);
    const char* given[] = {"a", nullptr, "b"};
    ASSERT_EQ(names_add(a_, t, 3, given), 0);
    EXPECT_EQ(contents(t), (std::vector<std::string>{"a", "x1", "b"}));
    EXPECT_EQ(names_mark(t), 2);
    // A null array asks for default names throughout. The new entry is x3, one above the mark of
    // 2, and not x2 as a count of the default names would give.
    ASSERT_EQ(names_add(a_, t, 1, nullptr), 0);
    EXPECT_STREQ(names_get(t, 3), "x3");
}

TEST_F(NameTable, ControlCharactersAreRefusedAndHighBytesAccepted) {
    name_set* t = make(1);
    // The first name is valid, yet the count must stay 0: one refused name refuses the whole call.
    const char* bad[] = {"ok", "a\tb"};
    EXPECT_EQ(names_add(a_, t, 2, bad), ZLMERR_CNTRL_IN_NAME);
    EXPECT_EQ(names_count(t), 0);
    const char del[] = {'a', 127, 0};
    const char* bad2[] = {del};
    EXPECT_EQ(names_add(a_, t, 1, bad2), ZLMERR_CNTRL_IN_NAME);
    // Where char is signed these bytes are negative, so a plain comparison with the space
    // character would wrongly take them for control characters.
    const char high[] = {static_cast<char>(200), static_cast<char>(255), 0};
    const char* good[] = {high};
    EXPECT_EQ(names_add(a_, t, 1, good), 0);
    EXPECT_EQ(names_add(a_, nullptr, 1, good), ZLMERR_NULL_POINTER);
    EXPECT_EQ(names_add(a_, t, -1, good), ZLMERR_INDEX_RANGE);
}

TEST_F(NameTable, EqualNamesFindTheLaterOne) {
    for (int with_index = 0; with_index < 2; ++with_index) {
        name_set* t = make(with_index);
        const char* names[] = {"p", "q", "p"};
        ASSERT_EQ(names_add(a_, t, 3, names), 0);
        // "p" stands at 0 and 2; the later one is found with and without the index.
        EXPECT_EQ(names_find(t, "p"), 2);
        EXPECT_EQ(names_find(t, "r"), -1);
        names_free(a_, &t_);
    }
}

TEST_F(NameTable, CopyOneAndRangeReportTheSurplus) {
    name_set* t = make(0);
    const char* names[] = {"abc", "de", "f"};
    ASSERT_EQ(names_add(a_, t, 3, names), 0);
    std::int64_t surplus = 0;
    char buf[8] = {};
    EXPECT_EQ(names_copy_one(t, buf, 0, &surplus, 0), ZLMERR_NEGATIVE_SURPLUS);
    // "abc" needs 4 bytes with its terminator: a buffer of 0 is 4 short and one of 3 is 1 short.
    EXPECT_EQ(surplus, -4);
    EXPECT_EQ(names_copy_one(t, buf, 3, &surplus, 0), ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(surplus, -1);
    // The three letters are copied without a terminator, so the length has to be given here.
    EXPECT_EQ(std::string(buf, 3), "abc");
    char* ptrs[3];
    char store[6];
    EXPECT_EQ(names_copy_range(t, ptrs, store, 6, &surplus, 0, 2), ZLMERR_NEGATIVE_SURPLUS);
    // The three names need 4 + 3 + 2 = 9 bytes against 6. "abc" leaves 2 bytes, too few for "de",
    // so its pointer is null.
    EXPECT_EQ(surplus, -3);
    EXPECT_EQ(ptrs[0], store);
    EXPECT_EQ(ptrs[1], nullptr);
    EXPECT_EQ(names_copy_range(t, ptrs, store, 6, &surplus, 1, 3), ZLMERR_INDEX_RANGE);
}

TEST_F(NameTable, RenamesShiftOnlyTheTailsThatMustMove) {
    name_set* t = make(0);
    const char* names[] = {"a", "b", "c", "d"};
    ASSERT_EQ(names_add(a_, t, 4, names), 0);
    char* b_before = names_get(t, 1);
    char* d_before = names_get(t, 3);
    const std::int32_t idx[] = {0, 2};
    const char* fresh[] = {"aa", "ccc"};
    ASSERT_EQ(names_change(a_, t, 2, idx, fresh), 0);
    // Four names of 2 bytes each made 8. A slot that must grow widens by the length of its new
    // name, 2 for "aa" and 3 for "ccc", which gives 13. So "b" moves by 2 and "d" by 2 + 3 = 5.
    // The pointer comparisons hold only while the store keeps its address.
    EXPECT_EQ(t->used, 13);
    EXPECT_EQ(names_get(t, 1), b_before + 2);
    EXPECT_EQ(names_get(t, 3), d_before + 5);
    EXPECT_EQ(contents(t), (std::vector<std::string>{"aa", "b", "ccc", "d"}));
    const std::int32_t one[] = {2};
    // In a rename a null name means the empty string, not a default name as in an append. The
    // three letters of "ccc" turn into garbage while the slot stays in place.
    const char* shorter[] = {nullptr};
    const std::int64_t garbage = t->garbage;
    ASSERT_EQ(names_change(a_, t, 1, one, shorter), 0);
    EXPECT_STREQ(names_get(t, 2), "");
    EXPECT_EQ(t->garbage, garbage + 3);
}

TEST_F(NameTable, GrowthRules) {
    name_set* t = make(0);
    names_set_flag(t, 0);
    // Set by hand so that growth starts from a known number; a request for 10 bytes then ends at
    // 112.
    t->store_capacity = 6;
    ASSERT_EQ(names_grow_store(a_, t, 10), 0);
    EXPECT_EQ(t->store_capacity, 112);
    names_set_flag(t, 1);
    // With the flag at 1 the new capacity is the request plus the step: 200 + 6000 = 6200.
    names_set_byte_step(t, 6000);
    ASSERT_EQ(names_grow_store(a_, t, 200), 0);
    EXPECT_EQ(t->store_capacity, 6200);
    EXPECT_EQ(names_grow_store(a_, t, kNameStoreLimit + 1), ZLMERR_LIMITS_TOO_BIG);
}

// A failed append takes back every name it added, so that a table that
// names each entry of its owner keeps doing so.
TEST_F(NameTable, FailedAppendLeavesTheTableAsItWas) {
    for (long n = 1; n < 50; ++n) {
        name_set* t = make(1);
        const char* first[] = {"keep"};
        ASSERT_EQ(names_add(a_, t, 1, first), 0);
        // Given and default names alternate, so that a failure can fall after names of either
        // kind.
        const char* more[] = {"m1", nullptr, "m3", nullptr, "m5"};
        mem_fault_inject_after(n);
        int rc = names_add(a_, t, 5, more);
        mem_fault_inject_after(0);
        if (rc == 0) {
            EXPECT_EQ(names_count(t), 6);
            names_free(a_, &t_);
            return;
        }
        EXPECT_EQ(contents(t), std::vector<std::string>{"keep"});
        EXPECT_EQ(names_find(t, "keep"), 0);
        // Looks through the hash index, which must have dropped the names taken back as well as
        // the list.
        EXPECT_EQ(names_find(t, "m1"), -1);
        names_free(a_, &t_);
    }
    FAIL() << "the append never got through";
}

TEST_F(NameTable, DefaultNameOfAnEntry) {
    name_set* t = make(0, 'c');
    // The number is the index plus one, and the table needs no such entry: it is empty here.
    EXPECT_STREQ(names_default_name(t, 0), "c1");
    EXPECT_EQ(names_default_name(t, -1), nullptr);
}

TEST_F(NameTable, DefaultRangeScansExistingNames) {
    const char* names[] = {"x7", "x0012", "y99", "x"};
    // A negative counter asks for a scan of the names. The highest number after the letter x is
    // 12, from "x0012"; "y99" has another letter and "x" no digits.
    std::int32_t counter = -1;
    std::int64_t size = 0;
    ASSERT_EQ(names_default_range(4, 6, 'x', names, &counter, &size), 0);
    EXPECT_EQ(counter, 12);
    const char* too_long[] = {"x123456789012"};
    counter = -1;
    EXPECT_EQ(names_default_range(1, 2, 'x', too_long, &counter, &size), ZLMERR_NAME_CREATION);
    // A counter that is not negative is taken as it is, so the number too large for the counter no
    // longer matters.
    counter = 5;
    ASSERT_EQ(names_default_range(1, 2, 'x', too_long, &counter, &size), 0);
    EXPECT_EQ(counter, 5);
}

TEST_F(NameTable, PlaceholdersBecomeDefaultNamesThatClashWithNothing) {
    name_set* t = make(1, 'c');
    const char* names[] = {"c1", "***********", "c5", "***********"};
    ASSERT_EQ(names_add(a_, t, 4, names), 0);
    ASSERT_EQ(names_rename_placeholders(t, '*', nullptr, nullptr, 0, a_), 0);
    // The highest number in use is 5, and a placeholder at index i becomes 5 + i + 1: c7 at index
    // 1 and c9 at index 3.
    EXPECT_EQ(contents(t), (std::vector<std::string>{"c1", "c7", "c5", "c9"}));
    EXPECT_EQ(names_find(t, "c9"), 3);
    names_free(a_, &t_);
    t = make(0, 'c');
    // The digits of the first name are too large a number to count on from, so no default name can
    // be made for the placeholder.
    const char* bad[] = {"c123456789012", "*"};
    ASSERT_EQ(names_add(a_, t, 2, bad), 0);
    EXPECT_EQ(names_rename_placeholders(t, '*', nullptr, nullptr, 0, a_), ZLMERR_NAME_CREATION);
}

class Duplicates : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = env_open(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanWarning], &log_, collect), 0);
    }
    void TearDown() override {
        // The table goes first because its memory belongs to the environment's allocator.
        names_free(env_allocator(env_), &t_);
        env_close(&env_);
    }
    static void collect(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

    zlmenv* env_ = nullptr;
    name_set* t_ = nullptr;
    std::string log_;
};

TEST_F(Duplicates, EightRepeatsPrintFiveAndASummary) {
    for (int with_index = 0; with_index < 2; ++with_index) {
        log_.clear();
        t_ = names_create(env_allocator(env_), 4, 16, 'c', with_index, nullptr);
        // Ten names with four different values make six repeats: two of r, three of s and one of
        // t. Five are printed and the summary counts the sixth, hence six lines.
        const char* names[] = {"r", "r", "r", "s", "s", "s", "s", "t", "t", "u"};
        ASSERT_EQ(names_add(env_allocator(env_), t_, 10, names), 0);
        ASSERT_EQ(names_check_duplicates(t_, "Row", nullptr, nullptr, 0, env_), 0);
        EXPECT_EQ(log_.find("Row 'r' repeats.\n") != std::string::npos, true);
        int lines = 0;
        for (char ch : log_) lines += ch == '\n';
        EXPECT_EQ(lines, 6) << log_;
        EXPECT_NE(log_.find("1 repeated row warnings not printed.\n"), std::string::npos) << log_;
        names_free(env_allocator(env_), &t_);
    }
}

TEST_F(Duplicates, ExtraNamesAndTheExtraName) {
    t_ = names_create(env_allocator(env_), 4, 16, 'c', 0, nullptr);
    const char* names[] = {"obj", "a", "b"};
    ASSERT_EQ(names_add(env_allocator(env_), t_, 3, names), 0);
    // The table has no repeats of its own: "obj" clashes with the extra name and "b" with the
    // extra list, while "z" matches nothing. The exact text below also fixes the order of the two
    // reports.
    const char* extra[] = {"b", "z"};
    ASSERT_EQ(names_check_duplicates(t_, "SOS", "obj", extra, 2, env_), 0);
    EXPECT_EQ(log_, "SOS 'obj' repeats.\nSOS 'b' repeats.\n");
}

}  // namespace
}  // namespace zelmo::test
