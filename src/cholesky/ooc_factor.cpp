// The numeric factorization of a factor whose values live in files, in the
// calling thread. The panels are walked in column order:
//
// - a stretch of class-0 panels closed by its class-1 root is a subtree
//   that fits the window: it is factored there whole, written out, and the
//   contributions of its panels to the panels above go to the update
//   stream as the root's update matrix, one block per target panel;
// - class-2 panels go in runs that fit the window: every panel of the run
//   is assembled, then each source outside the run is read once and
//   applied to all its targets in the run (an update-matrix block for a
//   subtree root), then each panel takes the updates of its sources inside
//   the run and is factored, and the run goes out in one write.
//
// Sources outside a run that follow each other in the stream are read in
// one stretch into the free space behind the run: a run over thousands of
// small panels costs a few transfers, not one per panel.
//
// The sources outside a run are applied in increasing order, ahead of the
// sources inside it, which is the order of every target's update list: a
// factor without subtree roots is bit for bit the one-thread in-core one.
// An update matrix sums a subtree's contributions before they reach their
// target, so with subtree roots the factor agrees with the in-core one to
// rounding only.
#include <cstring>

#include "cholesky/cholesky.hpp"
#include "cholesky/numeric.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

inline int first_of(const std::int32_t* map, int j) { return map[j] < j ? map[j] : j; }

inline int width_of(const chol_thread_rec* rec, int s) { return rec->panel_of[s] - s + 1; }

inline std::int64_t storage_of(const chol_thread_rec* rec, int s) {
    return chol_panel_storage(rec->col_count[s], width_of(rec, s));
}

inline const std::int32_t* rows_of(const chol_thread_rec* rec, int s) {
    const int sn = first_of(rec->snode, s);
    return rec->col_rows[sn] + (s - sn);
}

// Offset of row position p inside a panel of width w.
inline std::int64_t row_offset(std::int64_t w, std::int64_t p) {
    if (p == 0) return 0;
    if (p < w) return p * (p + 1) / 2;
    return w * (w + 1) / 2 + (p - w) * w;
}

// First position from p whose row lies beyond column last.
inline std::int64_t rows_through(const std::int32_t* rows, std::int64_t p, std::int64_t r, int last) {
    while (p < r && rows[p] <= last) ++p;
    return p;
}

// Offset and size of the block of a root's update matrix (R rows below its
// diagonal block) whose rows begin at g0 and that holds s of them.
inline std::int64_t block_offset(std::int64_t rows_below, std::int64_t g0) {
    return rows_below * g0 - g0 * (g0 - 1) / 2;
}
inline std::int64_t block_size(std::int64_t rows_below, std::int64_t g0, std::int64_t s) {
    return s * (rows_below - g0) - s * (s - 1) / 2;
}

class ooc_walk {
public:
    ooc_walk(chol_thread_rec* rec, detclock* counter, std::int32_t* list, std::int64_t* first_pos)
        : rec_(rec), store_(rec->ooc), counter_(counter), list_(list), first_pos_(first_pos) {}

    int run() {
        const int n = rec_->n;
        for (std::int64_t s = 0; s <= n; ++s) store_->subtree_storage[s] = -1;
        update_end_ = 0;
        int status = 0;
        for (int e = 0; e < n && status == 0;) {
            int f = 0;
            status = store_->panel_class[e] == 2 ? window_run(e, &f) : subtree(e, &f);
            e = f;
        }
        store_->resident_first = -1;
        store_->resident_end = -1;
        return status;
    }

private:
    double* slot(int s) const { return store_->window + (rec_->col_start[s] - rec_->col_start[base_]); }

    void map_rows(int s) {
        const std::int32_t* rows = rows_of(rec_, s);
        const std::int64_t r = rec_->col_count[s];
        for (std::int64_t i = 0; i < r; ++i) rec_->posmap[rows[i]] = static_cast<std::int32_t>(i);
        clk_charge(counter_, static_cast<u64>(r));
    }

    void assemble(int s) {
        const int w = width_of(rec_, s);
        const std::int64_t r = rec_->col_count[s];
        const std::int64_t size = storage_of(rec_, s);
        double* storage = slot(s);
        std::memset(storage, 0, sizeof(double) * static_cast<std::size_t>(size));
        chol_panel_assemble(rec_, s, r, w, rows_of(rec_, s), rec_->diag_ref != nullptr ? rec_->diag_ref + s : nullptr,
                            rec_->diag + s, storage, rec_->dscratch, counter_);
        clk_charge(counter_, 12 + static_cast<u64>(size));
    }

    // Source k (resident, its values from row position p on at src) into
    // the target of width w at target through the position map.
    void update(int k, std::int64_t p, int last, const double* src, int w, double* target) {
        const std::int64_t rc = rec_->col_count[k];
        const std::int32_t* rows = rows_of(rec_, k);
        const std::int64_t q = rows_through(rows, p, rc, last);
        chol_panel_update(rec_->policy.kernel_choice, rc, width_of(rec_, k), rows, src, w, target, rec_->diag + k, p,
                          q, rec_->posmap, rec_->iscratch, rec_->dscratch, rec_->bscratch, rec_->option_bits,
                          counter_);
        clk_charge(counter_, 2 * static_cast<u64>(q - p) + 9);
    }

    // The updates of t's sources from `from` on (all resident), in list
    // order, then t factored.
    void finish(int t, int from) {
        map_rows(t);
        const int w = width_of(rec_, t);
        const int last = t + w - 1;
        double* storage = slot(t);
        for (std::int64_t idx = rec_->pull_start[t]; idx < rec_->pull_start[t + 1]; ++idx) {
            const int k = rec_->pull_src[idx];
            if (k < from) continue;
            const std::int64_t p = rec_->pull_pos[idx];
            update(k, p, last, slot(k) + row_offset(width_of(rec_, k), p), w, storage);
        }
        const std::int64_t r = rec_->col_count[t];
        if (rec_->policy.regularised)
            chol_panel_factor_reg(t, r, w, storage, rec_->diag + t, rec_->dscratch, rec_->dscratch + w, rec_,
                                  counter_);
        else
            chol_panel_factor(t, r, w, storage, rec_->diag + t, rec_->dscratch, rec_->dscratch + w, rec_, counter_);
    }

    // The resident panels [base, f) are consecutive in the factor stream:
    // one transfer writes them all.
    int write_resident(int f) {
        const std::int64_t* start = rec_->col_start;
        return chol_ooc_write(store_, 0, start[base_], start[f] - start[base_], store_->window, counter_);
    }

    // Class 2 at e: the run of class-2 panels that fits the window.
    int window_run(int e, int* end) {
        const int n = rec_->n;
        const std::int32_t* pof = rec_->panel_of;
        const std::int64_t* start = rec_->col_start;
        int f = pof[e] + 1;
        while (f < n && store_->panel_class[f] == 2 && start[pof[f] + 1] - start[e] <= store_->window_size)
            f = pof[f] + 1;
        *end = f;
        base_ = e;
        store_->resident_first = e;
        store_->resident_end = f;
        for (int s = e; s < f; s = pof[s] + 1) assemble(s);
        // The sources outside the run, each once, with the first of its
        // row positions inside the run.
        std::int64_t* marker = store_->subtree_storage;
        std::int32_t count = 0;
        for (int t = e; t < f; t = pof[t] + 1)
            for (std::int64_t idx = rec_->pull_start[t]; idx < rec_->pull_start[t + 1]; ++idx) {
                const int k = rec_->pull_src[idx];
                if (k >= e || store_->panel_class[k] == 0 || marker[k] == e) continue;
                marker[k] = e;
                list_[count] = k;
                first_pos_[count] = rec_->pull_pos[idx];
                ++count;
            }
        sort_int_asc_long(count, list_, first_pos_, counter_);
        // Behind the run the window and the spare region are free: sources
        // that follow each other in the stream come in one read there.
        free_ = store_->window + (start[f] - start[e]);
        free_len_ = store_->budget - (start[f] - start[e]);
        loaded_first_ = loaded_end_ = -1;
        for (std::int32_t i = 0; i < count; ++i)
            if (int st = apply_outside(i, count, f); st != 0) return st;
        for (int t = e; t < f; t = pof[t] + 1) finish(t, e);
        return write_resident(f);
    }

    // Stream range [a, b) of the values of source i of the list from its
    // first position inside the run on.
    void needed(std::int32_t i, std::int64_t* a, std::int64_t* b) const {
        const int k = list_[i];
        *a = rec_->col_start[k] + row_offset(width_of(rec_, k), first_pos_[i]);
        *b = rec_->col_start[k] + storage_of(rec_, k);
    }

    // The values of source i (class 2) from its first position on: from
    // the loaded stretch, else a new stretch that starts with them and
    // takes the following class-2 sources as far as the free space goes.
    const double* outside_values(std::int32_t i, std::int32_t count, int* status) {
        std::int64_t a, b;
        needed(i, &a, &b);
        if (a >= loaded_first_ && b <= loaded_end_) return free_ + (a - loaded_first_);
        std::int64_t end = b;
        for (std::int32_t j = i + 1; j < count && store_->panel_class[list_[j]] == 2; ++j) {
            std::int64_t a2, b2;
            needed(j, &a2, &b2);
            if (b2 - a > free_len_) break;
            end = b2;
        }
        loaded_first_ = loaded_end_ = -1;
        *status = chol_ooc_read(store_, 0, a, end - a, free_, counter_);
        if (*status != 0) return nullptr;
        loaded_first_ = a;
        loaded_end_ = end;
        return free_;
    }

    // Source i of the list, from outside the run [base, f), from its first
    // row position inside the run on, to every target panel its rows reach
    // in the run.
    int apply_outside(std::int32_t i, std::int32_t count, int f) {
        const std::int32_t* pof = rec_->panel_of;
        const int k = list_[i];
        const std::int64_t p0 = first_pos_[i];
        const int wk = width_of(rec_, k);
        const std::int64_t rk = rec_->col_count[k];
        const std::int32_t* rows = rows_of(rec_, k);
        const bool root = store_->panel_class[k] == 1;
        const std::int64_t off0 = row_offset(wk, p0);
        const double* values = nullptr;
        if (!root) {
            int st = 0;
            values = outside_values(i, count, &st);
            if (values == nullptr) return st;
        }
        for (std::int64_t pos = p0; pos < rk && rows[pos] < f;) {
            const int u = first_of(pof, rows[pos]);
            const int last = pof[u];
            const std::int64_t q = rows_through(rows, pos, rk, last);
            map_rows(u);
            if (!root) {
                update(k, pos, last, values + (row_offset(wk, pos) - off0), width_of(rec_, u), slot(u));
            } else {
                // A block lands in the free space, which then holds no
                // stretch of sources any more.
                const std::int64_t below = rk - wk, g0 = pos - wk, s = q - pos;
                loaded_first_ = loaded_end_ = -1;
                if (int st = chol_ooc_read(store_, 1, store_->update_offset[k] + block_offset(below, g0),
                                           block_size(below, g0, s), free_, counter_);
                    st != 0)
                    return st;
                chol_extend_add(rk - pos, static_cast<int>(s), rows + pos, free_, width_of(rec_, u), slot(u),
                                rec_->iscratch, rec_->posmap, counter_);
            }
            pos = q;
        }
        return 0;
    }

    // Class 0 or 1 at e: the subtree up to the first class-1 root, factored
    // in the window, then the root's update matrix.
    int subtree(int e, int* end) {
        const int n = rec_->n;
        const std::int32_t* pof = rec_->panel_of;
        int h = e;
        while (pof[h] + 1 < n && store_->panel_class[h] != 1) h = pof[h] + 1;
        const int f = pof[h] + 1;
        *end = f;
        base_ = e;
        store_->resident_first = e;
        store_->resident_end = f;
        for (int t = e; t < f; t = pof[t] + 1) {
            assemble(t);
            finish(t, e);
        }
        if (int st = write_resident(f); st != 0) return st;
        if (store_->panel_class[h] != 1) return 0;
        const int wh = width_of(rec_, h);
        const std::int64_t rh = rec_->col_count[h];
        const std::int64_t below = rh - wh;
        const std::int32_t* rows = rows_of(rec_, h);
        store_->update_offset[h] = update_end_;
        for (std::int64_t pos = wh; pos < rh;) {
            const int u = first_of(pof, rows[pos]);
            const int last = pof[u];
            const std::int64_t q = rows_through(rows, pos, rh, last);
            const std::int64_t g0 = pos - wh, s = q - pos;
            const std::int64_t size = block_size(below, g0, s);
            double* block = store_->spare;
            std::memset(block, 0, sizeof(double) * static_cast<std::size_t>(size));
            // The block is a panel of width s over the root's rows from pos.
            for (std::int64_t i = pos; i < rh; ++i) rec_->posmap[rows[i]] = static_cast<std::int32_t>(i - pos);
            for (std::int64_t idx = rec_->pull_start[u]; idx < rec_->pull_start[u + 1]; ++idx) {
                const int k = rec_->pull_src[idx];
                if (k < e || k >= f) continue;
                const std::int64_t p = rec_->pull_pos[idx];
                update(k, p, last, slot(k) + row_offset(width_of(rec_, k), p), static_cast<int>(s), block);
            }
            if (int st = chol_ooc_write(store_, 1, update_end_, size, block, counter_); st != 0) return st;
            update_end_ += size;
            clk_charge(counter_, static_cast<u64>(size + rh - pos) + 4);
            pos = q;
        }
        return 0;
    }

    chol_thread_rec* rec_;
    chol_ooc* store_;
    detclock* counter_;
    std::int32_t* list_;
    std::int64_t* first_pos_;
    int base_ = 0;
    std::int64_t update_end_ = 0;
    double* free_ = nullptr;          // behind the resident run
    std::int64_t free_len_ = 0;
    std::int64_t loaded_first_ = -1;  // stream range now held at free_
    std::int64_t loaded_end_ = -1;
};

}  // namespace

void chol_extend_add(std::int64_t a, int s, const std::int32_t* row_list, const double* block, int e,
                     double* target, std::int32_t* dst, const std::int32_t* map, detclock* counter) {
    for (std::int64_t i = 0; i < a; ++i) dst[i] = map[row_list[i]];
    const std::int64_t ee = e;
    for (std::int64_t i = 0; i < a && i < s; ++i) {
        const std::int64_t di = dst[i];
        double* row = target + di * (di + 1) / 2;
        const double* from = block + i * (i + 1) / 2;
        for (std::int64_t l = 0; l <= i; ++l) row[dst[l]] += from[l];
    }
    for (std::int64_t i = s; i < a; ++i) {
        double* row = target + ee * (ee + 1) / 2 + (dst[i] - ee) * ee;
        const double* from = block + static_cast<std::int64_t>(s) * (s + 1) / 2 + (i - s) * s;
        for (int l = 0; l < s; ++l) row[dst[l]] += from[l];
    }
    clk_charge(counter, static_cast<u64>(a) + 2 * static_cast<u64>(block_size(a, 0, s)));
}

int chol_ooc_factorize(chol_thread_rec* rec, detclock* counter) {
    zlmenv* env = rec->env;
    const int n = rec->n;
    // The outside sources of a run with their first row positions.
    std::int32_t* list = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    std::int64_t* first_pos = mem_env_alloc_array<std::int64_t>(env, n > 0 ? n : 1);
    int status = ZLMERR_NO_MEMORY;
    if (list != nullptr && first_pos != nullptr) {
        ooc_walk walk(rec, counter, list, first_pos);
        status = walk.run();
    }
    mem_free_env(env, &list);
    mem_free_env(env, &first_pos);
    return status;
}

}  // namespace zelmo
