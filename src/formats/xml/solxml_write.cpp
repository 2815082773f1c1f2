// Solution XML writer: solutions, pool files and MIP starts. Elements are
// indented by their depth; header and quality attributes stand one per
// line so that a person can read and diff them; numbers carry 17
// significant digits so that a value read back is the value written.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/analysis.hpp"
#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/xml/solxml.hpp"
#include "gencons/indicators.hpp"
#include "io/io.hpp"
#include "mip/mip.hpp"
#include "mip/data/mipstart.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "mip/pool/pool.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// Writes a problem's current solution, a given point, its solution pool or its MIP starts as
// indented XML, to a named file or a caller's device. The entry points at the end hand over to a
// small set of drivers, which flush pending problem changes, check the request, open a writer,
// emit nested elements and close the writer. The writer carries the stream, the nesting depth and
// one escape buffer through the section functions. Status codes chain through rc: the first
// failure stops further output and is what the caller receives, ahead of a status from closing the
// stream.
constexpr int kParamEpOpt = 1014;
constexpr int kParamEpRhs = 1016;
constexpr int kParamWriteLevel = 1114;
constexpr int kParamEpInt = 2010;
constexpr int kParamBarEpComp = 3002;
constexpr int kParamBarQcpEpComp = 3020;
// The write level picks the columns that keep_column lets through: 1 all, 2 discrete ones, 3
// nonzero ones, 4 discrete and nonzero ones. It also decides which constraint sections appear at
// all, since levels 2 and 4 write none. The level goes into the header as writeLevel, and
// add_starts in the reader depends on it to know that absent columns stand for 0.
constexpr int kLevelAll = 1;
constexpr int kLevelDiscrete = 2;
constexpr int kLevelNonzero = 3;
constexpr int kLevelNonzeroDiscrete = 4;
// Status given to points that do not come from the last solve's own record: a vector passed in for
// a MIP, or a pool member. See header_facts_of.
constexpr int kMipFeasible = 127;
// Values of smaller magnitude count as zero for the nonzero write levels:
// 2^-52, the spacing of doubles at 1.
constexpr double kZero = 2.220446049250313e-16;
constexpr const char* kProlog = "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// State of one output file, created by writer_open and destroyed by writer_close. It owns scratch,
// path and the open stream, so a writer that was handed out must reach writer_close on success and
// on failure alike.
struct solxml_writer {
    zlmenv* env;
    io_stream* stream;
    // Holds the latest name escaped by attr_name. Each call overwrites it, so the text must reach
    // the stream before the next name is escaped.
    char* scratch;
    char* path;
    // Number of open elements around the current position, which is also the count of spaces
    // indent puts before a tag. Each raise needs a matching decrease, or the rest of the file is
    // shifted.
    int depth;
};

using dvec = env_array<double>;
using ivec = env_array<int>;

mem_allocator* alloc(const solxml_writer* w) { return env_alloc_of(w->env); }

int put(solxml_writer* w, const char* text) { return io_stream_puts(alloc(w), text, w->stream); }

int indent(solxml_writer* w, int depth) { return depth > 0 ? io_put_chars(w->stream, ' ', depth) : 0; }

// One attribute on the tag's line (inline) or on a line of its own.
int attr_begin(solxml_writer* w, const char* name, bool own_line) {
    // For a solution written alone, the header tag stands at depth 1 and its attributes at depth
    // 2. Each attribute line then begins with three spaces: two from indent and one from the
    // format string, which also separates attributes that share the tag's line.
    int rc = 0;
    if (own_line) {
        // The element's depth was raised after its tag name.
        rc = put(w, "\n");
        if (rc == 0) rc = indent(w, w->depth);
    }
    if (rc == 0) rc = io_printf(alloc(w), w->stream, " %s=\"", name);
    return rc;
}

// Writes value as it stands, so it must already be valid inside a quoted XML attribute. Fixed
// words and digits come straight here; names and other free text go through attr_name first.
int attr_text(solxml_writer* w, const char* name, const char* value, bool own_line) {
    int rc = attr_begin(w, name, own_line);
    if (rc == 0) rc = put(w, value);
    if (rc == 0) rc = put(w, "\"");
    return rc;
}

// Escapes value into the writer's scratch buffer and writes it from there. A null value becomes an
// empty attribute, so a missing problem or solution name still gives a well-formed file. Long
// names are cut by solxml_escape.
int attr_name(solxml_writer* w, const char* name, const char* value, bool own_line) {
    solxml_escape(value != nullptr ? value : "", w->scratch);
    return attr_text(w, name, w->scratch, own_line);
}

int attr_long(solxml_writer* w, const char* name, long long value, bool own_line) {
    // A 64-bit value needs at most 20 characters with its sign, so 32 bytes leave room for the
    // terminator.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", value);
    return attr_text(w, name, buf, own_line);
}

int attr_dbl(solxml_writer* w, const char* name, double value, bool own_line) {
    int rc = attr_begin(w, name, own_line);
    if (rc == 0) rc = io_print_number(w->env, w->stream, ".17g", value);
    if (rc == 0) rc = put(w, "\"");
    return rc;
}

// "<tag attrs>" at the current depth, children one deeper.
int start_tag(solxml_writer* w, const char* tag, bool version) {
    int rc = indent(w, w->depth);
    if (rc == 0) rc = io_printf(alloc(w), w->stream, "<%s%s>\n", tag, version ? " version=\"1.2\"" : "");
    // The depth goes up even when the write failed. Callers stop on the nonzero status, so the
    // depth no longer matters then.
    ++w->depth;
    return rc;
}

int end_tag(solxml_writer* w, const char* tag) {
    // The depth drops before indenting, so that the closing tag lines up with the start tag
    // written one level further out.
    --w->depth;
    int rc = indent(w, w->depth);
    if (rc == 0) rc = io_printf(alloc(w), w->stream, "</%s>\n", tag);
    return rc;
}

// Header and quality: the tag name now, its attributes one per line.
int open_listed(solxml_writer* w, const char* tag) {
    // The tag is left open and the depth unchanged. The caller raises the depth, adds the
    // attributes with own_line set, lowers the depth and ends the element with close_empty.
    int rc = indent(w, w->depth);
    if (rc == 0) rc = io_printf(alloc(w), w->stream, "<%s", tag);
    return rc;
}

int close_empty(solxml_writer* w) { return put(w, "/>\n"); }

// Opens the output and writes the XML prolog. Returns null with the reason in status if anything
// fails, after releasing what was acquired so far; on success the caller owns the writer and must
// pass it to writer_close.
solxml_writer* writer_open(zlmenv* env, const char* path, zlmiodevice* dev, int* status) {
    *status = 0;
    // A name is required even when the output goes to a device, because its suffix selects the
    // compression there.
    if (path == nullptr || path[0] == '\0') {
        *status = ZLMERR_NO_FILENAME;
        return nullptr;
    }
    mem_allocator* a = env_alloc_of(env);
    auto* w = static_cast<solxml_writer*>(mem_alloc(a, sizeof(solxml_writer)));
    const std::size_t len = std::strlen(path);
    char* scratch = static_cast<char*>(mem_alloc(a, kSolxmlScratch));
    char* copy = static_cast<char*>(mem_alloc(a, len + 1));
    if (w == nullptr || scratch == nullptr || copy == nullptr) {
        mem_free(a, w);
        mem_free(a, scratch);
        mem_free(a, copy);
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    std::memcpy(copy, path, len + 1);
    *w = solxml_writer{env, nullptr, scratch, copy, 0};
    // With a device the stream is opened without a file name, so the compression has to be worked
    // out from path here. With a plain file the stream gets the name and kCompressAuto. Both use
    // UTF-8, matching the encoding the prolog declares.
    int rc = dev != nullptr ? io_open_stream(a, env, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr, 0,
                                             nullptr, "UTF-8", io_split_compression_suffix(path, nullptr, nullptr),
                                             &w->stream)
                            : io_open_stream(a, env, path, nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0,
                                             nullptr, "UTF-8", kCompressAuto, &w->stream);
    if (rc == ZLMERR_FAIL_OPEN_WRITE) rc = err_print(env, ZLMERR_FAIL_OPEN_WRITE, path);
    if (rc == 0) rc = put(w, kProlog);
    // From here on the writer exists but the caller never sees it, so a failed open or prolog
    // write must close the stream, if there is one, and free all three allocations on the spot.
    if (rc != 0) {
        if (w->stream != nullptr) io_stream_close(a, &w->stream);
        mem_free(a, scratch);
        mem_free(a, copy);
        mem_free(a, w);
        *status = rc;
        return nullptr;
    }
    return w;
}

// Closes the stream; its status counts only when the writing succeeded
// (a stream keeps its first I/O or encoding error for the close).
int writer_close(solxml_writer** pw, int status) {
    solxml_writer* w = *pw;
    mem_allocator* a = alloc(w);
    // The stream is closed before the memory is freed, and it is closed even after a failed write.
    // An error that shows up only at the close is reported when status is 0; otherwise the earlier
    // error wins.
    const int crc = io_stream_close(a, &w->stream);
    mem_free(a, w->scratch);
    mem_free(a, w->path);
    mem_free(a, w);
    *pw = nullptr;
    return status != 0 ? status : crc;
}

// Takes the write level from the parameter if it lies in 1 to 4. Any other setting, such as 0,
// means the default for the kind of file: discrete columns for MIP starts, all columns for
// solutions.
int effective_level(zlmenv* env, bool mipstart) {
    const int level = param_int(env, kParamWriteLevel);
    if (level >= kLevelAll && level <= kLevelNonzeroDiscrete) return level;
    return mipstart ? kLevelDiscrete : kLevelAll;
}

bool level_discrete(int level) { return level == kLevelDiscrete || level == kLevelNonzeroDiscrete; }
bool level_nonzero(int level) { return level == kLevelNonzero || level == kLevelNonzeroDiscrete; }

// A point passed in by the caller has no basis and no duals attached, so it counts as kSolnNone
// even if the problem holds a solved basis. The sections use this to leave out status, dual and
// reducedCost, which would describe a different point.
int solution_type(zlmenv* env, zlmlp* lp, const double* x) {
    if (x != nullptr) return kSolnNone;
    int type = kSolnNone;
    lp_solninfo(env, lp, nullptr, &type, nullptr, nullptr);
    return type;
}

int pool_size(zlmenv* env, zlmlp* lp) { return pool_num_solns(env, lp, nullptr); }

const char* status_text(int code) {
    switch (code) {
        case kSolnBasic: return "basic";
        case kSolnNonbasic: return "nonbasic";
        case kSolnPrimal: return "primal";
        default: return "unknown";
    }
}

const char* method_text(int method) {
    switch (method) {
        case kAlgPrimal: return "primal";
        case kAlgDual: return "dual";
        case kAlgBarrier: return "barrier";
        case kAlgMip: return "mip";
        default: return "unknown";
    }
}

// Codes 0 to 3 index the table, so 1 gives BS. A code outside that range is written as LL rather
// than read past the table.
const char* basis_text(int stat) {
    static const char* const kText[4] = {"LL", "BS", "UL", "SB"};
    return stat >= 0 && stat <= 3 ? kText[stat] : "LL";
}

// Column types with the members of special ordered sets made discrete, for
// the discrete write levels; NULL types (a continuous problem) stay NULL.
struct type_copy {
    zlmenv* env;
    char* types = nullptr;
    ~type_copy() { mem_free_env(env, &types); }
};

int copy_types(zlmenv* env, zlmlp* lp, type_copy* out) {
    const lp_data* d = lp->data;
    // A problem without column types leaves out->types null, which keep_column reads as all
    // columns continuous.
    if (d->ctype == nullptr) return 0;
    out->types = mem_env_alloc_array<char>(env, d->ncols);
    if (out->types == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(out->types, d->ctype, static_cast<std::size_t>(d->ncols));
    // The marking changes column types, which is why it works on a copy: the problem's own ctype
    // must stay as it is.
    if (d->sos != nullptr) mip_sos_mark_members(out->types, d->sos);
    clk_charge_env(env, static_cast<std::uint64_t>(d->ncols) / 4);
    return 0;
}

// Decides whether column j is listed. A binary at 0 is kept at level 2 and dropped at level 4,
// while a continuous column at 2.5 is kept at level 3 and dropped at both discrete levels. A value
// of 1e-17 counts as zero at levels 3 and 4. Null types drop the whole column set at the discrete
// levels, so callers must run copy_types before using one.
bool keep_column(int level, const char* types, int j, double value) {
    if (level_discrete(level) && (types == nullptr || types[j] == 'C')) return false;
    if (level_nonzero(level) && !(std::fabs(value) > kZero)) return false;
    return true;
}

// ---------------------------------------------------------------- header and quality

struct header_facts {
    bool present = false;
    int method = kAlgNone;
    int type = kSolnNone;
    int status = 0;
    int pfeas = 0;
    int dfeas = 0;
    double objval = 0.0;
};

// Collects the header values from one of three sources. A given x takes precedence: for a MIP its
// objective is computed from the point, for an LP nothing is claimed. Otherwise a negative index
// means the current solution as the solver recorded it, and an index from 0 up means that pool
// member.
int header_facts_of(zlmenv* env, zlmlp* lp, const double* x, int index, bool mip, header_facts* f) {
    if (x != nullptr) {
        if (!mip) return 0;
        f->present = true;
        f->objval = qual_objective_value(lp, x, clk_current(env));
        f->status = kMipFeasible;
        f->type = kSolnPrimal;
        f->method = kAlgMip;
        return 0;
    }
    if (index < 0) {
        lp_solninfo(env, lp, &f->method, &f->type, &f->pfeas, &f->dfeas);
        f->present = f->type != kSolnNone;
        if (!f->present) return 0;
        return lp_get_solution(env, lp, &f->status, &f->objval, nullptr, nullptr, nullptr, nullptr);
    }
    if (!mip || pool_size(env, lp) <= 0) return 0;
    f->present = true;
    f->status = kMipFeasible;
    f->type = kSolnPrimal;
    f->method = kAlgMip;
    return pool_get_objval(env, lp, index, &f->objval);
}

int write_header(zlmenv* env, zlmlp* lp, int level, const double* x, int index, solxml_writer* w) {
    const bool mip = lp_is_mip(lp) != 0;
    header_facts f;
    if (int rc = header_facts_of(env, lp, x, index, mip, &f); rc != 0) return rc;
    int rc = open_listed(w, "header");
    // Raised by hand because open_listed leaves the depth alone; the attributes below are indented
    // one deeper than the tag. The matching decrease runs on failure too.
    ++w->depth;
    if (rc == 0) rc = attr_name(w, "problemName", lp->data->name, true);
    if (rc == 0 && mip && f.present) {
        // Any negative index is written as -1 and named incumbent, so the different negative codes
        // callers use do not leak into the file.
        const int idx = index < 0 ? -1 : index;
        const char* name = idx == -1 ? "incumbent" : pool_soln_name(env, lp, idx);
        rc = attr_name(w, "solutionName", name, true);
        if (rc == 0) rc = attr_long(w, "solutionIndex", idx, true);
    }
    if (rc == 0 && f.present) rc = attr_dbl(w, "objectiveValue", f.objval, true);
    char stat[kStatStringMax];
    lp_get_statstring(f.status, stat);
    if (rc == 0) rc = attr_long(w, "solutionTypeValue", f.type, true);
    if (rc == 0) rc = attr_text(w, "solutionTypeString", status_text(f.type), true);
    if (rc == 0) rc = attr_long(w, "solutionStatusValue", f.status, true);
    if (rc == 0) rc = attr_name(w, "solutionStatusString", stat, true);
    if (rc == 0) rc = attr_text(w, "solutionMethodString", method_text(f.method), true);
    if (rc == 0) rc = attr_long(w, "primalFeasible", f.pfeas, true);
    if (rc == 0) rc = attr_long(w, "dualFeasible", f.dfeas, true);
    // Node and iteration counts belong to the run as a whole, so they are written for
    // kSolxmlCurrent alone and not for pool members or for calls that pass kSolxmlNoCounters.
    if (rc == 0 && mip && index == kSolxmlCurrent && f.present) {
        const long long nodes = mip_get_node_cnt(env, lp);
        const long long its = mip_get_itcnt(env, lp, nullptr);
        rc = attr_long(w, "MIPNodes", nodes, true);
        if (rc == 0) rc = attr_long(w, "MIPIterations", its, true);
    }
    // An LP may show both counts. If the method is dual and the run also did 12 barrier
    // iterations, simplexIterations and barrierIterations are both written; a barrier run shows
    // its count even when that is 0.
    if (rc == 0 && !mip && f.present) {
        if (f.method == kAlgPrimal || f.method == kAlgDual)
            rc = attr_long(w, "simplexIterations", lp_get_itcnt(env, lp, nullptr), true);
        const long long bar = lp_get_baritcnt(env, lp, nullptr);
        if (rc == 0 && (bar != 0 || f.method == kAlgBarrier)) rc = attr_long(w, "barrierIterations", bar, true);
    }
    if (rc == 0) rc = attr_long(w, "writeLevel", level, true);
    --w->depth;
    if (rc == 0) rc = close_empty(w);
    return rc;
}

// One row of the quality element: a tolerance (param > 0) or a measure.
struct quality_item {
    const char* name;
    int param;
    int measure;
};

// The tables below fix the order of the attributes in the file. Each row sets either param or
// measure and leaves the other at 0, and quality_items tells them apart by param being positive.
constexpr quality_item kMipHead[] = {{"epInt", kParamEpInt, 0}, {"epRHS", kParamEpRhs, 0},
                                     {"maxIntInfeas", 0, kQualMaxIntInfeas}};
constexpr quality_item kPrimalSet[] = {{"maxPrimalInfeas", 0, kQualMaxPrimalInfeas},
                                       {"maxX", 0, kQualMaxX},
                                       {"maxSlack", 0, kQualMaxSlack}};
constexpr quality_item kQcSet[] = {{"maxQCSlackInfeas", 0, kQualMaxQcSlackInfeas},
                                   {"maxQCSlack", 0, kQualMaxQcSlack}};
constexpr quality_item kSimplexSet[] = {{"epRHS", kParamEpRhs, 0},
                                        {"epOpt", kParamEpOpt, 0},
                                        {"maxPrimalInfeas", 0, kQualMaxPrimalInfeas},
                                        {"maxDualInfeas", 0, kQualMaxDualInfeas},
                                        {"maxPrimalResidual", 0, kQualMaxPrimalResidual},
                                        {"maxDualResidual", 0, kQualMaxDualResidual},
                                        {"maxX", 0, kQualMaxX},
                                        {"maxPi", 0, kQualMaxPi},
                                        {"maxSlack", 0, kQualMaxSlack},
                                        {"maxRedCost", 0, kQualMaxRedCost},
                                        {"kappa", 0, kQualKappa}};
constexpr quality_item kBarrierHead[] = {{"barEpComp", kParamBarEpComp, 0},
                                         {"maxPrimalInfeas", 0, kQualMaxPrimalInfeas},
                                         {"maxPrimalResidual", 0, kQualMaxPrimalResidual},
                                         {"maxX", 0, kQualMaxX},
                                         {"maxSlack", 0, kQualMaxSlack}};
constexpr quality_item kBarrierQc[] = {{"barQCPEpComp", kParamBarQcpEpComp, 0},
                                       {"maxQCPrimalResidual", 0, 43},
                                       {"maxQCSlackInfeas", 0, kQualMaxQcSlackInfeas},
                                       {"maxQCSlack", 0, kQualMaxQcSlack}};
constexpr quality_item kBarrierLp[] = {{"maxCompSlack", 0, 19},          {"objGap", 0, 40},
                                       {"maxDualInfeas", 0, kQualMaxDualInfeas},
                                       {"maxDualResidual", 0, kQualMaxDualResidual},
                                       {"maxPi", 0, kQualMaxPi},          {"maxRedCost", 0, kQualMaxRedCost}};

// Writes one attribute per table row: a tolerance is read from the parameters, a measure is
// computed at x. The array is taken by reference so that its length N is known and no count can
// drift from the table.
template <std::size_t N>
int quality_items(zlmenv* env, zlmlp* lp, const double* x, const quality_item (&items)[N], solxml_writer* w) {
    for (const quality_item& it : items) {
        double v = 0.0;
        if (it.param > 0) {
            v = param_dbl(env, it.param);
        } else {
            const int rc = qual_get_dbl_quality(env, lp, &v, it.measure, x);
            // A measure that needs a factorization the problem lacks is left
            // out, and so is every measure of a point written before the
            // problem holds a solution of its own (an incumbent file of a
            // search on a continuous copy); so are the measures this build
            // cannot compute yet.
            if (rc == ZLMERR_NO_LU_FACTOR || rc == ZLMERR_NO_SOLN || rc == ZLMERR_BAD_ARGUMENT) continue;
            if (rc != 0) return rc;
        }
        if (int rc = attr_dbl(w, it.name, v, true); rc != 0) return rc;
    }
    return 0;
}

// Chooses the tables that fit the solution. A MIP gets integrality and primal measures, and an LP
// at a given point only primal ones, since no duals go with it. A current LP solution is described
// by the method that produced it: simplex, or barrier with separate rows for quadratically
// constrained problems. With any other method the element stays empty.
int write_quality(zlmenv* env, zlmlp* lp, const double* x, bool current, solxml_writer* w) {
    int rc = open_listed(w, "quality");
    ++w->depth;
    const bool qc = lp_has_qconstr_type(lp) != 0;
    int method = kAlgNone;
    lp_solninfo(env, lp, &method, nullptr, nullptr, nullptr);
    if (rc == 0 && lp_is_mip(lp)) {
        rc = quality_items(env, lp, x, kMipHead, w);
        if (rc == 0) rc = quality_items(env, lp, x, kPrimalSet, w);
        if (rc == 0 && qc) rc = quality_items(env, lp, x, kQcSet, w);
    } else if (rc == 0 && !current) {
        rc = quality_items(env, lp, x, kPrimalSet, w);
        if (rc == 0 && qc) rc = quality_items(env, lp, x, kQcSet, w);
    } else if (rc == 0 && (method == kAlgPrimal || method == kAlgDual)) {
        rc = quality_items(env, lp, x, kSimplexSet, w);
    } else if (rc == 0 && method == kAlgBarrier) {
        rc = quality_items(env, lp, x, kBarrierHead, w);
        if (rc == 0) rc = qc ? quality_items(env, lp, x, kBarrierQc, w) : quality_items(env, lp, x, kBarrierLp, w);
    }
    --w->depth;
    // The element is closed even when an attribute failed, but the earlier status is the one
    // returned.
    const int crc = close_empty(w);
    return rc != 0 ? rc : crc;
}

// ---------------------------------------------------------------- sections

int write_linear_constraints(zlmenv* env, zlmlp* lp, int level, const double* x, solxml_writer* w) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    if (m == 0 || level_discrete(level)) return 0;
    const int type = solution_type(env, lp, x);
    const bool duals = type == kSolnBasic || type == kSolnNonbasic;
    // Level 3 selects rows by their dual value, so without duals the section is omitted. This
    // return also guarantees that pi has been filled before the loop below tests it.
    if (level == kLevelNonzero && !duals) return 0;
    dvec slack(env, m), pi(env, m);
    ivec rstat(env, m);
    if (slack.p == nullptr || pi.p == nullptr || rstat.p == nullptr) return ZLMERR_NO_MEMORY;
    int rc = 0;
    if (x != nullptr) {
        // lp_slack_of_x hands back an array that is copied and then freed here; both branches
        // leave the slacks in slack.p, so the loop need not know where they came from.
        double* s = nullptr;
        rc = lp_slack_of_x(env, lp, x, &s);
        if (rc == 0) std::memcpy(slack.p, s, sizeof(double) * static_cast<std::size_t>(m));
        mem_free_env(env, &s);
    } else {
        rc = lp_get_slack(env, lp, slack.p, 0, m - 1);
    }
    if (rc == 0 && type == kSolnBasic) rc = lp_get_base(env, lp, nullptr, rstat.p);
    if (rc == 0 && duals) rc = lp_get_pi(env, lp, pi.p, 0, m - 1);
    if (rc == 0) rc = start_tag(w, "linearConstraints", false);
    const bool names = lp_has_row_names(lp) != 0;
    for (std::int32_t i = 0; i < m && rc == 0; ++i) {
        // At level 3 a row whose dual is practically zero is skipped. The index attribute still
        // carries the row's own number, so gaps in the sequence are normal.
        if (level == kLevelNonzero && std::fabs(pi.p[i]) < kZero) continue;
        rc = indent(w, w->depth);
        if (rc == 0) rc = put(w, "<constraint");
        if (rc == 0 && names) rc = attr_name(w, "name", d->rowname[i], false);
        if (rc == 0) rc = attr_long(w, "index", i, false);
        if (rc == 0 && type == kSolnBasic) rc = attr_text(w, "status", basis_text(rstat.p[i]), false);
        if (rc == 0) rc = attr_dbl(w, "slack", slack.p[i], false);
        if (rc == 0 && duals) rc = attr_dbl(w, "dual", pi.p[i], false);
        if (rc == 0) rc = close_empty(w);
    }
    if (rc == 0) rc = end_tag(w, "linearConstraints");
    return rc;
}

// Quadratic and indicator constraints: name, index and slack.
int write_named_slacks(solxml_writer* w, const char* tag, int count, const double* slack, bool names,
                       const char* (*name_of)(zlmenv*, zlmlp*, int), zlmlp* lp) {
    int rc = start_tag(w, tag, false);
    // The position k serves both as the written index and as the argument of name_of, so slack
    // must hold entries 0 to count - 1 in the same order. name_of is called only if names is set.
    for (int k = 0; k < count && rc == 0; ++k) {
        rc = indent(w, w->depth);
        if (rc == 0) rc = put(w, "<constraint");
        if (rc == 0 && names) rc = attr_name(w, "name", name_of(w->env, lp, k), false);
        if (rc == 0) rc = attr_long(w, "index", k, false);
        if (rc == 0) rc = attr_dbl(w, "slack", slack[k], false);
        if (rc == 0) rc = close_empty(w);
    }
    if (rc == 0) rc = end_tag(w, tag);
    return rc;
}

int write_quadratic_constraints(zlmenv* env, zlmlp* lp, int level, const double* x, solxml_writer* w) {
    if (!lp_has_qconstr_type(lp) || level_discrete(level)) return 0;
    const int q = qcp_get_num_qconstrs(env, lp);
    if (q <= 0) return 0;
    const int type = solution_type(env, lp, x);
    if (level == kLevelNonzero && type != kSolnBasic && type != kSolnNonbasic) return 0;
    dvec slack(env, q);
    if (slack.p == nullptr) return ZLMERR_NO_MEMORY;
    const std::int32_t n = lp->data->ncols;
    // Filled only if no point was passed in. The slacks are evaluated at an explicit vector, so
    // the current solution has to be fetched first.
    dvec current(env, x == nullptr ? n : 0);
    if (x == nullptr) {
        if (current.p == nullptr) return ZLMERR_NO_MEMORY;
        if (int rc = n > 0 ? lp_get_x(env, lp, current.p, 0, n - 1) : 0; rc != 0) return rc;
    }
    if (int rc = qcp_qconstr_slacks_at(env, lp, x != nullptr ? x : current.p, slack.p, 0, q - 1); rc != 0) return rc;
    return write_named_slacks(w, "quadraticConstraints", q, slack.p, qcp_has_qconstr_names(lp) != 0,
                              qcp_get_qconstr_name, lp);
}

int write_indicator_constraints(zlmenv* env, zlmlp* lp, int level, const double* x, solxml_writer* w) {
    // Indicator constraints appear at level 1 only; unlike the linear and quadratic ones they are
    // left out at level 3 even when duals exist.
    if (level != kLevelAll) return 0;
    const int n = ind_count(env, lp);
    if (n <= 0) return 0;
    dvec slack(env, n);
    if (slack.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = ind_slack(env, lp, x, slack.p, 0, n - 1); rc != 0) return rc;
    return write_named_slacks(w, "indicatorConstraints", n, slack.p, ind_has_names(lp) != 0, ind_name, lp);
}

int write_variables(zlmenv* env, zlmlp* lp, int level, const double* x, solxml_writer* w) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    // No variables element is written for a problem without columns, nor at a discrete level for a
    // problem without column types, where keep_column would reject them all.
    if (n == 0 || (d->ctype == nullptr && level_discrete(level))) return 0;
    type_copy types{env};
    if (level_discrete(level)) {
        if (int rc = copy_types(env, lp, &types); rc != 0) return rc;
    }
    const int type = solution_type(env, lp, x);
    dvec xs(env, n), dj(env, n);
    ivec cstat(env, n);
    if (xs.p == nullptr || dj.p == nullptr || cstat.p == nullptr) return ZLMERR_NO_MEMORY;
    int rc = 0;
    if (x != nullptr)
        std::memcpy(xs.p, x, sizeof(double) * static_cast<std::size_t>(n));
    else
        rc = lp_get_x(env, lp, xs.p, 0, n - 1);
    if (rc == 0 && type == kSolnBasic) rc = lp_get_base(env, lp, cstat.p, nullptr);
    const bool duals = type == kSolnBasic || type == kSolnNonbasic;
    if (rc == 0 && duals) rc = lp_get_dj(env, lp, dj.p, 0, n - 1);
    if (rc == 0) rc = start_tag(w, "variables", false);
    const bool names = lp_has_col_names(lp) != 0;
    for (std::int32_t j = 0; j < n && rc == 0; ++j) {
        // The test uses the column's value alone. At level 3 a column at 0 is therefore dropped
        // even if its reduced cost is nonzero.
        if (!keep_column(level, types.types, j, xs.p[j])) continue;
        rc = indent(w, w->depth);
        if (rc == 0) rc = put(w, "<variable");
        if (rc == 0 && names) rc = attr_name(w, "name", d->colname[j], false);
        if (rc == 0) rc = attr_long(w, "index", j, false);
        if (rc == 0 && type == kSolnBasic) rc = attr_text(w, "status", basis_text(cstat.p[j]), false);
        if (rc == 0) rc = attr_dbl(w, "value", xs.p[j], false);
        if (rc == 0 && duals) rc = attr_dbl(w, "reducedCost", dj.p[j], false);
        if (rc == 0) rc = close_empty(w);
    }
    if (rc == 0) rc = end_tag(w, "variables");
    return rc;
}

// Header, quality and the four sections of one solution at x (NULL: the
// current solution, or the pool member's values fetched here).
int write_solution_body(zlmenv* env, zlmlp* lp, const double* x, int index, solxml_writer* w) {
    const int level = effective_level(env, false);
    int rc = start_tag(w, "ZELMOSolution", true);
    if (rc == 0) rc = write_header(env, lp, level, x, index, w);
    // Declared outside the branch because x may point into it until the last section is written.
    dvec pool_x(env, lp->data->ncols);
    // A pool member's values are fetched after the header, which needs x still null to look the
    // member up by index. From here on the member is treated like a given point, so its sections
    // carry no basis status and no duals.
    if (rc == 0 && x == nullptr && index >= 0) {
        if (pool_x.p == nullptr) rc = ZLMERR_NO_MEMORY;
        else if (lp->data->ncols > 0) rc = pool_get_x(env, lp, index, pool_x.p, 0, lp->data->ncols - 1);
        x = pool_x.p;
    }
    if (rc == 0) rc = write_quality(env, lp, x, x == nullptr, w);
    if (rc == 0) rc = write_linear_constraints(env, lp, level, x, w);
    if (rc == 0) rc = write_quadratic_constraints(env, lp, level, x, w);
    if (rc == 0) rc = write_indicator_constraints(env, lp, level, x, w);
    if (rc == 0) rc = write_variables(env, lp, level, x, w);
    if (rc == 0) rc = end_tag(w, "ZELMOSolution");
    return rc;
}

bool has_solution(zlmlp* lp) { return lp_has_any_solution(lp) || q_mip_incumbent(lp); }

// Checks come before writer_open, so a refused request leaves an existing file at path untouched.
// A negative index passes the range check and stands for the current solution; with an empty pool,
// index 0 is already out of range.
int write_solution(zlmenv* env, zlmlp* lp, const char* path, zlmiodevice* dev, const double* x, int index) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (x == nullptr && !has_solution(lp)) return ZLMERR_NO_SOLN;
    if (index >= pool_size(env, lp)) return ZLMERR_INDEX_RANGE;
    int rc = 0;
    solxml_writer* w = writer_open(env, path, dev, &rc);
    if (w == nullptr) return rc;
    rc = write_solution_body(env, lp, x, index, w);
    return writer_close(&w, rc);
}

int write_pool(zlmenv* env, zlmlp* lp, const char* path, zlmiodevice* dev) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!has_solution(lp)) return ZLMERR_NO_SOLN;
    const int n = pool_size(env, lp);
    int rc = 0;
    solxml_writer* w = writer_open(env, path, dev, &rc);
    if (w == nullptr) return rc;
    rc = start_tag(w, "ZELMOSolutions", true);
    // Starts at -1 so that the current solution comes first, followed by the pool members. With 2
    // members the file holds three ZELMOSolution elements, for -1, 0 and 1.
    for (int i = -1; i < n && rc == 0; ++i) rc = write_solution_body(env, lp, nullptr, i, w);
    if (rc == 0) rc = end_tag(w, "ZELMOSolutions");
    return writer_close(&w, rc);
}

// Header of a stored start. It carries an effort level in place of objective, status and method,
// because a start is a proposal and not a solved point. An unset effort is written as 0.
int write_mipstart_header(zlmenv* env, zlmlp* lp, int index, int level, solxml_writer* w) {
    const mipstart_set* set = mst_of(lp);
    const int i = index < 0 ? 0 : index;
    int effort = set != nullptr && i < set->count ? mst_get_effort(set, i) : 0;
    if (effort == kMipStartNoLevel) effort = 0;
    int rc = open_listed(w, "header");
    ++w->depth;
    if (rc == 0) rc = attr_name(w, "problemName", lp->data->name, true);
    if (rc == 0) rc = attr_name(w, "solutionName", mst_display_name(env, lp, i), true);
    if (rc == 0) rc = attr_long(w, "solutionIndex", i, true);
    if (rc == 0) rc = attr_long(w, "MIPStartEffortLevel", effort, true);
    if (rc == 0) rc = attr_long(w, "writeLevel", level, true);
    --w->depth;
    if (rc == 0) rc = close_empty(w);
    return rc;
}

// Writes one MIP start, taken either from the stored starts (kSolxmlStartForm) or from a solution
// in the pool. Both ways end with count pairs in ind and val, which the common loop at the bottom
// filters and writes.
int write_mipstart(zlmenv* env, zlmlp* lp, int index, int form, solxml_writer* w) {
    const std::int32_t n = lp->data->ncols;
    const int level = effective_level(env, true);
    int rc = start_tag(w, "ZELMOSolution", true);
    // One slot per column, so a stored start copied in below must not have more than ncols
    // entries.
    ivec ind(env, n);
    dvec val(env, n), x(env, n);
    if (rc == 0 && (ind.p == nullptr || val.p == nullptr || x.p == nullptr)) rc = ZLMERR_NO_MEMORY;
    int count = 0;
    if (rc == 0 && form == kSolxmlStartForm) {
        rc = write_mipstart_header(env, lp, index, level, w);
        const mipstart_set* set = mst_of(lp);
        if (rc == 0 && set != nullptr && index >= 0 && index < set->count) {
            count = set->entry_count[index];
            std::memcpy(ind.p, set->col_index[index], sizeof(int) * static_cast<std::size_t>(count));
            std::memcpy(val.p, set->col_value[index], sizeof(double) * static_cast<std::size_t>(count));
        }
    } else if (rc == 0) {
        if (n > 0) rc = pool_get_x(env, lp, index, x.p, 0, n - 1);
        // Index -1 passes a null point, so header and quality describe the current solution with
        // its recorded status. For a pool member they are computed from the fetched values. The
        // entries come from x.p in both cases.
        const double* px = index == -1 ? nullptr : x.p;
        if (rc == 0) rc = write_header(env, lp, level, px, index, w);
        if (rc == 0) rc = write_quality(env, lp, px, px == nullptr, w);
        if (rc == 0) rc = mst_discrete_entries(env, lp, x.p, n, &count, ind.p, val.p);
    }
    type_copy types{env};
    // The types are copied whatever the level is; keep_column looks at them only at the discrete
    // levels.
    if (rc == 0 && n > 0) rc = copy_types(env, lp, &types);
    if (rc == 0 && n > 0) {
        rc = start_tag(w, "variables", false);
        const bool names = lp_has_col_names(lp) != 0;
        for (int k = 0; k < count && rc == 0; ++k) {
            const int j = ind.p[k];
            // Here k counts entries and j is the column, so types are looked up by j and values by
            // k. The written index is j, since a start need not list all columns.
            if (!keep_column(level, types.types, j, val.p[k])) continue;
            rc = indent(w, w->depth);
            if (rc == 0) rc = put(w, "<variable");
            if (rc == 0 && names) rc = attr_name(w, "name", lp->data->colname[j], false);
            if (rc == 0) rc = attr_long(w, "index", j, false);
            if (rc == 0) rc = attr_dbl(w, "value", val.p[k], false);
            if (rc == 0) rc = close_empty(w);
        }
        if (rc == 0) rc = end_tag(w, "variables");
    }
    if (rc == 0) rc = end_tag(w, "ZELMOSolution");
    return rc;
}

// Writes the starts begin to end, both included, so 2 and 4 give three elements. The set is looked
// up after the flush, and a bad range is refused before the output is opened.
int write_mipstarts(zlmenv* env, zlmlp* lp, const char* path, zlmiodevice* dev, int begin, int end) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const mipstart_set* set = mst_of(lp);
    if (set == nullptr) return ZLMERR_NO_MIPSTART;
    if (!api_check_range(env, "ZLMwritemipstarts", begin, end, 0, set->count)) return ZLMERR_INDEX_RANGE;
    int rc = 0;
    solxml_writer* w = writer_open(env, path, dev, &rc);
    if (w == nullptr) return rc;
    rc = start_tag(w, "ZELMOSolutions", true);
    for (int i = begin; i <= end && rc == 0; ++i) rc = write_mipstart(env, lp, i, kSolxmlStartForm, w);
    if (rc == 0) rc = end_tag(w, "ZELMOSolutions");
    return writer_close(&w, rc);
}

int write_one_mipstart(zlmenv* env, zlmlp* lp, const char* path, zlmiodevice* dev, int index, int form) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    // Replaces lp itself, so the checks and the writing that follow all work on the resolved
    // problem.
    if (!lp_resolve_fixed(lp, &lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!lp_is_mip(lp)) return ZLMERR_NOT_MIP;
    // The index counts stored starts in one form and pool solutions in the other, so the limit has
    // to come from the matching set.
    const int count = form == kSolxmlStartForm ? mst_get_num(env, lp, nullptr) : pool_size(env, lp);
    if (index >= count) return ZLMERR_INDEX_RANGE;
    int rc = 0;
    solxml_writer* w = writer_open(env, path, dev, &rc);
    if (w == nullptr) return rc;
    rc = write_mipstart(env, lp, index, form, w);
    return writer_close(&w, rc);
}

}  // namespace

// Copies name into out with the five XML special characters replaced, and returns the length
// without the terminator: a<b becomes a&lt;b with length 6. The length is tested before each
// character, so an entity begun at kSolxmlNameCut - 1 still goes in whole. The result can thus
// reach kSolxmlNameCut + 5 bytes, and out needs one more for the terminator.
std::size_t solxml_escape(const char* name, char* out) {
    std::size_t len = 0;
    const char* p = name;
    for (; *p != '\0' && len < kSolxmlNameCut; ++p) {
        const char* entity = nullptr;
        switch (*p) {
            case '"': entity = "&quot;"; break;
            case '&': entity = "&amp;"; break;
            case '\'': entity = "&apos;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            default: break;
        }
        if (entity != nullptr) {
            const std::size_t el = std::strlen(entity);
            std::memcpy(out + len, entity, el);
            len += el;
        } else {
            out[len++] = *p;
        }
    }
    if (*p != '\0') {
        // Cut inside the name: drop a UTF-8 sequence whose lead byte made it
        // in but not all its continuation bytes.
        std::size_t lead = len;
        while (lead > 0 && len - lead < 4 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
        if (lead > 0) {
            const auto c = static_cast<unsigned char>(out[lead - 1]);
            // The lead byte tells how long the sequence should be. If the cut kept E2 82 of the
            // three bytes E2 82 AC, need is 3 but only 2 are there, so len goes back to just
            // before E2. A complete sequence or a plain character stays.
            const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (need > 1 && len - (lead - 1) < need) len = lead - 1;
        }
    }
    out[len] = '\0';
    return len;
}

int solxml_write_solution(zlmenv* env, zlmlp* lp, const char* path, const double* x, int index) {
    return write_solution(env, lp, path, nullptr, x, index);
}

int solxml_write_solution_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, const double* x,
                              int index) {
    // A null device would make the shared driver open a file called name instead, so it is refused
    // here. The other device entry points do the same.
    if (dev == nullptr) return ZLMERR_NULL_POINTER;
    return write_solution(env, lp, name, dev, x, index);
}

int solfile_write(zlmenv* env, zlmlp* lp, const char* path, const double* x) {
    // Writes the current solution or x without the MIP node and iteration counts, which
    // write_header adds for kSolxmlCurrent only.
    return write_solution(env, lp, path, nullptr, x, kSolxmlNoCounters);
}

int solxml_write_pool(zlmenv* env, zlmlp* lp, const char* path) { return write_pool(env, lp, path, nullptr); }

int solxml_write_pool_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev) {
    if (dev == nullptr) return ZLMERR_NULL_POINTER;
    return write_pool(env, lp, name, dev);
}

int solxml_write_mipstarts(zlmenv* env, zlmlp* lp, const char* path, int begin, int end) {
    return write_mipstarts(env, lp, path, nullptr, begin, end);
}

int solxml_write_mipstarts_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, int begin, int end) {
    if (dev == nullptr) return ZLMERR_NULL_POINTER;
    return write_mipstarts(env, lp, name, dev, begin, end);
}

int solxml_write_one_mipstart(zlmenv* env, zlmlp* lp, const char* path, int index, int form) {
    return write_one_mipstart(env, lp, path, nullptr, index, form);
}

int solxml_write_one_mipstart_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, int index,
                                  int form) {
    if (dev == nullptr) return ZLMERR_NULL_POINTER;
    return write_one_mipstart(env, lp, name, dev, index, form);
}

}  // namespace zelmo
