// The annotation XML file: writing every annotation of a problem, writing
// the automatic Benders partition, and reading a file (or a memory block)
// in place of the problem's annotations.
//
// The layout is flat: one tag per line, attribute values in single quotes,
// double annotations before long ones, and only the values that differ from
// the default. The reader accepts the "zelmo:" prefix on element names,
// expands $(VAR) and $$ in attribute values, and reports every fault of the
// document as error 1425 with its line.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/xml/annotations.hpp"
#include "io/io.hpp"
#include "io/stream.hpp"
#include "io/xml.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/tempdir.hpp"


namespace zelmo {

// The automatic Benders partition, made by the Benders area as the long
// annotation "zlmBendersPartition" over every column.
int bend_make_partition_annotation(zlmenv* env, zlmlp* lp);

// Names of the sets, indicators and quadratic constraints, read by range.
int mip_get_sos_name(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                     std::int64_t* surplus, int begin, int end);
int ind_get_name(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                 std::int64_t* surplus, int begin, int end);
int qcp_get_qconstr_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                          std::int64_t* surplus, int begin, int end);

namespace {

constexpr const char* kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";

// ---------------------------------------------------------------- output

// One attribute of xml_write_start: kind 0 text (escaped; NULL writes
// nothing between the quotes), 1 int, 2 64-bit integer, 3 double.
struct xml_attr_out {
    // The kind decides which of text, l and d is read; the others are filler. Kinds 1 and 2 both
    // read l.
    int kind;
    const char* name;
    const char* text;
    std::int64_t l;
    double d;
};

xml_attr_out attr_text(const char* name, const char* text) { return {0, name, text, 0, 0.0}; }
// The int widens into l, so one formatting branch in xml_write_start serves both integer kinds.
xml_attr_out attr_int(const char* name, int v) { return {1, name, nullptr, v, 0.0}; }
xml_attr_out attr_long(const char* name, std::int64_t v) { return {2, name, nullptr, v, 0.0}; }
xml_attr_out attr_double(const char* name, double v) { return {3, name, nullptr, 0, v}; }

// Maps the five characters that XML predefines an entity for to that entity. NULL means the
// character may be written as it is, which holds for every other byte, including line breaks and
// the bytes of multi-byte UTF-8 characters.
const char* xml_escape_char(char c) {
    switch (c) {
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return "&apos;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return nullptr;
    }
}

// With an item size of 1 the stream's return value is compared as a byte count, so a short write
// counts as ZLMERR_FILE_IO just like a complete failure.
int put(io_stream* s, const char* text, std::size_t len) {
    return io_stream_write(text, 1, len, s) == len ? 0 : ZLMERR_FILE_IO;
}
int put(io_stream* s, const char* text) { return put(s, text, std::strlen(text)); }

// Copies the stretches between special characters in one write each, instead of byte by byte. For
// a<b the writes are "a", the entity for the less-than sign, and "b".
int put_escaped(io_stream* s, const char* text) {
    if (text == nullptr) return 0;
    const char* run = text;
    for (const char* p = text; *p != '\0'; ++p) {
        const char* e = xml_escape_char(*p);
        if (e == nullptr) continue;
        if (int rc = put(s, run, static_cast<std::size_t>(p - run)); rc != 0) return rc;
        if (int rc = put(s, e); rc != 0) return rc;
        // The next run starts after the replaced character, so two special characters in a row
        // give an empty run between them, which is a write of length 0.
        run = p + 1;
    }
    // The tail after the last special character, or the whole text if there was none.
    return put(s, run);
}

// Writes one start tag on its own line and stops at the first failing write. With empty set the
// element closes itself and must not be followed by xml_write_end.
int xml_write_start(zlmenv* env, io_stream* s, bool empty, const char* name, const xml_attr_out* attrs,
                    int n) {
    int rc = put(s, "<");
    if (rc == 0) rc = put(s, name);
    for (int k = 0; k < n && rc == 0; ++k) {
        const xml_attr_out& a = attrs[k];
        rc = put(s, " ");
        if (rc == 0) rc = put(s, a.name);
        if (rc == 0) rc = put(s, "='");
        if (rc != 0) break;
        char buf[32];
        switch (a.kind) {
            case 0: rc = put_escaped(s, a.text); break;
            case 1:
            case 2:
                // The longest 64-bit value, -9223372036854775808, takes 20 characters and a
                // terminator, so 32 bytes are enough.
                std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.l));
                rc = put(s, buf);
                break;
            // Seventeen significant digits are enough for any finite double to read back as the
            // same value.
            default: rc = io_print_number_nocheck(env, s, ".17g", a.d); break;
        }
        if (rc == 0) rc = put(s, "'");
    }
    if (rc == 0) rc = put(s, empty ? "/>\n" : ">\n");
    return rc;
}

int xml_write_end(io_stream* s, const char* name) {
    int rc = put(s, "</");
    if (rc == 0) rc = put(s, name);
    if (rc == 0) rc = put(s, ">\n");
    return rc;
}

// ---------------------------------------------------------------- writer

using range_name_getter = int (*)(zlmenv*, zlmlp*, char**, char*, std::int64_t, std::int64_t*, int, int);

// Names of the objects of one type for the writer: pointers into the
// problem's tables for the objective, columns and rows; a copy read through
// the owner's name getter for the other types. Entries may be NULL.
struct object_names {
    zlmenv* env;
    const char* const* names = nullptr;
    std::int32_t count = 0;
    char** copy = nullptr;
    char* store = nullptr;
    // The objective has a single name rather than a table, so load keeps its pointer here and lets
    // names point at this member. An object in that state must therefore not be copied or moved.
    const char* objname = nullptr;

    ~object_names() { release(); }
    void release() {
        mem_free_env(env, &copy);
        mem_free_env(env, &store);
        names = nullptr;
        count = 0;
    }
    // Covers the type without names, the index past the end and the single unnamed object alike:
    // each gives NULL, and the writer then leaves the name attribute out.
    const char* get(std::int32_t i) const { return names != nullptr && i < count ? names[i] : nullptr; }

    int load(zlmlp* lp, int objtype) {
        // One object serves all types and annotations in turn, so whatever the previous type
        // allocated is freed first.
        release();
        // A type without names is no error: names stays NULL and count 0, and the objects are
        // written by index alone.
        if (!anno_object_has_names(lp, objtype)) return 0;
        const lp_data* d = lp->data;
        switch (objtype) {
            case kAnnoObjective:
                objname = d->objname;
                names = &objname;
                count = 1;
                return 0;
            case kAnnoColumns: names = d->colname, count = d->ncols; return 0;
            case kAnnoRows: names = d->rowname, count = d->nrows; return 0;
            case kAnnoSos: return load_range(lp, objtype, mip_get_sos_name);
            case kAnnoIndicators: return load_range(lp, objtype, ind_get_name);
            default: return load_range(lp, objtype, qcp_get_qconstr_names);
        }
    }

    // Reads all names in two calls to the getter: the first, with no space, learns the size
    // through surplus, the second fills store and sets the pointers in copy. The range is
    // inclusive, hence n - 1.
    int load_range(zlmlp* lp, int objtype, range_name_getter get) {
        const std::int32_t n = anno_object_count(env, lp, objtype);
        if (n <= 0) return 0;
        copy = mem_env_alloc_array<char*>(env, n);
        if (copy == nullptr) return ZLMERR_NO_MEMORY;
        std::int64_t surplus = 0;
        int rc = get(env, lp, copy, nullptr, 0, &surplus, 0, n - 1);
        // Running out of space is the expected answer to the first call, and either sign of that
        // code is accepted. Any other error ends the load.
        if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS && rc != -ZLMERR_NEGATIVE_SURPLUS) return rc;
        // A negative surplus is the number of missing bytes: -40 means that store needs 40.
        const std::int64_t need = surplus < 0 ? -surplus : 0;
        store = mem_env_alloc_array<char>(env, need);
        if (store == nullptr) return ZLMERR_NO_MEMORY;
        if ((rc = get(env, lp, copy, store, need, &surplus, 0, n - 1)) != 0) return rc;
        // Published only after both calls succeeded, so get cannot hand out pointers from a
        // half-filled table. After a failure, copy and store stay owned by this object and are
        // freed by the next release or the destructor.
        names = copy;
        count = n;
        return 0;
    }
};

// Decides which values the writer may leave out. NaN compares unequal to itself, so without the
// extra test a NaN default would make every NaN value be written out.
bool same_value(const anno_record* r, const anno_value& v) {
    if (r->kind == kAnnoLong) return v.l == r->defval.l;
    if (std::isnan(v.d) || std::isnan(r->defval.d)) return std::isnan(v.d) && std::isnan(r->defval.d);
    return v.d == r->defval.d;
}

// Writes one annotation with a nested object element for each type that has a value list. A list
// is indexed by object: with default 0 and values 0, 5, 0 the only entry written is index 1 with
// value 5.
int write_record(zlmenv* env, zlmlp* lp, io_stream* s, const anno_record* r, object_names* names) {
    const bool is_long = r->kind == kAnnoLong;
    const xml_attr_out head[] = {attr_text("name", r->name), attr_text("type", is_long ? "long" : "double"),
                                 is_long ? attr_long("default", r->defval.l) : attr_double("default", r->defval.d)};
    if (int rc = xml_write_start(env, s, false, "ZELMOAnnotation", head, 3); rc != 0) return rc;
    std::uint64_t work = 0;
    for (int t = 0; t < kAnnoObjectTypes; ++t) {
        const anno_value_list& l = r->lists[t];
        if (l.count <= 0) continue;
        const xml_attr_out obj[] = {attr_int("type", t)};
        if (int rc = xml_write_start(env, s, false, "object", obj, 1); rc != 0) return rc;
        if (int rc = names->load(lp, t); rc != 0) return rc;
        for (std::int32_t m = 0; m < l.count; ++m) {
            // The left-out values are recovered from the default attribute, so the default must be
            // written with the same precision as the values.
            if (same_value(r, l.values[m])) continue;
            const xml_attr_out value = is_long ? attr_long("value", l.values[m].l) : attr_double("value", l.values[m].d);
            const char* name = names->get(m);
            // The index goes out beside the name because start_anno tries the name first and falls
            // back on the index when the problem has no such name.
            const xml_attr_out with_name[] = {attr_text("name", name), attr_int("index", m), value};
            const xml_attr_out without[] = {attr_int("index", m), value};
            const int rc = name != nullptr ? xml_write_start(env, s, true, "anno", with_name, 3)
                                           : xml_write_start(env, s, true, "anno", without, 2);
            if (rc != 0) return rc;
        }
        // Skipped values are charged as well, since each of them was compared.
        work += static_cast<std::uint64_t>(l.count);
        if (int rc = xml_write_end(s, "object"); rc != 0) return rc;
    }
    clk_charge_env(env, 4 * work);
    return xml_write_end(s, "ZELMOAnnotation");
}

// ---------------------------------------------------------------- reader

const xml_tag kAnnoTags[] = {
    {"ZELMOAnnotations", 1}, {"ZELMOAnnotation", 2}, {"object", 3}, {"anno", 4}, {nullptr, 0}};

struct anno_reader {
    zlmenv* env;
    zlmlp* lp;
    // Code in kAnnoTags of the innermost open element, 0 outside the root. It equals the nesting
    // depth, so a start tag with code c is legal only in state c - 1.
    std::int32_t state;
    // Index of the open annotation among those of its own kind; it is meaningful only together
    // with kind. Both are -1 between annotations.
    std::int32_t current;
    std::int32_t kind;
    std::int32_t objtype;
    // Pending entries of the open object element. idx runs parallel to lval for a long annotation
    // and to dval for a double one; the other value array stays NULL.
    int* idx;
    double* dval;
    std::int64_t* lval;
    std::int32_t count;
    std::int32_t capacity;
    // Set once any handler fails, after which on_end no longer stores pending entries.
    std::int32_t error;
    // Shared by all name searches of one read and freed by anno_read_xml_stream after the parse.
    anno_lookup lookup;
};

// Prints the document fault as error 1425 with the parser's line; the
// negated code tells the entry point it has been printed.
int fault(xml_context* ctx, anno_reader* r, const char* text) {
    return err_print(r->env, ZLMERR_XMLPARSE, static_cast<long long>(xml_current_line(ctx)), text);
}

// Runs after every object element and once more after the parse, which covers a document that
// broke off inside an object.
void release_pending(anno_reader* r) {
    mem_allocator* a = env_allocator(r->env);
    mem_free_and_null(a, &r->idx);
    mem_free_and_null(a, &r->dval);
    mem_free_and_null(a, &r->lval);
    r->count = r->capacity = 0;
}

int push_pending(anno_reader* r, int index, const anno_value& v) {
    if (r->count == r->capacity) {
        // Capacity grows 128, 256, 512 and so on. The doubling is done in 64 bits so that
        // 1073741824 becomes 2147483648 and is refused, instead of overflowing a 32-bit integer.
        const std::int64_t cap = r->capacity == 0 ? 128 : 2 * static_cast<std::int64_t>(r->capacity);
        if (cap > 2147483647) return ZLMERR_NO_MEMORY;
        mem_allocator* a = env_allocator(r->env);
        // If this resize succeeds and the one for the values fails, capacity keeps its old value,
        // so it never claims more room than both arrays have.
        if (int rc = blk_resize(a, &r->idx, cap); rc != 0) return rc;
        const int rc = r->kind == kAnnoLong ? blk_resize(a, &r->lval, cap) : blk_resize(a, &r->dval, cap);
        if (rc != 0) return rc;
        r->capacity = static_cast<std::int32_t>(cap);
    }
    r->idx[r->count] = index;
    if (r->kind == kAnnoLong)
        r->lval[r->count] = v.l;
    else
        r->dval[r->count] = v.d;
    ++r->count;
    return 0;
}

// Two separate outcomes: the return code reports a failure such as lack of memory, while ok tells
// whether the text is a proper value. The caller turns a false ok into a document fault with its
// own wording.
int parse_value(anno_reader* r, const char* text, int kind, bool* ok, anno_value* v) {
    mem_allocator* a = env_allocator(r->env);
    int valid = 0;
    int rc = kind == kAnnoLong ? xml_attr_long(a, text, 0, 1, &valid, &v->l) : xml_attr_double(a, text, 1, &valid, &v->d);
    if (rc == 0 && valid == 0 && kind == kAnnoDouble) {
        // The writer's 17 digits of a subnormal value read back with an
        // underflow report; the value itself is exact, so it is taken.
        char* t = xml_attr_text(a, text, 1);
        if (t == nullptr) return ZLMERR_NO_MEMORY;
        char* end = nullptr;
        const double d = io_strtod(t, &end);
        // Only a complete, finite number below DBL_MIN in magnitude is rescued. 3e-310 passes; 12x
        // fails because text is left over, and an infinite result fails the finite test.
        if (t[0] != '\0' && *end == '\0' && std::isfinite(d) && std::fabs(d) < DBL_MIN) {
            v->d = d;
            valid = 1;
        }
        mem_free(a, t);
    }
    *ok = valid != 0;
    return rc;
}

// Creates the annotation as soon as its start tag is read, since the values are set on it object
// by object later. All attributes are checked before that, so a faulty tag adds nothing to the
// problem.
int start_annotation(xml_context* ctx, anno_reader* r, const char** attrs) {
    const char* name = xml_attr_get("name", nullptr, attrs);
    const char* type = xml_attr_get("type", nullptr, attrs);
    const char* dflt = xml_attr_get("default", nullptr, attrs);
    if (name == nullptr) return fault(ctx, r, "missing name attribute");
    if (type == nullptr) return fault(ctx, r, "missing type attribute");
    if (dflt == nullptr) return fault(ctx, r, "missing default attribute");
    // The type is compared as it stands in the document, without the expansion done for the name,
    // so it must literally be long or double.
    const int kind = std::strcmp(type, "long") == 0 ? kAnnoLong : std::strcmp(type, "double") == 0 ? kAnnoDouble : 0;
    if (kind == 0) return fault(ctx, r, "invalid type attribute");
    bool ok = false;
    anno_value v{};
    if (int rc = parse_value(r, dflt, kind, &ok, &v); rc != 0) return rc;
    if (!ok) return fault(ctx, r, "invalid default attribute");
    char* copy = xml_attr_text(env_allocator(r->env), name, 1);
    if (copy == nullptr) return ZLMERR_NO_MEMORY;
    // The count before the creation serves as the index of the new annotation: with three long
    // annotations present, the fourth gets index 3. Reading it after the creation would be off by
    // one.
    r->current = kind == kAnnoLong ? anno_num_long(r->env, r->lp) : anno_num_dbl(r->env, r->lp);
    const int rc = kind == kAnnoLong ? anno_new_long(r->env, r->lp, copy, v.l) : anno_new_dbl(r->env, r->lp, copy, v.d);
    mem_free(env_allocator(r->env), copy);
    if (rc != 0) return rc;
    r->kind = kind;
    return 0;
}

int start_object(xml_context* ctx, anno_reader* r, const char** attrs) {
    const char* type = xml_attr_get("type", nullptr, attrs);
    if (type == nullptr) return fault(ctx, r, "missing type attribute");
    int valid = 0;
    std::int64_t t = -1;
    if (int rc = xml_attr_long(env_allocator(r->env), type, 0, 1, &valid, &t); rc != 0) return rc;
    // The type later selects a value list of the annotation, so a value outside 0 to
    // kAnnoObjectTypes - 1 must be stopped here.
    if (!valid || t < 0 || t >= kAnnoObjectTypes) return fault(ctx, r, "invalid type attribute");
    r->objtype = static_cast<std::int32_t>(t);
    return 0;
}

// Resolves one entry to an object index and queues it. Nothing is stored in the problem yet;
// on_end hands over the whole object element in one call.
int start_anno(xml_context* ctx, anno_reader* r, const char** attrs) {
    const char* value = xml_attr_get("value", nullptr, attrs);
    if (value == nullptr) return fault(ctx, r, "missing value attribute");
    const char* name = xml_attr_get("name", nullptr, attrs);
    const char* index = xml_attr_get("index", nullptr, attrs);
    int found = -1;
    // In a problem without names the name attribute is ignored and the index decides, so a file
    // written with names still fits the same model without them.
    if (name != nullptr && anno_object_has_names(r->lp, r->objtype)) {
        char* copy = xml_attr_text(env_allocator(r->env), name, 1);
        if (copy == nullptr) return ZLMERR_NO_MEMORY;
        int k = -1;
        const int rc = anno_object_find(&r->lookup, r->env, r->lp, r->objtype, copy, &k);
        mem_free(env_allocator(r->env), copy);
        // An unknown name is not yet a fault, because the index may still identify the object.
        // Other errors end the read.
        if (rc == 0)
            found = k;
        else if (rc != ZLMERR_NAME_NOT_FOUND)
            return rc;
    }
    // Reached when the name was absent, unusable or unknown. If the name was found, the index is
    // not even looked at, so a file still fits after the objects have changed their order.
    if (found < 0) {
        if (name == nullptr && index == nullptr) return fault(ctx, r, "missing name or index attribute");
        if (index == nullptr) return fault(ctx, r, "invalid name or index attribute");
        int valid = 0;
        std::int64_t k = -1;
        if (int rc = xml_attr_long(env_allocator(r->env), index, 0, 1, &valid, &k); rc != 0) return rc;
        // The range check runs in 64 bits, before the narrowing to int, so a huge index cannot
        // wrap round to a valid one.
        if (!valid || k < 0 || k >= anno_object_count(r->env, r->lp, r->objtype))
            return fault(ctx, r, "invalid name or index attribute");
        found = static_cast<int>(k);
    }
    bool ok = false;
    anno_value v{};
    // The value is read by the kind of the enclosing annotation, so 1.5 is not a matter of
    // guessing the type from the text.
    if (int rc = parse_value(r, value, r->kind, &ok, &v); rc != 0) return rc;
    if (!ok) return fault(ctx, r, "invalid value attribute");
    return push_pending(r, found, v);
}

// Checks the nesting before any attribute is read. The handlers of the inner tags rely on this:
// start_anno needs the kind and objtype that the two enclosing elements have set.
int on_start(xml_context* ctx, void* user, const char* name, const char** attrs) {
    auto* r = static_cast<anno_reader*>(user);
    const int code = xml_tag_lookup(name, kAnnoTags);
    int rc = 0;
    switch (code) {
        case 1:
            if (r->state != 0) rc = fault(ctx, r, "unexpected <ZELMOAnnotations> tag");
            break;
        case 2:
            rc = r->state != 1 ? fault(ctx, r, "unexpected <ZELMOAnnotation> tag") : start_annotation(ctx, r, attrs);
            break;
        case 3:
            rc = r->state != 2 ? fault(ctx, r, "unexpected <object> tag") : start_object(ctx, r, attrs);
            break;
        case 4:
            rc = r->state != 3 ? fault(ctx, r, "unexpected <anno> tag") : start_anno(ctx, r, attrs);
            break;
        default: rc = fault(ctx, r, "unknown tag"); break;
    }
    // An unknown tag has code 0 and leaves the state alone; it has already been reported as a
    // fault.
    if (code != 0) r->state = code;
    if (rc != 0) r->error = 1;
    return rc;
}

// Moves the state back to the parent element. Closing an object element is also the point where
// its queued entries reach the problem.
int on_end(xml_context*, void* user, const char* name) {
    auto* r = static_cast<anno_reader*>(user);
    int rc = 0;
    switch (xml_tag_lookup(name, kAnnoTags)) {
        case 1: r->state = 0; break;
        case 2:
            r->current = -1;
            r->kind = -1;
            r->state = 1;
            break;
        case 3:
            r->state = 2;
            // An object element without entries, as the writer makes when all values equal the
            // default, needs no call. After an error the entries are dropped.
            if (r->error == 0 && r->count > 0) {
                rc = r->kind == kAnnoLong
                         ? anno_set_long_values(r->env, r->lp, r->current, r->objtype, r->count, r->idx, r->lval)
                         : anno_set_dbl_values(r->env, r->lp, r->current, r->objtype, r->count, r->idx, r->dval);
            }
            // The arrays are freed whether or not the call succeeded, so the next object element
            // starts from an empty queue and may hold values of the other kind.
            release_pending(r);
            r->objtype = -1;
            break;
        case 4: r->state = 3; break;
        default: break;
    }
    if (rc != 0) r->error = 1;
    return rc;
}

// Deletes every annotation of the problem, the double ones first, each
// list from its last index.
void delete_all(zlmenv* env, zlmlp* lp) {
    // Going down from the end keeps the indexes of the annotations still to be deleted unchanged.
    for (std::int32_t k = anno_num_dbl(env, lp) - 1; k >= 0; --k) anno_del_dbl(env, lp, k);
    for (std::int32_t k = anno_num_long(env, lp) - 1; k >= 0; --k) anno_del_long(env, lp, k);
}

}  // namespace

// ---------------------------------------------------------------- writing

int anno_write_xml_stream(zlmenv* env, zlmlp* lp, io_stream* s) {
    int rc = put(s, kDeclaration);
    if (rc == 0) rc = xml_write_start(env, s, false, "ZELMOAnnotations", nullptr, 0);
    // Declared outside the loop so that it outlives each record; its destructor frees the last
    // loaded names on every way out.
    object_names names{env};
    const anno_vector* lists[2] = {lp->anno_dbl, lp->anno_long};
    for (const anno_vector* v : lists)
        for (std::int32_t k = 0; rc == 0 && k < anno_vector_count(v); ++k)
            rc = write_record(env, lp, s, v->items[k], &names);
    if (rc == 0) rc = xml_write_end(s, "ZELMOAnnotations");
    return rc;
}

int anno_write_xml(zlmenv* env, zlmlp* lp, const char* filename) {
    if (filename == nullptr || filename[0] == '\0') return ZLMERR_BAD_ARGUMENT;
    // Pending changes are applied first, so that the names and object counts written belong to the
    // current problem.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    mem_allocator* a = env_allocator(env);
    io_stream* s = nullptr;
    if (int rc = io_open_stream(a, nullptr, filename, nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0,
                                nullptr, kNoEncoding, kCompressAuto, &s);
        rc != 0)
        return rc;
    const int rc = anno_write_xml_stream(env, lp, s);
    // The stream is closed even after a failed write, and its result counts too, as the last data
    // may reach the file only on closing.
    const int crc = io_stream_close(a, &s);
    // A file that could not be written completely is not left behind; a
    // path that names no regular file (a device such as /dev/full, whose
    // writes fail, or a link) is left as it was.
    if (rc != 0 || crc != 0) sys_unlink_regular(filename);
    // The write error came first and is the one reported; the close error shows only if the
    // writing went well.
    return rc != 0 ? rc : crc;
}

int anno_write_benders_xml(zlmenv* env, zlmlp* lp, const char* filename) {
    // The file holds the automatic partition only: the caller's annotations
    // step aside while it is made and written, and come back whatever
    // happened.
    anno_vector* saved_dbl = lp->anno_dbl;
    anno_vector* saved_long = lp->anno_long;
    // With both lists empty the partition becomes the problem's only annotation, and
    // anno_write_xml can be used unchanged.
    lp->anno_dbl = nullptr;
    lp->anno_long = nullptr;
    int rc = bend_make_partition_annotation(env, lp);
    if (rc == 0) rc = anno_write_xml(env, lp, filename);
    // Frees what the partition step made, including anything left by a failed one. This must come
    // before the saved pointers are put back, or the caller's own annotations would be freed.
    anno_vector_free(env, &lp->anno_dbl);
    anno_vector_free(env, &lp->anno_long);
    lp->anno_dbl = saved_dbl;
    lp->anno_long = saved_long;
    return rc;
}

// ---------------------------------------------------------------- reading

int anno_read_xml_stream(zlmenv* env, zlmlp* lp, io_stream* s) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // Marks the boundary for the removal on failure: annotations from these indexes on were added
    // by this read.
    const std::int32_t had_dbl = anno_num_dbl(env, lp);
    const std::int32_t had_long = anno_num_long(env, lp);
    anno_reader r{};
    r.env = env;
    r.lp = lp;
    r.current = r.kind = r.objtype = -1;
    xml_handlers h{};
    h.user = &r;
    h.start = on_start;
    h.end = on_end;
    int rc = xml_parse(env_allocator(env), env, s, &h);
    // A parse that stopped inside an object element never reached its end tag, so its queue is
    // still allocated here.
    release_pending(&r);
    anno_lookup_free(env, &r.lookup);
    if (rc != 0) {
        // With 2 double annotations before and 5 now, indexes 4, 3 and 2 are deleted and the first
        // two stay.
        for (std::int32_t k = anno_num_dbl(env, lp) - 1; k >= had_dbl; --k) anno_del_dbl(env, lp, k);
        for (std::int32_t k = anno_num_long(env, lp) - 1; k >= had_long; --k) anno_del_long(env, lp, k);
    }
    return rc;
}

int anno_readcopy_file(zlmenv* env, zlmlp* lp, const char* filename) {
    // The old annotations go before the file name is checked or the file opened, so the problem
    // has none left after a failed read.
    delete_all(env, lp);
    if (filename == nullptr || filename[0] == '\0') return ZLMERR_BAD_ARGUMENT;
    mem_allocator* a = env_allocator(env);
    io_stream* s = nullptr;
    if (int rc = io_open_stream(a, env, filename, nullptr, nullptr, nullptr, nullptr, "r", nullptr, 0, nullptr,
                                kNoEncoding, kCompressAuto, &s);
        rc != 0)
        return rc;
    // Since the lists are empty by now, adding the document's annotations amounts to replacing the
    // old ones.
    const int rc = anno_read_xml_stream(env, lp, s);
    const int crc = io_stream_close(a, &s);
    return rc != 0 ? rc : crc;
}

int anno_readcopy_memory(zlmenv* env, zlmlp* lp, const char*, const void* data, std::int64_t length) {
    // Checked first because delete_all already needs the environment.
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    delete_all(env, lp);
    if (data == nullptr) return ZLMERR_NULL_POINTER;
    mem_allocator* a = env_allocator(env);
    io_stream* s = nullptr;
    // The stream reads from the memory block instead of a file, hence the NULL file name. A
    // negative length is taken as 0, as the cast to unsigned would otherwise turn it into an
    // enormous size.
    if (int rc = io_open_stream(a, env, nullptr, data, nullptr, nullptr, nullptr, nullptr, nullptr,
                                static_cast<std::uint64_t>(length > 0 ? length : 0), nullptr, kNoEncoding,
                                kCompressAuto, &s);
        rc != 0)
        return rc;
    const int rc = anno_read_xml_stream(env, lp, s);
    const int crc = io_stream_close(a, &s);
    return rc != 0 ? rc : crc;
}

}  // namespace zelmo
