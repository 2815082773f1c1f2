// The MPS reader's RHS, RANGES and BOUNDS sections.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/mps/mps_reader.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Turns the lines of three sections into right-hand sides, ranges, row senses, column bounds and
// column types held in the shared mps_reader. RHS and RANGES lines pass through scan_rim_line,
// which leaves its fields in the reader's buffers, and then go straight into the row arrays.
// Bounds are first gathered per set in work arrays, and close_set copies them to the reader for
// the first set only. rim_sets decides for all three sections which set is in use; lines of later
// sets are still parsed and their names looked up. The row and column names must be loaded
// beforehand, since fields are resolved with rows.find and cols.find.
constexpr double kInf = 1e20;

// Fields of a data line up to the first one that begins with "$".
int count_fields(const mps_reader& r) {
    int n = 0;
    // The class table is indexed by byte, and a plain char above 127 could give a negative index.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(r.line);
    // The second inner loop has no test for the terminator, so it relies on cls[0] lacking
    // kMpsNameChar.
    for (;;) {
        while (*p != 0 && !(r.cls[*p] & kMpsNameChar)) ++p;
        if (*p == 0 || *p == '$') return n;
        ++n;
        while (r.cls[*p] & kMpsNameChar) ++p;
    }
}

// Judges by the first nonblank character alone: "-x" passes, while "inf" and an empty rest do not.
bool looks_numeric(const char* p) {
    while (*p != '\0' && mps_is_blank(static_cast<unsigned char>(*p))) ++p;
    return (*p >= '0' && *p <= '9') || *p == '.' || *p == '+' || *p == '-';
}

// The line holds (row, value) pairs only: its first field is a row and the
// next field a number.
bool blank_set_name(const mps_reader& r, const char* after_first) {
    // Both tests are needed because a set may share its name with a row. In "R1 R1 5" the first
    // field is a row, but the next one is not a number, so R1 is still taken as the set name.
    return (r.rows.find(r.f1) >= 0 || std::strcmp(r.f1, r.objname) == 0) && looks_numeric(after_first);
}

// Scans set name, row, value and the optional second row and value. Files
// in the fixed-column layout may leave the set name blank: a line with an
// even number of fields holds only (row, value) pairs.
bool scan_rim_line(mps_reader& r) {
    // The buffers outlive the line, and the returns for a single pair do not fill these two;
    // without the reset they would keep the second pair of an earlier line.
    r.f4[0] = r.v2[0] = '\0';
    if (r.fixed) {
        r.fixed_name(4, 12, r.f1);
        r.fixed_name(14, 22, r.f2);
        const char* q = mps_scan_short_name(r.env, r.from_col(22), r.v1, r.cls, r.lineno, &r.trunc);
        // A second pair exists only if the line reaches past offset 39 and the scan of the first
        // number stopped by then. A longer number would otherwise have its tail read as a row
        // name.
        if (r.len <= 39 || q > r.line + 39) return false;
        r.fixed_name(39, 47, r.f4);
        mps_scan_short_name(r.env, r.from_col(47), r.v2, r.cls, r.lineno, &r.trunc);
        return r.f4[0] != '\0';
    }
    const char* p = mps_scan_name(r.env, r.line, r.f1, r.cls, r.lineno, &r.trunc);
    // Example: "R1 5 R2 7" has four fields, R1 is a known row and "5" looks numeric. Scanning
    // restarts at the line's beginning with an empty set name, giving f2 = R1, v1 = 5, f4 = R2, v2
    // = 7.
    if (count_fields(r) % 2 == 0 && blank_set_name(r, p)) {
        p = r.line;
        r.f1[0] = '\0';
    }
    p = mps_scan_name(r.env, p, r.f2, r.cls, r.lineno, &r.trunc);
    p = mps_scan_short_name(r.env, p, r.v1, r.cls, r.lineno, &r.trunc);
    const char* rest = p;
    while (*rest != '\0' && mps_is_blank(static_cast<unsigned char>(*rest))) ++rest;
    // Anything nonblank here counts as a second pair, even a trailing "$" comment; the callers
    // drop that one when they see f4 begin with "$".
    if (*rest == '\0') return false;
    p = mps_scan_name(r.env, p, r.f4, r.cls, r.lineno, &r.trunc);
    mps_scan_short_name(r.env, p, r.v2, r.cls, r.lineno, &r.trunc);
    return true;
}

// Set bookkeeping shared by RHS, RANGES and BOUNDS: the first set is used,
// its name may not come back after another set.
struct rim_sets {
    char current[kMpsNameSize] = "";
    // Tells "no line yet" apart from a blank set name, which would otherwise equal the initial
    // empty current.
    bool any = false;
    int count = 0;
    // 0, or the printed error; *first tells whether the line is in the first set.
    int enter(mps_reader& r, const char* setname, char* used, const char* section, const char* label,
              bool* first) {
        // Only a change of name needs work. With sets A, B, A the third change meets the name
        // stored in used and ends in error 1447.
        if (!any || std::strcmp(setname, current) != 0) {
            if (!any) {
                std::strcpy(used, setname);
                if (r.info) mps_info(r.env, "Selected %-10s name:  %.255s\n", label, setname);
            } else if (std::strcmp(setname, used) == 0) {
                return err_print(r.env, 1447, r.ln(), section, setname);
            }
            std::strcpy(current, setname);
            any = true;
            ++count;
        }
        *first = std::strcmp(current, used) == 0;
        return 0;
    }
};

}  // namespace

int mps_read_rhs(mps_reader& r) {
    if (!r.at("RHS")) {
        // A missing section is only a warning: the right-hand sides keep the values they had on
        // entry.
        mps_warn(r.env, "Warning, line %lld:  %s section missing or out of order.\n", r.ln(), "RHS");
        return 0;
    }
    rim_sets sets;
    while (r.next_data_line()) {
        const bool second = scan_rim_line(r);
        bool first = false;
        int st = sets.enter(r, r.f1, r.rhsname, "RHS", "RHS", &first);
        if (st != 0) return st;
        for (int pair = 0; pair < (second ? 2 : 1); ++pair) {
            const char* row = pair == 0 ? r.f2 : r.f4;
            const char* text = pair == 0 ? r.v1 : r.v2;
            // A "$" in the row position starts a comment, so the rest of the line is dropped.
            if (row[0] == '$') break;
            if (text[0] == '\0') r.empty_field = true;
            double v = 0.0;
            // Parsed before the set is looked at, so a malformed number is an error in an unused
            // set too.
            if ((st = mps_parse_number(r.env, text, r.cls, r.lineno, &v)) != 0) return st;
            const int i = r.rows.find(row);
            if (i < 0) {
                // The objective is known by objname and not by an index in rows, so a failed
                // lookup is an error only for other names. Its right-hand side is the negated
                // constant: 10 on the line gives objconst = -10.
                if (std::strcmp(row, r.objname) != 0)
                    return mps_report_name_error(r.env, 1448, row, r.lineno);
                r.objconst = -v;
            } else if (first) {
                // A row repeated within the first set simply takes the last value, unlike in
                // RANGES, where a repeat is an error.
                r.rhs.p[i] = v;
            }
        }
    }
    return r.stream_status;
}

int mps_read_ranges(mps_reader& r) {
    if (!r.at("RANGES")) {
        // The section is optional, so one of these headers in its place means it is absent; any
        // other header is error 1473.
        static const char* const kNext[] = {"BOUNDS", "QMATRIX", "QCMATRIX",   "QUADOBJ", "PWLNAM",
                                            "PWLCON", "SOS",     "INDICATORS", "ENDATA"};
        if (r.at_end()) return r.stream_status;
        for (const char* h : kNext)
            if (r.at(h)) return 0;
        return err_print(r.env, 1473, r.ln());
    }
    rim_sets sets;
    while (r.next_data_line()) {
        const bool second = scan_rim_line(r);
        bool first = false;
        int st = sets.enter(r, r.f1, r.rngname, "RANGES", "range", &first);
        if (st != 0) return st;
        for (int pair = 0; pair < (second ? 2 : 1); ++pair) {
            const char* row = pair == 0 ? r.f2 : r.f4;
            const char* text = pair == 0 ? r.v1 : r.v2;
            if (row[0] == '$') break;
            if (text[0] == '\0') r.empty_field = true;
            double v = 0.0;
            if ((st = mps_parse_number(r.env, text, r.cls, r.lineno, &v)) != 0) return st;
            const int i = r.rows.find(row);
            if (i < 0) {
                if (std::strcmp(row, r.objname) != 0)
                    return mps_report_name_error(r.env, 1448, row, r.lineno);
                mps_warn(r.env, "Warning:  Objective coefficient in %s section ignored.\n", "RANGES");
                // Unlike the free-row case below, a second pair on the same line is still handled.
                continue;
            }
            if (!first) continue;
            // A reference, because the sense is both tested and changed to 'R' below.
            char& s = r.sense.p[i];
            if (s == 'N') {
                mps_warn(r.env, "Warning:  %s '%.255s' value for free row '%.255s' ignored.\n", "RANGES",
                         r.f1, row);
                break;  // the rest of the line is not read
            }
            // The 'R' set by an earlier entry marks the row as done, so a second range for it is
            // caught here.
            if (s == 'R') return err_print(r.env, 1444, "RANGES", r.f1, row);
            // User cuts and lazy constraints hold a sense and a right-hand
            // side only: a range on one could be neither kept nor written.
            if (i >= r.n_ord) return err_print(r.env, 1438, r.ln());
            // The sign gives the direction from the right-hand side, so the row lies between rhs
            // and rhs + rng. With rhs 10, a range of 4 gives 10 to 14 for 'G' and -4, thus 6 to
            // 10, for 'L'; other senses keep the sign as read. This must come before the sense is
            // overwritten.
            r.rng.p[i] = s == 'G' ? std::fabs(v) : s == 'L' ? -std::fabs(v) : v;
            s = 'R';
            ++r.nranged;
        }
    }
    return r.stream_status;
}

// ---------------------------------------------------------------- BOUNDS

namespace {

// These bits record that a line gave the bound, which the value cannot show: an explicit LO of 0
// equals the default.
constexpr unsigned char kLowerGiven = 1;
constexpr unsigned char kUpperGiven = 2;

// Counts every warning but lets only the first kMpsWarnLimit be printed; summary reports the
// excess. Since next() counts as it tests, call it once per warning and only after the other
// conditions hold.
struct warn_counter {
    std::int64_t n = 0;
    bool next() { return n++ < kMpsWarnLimit; }
    void summary(zlmenv* env, const char* format) {
        if (n > kMpsWarnLimit) mps_warn(env, format, static_cast<long long>(n - kMpsWarnLimit));
    }
};

// Bounds of the set being read, one entry per column. mps_read_bounds allocates and frees the
// arrays, and reset_set must fill them before each set.
struct bound_work {
    double* lb = nullptr;
    double* ub = nullptr;
    unsigned char* flags = nullptr;
};

void reset_set(bound_work& w, int n) {
    for (int j = 0; j < n; ++j) {
        w.lb[j] = 0.0;
        w.ub[j] = kInf;
        w.flags[j] = 0;
    }
}

// Rules 1-3 after the lines of one set, and for the first set the column
// bounds and the integer rules 4-7.
void close_set(mps_reader& r, bound_work& w, const char* setname, bool first) {
    const int n = r.ncols();
    warn_counter free_w, minus_w, fixed_w, semi_w;
    for (int j = 0; j < n; ++j) {
        const char* name = r.cols.get(j);
        const unsigned char f = w.flags[j];
        // FR sets both bits and so gives no warning here; MI without an upper bound does.
        if (w.lb[j] <= -kInf && !(f & kUpperGiven)) {
            if (free_w.next())
                mps_warn(r.env, "Warning:  Column '%s' in bound '%s' is Free.\n", name, setname);
        }
        if (!(f & kLowerGiven)) {
            // The default lower bound of 0 would lie above a negative upper bound. A lone UP of -5
            // therefore becomes -1e20 to -5, while a lone UP of 0 leaves the column fixed at 0.
            if (w.ub[j] < 0.0) {
                w.lb[j] = -kInf;
                if (minus_w.next())
                    mps_warn(r.env,
                             "Warning:  Lower bound on column '%s' in bound '%s'\n"
                             "          changed to minus infinity.\n",
                             name, setname);
            } else if (w.ub[j] == 0.0) {
                if (fixed_w.next())
                    mps_warn(r.env, "Warning:  Column '%s' in bound '%s' is Fixed.\n", name, setname);
            }
        }
        // A lone SC of 10 gives 1 to 10; an upper bound of 0 is left alone.
        if (r.ctype.p[j] == 'S' && !(f & kLowerGiven) && std::fabs(w.ub[j]) > 1e-10) {
            w.lb[j] = 1.0;
            if (semi_w.next())
                mps_warn(r.env,
                         "Warning:  Lower bound of 1.0 assumed for semi-continuous column \n"
                         "          '%s' in bound '%s'\n",
                         name, setname);
        }
    }
    free_w.summary(r.env, "%lld Column-free warnings not printed.\n");
    minus_w.summary(r.env, "%lld Minus-infinity warnings not printed.\n");
    fixed_w.summary(r.env, "%lld Column-fixed warnings not printed.\n");
    semi_w.summary(r.env, "%lld semi-continuous bound warnings not printed.\n");
    // Later sets yield only the warnings above; their bounds and types never reach the reader.
    if (!first) return;
    warn_counter integral_w;
    auto fractional = [](double v) {
        // The shift before floor absorbs rounding: 2.99999999995 gives a tiny negative remainder
        // and passes as integral, while 2.5 leaves 0.5.
        const double frac = v - std::floor(v + 1e-10);
        return frac > 1e-10 && frac < 0.9999999999;
    };
    for (int j = 0; j < n; ++j) {
        r.lb.p[j] = w.lb[j];
        r.ub.p[j] = w.ub[j];
        char& t = r.ctype.p[j];
        if (t != 'B' && t != 'I' && t != 'N') continue;
        const unsigned char f = w.flags[j];
        for (int side = 0; side < 2; ++side) {
            const bool given = side == 0 ? (f & kLowerGiven) : (f & kUpperGiven);
            const double v = side == 0 ? w.lb[j] : w.ub[j];
            if (given && std::fabs(v) < kInf && fractional(v) && integral_w.next())
                mps_warn(r.env, "Warning:  Non-integral bound value %g for integer column '%.255s'.\n", v,
                         r.cols.get(j));
        }
        // Type follows the bounds: UI with 1 and no lower bound ends as 'B', while an upper bound
        // of 5 makes a 'B' column 'I'. 'N' is exempt because it also records the semi-continuous
        // property.
        if (t != 'N' && (f & kUpperGiven)) {
            if (std::fabs(w.ub[j] - 1.0) > 1e-10)
                t = 'I';
            else if (w.lb[j] == 0.0)
                t = 'B';
        }
        // Catches what the upper test leaves: FX at 1 has the right upper bound, but its lower
        // bound of 1 makes the column 'I'.
        if (t != 'N' && (f & kLowerGiven)) {
            if (w.lb[j] != 0.0 || std::fabs(w.ub[j] - 1.0) > 1e-10) t = 'I';
        }
        // The work array starts at kInf, so a binary column without an upper bound line has just
        // had its limit of 1 overwritten.
        if (t == 'B') r.ub.p[j] = 1.0;
    }
    integral_w.summary(r.env, "%lld Bound-integrality warnings not printed.\n");
}

// Each side of a column may be given once per set, and codes that fix both sides need both still
// open. The type code must already be in upper case, and column types change only when first is
// true.
int apply_bound(mps_reader& r, bound_work& w, int j, const char* type, double v, bool first) {
    unsigned char& f = w.flags[j];
    char& t = r.ctype.p[j];
    const auto is = [&](const char* code) {
        return type[0] == code[0] && type[1] == code[1] && type[2] == '\0';
    };
    if (is("UP")) {
        if (f & kUpperGiven) return mps_report_name_error(r.env, 1458, nullptr, r.lineno);
        w.ub[j] = v;
        f |= kUpperGiven;
    } else if (is("LO")) {
        if (f & kLowerGiven) return mps_report_name_error(r.env, 1459, nullptr, r.lineno);
        w.lb[j] = v;
        f |= kLowerGiven;
    } else if (is("FX")) {
        if (f & (kLowerGiven | kUpperGiven)) return mps_report_name_error(r.env, 1454, nullptr, r.lineno);
        w.lb[j] = w.ub[j] = v;
        f |= kLowerGiven | kUpperGiven;
    } else if (is("FR")) {
        if (f & (kLowerGiven | kUpperGiven)) return mps_report_name_error(r.env, 1455, nullptr, r.lineno);
        w.lb[j] = -kInf;
        w.ub[j] = kInf;
        f |= kLowerGiven | kUpperGiven;
    } else if (is("MI")) {
        if (f & kLowerGiven) return mps_report_name_error(r.env, 1459, nullptr, r.lineno);
        w.lb[j] = -kInf;
        f |= kLowerGiven;
    } else if (is("PL")) {
        if (f & kUpperGiven) return mps_report_name_error(r.env, 1458, nullptr, r.lineno);
        w.ub[j] = kInf;
        f |= kUpperGiven;
    } else if (is("BV")) {
        if (f & (kLowerGiven | kUpperGiven)) return mps_report_name_error(r.env, 1456, nullptr, r.lineno);
        w.lb[j] = 0.0;
        w.ub[j] = 1.0;
        f |= kLowerGiven | kUpperGiven;
        if (first) t = 'B';
    } else if (is("LI")) {
        if (f & kLowerGiven) return mps_report_name_error(r.env, 1459, nullptr, r.lineno);
        w.lb[j] = v;
        f |= kLowerGiven;
        // Together with the SC branch this makes the order irrelevant: LI then SC, or SC then LI,
        // both end in 'N'.
        if (first) t = t == 'S' ? 'N' : 'I';
    } else if (is("UI")) {
        if (f & kUpperGiven) return mps_report_name_error(r.env, 1458, nullptr, r.lineno);
        w.ub[j] = v;
        f |= kUpperGiven;
        if (first) t = 'I';
    } else if (is("SC")) {
        if (f & kUpperGiven) return mps_report_name_error(r.env, 1458, nullptr, r.lineno);
        w.ub[j] = v;
        f |= kUpperGiven;
        if (first) t = (t == 'I' || t == 'B') ? 'N' : 'S';
    } else {
        return err_print(r.env, 1457, r.ln(), type);
    }
    return 0;
}

bool takes_value(const char* type) {
    static const char* const kTypes[] = {"UP", "LO", "FX", "UI", "LI", "SC"};
    for (const char* t : kTypes)
        if (type[0] == t[0] && type[1] == t[1] && type[2] == '\0') return true;
    return false;
}

}  // namespace

int mps_read_bounds(mps_reader& r) {
    const int n = r.ncols();
    // Done before the header test, because without a BOUNDS section the function returns early and
    // close_set never runs.
    for (int j = 0; j < n; ++j)
        if (r.ctype.p[j] == 'B') r.ub.p[j] = 1.0;
    if (!r.at("BOUNDS")) {
        static const char* const kNext[] = {"QMATRIX", "QCMATRIX", "QUADOBJ",    "PWLNAM",
                                            "PWLCON",  "SOS",      "INDICATORS", "ENDATA"};
        if (r.at_end()) return r.stream_status;
        for (const char* h : kNext)
            if (r.at(h)) return 0;
        return err_print(r.env, 1475, r.ln());
    }
    bound_work w;
    // At least one element is requested, so a model without columns does not depend on how a
    // zero-size request is answered.
    w.lb = static_cast<double*>(mem_alloc(r.a, static_cast<std::uint64_t>(n > 0 ? n : 1) * sizeof(double)));
    w.ub = static_cast<double*>(mem_alloc(r.a, static_cast<std::uint64_t>(n > 0 ? n : 1) * sizeof(double)));
    w.flags = static_cast<unsigned char*>(mem_alloc(r.a, static_cast<std::uint64_t>(n > 0 ? n : 1)));
    int st = (w.lb && w.ub && w.flags) ? 0 : kErrNoMemoryMps;
    rim_sets sets;
    char setname[kMpsNameSize] = "";
    // Needed beside setname because a blank set name is valid and equals the initial value.
    bool in_set = false;
    bool first = false;
    while (st == 0 && r.next_data_line()) {
        if (r.fixed) {
            r.fixed_name(1, 3, r.f1);
            r.fixed_name(4, 12, r.f2);
            r.fixed_name(14, 22, r.f3);
            mps_scan_short_name(r.env, r.from_col(22), r.v1, r.cls, r.lineno, &r.trunc);
        } else {
            const char* p = mps_scan_code(r.env, r.line, r.f1, r.cls, r.lineno, &r.trunc);
            // A blank set name (fixed-column files): one field fewer than
            // the type needs.
            const char type[3] = {mps_upper(r.f1[0]), r.f1[0] != '\0' ? mps_upper(r.f1[1]) : '\0', '\0'};
            p = mps_scan_name(r.env, p, r.f2, r.cls, r.lineno, &r.trunc);
            // "UP X1 4" has three fields where UP needs four, and X1 is a known column, so it
            // moves to f3 and the set name becomes blank. p already stands behind X1, so the next
            // scan reads 4.
            if (count_fields(r) == (takes_value(type) ? 3 : 2) && r.cols.find(r.f2) >= 0) {
                std::strcpy(r.f3, r.f2);
                r.f2[0] = '\0';
            } else {
                p = mps_scan_name(r.env, p, r.f3, r.cls, r.lineno, &r.trunc);
            }
            mps_scan_short_name(r.env, p, r.v1, r.cls, r.lineno, &r.trunc);
        }
        // Skipped before the set bookkeeping, so a commented line cannot open a new set.
        if (r.f3[0] == '$') continue;
        if (!in_set || std::strcmp(r.f2, setname) != 0) {
            // The old set must be closed before enter changes first and before reset_set clears
            // its bounds.
            if (in_set) close_set(r, w, setname, first);
            if ((st = sets.enter(r, r.f2, r.bndname, "BOUNDS", "bound", &first)) != 0) break;
            std::strcpy(setname, r.f2);
            reset_set(w, n);
            in_set = true;
        }
        double v = 0.0;
        if ((st = mps_parse_number(r.env, r.v1, r.cls, r.lineno, &v)) != 0) break;
        if (r.f1[0] == '\0') {
            st = err_print(r.env, 1460, r.ln());
            break;
        }
        const int j = r.cols.find(r.f3);
        if (j < 0) {
            st = mps_report_name_error(r.env, 1449, r.f3, r.lineno);
            break;
        }
        // Files may use lower-case codes, but takes_value and apply_bound compare with upper case.
        // The check for an empty code above ensures that f1[1] is at worst the terminator.
        r.f1[0] = mps_upper(r.f1[0]);
        r.f1[1] = mps_upper(r.f1[1]);
        if (r.v1[0] == '\0' && takes_value(r.f1)) r.empty_field = true;
        st = apply_bound(r, w, j, r.f1, v, first);
    }
    if (st == 0) st = r.stream_status;
    // No following line closes the last set, so it is closed here, and only if reading succeeded.
    if (st == 0 && in_set) close_set(r, w, setname, first);
    // Errors inside the loop break instead of returning so that they reach these frees.
    mem_free(r.a, w.lb);
    mem_free(r.a, w.ub);
    mem_free(r.a, w.flags);
    if (st != 0) return st;
    if (sets.count > 1)
        mps_warn(r.env, "Warning:  More than one bound set specified. Only the first set is used.\n");
    // RANGES has to come before BOUNDS; finding its header now is error 1474.
    if (r.at("RANGES")) return err_print(r.env, 1474, r.ln());
    return 0;
}

}  // namespace zelmo
