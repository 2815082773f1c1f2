// The MIP starts of a problem as the SAV MIP section sees them: a view for
// the writer, the flag under which they are written, and the replacement
// of all starts by the ones a file held.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/sav/sav_file.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int mst_sav_view(zlmlp* lp, sav_mipstart_view* view) {
    const mipstart_set* s = mst_of(lp);
    if (s == nullptr) return 0;
    view->count = s->count;
    view->entry_count = s->entry_count;
    view->col_index = s->col_index;
    view->col_value = s->col_value;
    view->effort_level = s->effort_level;
    view->names = s->names;
    return 1;
}

int mst_sav_write_flag(const zlmenv* env) { return param_get_mipstart_write(env) != 0; }

// The starts are added to a fresh set while the old one sits aside, so a
// failure anywhere (bad entries, a name table of the wrong length, memory)
// puts the old starts back untouched. Entries and names go through the
// ordinary add: they come out sorted, merged and named as any caller's
// would. The file's name table stays the caller's: the reader stores the
// same staged starts twice (into a scratch problem first), so it must
// still be there for the second time.
int mst_sav_install(zlmenv* env, zlmlp* lp, std::int32_t count, const std::int64_t* beg, const std::int32_t* ind,
                    const double* val, const std::int32_t* effort, name_set** names) {
    if (count < 0 || beg == nullptr || (count > 0 && effort == nullptr)) return ZLMERR_SAV_FILE_DATA;
    name_set* table = names != nullptr ? *names : nullptr;
    if (table != nullptr && names_count(table) != count) return ZLMERR_SAV_FILE_DATA;
    if (lp->mip == nullptr)
        if (int rc = mip_ext_create(env, lp); rc != 0) return rc;
    // Starts the system rebuilt from earlier solutions (level -1) are
    // ordinary automatic starts once they went through a file.
    std::int32_t* level = mem_env_alloc_array<std::int32_t>(env, count > 0 ? count : 1);
    if (level == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < count; ++i) level[i] = effort[i] == kMipStartNoLevel ? 0 : effort[i];
    mipstart_set* old = lp->mip->mipstarts;
    lp->mip->mipstarts = nullptr;
    const std::int64_t nzcnt = beg[count];
    // A file whose starts are all empty stages no entry arrays; the add
    // still wants the three arrays together.
    const std::int32_t no_index = 0;
    const double no_value = 0.0;
    int rc = mst_add(env, lp, count, nzcnt, beg, ind != nullptr ? ind : &no_index, val != nullptr ? val : &no_value,
                     level, table != nullptr ? names_array(table) : nullptr);
    mem_free_env(env, &level);
    if (rc != 0) {
        mst_free_set(env, &lp->mip->mipstarts);
        lp->mip->mipstarts = old;
        return rc;
    }
    mst_free_set(env, &old);
    return 0;
}

}  // namespace zelmo
