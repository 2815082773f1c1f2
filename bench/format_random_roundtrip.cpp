// Random models of every feature through every problem file kind (SAV, MPS,
// LP; plain, gzip and bzip2) and back, compared query by query with the
// problem written. Prints each draw that comes back different and a count.
//
//   format_random_roundtrip [first-seed] [draws] [folder] [names: 0 plain, 1 odd, 2 hostile]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "formats/roundtrip/random_model.hpp"

using namespace zelmo::roundtrip;

int main(int argc, char** argv) {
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
