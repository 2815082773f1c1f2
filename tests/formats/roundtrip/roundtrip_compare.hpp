// The comparison of two pictures of a problem as a file kind is meant to
// keep them: the documented rewrites of each text format applied to the
// problem written, the LP writer's range columns folded back, and one draw
// written, read back and compared.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/roundtrip/random_model.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::roundtrip {

// ---------------------------------------------------------------------------
// Comparison.

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Exact equality, zero of either sign being zero (the text formats write a
// negative zero as 0).
inline bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct differ {
    std::string first;
    void note(const std::string& what) {
        if (first.empty()) first = what;
    }
    template <class... A>
    void notef(const char* fmt, A... a) {
        char buf[512];
        std::snprintf(buf, sizeof buf, fmt, a...);
        note(buf);
    }
};

inline void cmp_value(differ& d, const char* what, int i, double a, double b) {
    if (!same_value(a, b)) d.notef("%s[%d]: %.17g became %.17g", what, i, a, b);
}

inline void cmp_entries(differ& d, const char* what, int i, const std::vector<row_entry>& a,
                        const std::vector<row_entry>& b) {
    if (a.size() != b.size()) {
        d.notef("%s[%d]: %zu entries became %zu", what, i, a.size(), b.size());
        return;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].index != b[k].index) d.notef("%s[%d] entry %zu: index %d became %d", what, i, k, a[k].index, b[k].index);
        cmp_value(d, what, i, a[k].value, b[k].value);
    }
}

inline void cmp_name(differ& d, const char* what, int i, const std::string& a, const std::string& b) {
    if (a != b) d.notef("%s[%d] name '%s' became '%s'", what, i, a.c_str(), b.c_str());
}

// Entries sorted by index with exact zeros dropped: the text formats list a
// row's terms in their own order and have no way to write an explicit zero.
inline std::vector<row_entry> canonical(std::vector<row_entry> v) {
    std::erase_if(v, [](const row_entry& e) { return e.value == 0; });
    std::stable_sort(v.begin(), v.end(), [](const row_entry& a, const row_entry& b) { return a.index < b.index; });
    return v;
}

// The names a file kind gives back for a kind of object that had the names
// a: SAV keeps them, the text formats keep them when every name is one
// they can hold, the LP writer repairs a whole set that holds a bad one.
// Objects without names compare as "<none>" or the format's default.

// The LP writer's repair of a whole name set that holds a name the format
// cannot read: characters mapped, a leading "_" where the first is bad, and
// the position after "#".
inline bool lp_bad_inside(unsigned char c) {
    return c < 32 || c == 127 || std::strchr(" \\+-:|=*/[]^<>", c) != nullptr;
}
// The first character: an exponent letter is bad where it would read as a
// number's exponent (alone, before a digit or a point, and in a column's
// name before another exponent letter).
inline bool lp_bad_first(const std::string& s, bool column) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (c >= 128) return false;
    if (lp_bad_inside(c) || (c >= '0' && c <= '9') || c == '.') return true;
    if (c == 'e' || c == 'E') {
        const char n = s.size() > 1 ? s[1] : '\0';
        return n == '\0' || (n >= '0' && n <= '9') || n == '.' || (column && (n == 'e' || n == 'E'));
    }
    return false;
}
inline bool lp_set_needs_repair(const std::vector<std::string>& names, bool column = false) {
    std::set<std::string> kept;  // what the reader keeps of each name
    for (auto& s : names) {
        if (s.empty() || lp_bad_first(s, column)) return true;
        for (unsigned char c : s)
            if (c < 128 && lp_bad_inside(c)) return true;
        if (!kept.insert(s.substr(0, 255)).second) return true;  // names that repeat
    }
    return false;
}
inline std::string lp_repair(const std::string& s, std::size_t pos, bool column = false) {
    static const char* from = " \\[]|*/^:<=>+-";
    static const char* to = "__()badc.legpm";
    std::string out;
    if (!s.empty() && lp_bad_first(s, column)) out += '_';
    for (unsigned char c : s) {
        const char* hit = c != 0 ? std::strchr(from, c) : nullptr;
        if (c < 32 || c == 127) out += '_';
        else if (hit != nullptr) out += to[hit - from];
        else out += static_cast<char>(c);
    }
    // The position stays within the 255 bytes the reader keeps.
    const std::string tail = "#" + std::to_string(pos);
    if (out.size() + tail.size() > 255) {
        std::size_t len = 255 - tail.size();
        while (len > 0 && (static_cast<unsigned char>(out[len]) & 0xC0) == 0x80) --len;
        out.resize(len);
    }
    return out + tail;
}

// The picture a file of the kind should give back for the problem a. The
// text formats' documented rewrites are applied to a copy of a:
// - MPS writes a maximization as the minimization of the negated objective;
// - the readers number the members of a set of zero weights 1, 2, ...;
// - an MPS SOS section without members defines no set;
// - MPS reads a column type 'I' with bounds [0, 1] back as a binary, a
//   binary with other bounds as an integer column;
// - LP repairs name sets that hold names it cannot read.
inline picture expected_after(const picture& a, file_kind kind) {
    picture e = a;
    if (kind == file_kind::sav) return e;
    if (kind == file_kind::mps && e.objsen == ZLM_MAX) {
        for (auto& v : e.obj) v = -v;
        for (auto& [k, v] : e.q) v = -v;
        e.offset = -e.offset;
        e.objsen = ZLM_MIN;
    }
    // The readers number the members of a set whose weights are all zero.
    for (auto& set : e.sos)
        if (std::all_of(set.members.begin(), set.members.end(), [](const row_entry& m) { return m.value == 0; }))
            for (std::size_t t = 0; t < set.members.size(); ++t) set.members[t].value = static_cast<double>(t + 1);
    // An MPS SOS section without a single member defines no set.
    if (kind == file_kind::mps &&
        std::all_of(e.sos.begin(), e.sos.end(), [](const sos_picture& set) { return set.members.empty(); }))
        e.sos.clear();
    if (kind == file_kind::mps) {
        for (std::size_t j = 0; j < e.ctype.size(); ++j) {
            if (e.ctype[j] == 'I' && e.lb[j] == 0 && e.ub[j] == 1) e.ctype[j] = 'B';
            else if (e.ctype[j] == 'B' && (e.lb[j] != 0 || e.ub[j] != 1)) e.ctype[j] = 'I';
        }
    }
    if (kind == file_kind::lp) {
        if (e.colnames && lp_set_needs_repair(e.colname, true))
            for (std::size_t j = 0; j < e.colname.size(); ++j) e.colname[j] = lp_repair(a.colname[j], j, true);
        if (e.rownames && lp_set_needs_repair(e.rowname))
            for (std::size_t i = 0; i < e.rowname.size(); ++i) e.rowname[i] = lp_repair(a.rowname[i], i);
        auto fix = [](auto& items) {
            std::vector<std::string> names;
            for (auto& it : items) names.push_back(it.name);
            // Unnamed items read back with the default names of their kind.
            if (names.empty() || names[0] == "<none>" || !lp_set_needs_repair(names)) return;
            for (std::size_t k = 0; k < items.size(); ++k) items[k].name = lp_repair(names[k], k);
        };
        fix(e.qcs);
        fix(e.inds);
        fix(e.sos);
        fix(e.pwls);
        fix(e.lazy);
        fix(e.user);
    }
    return e;
}

// The names object j of a kind (letter) may come back with from a text
// file: its own; cut to the 255 bytes the files hold; the LP writer's
// repair of its set; or, when the writer found a name of the kind it cannot
// write, the generated name of its kind and position.
inline std::vector<std::string> text_names(const std::string& orig, std::size_t j, char letter, bool lp) {
    std::vector<std::string> out{orig, orig.substr(0, 255)};
    if (lp) {
        out.push_back(lp_repair(orig, j, letter == 'x'));
        out.push_back(lp_repair(orig, j, letter == 'x').substr(0, 255));
    }
    out.push_back(std::string(1, letter) + std::to_string(j + 1));
    return out;
}

// Folds the LP writer's range columns back into ranges: a column named "Rg"
// and a ranged row's name, with the single entry -1 in that equality row,
// stands for the row's range. Its columns are removed from b, and the other
// columns put into the order of the names of a (the LP reader numbers
// columns as they first appear). False when b holds a column a lacks.
inline bool lp_normalize(const picture& a, picture* b, differ& d) {
    if (!b->colnames) return true;
    // The names a's columns should come back with: their own (repaired when
    // the set holds a bad one) or the default names x1, x2, ...
    std::vector<std::vector<std::string>> want;
    std::set<std::string> wanted;
    for (std::size_t j = 0; j < a.obj.size(); ++j) {
        want.push_back(a.colnames ? text_names(a.colname[j], j, 'x', true)
                                  : std::vector<std::string>{"x" + std::to_string(j + 1)});
        wanted.insert(want.back().begin(), want.back().end());
    }
    std::map<std::string, int> rowat;
    for (std::size_t i = 0; i < b->rowname.size(); ++i) rowat[b->rowname[i]] = static_cast<int>(i);
    std::vector<int> keep;
    for (std::size_t j = 0; j < b->colname.size(); ++j) {
        const std::string& nm = b->colname[j];
        // A range column: named after its row, or with a default name that
        // no column of a has; one entry -1 in an equality row.
        int r = -1;
        if (!b->cols[j].empty()) r = b->cols[j][0].index;
        const bool named_rg = a.colnames && r >= 0 && nm == ("Rg" + b->rowname[r]).substr(0, 255);
        const bool default_rg = !a.colnames && wanted.count(nm) == 0;
        if ((named_rg || default_rg) && b->cols[j].size() == 1 && b->cols[j][0].value == -1 && b->sense[r] == 'E' &&
            b->obj[j] == 0) {
            const double lo = b->lb[j], hi = b->ub[j];
            b->sense[r] = 'R';
            b->rng[r] = lo == 0 ? hi : lo;
            continue;
        }
        keep.push_back(static_cast<int>(j));
    }
    std::map<std::string, int> colat;
    for (int j : keep) colat[b->colname[j]] = j;
    std::vector<int> order;  // order[j] = column of b holding a's column j
    std::set<int> taken;
    for (std::size_t j = 0; j < want.size(); ++j) {
        auto hit = colat.end();
        for (auto& w : want[j])
            if (hit == colat.end() || taken.count(hit->second) != 0) hit = colat.find(w);
        if (hit == colat.end() || taken.count(hit->second) != 0) {
            d.notef("column '%s' is missing", want[j][0].c_str());
            return false;
        }
        taken.insert(hit->second);
        order.push_back(hit->second);
    }
    if (order.size() != keep.size()) {
        d.notef("%zu columns became %zu", want.size(), keep.size());
        return false;
    }
    std::vector<int> newat(b->colname.size(), -1);
    for (std::size_t j = 0; j < order.size(); ++j) newat[order[j]] = static_cast<int>(j);
    auto perm_vec = [&](auto& v) {
        auto old = v;
        v.resize(order.size());
        for (std::size_t j = 0; j < order.size(); ++j) v[j] = old[order[j]];
    };
    perm_vec(b->colname);
    perm_vec(b->obj);
    perm_vec(b->lb);
    perm_vec(b->ub);
    perm_vec(b->ctype);
    perm_vec(b->cols);
    auto remap = [&](std::vector<row_entry>& v) {
        for (auto& e : v) e.index = e.index >= 0 && e.index < static_cast<int>(newat.size()) ? newat[e.index] : -9;
    };
    auto remap_pairs = [&](std::map<std::pair<int, int>, double>& q, bool sorted) {
        std::map<std::pair<int, int>, double> out;
        for (auto& [k, v] : q) {
            int r = newat[k.first], c = newat[k.second];
            if (sorted && r > c) std::swap(r, c);
            out[{r, c}] += v;
        }
        q = out;
    };
    remap_pairs(b->q, false);
    for (auto& c : b->qcs) {
        remap(c.lin);
        remap_pairs(c.quad, true);
    }
    for (auto& c : b->inds) {
        remap(c.lin);
        c.indvar = newat[c.indvar];
    }
    for (auto& s : b->sos) remap(s.members);
    for (auto& w : b->pwls) {
        w.vary = newat[w.vary];
        w.varx = newat[w.varx];
    }
    for (auto& c : b->lazy) remap(c.lin);
    for (auto& c : b->user) remap(c.lin);
    return true;
}

// The first difference between the problem e (what the file should give
// back) and b (what it gave back), or "" when they agree. Text formats
// compare rows as sets of terms and zero of either sign as zero; SAV
// compares bit for bit.
inline std::string compare(const picture& e, const picture& b0, file_kind kind) {
    differ d;
    picture b = b0;
    if (kind == file_kind::lp && !lp_normalize(e, &b, d)) return d.first;
    const bool exact = kind == file_kind::sav;
    auto name = [&](const char* what, int i, char letter, const std::string& x, const std::string& y) {
        if (exact) return cmp_name(d, what, i, x, y);
        for (auto& w : text_names(x, static_cast<std::size_t>(i), letter, kind == file_kind::lp))
            if (w == y) return;
        cmp_name(d, what, i, x, y);
    };
    auto val = [&](const char* what, int i, double x, double y) {
        if (exact ? !same_bits(x, y) : !same_value(x, y)) d.notef("%s[%d]: %.17g became %.17g", what, i, x, y);
    };
    auto rows = [&](const char* what, int i, const std::vector<row_entry>& x, const std::vector<row_entry>& y) {
        if (exact) {
            cmp_entries(d, what, i, x, y);
            for (std::size_t k = 0; k < x.size() && k < y.size(); ++k) val(what, i, x[k].value, y[k].value);
        } else {
            cmp_entries(d, what, i, canonical(x), canonical(y));
        }
    };
    auto pairs = [&](const char* what, int i, const std::map<std::pair<int, int>, double>& x,
                     const std::map<std::pair<int, int>, double>& y) {
        std::map<std::pair<int, int>, double> cx, cy;
        for (auto& [k, v] : x)
            if (v != 0 || exact) cx[k] = v;
        for (auto& [k, v] : y)
            if (v != 0 || exact) cy[k] = v;
        if (cx.size() != cy.size()) {
            d.notef("%s[%d]: %zu terms became %zu", what, i, cx.size(), cy.size());
            return;
        }
        for (auto ix = cx.begin(), iy = cy.begin(); ix != cx.end(); ++ix, ++iy) {
            if (ix->first != iy->first)
                d.notef("%s[%d]: term (%d,%d) became (%d,%d)", what, i, ix->first.first, ix->first.second,
                        iy->first.first, iy->first.second);
            val(what, i, ix->second, iy->second);
        }
    };
    if (e.objsen != b.objsen) d.notef("objective sense %d became %d", e.objsen, b.objsen);
    // The problem name is not compared: a read names the problem after its
    // file.
    if (exact && e.objname != b.objname) d.notef("objective name '%s' became '%s'", e.objname.c_str(), b.objname.c_str());
    if (!exact && e.objname != "<none>") {
        // Kept, cut, repaired, or the default of a file that could not hold it.
        auto ok = text_names(e.objname, 0, 'o', kind == file_kind::lp);
        ok.push_back("obj");
        if (std::find(ok.begin(), ok.end(), b.objname) == ok.end())
            d.notef("objective name '%s' became '%s'", e.objname.c_str(), b.objname.c_str());
    }
    val("offset", 0, e.offset, b.offset);
    if (e.obj.size() != b.obj.size()) {
        d.notef("%zu columns became %zu", e.obj.size(), b.obj.size());
        return d.first;
    }
    if (e.rhs.size() != b.rhs.size()) {
        d.notef("%zu rows became %zu", e.rhs.size(), b.rhs.size());
        return d.first;
    }
    if (exact && e.probtype != b.probtype) d.notef("problem type %d became %d", e.probtype, b.probtype);
    for (std::size_t j = 0; j < e.obj.size(); ++j) {
        const int jj = static_cast<int>(j);
        val("obj", jj, e.obj[j], b.obj[j]);
        val("lb", jj, e.lb[j], b.lb[j]);
        val("ub", jj, e.ub[j], b.ub[j]);
        // An integer column within [0, 1] is a binary whatever its letter (the
        // MPS reader makes an indicator's column binary).
        const bool binary_alike = !exact && e.lb[j] >= 0 && e.ub[j] <= 1 &&
                                  (e.ctype[j] == 'B' || e.ctype[j] == 'I') && (b.ctype[j] == 'B' || b.ctype[j] == 'I');
        if (e.ctype[j] != b.ctype[j] && !binary_alike)
            d.notef("ctype[%d]: %c became %c", jj, e.ctype[j], b.ctype[j]);
        rows("column", jj, e.cols[j], b.cols[j]);
        if (e.colnames && b.colnames) name("column", jj, 'x', e.colname[j], b.colname[j]);
    }
    if (e.colnames != b.colnames && (exact || e.colnames)) d.notef("column names %d became %d", e.colnames, b.colnames);
    for (std::size_t i = 0; i < e.rhs.size(); ++i) {
        const int ii = static_cast<int>(i);
        if (e.sense[i] != b.sense[i]) d.notef("sense[%d]: %c became %c", ii, e.sense[i], b.sense[i]);
        val("rhs", ii, e.rhs[i], b.rhs[i]);
        if (e.sense[i] == 'R') val("range", ii, e.rng[i], b.rng[i]);
        if (e.rownames && b.rownames) name("row", ii, 'c', e.rowname[i], b.rowname[i]);
    }
    if (e.rownames != b.rownames && (exact || e.rownames)) d.notef("row names %d became %d", e.rownames, b.rownames);
    pairs("Q", 0, e.q, b.q);
    auto names_match = [&](const char* what, int i, const std::string& x, const std::string& y) {
        const char letter = what[0] == 'q' ? 'q' : what[0] == 'i' ? 'i' : what[0] == 's' ? 's' : what[0] == 'p' ? 'p'
                          : what[0] == 'l' ? 'l' : 'u';
        if (x != "<none>" || exact) name(what, i, letter, x, y);
    };
    if (e.qcs.size() != b.qcs.size()) d.notef("%zu quadratic constraints became %zu", e.qcs.size(), b.qcs.size());
    for (std::size_t k = 0; k < std::min(e.qcs.size(), b.qcs.size()); ++k) {
        const int kk = static_cast<int>(k);
        const auto& x = e.qcs[k];
        const auto& y = b.qcs[k];
        if (x.sense != y.sense) d.notef("qc sense[%d]: %c became %c", kk, x.sense, y.sense);
        val("qc rhs", kk, x.rhs, y.rhs);
        rows("qc linear", kk, x.lin, y.lin);
        pairs("qc quad", kk, x.quad, y.quad);
        names_match("qc", kk, x.name, y.name);
    }
    if (e.inds.size() != b.inds.size()) d.notef("%zu indicators became %zu", e.inds.size(), b.inds.size());
    for (std::size_t k = 0; k < std::min(e.inds.size(), b.inds.size()); ++k) {
        const int kk = static_cast<int>(k);
        const auto& x = e.inds[k];
        const auto& y = b.inds[k];
        if (x.indvar != y.indvar || x.complemented != y.complemented || x.type != y.type)
            d.notef("indicator[%d]: (var %d, compl %d, type %d) became (%d, %d, %d)", kk, x.indvar, x.complemented,
                    x.type, y.indvar, y.complemented, y.type);
        if (x.sense != y.sense) d.notef("indicator sense[%d]: %c became %c", kk, x.sense, y.sense);
        val("indicator rhs", kk, x.rhs, y.rhs);
        rows("indicator", kk, x.lin, y.lin);
        names_match("indicator", kk, x.name, y.name);
    }
    if (e.sos.size() != b.sos.size()) d.notef("%zu sets became %zu", e.sos.size(), b.sos.size());
    for (std::size_t k = 0; k < std::min(e.sos.size(), b.sos.size()); ++k) {
        const int kk = static_cast<int>(k);
        if (e.sos[k].type != b.sos[k].type) d.notef("sos type[%d]: %c became %c", kk, e.sos[k].type, b.sos[k].type);
        cmp_entries(d, "sos", kk, e.sos[k].members, b.sos[k].members);
        names_match("sos", kk, e.sos[k].name, b.sos[k].name);
    }
    if (e.pwls.size() != b.pwls.size()) d.notef("%zu pwl became %zu", e.pwls.size(), b.pwls.size());
    for (std::size_t k = 0; k < std::min(e.pwls.size(), b.pwls.size()); ++k) {
        const int kk = static_cast<int>(k);
        const auto& x = e.pwls[k];
        const auto& y = b.pwls[k];
        if (x.vary != y.vary || x.varx != y.varx)
            d.notef("pwl[%d]: y %d x %d became y %d x %d", kk, x.vary, x.varx, y.vary, y.varx);
        val("pwl preslope", kk, x.preslope, y.preslope);
        val("pwl postslope", kk, x.postslope, y.postslope);
        if (x.bx.size() != y.bx.size()) d.notef("pwl[%d]: %zu points became %zu", kk, x.bx.size(), y.bx.size());
        for (std::size_t t = 0; t < std::min(x.bx.size(), y.bx.size()); ++t) {
            val("pwl x", kk, x.bx[t], y.bx[t]);
            val("pwl y", kk, x.by[t], y.by[t]);
        }
        names_match("pwl", kk, x.name, y.name);
    }
    auto cuts = [&](const char* what, const std::vector<cut_picture>& x, const std::vector<cut_picture>& y) {
        if (x.size() != y.size()) d.notef("%zu %s became %zu", x.size(), what, y.size());
        for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k) {
            const int kk = static_cast<int>(k);
            if (x[k].sense != y[k].sense) d.notef("%s sense[%d]: %c became %c", what, kk, x[k].sense, y[k].sense);
            val(what, kk, x[k].rhs, y[k].rhs);
            rows(what, kk, x[k].lin, y[k].lin);
            names_match(what, kk, x[k].name, y[k].name);
        }
    };
    cuts("lazy", e.lazy, b.lazy);
    cuts("user cuts", e.user, b.user);
    if (e.nmin != b.nmin || e.nmax != b.nmax || e.nabs != b.nabs)
        d.notef("general constraints (min %d, max %d, abs %d) became (%d, %d, %d)", e.nmin, e.nmax, e.nabs, b.nmin,
                b.nmax, b.nabs);
    return d.first;
}

// ---------------------------------------------------------------------------
// One draw through one file.

inline const char* suffix_of(file_kind k) { return k == file_kind::sav ? ".sav" : k == file_kind::mps ? ".mps" : ".lp"; }

// Writes the problem to path (the kind and compression from its name),
// reads it into a fresh problem and compares. Returns "" when the file gave
// the problem back as the kind should, else what went wrong.
inline std::string round_trip(ZLMENVptr env, ZLMCLPptr lp, const std::string& path, file_kind kind) {
    const picture a = take_picture(env, lp);
    int st = ZLMwriteprob(env, lp, path.c_str(), nullptr);
    if (st != 0) return "write failed with " + std::to_string(st);
    ZLMLPptr back = ZLMcreateprob(env, &st, "back");
    if (st != 0) return "create failed";
    st = ZLMreadcopyprob(env, back, path.c_str(), nullptr);
    std::string out;
    if (st != 0) {
        out = "read failed with " + std::to_string(st);
    } else {
        picture b = take_picture(env, back);
        out = compare(expected_after(a, kind), b, kind);
    }
    ZLMfreeprob(env, &back);
    return out;
}

}  // namespace zelmo::roundtrip
