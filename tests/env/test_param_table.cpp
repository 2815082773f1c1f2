// The parameter table as built: every row of the source table, both names of
// every visible parameter, and the defaults a fresh environment holds.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_param_support.hpp"

namespace zelmo {
namespace {

using param_test::ParamEnv;

// The public header and the table come from one source.
static_assert(ZLM_PARAM_ADVIND == 1001 && ZLMPARAM_Advance == 1001);
// Both spellings are checked during compilation, so a header that disagrees with these numbers
// stops the build before a test can run.
static_assert(ZLM_PARAM_SCRIND == 1035 && ZLMPARAM_ScreenOutput == 1035);
static_assert(ZLM_PARAM_NETDISPLAY == 5005 && ZLMPARAM_Network_Display == 5005);
// A hidden parameter that keeps a public number but no name look-up.
static_assert(ZLM_PARAM_EPLIN == 2068);

// The limits and the default stay text, because the source may hold words such as LMAX there,
// which number() translates, and string defaults keep their quotes.
struct source_row {
    int id;
    std::string type, block, access, old_name, new_name, def, min, max;
};

std::vector<source_row> read_source() {
    std::vector<source_row> rows;
    // A source file that cannot be opened yields no rows and no message here. The caller's check
    // for 400 rows is what catches it.
    std::ifstream in(std::string(ZELMO_SOURCE_DIR) + "/src/env/params/parameters.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream cols(line);
        std::string col;
        while (std::getline(cols, col, '\t')) f.push_back(col);
        // The tab-separated fields are taken in the order of the members of source_row. An
        // identifier that does not start with a number makes std::stoi throw, which gtest reports
        // as a failed test.
        rows.push_back({std::stoi(f[0]), f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
    }
    return rows;
}

// Turns a limit or an integer default into a number. The words stand for fixed values, for example
// "threads" for 2100000000 and "none" for 0, and other text is parsed as a number. One long double
// serves int, 64-bit and double parameters, and the caller casts it to the type at hand.
long double number(const std::string& text) {
    if (text == "LMAX") return 9223372036800000000.0L;
    if (text == "-LMAX") return -9223372036800000000.0L;
    if (text == "threads") return 2100000000.0L;
    if (text == "none") return 0.0L;
    return std::strtold(text.c_str(), nullptr);
}

TEST(ParamTable, CountsByTypeAndVisibility) {
    int count = 0;
    const param_descriptor* const* all = param_table_all(&count);
    // This is fatal because the checks below index the table by this count. The entry just past it
    // must be the null pointer that the walks in the other tests stop at.
    ASSERT_EQ(count, 400);
    EXPECT_EQ(all[count], nullptr);
    std::map<int, int> by_type, visible_by_type;
    for (int i = 0; i < count; ++i) {
        ++by_type[param_type_of(all[i])];
        if (!param_hidden(all[i])) ++visible_by_type[param_type_of(all[i])];
        if (i > 0) {
            // The strict comparison rules out a repeated identifier as well as a wrong order.
            EXPECT_LT(all[i - 1]->id, all[i]->id);
        }
    }
    // The four totals add up to the 400 rows: 261 + 46 + 84 + 9. The visible ones below add up to
    // 176, the number the test of both names counts again.
    EXPECT_EQ(by_type[kParamTypeInt], 261);
    EXPECT_EQ(by_type[kParamTypeLong], 46);
    EXPECT_EQ(by_type[kParamTypeDouble], 84);
    EXPECT_EQ(by_type[kParamTypeString], 9);
    EXPECT_EQ(visible_by_type[kParamTypeInt], 106);
    EXPECT_EQ(visible_by_type[kParamTypeLong], 21);
    EXPECT_EQ(visible_by_type[kParamTypeDouble], 44);
    EXPECT_EQ(visible_by_type[kParamTypeString], 5);
}

// Each row of the source, read independently of the generator, against the
// descriptor and the information a fresh environment gives.
TEST_F(ParamEnv, EveryRowMatchesItsSource) {
    const std::vector<source_row> rows = read_source();
    ASSERT_EQ(rows.size(), 400u);
    // Both maps are read with at(), which throws on a word they lack. A new type or block name in
    // the source therefore fails the test and is not taken for some default.
    static const std::map<std::string, int> kType = {
        {"int", kParamTypeInt}, {"long", kParamTypeLong}, {"double", kParamTypeDouble}, {"string", kParamTypeString}};
    static const std::map<std::string, int> kBlock = {{"general", kParamGeneral}, {"mip", kParamMip},
                                                      {"barrier", kParamBarrier}, {"quadratic", kParamQuadratic},
                                                      {"network", kParamNetwork}, {"benders", kParamBenders}};
    for (const source_row& r : rows) {
        SCOPED_TRACE(r.id);
        const param_descriptor* d = param_find(r.id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(param_type_of(d), kType.at(r.type));
        EXPECT_EQ(d->block, kBlock.at(r.block));
        // Any access word other than "visible" counts as hidden.
        EXPECT_EQ(param_hidden(d), r.access != "visible");
        ASSERT_EQ(param_block_is_default(env, r.id), 1);
        switch (param_type_of(d)) {
            case kParamTypeInt: {
                int def, lo, hi;
                // The check is fatal because the three variables have no value until the call
                // succeeds. The last comparison of the case ties the current value of the fresh
                // environment to the reported default.
                ASSERT_EQ(param_info_int(env, r.id, &def, &lo, &hi), 0);
                EXPECT_EQ(def, static_cast<int>(number(r.def)));
                EXPECT_EQ(lo, static_cast<int>(number(r.min)));
                EXPECT_EQ(hi, static_cast<int>(number(r.max)));
                EXPECT_EQ(param_int(env, r.id), def);
                break;
            }
            case kParamTypeLong: {
                std::int64_t def, lo, hi;
                ASSERT_EQ(param_info_long(env, r.id, &def, &lo, &hi), 0);
                // The default is parsed as an integer and so never passes through floating point.
                // strtoll would read the word LMAX as 0, so its digits are put in its place first.
                EXPECT_EQ(def, std::strtoll(r.def == "LMAX" ? "9223372036800000000" : r.def.c_str(), nullptr, 10));
                EXPECT_EQ(static_cast<long double>(lo), number(r.min));
                EXPECT_EQ(static_cast<long double>(hi), number(r.max));
                EXPECT_EQ(param_long(env, r.id), def);
                break;
            }
            case kParamTypeDouble: {
                double def, lo, hi;
                ASSERT_EQ(param_info_dbl(env, r.id, &def, &lo, &hi), 0);
                // strtod gives the double nearest to the written text, so the comparison can be
                // exact and needs no tolerance.
                EXPECT_EQ(def, std::strtod(r.def.c_str(), nullptr));
                EXPECT_EQ(lo, static_cast<double>(number(r.min)));
                EXPECT_EQ(hi, static_cast<double>(number(r.max)));
                EXPECT_EQ(param_dbl(env, r.id), def);
                break;
            }
            default: {
                char def[kParamStrSize];
                ASSERT_EQ(param_info_str(env, r.id, def), 0);
                // The source writes string defaults inside quotes, so the quotes are added to the
                // reported value before comparing. An empty default must then stand in the source
                // as two quotes.
                EXPECT_EQ('"' + std::string(def) + '"', r.def);
                EXPECT_STREQ(param_str(env, r.id), def);
            }
        }
    }
}

TEST_F(ParamEnv, BothNamesResolveForEveryVisibleParameter) {
    int visible = 0;
    for (const param_descriptor* const* p = param_table_all(nullptr); *p != nullptr; ++p) {
        const param_descriptor* d = *p;
        if (param_hidden(d)) continue;
        ++visible;
        SCOPED_TRACE(d->old_name);
        int id = 0;
        // The old name goes through one entry point and the new name through the other, and both
        // must lead to the same number.
        ASSERT_EQ(ZLMgetparamnum(handle(), d->old_name, &id), 0);
        EXPECT_EQ(id, d->id);
        // Without this reset the second look-up could pass on the number the first one left
        // behind.
        id = 0;
        ASSERT_EQ(ZLMSgetparamnum(handle(), d->new_name, &id), 0);
        EXPECT_EQ(id, d->id);
        char name[ZLM_STR_PARAM_MAX];
        // The way back from a number gives the old name, whichever of the two names was used to
        // find it.
        ASSERT_EQ(ZLMLgetparamname(handle(), d->id, name), 0);
        EXPECT_STREQ(name, d->old_name);
    }
    EXPECT_EQ(visible, 176);
    // No look-up in the loop may have written a message to the error channel, even one that
    // returned 0.
    EXPECT_EQ(errors, "");
}

TEST_F(ParamEnv, HiddenParametersHaveNoNames) {
    for (const param_descriptor* const* p = param_table_all(nullptr); *p != nullptr; ++p) {
        if (!param_hidden(*p)) continue;
        // The buffer starts with a text so that the empty result proves the call wrote to it.
        // Asking for the name of a hidden parameter is no error: the status is 0 and the name is
        // empty.
        char name[ZLM_STR_PARAM_MAX] = "x";
        EXPECT_EQ(ZLMgetparamname(handle(), (*p)->id, name), 0);
        EXPECT_STREQ(name, "");
    }
    int id = 0;
    // The public number of a hidden parameter is not a name the look-up knows.
    EXPECT_EQ(param_id_by_name(env, "ZLM_PARAM_EPLIN", &id), ZLMERR_BAD_PARAM_NAME);
}

TEST_F(ParamEnv, LookupsThatFail) {
    struct {
        const char* name;
        int code;
    } names[] = {
        {"zlmparam_ScreenOutput", ZLMERR_BAD_PARAM_NAME},  // prefix is case-sensitive: old index
        {"ZLMPARAM_screenoutput", ZLMERR_BAD_PARAM_NAME},
        {"ZLM_PARAM_NOSUCH", ZLMERR_BAD_PARAM_NAME},
        {"", ZLMERR_BAD_PARAM_NAME},
    };
    for (auto c : names) {
        // A failed look-up must leave the output alone, so it starts at a value that is no
        // parameter number. The types below are checked in the same way.
        int id = -7;
        EXPECT_EQ(param_id_by_name(env, c.name, &id), c.code) << c.name;
        EXPECT_EQ(id, -7);
    }
    // None of these numbers has a row. Several lie right beside numbers in use, where an index
    // that is off by one would give a neighbour's type.
    for (int gap : {1011, 1012, 1036, 1000, 5006, 999}) {
        int type = -7;
        EXPECT_EQ(param_type_by_id(env, gap, &type), ZLMERR_BAD_PARAM_NUM) << gap;
        EXPECT_EQ(type, -7);
    }
    // A valid name is looked up after all the failures, to show that the name look-up still works
    // on this environment.
    int id = 0;
    EXPECT_EQ(param_id_by_name(env, "ZLM_PARAM_SCRIND", &id), 0);
    EXPECT_EQ(id, 1035);
}

// The look-up by id answers exactly what a scan of the table answers, for
// every id in and around the numbers in use and at the ends of the int range.
TEST(ParamTable, FindByIdAgreesWithAScanOfTheTable) {
    int count = 0;
    const param_descriptor* const* all = param_table_all(&count);
    // The scan is the plain reference the faster look-up is held against. It returns the
    // descriptor itself, so the comparison below is of pointers and also catches a look-up that
    // lands on the wrong row.
    auto scan = [&](int id) -> const param_descriptor* {
        for (int r = 0; r < count; ++r)
            if (all[r]->id == id) return all[r];
        return nullptr;
    };
    // The two ends of the int range matter to a look-up that computes an index from the id, where
    // a subtraction could overflow. The loop adds the 5200 ids from 900 to 6099.
    std::vector<int> ids = {INT_MIN, -1, 0, 1, 999, 1000, 5999, 6000, 6001, 99999, INT_MAX};
    for (int id = 900; id < 6100; ++id) ids.push_back(id);
    int found = 0;
    for (int id : ids) {
        const param_descriptor* d = param_find(id);
        EXPECT_EQ(d, scan(id)) << id;
        found += d != nullptr;
    }
    // This holds only while each parameter's id is met once. 999, 1000, 5999, 6000 and 6001 stand
    // in the list and in the loop, so a row with one of those numbers would be counted twice.
    EXPECT_EQ(found, count);
}

// The information functions report the values the readers of these rows are
// written for: a default they do not expect switches a subsystem off (root
// tasks at -1) or refuses every factor (a size cap of 0).
TEST_F(ParamEnv, InformationOfRowsWithTheirOwnValues) {
    constexpr double kLmax = 9223372036800000000.0;  // exact in a double
    struct {
        int id;
        int type;
        // One double type serves all three kinds. The int and 64-bit values in this table are
        // exact in a double, so they can be compared without a tolerance.
        double def, lo, hi;
    } cases[] = {
        {2149, ZLM_PARAMTYPE_INT, 0, -1, 4},  // root task level; 0 reads as 3
        {1121, ZLM_PARAMTYPE_INT, 10, 2, 2100000000},
        {1122, ZLM_PARAMTYPE_INT, 1, 0, 2},
        {1123, ZLM_PARAMTYPE_INT, 0, 0, 1},
        {2161, ZLM_PARAMTYPE_INT, -1, -1, 2},
        {2162, ZLM_PARAMTYPE_INT, 1, 0, 1},
        {2166, ZLM_PARAMTYPE_LONG, 16, 1, kLmax},
        {2167, ZLM_PARAMTYPE_LONG, kLmax, 1, kLmax},
        {2169, ZLM_PARAMTYPE_DOUBLE, 0.05, 1e-6, 1e75},
        {2171, ZLM_PARAMTYPE_DOUBLE, 0, 0, 1e75},
        {2172, ZLM_PARAMTYPE_DOUBLE, 0, 0, 1e75},
        {2176, ZLM_PARAMTYPE_LONG, 0, 0, kLmax},
        {3021, ZLM_PARAMTYPE_DOUBLE, 1e75, 0, 1e75},
        {3024, ZLM_PARAMTYPE_INT, 0, 0, 1},
        {3025, ZLM_PARAMTYPE_DOUBLE, 0, 0, 1},
        {3036, ZLM_PARAMTYPE_INT, 0, 0, 2},
        {2192, ZLM_PARAMTYPE_INT, 1, -30, 30},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.id);
        // None of the expected values is -7, so a value that was never filled in fails its
        // comparison.
        double def = -7, lo = -7, hi = -7;
        if (c.type == ZLM_PARAMTYPE_INT) {
            int d, l, h;
            ASSERT_EQ(ZLMinfointparam(handle(), c.id, &d, &l, &h), 0);
            def = d, lo = l, hi = h;
        } else if (c.type == ZLM_PARAMTYPE_LONG) {
            ZLMLONG d, l, h;
            ASSERT_EQ(ZLMinfolongparam(handle(), c.id, &d, &l, &h), 0);
            // A 64-bit value is converted only after the call. The limit used here,
            // 9223372036800000000, comes through the conversion unchanged.
            def = static_cast<double>(d), lo = static_cast<double>(l), hi = static_cast<double>(h);
        } else {
            ASSERT_EQ(ZLMinfodblparam(handle(), c.id, &def, &lo, &hi), 0);
        }
        EXPECT_EQ(def, c.def);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
}

TEST_F(ParamEnv, TypesAsTheApiAnswers) {
    struct {
        int id;
        int type;
    } cases[] = {{1001, ZLM_PARAMTYPE_INT}, {1014, ZLM_PARAMTYPE_DOUBLE}, {1064, ZLM_PARAMTYPE_STRING},
                 {1020, ZLM_PARAMTYPE_LONG}, {1043, ZLM_PARAMTYPE_INT}};
    for (auto c : cases) {
        // Each query starts from 0 so that it cannot pass on the previous answer. 1043 is included
        // because a parameter that prints without a name must still report its type.
        int type = 0;
        EXPECT_EQ(ZLMgetparamtype(handle(), c.id, &type), 0);
        EXPECT_EQ(type, c.type) << c.id;
    }
    int type = -7;
    EXPECT_EQ(ZLMgetparamtype(handle(), 1011, &type), ZLMERR_BAD_PARAM_NUM);
    EXPECT_EQ(type, -7);
    // The API call reports a failure in two ways, by its return code and by a line on the error
    // channel. The search accepts other text around that line.
    EXPECT_NE(errors.find("ZELMO Error  1013: Bad parameter number to ZELMO parameter routine.\n"),
              std::string::npos);
}

}  // namespace
}  // namespace zelmo
