// The other files of a problem through writing and reading: damaged
// problem files, parameter files, MIP-start, solution, basis and order
// files, and problems whose general constraints every writer rewrites,
// compared by their optimum.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/roundtrip/roundtrip_compare.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::roundtrip {

// ---------------------------------------------------------------------------
// Damaged files.

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One way of damaging a file: cut it short, flip a few bytes, or overwrite a
// run with garbage. truncated tells which it was.
inline std::string damage(const std::string& bytes, std::mt19937_64& rng, bool* truncated) {
    std::string out = bytes;
    *truncated = false;
    if (out.empty()) return out;
    const int how = static_cast<int>(rng() % 3);
    if (how == 0) {
        out.resize(rng() % out.size());
        *truncated = true;
    } else if (how == 1) {
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int t = 0; t < flips; ++t) out[rng() % out.size()] ^= static_cast<char>(1 + rng() % 255);
    } else {
        const std::size_t at = rng() % out.size(), len = std::min<std::size_t>(out.size() - at, 1 + rng() % 64);
        for (std::size_t k = 0; k < len; ++k) out[at + k] = static_cast<char>(rng() % 256);
    }
    return out;
}

// What reading a damaged file did. A read that fails must leave the problem
// read into as it was; a read that succeeds on a file whose damage the
// format can tell (a cut file of any kind, any damage to a compressed one,
// whose checksum covers every byte) reads a different model without
// complaint.
struct damage_outcome {
    int refused = 0, same = 0, changed = 0, warned = 0, undetected = 0, spoiled = 0;
    std::string first_fault;
};

// Counts the messages of a channel while it lives.
class message_count {
public:
    message_count(ZLMENVptr env, bool warnings) : env_(env) {
        ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
        ZLMgetchannels(env, &res, &warn, &err, &log);
        chan_ = warnings ? warn : err;
        ZLMaddfuncdest(env, chan_, this, &count);
    }
    ~message_count() { ZLMdelfuncdest(env_, chan_, this, &count); }
    message_count(const message_count&) = delete;
    message_count& operator=(const message_count&) = delete;
    int n = 0;

private:
    static void count(void* handle, const char*) { ++static_cast<message_count*>(handle)->n; }
    ZLMENVptr env_;
    ZLMCHANNELptr chan_ = nullptr;
};

inline void read_damaged(ZLMENVptr env, const std::string& path, const picture& written, file_kind kind,
                         bool truncated, bool compressed, damage_outcome* out) {
    int st = 0;
    ZLMLPptr back = ZLMcreateprob(env, &st, "back");
    if (st != 0) return;
    // Something to keep: a failed read must leave it alone.
    const double obj = 7, lb = -1, ub = 3;
    ZLMnewcols(env, back, 1, &obj, &lb, &ub, nullptr, nullptr);
    const picture before = take_picture(env, back);
    message_count warnings(env, true);
    st = ZLMreadcopyprob(env, back, path.c_str(), nullptr);
    if (st != 0) {
        ++out->refused;
        if (!compare(before, take_picture(env, back), file_kind::sav).empty()) {
            ++out->spoiled;
            if (out->first_fault.empty()) out->first_fault = "a failed read changed the problem: " + path;
        }
    } else if (compare(expected_after(written, kind), take_picture(env, back), kind).empty()) {
        ++out->same;
    } else {
        ++out->changed;
        // A cut text file may read with a warning about its missing end:
        // the reader complained, and the caller was told.
        const bool told = truncated && !compressed && kind != file_kind::sav && warnings.n > 0;
        if (told) ++out->warned;
        if ((truncated || compressed) && !told) {
            ++out->undetected;
            if (out->first_fault.empty())
                out->first_fault = std::string(truncated ? "a cut" : "a damaged compressed") + " file read as success: " + path;
        }
    }
    ZLMfreeprob(env, &back);
}

// Whether a record file (basis, order) can name every one of the names:
// one field each, within 255 bytes, no two alike in those bytes. The
// writers refuse the others (1003, 1222), since their readers find objects
// by these names.
inline bool record_names_ok(const std::vector<std::string>& names) {
    std::set<std::string> kept;
    for (auto& s : names) {
        if (s.empty() || s.size() > 255) return false;
        for (unsigned char c : s)
            if (c <= 0x20 || c == 0x7F) return false;
        if (!kept.insert(s).second) return false;
    }
    return true;
}

inline bool names_of(ZLMENVptr env, ZLMCLPptr lp, bool cols, std::vector<std::string>* out) {
    const int n = cols ? ZLMgetnumcols(env, lp) : ZLMgetnumrows(env, lp);
    return get_names(n, [&](char** nm, char* s, int sp, int* sur) {
        return cols ? ZLMgetcolname(env, lp, nm, s, sp, sur, 0, n - 1) : ZLMgetrowname(env, lp, nm, s, sp, sur, 0, n - 1);
    }, out);
}

// ---------------------------------------------------------------------------
// Parameter, MIP-start, solution and basis files.

// Sets random visible parameters to random values in their ranges, writes
// the parameter file, restores the defaults, reads the file and compares
// the changed parameters and their values. "" when they agree.
inline std::string param_round_trip(ZLMENVptr env, std::mt19937_64& rng, const std::string& path) {
    std::string out;
    ZLMsetdefaults(env);
    std::uniform_real_distribution<double> u(0, 1);
    for (int id = 1000; id < 5000; ++id) {
        int type = 0;
        char name[512];
        if (ZLMgetparamtype(env, id, &type) != 0 || ZLMgetparamname(env, id, name) != 0 || name[0] == '\0') continue;
        if (u(rng) > 0.2) continue;
        if (type == ZLM_PARAMTYPE_INT) {
            int def = 0, lo = 0, hi = 0;
            ZLMinfointparam(env, id, &def, &lo, &hi);
            const long long span = static_cast<long long>(hi) - lo;
            ZLMsetintparam(env, id, static_cast<int>(lo + static_cast<long long>(rng() % (span + 1))));
        } else if (type == ZLM_PARAMTYPE_LONG) {
            ZLMLONG def = 0, lo = 0, hi = 0;
            ZLMinfolongparam(env, id, &def, &lo, &hi);
            const double pick = u(rng);
            ZLMsetlongparam(env, id, pick < 0.3 ? hi : pick < 0.5 ? lo : lo + static_cast<ZLMLONG>(rng() % 1000));
        } else if (type == ZLM_PARAMTYPE_DOUBLE) {
            double def = 0, lo = 0, hi = 0;
            ZLMinfodblparam(env, id, &def, &lo, &hi);
            const double pick = u(rng);
            // The ends of the range, and values that need every digit.
            double v = pick < 0.2 ? hi : pick < 0.4 ? lo : lo + (std::min(hi, lo + 1e6) - lo) * u(rng);
            ZLMsetdblparam(env, id, v);
        }
    }
    auto changed = [&]() {
        std::vector<std::pair<int, std::string>> v;
        int cnt = 0, surplus = 0;
        ZLMgetchgparam(env, &cnt, nullptr, 0, &surplus);
        std::vector<int> ids(static_cast<std::size_t>(-surplus) + 1);
        ZLMgetchgparam(env, &cnt, ids.data(), -surplus, &surplus);
        for (int k = 0; k < cnt; ++k) {
            int type = 0;
            ZLMgetparamtype(env, ids[k], &type);
            char text[1024] = "";
            if (type == ZLM_PARAMTYPE_INT) {
                int x = 0;
                ZLMgetintparam(env, ids[k], &x);
                std::snprintf(text, sizeof text, "%d", x);
            } else if (type == ZLM_PARAMTYPE_LONG) {
                ZLMLONG x = 0;
                ZLMgetlongparam(env, ids[k], &x);
                std::snprintf(text, sizeof text, "%lld", static_cast<long long>(x));
            } else if (type == ZLM_PARAMTYPE_DOUBLE) {
                double x = 0;
                ZLMgetdblparam(env, ids[k], &x);
                std::snprintf(text, sizeof text, "%.17g", x);
            } else if (type == ZLM_PARAMTYPE_STRING) {
                ZLMgetstrparam(env, ids[k], text);
            }
            v.emplace_back(ids[k], text);
        }
        return v;
    };
    const auto before = changed();
    int st = ZLMwriteparam(env, path.c_str());
    if (st != 0) out = "parameter file write failed with " + std::to_string(st);
    ZLMsetdefaults(env);
    if (out.empty() && (st = ZLMreadcopyparam(env, path.c_str())) != 0) {
        out = "parameter file read failed with " + std::to_string(st) + " on the file of";
        for (auto& [id, v] : before) out += " " + std::to_string(id) + "=" + v;
    }
    if (out.empty()) {
        const auto after = changed();
        if (after.size() != before.size()) out = std::to_string(before.size()) + " changed parameters became " +
                                                 std::to_string(after.size());
        for (std::size_t k = 0; out.empty() && k < before.size(); ++k)
            if (before[k] != after[k])
                out = "parameter " + std::to_string(before[k].first) + " = " + before[k].second + " became " +
                      std::to_string(after[k].first) + " = " + after[k].second;
    }
    ZLMsetdefaults(env);
    return out;
}

struct start_picture {
    std::vector<std::vector<row_entry>> starts;
    std::vector<int> effort;
    std::vector<std::string> names;
    bool operator==(const start_picture&) const = default;
};

inline start_picture take_starts(ZLMENVptr env, ZLMCLPptr lp) {
    start_picture p;
    const int ns = ZLMgetnummipstarts(env, lp);
    if (ns <= 0) return p;
    int nz = 0, surplus = 0;
    std::vector<int> beg(static_cast<std::size_t>(ns) + 1), effort(static_cast<std::size_t>(ns));
    ZLMgetmipstarts(env, lp, &nz, beg.data(), nullptr, nullptr, effort.data(), 0, &surplus, 0, ns - 1);
    std::vector<int> ind(static_cast<std::size_t>(-surplus) + 1);
    std::vector<double> val(ind.size());
    ZLMgetmipstarts(env, lp, &nz, beg.data(), ind.data(), val.data(), effort.data(), -surplus, &surplus, 0, ns - 1);
    beg[static_cast<std::size_t>(ns)] = nz;
    for (int k = 0; k < ns; ++k) {
        std::vector<row_entry> s;
        for (int t = beg[k]; t < beg[k + 1]; ++t) s.push_back({ind[t], val[t]});
        p.starts.push_back(canonical(s));
    }
    p.effort = effort;
    get_names(ns, [&](char** nm, char* st, int sp, int* sur) { return ZLMgetmipstartname(env, lp, nm, st, sp, sur, 0, ns - 1); },
              &p.names);
    return p;
}

inline std::string describe_starts(const start_picture& a, const start_picture& b) {
    if (a.starts.size() != b.starts.size())
        return std::to_string(a.starts.size()) + " MIP starts became " + std::to_string(b.starts.size());
    for (std::size_t k = 0; k < a.starts.size(); ++k) {
        if (a.effort[k] != b.effort[k]) return "start " + std::to_string(k) + " effort changed";
        if (k < a.names.size() && k < b.names.size() && a.names[k] != b.names[k])
            return "start name '" + a.names[k] + "' became '" + b.names[k] + "'";
        if (a.starts[k].size() != b.starts[k].size()) return "start " + std::to_string(k) + " lost entries";
        for (std::size_t t = 0; t < a.starts[k].size(); ++t)
            if (a.starts[k][t].index != b.starts[k][t].index || !same_bits(a.starts[k][t].value, b.starts[k][t].value)) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "start %zu entry %zu: x%d = %.17g became x%d = %.17g", k, t,
                              a.starts[k][t].index, a.starts[k][t].value, b.starts[k][t].index, b.starts[k][t].value);
                return buf;
            }
    }
    return a.names.size() == b.names.size() ? "" : "start names lost";
}

// Random MIP starts on the problem (a MIP), written, deleted and read back.
inline std::string mipstart_round_trip(ZLMENVptr env, ZLMLPptr lp, std::mt19937_64& rng, const std::string& path,
                                       bool odd_names) {
    const int n = ZLMgetnumcols(env, lp);
    if (n == 0 || !is_mip_type(ZLMgetprobtype(env, lp))) return "";
    const int ns = 1 + static_cast<int>(rng() % 3);
    std::vector<int> beg, ind, effort;
    std::vector<double> val;
    std::vector<std::string> names;
    for (int k = 0; k < ns; ++k) {
        beg.push_back(static_cast<int>(ind.size()));
        for (int j = 0; j < n; ++j)
            if (rng() % 3 != 0) {
                ind.push_back(j);
                double v = draw_value(rng, false);
                val.push_back(v);
            }
        effort.push_back(static_cast<int>(rng() % 6));
        static const char* const hostile[] = {"m<%d>&\"'", "m]]>%d", "m %d ", "m\t%d\n", "\xc3\xa9m%d", "m%d\x01"};
        char nm[64];
        std::snprintf(nm, sizeof nm, odd_names ? hostile[rng() % 6] : "m%d", k);
        names.push_back(nm);
    }
    std::vector<const char*> np;
    for (auto& s : names) np.push_back(s.c_str());
    int st = ZLMaddmipstarts(env, lp, ns, static_cast<int>(ind.size()), beg.data(), ind.data(), val.data(),
                             effort.data(), np.data());
    if (st != 0) return "";  // starts the problem refuses are not the file's business
    const start_picture a = take_starts(env, lp);
    if ((st = ZLMwritemipstarts(env, lp, path.c_str(), 0, ZLMgetnummipstarts(env, lp) - 1)) != 0)
        return "MIP-start write failed with " + std::to_string(st);
    ZLMdelmipstarts(env, lp, 0, ZLMgetnummipstarts(env, lp) - 1);
    if ((st = ZLMreadcopymipstarts(env, lp, path.c_str())) != 0) return "MIP-start read failed with " + std::to_string(st);
    return describe_starts(a, take_starts(env, lp));
}

// A solved LP's basis through a basis file and through a solution file,
// each read into a copy made before the solve.
// passes: 1 the basis file, 2 the solution file, 3 both.
inline std::string basis_round_trip(ZLMENVptr env, ZLMLPptr lp, const std::string& basfile, const std::string& solfile,
                                    int* solved = nullptr, int passes = 3) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    if (n == 0 || ZLMgetprobtype(env, lp) != ZLMPROB_LP) return "";
    int st = 0;
    ZLMLPptr copy = ZLMcloneprob(env, lp, &st);
    if (st != 0) return "clone failed";
    std::string out;
    if (ZLMlpopt(env, lp) == 0 && ZLMgetstat(env, lp) == 1) {
        if (solved != nullptr) ++*solved;
        std::vector<int> cs(static_cast<std::size_t>(n)), rs(static_cast<std::size_t>(m) + 1);
        std::vector<double> x(static_cast<std::size_t>(n));
        ZLMgetbase(env, lp, cs.data(), rs.data());
        ZLMgetx(env, lp, x.data(), 0, n - 1);
        for (int pass = 0; pass < 2 && out.empty(); ++pass) {
            if ((passes & (1 << pass)) == 0) continue;
            const std::string& f = pass == 0 ? basfile : solfile;
            st = pass == 0 ? ZLMmbasewrite(env, lp, f.c_str()) : ZLMsolwrite(env, lp, f.c_str());
            std::vector<std::string> cn, rn;
            const bool hold = (!names_of(env, lp, true, &cn) || record_names_ok(cn)) &&
                              (!names_of(env, lp, false, &rn) || record_names_ok(rn));
            if (pass == 0 && !hold) {
                if (st != ZLMERR_BAD_ARGUMENT && st != ZLMERR_DUP_ENTRY)
                    out = "a basis file of names it cannot hold: status " + std::to_string(st);
                continue;
            }
            if (st != 0) {
                out = std::string(pass == 0 ? "basis" : "solution") + " write failed with " + std::to_string(st);
                break;
            }
            ZLMLPptr c2 = ZLMcloneprob(env, copy, &st);
            st = pass == 0 ? ZLMreadcopybase(env, c2, f.c_str()) : ZLMreadcopysol(env, c2, f.c_str());
            if (st != 0) {
                out = std::string(pass == 0 ? "basis" : "solution") + " read failed with " + std::to_string(st);
            } else {
                std::vector<int> cb(cs.size()), rb(rs.size());
                if (ZLMgetbase(env, c2, cb.data(), rb.data()) != 0) {
                    out = "no basis after the read";
                } else {
                    for (int j = 0; j < n && out.empty(); ++j)
                        if (cb[j] != cs[j]) out = "column " + std::to_string(j) + " status " + std::to_string(cs[j]) +
                                                  " became " + std::to_string(cb[j]);
                    // A basis file writes a nonbasic 'G' row as one at its
                    // upper bound, whichever status it had: the row has one
                    // bound, and the two statuses say the same of it.
                    std::vector<char> sense(static_cast<std::size_t>(m) + 1);
                    if (m > 0) ZLMgetsense(env, lp, sense.data(), 0, m - 1);
                    for (int i = 0; i < m && out.empty(); ++i) {
                        const bool g_alike = pass == 0 && sense[i] == 'G' && rs[i] == ZLM_AT_LOWER && rb[i] == ZLM_AT_UPPER;
                        if (rb[i] != rs[i] && !g_alike)
                            out = "row " + std::to_string(i) + " status " + std::to_string(rs[i]) + " became " +
                                  std::to_string(rb[i]);
                    }
                    // The basis read back is optimal for the copy too.
                    double z0 = 0, z1 = 0;
                    ZLMgetobjval(env, lp, &z0);
                    if (out.empty() && (ZLMlpopt(env, c2) != 0 || ZLMgetstat(env, c2) != 1 ||
                                        ZLMgetobjval(env, c2, &z1) != 0 ||
                                        std::fabs(z1 - z0) > 1e-9 * (1 + std::fabs(z0)))) {
                        char buf[160];
                        std::snprintf(buf, sizeof buf, "the copy from the basis solved to status %d, %.17g against %.17g",
                                      ZLMgetstat(env, c2), z1, z0);
                        out = buf;
                    }
                }
                if (!out.empty()) out = std::string(pass == 0 ? "basis file: " : "solution file: ") + out;
            }
            ZLMfreeprob(env, &c2);
        }
    }
    ZLMfreeprob(env, &copy);
    return out;
}

// A priority order of random columns, priorities and branching
// directions through an order file, and a solved LP's basis through a SAV
// file (plain or compressed by the name).
inline std::string order_round_trip(ZLMENVptr env, ZLMLPptr lp, std::mt19937_64& rng, const std::string& path) {
    const int n = ZLMgetnumcols(env, lp);
    if (n == 0 || !is_mip_type(ZLMgetprobtype(env, lp))) return "";
    // An order file names columns, and the reader makes up no names for a
    // problem without them.
    std::vector<std::string> names;
    if (!get_names(n, [&](char** nm, char* s, int sp, int* sur) { return ZLMgetcolname(env, lp, nm, s, sp, sur, 0, n - 1); },
                   &names))
        return "";
    std::vector<int> ind, pri, dir;
    for (int j = 0; j < n; ++j)
        if (rng() % 2 == 0) {
            ind.push_back(j);
            pri.push_back(static_cast<int>(rng() % 1000));
            dir.push_back(static_cast<int>(rng() % 3) - 1);
        }
    if (ind.empty() || ZLMcopyorder(env, lp, static_cast<int>(ind.size()), ind.data(), pri.data(), dir.data()) != 0)
        return "";
    auto take = [&]() {
        int cnt = 0, surplus = 0;
        std::vector<int> i(static_cast<std::size_t>(n)), p(i.size()), d(i.size());
        ZLMgetorder(env, lp, &cnt, i.data(), p.data(), d.data(), n, &surplus);
        std::map<int, std::pair<int, int>> out;
        for (int k = 0; k < cnt; ++k) out[i[k]] = {p[k], d[k]};
        return out;
    };
    const auto a = take();
    int st = ZLMordwrite(env, lp, path.c_str());
    if (!record_names_ok(names)) {
        return st == ZLMERR_BAD_ARGUMENT || st == ZLMERR_DUP_ENTRY
                   ? ""
                   : "an order file of names it cannot hold: status " + std::to_string(st);
    }
    if (st != 0) return "order write failed with " + std::to_string(st);
    ZLMcopyorder(env, lp, 0, nullptr, nullptr, nullptr);
    if ((st = ZLMreadcopyorder(env, lp, path.c_str())) != 0) return "order read failed with " + std::to_string(st);
    const auto b = take();
    if (a != b) return "the order read back differs (" + std::to_string(a.size()) + " entries, " +
                       std::to_string(b.size()) + " read)";
    return "";
}

inline std::string sav_basis_round_trip(ZLMENVptr env, ZLMLPptr lp, const std::string& path) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    if (ZLMlpopt(env, lp) != 0 || ZLMgetstat(env, lp) != 1) return "";
    std::vector<int> cs(static_cast<std::size_t>(n) + 1), rs(static_cast<std::size_t>(m) + 1);
    ZLMgetbase(env, lp, cs.data(), rs.data());
    int st = ZLMwriteprob(env, lp, path.c_str(), nullptr);
    if (st != 0) return "SAV write failed with " + std::to_string(st);
    ZLMLPptr back = ZLMcreateprob(env, &st, "back");
    std::string out;
    if ((st = ZLMreadcopyprob(env, back, path.c_str(), nullptr)) != 0) out = "SAV read failed with " + std::to_string(st);
    std::vector<int> cb(cs.size()), rb(rs.size());
    if (out.empty() && ZLMgetbase(env, back, cb.data(), rb.data()) != 0) out = "the SAV file lost the basis";
    if (out.empty() && (cb != cs || rb != rs)) out = "the SAV file changed the basis";
    if (out.empty() && (ZLMlpopt(env, back) != 0 || ZLMgetitcnt(env, back) != 0))
        out = "the basis read from the SAV file needed " + std::to_string(ZLMgetitcnt(env, back)) + " iterations";
    ZLMfreeprob(env, &back);
    return out;
}

// ---------------------------------------------------------------------------
// Absolute value, minimum and maximum: every writer rewrites them as rows,
// columns and sets, so the file is compared by its optimum.

// A small MIP with an optimum and general constraints over its columns.
inline int build_general_mip(ZLMENVptr env, ZLMLPptr lp, std::mt19937_64& rng) {
    int st = build_solvable_lp(env, lp, rng);
    const int n = ZLMgetnumcols(env, lp);
    if (st != 0 || n < 3) return st != 0 ? st : -1;
    std::vector<int> idx;
    std::vector<char> type;
    for (int j = 0; j < n; ++j)
        if (rng() % 2 == 0) {
            idx.push_back(j);
            type.push_back('I');
        }
    if ((st = ZLMchgprobtype(env, lp, ZLMPROB_MILP)) != 0) return st;
    if (!idx.empty() && (st = ZLMchgctype(env, lp, static_cast<int>(idx.size()), idx.data(), type.data())) != 0) return st;
    // The results get room: free bounds on y, z and w.
    const int y = static_cast<int>(rng() % n), x = (y + 1) % n, z = (y + 2) % n;
    const int free_cols[] = {y, z};
    const char lu[] = {'B', 'B'};
    const double inf[] = {-ZLM_INFBOUND, ZLM_INFBOUND};
    for (int c : free_cols) {
        const int two[] = {c, c};
        if ((st = ZLMchgbds(env, lp, 2, two, "LU", inf)) != 0) return st;
    }
    (void)lu;
    if ((st = ZLMEaddabs(env, lp, y, x, "ab")) != 0) return st;
    const int beg[] = {0, 1};
    const int ind[] = {x, y};
    const double val[] = {2, -1};
    const double d = std::floor(std::uniform_real_distribution<double>(-3, 3)(rng));
    if (rng() % 2 == 0) st = ZLMEaddmaxexpr(env, lp, z, 2, 2, beg, d, ind, val, "mx");
    else st = ZLMEaddminexpr(env, lp, z, 2, 2, beg, d, ind, val, "mn");
    return st;
}

// Solves the problem and the problem read back from path; "" when both end
// alike (the same optimum, or both without one).
inline std::string solve_compare(ZLMENVptr env, ZLMLPptr lp, const std::string& path, int* optimal = nullptr) {
    int st = ZLMwriteprob(env, lp, path.c_str(), nullptr);
    if (st != 0) return "write failed with " + std::to_string(st);
    ZLMLPptr back = ZLMcreateprob(env, &st, "back");
    st = ZLMreadcopyprob(env, back, path.c_str(), nullptr);
    std::string out;
    if (st != 0) out = "read failed with " + std::to_string(st);
    ZLMLPptr both[] = {lp, back};
    int stat[2] = {0, 0};
    double z[2] = {0, 0};
    for (int k = 0; k < 2 && out.empty(); ++k) {
        st = is_mip_type(ZLMgetprobtype(env, both[k])) ? ZLMmipopt(env, both[k]) : ZLMlpopt(env, both[k]);
        if (st != 0) out = "solve failed with " + std::to_string(st);
        stat[k] = ZLMgetstat(env, both[k]);
        if (ZLMgetobjval(env, both[k], &z[k]) != 0) z[k] = std::nan("");
        // MPS writes a maximization as the minimization of its negation.
        z[k] *= ZLMgetobjsen(env, both[k]);
    }
    if (out.empty()) {
        const bool opt0 = !std::isnan(z[0]) && (stat[0] == 101 || stat[0] == 102 || stat[0] == 1);
        const bool opt1 = !std::isnan(z[1]) && (stat[1] == 101 || stat[1] == 102 || stat[1] == 1);
        if (opt0 && optimal != nullptr) ++*optimal;
        if (opt0 != opt1 || (opt0 && std::fabs(z[0] - z[1]) > 1e-6 * (1 + std::fabs(z[0])))) {
            char buf[200];
            std::snprintf(buf, sizeof buf, "solved to status %d, %.17g; read back: status %d, %.17g", stat[0], z[0],
                          stat[1], z[1]);
            out = buf;
        }
    }
    ZLMfreeprob(env, &back);
    return out;
}

}  // namespace zelmo::roundtrip
