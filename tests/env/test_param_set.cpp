// Parameter sets: growth, copies, application to an environment, printing,
// the XML form read back by a parser, and sets written to and read from
// parameter files.
#include <gtest/gtest.h>

#include <expat.h>

#include <string>
#include <utility>
#include <vector>

#include "test_param_support.hpp"

namespace zelmo {
namespace {

using param_test::ParamEnv;

// The set of one test, freed at its end.
struct owned_set {
    // The environment is borrowed and the set is owned. The destructor hands the set back through
    // the same environment, so that environment must still be alive. In a ParamEnv test it is,
    // because locals of the test body go before TearDown destroys the environment.
    zlmenv* env;
    param_set* set;
    owned_set(zlmenv* e, int capacity, long long text) : env(e) {
        // The status starts at -1 so that a create that never writes it fails the check. The check
        // is an EXPECT because gtest's fatal assertions cannot be used in a constructor, so a test
        // that needs the set asserts on it itself.
        int st = -1;
        set = param_set_create(e, capacity, text, &st);
        EXPECT_EQ(st, 0);
    }
    ~owned_set() { param_set_free(env, &set); }
};

TEST_F(ParamEnv, ListsGrowAndKeepTheirOrder) {
    owned_set s(env, 0, 0);
    ASSERT_NE(s.set, nullptr);
    // A requested capacity of 0 still gives one slot. The first integer fills it without growth,
    // and the second finds it full and takes the list to 22.
    EXPECT_EQ(s.set->lists[kSetInt].capacity, 1);
    EXPECT_EQ(param_set_add_int(env, s.set, 1001, 0), 0);
    EXPECT_EQ(s.set->lists[kSetInt].capacity, 1);
    EXPECT_EQ(param_set_add_int(env, s.set, 1019, 2), 0);
    EXPECT_EQ(s.set->lists[kSetInt].capacity, 22);
    // Texts move with their buffer.
    const std::string long_text(300, 'L');
    // The set was created with a text argument of 0, so the 300-character text makes the storage
    // grow after "first" is already in it. Reading index 0 again below shows that the earlier text
    // survived the move.
    EXPECT_EQ(param_set_add_str(env, s.set, 1064, "first"), 0);
    EXPECT_EQ(param_set_add_str(env, s.set, 2143, long_text.c_str()), 0);
    // A null text is accepted and kept as an empty string. It takes an entry of its own, which is
    // why the count below is 5: two integers and three strings.
    EXPECT_EQ(param_set_add_str(env, s.set, 4011, nullptr), 0);
    EXPECT_STREQ(param_set_str_at(s.set, 0), "first");
    EXPECT_EQ(param_set_str_at(s.set, 1), long_text);
    EXPECT_STREQ(param_set_str_at(s.set, 2), "");
    EXPECT_EQ(param_set_count(s.set), 5);

    // Adding never replaces, so the integer list now holds 1001 = 0, 1019 = 2, 1001 = 2. The put
    // then changes index 0 to 1 and leaves index 2 alone. Removing 1001 drops only that first
    // entry, so the next look-up finds the 2 that was behind it.
    EXPECT_EQ(param_set_add_int(env, s.set, 1001, 2), 0);
    EXPECT_EQ(param_set_put_int(env, s.set, 1001, 1), 0);  // the first occurrence only
    int v = -1;
    EXPECT_EQ(param_set_get_int(s.set, 1001, &v, nullptr), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(static_cast<int*>(s.set->lists[kSetInt].values)[2], 2);
    param_set_remove_int(s.set, 1001, nullptr);
    EXPECT_EQ(param_set_get_int(s.set, 1001, &v, nullptr), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(param_set_contains(s.set, 4011, nullptr), 1);
    EXPECT_EQ(param_set_contains(s.set, 1002, nullptr), 0);
    // The set has no entry for 2017 yet, so this put has nothing to change and adds one instead.
    EXPECT_EQ(param_set_put_long(env, s.set, 2017, 10), 0);
    std::int64_t lv = 0;
    EXPECT_EQ(param_set_get_long(s.set, 2017, &lv, nullptr), 1);
    EXPECT_EQ(lv, 10);
    param_set_clear(s.set);
    EXPECT_EQ(param_set_count(s.set), 0);
}

TEST_F(ParamEnv, CopiesAndMergesAreIndependent) {
    owned_set src(env, 2, 4);
    param_set_add_str(env, src.set, 1064, "source");
    param_set_add_dbl(env, src.set, 1014, 1e-7);
    int st = -1;
    param_set* copy = param_set_copy(env, src.set, &st);
    ASSERT_EQ(st, 0);
    // The long text goes into the copy alone. If both sets shared a text buffer, growing it here
    // would disturb the source, so its count and its first text are checked right after.
    param_set_add_str(env, copy, 2143, std::string(100, 'c').c_str());
    EXPECT_STREQ(param_set_str_at(copy, 0), "source");
    EXPECT_EQ(param_set_count(src.set), 2);
    EXPECT_STREQ(param_set_str_at(src.set, 0), "source");
    // The copy holds three entries and the source two, so the merge gives 5. Duplicate ids are
    // kept, not replaced: "source" is now the first and the third string of the copy.
    EXPECT_EQ(param_set_merge(env, copy, src.set), 0);
    EXPECT_EQ(param_set_count(copy), 5);
    // Here the list being read is also the one that grows, so the merge has to stop at the entries
    // present at its start: 5 become 10. The three strings become six, and index 5 is the second
    // image of the merged "source".
    EXPECT_EQ(param_set_merge(env, copy, copy), 0);  // into itself: one more copy
    EXPECT_EQ(param_set_count(copy), 10);
    EXPECT_STREQ(param_set_str_at(copy, 5), "source");
    // The two null cases differ. Without a destination the merge is an error, while a null source
    // counts as an empty set and succeeds. Copying null below likewise gives null with status 0.
    EXPECT_EQ(param_set_merge(env, nullptr, src.set), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(param_set_merge(env, copy, nullptr), 0);
    param_set_free(env, &copy);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(param_set_copy(env, nullptr, &st), nullptr);
    EXPECT_EQ(st, 0);
}

TEST_F(ParamEnv, BuiltFromTheTuningArrays) {
    const int int_ids[] = {1001, 2017};  // 2017 is a 64-bit parameter
    const int int_values[] = {0, 50};
    const int dbl_ids[] = {1014};
    const double dbl_values[] = {1e-8};
    const int str_ids[] = {1064};
    const char* const str_values[] = {"/w"};
    int st = -1;
    param_set* set = param_set_from_arrays(env, 2, int_ids, int_values, 1, dbl_ids, dbl_values, 1,
                                           str_ids, str_values, &st);
    ASSERT_EQ(st, 0);
    // The integer array is split by each parameter's own type, not by the array it came in. 1001
    // goes to the int list and 2017, with its 50 widened, to the long list. An id filed under the
    // wrong type would show in these two counts.
    EXPECT_EQ(set->lists[kSetInt].count, 1);
    EXPECT_EQ(set->lists[kSetLong].count, 1);
    EXPECT_EQ(param_set_apply(env, set), 0);
    EXPECT_EQ(param_int(env, 1001), 0);
    EXPECT_EQ(param_long(env, 2017), 50);
    EXPECT_EQ(param_dbl(env, 1014), 1e-8);
    EXPECT_STREQ(param_str(env, 1064), "/w");
    param_set_free(env, &set);
}

TEST_F(ParamEnv, ApplyStopsAtTheFirstRefusal) {
    owned_set s(env, 4, 4);
    param_set_add_int(env, s.set, 1053, 1);  // never applied
    param_set_add_int(env, s.set, 1001, 2);
    param_set_add_int(env, s.set, 1019, 7);  // too big
    param_set_add_int(env, s.set, 1035, 1);
    // Apply follows the order of the list and undoes nothing on failure. 1053 is passed over
    // without an error, 1001 takes its 2, 1019 is refused at 7, and 1035 behind it is not reached.
    // The environment is therefore left partly changed.
    EXPECT_EQ(param_set_apply(env, s.set), ZLMERR_PARAM_TOO_BIG);
    EXPECT_EQ(param_int(env, 1053), 0);
    EXPECT_EQ(param_int(env, 1001), 2);
    EXPECT_EQ(param_int(env, 1035), 0);
    EXPECT_EQ(param_set_apply(env, nullptr), 0);
}

TEST_F(ParamEnv, PrintedSettings) {
    owned_set s(env, 4, 4);
    param_set_add_int(env, s.set, 1001, 2);
    param_set_add_int(env, s.set, 1043, 0);
    param_set_add_int(env, s.set, 7777, 1);
    param_set_add_long(env, s.set, 2017, 123456789012LL);
    param_set_add_dbl(env, s.set, 1014, 0.5);
    param_set_add_str(env, s.set, 1064, "/tmp/x");
    param_set_print(env, s.set);
    // Lines come out by type, int, long, double, then string, and within a type in the order
    // added. 1043 has an empty name, so its line begins with the two separating blanks. 7777 is
    // not in the table and prints its number in place of a name.
    EXPECT_EQ(results,
              "ZLM_PARAM_ADVIND  2\n"
              "  0\n"
              "7777  1\n"
              "ZLM_PARAM_NODELIM  123456789012\n"
              "ZLM_PARAM_EPOPT  0.500000\n"
              "ZLM_PARAM_WORKDIR  /tmp/x\n");
}

// The element count covers every start tag, the root included, so markup that slips out of a value
// is noticed even when it is not a param element.
struct parsed {
    std::vector<std::pair<std::string, std::string>> params;
    int elements = 0;
};

void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** attrs) {
    auto* p = static_cast<parsed*>(ud);
    ++p->elements;
    if (std::string(name) != "param") return;
    std::string n, v;
    // Expat passes attributes as one array of alternating names and values, closed by a null
    // pointer, hence the step of two. The values arrive with entities already decoded, so they can
    // be compared with the raw text that was put into the set.
    for (int i = 0; attrs[i] != nullptr; i += 2) {
        if (std::string(attrs[i]) == "name") n = attrs[i + 1];
        if (std::string(attrs[i]) == "value") v = attrs[i + 1];
    }
    p->params.emplace_back(n, v);
}

// The body is a run of sibling elements, and XML allows a single root, so it is wrapped in a
// machine element before parsing. That root adds one to the element count.
parsed parse_xml(const std::string& body) {
    parsed p;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &p);
    XML_SetStartElementHandler(parser, on_start);
    const std::string doc = "<machine>\n" + body + "</machine>\n";
    // The last argument marks this as the final piece of input, so an element left open is
    // reported as an error and not awaited in a later call.
    EXPECT_EQ(XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK) << doc;
    XML_ParserFree(parser);
    return p;
}

TEST_F(ParamEnv, XmlFormReadsBackExactly) {
    owned_set s(env, 4, 4);
    param_set_add_int(env, s.set, 1067, 4);
    param_set_add_int(env, s.set, 1001, 2);
    param_set_add_long(env, s.set, 2017, 9223372036800000000LL);
    param_set_add_dbl(env, s.set, 1014, 1e-9);
    // A value that tries to close its element and add a setting of its own.
    const char* attack = "x\"/><param name=\"1035\" value=\"1\"/><p a=\"&amp;<>'";
    param_set_add_str(env, s.set, 1064, attack);
    std::string out;
    // The fixture disconnects the log channel and gives it no string of its own, so the test
    // attaches one here before writing.
    zlmchannel* ch = env->channel[kChanLog];
    ASSERT_EQ(chan_add_func_dest(env, ch, &out, param_test::append_to), 0);
    // The prefix is put before the number of each setting except 1067, which is written under the
    // plain name "threads".
    EXPECT_EQ(param_set_write_xml(env, s.set, ch, "rampup:"), 0);
    const parsed p = parse_xml(out);
    // The six start tags are the root and the five settings. If the quotes in the text value were
    // written as they stand, its own param and p elements would raise this number or break the
    // parse.
    EXPECT_EQ(p.elements, 6);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"threads", "4"},
        {"rampup:1001", "2"},
        {"rampup:2017", "9223372036800000000"},
        {"rampup:1014", "1e-09"},
        {"rampup:1064", attack},
    };
    EXPECT_EQ(p.params, expected);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // exact bytes of the first line, which the parser does not preserve.
    EXPECT_EQ(out.rfind("    <param name=\"threads\" value=\"4\"/>\n", 0), 0u);
}

TEST_F(ParamEnv, SetsWrittenToAndReadFromFiles) {
    owned_set s(env, 4, 4);
    param_set_add_int(env, s.set, 1043, 0);
    param_set_add_int(env, s.set, 1001, 2);
    param_set_add_long(env, s.set, 2017, 77);
    param_set_add_dbl(env, s.set, 2009, 0.25);
    param_set_add_str(env, s.set, 1064, "with blank #%");
    const std::string path = param_test::temp_path("set.prm");
    ASSERT_EQ(param_set_write_file(env, s.set, path.c_str()), 0);
    param_set* back = nullptr;
    // The reader creates the set and hands it to the caller, who frees it below.
    ASSERT_EQ(param_file_open_read(env, path.c_str(), &back), 0) << errors;
    ASSERT_NE(back, nullptr);
    // All five entries come back, including 1043, which has an empty name and so cannot be
    // identified in the file by name alone.
    EXPECT_EQ(param_set_count(back), 5);
    int v = -1;
    EXPECT_EQ(param_set_get_int(back, 1043, &v, nullptr), 1);
    EXPECT_EQ(v, 0);
    EXPECT_STREQ(param_set_str_at(back, 0), "with blank #%");
    // Reading tries values but applies nothing.
    EXPECT_EQ(param_int(env, 1001), 1);
    EXPECT_EQ(param_set_apply(env, back), 0);
    EXPECT_EQ(param_int(env, 1001), 2);
    EXPECT_EQ(param_long(env, 2017), 77);
    EXPECT_EQ(param_dbl(env, 2009), 0.25);
    EXPECT_EQ(param_int(env, 1043), 0);
    param_set_free(env, &back);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zelmo
