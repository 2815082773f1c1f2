// The published optimal solutions of the MIPLIB 3 models
// (solutions/NAME.sol: a line "# objective VALUE", then "column value" for
// every nonzero value), read into a dense vector by column index.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::miptest {

// The values by column index of lp and the objective (when objective is not
// NULL); false when the file is absent.
inline bool read_known_solution(ZLMENVptr env, ZLMLPptr lp, const std::string& path, std::vector<double>* x,
                                double* objective) {
    std::ifstream in(path);
    if (!in) return false;
    x->assign(static_cast<std::size_t>(ZLMgetnumcols(env, lp)), 0.0);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        double value = 0;
        if (line.rfind("# objective", 0) == 0) {
            if (objective != nullptr) *objective = std::stod(line.substr(12));
            continue;
        }
        if (!(fields >> name >> value)) continue;
        int j = -1;
        EXPECT_EQ(ZLMgetcolindex(env, lp, name.c_str(), &j), 0) << name;
        if (j >= 0) (*x)[static_cast<std::size_t>(j)] = value;
    }
    return true;
}

}  // namespace zelmo::miptest
