// The pending-change cache: random interleavings of cached and direct
// additions, flushed, give the same problem as a plain reference model; the
// flush range-checks what is pending and a failed flush leaves the problem
// as it was.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "problem_fixture.hpp"
#include "qp/qp.hpp"

namespace zelmo::test {
namespace {

// Runs random and hand-made additions through the change cache and compares the flushed problem
// with plain containers that hold what it should contain. The model keeps stored and pending
// entries apart, and commit moves the pending ones over after each successful flush. The random
// helpers change problem and model side by side, so both must always see the same rows, columns
// and values. The fixed tests look at cache forms, defaults, names, quadratic entries and refused
// input. The last two make each allocation of a flush fail in turn and check that the problem
// stays consistent.
struct reference {
    std::vector<double> obj, lb, ub, rhs, rng;
    std::vector<char> sense;
    std::vector<std::string> colnames;  // "" for a default name
    entry_map committed;
    entry_map pending;

    int ncols() const { return static_cast<int>(obj.size()); }
    int nrows() const { return static_cast<int>(rhs.size()); }
    // Pending pairs count as used too, including those whose pending value is 0.
    bool used(int r, int c) const { return committed.count({r, c}) != 0 || pending.count({r, c}) != 0; }
    void commit() {
        // A pending zero is dropped and does not erase a stored entry. That is enough here because
        // the helpers never make a pair pending that is already stored.
        for (auto& [key, v] : pending)
            if (v != 0.0) committed[key] = v;
        pending.clear();
    }
};

class CacheProperty : public ProblemTest {
protected:
    // The fixed seed makes every run produce the same sequence, so a failure can be repeated.
    std::mt19937 rng_{12345};

    // Uniform over 0 to n-1, so n must be at least 1. Callers test for an empty model or map
    // before they use its size.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    double value() {
        // Mostly nonzero values; a zero now and then is never stored.
        int k = pick(12);
        // The quarter keeps every k from 1 to 11 away from zero: k = 6 gives -0.25, k = 7 gives
        // 0.75 and k = 1 gives -2.75. All results are multiples of 0.25, exact in binary, so the
        // model can be compared with plain equality.
        return k == 0 ? 0.0 : static_cast<double>(k - 6) * 0.5 + (k > 6 ? 0.25 : -0.25);
    }
    char a_sense() { return "LEGR"[pick(4)]; }

    // A pair that has no entry yet (stored or pending); false when none is
    // found quickly.
    bool fresh_pair(const reference& ref, int* r, int* c) {
        // Without a row or a column there is nothing to pick from, and r and c keep the caller's
        // values.
        if (ref.nrows() == 0 || ref.ncols() == 0) return false;
        for (int t = 0; t < 20; ++t) {
            *r = pick(ref.nrows());
            *c = pick(ref.ncols());
            // After 20 misses the search gives up, which keeps it short on a nearly full matrix.
            // The caller then skips the entry.
            if (!ref.used(*r, *c)) return true;
        }
        return false;
    }

    // Caches 1 to 4 new columns and mirrors them in the model, then sometimes adds entries for
    // exactly these columns. Lower bounds lie in -2 to 0 and upper bounds are at least 1, so
    // bounds never cross.
    void cache_cols(zlmlp* lp, reference& ref, bool named) {
        int k = 1 + pick(4);
        std::vector<double> obj(k), lb(k), ub(k);
        std::vector<std::string> text(k);
        std::vector<const char*> names(k, nullptr);
        for (int i = 0; i < k; ++i) {
            obj[i] = value();
            lb[i] = -static_cast<double>(pick(3));
            ub[i] = pick(4) == 0 ? kInfBound : static_cast<double>(1 + pick(5));
            if (named && pick(3) != 0) {
                // The number is the column's final index, so given names never repeat across
                // batches.
                text[i] = "col" + std::to_string(ref.ncols() + i);
                // The pointer stays valid because text has its full size from the start. Growing
                // it later could move the strings and leave names dangling.
                names[i] = text[i].c_str();
            }
        }
        ASSERT_EQ(chg_cache_new_cols(env_, lp, k, obj.data(), lb.data(), ub.data(), nullptr,
                                     named ? names.data() : nullptr),
                  0);
        for (int i = 0; i < k; ++i) {
            ref.obj.push_back(obj[i]);
            ref.lb.push_back(lb[i]);
            ref.ub.push_back(ub[i]);
            ref.colnames.push_back(named && names[i] != nullptr ? text[i] : "");
        }
        // A column batch for the new columns, now and then.
        if (pick(3) == 0) {
            // The model already holds the new columns, so stepping back by k gives the index of
            // the first one.
            int first = ref.ncols() - k;
            std::vector<std::int64_t> beg;
            std::vector<std::int32_t> ind;
            std::vector<double> val;
            for (int j = 0; j < k; ++j) {
                beg.push_back(static_cast<std::int64_t>(ind.size()));
                for (int r = 0; r < ref.nrows(); ++r) {
                    if (pick(3) != 0) continue;
                    double v = value();
                    ind.push_back(r);
                    val.push_back(v);
                    // Zeros are sent to the cache and noted as pending as well. They fall away at
                    // the commit, just as the flush must not store them.
                    ref.pending[{r, first + j}] = v;
                }
            }
            ASSERT_EQ(chg_cache_add_col_batch(env_, lp, first, k, static_cast<std::int64_t>(ind.size()),
                                              beg.data(), ind.data(), val.data()),
                      0);
        }
    }

    // The row counterpart of cache_cols. Range values from -3 to 3 are passed for every row,
    // though the comparison later looks only at rows of sense 'R'.
    void cache_rows(zlmlp* lp, reference& ref) {
        int k = 1 + pick(4);
        std::vector<double> rhs(k), rngval(k);
        std::vector<char> sense(k);
        for (int i = 0; i < k; ++i) {
            rhs[i] = value();
            sense[i] = a_sense();
            rngval[i] = static_cast<double>(pick(7) - 3);
        }
        ASSERT_EQ(chg_cache_new_rows(env_, lp, k, rhs.data(), sense.data(), rngval.data(), nullptr), 0);
        for (int i = 0; i < k; ++i) {
            ref.rhs.push_back(rhs[i]);
            ref.sense.push_back(sense[i]);
            ref.rng.push_back(rngval[i]);
        }
        if (pick(2) == 0 && ref.ncols() > 0) {
            // The rows are new, so none of their pairs can have an entry yet and the batch needs
            // no search for fresh pairs.
            int first = ref.nrows() - k;
            std::vector<std::int64_t> beg;
            std::vector<std::int32_t> ind;
            std::vector<double> val;
            for (int i = 0; i < k; ++i) {
                beg.push_back(static_cast<std::int64_t>(ind.size()));
                for (int c = 0; c < ref.ncols(); ++c) {
                    if (pick(3) != 0) continue;
                    double v = value();
                    ind.push_back(c);
                    val.push_back(v);
                    ref.pending[{first + i, c}] = v;
                }
            }
            ASSERT_EQ(chg_cache_add_row_batch(env_, lp, first, k, static_cast<std::int64_t>(ind.size()),
                                              beg.data(), ind.data(), val.data()),
                      0);
        }
    }

    // Caches up to 6 single entries. Since these may follow a row or column batch and may hit its
    // pairs, the cache has to cope with mixed forms and with repeats across calls.
    void cache_triplets(zlmlp* lp, reference& ref) {
        std::vector<std::int32_t> rows, cols;
        std::vector<double> vals;
        int k = 1 + pick(6);
        for (int t = 0; t < k; ++t) {
            int r = 0, c = 0;
            // Now and then set a pending pair again: the last value wins.
            if (!ref.pending.empty() && pick(4) == 0) {
                auto it = ref.pending.begin();
                std::advance(it, pick(static_cast<int>(ref.pending.size())));
                r = it->first.first;
                c = it->first.second;
            } else if (!fresh_pair(ref, &r, &c)) {
                continue;
            }
            double v = value();
            rows.push_back(r);
            cols.push_back(c);
            vals.push_back(v);
            // Updating the model inside the loop lets a later turn pick this same pair, so a
            // repeat can also occur within one call. The map then holds the last value, even if
            // that is 0.
            ref.pending[{r, c}] = v;
        }
        ASSERT_EQ(chg_cache_new_nzs(env_, lp, static_cast<std::int64_t>(rows.size()), rows.data(),
                                    cols.data(), vals.data()),
                  0);
    }

    // Adds columns, rows or entries straight to the stored problem, bypassing the cache.
    void direct(zlmlp* lp, reference& ref) {
        // The stored problem must catch up first. Otherwise new rows and columns would be numbered
        // ahead of the pending ones, and entries could name indices that are not stored yet.
        ASSERT_EQ(chg_flush(env_, lp), 0);
        ref.commit();
        switch (pick(3)) {
            case 0: {
                int k = 1 + pick(3);
                std::vector<double> obj(k, 1.5), lb(k, 0.0), ub(k, 7.0);
                ASSERT_EQ(lp_addcols_core(env_, lp, k, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
                for (int i = 0; i < k; ++i) {
                    ref.obj.push_back(1.5);
                    ref.lb.push_back(0.0);
                    ref.ub.push_back(7.0);
                    ref.colnames.push_back("");
                }
                break;
            }
            case 1: {
                int k = 1 + pick(3);
                std::vector<double> rhs(k, 2.0), rngval(k, 4.0);
                std::vector<char> sense(k);
                for (auto& s : sense) s = a_sense();
                ASSERT_EQ(lp_append_rows(env_, lp, k, rhs.data(), sense.data(), rngval.data(), nullptr, 1), 0);
                bool ranged = false;
                for (char s : sense) ranged |= s == 'R';
                for (int i = 0; i < k; ++i) {
                    ref.rhs.push_back(2.0);
                    ref.sense.push_back(sense[i]);
                    // A batch without an 'R' row is entered with range 0, a value that is never
                    // compared because ranges are checked on 'R' rows alone.
                    ref.rng.push_back(ranged ? 4.0 : 0.0);
                }
                break;
            }
            default: {
                std::vector<std::int32_t> rows, cols;
                std::vector<double> vals;
                // fresh_pair knows nothing of this batch, so two of the five entries may share a
                // pair. The map keeps the later value, in line with the rule that the last one
                // wins.
                entry_map batch;
                for (int t = 0; t < 5; ++t) {
                    int r = 0, c = 0;
                    if (!fresh_pair(ref, &r, &c)) continue;
                    double v = value();
                    rows.push_back(r);
                    cols.push_back(c);
                    vals.push_back(v);
                    batch[{r, c}] = v;
                }
                ASSERT_EQ(lp_append_nz_triplets(env_, lp, static_cast<std::int64_t>(rows.size()), rows.data(),
                                                cols.data(), vals.data()),
                          0);
                // Zeros are filtered after repeats are settled, so a pair set to 2.75 and then to
                // 0 ends up not stored.
                for (auto& [key, v] : batch)
                    if (v != 0.0) ref.committed[key] = v;
                break;
            }
        }
    }

    // Requires the cache to be flushed and the model committed, since it reads the stored arrays
    // only. Equality is exact, as values are copied and never computed.
    void expect_matches(const zlmlp* lp, const reference& ref) {
        expect_consistent(lp);
        const lp_data* d = lp->data;
        ASSERT_EQ(d->ncols, ref.ncols());
        ASSERT_EQ(d->nrows, ref.nrows());
        for (int j = 0; j < d->ncols; ++j) {
            EXPECT_EQ(d->obj[j], ref.obj[j]) << j;
            EXPECT_EQ(d->lb[j], ref.lb[j]) << j;
            EXPECT_EQ(d->ub[j], ref.ub[j]) << j;
        }
        for (int i = 0; i < d->nrows; ++i) {
            EXPECT_EQ(d->rhs[i], ref.rhs[i]) << i;
            EXPECT_EQ(d->sense[i], ref.sense[i]) << i;
            // The range array may be absent, and its values mean something only for 'R' rows.
            if (ref.sense[i] == 'R' && d->rngval != nullptr) {
                EXPECT_EQ(d->rngval[i], ref.rng[i]) << i;
            }
        }
        EXPECT_EQ(stored_entries(lp), ref.committed);
        if (lp_has_col_names(lp)) {
            // Columns without a given name get a default one whose text the model does not know.
            // What is checked for them is that no two columns end up with the same name.
            std::set<std::string> all;
            for (int j = 0; j < d->ncols; ++j) {
                std::string name = d->colname[j];
                if (!ref.colnames[j].empty()) {
                    EXPECT_EQ(name, ref.colnames[j]) << j;
                }
                EXPECT_TRUE(all.insert(name).second) << "name " << name << " repeats";
            }
        }
    }
};

// Each round starts from an empty problem and runs 60 random steps, with triplets twice as likely
// as any other step. Random numbers run on from round to round, so the rounds differ.
TEST_F(CacheProperty, RandomInterleavingsEqualTheReferenceModel) {
    for (int round = 0; round < 30; ++round) {
        zlmlp* lp = make_problem();
        reference ref;
        // Names are used in every third round only, so problems without any names are covered too.
        const bool named = round % 3 == 0;
        for (int op = 0; op < 60; ++op) {
            switch (pick(6)) {
                case 0: cache_cols(lp, ref, named); break;
                case 1: cache_rows(lp, ref); break;
                case 2: case 3: cache_triplets(lp, ref); break;
                case 4: direct(lp, ref); break;
                default:
                    ASSERT_EQ(chg_flush(env_, lp), 0);
                    ref.commit();
                    expect_matches(lp, ref);
                    break;
            }
            // A failed ASSERT in a helper returns from that helper alone. Without this test the
            // loop would go on with a model that no longer matches the problem.
            if (HasFatalFailure()) return;
        }
        // The last steps may have left changes pending, so a final flush is needed before the
        // comparison.
        ASSERT_EQ(chg_flush(env_, lp), 0);
        ref.commit();
        expect_matches(lp, ref);
        lp_free(env_, &lp);
    }
}

class CacheTest : public ProblemTest {};

TEST_F(CacheTest, OverfullAfterMoreThanTenPendingOnAnEmptyProblem) {
    zlmlp* lp = make_problem();
    chg_cache* c = lp->data->cache;
    ASSERT_EQ(chg_cache_new_cols(env_, lp, 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(chg_cache_overfull(c), 0);
    ASSERT_EQ(chg_cache_new_cols(env_, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(chg_cache_overfull(c), 1);
    // The count function includes pending columns, while the stored count stays 0 until a flush.
    EXPECT_EQ(lp_num_cols(env_, lp), 11);
    EXPECT_EQ(lp->data->ncols, 0);
}

TEST_F(CacheTest, DefaultsOfPendingColumnsAndGrowth) {
    zlmlp* lp = make_problem();
    const char types[] = {'B', 'I', 'C'};
    ASSERT_EQ(chg_cache_new_cols(env_, lp, 3, nullptr, nullptr, nullptr, types, nullptr), 0);
    chg_cache* c = lp->data->cache;
    EXPECT_EQ(c->col_space, 103);  // the count plus the step of 100
    EXPECT_EQ(c->col_lb[0], 0.0);
    // Without given bounds a binary column gets upper bound 1, the others infinity.
    EXPECT_EQ(c->col_ub[0], 1.0);
    EXPECT_EQ(c->col_ub[1], kInfBound);
    EXPECT_EQ(c->col_ub[2], kInfBound);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    EXPECT_EQ(lp->probtype, kProbMilp);
    // Both 'B' and 'I' count as integer, and their presence alone turns the problem into a
    // mixed-integer one.
    EXPECT_EQ(lp->data->nint, 2);
    // The cache object outlives the flush and is merely emptied, so the pointer taken before can
    // still be read.
    EXPECT_EQ(c->empty, 1);
    EXPECT_EQ(c->col_count, 0);
}

TEST_F(CacheTest, BatchFormsConvertToTripletsInVectorOrder) {
    zlmlp* lp = make_problem();
    ASSERT_EQ(chg_cache_new_cols(env_, lp, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(chg_cache_new_rows(env_, lp, 9, nullptr, nullptr, nullptr, nullptr), 0);
    chg_cache* c = lp->data->cache;
    // Two vectors of one entry each: the first holds index 0 with value 1, the second index 2 with
    // value 2.
    const std::int64_t beg[] = {0, 1};
    const std::int32_t ind[] = {0, 2};
    const double val[] = {1.0, 2.0};
    ASSERT_EQ(chg_cache_add_row_batch(env_, lp, 5, 2, 2, beg, ind, val), 0);
    EXPECT_EQ(c->nz_form, kNzRowBatch);
    EXPECT_EQ(c->nz_first, 5);
    // This batch starts at row 7, right after rows 5 and 6, so it extends the waiting batch to
    // four vectors instead of forcing a conversion.
    ASSERT_EQ(chg_cache_add_row_batch(env_, lp, 7, 2, 2, beg, ind, val), 0);
    EXPECT_EQ(c->nz_form, kNzRowBatch);
    EXPECT_EQ(c->nz_nvec, 4);
    const std::int32_t r = 0, col = 1;
    const double v = 3.0;
    ASSERT_EQ(chg_cache_new_nzs(env_, lp, 1, &r, &col, &v), 0);
    EXPECT_EQ(c->nz_form, kNzTriplets);
    // The batch rows 5 to 8 are written out one entry each, and the new triplet for row 0 comes
    // last. Keeping this order matters, because for repeated pairs the later entry wins.
    EXPECT_EQ((std::vector<int>(c->nz_row, c->nz_row + 5)), (std::vector<int>{5, 6, 7, 8, 0}));
    ASSERT_EQ(chg_flush(env_, lp), 0);
    EXPECT_EQ(stored_entries(lp), (entry_map{{{5, 0}, 1.0}, {{6, 2}, 2.0}, {{7, 0}, 1.0}, {{8, 2}, 2.0}, {{0, 1}, 3.0}}));
}

TEST_F(CacheTest, RepeatedTripletKeepsTheLastValueAtTheFirstPlace) {
    zlmlp* lp = make_problem();
    ASSERT_EQ(lp_addcols_core(env_, lp, 8, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(lp_append_rows(env_, lp, 5, nullptr, nullptr, nullptr, nullptr, 1), 0);
    const std::int32_t rows[] = {3, 4, 3};
    const std::int32_t cols[] = {7, 7, 7};
    const double vals[] = {1.0, 2.0, 5.0};
    ASSERT_EQ(lp_append_nz_triplets(env_, lp, 3, rows, cols, vals), 0);
    const lp_data* d = lp->data;
    // Three triplets name two pairs. Row 3 keeps its first position but takes the value 5, and row
    // 4 stays behind it.
    ASSERT_EQ(d->matcnt[7], 2);
    EXPECT_EQ(d->matind[d->matbeg[7]], 3);
    EXPECT_EQ(d->matval[d->matbeg[7]], 5.0);
    EXPECT_EQ(d->matind[d->matbeg[7] + 1], 4);
    expect_consistent(lp);
}

TEST_F(CacheTest, FlushWithNothingPendingSendsNoCode) {
    zlmlp* lp = make_problem();
    ASSERT_EQ(lp_solution_prepare(env_, lp, 1), 0);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    // An empty flush must not discard a solution, since nothing about the problem has changed.
    EXPECT_NE(lp->solution, nullptr);
    ASSERT_EQ(chg_cache_new_rows(env_, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    EXPECT_EQ(lp->solution, nullptr);  // code 18 dropped it
}

// Quadratic entries wait mirrored in the cache; the flush merges them into
// the quadratic objective (a later value of a pair wins, a zero removes it).
TEST_F(CacheTest, QuadraticEntriesAreMirroredAndMerged) {
    zlmlp* lp = make_problem();
    ASSERT_EQ(chg_cache_new_cols(env_, lp, 6, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const std::int32_t qi[] = {2, 3};
    const std::int32_t qj[] = {5, 3};
    const double qv[] = {1.5, 4.0};
    ASSERT_EQ(chg_cache_add_q(env_, lp, 2, qi, qj, qv), 0);
    // The pair (2,5) is stored as (2,5) and (5,2), the diagonal pair (3,3) once, which makes three
    // entries from two.
    EXPECT_EQ(lp->data->cache->q_count, 3);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    EXPECT_EQ(lp->probtype, kProbQp);
    ASSERT_NE(lp->q_obj, nullptr);
    const q_matrix* q = lp->q_obj->q;
    EXPECT_EQ(q->nnz, 3);
    EXPECT_EQ(q->diag[3], 4.0);
    EXPECT_EQ(q->diagonal, 0);
    const std::int32_t zi[] = {5};
    // The pair is given in reverse, (5,2) instead of (2,5). Its zero has to remove both mirrored
    // halves, which leaves just the diagonal entry of column 3.
    const std::int32_t zj[] = {2};
    const double zv[] = {0.0};
    ASSERT_EQ(chg_cache_add_q(env_, lp, 1, zi, zj, zv), 0);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    EXPECT_EQ(q->nnz, 1);
    // A merge of a handful of entries keeps the column form even where
    // only a diagonal is left; a bulk merge re-derives the separable flag.
    EXPECT_EQ(q->diagonal, 0);
}

// Indices that name no row or column are refused at the flush instead of
// being written beyond the arrays; the problem stays as it was.
TEST_F(CacheTest, FlushRefusesPendingIndicesOutOfRange) {
    zlmlp* lp = make_problem();
    ASSERT_EQ(lp_addcols_core(env_, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(lp_append_rows(env_, lp, 2, nullptr, nullptr, nullptr, nullptr, 1), 0);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    ASSERT_EQ(chg_cache_new_rows(env_, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
    // Row 2 exists only through the row still pending, so the first entry is valid at the flush.
    // Row 5 is out of range even then.
    const std::int32_t rows[] = {2, 5};
    const std::int32_t cols[] = {1, 0};
    const double vals[] = {1.0, 2.0};
    // The cache accepts the entries unchecked. The valid range is known only at the flush, when
    // all pending rows and columns are counted.
    ASSERT_EQ(chg_cache_new_nzs(env_, lp, 2, rows, cols, vals), 0);
    EXPECT_EQ(chg_flush(env_, lp), ZLMERR_INDEX_RANGE);
    // One bad entry rejects the whole flush: the pending row and the valid entry do not go in
    // either.
    EXPECT_EQ(lp->data->nrows, 2);
    // The refused changes are thrown away, so they cannot make the next flush fail again.
    EXPECT_EQ(lp->data->cache->empty, 1);
    EXPECT_TRUE(stored_entries(lp).empty());
    expect_consistent(lp);
}

TEST_F(CacheTest, NegativeCountsLeaveTheCacheAlone) {
    zlmlp* lp = make_problem();
    EXPECT_EQ(chg_cache_new_cols(env_, lp, -3, nullptr, nullptr, nullptr, nullptr, nullptr), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(chg_cache_new_rows(env_, lp, -1, nullptr, nullptr, nullptr, nullptr), ZLMERR_BAD_ARGUMENT);
    // The count includes pending columns, so 0 shows that the refused call left nothing behind in
    // the cache.
    EXPECT_EQ(lp_num_cols(env_, lp), 0);
    EXPECT_EQ(lp_num_rows(env_, lp), 0);
}

TEST_F(CacheTest, PendingNamesNumberOnFromTheProblemsNames) {
    zlmlp* lp = make_problem();
    const char* given[] = {"a", nullptr, "b"};
    ASSERT_EQ(lp_addcols_core(env_, lp, 3, nullptr, nullptr, nullptr, nullptr, given), 0);
    // The stored problem names its unnamed column by the default scheme.
    EXPECT_STREQ(lp->data->colname[1], "x2");
    ASSERT_EQ(chg_cache_new_cols(env_, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // No names were passed, yet the cache holds some: the stored problem has names, so the new
    // columns need them as well.
    ASSERT_NE(lp->data->cache->col_names, nullptr);
    ASSERT_EQ(chg_flush(env_, lp), 0);
    EXPECT_STREQ(lp->data->colname[0], "a");
    EXPECT_STREQ(lp->data->colname[2], "b");
    // Defaults number by position from 1 in the whole problem, so the first column after three
    // stored ones is x4.
    EXPECT_STREQ(lp->data->colname[3], "x4");
    EXPECT_STREQ(lp->data->colname[4], "x5");
    expect_consistent(lp);
}

// Allocation failures at every point of a flush: the flush either succeeds
// or leaves the problem exactly as it was before; nothing stored is lost.
TEST_F(CacheTest, AllocationFailuresInAFlushLeaveAConsistentProblem) {
    // Each turn builds a new problem and lets a later allocation fail, so the failure point moves
    // through the flush step by step.
    for (long n = 1; n < 400; ++n) {
        zlmlp* lp = make_problem();
        const char* cn[] = {"u", "v"};
        ASSERT_EQ(lp_addcols_core(env_, lp, 2, nullptr, nullptr, nullptr, nullptr, cn), 0);
        const char senses[] = {'L', 'R', 'G'};
        const double rng[] = {0, 3.0, 0};
        ASSERT_EQ(lp_append_rows(env_, lp, 3, nullptr, senses, rng, nullptr, 1), 0);
        const std::int32_t r0[] = {0, 1, 2};
        const std::int32_t c0[] = {0, 1, 0};
        const double v0[] = {1.0, 2.0, 3.0};
        ASSERT_EQ(lp_append_nz_triplets(env_, lp, 3, r0, c0, v0), 0);
        ASSERT_EQ(chg_flush(env_, lp), 0);
        const entry_map before = stored_entries(lp);

        // The stored problem has names, a ranged row and entries, and the pending part extends
        // each of them, so a failure can strike while any of these is being enlarged.
        const char* names[] = {"w", nullptr, "y"};
        const double obj[] = {1, 2, 3};
        ASSERT_EQ(chg_cache_new_cols(env_, lp, 3, obj, nullptr, nullptr, nullptr, names), 0);
        const char rs[] = {'R', 'E'};
        const double rr[] = {-2.0, 0.0};
        ASSERT_EQ(chg_cache_new_rows(env_, lp, 2, nullptr, rs, rr, nullptr), 0);
        // The pairs are (3,4), (4,0), (0,3) and (1,2). They join new rows with new and old columns
        // and old rows with new columns, and none is stored yet.
        const std::int32_t r1[] = {3, 4, 0, 1};
        const std::int32_t c1[] = {4, 0, 3, 2};
        const double v1[] = {5.0, 6.0, 7.0, 8.0};
        ASSERT_EQ(chg_cache_new_nzs(env_, lp, 4, r1, c1, v1), 0);

        // Armed only now, so building the problem and filling the cache cannot fail. It is
        // switched off right after the flush, before the checks and the next flush run.
        mem_fault_inject_after(n);
        int rc = chg_flush(env_, lp);
        mem_fault_inject_after(0);
        if (rc == 0) {
            EXPECT_EQ(lp->data->ncols, 5);
            EXPECT_EQ(lp->data->nrows, 5);
            entry_map after = before;
            // None of the new pairs occurs in before, so the expected matrix is simply the union
            // of both.
            for (int k = 0; k < 4; ++k) after[{r1[k], c1[k]}] = v1[k];
            EXPECT_EQ(stored_entries(lp), after);
        } else {
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
            EXPECT_EQ(lp->data->ncols, 2);
            EXPECT_EQ(lp->data->nrows, 3);
            EXPECT_EQ(stored_entries(lp), before);
            // The old names must survive too, even if the failure came while names were being
            // extended.
            EXPECT_STREQ(lp->data->colname[1], "v");
        }
        expect_consistent(lp);
        // The problem still works: a later flush builds what is missing.
        ASSERT_EQ(chg_flush(env_, lp), 0);
        expect_consistent(lp);
        lp_free(env_, &lp);
        // Once the flush gets through, every one of its allocations has
        // failed in an earlier round.
        if (HasFatalFailure() || rc == 0) return;
    }
}

// The same while the storage itself must grow (an empty problem receives
// named columns, ranged rows, nonzeros and quadratic entries at once).
TEST_F(CacheTest, AllocationFailuresWhileGrowingTheStorage) {
    for (long n = 1; n < 400; ++n) {
        zlmlp* lp = make_problem();
        std::vector<std::string> text;
        std::vector<const char*> names;
        for (int j = 0; j < 150; ++j) text.push_back("n" + std::to_string(j));
        // Pointers are taken once text is complete. Taking them while it still grows would leave
        // them dangling after a reallocation.
        for (auto& t : text) names.push_back(t.c_str());
        // One column without a name makes the flush create a default name among 149 given ones.
        names[7] = nullptr;
        ASSERT_EQ(chg_cache_new_cols(env_, lp, 150, nullptr, nullptr, nullptr, nullptr, names.data()), 0);
        std::vector<char> senses(120, 'R');
        std::vector<double> rngs(120, 2.5);
        ASSERT_EQ(chg_cache_new_rows(env_, lp, 120, nullptr, senses.data(), rngs.data(), nullptr), 0);
        std::vector<std::int32_t> rows, cols;
        std::vector<double> vals;
        for (int k = 0; k < 600; ++k) {
            rows.push_back(k % 120);
            // The pair repeats only when k advances by a multiple of both 120 and 150, that is by
            // 600, because 7 shares no factor with 150. So all 600 pairs differ and none
            // overwrites another.
            cols.push_back((k * 7) % 150);
            vals.push_back(1.0 + k);
        }
        ASSERT_EQ(chg_cache_new_nzs(env_, lp, 600, rows.data(), cols.data(), vals.data()), 0);
        const std::int32_t qi[] = {0, 1};
        const std::int32_t qj[] = {1, 1};
        const double qv[] = {2.0, 3.0};
        ASSERT_EQ(chg_cache_add_q(env_, lp, 2, qi, qj, qv), 0);

        mem_fault_inject_after(n);
        int rc = chg_flush(env_, lp);
        mem_fault_inject_after(0);
        // Unlike in the test before, a failure here may come after the changes are stored, so two
        // outcomes are accepted. A mix, such as columns without rows, is not.
        if (rc != 0) {
            // Either nothing of the pending part went in, or all of it did
            // and only the internal columns wait to be rebuilt.
            EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
            const bool none = lp->data->ncols == 0 && lp->data->nrows == 0;
            const bool all = lp->data->ncols == 150 && lp->data->nrows == 120;
            EXPECT_TRUE(none || all) << n;
        }
        expect_consistent(lp);
        ASSERT_EQ(chg_flush(env_, lp), 0);
        expect_consistent(lp);
        if (lp->data->ncols == 150) {
            // 150 columns plus one range column for each of the 120 'R' rows give 270. No row has
            // sense 'L' or 'G', so no slack is added and the second count is the same.
            EXPECT_EQ(lp->data->ncols_rng, 270);
            EXPECT_EQ(lp->data->ncols_slk, 270);
            EXPECT_EQ(stored_entries(lp).size(), 600u);
        }
        lp_free(env_, &lp);
        // The first flush that succeeds ends the test, since a larger n would no longer reach an
        // allocation. The problem is freed above, before this return.
        if (HasFatalFailure() || rc == 0) return;
    }
}

}  // namespace
}  // namespace zelmo::test
