// The channels of a remote environment: four stand-ins on the master that
// hold the function destinations its caller adds. The first destination
// of a channel asks the worker to keep that channel's texts, the last one
// removed lets it stop; the texts come ahead of every reply and reach the
// destinations before the call returns. Fetching the channels is answered
// here: the stand-ins live with the handle.
#include <cstdint>
#include <cstring>
#include <new>

#include "distmip/remote/remote.hpp"
#include "distmip/remote/remote_env.hpp"

namespace zelmo {
namespace {

remote_channel* channel_of(remote_env* e, ZLMCHANNELptr channel) {
    for (remote_channel& c : e->channels)
        if (reinterpret_cast<void*>(channel) == static_cast<void*>(&c)) return &c;
    return nullptr;
}

int watch(remote_env* e, int k, int on) {
    remote_writer w;
    w.put_int(k);
    w.put_int(on);
    remote_reply reply;
    int st = remote_call(e, kCallWatchChannel, w, &reply);
    if (st == 0 && !reply.r->ok_at_end()) st = ZLMERR_PROTOCOL;
    return st != 0 ? st : reply.status;
}

// One text to the channel's destinations; they want it terminated, and
// the payload's is not.
void deliver(const remote_channel& c, const void* bytes, std::int64_t n) {
    if (c.count == 0) return;
    char small[512];
    char* text = n < static_cast<std::int64_t>(sizeof small) ? small
                                                             : new (std::nothrow) char[static_cast<std::size_t>(n) + 1];
    if (text == nullptr) return;
    std::memcpy(text, bytes, static_cast<std::size_t>(n));
    text[n] = '\0';
    for (int d = 0; d < c.count; ++d) c.dests[d].fn(c.dests[d].handle, text);
    if (text != small) delete[] text;
}

// Kept texts beyond this many bytes are dropped: a held worker that writes
// without end must not make the master grow without end.
constexpr std::int64_t kHeldBytesMax = std::int64_t{1} << 24;

void hold(remote_env* e, int k, std::uint64_t count, const void* bytes, std::int64_t n) {
    if (e->held == nullptr) e->held = new (std::nothrow) remote_writer;
    if (e->held == nullptr || e->held->status() != 0 || e->held_bytes + n > kHeldBytesMax) return;
    e->held->put_int(k);
    e->held->put_long(static_cast<std::int64_t>(count));
    e->held->put_bytes(n, bytes);
    e->held_bytes += n + 20;
    ++e->held_count;
}

}  // namespace

bool remote_deliver_messages(remote_env* e, remote_reader& r) {
    // Each text takes at least its channel, its stamp and its length.
    const std::int64_t count = r.get_count(std::int64_t{1} << 40, 20);
    for (std::int64_t m = 0; m < count && !r.bad(); ++m) {
        const int k = r.get_int();
        const std::int64_t stamp = r.get_long();
        std::int64_t n = 0;
        const void* bytes = r.get_bytes(&n);
        if (r.bad() || k < 0 || k > 3 || stamp < 0) return false;
        if (e->holding != 0) hold(e, k, static_cast<std::uint64_t>(stamp), bytes, n);
        else deliver(e->channels[k], bytes, n);
    }
    return !r.bad();
}

int remote_hold_messages(ZLMENVptr env, int on) {
    remote_env* e = remote_env_of(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (on == 0) remote_release_messages(env, UINT64_MAX, 0);
    e->holding = on != 0 ? 1 : 0;
    return 0;
}

void remote_release_messages(ZLMENVptr env, std::uint64_t through, int keep) {
    remote_env* e = remote_env_of(env);
    if (e == nullptr || e->held == nullptr) return;
    remote_writer* held = e->held;
    const std::int64_t count = e->held_count;
    // Taken off the record first: what stays held goes back in afresh, and
    // what a destination prints must not land among the texts read here.
    e->held = nullptr;
    e->held_count = e->held_bytes = 0;
    if (held->status() == 0) {
        remote_reader r(held->data(), static_cast<std::uint64_t>(held->length()));
        bool passing = true;
        for (std::int64_t m = 0; m < count && !r.bad(); ++m) {
            const int k = r.get_int();
            const std::uint64_t stamp = static_cast<std::uint64_t>(r.get_long());
            std::int64_t n = 0;
            const void* bytes = r.get_bytes(&n);
            if (r.bad()) break;
            // The texts are in the order the worker wrote them: the first
            // one written at or past the count ends what is handed on.
            if (stamp >= through) passing = false;
            if (passing) deliver(e->channels[k], bytes, n);
            else if (keep == 0) break;
            else hold(e, k, stamp, bytes, n);
        }
    }
    delete held;
}

std::int64_t remote_held_messages(ZLMENVptr env) {
    const remote_env* e = remote_env_of(env);
    return e != nullptr ? e->held_count : 0;
}

void remote_channels_free(remote_env* e) {
    delete e->held;
    e->held = nullptr;
    e->held_count = e->held_bytes = 0;
    for (remote_channel& c : e->channels) {
        delete[] c.dests;
        c.dests = nullptr;
        c.count = c.capacity = 0;
    }
}

int remote_e_getchannels(ZLMCENVptr env, ZLMCHANNELptr* results_p, ZLMCHANNELptr* warning_p, ZLMCHANNELptr* error_p,
                         ZLMCHANNELptr* log_p) {
    remote_env* e = remote_env_of(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    ZLMCHANNELptr* outs[4] = {results_p, warning_p, error_p, log_p};
    for (int k = 0; k < 4; ++k)
        if (outs[k] != nullptr) *outs[k] = reinterpret_cast<ZLMCHANNELptr>(&e->channels[k]);
    return 0;
}

int remote_e_addfuncdest(ZLMCENVptr env, ZLMCHANNELptr channel, void* handle, ZLMX_CALLBACK_MSG* msgfunction) {
    remote_env* e = remote_env_of(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    remote_channel* c = channel_of(e, channel);
    if (c == nullptr) return ZLMERR_MSG_NO_CHANNEL;
    if (msgfunction == nullptr) return ZLMERR_MSG_NO_FUNCTION;
    if (c->count == c->capacity) {
        const int grown = c->capacity > 0 ? 2 * c->capacity : 4;
        auto* more = new (std::nothrow) remote_channel::dest[static_cast<std::size_t>(grown)];
        if (more == nullptr) return ZLMERR_NO_MEMORY;
        for (int d = 0; d < c->count; ++d) more[d] = c->dests[d];
        delete[] c->dests;
        c->dests = more;
        c->capacity = grown;
    }
    if (c->count == 0) {
        if (int st = watch(e, c->index, 1); st != 0) return st;
    }
    c->dests[c->count++] = {handle, msgfunction};
    return 0;
}

int remote_e_delfuncdest(ZLMCENVptr env, ZLMCHANNELptr channel, void* handle, ZLMX_CALLBACK_MSG* msgfunction) {
    remote_env* e = remote_env_of(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    remote_channel* c = channel_of(e, channel);
    if (c == nullptr) return ZLMERR_MSG_NO_CHANNEL;
    if (msgfunction == nullptr) return ZLMERR_MSG_NO_FUNCTION;
    int at = -1;
    for (int d = 0; d < c->count && at < 0; ++d)
        if (c->dests[d].handle == handle && c->dests[d].fn == msgfunction) at = d;
    if (at < 0) return ZLMERR_MSG_NO_FUNCTION;
    for (int d = at + 1; d < c->count; ++d) c->dests[d - 1] = c->dests[d];
    --c->count;
    // The destination is gone on the master whatever the worker answers;
    // a lost worker sends no more texts anyway.
    return c->count == 0 ? watch(e, c->index, 0) : 0;
}

}  // namespace zelmo
