// An answer held aside while another run of the same problem works on it,
// to be put back when that run answers no better.
#pragma once

#include <utility>

#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

// The first run's point and basis, taken off the problem while the second
// run works on it, with the form of the data its values are in (the runs
// leave their data scaled and the queries read the values through the
// factors). The second run starts from no start, which would drop both
// anyway. At a limit the first run cannot be made again within it (the
// run made again met its deadline before its start, and the call ended at
// the limit without a point though the first run had one: lp_random_roads
// 215925's warm step under sifting at a tick limit that fell inside the
// second run): its point goes back with the limit's status instead, a
// best point no run claimed more of.
class first_answer {
public:
    first_answer(zlmenv* env, zlmlp* lp) : env_(env), lp_(lp) {}
    first_answer(const first_answer&) = delete;
    first_answer& operator=(const first_answer&) = delete;
    ~first_answer() { drop(); }

    void hold() {
        scaling_ = lp_is_scaled(lp_) ? lp_->data->scale_mode : kScaleNone;
        solution_ = lp_->solution;
        basis_ = lp_->basis;
        lp_->solution = nullptr;
        lp_->basis = nullptr;
    }
    // The first run's point again, in the data's form it was found in; the
    // second run's records (its factor among them) go.
    void put_back(int status) {
        if (solution_ == nullptr && basis_ == nullptr) return;
        chg_drop_all(env_, lp_, 0);
        lp_drop_basis(env_, lp_);
        scale_problem(env_, lp_, scaling_);
        lp_->solution = solution_;
        lp_->basis = basis_;
        solution_ = nullptr;
        basis_ = nullptr;
        lp_->status = status;
    }
    // Frees what is still held, as the second run's start drops a start:
    // uncounted.
    void drop() {
        if (solution_ == nullptr && basis_ == nullptr) return;
        clk_suspend_guard quiet(env_);
        std::swap(lp_->solution, solution_);
        std::swap(lp_->basis, basis_);
        lp_drop_solution(env_, lp_);
        lp_drop_basis(env_, lp_);
        std::swap(lp_->solution, solution_);
        std::swap(lp_->basis, basis_);
    }

private:
    zlmenv* env_;
    zlmlp* lp_;
    lp_solution* solution_ = nullptr;
    lp_basis* basis_ = nullptr;
    int scaling_ = kScaleNone;
};

}  // namespace zelmo
