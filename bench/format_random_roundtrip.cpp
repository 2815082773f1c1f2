// Random models of every feature through every problem file kind (SAV, MPS,
// LP; plain, gzip and bzip2) and back, compared query by query with the
// problem written. Prints each draw that comes back different and a count.
//
//   format_random_roundtrip [first-seed] [draws] [folder] [names: 0 plain, 1 odd, 2 hostile]
//   format_random_roundtrip damage [first-seed] [draws] [folder] [variants]
//   format_random_roundtrip aux [first-seed] [draws] [folder]
//   format_random_roundtrip auxdamage [first-seed] [draws] [folder] [variants]
//   format_random_roundtrip damagefiles seed variants folder FILE...
//
// The second form damages every file written (cut short, bytes flipped, a
// run of garbage) and reads it back: a read must fail, leaving the problem
// as it was, or, where the format can tell the damage (a cut file, any
// damage to a compressed one), never succeed with a different model
// without a warning. The third form takes parameter files of random
// settings, MIP-start files of random starts, and the basis and solution
// files of solved random LPs through writing and reading. The fourth
// damages those files (plain and compressed) the way the second damages
// problem files: every read must end, with 0 or an error code, a failed
// read of starts, an order or a basis must leave the problem's own as they
// were, and a damaged compressed file must never read as success unnoticed.
// The fifth damages given model files (the fixed-format MPS of the public
// sets, decompressed) the same way: every read ends, a failed one leaves
// the problem alone, and a cut one that reads warns or reads the same.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/roundtrip/roundtrip_files.hpp"

using namespace zelmo::roundtrip;

namespace {

const char* g_reading = "";

void on_alarm(int) {
    // A read that takes this long has hung.
    std::fprintf(stderr, "read of %s did not end\n", g_reading);
    std::_Exit(3);
}

int damage_main(int argc, char** argv) {
    const unsigned long first = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
    const int draws = argc > 3 ? std::atoi(argv[3]) : 100;
    std::string dir = argc > 4 ? argv[4] : "/tmp";
    const int variants = argc > 5 ? std::atoi(argv[5]) : 20;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    if (st != 0) return 2;
    std::signal(SIGALRM, on_alarm);
    const std::string stem = dir + "/dm" + std::to_string(getpid());
    const char* packs[] = {"", ".gz", ".bz2"};
    damage_outcome total;
    int faults = 0;
    for (int t = 0; t < draws; ++t) {
        const unsigned long seed = first + static_cast<unsigned long>(t);
        for (file_kind kind : {file_kind::sav, file_kind::mps, file_kind::lp}) {
            for (const char* pack : packs) {
                std::mt19937_64 rng(seed);
                ZLMLPptr lp = ZLMcreateprob(env, &st, "draw");
                draw_options opt;
                if (build_random(env, lp, rng, opt) != 0) {
                    ZLMfreeprob(env, &lp);
                    continue;
                }
                const picture written = take_picture(env, lp);
                const std::string path = stem + suffix_of(kind) + pack;
                if (ZLMwriteprob(env, lp, path.c_str(), nullptr) != 0) {
                    std::printf("seed %lu %s%s: write failed\n", seed, kind_text(kind), pack);
                    ++faults;
                    ZLMfreeprob(env, &lp);
                    continue;
                }
                const std::string bytes = read_bytes(path);
                const std::string bad = stem + "_bad" + suffix_of(kind) + pack;
                for (int v = 0; v < variants; ++v) {
                    bool truncated = false;
                    write_bytes(bad, damage(bytes, rng, &truncated));
                    damage_outcome one;
                    g_reading = bad.c_str();
                    alarm(20);
                    read_damaged(env, bad, written, kind, truncated, pack[0] != '\0', &one);
                    alarm(0);
                    total.refused += one.refused;
                    total.same += one.same;
                    total.changed += one.changed;
                    total.undetected += one.undetected;
                    total.warned += one.warned;
                    total.spoiled += one.spoiled;
                    if (!one.first_fault.empty()) {
                        ++faults;
                        const std::string keep = dir + "/bad" + std::to_string(seed) + "_" + std::to_string(v) +
                                                 suffix_of(kind) + pack;
                        std::rename(bad.c_str(), keep.c_str());
                        std::printf("seed %lu %s%s variant %d: %s (kept as %s)\n", seed, kind_text(kind), pack, v,
                                    one.first_fault.c_str(), keep.c_str());
                    }
                }
                std::remove(bad.c_str());
                std::remove(path.c_str());
                ZLMfreeprob(env, &lp);
            }
        }
    }
    std::printf("damaged reads: %d refused, %d read the same model, %d a different one (%d of them with a warning, "
                "%d without one where the damage was detectable), %d failed reads changed the problem\n",
                total.refused, total.same, total.changed, total.warned, total.undetected, total.spoiled);
    ZLMcloseZELMO(&env);
    return faults == 0 ? 0 : 1;
}

int aux_main(int argc, char** argv) {
    const unsigned long first = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
    const int draws = argc > 3 ? std::atoi(argv[3]) : 100;
    std::string dir = argc > 4 ? argv[4] : "/tmp";
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    if (st != 0) return 2;
    const std::string stem = dir + "/ax" + std::to_string(getpid());
    int faults = 0, runs = 0, solved = 0, starts = 0, general = 0;
    for (int t = 0; t < draws; ++t) {
        const unsigned long seed = first + static_cast<unsigned long>(t);
        std::mt19937_64 rng(seed);
        auto report = [&](const char* what, const std::string& r) {
            ++runs;
            if (r.empty()) return;
            ++faults;
            std::printf("seed %lu %s: %s\n", seed, what, r.c_str());
        };
        report("parameters", param_round_trip(env, rng, stem + ".prm"));
        ZLMLPptr lp = ZLMcreateprob(env, &st, "draw");
        draw_options opt;
        opt.hostile_names = seed % 4 == 3;
        if (build_random(env, lp, rng, opt) == 0) {
            report("MIP starts", mipstart_round_trip(env, lp, rng, stem + ".mst", seed % 2 == 1));
            report("priority order", order_round_trip(env, lp, rng, stem + ".ord"));
            starts += ZLMgetnummipstarts(env, lp) > 0;
        }
        ZLMfreeprob(env, &lp);
        lp = ZLMcreateprob(env, &st, "lp");
        if (build_solvable_lp(env, lp, rng, seed % 4 == 3) == 0) {
            report("basis", basis_round_trip(env, lp, stem + ".bas", stem + ".sol", &solved, 1));
            report("solution", basis_round_trip(env, lp, stem + ".bas", stem + ".sol", nullptr, 2));
            report("SAV basis", sav_basis_round_trip(env, lp, stem + (seed % 2 == 0 ? "b.sav" : "b.sav.gz")));
        }
        ZLMfreeprob(env, &lp);
        // General constraints, rewritten by every writer: the optimum must stay.
        const char* kinds[] = {".sav", ".mps", ".lp"};
        for (const char* k : kinds) {
            std::mt19937_64 g(seed);
            lp = ZLMcreateprob(env, &st, "gc");
            if (build_general_mip(env, lp, g) == 0)
                report(k, solve_compare(env, lp, stem + "_gc" + k + (seed % 3 == 1 ? ".gz" : ""), &general));
            ZLMfreeprob(env, &lp);
        }
    }
    for (const char* ext : {".prm", ".mst", ".ord", "b.sav", "b.sav.gz", ".bas", ".sol", "_gc.sav", "_gc.mps", "_gc.lp", "_gc.sav.gz", "_gc.mps.gz",
                            "_gc.lp.gz"})
        std::remove((stem + ext).c_str());
    std::printf("%d round trips (%d problems with MIP starts, %d solved LPs, %d optimal MIPs with general "
                "constraints), %d came back different\n",
                runs, starts, solved, general, faults);
    ZLMcloseZELMO(&env);
    return faults == 0 ? 0 : 1;
}

// What a problem holds that the auxiliary readers may replace: its MIP
// starts, its priority order and its basis, as plain numbers.
std::vector<double> aux_state(ZLMENVptr env, ZLMLPptr lp) {
    std::vector<double> out;
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    const int ns = ZLMgetnummipstarts(env, lp);
    out.push_back(ns);
    for (int k = 0; k < ns; ++k) {
        int nz = 0, surplus = 0, beg = 0;
        ZLMgetmipstarts(env, lp, &nz, &beg, nullptr, nullptr, nullptr, 0, &surplus, k, k);
        std::vector<int> ind(static_cast<std::size_t>(-surplus) + 1), effort(1);
        std::vector<double> val(ind.size());
        ZLMgetmipstarts(env, lp, &nz, &beg, ind.data(), val.data(), effort.data(), -surplus, &surplus, k, k);
        for (int t = 0; t < nz; ++t) out.push_back(ind[t]), out.push_back(val[t]);
        out.push_back(effort[0]);
    }
    if (n > 0) {
        int cnt = 0, surplus = 0;
        std::vector<int> i(static_cast<std::size_t>(n)), p(i.size()), d(i.size());
        if (ZLMgetorder(env, lp, &cnt, i.data(), p.data(), d.data(), n, &surplus) == 0)
            for (int k = 0; k < cnt; ++k) out.push_back(i[k]), out.push_back(p[k]), out.push_back(d[k]);
        std::vector<int> cs(static_cast<std::size_t>(n)), rs(static_cast<std::size_t>(m) + 1);
        if (ZLMgetbase(env, lp, cs.data(), rs.data()) == 0) {
            out.insert(out.end(), cs.begin(), cs.end());
            out.insert(out.end(), rs.begin(), rs.begin() + m);
        }
    }
    return out;
}

// The environment's changed parameters and their values, as numbers (a
// string parameter by its length and first bytes).
std::vector<double> param_state(ZLMENVptr env) {
    std::vector<double> out;
    int cnt = 0, surplus = 0;
    ZLMgetchgparam(env, &cnt, nullptr, 0, &surplus);
    std::vector<int> ids(static_cast<std::size_t>(-surplus) + 1);
    ZLMgetchgparam(env, &cnt, ids.data(), -surplus, &surplus);
    for (int k = 0; k < cnt; ++k) {
        int type = 0;
        ZLMgetparamtype(env, ids[k], &type);
        out.push_back(ids[k]);
        if (type == ZLM_PARAMTYPE_INT) {
            int x = 0;
            ZLMgetintparam(env, ids[k], &x);
            out.push_back(x);
        } else if (type == ZLM_PARAMTYPE_LONG) {
            ZLMLONG x = 0;
            ZLMgetlongparam(env, ids[k], &x);
            out.push_back(static_cast<double>(x));
        } else if (type == ZLM_PARAMTYPE_DOUBLE) {
            double x = 0;
            ZLMgetdblparam(env, ids[k], &x);
            out.push_back(x);
        } else {
            char text[1024] = "";
            ZLMgetstrparam(env, ids[k], text);
            for (const char* c = text; *c != '\0'; ++c) out.push_back(static_cast<unsigned char>(*c));
        }
    }
    return out;
}

int auxdamage_main(int argc, char** argv) {
    const unsigned long first = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
    const int draws = argc > 3 ? std::atoi(argv[3]) : 100;
    std::string dir = argc > 4 ? argv[4] : "/tmp";
    const int variants = argc > 5 ? std::atoi(argv[5]) : 20;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    if (st != 0) return 2;
    std::signal(SIGALRM, on_alarm);
    const std::string stem = dir + "/ad" + std::to_string(getpid());
    const char* packs[] = {"", ".gz", ".bz2"};
    int faults = 0, reads = 0, refused = 0, warned_reads = 0;
    for (int t = 0; t < draws; ++t) {
        const unsigned long seed = first + static_cast<unsigned long>(t);
        const char* pack = packs[seed % 3];
        std::mt19937_64 rng(seed);
        // The files: a parameter file of random settings, MIP starts and an
        // order of a random MIP, a basis and a solution of a solved LP.
        const std::string prm = stem + ".prm" + pack, mst = stem + ".mst" + pack, ord = stem + ".ord" + pack,
                          bas = stem + ".bas" + pack, sol = stem + ".sol" + pack;
        for (const std::string& f : {prm, mst, ord, bas, sol}) std::remove(f.c_str());
        param_round_trip(env, rng, prm);
        ZLMLPptr mip = ZLMcreateprob(env, &st, "draw");
        draw_options opt;
        opt.hostile_names = seed % 4 == 3;
        if (build_random(env, mip, rng, opt) == 0) {
            mipstart_round_trip(env, mip, rng, mst, seed % 2 == 1);
            order_round_trip(env, mip, rng, ord);
        }
        ZLMLPptr lp = ZLMcreateprob(env, &st, "lp");
        if (build_solvable_lp(env, lp, rng, seed % 4 == 3) == 0) basis_round_trip(env, lp, bas, sol, nullptr, 3);
        struct aux_file {
            const std::string* path;
            ZLMLPptr lp;
            int (*read)(ZLMENVptr, ZLMLPptr, const char*);
        };
        const aux_file files[] = {
            {&prm, nullptr, [](ZLMENVptr e, ZLMLPptr, const char* f) { return ZLMreadcopyparam(e, f); }},
            {&mst, mip, [](ZLMENVptr e, ZLMLPptr p, const char* f) { return ZLMreadcopymipstarts(e, p, f); }},
            {&ord, mip, [](ZLMENVptr e, ZLMLPptr p, const char* f) { return ZLMreadcopyorder(e, p, f); }},
            {&bas, lp, [](ZLMENVptr e, ZLMLPptr p, const char* f) { return ZLMreadcopybase(e, p, f); }},
            {&sol, lp, [](ZLMENVptr e, ZLMLPptr p, const char* f) { return ZLMreadcopysol(e, p, f); }},
        };
        for (const aux_file& a : files) {
            const std::string bytes = read_bytes(*a.path);
            if (bytes.empty()) continue;
            const std::string bad = stem + "_bad" + a.path->substr(stem.size());
            // What the file itself reads to: a damaged compressed file may
            // read only to the same (a flipped byte of the gzip header's
            // time stamp, which no checksum covers, changes nothing).
            std::vector<double> intact;
            if (a.lp != nullptr) {
                if (a.read(env, a.lp, a.path->c_str()) != 0) continue;
                intact = aux_state(env, a.lp);
            }
            for (int v = 0; v < variants; ++v) {
                bool truncated = false;
                write_bytes(bad, damage(bytes, rng, &truncated));
                // A parameter file is read over the settings of its own,
                // intact copy: a failed read must leave exactly those.
                std::vector<double> before;
                if (a.lp != nullptr) {
                    before = aux_state(env, a.lp);
                } else {
                    ZLMsetdefaults(env);
                    ZLMreadcopyparam(env, a.path->c_str());
                    before = param_state(env);
                }
                g_reading = bad.c_str();
                int rs = 0, warned = 0;
                {
                    message_count warnings(env, true);
                    alarm(20);
                    rs = a.read(env, a.lp, bad.c_str());
                    alarm(0);
                    warned = warnings.n;
                }
                ++reads;
                std::string fault;
                if (rs != 0) {
                    ++refused;
                    if (a.lp != nullptr && aux_state(env, a.lp) != before) fault = "a failed read changed the problem";
                    if (a.lp == nullptr && param_state(env) != before) fault = "a failed read changed the parameters";
                } else if ((truncated || pack[0] != '\0') && a.lp != nullptr && aux_state(env, a.lp) != intact) {
                    // Every one of these files ends with a mark (the closing
                    // tag, ENDATA), so a cut one is known to be cut: a record
                    // file without its ENDATA reads with a warning that says
                    // so, the XML ones not at all.
                    const bool told = truncated && pack[0] == '\0' && warned > 0;
                    if (told) ++warned_reads;
                    else
                        fault = std::string(truncated ? "a cut" : "a damaged compressed") +
                                " file read as success to something else";
                }
                ZLMsetdefaults(env);
                if (!fault.empty()) {
                    ++faults;
                    const std::string keep = dir + "/adbad" + std::to_string(seed) + "_" + std::to_string(v) +
                                             a.path->substr(stem.size());
                    std::rename(bad.c_str(), keep.c_str());
                    std::printf("seed %lu %s variant %d: %s, status %d (kept as %s)\n", seed,
                                a.path->substr(stem.size()).c_str(), v, fault.c_str(), rs, keep.c_str());
                }
                // Put the file's own content back for the next variant.
                if (rs == 0 && a.lp != nullptr) a.read(env, a.lp, a.path->c_str());
            }
            std::remove(bad.c_str());
        }
        for (const std::string& f : {prm, mst, ord, bas, sol}) std::remove(f.c_str());
        ZLMfreeprob(env, &mip);
        ZLMfreeprob(env, &lp);
    }
    std::printf("%d damaged reads of auxiliary files, %d refused, %d read a cut file with a warning, %d faults\n", reads,
                refused, warned_reads, faults);
    ZLMcloseZELMO(&env);
    return faults == 0 ? 0 : 1;
}

int damagefiles_main(int argc, char** argv) {
    if (argc < 6) return 2;
    std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
    const int variants = std::atoi(argv[3]);
    const std::string dir = argv[4];
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    if (st != 0) return 2;
    std::signal(SIGALRM, on_alarm);
    int faults = 0, reads = 0, refused = 0, warned = 0, same = 0;
    for (int f = 5; f < argc; ++f) {
        const std::string path = argv[f];
        const std::string bytes = read_bytes(path);
        const std::size_t dot = path.find_last_of('.');
        const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
        ZLMLPptr intact = ZLMcreateprob(env, &st, "intact");
        if (bytes.empty() || ZLMreadcopyprob(env, intact, path.c_str(), nullptr) != 0) {
            ZLMfreeprob(env, &intact);
            continue;
        }
        const picture whole = take_picture(env, intact);
        ZLMfreeprob(env, &intact);
        const std::string bad = dir + "/df" + std::to_string(getpid()) + ext;
        for (int v = 0; v < variants; ++v) {
            bool truncated = false;
            write_bytes(bad, damage(bytes, rng, &truncated));
            ZLMLPptr back = ZLMcreateprob(env, &st, "back");
            const double obj = 7, lb = -1, ub = 3;
            ZLMnewcols(env, back, 1, &obj, &lb, &ub, nullptr, nullptr);
            const picture before = take_picture(env, back);
            int rs = 0, told = 0;
            {
                message_count warnings(env, true);
                g_reading = path.c_str();
                alarm(60);
                rs = ZLMreadcopyprob(env, back, bad.c_str(), nullptr);
                alarm(0);
                told = warnings.n;
            }
            ++reads;
            std::string fault;
            if (rs != 0) {
                ++refused;
                if (!compare(before, take_picture(env, back), file_kind::sav).empty())
                    fault = "a failed read changed the problem";
            } else if (compare(whole, take_picture(env, back), file_kind::sav).empty()) {
                ++same;
            } else if (truncated) {
                if (told > 0) ++warned;
                else fault = "a cut file read as success to another model without a warning";
            }
            ZLMfreeprob(env, &back);
            if (!fault.empty()) {
                ++faults;
                const std::string keep = dir + "/dfbad" + std::to_string(f) + "_" + std::to_string(v) + ext;
                std::rename(bad.c_str(), keep.c_str());
                std::printf("%s variant %d: %s (kept as %s)\n", path.c_str(), v, fault.c_str(), keep.c_str());
            }
        }
        std::remove(bad.c_str());
    }
    std::printf("%d damaged reads of given files, %d refused, %d read the same, %d cut ones read with a warning, "
                "%d faults\n",
                reads, refused, same, warned, faults);
    ZLMcloseZELMO(&env);
    return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "damage") == 0) return damage_main(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "aux") == 0) return aux_main(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "auxdamage") == 0) return auxdamage_main(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "damagefiles") == 0) return damagefiles_main(argc, argv);
    const unsigned long first = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
    const int draws = argc > 2 ? std::atoi(argv[2]) : 1000;
    std::string dir = argc > 3 ? argv[3] : "/tmp";
    const int names = argc > 4 ? std::atoi(argv[4]) : 0;  // 1 odd, 2 hostile
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    if (st != 0) return 2;
    const std::string stem = dir + "/rt" + std::to_string(getpid());
    const char* packs[] = {"", ".gz", ".bz2"};
    int failures = 0, files = 0, refused = 0;
    for (int t = 0; t < draws; ++t) {
        const unsigned long seed = first + static_cast<unsigned long>(t);
        for (file_kind kind : {file_kind::sav, file_kind::mps, file_kind::lp}) {
            std::mt19937_64 rng(seed);
            draw_options opt;
            opt.general_exprs = false;
            opt.odd_names = names == 1;
            opt.hostile_names = names == 2;
            ZLMLPptr lp = ZLMcreateprob(env, &st, "draw");
            if ((st = build_random(env, lp, rng, opt)) != 0) {
                std::printf("seed %lu %s: draw refused with %d\n", seed, kind_text(kind), st);
                ++refused;
                ZLMfreeprob(env, &lp);
                continue;
            }
            const std::string path = stem + suffix_of(kind) + packs[seed % 3];
            std::string what = round_trip(env, lp, path, kind);
            ++files;
            if (!what.empty()) {
                ++failures;
                std::printf("seed %lu %s%s: %s\n", seed, kind_text(kind), packs[seed % 3], what.c_str());
            }
            // RT_KEEP=1 keeps the files of the draws that came back different.
            if (what.empty() || std::getenv("RT_KEEP") == nullptr) std::remove(path.c_str());
            else std::rename(path.c_str(), (dir + "/seed" + std::to_string(seed) + suffix_of(kind) + packs[seed % 3]).c_str());
            ZLMfreeprob(env, &lp);
        }
    }
    std::printf("%d files, %d came back different, %d draws refused\n", files, failures, refused);
    ZLMcloseZELMO(&env);
    return failures == 0 ? 0 : 1;
}
