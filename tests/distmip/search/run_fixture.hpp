// A run state over a small master problem and in-process workers, for the
// tests that drive the master's operations one at a time. Workers may be
// swapped for scripted ones after the state is made.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/dispatch.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/search/in_process_workers.hpp"
#include "distmip/search/scripted_worker.hpp"
#include "env/env.hpp"
#include "zelmo/zelmo.h"

namespace distmip_test {

inline void append_text(void* handle, const char* text) { static_cast<std::string*>(handle)->append(text); }

class run_fixture {
public:
    // ncols binary columns with objective 1; the master's results and
    // error channels are captured.
    run_fixture(int workers, int ncols, int balance_mode = 1) : workers_(workers) {
        int st = 0;
        env = ZLMopenZELMO(&st);
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, zelmo::kDmParamBalanceMode, balance_mode);
        lp = ZLMcreateprob(env, &st, "fixture");
        std::vector<double> obj(static_cast<std::size_t>(ncols), 1.0), lb(obj.size(), 0.0), ub(obj.size(), 1.0);
        std::string types(obj.size(), 'B');
        ZLMnewcols(env, lp, ncols, obj.data(), lb.data(), ub.data(), types.data(), nullptr);
        e = zelmo::api_resolve(env);
        zelmo::chan_add_func_dest(e, e->channel[zelmo::kChanResults], &results, &append_text);
        zelmo::chan_add_func_dest(e, e->channel[zelmo::kChanError], &errors, &append_text);
        status = workers_.ok(workers) ? zelmo::distmip_state_create(env, lp, workers_.set(), &s) : -1;
        scripted.resize(static_cast<std::size_t>(workers));
        for (auto& w : scripted) make_scripted(&w);
    }
    ~run_fixture() {
        // Real environments back in place for the release.
        if (s != nullptr)
            for (int i = 0; i < s->nworkers; ++i) s->workers[i].env = workers_.env(i);
        zelmo::distmip_state_free(&s);
        zelmo::chan_del_func_dest(e, e->channel[zelmo::kChanResults], &results, &append_text);
        zelmo::chan_del_func_dest(e, e->channel[zelmo::kChanError], &errors, &append_text);
        ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
    }
    run_fixture(const run_fixture&) = delete;
    run_fixture& operator=(const run_fixture&) = delete;

    void script(int i) { s->workers[i].env = as_env(&scripted[static_cast<std::size_t>(i)]); }

    // A node with the given bound and bound changes, owned by the caller
    // until it is pushed somewhere.
    zelmo::distmip_node* node(double bound, std::vector<int> ind = {}, std::vector<double> val = {},
                              std::string lu = {}) {
        zelmo::distmip_node* n = nullptr;
        zelmo::distmip_node_create(e, static_cast<int>(ind.size()), 0, 0, &n);
        n->bound = bound;
        n->nbd = static_cast<int>(ind.size());
        for (std::size_t q = 0; q < ind.size(); ++q) {
            n->bd_ind[q] = ind[q];
            n->bd_val[q] = val[q];
            n->bd_lu[q] = lu[q];
        }
        return n;
    }

    ZLMENVptr env = nullptr;
    ZLMLPptr lp = nullptr;
    zelmo::zlmenv* e = nullptr;
    zelmo::distmip_state* s = nullptr;
    int status = -1;
    std::string results, errors;
    std::vector<scripted_worker> scripted;

private:
    in_process_workers workers_;
};

}  // namespace distmip_test
