// The MPS writers applied to a problem: the model view of a problem (or of
// a reader result), the output stream, and the entries behind the file
// types MPS, REW and RMP and the dual writer.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/mps/mps.hpp"
#include "gencons/gencons.hpp"
#include "io/io.hpp"
#include "mip/cut_sets.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Fills an mps_model with pointers borrowed from a problem or a reader result and hands that view
// to the MPS writers. A write settles the problem first, then fills the model, adds indicators,
// piecewise-linear records and quadratic constraints, and opens the output last, so a problem that
// cannot be written is refused before the output is opened. The dual writer takes a shorter path
// that turns away mixed-integer and quadratic problems. As the view owns almost nothing, its
// source must outlive it and stay unchanged until the write ends.
constexpr int kErrNoProblem = 1009;
constexpr int kErrNullPointer = 1004;
constexpr int kErrNoFilename = 1421;
constexpr int kErrOpenWrite = 1422;
constexpr int kErrUnsupported = 1811;

}  // namespace

// The model view of a problem. Parts of a problem whose records the writers
// cannot read yet make the write fail rather than leave them out.
int mps_model_from_lp(zlmlp* lp, mps_model* m) {
    // Parts that are absent stay null or 0 from here on, and later code tests for exactly that, as
    // dual_write does with qmatbeg.
    std::memset(m, 0, sizeof *m);
    const lp_data* d = lp->data;
    // mps_write asks the same question beforehand and passes a linearised copy if needed;
    // dual_write makes no copy, so such a problem ends here with 1811.
    if (!mps_model_gencons_writable(lp) ||
        d->indicators != nullptr)
        return kErrUnsupported;
    m->probname = d->name;
    m->objname = d->objname;
    m->objsense = d->objsense;
    m->objoffset = d->objoffset;
    m->nrows = d->nrows;
    m->ncols = d->ncols;
    m->obj = d->obj;
    m->sense = d->sense;
    m->rhs = d->rhs;
    m->rngval = d->rngval;
    m->matbeg = d->matbeg;
    m->matcnt = d->matcnt;
    m->matind = d->matind;
    m->matval = d->matval;
    m->lb = d->lb;
    m->ub = d->ub;
    m->ctype = d->ctype;
    if (const sos_data* s = d->sos; s != nullptr && s->count > 0) {
        m->nsos = s->count;
        m->sostype = s->type;
        m->sosbeg = s->begin;
        // begin holds one offset more than there are sets, the last being the total: sets of 2 and
        // 3 members give 0, 2, 5, and nsosnz becomes 5.
        m->nsosnz = s->begin[s->count];
        m->sosind = s->index;
        m->soswt = s->weight;
        if (s->names != nullptr) m->sosname = names_array(s->names);
    }
    // The stored lists are row-wise already: the view borrows their arrays.
    const mip_rows* lists[2] = {d->usercuts, d->lazycons};
    for (int k = 0; k < 2; ++k) {
        const mip_rows* s = lists[k];
        if (s == nullptr || s->count == 0) continue;
        // The view lives inside the model and m->usercuts or m->lazycons points at it, so a model
        // copied by value would still point into the old one.
        row_collector& v = m->cut_view[k];
        v.count = s->count;
        v.begin = s->begin;
        v.index = s->index;
        v.value = s->value;
        v.sense = s->sense;
        v.rhs = s->rhs;
        v.names = s->names != nullptr ? names_array(s->names) : nullptr;
        (k == 0 ? m->usercuts : m->lazycons) = &v;
    }
    if (lp_has_row_names(lp)) m->rowname = d->rowname;
    if (lp_has_col_names(lp)) m->colname = d->colname;
    if (lp_is_scaled(lp)) {
        m->rowscale = d->rowscale;
        m->colscale = d->colscale;
    }
    // A quadratic objective without entries counts as none, which lets dual_write accept such a
    // problem.
    if (lp->q_obj != nullptr && lp->q_obj->q != nullptr && lp->q_obj->q->nnz > 0) {
        const q_matrix* q = lp->q_obj->q;
        if (q->beg == nullptr || q->cnt == nullptr) return kErrUnsupported;
        m->qmatbeg = q->beg;
        m->qmatcnt = q->cnt;
        m->qmatind = q->ind;
        m->qmatval = q->val;
    }
    return 0;
}

namespace {

// The caller's pointer changes only on success. This must run before the model is filled, because
// the model borrows the problem's arrays as they stand at that moment.
int prepare(zlmenv* env, zlmlp** lp) {
    zlmlp* p = *lp;
    if (!lp_resolve_fixed(p, &p)) return kErrNoProblem;
    int st = chg_flush(env, p);
    if (st != 0) return st;
    *lp = p;
    return 0;
}

}  // namespace

// Unlike the view of a problem this cannot fail: the reader result already holds indicators,
// piecewise-linear records and quadratic constraints in the form the model takes, so no later step
// has to add them.
void mps_model_from_result(const mps_read_result& r, mps_model* m) {
    std::memset(m, 0, sizeof *m);
    const problem_file_data& d = r.data;
    m->probname = r.probname;
    m->objname = d.objname;
    m->objsense = d.objsense;
    m->objoffset = d.objconst;
    m->nrows = d.nrows;
    m->ncols = d.ncols;
    m->obj = d.obj;
    m->sense = d.sense;
    m->rhs = d.rhs;
    m->rngval = d.rngval;
    m->matbeg = d.matbeg;
    m->matcnt = d.matcnt;
    m->matind = d.matind;
    m->matval = d.matval;
    m->lb = d.lb;
    m->ub = d.ub;
    m->ctype = d.ctype;
    m->rowname = d.rowname;
    m->colname = d.colname;
    m->nsos = d.nsos;
    m->sostype = d.sos_type;
    m->sosbeg = d.sos_beg;
    m->nsosnz = d.nsos_members;
    m->sosind = d.sos_ind;
    m->soswt = d.sos_wt;
    m->sosname = d.sos_name;
    // The four pointers go together; with no entries they all stay null, whatever the result
    // holds.
    if (d.qnz > 0) {
        m->qmatbeg = d.qmatbeg;
        m->qmatcnt = d.qmatcnt;
        m->qmatind = d.qmatind;
        m->qmatval = d.qmatval;
    }
    m->nqc = r.nqc;
    m->qc = r.qc;
    m->indicators = d.indicators;
    m->usercuts = d.usercuts;
    m->lazycons = d.lazy;
    m->npwl = d.npwl;
    m->pwl_records = d.pwl;
}

int mps_open_output(zlmenv* env, const char* filename, zlmiodevice* dev, io_stream** out) {
    *out = nullptr;
    // A name is required even with a device, since its suffix selects the compression there.
    if (filename == nullptr || filename[0] == '\0') return kErrNoFilename;
    const char* enc = io_param_file_encoding(env);
    mem_allocator* a = env_alloc_of(env);
    if (dev != nullptr) {
        const int kind = io_split_compression_suffix(filename, nullptr, nullptr);
        return io_open_stream(a, env, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr, 0, nullptr, enc,
                              kind, out);
    }
    // Without a device the choice of compression is left to the stream layer through
    // kCompressAuto.
    int st = io_open_stream(a, env, filename, nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0, nullptr,
                            enc, kCompressAuto, out);
    if (st == kErrOpenWrite) st = err_print(env, kErrOpenWrite, filename);
    return st;
}

namespace {

// The added indicators, pwl and qcs are storage the model may point into, so they are released
// only after the model has been written and the stream closed.
int write_problem(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, int generic) {
    int st = 0;
    mps_model m;
    if ((st = mps_model_from_lp(lp, &m)) != 0) return st;
    row_collector ind{};
    if ((st = mps_model_add_indicators(env, lp, &m, &ind)) != 0) return st;
    void* pwl = nullptr;
    void* qcs = nullptr;
    st = mps_model_add_pwl(env, lp, &m, &pwl);
    // A failure skips the remaining steps but still reaches the releases at the end.
    if (st == 0) st = mps_model_add_qconstrs(env, lp, &m, &qcs);
    io_stream* s = nullptr;
    if (st == 0 && (st = mps_open_output(env, filename, dev, &s)) == 0) {
        st = mps_write_model(env, s, m, generic);
        // The stream is closed even after a failed write. The first failure is the one reported,
        // so an error on close shows only if the writing itself succeeded.
        const int cst = io_stream_close(env_alloc_of(env), &s);
        if (st == 0) st = cst;
    }
    mem_free(env_alloc_of(env), pwl);
    mem_free(env_alloc_of(env), qcs);
    mps_model_free_indicators(env, &ind);
    return st;
}

}  // namespace

int mps_write(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, int generic) {
    int st = prepare(env, &lp);
    if (st != 0) return st;
    // Minimum, maximum and set constraints are written as the rows of a
    // linearised copy; indicators and piecewise-linear ones as they are.
    zlmlp* w = lp;
    if (!mps_model_gencons_writable(lp) && (st = gc_writer_copy(env, lp, &w)) != 0) return st;
    st = write_problem(env, w, filename, dev, generic);
    // Runs whether or not a copy was made; without one, w is still equal to lp.
    gc_writer_copy_free(env, lp, &w);
    return st;
}

int mps_write_file(zlmenv* env, zlmlp* lp, const char* filename) {
    return mps_write(env, lp, filename, nullptr, 0);
}

int mps_write_generic(zlmenv* env, zlmlp* lp, const char* filename) {
    return mps_write(env, lp, filename, nullptr, 1);
}

int mps_write_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    // A null device would otherwise be taken further down as a request to open filename as a file.
    if (dev == nullptr) return kErrNullPointer;
    return mps_write(env, lp, filename, dev, 0);
}

int mps_write_generic_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    if (dev == nullptr) return kErrNullPointer;
    return mps_write(env, lp, filename, dev, 1);
}

namespace {

// Returns 1017 for a mixed-integer problem and 1018 for a quadratic objective or quadratic
// constraints. These tests come before the output is opened, so a refused problem leaves an
// existing file alone.
int dual_write(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, double* objshift) {
    int st = prepare(env, &lp);
    if (st != 0) return st;
    if (lp_is_mip(lp)) return 1017;
    mps_model m;
    if ((st = mps_model_from_lp(lp, &m)) != 0) return st;
    if (m.qmatbeg != nullptr || lp->qconstrs != nullptr) return 1018;
    if (filename == nullptr || filename[0] == '\0') return kErrNoFilename;
    io_stream* s = nullptr;
    st = mps_open_output(env, filename, dev, &s);
    if (st == -kErrOpenWrite && dev != nullptr) st = kErrOpenWrite;
    if (st != 0) return st;
    st = mps_write_dual_model(env, s, m, objshift);
    const int cst = io_stream_close(env_alloc_of(env), &s);
    return st != 0 ? st : cst;
}

}  // namespace

int mps_dualwrite_file(zlmenv* env, zlmlp* lp, const char* filename, double* objshift) {
    return dual_write(env, lp, filename, nullptr, objshift);
}

int mps_dualwrite_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, double* objshift) {
    if (dev == nullptr) return kErrNullPointer;
    return dual_write(env, lp, filename, dev, objshift);
}

}  // namespace zelmo
