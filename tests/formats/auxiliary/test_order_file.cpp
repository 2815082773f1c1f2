// Priority-order files: entry lines as a table (direction codes, priorities,
// names that start too early, repeated columns), the written layout, a
// round trip through a problem, and a generated order written while the
// problem keeps none.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/xml/solxml_test_util.hpp"

namespace {

using zelmo::soltest::slurp;
using zelmo::soltest::temp_path;

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class OrderFile : public zelmo::soltest::SolFileTest {};

TEST_F(OrderFile, EntryLines) {
    // The position in this list is the column index that the reader reports: b is 0, i is 1, c is
    // 2 and y is 3.
    const char* const names[] = {"b", "i", "c", "y"};
    struct order_case {
        const char* what;
        std::string lines;
        int status;
        // Expected entries as parallel lists in the order of the result. Rows that fail leave them
        // empty, and they are not compared then.
        std::vector<int> ind, prio, dir;
        const char* message;
    };
    // The direction sits in bytes 2 and 3 and the name starts at byte 5. In " i  5" the i
    // therefore falls in the direction field and 5 is taken as the name. Directions come out as 1
    // for UP, -1 for DN and 0 for none. Priorities are cut to integers, 3.9 to 3, and entries are
    // numbered from 0, so the second line is entry 1. A repeated b keeps its first place but takes
    // the later priority and direction. An unknown name is skipped before its direction or
    // priority is judged.
    const order_case cases[] = {
        {"UP", " UP b 5\n", 0, {0}, {5}, {1}, nullptr},
        {"DN", " DN i 2\n", 0, {1}, {2}, {-1}, nullptr},
        {"blanks", "    c 7\n", 0, {2}, {7}, {0}, nullptr},
        {"lower case", " up y 1\n", 0, {3}, {1}, {1}, nullptr},
        {"a blank in the third byte", " U  b 1\n", 0, {0}, {1}, {0}, nullptr},
        {"UX", " UX b 1\n", ZLMERR_BAD_DIRECTION, {}, {}, {}, "Unrecognized direction 'UX'"},
        {"3.9", " UP b 3.9\n", 0, {0}, {3}, {1}, nullptr},
        {"empty priority", " DN b\n", 0, {0}, {0}, {-1}, nullptr},
        {"negative", " UP b 1\n UP i -1\n", ZLMERR_BAD_PRIORITY, {}, {}, {}, "Negative priority entry 1"},
        {"above 2.1e9", " UP b 2100000001\n", ZLMERR_INT_TOO_BIG_INPUT, {}, {}, {},
         "Magnitude exceeds integer limit 2100000000"},
        {"a repeated column", " UP b 1\n DN i 2\n    b 9\n", 0, {0, 1}, {9, 2}, {0, -1}, "repeated entry for 'b'."},
        {"a name before the fifth byte", " i  5\n", 0, {}, {}, {}, "'5' is not a variable."},
        {"unknown name whatever follows", " UX zz -3\n", 0, {}, {}, {}, "'zz' is not a variable."},
    };
    for (const order_case& c : cases) {
        const std::string text = "NAME o\n" + c.lines + "ENDATA\n";
        // Four places are enough because there are four names and a repeated column gets no second
        // place. The start values of cnt and ind cannot come from a valid read.
        int cnt = -1, ind[4] = {-9, -9, -9, -9}, prio[4], dir[4];
        errors_.clear();
        warnings_.clear();
        const int rc = ZLMEordread(env_, "mem", text.data(), static_cast<ZLMLONG>(text.size()), 4, names, &cnt, ind,
                                   prio, dir);
        EXPECT_EQ(rc, c.status) << c.what << errors_;
        if (c.status == 0) {
            // This has to stop the test on a mismatch, as cnt is used below as the length to copy
            // from the arrays.
            ASSERT_EQ(cnt, static_cast<int>(c.ind.size())) << c.what;
            EXPECT_EQ(std::vector<int>(ind, ind + cnt), c.ind) << c.what;
            EXPECT_EQ(std::vector<int>(prio, prio + cnt), c.prio) << c.what;
            EXPECT_EQ(std::vector<int>(dir, dir + cnt), c.dir) << c.what;
        }
        if (c.message != nullptr) {
            EXPECT_NE((warnings_ + errors_).find(c.message), std::string::npos) << c.what << ": " << warnings_
                                                                                 << errors_;
        }
    }
    int cnt = 0, ind[4], prio[4], dir[4];
    EXPECT_EQ(ZLMEordread(env_, "mem", "", 0, 4, names, &cnt, ind, prio, dir), ZLMERR_NO_NAME_SECTION);
    EXPECT_EQ(ZLMEordread(env_, "mem", "NAME\n", 5, 4, nullptr, &cnt, ind, prio, dir), ZLMERR_NO_NAMES);
}

TEST_F(OrderFile, WrittenAndReadBack) {
    ZLMLPptr lp = make_mip();
    // The columns are given out of index order, 2 before 0, so the checks below also show that the
    // order of entries survives both the file and the problem.
    const int ind[] = {2, 0}, prio[] = {7, 3}, dir[] = {1, 0};
    ASSERT_EQ(ZLMcopyorder(env_, lp, 2, ind, prio, dir), 0);
    const std::string path = temp_path("o.ord");
    ASSERT_EQ(ZLMordwrite(env_, lp, path.c_str()), 0);
    const std::string text = slurp(path);
    // A blank, the code, a blank, the name padded to 18, a blank and the
    // priority in 12: 35 bytes.
    const std::string pad(17, ' '), num(11, ' ');
    // Direction 1 is written as UP and direction 0 as two blanks, so that in both lines the name
    // starts at the fifth byte, where the reader looks for it.
    EXPECT_EQ(text, "* ENCODING=ISO-8859-1\n"
                    "NAME          mip   Priority Order\n"
                    " UP c" + pad + " " + num + "7\n"
                    "    b" + pad + " " + num + "3\n"
                    "ENDATA\n");
    ZLMLPptr back = make_mip();
    ASSERT_EQ(ZLMreadcopyorder(env_, back, path.c_str()), 0) << errors_;
    int cnt = 0, gi[4], gp[4], gd[4], surplus = 0;
    ASSERT_EQ(ZLMgetorder(env_, back, &cnt, gi, gp, gd, 4, &surplus), 0);
    ASSERT_EQ(cnt, 2);
    EXPECT_EQ(std::vector<int>(gi, gi + 2), (std::vector<int>{2, 0}));
    EXPECT_EQ(std::vector<int>(gp, gp + 2), (std::vector<int>{7, 3}));
    EXPECT_EQ(std::vector<int>(gd, gd + 2), (std::vector<int>{1, 0}));
    // A file without entries removes the order.
    const std::string empty = "NAME x\nENDATA\n";
    warnings_.clear();
    // An order file with no entries is not an error: the status is 0 and the warning tells the
    // user.
    ASSERT_EQ(ZLMEreadcopyorder(env_, back, "mem", empty.data(), static_cast<ZLMLONG>(empty.size())), 0);
    EXPECT_NE(warnings_.find("No priority order values read or loaded."), std::string::npos) << warnings_;
    ZLMLPptr lpx = make_lp();
    // The same file was read into a mixed-integer problem above, so the refusal here is due to the
    // kind of problem. The file must not be removed before this call.
    EXPECT_EQ(ZLMreadcopyorder(env_, lpx, path.c_str()), ZLMERR_NOT_MIP);
    std::remove(path.c_str());
}

TEST_F(OrderFile, GeneratedOrderIsNotStored) {
    ZLMLPptr lp = make_mip();
    const std::string path = temp_path("gen.ord");
    // With the parameter not yet set, a problem without an order has nothing to write.
    EXPECT_EQ(ZLMordwrite(env_, lp, path.c_str()), ZLMERR_NO_ORDER);
    // From here the writer makes up an order when the problem has none. The test looks for the
    // header and the end line and leaves the generated entries open.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPORDTYPE, 1), 0);
    ASSERT_EQ(ZLMordwrite(env_, lp, path.c_str()), 0) << errors_;
    const std::string text = slurp(path);
    EXPECT_NE(text.find("Priority Order\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ENDATA\n"), std::string::npos) << text;
    // Generation is switched off again so that the calls below can see nothing but an order stored
    // in the problem.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPORDTYPE, 0), 0);
    int cnt = 0, surplus = 0, gi[4], gp[4], gd[4];
    EXPECT_EQ(ZLMgetorder(env_, lp, &cnt, gi, gp, gd, 4, &surplus), ZLMERR_NO_ORDER);
    // The missing order is reported even though the file name is null too, whereas the device call
    // below reports its null device first.
    EXPECT_EQ(ZLMordwrite(env_, lp, nullptr), ZLMERR_NO_ORDER);
    EXPECT_EQ(ZLMEordwritedev(env_, lp, "x.ord", nullptr), ZLMERR_NULL_POINTER);
    std::remove(path.c_str());
}

}  // namespace
