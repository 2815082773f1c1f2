// Whole name tables inside SAV sections: the settings element [20] holding
// the names element [19]. Every section that carries names of its own
// (special ordered sets, MIP starts, indicator and piecewise-linear
// constraints) embeds one of these behind its data.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/sav/sav_file.hpp"
#include "problem/names.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr std::int32_t kTagNameTable = 20;
constexpr std::int32_t kTagNames = 19;

std::int64_t section_bytes_left(const sav_reader* r) {
    if (r->depth <= 0) return -1;
    const std::int64_t end = r->open[r->depth - 1].end;
    if (end < 0) return -1;
    const std::int64_t left = end - sav_position(r->decoder);
    return left < 0 ? 0 : left;
}

// The names element: count, store size and the names packed from byte 0.
// Every name must arrive whole; a count the element cannot hold, or names
// that do not fit the store size the file gave, are a damaged file.
int read_names(sav_reader* r, std::int32_t* count_out, char*** names_out, char** store_out,
               std::int64_t* used_out) {
    std::int32_t count = 0;
    std::int64_t used = 0;
    int st = sav_get_int(r, &count);
    if (st == 0) st = sav_get_long(r, &used);
    if (st != 0) return st;
    if (count < 0) {
        count = 0;
        used = 0;
    }
    if (used < 0) return ZLMERR_SAV_FILE_DATA;
    const std::int64_t left = section_bytes_left(r);
    // Each name costs at least two bytes of the element, and no name holds
    // more characters than the element has bytes; inside a section of
    // indefinite length the store grows only with the names actually read.
    if (left >= 0 && (count > left || used > left + count)) return ZLMERR_SAV_FILE_DATA;
    char** names = nullptr;
    char* store = nullptr;
    std::int64_t packed = 0;
    st = sav_get_new_string_array(r, count, used, &names, &store, &packed);
    if (st != 0) return st;
    *count_out = count;
    *names_out = names;
    *store_out = store;
    *used_out = packed;
    return 0;
}

}  // namespace

int names_write_sav(sav_writer* w, const name_set* t) {
    int st = sav_open_section(w, kTagNameTable);
    if (st == 0) st = sav_put_int(w, t->name_step);
    if (st == 0) st = sav_put_long(w, t->byte_step);
    if (st == 0) st = sav_put_int(w, t->growth_mode);
    if (st == 0) st = sav_put_char(w, static_cast<char>(t->letter & 0xff));
    if (st == 0) st = sav_open_section(w, kTagNames);
    if (st == 0) st = sav_put_int(w, t->count);
    if (st == 0) st = sav_put_long(w, t->used);
    if (st == 0) st = sav_put_string_array(w, t->count, t->names);
    if (st == 0) st = sav_close_section(w, kTagNames);
    if (st == 0) st = sav_close_section(w, kTagNameTable);
    return st;
}

int names_read_sav(sav_reader* r, name_set** out) {
    *out = nullptr;
    std::int32_t name_step = 0, growth = 0, count = 0;
    std::int64_t byte_step = 0, used = 0;
    char letter = 0;
    char** names = nullptr;
    char* store = nullptr;
    int st = sav_enter_section(r, kTagNameTable);
    if (st == 0) st = sav_get_int(r, &name_step);
    if (st == 0) st = sav_get_long(r, &byte_step);
    if (st == 0) st = sav_get_int(r, &growth);
    if (st == 0) st = sav_get_char(r, &letter);
    if (st == 0) st = sav_enter_section(r, kTagNames);
    if (st == 0) st = read_names(r, &count, &names, &store, &used);
    if (st == 0) st = sav_leave_section(r, kTagNames);
    if (st == 0) st = sav_leave_section(r, kTagNameTable);
    name_set* t = nullptr;
    if (st == 0) {
        // The store keeps the size the writer had, so later appends grow it
        // as they would have grown the original.
        t = names_from_arrays(env_alloc_of(r->env), &names, &store, count > 0 ? count : 1, count,
                              used > 0 ? used : 1, used, static_cast<signed char>(letter), &st);
    }
    mem_free_env(r->env, &names);
    mem_free_env(r->env, &store);
    if (st != 0) return st;
    t->compact = 1;
    t->garbage = 0;
    t->name_step = name_step;
    t->byte_step = byte_step;
    t->growth_mode = growth;
    *out = t;
    return 0;
}

void names_free_sav(zlmenv* env, name_set** t) { names_free(env_alloc_of(env), t); }

}  // namespace zelmo
