// libFuzzer target: the solution-pool filter-file reader over arbitrary
// bytes (keywords at the end of input, missing or malformed limits, unknown
// and repeated columns, entries before the first filter). Nothing may
// crash, leak, hang or read out of bounds; a read that succeeds leaves
// filters whose entries name existing binary columns once each.
#include <cstddef>
#include <cstdint>

#include "zelmo/zelmo.h"

namespace {

constexpr int kCols = 4;

ZLMENVptr fuzz_env() {
    static ZLMENVptr env = [] {
        int st = 0;
        ZLMENVptr e = ZLMopenZELMO(&st);
        if (e != nullptr) ZLMsetintparam(e, ZLM_PARAM_SCRIND, 0);
        return e;
    }();
    return env;
}

ZLMLPptr make_problem(ZLMENVptr env) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "fuzz");
    if (lp == nullptr) return nullptr;
    const double obj[kCols] = {1, 1, 1, 1}, lb[kCols] = {0, 0, 0, 0}, ub[kCols] = {1, 1, 1, 5};
    char* names[kCols] = {const_cast<char*>("a"), const_cast<char*>("b"), const_cast<char*>("c"),
                          const_cast<char*>("i")};
    if (ZLMnewcols(env, lp, kCols, obj, lb, ub, "BBBI", names) != 0) ZLMfreeprob(env, &lp);
    return lp;
}

void check_filters(ZLMENVptr env, ZLMLPptr lp) {
    const int count = ZLMgetsolnpoolnumfilters(env, lp);
    for (int f = 0; f < count; ++f) {
        int kind = 0;
        if (ZLMgetsolnpoolfiltertype(env, lp, &kind, f) != 0) __builtin_trap();
        double lo = 0, up = 0, coef[kCols], ref[kCols];
        int n = 0, ind[kCols], surplus = 0;
        const int rc = kind == 1 ? ZLMgetsolnpooldivfilter(env, lp, &lo, &up, &n, ind, coef, ref, kCols, &surplus, f)
                                 : ZLMgetsolnpoolrngfilter(env, lp, &lo, &up, &n, ind, coef, kCols, &surplus, f);
        if (rc != 0 || n > kCols) __builtin_trap();
        bool seen[kCols] = {};
        for (int k = 0; k < n; ++k) {
            if (ind[k] < 0 || ind[k] >= kCols || seen[ind[k]]) __builtin_trap();
            seen[ind[k]] = true;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZLMENVptr env = fuzz_env();
    if (env == nullptr) return 0;
    ZLMLPptr lp = make_problem(env);
    if (lp == nullptr) return 0;
    static const char kEmpty = 0;
    const void* block = size > 0 ? static_cast<const void*>(data) : &kEmpty;
    if (ZLMEreadcopysolnpoolfilters(env, lp, "fuzz", block, static_cast<ZLMLONG>(size)) == 0) check_filters(env, lp);
    ZLMfreeprob(env, &lp);
    return 0;
}
