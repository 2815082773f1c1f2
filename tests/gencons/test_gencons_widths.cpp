// The general-constraint and indicator entries run through one script in
// the three widths: statuses, the lines printed, the data read back, and
// arguments refused with the problem unchanged while the data check is off.
// The 32-bit width is held to the expected transcript and the other two to
// the 32-bit one.
#include <cstdio>
#include <string>
#include <vector>

#include "common/width_script.hpp"
#include "mip/mip_fixture.hpp"
#include "qp/qcp/qconstrs.hpp"

namespace zelmo::miptest {
namespace {

using i64 = long long;

// One row of entry points per width, under common signatures, so that a single script can drive
// all three. Counts and begins are passed in the widest type and narrowed where an entry needs it.
struct gc_width {
    const char* prefix;  // "ZLM", "ZLMS" or "ZLML" (the extended members insert an E)
    int (*abs)(ZLMCENVptr, ZLMLPptr, int, int, const char*);
    // The flag picks the maximum or the minimum entry. The begins are i64 here whatever the width
    // takes.
    int (*minmax)(ZLMCENVptr, ZLMLPptr, bool max, int, int, i64, const i64*, double, const int*, const double*,
                  const char*);
    // After the column y come the number of breakpoints and the breakpoints, then the number of
    // second values, two doubles, the second values and the column x. The two counts decide the
    // form, and with it whether the doubles are the outer slopes or a point on the function.
    int (*pwl)(ZLMCENVptr, ZLMLPptr, int, int, const double*, int, double, double, const double*, int, const char*);
    int (*num)(ZLMCENVptr, ZLMCLPptr, int);
    int (*del)(ZLMCENVptr, ZLMLPptr, int, int, int);
};

// Fits a pair of entries with begins of type Nz to the signature in gc_width. The entries are
// template arguments, so each instance is a plain function whose address can stand in the table.
template <class Nz, auto Min, auto Max>
int minmax_as(ZLMCENVptr e, ZLMLPptr l, bool max, int y, int n, i64 nnz, const i64* beg, double d, const int* ind,
              const double* val, const char* name) {
    // A negative n copies nothing and leaves the vector empty, and data() may then be null. The
    // script's case with n = -1 still expects 1003 for the count, not 1004 for the pointer.
    std::vector<Nz> b;
    if (beg != nullptr)
        for (int k = 0; k < n; ++k) b.push_back(static_cast<Nz>(beg[k]));
    // A null begin array is handed on as null, so that the refusal under test comes from the entry
    // itself.
    const Nz* bp = beg != nullptr ? b.data() : nullptr;
    return max ? Max(e, l, y, n, static_cast<Nz>(nnz), bp, d, ind, val, name)
               : Min(e, l, y, n, static_cast<Nz>(nnz), bp, d, ind, val, name);
}

// The 32-bit width stands first because its log is the one the other two are held to.
const gc_width kGcWidths[] = {
    {"ZLM", ZLMEaddabs, minmax_as<int, ZLMEaddminexpr, ZLMEaddmaxexpr>, ZLMEaddpwl, ZLMEgetnumgconstrs,
     ZLMEdelgconstrs},
    {"ZLMS", ZLMSEaddabs, minmax_as<int, ZLMSEaddminexpr, ZLMSEaddmaxexpr>, ZLMSEaddpwl, ZLMSEgetnumgconstrs,
     ZLMSEdelgconstrs},
    {"ZLML", ZLMLEaddabs, minmax_as<ZLMCNT, ZLMLEaddminexpr, ZLMLEaddmaxexpr>, ZLMLEaddpwl, ZLMLEgetnumgconstrs,
     ZLMLEdelgconstrs},
};

// The same arrangement for the indicator entries. Only the name getter needs an adapter, since its
// size and surplus are the only arguments whose type differs between the rows.
struct ind_width {
    const char* prefix;
    int (*add)(ZLMCENVptr, ZLMLPptr, int, int, int, double, int, const int*, const double*, const char*);
    // The extended form adds the indicator type in front of the name.
    int (*add_ext)(ZLMCENVptr, ZLMLPptr, int, int, int, double, int, const int*, const double*, int, const char*);
    int (*get)(ZLMCENVptr, ZLMCLPptr, int*, int*, int*, double*, char*, int*, double*, int, int*, int);
    int (*get_ext)(ZLMCENVptr, ZLMCLPptr, int*, int*, int*, double*, char*, int*, double*, int, int*, int*, int);
    int (*num)(ZLMCENVptr, ZLMCLPptr);
    int (*index)(ZLMCENVptr, ZLMCLPptr, const char*, int*);
    int (*name)(ZLMCENVptr, ZLMCLPptr, char*, i64, i64*, int);
    // Works on the incumbent, while the next two take a point x and fall back on the incumbent
    // when x is null.
    int (*slack)(ZLMCENVptr, ZLMCLPptr, double*, int, int);
    int (*slack_x)(ZLMCENVptr, ZLMCLPptr, const double*, double*);
    int (*infeas)(ZLMCENVptr, ZLMCLPptr, const double*, double*, int, int);
    int (*del)(ZLMCENVptr, ZLMLPptr, int, int);
};

const ind_width kIndWidths[] = {
    {"ZLM", ZLMaddindconstr, ZLMEaddindconstr, ZLMgetindconstr, ZLMEgetindicator, ZLMgetnumindconstrs,
     ZLMgetindconstrindex,
     [](ZLMCENVptr e, ZLMCLPptr l, char* b, i64 sz, i64* sur, int which) {
         // The start value differs from every surplus in the transcript, so a call that leaves the
         // surplus unwritten would show up in the log as -7.
         int sur32 = -7;
         // A null surplus stays null instead of being replaced by the local, so the entry sees
         // what the script passed.
         const int st = ZLMgetindconstrname(e, l, b, static_cast<int>(sz), sur != nullptr ? &sur32 : nullptr, which);
         // Copied whatever the status is: a size query returns 1207 and its surplus is the answer.
         if (sur != nullptr) *sur = sur32;
         return st;
     },
     ZLMgetindconstrslack, ZLMindconstrslackfromx, ZLMgetindconstrinfeas, ZLMdelindconstrs},
    {"ZLMS", ZLMSaddindconstr, ZLMSEaddindconstr, ZLMSgetindconstr, ZLMSEgetindicator, ZLMSgetnumindconstrs,
     ZLMSgetindconstrindex, ZLMSgetindconstrname, ZLMSgetindconstrslack, ZLMSindconstrslackfromx,
     ZLMSgetindconstrinfeas, ZLMSdelindconstrs},
    {"ZLML", ZLMLaddindconstr, ZLMLEaddindconstr, ZLMLgetindconstr, ZLMLEgetindicator, ZLMLgetnumindconstrs,
     ZLMLgetindconstrindex, ZLMLgetindconstrname, ZLMLgetindconstrslack, ZLMLindconstrslackfromx,
     ZLMLgetindconstrinfeas, ZLMLdelindconstrs},
};

// Six significant digits keep rounding noise out of the transcript, and 1e20 prints as "1e+20".
// The longest such text is well under 32 characters.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The base class supplies note(), compare() and errors_, the text printed since it was last
// cleared. A log line carries a label, the status and, when something was printed, that text after
// a bar.
class GcWidths : public testutil::WidthScript<MipTest> {
protected:
    // Piecewise-linear constraint k as "x->y: (bx,by)... pre/post".
    std::string pwl_text(int k) {
        int y = -1, x = -1, n = 0, surplus = 0;
        double pre = 0, post = 0, bx[8], by[8];
        // The 32-bit getter is used for every width, so a function stored by another width is
        // checked by one and the same reader. There is room for 8 breakpoints; the longest
        // function here has 3 after clean-up.
        const int st = ZLMgetpwl(env_, lp_, k, &y, &x, &pre, &post, &n, bx, by, 8, &surplus);
        // A failure becomes text in the log, where the comparison reports it.
        if (st != 0) return "error " + std::to_string(st);
        std::string s = std::to_string(x) + "->" + std::to_string(y) + ":";
        for (int i = 0; i < n; ++i) s += " (" + num(bx[i]) + "," + num(by[i]) + ")";
        return s + " " + num(pre) + "/" + num(post);
    }
};

// What the 32-bit width answers.
const std::vector<std::string> kGcTranscript = {
    "del kind 9 without store -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "kind 4 1",
    "del kind 4 past -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "del kind 4 -> 0",
    "kind 4 0",
    "abs x = columns -> 1200",
    "abs y = -1 -> 1200",
    "abs -> 0",
    "counts 6..9 0001",
    "min -> 0",
    "max -> 0",
    "min nexpr -1 -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "min nnz -1 -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "min begins down -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "min begin past nnz -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "min column 4 -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "min y 4 -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "min values NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "max begins NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "counts 6..9 0111",
    "pwl points -> 0",
    "pwl slopes -> 0",
    "pwl line -> 0",
    "pwl jump -> 0",
    // The jump's last breakpoint (2, 6.5) lies on the trailing slope but
    // stays: the function may not end in the jump before that slope.
    "0->1: (0,0) (1,2) (2,3) -1/0.5 | 0->1: (0,3) (1,3) -1/2 | 0->1: (1,1) 2/2 | 0->1: (1,0.5) (1,5.5) (2,6.5) 1/1",
    "pwl three equal -> 1213",
    "pwl decreasing -> 1213",
    "pwl jump at the point -> 1213",
    "pwl counts fit no form -> 1213",
    "pwl x = columns -> 1200",
    "pwl breaks NULL -> 1004",
    "pwl second NULL -> 1004",
    "pwl nbreaks -1 -> 1003",
    "counts 6..9 0115",
    "kinds 0,-1,27,3,5 0,0,0,2,0",
    "counts printed nothing -> 0",
    "del kind 27 -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "del kind 0 -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "del end < begin -> 0",
    "del kind 1 -> 1200 | ZELMO Error  1206: ZLMdelgconstrs: 'end' value 0 is greater than -1.\nZELMO Error  1200: Index is outside range of valid values.\n",
    "del kind 9 past -> 1200 | ZELMO Error  1206: ZLMdelgconstrs: 'end' value 5 is greater than 4.\nZELMO Error  1200: Index is outside range of valid values.\n",
    "del kind 9 -> 0",
    "del kind 5 past -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "del kind 5 -> 0",
    "kind 5 0",
    "del kind 3 past -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "del kind 7 and 8 -> 0",
    "counts 6..9 0000",
    "del kind 9 after the store went -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
};

// Runs the script once per width on a new problem. Order matters within it: later lines name
// constraints by the index they got from earlier adds, and the counts sum up everything accepted
// so far.
TEST_F(GcWidths, GeneralConstraintsAgreeInEveryWidth) {
    // Declared outside the loop so that the 32-bit log is still there when the other widths are
    // compared.
    std::vector<std::string> first;
    for (const gc_width& w : kGcWidths) {
        ZLMfreeprob(env_, &lp_);
        lp_ = make_problem();
        std::vector<std::string> log;
        // Writes the counts of kinds 6 to 9 as four adjoining digits, which is readable only while
        // each stays below ten.
        auto counts = [&] {
            log.push_back("counts 6..9 " + std::to_string(w.num(env_, lp_, 6)) + std::to_string(w.num(env_, lp_, 7)) +
                          std::to_string(w.num(env_, lp_, 8)) + std::to_string(w.num(env_, lp_, 9)));
            // Drops any text the counting printed, which would otherwise be attached to the next
            // noted call.
            errors_.clear();
        };
        // The status is an argument of note(), so the call has run and printed before the log line
        // is put together.
        note(log, "del kind 9 without store", w.del(env_, lp_, ZLM_CON_PWL, 0, 0));
        // A quadratic constraint x0^2 <= 4 is counted and deleted as kind 4.
        const int q0[] = {0};
        const double q1[] = {1};
        // Added through the internal function, the same for all widths, since only counting and
        // deleting are compared here.
        ASSERT_EQ(qcp_add_qconstr(raw_env(), raw(), 0, 1, 'L', nullptr, 4, nullptr, q0, q0, q1, nullptr), 0);
        log.push_back("kind 4 " + std::to_string(w.num(env_, lp_, ZLM_CON_QUADRATIC)));
        // One constraint has index 0 only, so 0 to 1 is refused whole and the next line still
        // finds it.
        note(log, "del kind 4 past", w.del(env_, lp_, ZLM_CON_QUADRATIC, 0, 1));
        note(log, "del kind 4", w.del(env_, lp_, ZLM_CON_QUADRATIC, 0, 0));
        log.push_back("kind 4 " + std::to_string(w.num(env_, lp_, ZLM_CON_QUADRATIC)));
        // The absolute value: bad columns refused without a line.
        note(log, "abs x = columns", w.abs(env_, lp_, 1, 4, nullptr));
        note(log, "abs y = -1", w.abs(env_, lp_, -1, 0, nullptr));
        // The count that follows is 0001: an absolute value is stored as a piecewise-linear
        // constraint, so kind 9 grows and kind 6 stays at zero. It takes index 0 there.
        note(log, "abs", w.abs(env_, lp_, 1, 0, nullptr));
        counts();
        // Minimum and maximum: what the store would index with is refused.
        const i64 b01[] = {0, 1}, bdown[] = {2, 1}, bpast[] = {0, 9};
        // The begins {0, 1} split the three entries into x0 and 2 x1 + 3 x2. Column 4 in the bad
        // list is one past the last column of the problem.
        const int ind[] = {0, 1, 2}, bad[] = {0, 1, 4};
        const double val[] = {1, 2, 3};
        note(log, "min", w.minmax(env_, lp_, false, 3, 2, 3, b01, 1e20, ind, val, nullptr));
        note(log, "max", w.minmax(env_, lp_, true, 3, 2, 3, b01, 5, ind, val, "top"));
        note(log, "min nexpr -1", w.minmax(env_, lp_, false, 3, -1, 3, b01, 5, ind, val, nullptr));
        note(log, "min nnz -1", w.minmax(env_, lp_, false, 3, 2, -1, b01, 5, ind, val, nullptr));
        // Begins must not decrease, and none may pass the number of entries: {2, 1} breaks the
        // first rule and {0, 9} with three entries the second.
        note(log, "min begins down", w.minmax(env_, lp_, false, 3, 2, 3, bdown, 5, ind, val, nullptr));
        note(log, "min begin past nnz", w.minmax(env_, lp_, false, 3, 2, 3, bpast, 5, ind, val, nullptr));
        note(log, "min column 4", w.minmax(env_, lp_, false, 3, 2, 3, b01, 5, bad, val, nullptr));
        note(log, "min y 4", w.minmax(env_, lp_, false, 4, 2, 3, b01, 5, ind, val, nullptr));
        note(log, "min values NULL", w.minmax(env_, lp_, false, 3, 2, 3, b01, 5, ind, nullptr, nullptr));
        note(log, "max begins NULL", w.minmax(env_, lp_, true, 3, 2, 3, nullptr, 5, ind, val, nullptr));
        // Gives 0111, so eight refusals have left no trace beside the one minimum and the one
        // maximum.
        counts();
        // Piecewise-linear functions in their three forms.
        const double bx3[] = {0, 1, 2}, by3[] = {0, 2, 3}, bx2[] = {0, 1}, slopes[] = {-1, 0, 2};
        const double same[] = {1, 1, 1}, down[] = {2, 1}, jump[] = {0, 1, 1, 2}, jslopes[] = {1, 1, 5, 1, 1};
        const double two[] = {2};
        // As many second values as breakpoints means points: (0,0), (1,2), (2,3), with slope -1
        // before and 0.5 after.
        note(log, "pwl points", w.pwl(env_, lp_, 1, 3, bx3, 3, -1, 0.5, by3, 0, nullptr));
        // One more second value than breakpoints means slopes, and the two doubles are then a
        // point on the function. Through (0.5, 3) with slope 0 between 0 and 1, both breakpoints
        // get the value 3.
        note(log, "pwl slopes", w.pwl(env_, lp_, 1, 2, bx2, 3, 0.5, 3, slopes, 0, nullptr));
        // No breakpoints and one slope give a straight line, kept as the single point (1, 1) with
        // slope 2 on both sides.
        note(log, "pwl line", w.pwl(env_, lp_, 1, 0, nullptr, 1, 1, 1, two, 0, nullptr));
        // At the repeated breakpoint 1 the slope entry 5 is the height of the jump. From (0.5, 0)
        // with slope 1 the value at 1 is 0.5, then 5.5 after the jump, and 6.5 at 2. The
        // breakpoint at 0 disappears because the slope is 1 on either side of it.
        note(log, "pwl jump", w.pwl(env_, lp_, 1, 4, jump, 5, 0.5, 0, jslopes, 0, nullptr));
        // Starts at 1, as index 0 is the absolute value from above.
        log.push_back(pwl_text(1) + " | " + pwl_text(2) + " | " + pwl_text(3) + " | " + pwl_text(4));
        errors_.clear();
        // A breakpoint may occur twice, for a jump, but not three times.
        note(log, "pwl three equal", w.pwl(env_, lp_, 1, 3, same, 3, 0, 0, by3, 0, nullptr));
        note(log, "pwl decreasing", w.pwl(env_, lp_, 1, 2, down, 2, 0, 0, by3, 0, nullptr));
        // The point given lies at x = 1, where the function has two values, so it cannot fix the
        // height of the pieces.
        note(log, "pwl jump at the point", w.pwl(env_, lp_, 1, 4, jump, 5, 1, 0, jslopes, 0, nullptr));
        // Three breakpoints need three points or four slopes; two values fit neither form.
        note(log, "pwl counts fit no form", w.pwl(env_, lp_, 1, 3, bx3, 2, 0, 0, by3, 0, nullptr));
        note(log, "pwl x = columns", w.pwl(env_, lp_, 1, 3, bx3, 3, 0, 0, by3, 4, nullptr));
        note(log, "pwl breaks NULL", w.pwl(env_, lp_, 1, 3, nullptr, 3, 0, 0, by3, 0, nullptr));
        note(log, "pwl second NULL", w.pwl(env_, lp_, 1, 3, bx3, 3, 0, 0, nullptr, 0, nullptr));
        note(log, "pwl nbreaks -1", w.pwl(env_, lp_, 1, -1, bx3, 0, 0, 0, by3, 0, nullptr));
        // Kind 9 now stands at 5, the absolute value and the four functions accepted.
        counts();
        // Counting and deleting by kind.
        log.push_back("kinds 0,-1,27,3,5 " + std::to_string(w.num(env_, lp_, 0)) + "," +
                      std::to_string(w.num(env_, lp_, -1)) + "," + std::to_string(w.num(env_, lp_, 27)) + "," +
                      std::to_string(w.num(env_, lp_, 3)) + "," + std::to_string(w.num(env_, lp_, 5)));
        // Makes no call: the 0 is a fixed status, and the line serves to show any text left over
        // from the five counts before it.
        note(log, "counts printed nothing", 0);
        note(log, "del kind 27", w.del(env_, lp_, 27, 0, 0));
        note(log, "del kind 0", w.del(env_, lp_, 0, 0, 0));
        note(log, "del end < begin", w.del(env_, lp_, ZLM_CON_PWL, 1, 0));
        // For deletion this kind has no records, so its last index is -1 and even the range 0 to 0
        // is past the end.
        note(log, "del kind 1", w.del(env_, lp_, ZLM_CON_LOWER_BOUND, 0, 0));
        // Five records end at index 4. The refusal prints two lines, the range message and then
        // the general one.
        note(log, "del kind 9 past", w.del(env_, lp_, ZLM_CON_PWL, 0, 5));
        note(log, "del kind 9", w.del(env_, lp_, ZLM_CON_PWL, 0, 4));
        // One set: a range past it is refused before the set worker sees it.
        const int sbeg[] = {0}, smem[] = {0, 1};
        const double swt[] = {1, 2};
        ASSERT_EQ(ZLMaddsos(env_, lp_, 1, 2, "1", sbeg, smem, swt, nullptr), 0);
        note(log, "del kind 5 past", w.del(env_, lp_, ZLM_CON_SOS, 0, 2));
        note(log, "del kind 5", w.del(env_, lp_, ZLM_CON_SOS, 0, 0));
        log.push_back("kind 5 " + std::to_string(w.num(env_, lp_, ZLM_CON_SOS)));
        // The two rows have indices 0 and 1, so the range is refused and the rows stay.
        note(log, "del kind 3 past", w.del(env_, lp_, ZLM_CON_LINEAR, 1, 2));
        // The operands may be evaluated in either order, which is harmless as the kinds are
        // independent. These are the last records, so the store goes with them.
        note(log, "del kind 7 and 8", w.del(env_, lp_, ZLM_CON_MINEXPR, 0, 0) + w.del(env_, lp_, ZLM_CON_MAXEXPR, 0, 0));
        counts();
        // Answers exactly as the very first deletion did, before there was a store.
        note(log, "del kind 9 after the store went", w.del(env_, lp_, ZLM_CON_PWL, 0, 0));
        compare(log, first, w.prefix, kGcTranscript);
    }
}

// What the 32-bit width answers.
const std::vector<std::string> kIndTranscript = {
    "nzcnt -1 -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "indicator 4 -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "indicator -2 -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "column 4 -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "values NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "count 0",
    "add if -> 0",
    "add only-if -> 0",
    "add no indicator -> 0",
    "get 2 -> 0",
    "indvar -1 comp 1 nz 2 sense G type 3",
    "get space 0 -> 1207",
    "surplus -2",
    "get space 1 -> 1207 | ZELMO Error  1207: Insufficient array length.\n",
    "surplus -1",
    "get which 3 -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "get ext which 3 is silent -> 1200",
    "name without names -> 1219 | ZELMO Error  1219: No names exist.\n",
    "index without names -> 1219 | ZELMO Error  1219: No names exist.\n",
    "add named -> 0",
    "name size query -> 1207",
    "surplus -3",
    "name -> 0",
    "i1 surplus 13",
    "name which 4 -> 1200 | ZELMO Error  1206: ZLMgetindconstrname: 'end' value 4 is greater than 3.\nZELMO Error  1200: Index is outside range of valid values.\n",
    "index cap -> 0",
    "at 3",
    "index none -> 1210",
    "slack from x -> 0",
    "infeas -> 0",
    "slack -1,0.5,-1,1e+20 infeas 1,0,0,0",
    "slack from x -> 0",
    "infeas -> 0",
    "slack 1e+20,1e+20,-1,-1 infeas 0,-0.501,0,1",
    "slack from x out NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "slack from x without x or incumbent -> 3023 | ZELMO Error  3023: Integer feasible solution values are unavailable.\n",
    "slack without an incumbent -> 3023 | ZELMO Error  3023: Integer feasible solution values are unavailable.\n",
    "infeas without x or incumbent -> 3023 | ZELMO Error  3023: Integer feasible solution values are unavailable.\n",
    "slack range -> 1200 | ZELMO Error  1206: ZLMgetindconstrslack: 'end' value 4 is greater than 3.\nZELMO Error  1200: Index is outside range of valid values.\n",
    "slack out NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "infeas range -> 1200 | ZELMO Error  1206: ZLMgetindconstrinfeas: 'end' value 4 is greater than 3.\nZELMO Error  1200: Index is outside range of valid values.\n",
    "infeas out NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "del 2..1 -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "del 0..4 -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "del 0..1 -> 0",
    "count 2",
};

// Walks each width through refusals, adds, reads, names, slacks and deletion. The constraint
// numbers are fixed by the order of the adds: 0 to 2 are unnamed and 3 is "cap".
TEST_F(GcWidths, IndicatorsAgreeInEveryWidth) {
    std::vector<std::string> first;
    for (const ind_width& w : kIndWidths) {
        ZLMfreeprob(env_, &lp_);
        lp_ = make_problem();
        std::vector<std::string> log;
        const int c0[] = {0}, c3[] = {0, 1, 2}, bad[] = {0, 4};
        // The zero in the middle of v3 is not stored: the constraint added with three entries
        // reads back with two.
        const double two[] = {2}, one[] = {1}, v3[] = {1, 0, 3};
        // Refused with the problem unchanged.
        note(log, "nzcnt -1", w.add(env_, lp_, 3, 0, -1, 3, 'L', c0, two, nullptr));
        note(log, "indicator 4", w.add(env_, lp_, 4, 0, 1, 3, 'L', c0, two, nullptr));
        // -1 is accepted as no indicator, so -2 is the first negative value to be refused.
        note(log, "indicator -2", w.add(env_, lp_, -2, 0, 1, 3, 'L', c0, two, nullptr));
        note(log, "column 4", w.add(env_, lp_, 3, 0, 2, 3, 'L', bad, v3, nullptr));
        note(log, "values NULL", w.add(env_, lp_, 3, 0, 1, 3, 'L', c0, nullptr, nullptr));
        // Five refused adds must leave the count at 0.
        log.push_back("count " + std::to_string(w.num(env_, lp_)));
        // 0: if x3 then 2 x0 <= 3; 1: x3 only if x0 <= 2.5; 2: no indicator.
        note(log, "add if", w.add(env_, lp_, 3, 0, 1, 3, 'L', c0, two, nullptr));
        note(log, "add only-if", w.add_ext(env_, lp_, 3, 0, 1, 2.5, 'L', c0, one, ZLM_INDICATOR_ONLYIF, nullptr));
        note(log, "add no indicator", w.add_ext(env_, lp_, -1, 1, 3, 1, 'G', c3, v3, ZLM_INDICATOR_IFANDONLYIF, nullptr));
        {
            // Every output starts at -9, a value that no expected line contains, so one left
            // unwritten shows in the log.
            int indvar = -9, comp = -9, nz = -9, surplus = -9, type = -9, li[4];
            double rhs = 0, lv[4];
            char sense = 0;
            note(log, "get 2", w.get_ext(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, li, lv, 4, &surplus, &type, 2));
            log.push_back("indvar " + std::to_string(indvar) + " comp " + std::to_string(comp) + " nz " +
                          std::to_string(nz) + " sense " + sense + " type " + std::to_string(type));
            // No space and no arrays is a size query: 1207 without a printed line, and a surplus
            // of 0 - 2 = -2.
            note(log, "get space 0",
                 w.get(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, nullptr, nullptr, 0, &surplus, 2));
            log.push_back("surplus " + std::to_string(surplus));
            // Space for one of two entries is a real shortage: the same status, but printed, with
            // surplus 1 - 2 = -1.
            note(log, "get space 1", w.get(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, li, lv, 1, &surplus, 2));
            log.push_back("surplus " + std::to_string(surplus));
            note(log, "get which 3", w.get(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, li, lv, 4, &surplus, 3));
            // The extended getter returns the same status as the plain one but prints nothing.
            note(log, "get ext which 3 is silent",
                 w.get_ext(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, li, lv, 4, &surplus, &type, 3));
        }
        // Names appear with the first named constraint.
        {
            char buf[16];
            i64 surplus = 0;
            int at = -1;
            note(log, "name without names", w.name(env_, lp_, buf, 16, &surplus, 0));
            note(log, "index without names", w.index(env_, lp_, "i1", &at));
            // This add makes the name table, so constraint 0 answers to "i1" from here on.
            note(log, "add named", w.add(env_, lp_, 3, 1, 1, 3, 'E', c0, two, "cap"));
            // "i1" and its terminating null need three characters: with no space the surplus is
            // -3, and with 16 it is 13.
            note(log, "name size query", w.name(env_, lp_, nullptr, 0, &surplus, 0));
            log.push_back("surplus " + std::to_string(surplus));
            note(log, "name", w.name(env_, lp_, buf, 16, &surplus, 0));
            log.push_back(std::string(buf) + " surplus " + std::to_string(surplus));
            // The named add brought the number of constraints to four, so 4 is the first index out
            // of range.
            note(log, "name which 4", w.name(env_, lp_, buf, 16, &surplus, 4));
            note(log, "index cap", w.index(env_, lp_, "cap", &at));
            log.push_back("at " + std::to_string(at));
            note(log, "index none", w.index(env_, lp_, "zz", &at));
        }
        // Slacks and infeasibilities at two points: x3 at 1 and at 0.
        const double on[] = {2, 0, 0, 1}, off[] = {2, 0, 0, 0};
        for (const double* x : {on, off}) {
            // Filled with -9 so that a slot the call skips is visible in the log.
            double s[4] = {-9, -9, -9, -9}, f[4] = {-9, -9, -9, -9};
            note(log, "slack from x", w.slack_x(env_, lp_, x, s));
            note(log, "infeas", w.infeas(env_, lp_, x, f, 0, 3));
            log.push_back("slack " + num(s[0]) + "," + num(s[1]) + "," + num(s[2]) + "," + num(s[3]) + " infeas " +
                          num(f[0]) + "," + num(f[1]) + "," + num(f[2]) + "," + num(f[3]));
        }
        {
            double s[4];
            // The problem has not been solved, so the entries that need an incumbent answer 3023.
            note(log, "slack from x out NULL", w.slack_x(env_, lp_, on, nullptr));
            note(log, "slack from x without x or incumbent", w.slack_x(env_, lp_, nullptr, s));
            note(log, "slack without an incumbent", w.slack(env_, lp_, s, 0, 3));
            note(log, "infeas without x or incumbent", w.infeas(env_, lp_, nullptr, s, 0, 3));
            // The range and the output pointer are checked before the incumbent: these calls
            // answer 1200 and 1004 although there is no solution either.
            note(log, "slack range", w.slack(env_, lp_, s, 0, 4));
            note(log, "slack out NULL", w.slack(env_, lp_, nullptr, 0, 3));
            note(log, "infeas range", w.infeas(env_, lp_, on, s, 0, 4));
            note(log, "infeas out NULL", w.infeas(env_, lp_, on, nullptr, 0, 3));
        }
        // Here end below begin is an error, unlike deletion by kind, where such a range is empty
        // and succeeds.
        note(log, "del 2..1", w.del(env_, lp_, 2, 1));
        // Refused as a whole, so the next deletion still finds all four constraints and leaves 4 -
        // 2 = 2.
        note(log, "del 0..4", w.del(env_, lp_, 0, 4));
        note(log, "del 0..1", w.del(env_, lp_, 0, 1));
        log.push_back("count " + std::to_string(w.num(env_, lp_)));
        compare(log, first, w.prefix, kIndTranscript);
    }
}

}  // namespace
}  // namespace zelmo::miptest
