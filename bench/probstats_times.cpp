// Time of the problem statistics, both histograms and the quality report
// beside reading the same file, for the netlib-large set (or the sets
// named): one line per model with the read's time and each call's time as
// a share of it. The report runs after a dual simplex solve, whose time is
// not counted; its lines go nowhere.
//   probstats_times [set ...]    (default: netlib-large)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Wall seconds since t0. The clock is monotonic, so a change of the system time during a run
// cannot distort a span.
double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Takes the first whitespace-separated word of each line of the set's models.tsv as a model name
// and skips blank lines. A file that cannot be opened gives an empty list, so that set adds no
// lines to the table.
std::vector<std::string> names_of(const std::string& set) {
    std::vector<std::string> out;
    std::ifstream in(std::string(ZELMO_TEST_DATA) + "/" + set + "/models.tsv");
    std::string line;
    // The first line is read and dropped as the header; the loop starts at the second.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        if (f >> name) out.push_back(name);
    }
    return out;
}

// The call wants a separate address for each figure: 33 integers, then 30 doubles, then 19 more
// integers, so i holds 33 + 19 = 52. The figures are dropped on return, as main wants only the
// call's duration.
int stats(ZLMENVptr env, ZLMLPptr lp) {
    int i[52];
    double d[30];
    return ZLMEgetprobstats(env, lp, &i[0], &i[1], &i[2], &i[3], &i[4], &i[5], &i[6], &i[7], &i[8], &i[9], &i[10],
                            &i[11], &i[12], &i[13], &i[14], &i[15], &i[16], &i[17], &i[18], &i[19], &i[20], &i[21],
                            &i[22], &i[23], &i[24], &i[25], &i[26], &i[27], &i[28], &i[29], &i[30], &i[31], &i[32],
                            &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10], &d[11],
                            &d[12], &d[13], &d[14], &d[15], &d[16], &d[17], &d[18], &d[19], &d[20], &d[21], &d[22],
                            &d[23], &d[24], &d[25], &d[26], &d[27], &d[28], &d[29], &i[33], &i[34], &i[35], &i[36],
                            &i[37], &i[38], &i[39], &i[40], &i[41], &i[42], &i[43], &i[44], &i[45], &i[46], &i[47],
                            &i[48], &i[49], &i[50], &i[51]);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> sets;
    for (int a = 1; a < argc; ++a) sets.push_back(argv[a]);
    if (sets.empty()) sets = {"netlib-large"};
    std::printf("%-10s %10s %9s %9s %9s\n", "model", "read s", "stats %", "hist %", "report %");
    for (const std::string& set : sets) {
        for (const std::string& name : names_of(set)) {
            int st = 0;
            // Each model gets its own environment, so settings and state do not carry over from
            // the model before.
            ZLMENVptr env = ZLMopenZELMO(&st);
            ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
            ZLMgetchannels(env, &results, &warning, &error, &log);
            ZLMdisconnectchannel(env, results);
            ZLMdisconnectchannel(env, log);
            ZLMLPptr lp = ZLMcreateprob(env, &st, "b");
            const std::string path = std::string(ZELMO_TEST_DATA) + "/" + set + "/" + name + ".mps.gz";
            auto t0 = clock_type::now();
            // A model that fails to read gets no line. The continue skips the frees at the loop's
            // end, so both handles are released here.
            if (ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
                ZLMfreeprob(env, &lp);
                ZLMcloseZELMO(&env);
                continue;
            }
            const double read = seconds_since(t0);
            t0 = clock_type::now();
            stats(env, lp);
            const double s = seconds_since(t0);
            const int rows = ZLMgetnumrows(env, lp), cols = ZLMgetnumcols(env, lp);
            // A column can have 0 to rows entries, so its histogram needs rows + 1 bins: with 3
            // rows, the counts 0, 1, 2 and 3 take four. Rows are counted against cols in the same
            // way. Allocation stays outside the timed span.
            std::vector<int> hc(rows + 1), hr(cols + 1);
            t0 = clock_type::now();
            ZLMEgethist(env, lp, 'c', hc.data());
            ZLMEgethist(env, lp, 'r', hr.data());
            const double h = seconds_since(t0);
            ZLMdualopt(env, lp);
            t0 = clock_type::now();
            ZLMEshowquality(env, lp, -1);
            const double r = seconds_since(t0);
            // With a read of 0.5 s and statistics of 0.01 s, the second column shows 2.00.
            std::printf("%-10s %10.4f %9.2f %9.2f %9.2f\n", name.c_str(), read, 100 * s / read, 100 * h / read,
                        100 * r / read);
            // Output to a pipe or file is block-buffered; flushing shows each model's line as soon
            // as it is done.
            std::fflush(stdout);
            ZLMfreeprob(env, &lp);
            ZLMcloseZELMO(&env);
        }
    }
    return 0;
}
