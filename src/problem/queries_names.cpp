// Name queries: the problem and objective names, the names of a range of
// rows or columns with the surplus protocol, and the index of a name. The
// workers copy the internal UTF-8 form; the entry points convert.
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// One name into buf: a character at 1-based position q is written only when
// q <= space, the terminator only when length + 1 <= space.
int copy_one_name(const char* name, char* buf, std::int64_t space, std::int64_t* surplus) {
    const std::int64_t len = static_cast<std::int64_t>(std::strlen(name));
    const std::int64_t fit = len < space ? len : (space > 0 ? space : 0);
    if (fit > 0) std::memcpy(buf, name, static_cast<std::size_t>(fit));
    if (len + 1 <= space) buf[len] = '\0';
    *surplus = space - (len + 1);
    return *surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

// Shared start of the single-name workers.
int open_single(zlmenv* env, zlmlp** lp, char* buf, std::int64_t* surplus) {
    if (surplus != nullptr) *surplus = 0;
    if (buf != nullptr) buf[0] = '\0';
    return q_open(env, lp);
}

// Names begin..end of one kind into the caller's pointer array and store.
int copy_name_range(zlmenv* env, zlmlp* lp, bool rows, char** name, char* namestore,
                    std::int64_t storespace, std::int64_t* surplus, int begin, int end) {
    if (surplus != nullptr) *surplus = 0;
    if (int status = q_open(env, &lp); status != 0) return status;
    const lp_data* d = lp->data;
    const char* fname = rows ? "ZLMgetrowname" : "ZLMgetcolname";
    if (!api_check_range(env, fname, begin, end, 0, rows ? d->nrows : d->ncols))
        return ZLMERR_INDEX_RANGE;
    if (!(rows ? lp_has_row_names(lp) : lp_has_col_names(lp))) return ZLMERR_NO_NAMES;
    char* const* names = rows ? d->rowname : d->colname;
    detclock* counter = clk_current(env);
    const std::int64_t n = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;

    if (storespace == 0 && surplus != nullptr) {
        std::int64_t need = 0;
        for (std::int64_t k = 0; k < n; ++k) {
            const char* nm = names[begin + k];
            need += (nm != nullptr ? static_cast<std::int64_t>(std::strlen(nm)) : 0) + 1;
            if (name != nullptr) name[k] = nullptr;
        }
        clk_charge(counter, static_cast<std::uint64_t>(need));
        *surplus = -need;
        return need > 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
    }
    if (name == nullptr || namestore == nullptr || surplus == nullptr) return ZLMERR_NULL_POINTER;
    std::int64_t p = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        const char* nm = names[begin + k] != nullptr ? names[begin + k] : "";
        const std::int64_t len = static_cast<std::int64_t>(std::strlen(nm));
        if (p < storespace) name[k] = namestore + p;
        // The name and its terminator, as far as the store reaches.
        const std::int64_t room = storespace - p;
        const std::int64_t fit = room <= 0 ? 0 : (len + 1 < room ? len + 1 : room);
        if (fit > 0) {
            const std::int64_t chars = fit > len ? len : fit;
            std::memcpy(namestore + p, nm, static_cast<std::size_t>(chars));
            if (fit > len) namestore[p + len] = '\0';
        }
        p += len + 1;
    }
    clk_charge(counter, static_cast<std::uint64_t>(p));
    *surplus = storespace - p;
    return *surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

int find_name(zlmenv* env, zlmlp* lp, bool rows, const char* name, int* index) {
    if (int status = chg_flush(env, lp); status != 0) return status;
    const lp_data* d = lp->data;
    if (!(rows ? lp_has_row_names(lp) : lp_has_col_names(lp))) return ZLMERR_NO_NAMES;
    char* const* names = rows ? d->rowname : d->colname;
    const std::int32_t n = rows ? d->nrows : d->ncols;
    std::int32_t k = 0;
    while (k < n && std::strcmp(names[k] != nullptr ? names[k] : "", name) != 0) ++k;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(k) + 1);
    if (k == n) return ZLMERR_NAME_NOT_FOUND;
    *index = k;
    return 0;
}

}  // namespace

int lp_get_probname(zlmenv* env, zlmlp* lp, char* buf, std::int64_t bufspace,
                    std::int64_t* surplus) {
    if (int status = open_single(env, &lp, buf, surplus); status != 0) return status;
    const char* name = lp->data->name;
    if (bufspace == 0 && surplus != nullptr) {
        *surplus = name != nullptr ? -(static_cast<std::int64_t>(std::strlen(name)) + 1) : 0;
        return ZLMERR_NEGATIVE_SURPLUS;
    }
    if (buf == nullptr || surplus == nullptr) return ZLMERR_NULL_POINTER;
    if (name == nullptr) {
        *surplus = bufspace;
        return ZLMERR_NO_NAMES;
    }
    clk_charge(clk_current(env), std::strlen(name) + 1);
    return copy_one_name(name, buf, bufspace, surplus);
}

int lp_get_objname(zlmenv* env, zlmlp* lp, char* buf, std::int64_t bufspace,
                   std::int64_t* surplus) {
    if (int status = open_single(env, &lp, buf, surplus); status != 0) return status;
    const char* name = lp->data->objname;
    if (name == nullptr) return ZLMERR_NO_NAMES;
    if (bufspace == 0 && surplus != nullptr) {
        *surplus = -(static_cast<std::int64_t>(std::strlen(name)) + 1);
        return ZLMERR_NEGATIVE_SURPLUS;
    }
    if (buf == nullptr || surplus == nullptr) return ZLMERR_NULL_POINTER;
    clk_charge(clk_current(env), std::strlen(name) + 1);
    return copy_one_name(name, buf, bufspace, surplus);
}

int lp_get_colname(zlmenv* env, zlmlp* lp, char** name, char* namestore,
                   std::int64_t storespace, std::int64_t* surplus, int begin, int end) {
    return copy_name_range(env, lp, false, name, namestore, storespace, surplus, begin, end);
}

int lp_get_rowname(zlmenv* env, zlmlp* lp, char** name, char* namestore,
                   std::int64_t storespace, std::int64_t* surplus, int begin, int end) {
    return copy_name_range(env, lp, true, name, namestore, storespace, surplus, begin, end);
}

int lp_getrowindex(zlmenv* env, zlmlp* lp, const char* name, int* index) {
    return find_name(env, lp, true, name, index);
}

int lp_getcolindex(zlmenv* env, zlmlp* lp, const char* name, int* index) {
    return find_name(env, lp, false, name, index);
}

}  // namespace zelmo
