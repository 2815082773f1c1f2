#include "runtime/word_stream.hpp"

#include <cstring>

#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Chain tables, one block of int32: links[0..4095] are the window slots,
// links[4096] a sentinel and links[4097 + h] the head of hash chain h;
// back[0..4095] name the link (slot or head) that points at each slot, and
// back[4096] is a sentinel so unlinking needs no test for the chain's end.
// The value kNone (4096) ends a chain and marks a slot outside every chain.
constexpr std::int32_t kNone = kWordsWindow;
constexpr std::int32_t kHeads = kWordsWindow + 1;
constexpr std::int32_t kLinkCount = kHeads + 65536;
constexpr std::int32_t kBackCount = kWordsWindow + 1;
constexpr std::int32_t kSlotMask = kWordsWindow - 1;
constexpr std::int32_t kZeroRunField = kWordsWindow - 1;  // the distance field 0xFFF
constexpr int kShortMatchMax = 15;

inline std::uint32_t word_hash(std::uint32_t w) { return (w & 0xFFFFu) ^ (w >> 16); }

inline std::uint32_t load_word(const unsigned char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Streams are little-endian whatever the host; node files move between machines.
inline void put_word(unsigned char* p, std::uint32_t w) {
    p[0] = static_cast<unsigned char>(w);
    p[1] = static_cast<unsigned char>(w >> 8);
    p[2] = static_cast<unsigned char>(w >> 16);
    p[3] = static_cast<unsigned char>(w >> 24);
}

inline std::uint32_t get_word(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

class word_encoder {
public:
    word_encoder(std::int32_t* tables, std::int64_t len, const void* src, unsigned char* dst)
        : links_(tables),
          back_(tables + kLinkCount),
          src_(static_cast<const unsigned char*>(src)),
          nfull_(len / 4),
          nwords_((len + 3) / 4),
          limit_(len - kWordsMinInput),
          out_(dst) {
        // A partial last word reads as if padded with zero bytes; the bytes
        // past len are never touched.
        const std::int64_t rest = len - 4 * nfull_;
        unsigned char last[4] = {0, 0, 0, 0};
        if (rest > 0) std::memcpy(last, src_ + 4 * nfull_, static_cast<std::size_t>(rest));
        tail_ = get_word(last);
    }

    // The stream length, or -1 when it would not stay below the limit.
    std::int64_t run();
    std::uint64_t work() const { return work_; }

private:
    std::uint32_t word(std::int64_t p) const {
        return p < nfull_ ? load_word(src_ + 4 * p) : tail_;
    }
    static std::int32_t slot(std::int64_t p) { return static_cast<std::int32_t>(p & kSlotMask); }

    void unlink(std::int32_t s) {
        const std::int32_t prev = back_[s];
        if (prev == kNone) return;
        const std::int32_t next = links_[s];
        links_[prev] = next;
        back_[next] = prev;  // back_[kNone] is the sentinel
        links_[s] = kNone;
        back_[s] = kNone;
    }
    void insert(std::int64_t p) {
        const std::int32_t s = slot(p);
        const std::int32_t head = kHeads + static_cast<std::int32_t>(word_hash(word(p)));
        const std::int32_t first = links_[head];
        links_[s] = first;
        back_[first] = s;
        links_[head] = s;
        back_[s] = head;
        ++work_;
    }
    void vacate(std::int64_t from, std::int64_t to) {
        for (std::int64_t p = from; p < to; ++p) unlink(slot(p));
        work_ += static_cast<std::uint64_t>(to > from ? to - from : 0);
    }

    void emit_literal(std::uint32_t w) {
        put_word(out_ + pos_, w);
        pos_ += 4;
        end_item();
    }
    void emit_match(int dist, int length) {
        out_[flag_pos_] = static_cast<unsigned char>(out_[flag_pos_] | (1u << items_));
        const int field = dist - 1;
        if (length <= kShortMatchMax) {
            out_[pos_++] = static_cast<unsigned char>(((length - 1) << 4) | (field >> 8));
            out_[pos_++] = static_cast<unsigned char>(field & 0xFF);
        } else {
            out_[pos_++] = static_cast<unsigned char>(0xF0 | (field >> 8));
            out_[pos_++] = static_cast<unsigned char>(field & 0xFF);
            out_[pos_++] = static_cast<unsigned char>(length - kShortMatchMax);
        }
        end_item();
    }
    void end_item() {
        if (++items_ == 8) {
            items_ = 0;
            flag_pos_ = pos_;
            out_[pos_++] = 0;
        }
    }

    // Longest earlier run equal to the words at k, at most m long and never
    // longer than its distance; the first run longer than 3 words ends the
    // search. Returns the length (0 when none), with its distance and slot.
    int search(std::int64_t k, int m, int* best_dist, std::int32_t* best_slot);

    std::int32_t* links_;
    std::int32_t* back_;
    const unsigned char* src_;
    std::int64_t nfull_;
    std::int64_t nwords_;
    std::int64_t limit_;
    std::uint32_t tail_ = 0;
    unsigned char* out_;
    std::int64_t pos_ = 0;
    std::int64_t flag_pos_ = 0;
    int items_ = 0;
    std::uint64_t work_ = 0;
};

int word_encoder::search(std::int64_t k, int m, int* best_dist, std::int32_t* best_slot) {
    int best = 0;
    std::int32_t s = links_[kHeads + static_cast<std::int32_t>(word_hash(word(k)))];
    while (s != kNone) {
        work_ += 2;
        // Every slot still in a chain holds one of the 4095 positions before k.
        const int d = static_cast<int>((k - s) & kSlotMask);
        const int cap = d < m ? d : m;
        const std::int64_t q = k - d;
        if (best < cap && word(q + best) == word(k + best)) {
            int n = 0;
            while (n < cap && word(q + n) == word(k + n)) ++n;
            work_ += 2 * static_cast<std::uint64_t>(n);
            if (n > best) {
                best = n;
                *best_dist = d;
                *best_slot = s;
                if (n > 3) break;
            }
        }
        s = links_[s];
    }
    return best;
}

std::int64_t word_encoder::run() {
    for (std::int32_t i = 0; i < kLinkCount; ++i) links_[i] = kNone;
    for (std::int32_t i = 0; i < kBackCount; ++i) back_[i] = kNone;
    work_ += static_cast<std::uint64_t>(kLinkCount + kBackCount);
    out_[0] = 0;
    pos_ = 1;

    std::int64_t k = 0;
    while (k < nwords_) {
        // The slot k is about to use may still hold position k - 4096.
        unlink(slot(k));
        const int m = static_cast<int>(nwords_ - k < kWordsMaxMatch ? nwords_ - k : kWordsMaxMatch);
        const std::uint32_t w = word(k);
        int length = 1;
        if (m >= 2 && w == 0 && word(k + 1) == 0) {
            length = 2;
            while (length < m && word(k + length) == 0) ++length;
            emit_match(kWordsWindow, length);
            vacate(k + 1, k + length);
        } else {
            int dist = 0;
            std::int32_t found = kNone;
            const int best = search(k, m, &dist, &found);
            // A full-length match: its start is not worth finding again.
            if (best == kWordsMaxMatch) unlink(found);
            if (best >= 1) {
                emit_match(dist, best);
                length = best;
            } else {
                emit_literal(w);
            }
            vacate(k + 1, k + length);
            insert(k);
            // Short matches keep their inner positions searchable; long ones
            // would only fill the chains with a repeated run.
            if (length >= 2 && length <= 4)
                for (std::int64_t p = k + 1; p < k + length; ++p) insert(p);
        }
        k += length;
        work_ += static_cast<std::uint64_t>(length);
        if (pos_ > limit_) return -1;
    }
    // Pad the last group; its 8th item writes the final flag byte 0.
    while (items_ > 0) emit_literal(0);
    return pos_;
}

}  // namespace

void words_compress(zlmenv* env, std::int64_t len, const void* src, std::int64_t* out_len,
                    void* dst) {
    *out_len = len + 1;
    if (len <= kWordsMinInput || src == nullptr || dst == nullptr) return;
    std::int32_t* tables = mem_env_alloc_array<std::int32_t>(env, kLinkCount + kBackCount);
    if (tables == nullptr) return;
    word_encoder enc(tables, len, src, static_cast<unsigned char*>(dst));
    const std::int64_t n = enc.run();
    if (n >= 0) *out_len = n;
    clk_charge_env(env, enc.work());
    mem_free_env(env, &tables);
}

std::int64_t words_expand(std::int64_t len, const void* stream, std::int64_t out_bytes, void* dst,
                          detclock* counter) {
    const unsigned char* in = static_cast<const unsigned char*>(stream);
    unsigned char* out = static_cast<unsigned char*>(dst);
    if (out_bytes <= 0) return 0;
    const std::int64_t wanted = (out_bytes + 3) / 4;
    const std::int64_t room = (out_bytes + kWordsExpandSlack) / 4;
    std::int64_t ip = 0;
    std::int64_t produced = 0;
    std::uint64_t work = 0;
    bool sound = true;
    while (sound && ip < len && produced < wanted) {
        const unsigned flags = in[ip++];
        work += 3;
        for (int j = 0; j < 8; ++j) {
            if ((flags >> j & 1u) == 0) {
                if (len - ip < 4 || produced >= room) {
                    sound = false;
                    break;
                }
                const std::uint32_t w = get_word(in + ip);
                std::memcpy(out + 4 * produced, &w, 4);
                ip += 4;
                ++produced;
                work += 2;
                continue;
            }
            if (len - ip < 2) {
                sound = false;
                break;
            }
            const unsigned b0 = in[ip];
            const int field = static_cast<int>(((b0 & 0x0Fu) << 8) | in[ip + 1]);
            ip += 2;
            std::int64_t length;
            if (b0 >= 0xF0) {
                if (len - ip < 1) {
                    sound = false;
                    break;
                }
                length = kShortMatchMax + in[ip++];
            } else {
                length = static_cast<std::int64_t>(b0 >> 4) + 1;
            }
            if (length > room - produced) {
                sound = false;
                break;
            }
            if (field == kZeroRunField) {
                std::memset(out + 4 * produced, 0, static_cast<std::size_t>(4 * length));
                work += static_cast<std::uint64_t>(length);
            } else {
                const std::int64_t dist = field + 1;
                if (dist > produced) {
                    sound = false;
                    break;
                }
                // Word by word forward: an overlapping copy repeats its pattern.
                for (std::int64_t i = 0; i < length; ++i)
                    std::memcpy(out + 4 * (produced + i), out + 4 * (produced + i - dist), 4);
                work += 2 * static_cast<std::uint64_t>(length);
            }
            produced += length;
        }
    }
    if (counter != nullptr) clk_charge(counter, work);
    if (!sound || produced < wanted) return kWordsCorrupt;
    return static_cast<std::int64_t>(work);
}

}  // namespace zelmo
