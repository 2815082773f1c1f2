// What the tuning tests share: an environment whose results channel is
// collected, the changed parameters afterwards, and the settings each LP
// and QP test name stands for.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace tunetest {

inline void collect(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

class TuneEnv {
public:
    TuneEnv() {
        int st = 0;
        env = ZLMopenZELMO(&st);
        if (env == nullptr) return;
        ZLMCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
        ZLMgetchannels(env, &results, &warning, &error, &log);
        ZLMdisconnectchannel(env, results);
        ZLMaddfuncdest(env, results, &out, collect);
        ZLMdisconnectchannel(env, warning);
        ZLMaddfuncdest(env, warning, &warnings, collect);
    }
    ~TuneEnv() {
        if (env != nullptr) ZLMcloseZELMO(&env);
    }
    TuneEnv(const TuneEnv&) = delete;
    TuneEnv& operator=(const TuneEnv&) = delete;

    // Identifier to value of every parameter that differs from its default.
    std::map<int, double> changed() const {
        int cnt = 0, surplus = 0;
        ZLMgetchgparam(env, &cnt, nullptr, 0, &surplus);
        std::vector<int> ids(static_cast<size_t>(-surplus) + 1);
        ZLMgetchgparam(env, &cnt, ids.data(), static_cast<int>(ids.size()), &surplus);
        std::map<int, double> out_map;
        for (int k = 0; k < cnt; ++k) {
            int type = 0;
            ZLMgetparamtype(env, ids[k], &type);
            if (type == ZLM_PARAMTYPE_DOUBLE) {
                double v = 0;
                ZLMgetdblparam(env, ids[k], &v);
                out_map[ids[k]] = v;
            } else if (type == ZLM_PARAMTYPE_INT) {
                int v = 0;
                ZLMgetintparam(env, ids[k], &v);
                out_map[ids[k]] = v;
            } else if (type == ZLM_PARAMTYPE_LONG) {
                ZLMLONG v = 0;
                ZLMgetlongparam(env, ids[k], &v);
                out_map[ids[k]] = static_cast<double>(v);
            } else {
                out_map[ids[k]] = 0;
            }
        }
        return out_map;
    }

    ZLMENVptr env = nullptr;
    std::string out;
    std::string warnings;
};

// The output with the wall-clock seconds of the result lines taken out:
// deterministic tuning repeats everything else exactly.
inline std::string without_seconds(const std::string& out) {
    static const std::regex seconds("Time = [0-9.]+ sec\\.");
    return std::regex_replace(out, seconds, "Time = * sec.");
}

// The name inside "Best test: '...'", empty when the report printed none.
inline std::string best_test_name(const std::string& out) {
    const std::string tag = "Best test: '";
    const size_t at = out.rfind(tag);
    if (at == std::string::npos) return "";
    const size_t end = out.find('\'', at + tag.size());
    return out.substr(at + tag.size(), end - at - tag.size());
}

// The settings the LP and QP catalogues give each test, with nothing fixed.
inline std::map<int, double> settings_of(const std::string& name) {
    static const std::map<std::string, std::map<int, double>> table = {
        {"dual", {}},
        {"defaults", {}},
        {"primal", {{ZLM_PARAM_LPMETHOD, 1}}},
        {"barrier", {{ZLM_PARAM_LPMETHOD, 4}}},
        {"sifting", {{ZLM_PARAM_LPMETHOD, 5}}},
        {"network", {{ZLM_PARAM_LPMETHOD, 3}}},
        {"dual_steep1", {{ZLM_PARAM_DPRIIND, 2}}},
        {"dual_steep2", {{ZLM_PARAM_DPRIIND, 3}}},
        {"dual_devex", {{ZLM_PARAM_DPRIIND, 5}}},
        {"primal_devex", {{ZLM_PARAM_LPMETHOD, 1}, {ZLM_PARAM_PPRIIND, 1}}},
        {"primal_partial", {{ZLM_PARAM_LPMETHOD, 1}, {ZLM_PARAM_PPRIIND, -1}}},
        {"primal_steep", {{ZLM_PARAM_LPMETHOD, 1}, {ZLM_PARAM_PPRIIND, 2}}},
    };
    const auto it = table.find(name);
    return it != table.end() ? it->second : std::map<int, double>{{-1, -1}};
}

}  // namespace tunetest
