// Packing a problem's large arrays with the word-stream compressor while an
// optimizer works on its presolved copy, and unpacking them afterwards.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

inline constexpr int kPackMaxArrays = 30;

// What lp_compress packed; owned by the caller, usually on its stack.
// Between lp_compress and lp_uncompress the problem is not usable: the
// packed fields are NULL, colend is gone and the name arrays hold offsets.
struct lp_pack_rec {
    std::int32_t npacked;
    double orig_bytes;    // bytes considered (used parts and the dropped column ends)
    double packed_bytes;  // bytes the packed arrays and the unpacked ones take
    void* field_addr[kPackMaxArrays];  // address of the lp_data pointer field
    std::int64_t used_bytes[kPackMaxArrays];
    std::int64_t cap_bytes[kPackMaxArrays];
    void* packed[kPackMaxArrays];
    std::int64_t packed_len[kPackMaxArrays];
    zlmlp* placeholder;  // an empty problem named "error" kept for a failed restore
};

void lp_zero_int(std::int32_t* p);
// Whether a problem's large arrays wait packed while an optimizer works on
// its presolved copy: never for a node problem; hidden parameter 1066 asks
// for it (1), forbids it (-1) or leaves it to the memory emphasis (0).
bool lp_pack_while_presolved(zlmenv* env, const zlmlp* lp);
// Packs what pays to pack; never fails (arrays that do not shrink, or whose
// buffer cannot be had, stay as they are).
void lp_compress(zlmenv* env, zlmlp* lp, lp_pack_rec* rec);
// Packs one array of used bytes a (capacity c) held in the pointer field at
// field when that pays.
void lp_pack_array(zlmenv* env, lp_pack_rec* rec, void* field, std::int64_t a, std::int64_t c);
// Restores every packed array at full capacity and rebuilds colend. 0, or
// ZLMERR_DECOMPRESSION (1027) when memory runs out or a packed array does
// not decode; the problem is then emptied and invalid (1009 for every later
// call) until the caller frees it.
int lp_uncompress(zlmenv* env, zlmlp* lp, lp_pack_rec* rec);

}  // namespace zelmo
