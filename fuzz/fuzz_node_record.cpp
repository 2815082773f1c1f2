// libFuzzer target: node records as node_deserialize reads them from
// callers and as node files give them back. Arbitrary bytes must be refused
// or read without touching anything outside the buffer; a record that reads
// must write back to the same size and read again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/frame.hpp"
#include "mip/search/tree/node_record.hpp"
#include "zelmo/zelmo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ZLMENVptr env = [] {
        int status = 0;
        return ZLMopenZELMO(&status);
    }();
    if (env == nullptr) return 0;
    // An exact copy so that reads past the end are caught.
    std::vector<std::uint8_t> in(data, data + size);
    void* node = nullptr;
    if (node_deserialize(env, in.data(), static_cast<ZLMCNT>(in.size()), &node) != 0) return 0;
    const ZLMCNT n = node_serial_size(node);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    if (node_serialize(node, out.data(), n) != 0) __builtin_trap();
    void* again = nullptr;
    if (node_deserialize(env, out.data(), n, &again) != 0) __builtin_trap();
    std::vector<std::uint8_t> out2(static_cast<std::size_t>(n));
    if (node_serial_size(again) != n || node_serialize(again, out2.data(), n) != 0 || out != out2) __builtin_trap();
    zelmo::zlmenv* e = zelmo::api_resolve(env);
    auto* a = static_cast<zelmo::mip_node*>(node);
    auto* b = static_cast<zelmo::mip_node*>(again);
    a->sequence = b->sequence = -1;
    zelmo::node_free(e, &a);
    zelmo::node_free(e, &b);
    return 0;
}
