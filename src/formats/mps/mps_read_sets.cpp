// The MPS reader's SOS, quadratic (QMATRIX, QUADOBJ, QCMATRIX), INDICATORS
// and piecewise-linear (PWLNAM, PWLCON) sections.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/mps/mps_reader.hpp"
#include "formats/reader_arrays.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Scratch array through the allocator that frees itself.
template <class T>
struct scratch {
    mem_allocator* a;
    T* p = nullptr;
    scratch(mem_allocator* alloc, std::int64_t n) : a(alloc) {
        // At least one element is requested, so a null p means that the allocation failed and not
        // that n was 0. The elements are left uninitialised.
        p = static_cast<T*>(mem_alloc(a, static_cast<std::uint64_t>(n > 0 ? n : 1) * sizeof(T)));
    }
    ~scratch() {
        if (p != nullptr) mem_free(a, p);
    }
    // The destructor frees p, so a copy would free the same block twice.
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
};

// After an SOS section: default names for unnamed sets, repeated names
// reported, default weights for sets without weights.
int finish_sos(mps_reader& r) {
    const std::int64_t nsets = r.sostype.n;
    if (nsets == 0) return 0;
    mps_name_pool& old = r.sosnames;
    // The index over the names as read lets the loop below test each generated name against the
    // names that the file itself uses.
    int st = old.build_index(r.a);
    if (st != 0) return st;
    mps_name_pool named;
    long long k = 0;
    char buf[32];
    for (std::int64_t s = 0; s < nsets; ++s) {
        const char* n = old.get(s);
        // A leading '$' marks an unnamed set, since mps_read_sos stores such a placeholder for an
        // empty name field. A name in the file that begins with '$' is replaced as well.
        if (n[0] == '$') {
            // k keeps counting across the sets, so generated names cannot collide with one
            // another, and find rules out the names from the file. The sets unnamed, "s1", unnamed
            // become "s2", "s1", "s3".
            do std::snprintf(buf, sizeof buf, "s%lld", ++k);
            while (old.find(buf) >= 0);
            n = buf;
        }
        if ((st = named.add(r.a, n, 100, 1700)) != 0) {
            named.release(r.a);
            return st;
        }
    }
    old.release(r.a);
    // The assignment copies the pointers, so the reader owns the memory from here on and named
    // must not be released. The old pool is freed before this because its pointers are
    // overwritten.
    r.sosnames = named;
    if ((st = r.sosnames.build_index(r.a)) != 0) return st;
    int repeats = 0;
    // find yields the first of equal names, so a set that gets back a position other than its own
    // repeats an earlier one. It keeps its name, and only the first five are reported.
    for (std::int64_t s = 0; s < nsets; ++s)
        if (r.sosnames.find(r.sosnames.get(s)) != s && repeats++ < 5)
            mps_warn(r.env, "%s '%s' repeats.\n", "SOS", r.sosnames.get(s));
    // Default weights are announced for the first five sets only, as the
    // LP reader does: a file of many unweighted sets must not flood the log.
    int defaults = 0;
    for (std::int64_t s = 0; s < nsets; ++s) {
        const std::int64_t b = r.sosbeg.p[s];
        // sosbeg has no closing entry, so the last set ends at the member count.
        const std::int64_t e = s + 1 < nsets ? r.sosbeg.p[s + 1] : r.sosind.n;
        bool zero = true;
        for (std::int64_t m = b; m < e; ++m)
            if (std::fabs(r.soswt.p[m]) > 1e-13) zero = false;
        // A single weight above 1e-13 in size keeps the whole set as written, its zeros included.
        if (!zero || e == b) continue;
        // The weights restart at 1 in each set: members at positions 4 to 6 get 1, 2 and 3.
        for (std::int64_t m = b; m < e; ++m) r.soswt.p[m] = static_cast<double>(m - b + 1);
        if (defaults++ < 5) mps_warn(r.env, "Default weights 1, 2,... generated for set '%.255s'\n", r.sosnames.get(s));
    }
    if (defaults > 5) mps_warn(r.env, "Default weight warnings in excess of 5 not printed.\n");
    return 0;
}

}  // namespace

// Columns 2 and 3 decide what a line is: if both are blank it adds a member to the set opened
// last, otherwise it opens a set. sosnames, sostype and sosbeg grow together by one per set,
// sosind and soswt by one per member.
int mps_read_sos(mps_reader& r) {
    if (!r.at("SOS")) return 0;
    std::int64_t warnings = 0;  // this section's own count of warnings
    int st = 0;
    while (st == 0 && r.next_data_line()) {
        // The second and third characters are read next, so a shorter line has to be refused
        // first.
        if (r.len < 3) {
            st = err_print(r.env, 3301, r.ln());
            break;
        }
        const unsigned char b2 = static_cast<unsigned char>(r.line[1]);
        const unsigned char b3 = static_cast<unsigned char>(r.line[2]);
        const char* p = r.len > 4 ? r.line + 4 : "";
        if (mps_is_blank(b2) && mps_is_blank(b3)) {
            p = mps_scan_name(r.env, p, r.f1, r.cls, r.lineno, &warnings);
            const int j = r.cols.find(r.f1);
            // An unknown variable costs only its own line. The count runs on past the limit so
            // that the number of unprinted warnings can be given at the end.
            if (j < 0) {
                if (warnings++ < kMpsWarnLimit)
                    mps_warn(r.env, "Warning, line %lld: '%.255s' is not a variable.\n", r.ln(), r.f1);
                continue;
            }
            // A member line before the first set line has no set to belong to.
            if (r.sostype.n == 0) {
                st = err_print(r.env, 3301, r.ln());
                break;
            }
            mps_scan_short_name(r.env, p, r.v1, r.cls, r.lineno, &warnings);
            double w = 0.0;
            // An empty weight is read as 0. If no weight of the set differs from 0, finish_sos
            // numbers the members instead.
            if (r.v1[0] == '\0') r.empty_field = true;
            if ((st = mps_parse_number(r.env, r.v1, r.cls, r.lineno, &w)) != 0) break;
            if ((st = r.sosind.push(r.a, j, kNzThreshold, kNzStep, kLongLimit)) != 0) break;
            st = r.soswt.push(r.a, w, kNzThreshold, kNzStep, kLongLimit);
        } else {
            if (mps_upper(static_cast<char>(b2)) != 'S' || (b3 != '1' && b3 != '2')) {
                st = err_print(r.env, 1442, r.ln(), static_cast<char>(b2), static_cast<char>(b3));
                break;
            }
            mps_scan_name(r.env, p, r.f1, r.cls, r.lineno, &warnings);
            st = r.sosnames.add(r.a, r.f1[0] != '\0' ? r.f1 : "$$$$$$$$$$$", 100, 1700);
            if (st == 0) st = r.sostype.push(r.a, static_cast<char>(b3), kRowThreshold, kRowStep, kIntLimit);
            // The start is the number of members read so far, so sets with 3 and 2 members start
            // at 0 and 3.
            if (st == 0) st = r.sosbeg.push(r.a, r.sosind.n, kRowThreshold, kRowStep, kIntLimit);
        }
    }
    // The loop can also end because the stream failed, which only stream_status tells.
    if (st == 0) st = r.stream_status;
    if (st != 0) return st;
    if (warnings > kMpsWarnLimit)
        mps_warn(r.env, "%lld warnings not printed.\n", static_cast<long long>(warnings - kMpsWarnLimit));
    // Set lines without a single accepted member count as no sets, so types, starts and names are
    // dropped together.
    if (r.sosind.n == 0) {
        r.sostype.n = r.sosbeg.n = 0;
        r.sosnames.release(r.a);
        return 0;
    }
    return finish_sos(r);
}

// ---------------------------------------------------------------- quadratic sections

namespace {

struct q_entry {
    int col;
    int row;
    double val;
};

// Ordering by column and then row puts the entries of a column side by side and makes repeated
// pairs neighbours.
bool q_less(const q_entry& x, const q_entry& y) {
    return x.col != y.col ? x.col < y.col : x.row < y.row;
}

// Builds the column form of the objective from triplets, reordering e in place. A repeated pair is
// an error here, unlike in QCMATRIX, where symmetric sums it. The check comes before the
// allocations, so its return leaves nothing to free.
int install_objective(mps_reader& r, q_entry* e, std::int64_t n) {
    std::stable_sort(e, e + n, q_less);
    for (std::int64_t k = 1; k < n; ++k)
        if (e[k].col == e[k - 1].col && e[k].row == e[k - 1].row)
            return err_print(r.env, 5011, r.cols.get(e[k].row), r.cols.get(e[k].col));
    if (n > 2100000000) return 1433;
    const int nc = r.ncols();
    auto* beg = static_cast<std::int64_t*>(mem_alloc(r.a, static_cast<std::uint64_t>(nc > 0 ? nc : 1) * 8));
    auto* cnt = static_cast<int*>(mem_calloc(r.a, static_cast<std::uint64_t>(nc > 0 ? nc : 1), sizeof(int)));
    auto* ind = static_cast<int*>(mem_alloc(r.a, static_cast<std::uint64_t>(n > 0 ? n : 1) * sizeof(int)));
    auto* val =
        static_cast<double*>(mem_alloc(r.a, static_cast<std::uint64_t>(n > 0 ? n : 1) * sizeof(double)));
    // The reader's present arrays stay untouched until the four new ones exist, so a failure frees
    // just those obtained here.
    if (!beg || !cnt || !ind || !val) {
        for (void* p : {static_cast<void*>(beg), static_cast<void*>(cnt), static_cast<void*>(ind),
                        static_cast<void*>(val)})
            if (p != nullptr) mem_free(r.a, p);
        return kErrNoMemoryMps;
    }
    // The sort has already grouped the entries by column, so indices and values are copied
    // straight through and only the counts need collecting.
    for (std::int64_t k = 0; k < n; ++k) {
        ++cnt[e[k].col];
        ind[k] = e[k].row;
        val[k] = e[k].val;
    }
    // Column starts are the running sum of the counts: counts 2, 0, 1 give starts 0, 2, 2, an
    // empty column sharing the start of its successor.
    std::int64_t at = 0;
    for (int j = 0; j < nc; ++j) {
        beg[j] = at;
        at += cnt[j];
    }
    // A later section replaces an earlier one.
    for (void* p : {static_cast<void*>(r.qmatbeg), static_cast<void*>(r.qmatcnt),
                    static_cast<void*>(r.qmatind), static_cast<void*>(r.qmatval)})
        if (p != nullptr) mem_free(r.a, p);
    r.qmatbeg = beg;
    r.qmatcnt = cnt;
    r.qmatind = ind;
    r.qmatval = val;
    r.qnz = n;
    return 0;
}

// The entries of a QCMATRIX section form a symmetric matrix.
bool symmetric(q_entry* e, std::int64_t n) {
    // Both the sort and the summing overwrite e, which is why the caller passes a copy.
    std::stable_sort(e, e + n, q_less);
    // Sum repeated pairs first.
    std::int64_t m = 0;
    // m never passes k, so compacting in place cannot overwrite an entry that is still to be read.
    for (std::int64_t k = 0; k < n; ++k) {
        if (m > 0 && e[m - 1].col == e[k].col && e[m - 1].row == e[k].row)
            e[m - 1].val += e[k].val;
        else
            e[m++] = e[k];
    }
    for (std::int64_t k = 0; k < m; ++k) {
        if (e[k].row == e[k].col) continue;
        // The key swaps row and column, so the entry for column 3, row 1 looks for column 1, row
        // 3. Diagonal entries are their own mirror and were skipped.
        const q_entry key{e[k].row, e[k].col, 0.0};
        const q_entry* hit = std::lower_bound(e, e + m, key, q_less);
        // Values are compared exactly, without a tolerance, and an entry with the value 0 needs
        // its mirror in the file too.
        if (hit == e + m || hit->col != key.col || hit->row != key.row || hit->val != e[k].val) return false;
    }
    return true;
}

}  // namespace

int mps_read_quad_section(mps_reader& r) {
    // A header that is neither of these two is handled as an objective whose lines give both
    // triangles themselves.
    const bool qc = r.at("QCMATRIX");
    const bool mirror = r.at("QUADOBJ");
    const char* p = r.line;
    while (*p != '\0' && !mps_is_blank(static_cast<unsigned char>(*p))) ++p;
    mps_scan_name(r.env, p, r.f1, r.cls, r.lineno, &r.trunc);
    int qrow = -1;
    if (qc) {
        if (r.f1[0] == '\0') return err_print(r.env, 1486, r.ln());
        qrow = r.rows.find(r.f1);
        if (qrow < 0) return mps_report_name_error(r.env, 1448, r.f1, r.lineno);
        // Only ordinary rows can take a quadratic part; the positions from n_ord on are user cuts
        // and lazy constraints.
        if (qrow >= r.n_ord) return err_print(r.env, 1605, r.ln());
        for (std::int64_t k = 0; k < r.qc_row.n; ++k)
            if (r.qc_row.p[k] == qrow) return err_print(r.env, 1445, r.f1);
    } else if (r.f1[0] != '\0') {
        mps_warn(r.env, "Warning:  Line %lld row name ignored\n", r.ln());
    }
    mps_vec<q_entry> entries;
    std::int64_t warnings = 0;
    int st = 0;
    while (st == 0 && r.next_data_line()) {
        p = mps_scan_name(r.env, r.line, r.f1, r.cls, r.lineno, &r.trunc);
        p = mps_scan_name(r.env, p, r.f2, r.cls, r.lineno, &r.trunc);
        mps_scan_short_name(r.env, p, r.v1, r.cls, r.lineno, &r.trunc);
        const int c1 = r.cols.find(r.f1);
        // The second name is looked up only if the first is known, so the warning names the first
        // unknown one.
        const int c2 = c1 >= 0 ? r.cols.find(r.f2) : -1;
        if (c1 < 0 || c2 < 0) {
            if (warnings++ < kMpsWarnLimit)
                mps_warn(r.env, "Warning, line %lld:  '%s' is not a variable.\n", r.ln(),
                         c1 < 0 ? r.f1 : r.f2);
            continue;
        }
        if (r.v1[0] == '\0') r.empty_field = true;
        double v = 0.0;
        if ((st = mps_parse_number(r.env, r.v1, r.cls, r.lineno, &v)) != 0) break;
        if ((st = entries.push(r.a, q_entry{c2, c1, v}, kNzThreshold, kNzStep, kLongLimit)) != 0) break;
        // QUADOBJ gives one triangle, so the other is added here. A diagonal entry must not be
        // doubled, since install_objective refuses repeated pairs; for the same reason a file that
        // lists both x y and y x under QUADOBJ fails.
        if (mirror && c1 != c2) st = entries.push(r.a, q_entry{c1, c2, v}, kNzThreshold, kNzStep, kLongLimit);
    }
    if (st == 0) st = r.stream_status;
    if (st == 0 && warnings > kMpsWarnLimit)
        mps_warn(r.env, "%lld quadratic matrix warnings not printed.\n",
                 static_cast<long long>(warnings - kMpsWarnLimit));
    if (st == 0 && entries.n > 2100000000) st = 1433;
    if (st == 0 && !qc) st = install_objective(r, entries.p, entries.n);
    if (st == 0 && qc) {
        // Keep the entries as written; the symmetry test works on a copy.
        scratch<q_entry> copy(r.a, entries.n);
        if (copy.p == nullptr) {
            st = kErrNoMemoryMps;
        } else {
            if (entries.n > 0)
                std::memcpy(copy.p, entries.p, static_cast<std::size_t>(entries.n) * sizeof(q_entry));
            if (!symmetric(copy.p, entries.n)) st = err_print(r.env, 5012);
        }
        // The leading 0 is pushed once, before the first constraint. Sections with 4 and 2 entries
        // then give 0, 4, 6, and constraint k covers the entries from qc_beg[k] up to qc_beg[k +
        // 1].
        if (st == 0 && r.qc_beg.n == 0) st = r.qc_beg.push(r.a, 0, 16, 1024, kIntLimit);
        for (std::int64_t k = 0; st == 0 && k < entries.n; ++k) {
            st = r.qc_i.push(r.a, entries.p[k].row, kNzThreshold, kNzStep, kLongLimit);
            if (st == 0) st = r.qc_j.push(r.a, entries.p[k].col, kNzThreshold, kNzStep, kLongLimit);
            if (st == 0) st = r.qc_v.push(r.a, entries.p[k].val, kNzThreshold, kNzStep, kLongLimit);
        }
        if (st == 0) st = r.qc_row.push(r.a, qrow, 16, 1024, kIntLimit);
        if (st == 0) st = r.qc_beg.push(r.a, r.qc_i.n, 16, 1024, kIntLimit);
    }
    // Errors inside the loop leave it by break and not by return, so that the entries are freed
    // here on each path.
    entries.release(r.a);
    return st;
}

// ---------------------------------------------------------------- INDICATORS

int mps_read_indicators(mps_reader& r) {
    if (!r.at("INDICATORS")) return 0;
    const int m = r.nrows();
    r.indcol = static_cast<int*>(mem_alloc(r.a, static_cast<std::uint64_t>(m > 0 ? m : 1) * sizeof(int)));
    r.indtype = static_cast<int*>(mem_calloc(r.a, static_cast<std::uint64_t>(m > 0 ? m : 1), sizeof(int)));
    if (r.indcol == nullptr || r.indtype == nullptr) return kErrNoMemoryMps;
    // The marker has to differ from -1, which is stored below for an indicator line that names no
    // column.
    for (int i = 0; i < m; ++i) r.indcol[i] = kNoIndicator;
    while (r.next_data_line()) {
        const char* p = mps_scan_code(r.env, r.line, r.f1, r.cls, r.lineno, &r.trunc);
        p = mps_scan_name(r.env, p, r.f2, r.cls, r.lineno, &r.trunc);
        p = mps_scan_name(r.env, p, r.f3, r.cls, r.lineno, &r.trunc);
        mps_scan_short_name(r.env, p, r.v1, r.cls, r.lineno, &r.trunc);
        if (r.f3[0] == '$') continue;
        // With four fields the third is the column and the fourth the value. With three, as in "IF
        // c1 1", the third is the value and no column is named.
        const char* value = r.v1;
        if (r.v1[0] == '\0') {
            value = r.f3;
            r.f4[0] = '\0';
        } else {
            std::strcpy(r.f4, r.f3);
        }
        int type = 0;
        if (std::strcmp(r.f1, "IF") == 0)
            type = 1;
        else if (std::strcmp(r.f1, "OI") == 0)
            type = 2;
        else if (std::strcmp(r.f1, "FF") == 0)
            type = 3;
        else
            return err_print(r.env, 1439, r.ln());
        double v = 0.0;
        if (value[0] == '\0') r.empty_field = true;
        int st = mps_parse_number(r.env, value, r.cls, r.lineno, &v);
        if (st != 0) return st;
        // The sign carries the value: IF with 1 gives type 1, IF with 0 gives -1. An empty value
        // is read as 0 and so negates too.
        if (std::fabs(v) <= 1e-10)
            type = -type;
        else if (!(std::fabs(v - 1.0) <= 1e-10))
            return err_print(r.env, 1439, r.ln());
        const int i = r.rows.find(r.f2);
        // Quadratic rows cannot have an indicator. The test sees the QCMATRIX sections read up to
        // this point.
        for (std::int64_t k = 0; i >= 0 && k < r.qc_row.n; ++k)
            if (r.qc_row.p[k] == i) return err_print(r.env, 1605, r.ln());
        if (i < 0) {
            if (std::strcmp(r.f2, r.objname) == 0) return err_print(r.env, 1439, r.ln());
            return mps_report_name_error(r.env, 1448, r.f2, r.lineno);
        }
        if (r.sense.p[i] == 'R' || r.sense.p[i] == 'N' || i >= r.n_ord) return err_print(r.env, 1439, r.ln());
        // The marker still in place shows that the row has had no indicator line yet; a second one
        // is refused.
        if (r.indcol[i] != kNoIndicator) return err_print(r.env, 1445, r.f2);
        int j = -1;
        if (r.f4[0] != '\0') {
            j = r.cols.find(r.f4);
            if (j < 0) return mps_report_name_error(r.env, 1449, r.f4, r.lineno);
        }
        r.indcol[i] = j;
        r.indtype[i] = type;
        ++r.nind;
    }
    return r.stream_status;
}

// ---------------------------------------------------------------- PWLNAM, PWLCON

namespace {

// The name is held as an offset because the pool's store can move while it grows.
struct pwl_point {
    std::int64_t name;  // offset into the point-name pool
    double x;
    double y;
    std::int64_t seq;
};

}  // namespace

int mps_read_pwl(mps_reader& r) {
    if (!r.at("PWLNAM")) return 0;
    mps_vec<pwl_read_record> recs;
    int st = 0;
    while (st == 0 && r.next_data_line()) {
        const char* p = mps_scan_name(r.env, r.line, r.f1, r.cls, r.lineno, &r.trunc);
        p = mps_scan_name(r.env, p, r.f2, r.cls, r.lineno, &r.trunc);
        p = mps_scan_name(r.env, p, r.f3, r.cls, r.lineno, &r.trunc);
        p = mps_scan_short_name(r.env, p, r.v1, r.cls, r.lineno, &r.trunc);
        mps_scan_short_name(r.env, p, r.v2, r.cls, r.lineno, &r.trunc);
        // Value initialisation leaves a record that gets no points with a count of 0 and null
        // arrays.
        pwl_read_record rec{};
        std::strcpy(rec.name, r.f1);
        std::strcpy(rec.y_name, r.f2);
        std::strcpy(rec.x_name, r.f3);
        if (r.v1[0] == '\0' || r.v2[0] == '\0') r.empty_field = true;
        if ((st = mps_parse_number(r.env, r.v1, r.cls, r.lineno, &rec.slope_before)) != 0) break;
        if ((st = mps_parse_number(r.env, r.v2, r.cls, r.lineno, &rec.slope_after)) != 0) break;
        // The sort below keeps positions as int, so the count is held to 2^30.
        if (recs.n >= (std::int64_t{1} << 30)) {
            st = kErrNoMemoryMps;
            break;
        }
        st = recs.push(r.a, rec, 1024, 1 << 30, kLongLimit);
    }
    if (st == 0) st = r.stream_status;
    const std::int64_t n = recs.n;
    // Sorting positions instead of records gives a name lookup while the records keep their file
    // order.
    scratch<int> order(r.a, n);
    if (st == 0 && order.p == nullptr) st = kErrNoMemoryMps;
    if (st == 0) {
        for (std::int64_t k = 0; k < n; ++k) order.p[k] = static_cast<int>(k);
        std::stable_sort(order.p, order.p + n,
                         [&](int a, int b) { return std::strcmp(recs.p[a].name, recs.p[b].name) < 0; });
        for (std::int64_t k = 1; k < n && st == 0; ++k)
            if (std::strcmp(recs.p[order.p[k]].name, recs.p[order.p[k - 1]].name) == 0) {
                mps_errline(r.env, "Error: duplicate piecewise liner expression name %s.\n",
                            recs.p[order.p[k]].name);
                st = 1445;
            }
    }
    // Stays false if no PWLCON section follows; the records are then freed at the end and none are
    // handed over.
    bool have_points = false;
    if (st == 0 && r.at("PWLCON")) {
        have_points = true;
        mps_name_pool names;
        mps_vec<pwl_point> pts;
        while (st == 0 && r.next_data_line()) {
            const char* p = mps_scan_name(r.env, r.line, r.f1, r.cls, r.lineno, &r.trunc);
            p = mps_scan_short_name(r.env, p, r.v1, r.cls, r.lineno, &r.trunc);
            mps_scan_short_name(r.env, p, r.v2, r.cls, r.lineno, &r.trunc);
            // The offset is taken before names.add, while store.n still is the place where this
            // name will begin.
            pwl_point pt{names.store.n, 0.0, 0.0, pts.n};
            if (r.v1[0] == '\0' || r.v2[0] == '\0') r.empty_field = true;
            if ((st = mps_parse_number(r.env, r.v1, r.cls, r.lineno, &pt.x)) != 0) break;
            if ((st = mps_parse_number(r.env, r.v2, r.cls, r.lineno, &pt.y)) != 0) break;
            if ((st = names.add(r.a, r.f1, 1024, 1 << 20)) != 0) break;
            st = pts.push(r.a, pt, 1024, 1 << 30, kLongLimit);
        }
        if (st == 0) st = r.stream_status;
        if (st == 0) {
            // The address is taken only after the last add, as an earlier one could be stale.
            const char* base = names.store.p;
            // Points of one name are ordered by x, and points with equal x keep their file order
            // through seq, which std::sort alone would not preserve.
            std::sort(pts.p, pts.p + pts.n, [&](const pwl_point& a, const pwl_point& b) {
                const int c = std::strcmp(base + a.name, base + b.name);
                if (c != 0) return c < 0;
                if (a.x != b.x) return a.x < b.x;
                return a.seq < b.seq;
            });
            // Each pass handles the points k to e - 1 of one name. The sort made them neighbours,
            // so a record receives its arrays once.
            for (std::int64_t k = 0; k < pts.n && st == 0;) {
                std::int64_t e = k + 1;
                while (e < pts.n && std::strcmp(base + pts.p[e].name, base + pts.p[k].name) == 0) ++e;
                const char* key = base + pts.p[k].name;
                const int* hit = std::lower_bound(order.p, order.p + n, key, [&](int idx, const char* s) {
                    return std::strcmp(recs.p[idx].name, s) < 0;
                });
                if (hit == order.p + n || std::strcmp(recs.p[*hit].name, key) != 0) {
                    mps_errline(r.env,
                                "Error: piecewise linear expression name %s is not found in the PWLNAM "
                                "section.\n",
                                key);
                    st = 1210;
                    break;
                }
                pwl_read_record& rec = recs.p[*hit];
                const std::int64_t cnt = e - k;
                rec.x =
                    static_cast<double*>(mem_alloc(r.a, static_cast<std::uint64_t>(cnt) * sizeof(double)));
                rec.y =
                    static_cast<double*>(mem_alloc(r.a, static_cast<std::uint64_t>(cnt) * sizeof(double)));
                // If only one array was obtained it stays in the record, whose memory is freed
                // with the others below.
                if (rec.x == nullptr || rec.y == nullptr) {
                    st = kErrNoMemoryMps;
                    break;
                }
                rec.count = static_cast<int>(cnt);
                for (std::int64_t q = 0; q < cnt; ++q) {
                    rec.x[q] = pts.p[k + q].x;
                    rec.y[q] = pts.p[k + q].y;
                }
                k = e;
            }
        }
        names.release(r.a);
        pts.release(r.a);
    }
    if (st == 0 && have_points) {
        r.npwl = static_cast<int>(n);
        r.pwl = recs.take(r.a);
        return 0;
    }
    // The records pass to the reader just to be freed together with their point arrays. recs.p is
    // cleared so that the block has one owner.
    r.pwl = recs.p;
    r.npwl = static_cast<int>(recs.n);
    recs.p = nullptr;
    reader_free_pwl(r.env, r.npwl, &r.pwl);
    r.npwl = 0;
    return st;
}

}  // namespace zelmo
