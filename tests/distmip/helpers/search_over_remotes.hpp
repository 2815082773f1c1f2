// The master's tree search over a set of remote environments, whatever
// carries them: the root model shipped, its root node dealt out by the
// first cycle, and what the run leaves behind read back for the checks.
#pragma once

#include <cstdint>
#include <vector>

#include "api/dispatch.hpp"
#include "distmip/search/distmip.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace distmip_test {

struct remote_search_run {
    int result = -1;
    int status = -1;
    double objective = 0.0;
    std::vector<double> x;
    std::int64_t grabbed = 0;
    std::vector<std::int64_t> jobs;  // jobs started per worker
    std::int64_t cycles = 0;
};

inline remote_search_run search_over_remotes(ZLMENVptr env, ZLMLPptr lp, const zelmo::vmc_remote_set* set) {
    remote_search_run r;
    zelmo::zlmenv* e = zelmo::api_resolve(env);
    zelmo::distmip_state* s = nullptr;
    int st = zelmo::distmip_state_create(env, lp, set, &s);
    if (st == 0) st = zelmo::distmip_ship_model(s, nullptr, 0.0);
    zelmo::distmip_node* root = nullptr;
    if (st == 0) st = zelmo::distmip_node_create(e, 0, 0, 0, &root);
    if (st == 0) st = zelmo::distmip_heap_push(e, &s->nodes, root);
    if (st == 0) st = zelmo::distmip_tree_search(s, 0, 0.0);
    r.result = st;
    if (s != nullptr) {
        r.status = s->status;
        r.objective = s->root.objsen * s->incumbent_obj;
        if (s->incumbent_x != nullptr) r.x.assign(s->incumbent_x, s->incumbent_x + s->xlen);
        r.grabbed = s->grabbed_nodes;
        r.cycles = s->cycles;
        for (int i = 0; i < s->nworkers; ++i) {
            r.jobs.push_back(s->workers[i].jobs_started);
            if (s->workers[i].job != nullptr) r.result = -2;  // a job left behind
        }
    }
    zelmo::distmip_state_free(&s);
    return r;
}

}  // namespace distmip_test
