// The MIP section [5] of SAV files: the special ordered sets [12] with
// their names and the MIP starts [27] with theirs. The column types travel
// with the LP data. The readers only stage what they read; every count,
// begin and index taken from the file is checked against the staged
// problem before anything is built from it.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/sav/sav_file.hpp"
#include "mip/mip.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Moves the MIP part of a problem between memory and tagged sections of a SAV file. Each writer
// opens a section, puts its fields and closes it, and the matching reader must take the same
// fields in the same order. Cuts come first, then the sets, then the starts; the reader asks for
// the next tag before it enters an optional part, so a part may be absent. Errors travel as a
// status, and once it is nonzero the later steps are skipped. What is read lands in sav_stage,
// whose ncols must be set beforehand because set members and start entries are checked against it.
int next_is(sav_reader* r, std::int32_t tag, int* yes) { return sav_next_is_tag(r, tag, yes); }

// ---------------------------------------------------------------- special ordered sets

int write_sos(sav_writer* w, const sos_data* s) {
    // The begin list has count + 1 entries, and the last one is the number of members. The file
    // gets that total and only the first count begins: sets of 3 and 2 members have begins 0, 3,
    // 5, so 5 is written as the total and 0, 3 as the array.
    const std::int64_t total = s->begin[s->count];
    int st = sav_open_section(w, kSavTagSos);
    if (st == 0) st = sav_put_int(w, s->count);
    if (st == 0) st = sav_put_long(w, total);
    if (st == 0) st = sav_put_chars(w, s->count, s->type, -1);
    if (st == 0) st = sav_put_long_array(w, s->count, s->begin);
    if (st == 0) st = sav_put_int_array(w, total, s->index);
    if (st == 0) st = sav_put_double_array(w, total, s->weight, -1);
    if (st == 0 && s->names != nullptr) st = names_write_sav(w, s->names);
    if (st == 0) st = sav_close_section(w, kSavTagSos);
    return st;
}

// Known types, begins ascending inside the members, members inside the
// columns, one name per set.
bool sos_sound(const sav_stage* s) {
    // This reads sosbeg[i + 1], so read_sos must have stored the closing total first. As the last
    // entry is sosnz, the ascending test also keeps each begin within the members.
    for (std::int32_t i = 0; i < s->nsos; ++i)
        if ((s->sostype[i] != '1' && s->sostype[i] != '2') || s->sosbeg[i] < 0 || s->sosbeg[i] > s->sosbeg[i + 1])
            return false;
    for (std::int64_t k = 0; k < s->sosnz; ++k)
        if (s->sosind[k] < 0 || s->sosind[k] >= s->ncols) return false;
    return s->sosnames == nullptr || s->sosnames->count == s->nsos;
}

int read_sos(sav_reader* r, sav_stage* s) {
    int st = sav_enter_section(r, kSavTagSos);
    if (st == 0) st = sav_get_int(r, &s->nsos);
    if (st == 0) st = sav_get_size(r, &s->sosnz);
    if (st != 0) return st;
    // Refused before have_sos is set and before the count sizes an array.
    if (s->nsos < 0) return ZLMERR_SAV_FILE_DATA;
    s->have_sos = 1;
    if (st == 0) st = sav_get_new_chars(r, s->nsos, &s->sostype, -1);
    if (st == 0) {
        // One more begin than the file holds: the total closes the list.
        s->sosbeg = mem_env_alloc_array<std::int64_t>(r->env, static_cast<std::int64_t>(s->nsos) + 1);
        if (s->sosbeg == nullptr) return ZLMERR_NO_MEMORY;
        std::int64_t* got = nullptr;
        st = sav_get_new_longs(r, s->nsos, &got);
        if (st == 0) {
            // memcpy must not be given a null pointer even for zero bytes, and got may still be
            // null when there are no sets.
            if (s->nsos > 0) std::memcpy(s->sosbeg, got, sizeof(std::int64_t) * s->nsos);
            s->sosbeg[s->nsos] = s->sosnz;
        }
        mem_free_env(r->env, &got);
    }
    if (st == 0) st = sav_get_new_ints(r, s->sosnz, &s->sosind);
    if (st == 0) st = sav_get_new_doubles(r, s->sosnz, &s->soswt, -1);
    int yes = 0;
    if (st == 0) st = next_is(r, kSavTagNameTable, &yes);
    if (st == 0 && yes) st = names_read_sav(r, &s->sosnames);
    if (st == 0 && !sos_sound(s)) st = ZLMERR_SAV_FILE_DATA;
    if (st == 0) st = sav_leave_section(r, kSavTagSos);
    return st;
}

// ---------------------------------------------------------------- MIP starts

int put_start(sav_writer* w, std::int64_t i, void* user) {
    // Writes start number i of the view: its entries, then its effort level. get_start takes them
    // back in this order.
    const auto* v = static_cast<const sav_mipstart_view*>(user);
    int st = sav_open_section(w, kSavTagMipStart);
    if (st == 0)
        st = sav_put_index_values(w, v->entry_count[i], v->col_index[i], v->col_value[i]);
    if (st == 0) st = sav_put_int(w, v->effort_level[i]);
    if (st == 0) st = sav_close_section(w, kSavTagMipStart);
    return st;
}

void* grow(zlmenv* env, void* p, std::uint64_t size) {
    return p == nullptr ? mem_env_alloc(env, size) : mem_env_realloc(env, p, size);
}

// Appends one start to the staged lists; entries must name columns.
int get_start(sav_reader* r, std::int64_t i, void* user) {
    // The start is read into temporary arrays and copied to the staged lists only after the
    // section has been left and its indices checked, so a bad start adds no entries.
    auto* s = static_cast<sav_stage*>(user);
    std::int32_t k = 0;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    std::int32_t effort = 0;
    int st = sav_enter_section(r, kSavTagMipStart);
    if (st == 0) st = sav_get_index_values(r, &k, &ind, &val);
    if (st == 0) st = sav_get_int(r, &effort);
    if (st == 0) st = sav_leave_section(r, kSavTagMipStart);
    for (std::int32_t e = 0; st == 0 && e < k; ++e)
        if (ind[e] < 0 || ind[e] >= s->ncols) st = ZLMERR_SAV_FILE_DATA;
    // Room grows to twice the need plus 16: with 10 entries staged and 5 more coming, the new
    // capacity is 2 * 15 + 16 = 46.
    if (st == 0 && s->startnz + k > s->startcap) {
        std::int64_t cap = 2 * (s->startnz + k) + 16;
        auto* ni = static_cast<std::int32_t*>(grow(r->env, s->startind, sizeof(std::int32_t) * cap));
        // Each grown pointer is stored at once, since the old block is gone after a successful
        // realloc. startcap rises only when both arrays grew, so it stays true for the smaller one
        // if the second step fails.
        if (ni != nullptr) s->startind = ni;
        auto* nv = static_cast<double*>(grow(r->env, s->startval, sizeof(double) * cap));
        if (nv != nullptr) s->startval = nv;
        if (ni == nullptr || nv == nullptr)
            st = ZLMERR_NO_MEMORY;
        else
            s->startcap = cap;
    }
    if (st == 0) {
        for (std::int32_t e = 0; e < k; ++e) {
            s->startind[s->startnz + e] = ind[e];
            s->startval[s->startnz + e] = val[e];
        }
        // startbeg[i + 1] closes this start, and the next call writes the same value there as its
        // own begin. A start without entries gets two equal begins.
        s->startbeg[i] = s->startnz;
        s->startnz += k;
        s->startbeg[i + 1] = s->startnz;
        s->starteffort[i] = effort;
    }
    mem_free_env(r->env, &ind);
    mem_free_env(r->env, &val);
    return st;
}

int read_starts(sav_reader* r, sav_stage* s) {
    std::int32_t n = 0;
    int st = sav_enter_section(r, kSavTagMipStarts);
    if (st == 0) st = sav_get_int(r, &n);
    if (st != 0) return st;
    if (n < 0) return ZLMERR_SAV_FILE_DATA;
    // Every start is an element of at least two bytes.
    const std::int64_t end = r->open[r->depth - 1].end;
    // A count larger than the bytes left in the section is refused before it sizes the arrays. A
    // negative end gives no bound to test against.
    if (end >= 0 && n > end - sav_position(r->decoder)) return ZLMERR_SAV_FILE_DATA;
    s->have_starts = 1;
    s->startbeg = mem_env_alloc_array<std::int64_t>(r->env, static_cast<std::int64_t>(n) + 1);
    s->starteffort = mem_env_alloc_array<std::int32_t>(r->env, n);
    if (s->startbeg == nullptr || s->starteffort == nullptr) return ZLMERR_NO_MEMORY;
    s->startbeg[0] = 0;
    st = sav_get_sequence(r, n, get_start, s);
    // Set only after all n starts were read, so nstarts does not count a partly filled list.
    if (st == 0) s->nstarts = n;
    int yes = 0;
    if (st == 0) st = next_is(r, kSavTagNameTable, &yes);
    if (st == 0 && yes) st = names_read_sav(r, &s->startnames);
    if (st == 0 && s->startnames != nullptr && s->startnames->count != n) st = ZLMERR_SAV_FILE_DATA;
    if (st == 0) st = sav_leave_section(r, kSavTagMipStarts);
    return st;
}

}  // namespace

int sav_write_mipstarts(sav_writer* w, const sav_mipstart_view* v) {
    if (v == nullptr || v->count <= 0) return 0;
    int st = sav_open_section(w, kSavTagMipStarts);
    if (st == 0) st = sav_put_int(w, v->count);
    // The cast only fits the callback's untyped pointer; put_start turns it back into a pointer to
    // const.
    if (st == 0) st = sav_put_sequence(w, v->count, put_start, const_cast<sav_mipstart_view*>(v));
    if (st == 0 && v->names != nullptr) st = names_write_sav(w, v->names);
    if (st == 0) st = sav_close_section(w, kSavTagMipStarts);
    return st;
}

int sav_write_mip(sav_writer* w, zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return 0;
    const sos_data* sos = lp->data->sos;
    const bool have_sos = sos != nullptr && sos->count > 0;
    sav_mipstart_view starts{};
    const bool have_set = mst_sav_view(lp, &starts) != 0;
    const bool have_cuts = sav_problem_has_cuts(lp) != 0;
    // The section is left out when there is nothing to hold. Starts alone open it even if the flag
    // below then keeps them out, which the reader accepts because it treats the parts as optional.
    if (!have_sos && !have_set && !have_cuts) return 0;
    int st = sav_open_section(w, kSavTagMip);
    if (st == 0) st = sav_write_problem_cuts(w, env, lp, 0);
    if (st == 0) st = sav_write_problem_cuts(w, env, lp, 1);
    if (st == 0 && have_sos) st = write_sos(w, sos);
    if (st == 0 && have_set && mst_sav_write_flag(env) != 0)
        st = sav_write_mipstarts(w, &starts);
    if (st == 0) st = sav_close_section(w, kSavTagMip);
    return st;
}

int sav_read_mip(sav_reader* r, sav_stage* s) {
    int yes = 0;
    int st = next_is(r, kSavTagMip, &yes);
    // A file without this section is not an error: st is 0 and the stage is left as it was.
    if (st != 0 || !yes) return st;
    st = sav_enter_section(r, kSavTagMip);
    if (st == 0) st = next_is(r, kSavTagUserCuts, &yes);
    if (st == 0 && yes) st = sav_read_cut_rows(r, kSavTagUserCuts, s);
    if (st == 0) st = next_is(r, kSavTagLazy, &yes);
    if (st == 0 && yes) st = sav_read_cut_rows(r, kSavTagLazy, s);
    if (st == 0) st = next_is(r, kSavTagSos, &yes);
    if (st == 0 && yes) st = read_sos(r, s);
    if (st == 0) st = next_is(r, kSavTagMipStarts, &yes);
    if (st == 0 && yes) st = read_starts(r, s);
    if (st == 0) st = sav_leave_section(r, kSavTagMip);
    return st;
}

}  // namespace zelmo
