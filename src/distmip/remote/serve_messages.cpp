// Texts of a worker's channels on their way to the master: a function
// destination on each watched channel keeps the text, and the next reply
// carries everything kept since the last one, so forwarding costs no
// message of its own and the request-reply order stays intact.
#include <cstring>
#include <new>

#include "api/dispatch.hpp"
#include "distmip/remote/serve_calls.hpp"
#include "env/env.hpp"
#include "runtime/clock_reading.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

remote_message_box::remote_message_box() : pending_(new (std::nothrow) remote_writer) {
    for (int k = 0; k < 4; ++k) slots_[k] = slot{this, k};
}

remote_message_box::~remote_message_box() { delete pending_; }

void remote_message_box::capture(void* handle, const char* text) {
    auto* s = static_cast<slot*>(handle);
    if (text != nullptr) s->box->add(s->channel, text);
}

void remote_message_box::add(int channel, const char* text) {
    const std::int64_t n = static_cast<std::int64_t>(std::strlen(text));
    std::lock_guard<std::mutex> lock(m_);
    // A master that stops asking must not make the worker grow without
    // end: past the cap, texts are dropped until the next reply.
    if (pending_ == nullptr || bytes_ + n > kRemoteMessageBytesMax) return;
    pending_->put_int(channel);
    pending_->put_long(static_cast<std::int64_t>(stamp()));
    pending_->put_chars(n, text);
    bytes_ += n + 20;
    ++count_;
}

// The worker's clock at the text, read here and not through the entry
// points: those may print, and a text printed from here would come back to
// this lock. Many texts are written with the clock set aside (a print must
// not count as work): the counter set aside first is the clock then. A
// text whose clock cannot be told at all is stamped as written past every
// count, never before its time: the master passes on a text only when it
// knows the worker wrote it before the count it stops the worker's record
// at. Called with the lock held.
std::uint64_t remote_message_box::stamp() {
    // A worker thread of a parallel search writes in the environment's name
    // while counting on its own clock: the environment's stands still until
    // the search ends.
    const zlmenv* e = clk_thread_clock_env(clock_env_);
    if (e == nullptr || e->ticks == nullptr) return kUnknownStamp;
    const clk_holder* h = e->ticks;
    const detclock* c = clk_current(e);
    if (c == clk_dummy_counter() && h->depth > 0 && h->depth <= kHolderDepth) c = h->saved[0];
    if (c == nullptr || c == clk_dummy_counter()) return kUnknownStamp;
    const std::uint64_t count = clk_count(c) + e->tick_offset;
    // Stamps never fall: a text is written no earlier than the one before.
    if (count > last_count_) last_count_ = count;
    return last_count_;
}

int remote_message_box::watch(ZLMENVptr env, int k, int on) {
    if (k < 0 || k > 3) return ZLMERR_BAD_ARGUMENT;
    ZLMCHANNELptr ch[4] = {nullptr, nullptr, nullptr, nullptr};
    int st = ZLMLgetchannels(env, &ch[0], &ch[1], &ch[2], &ch[3]);
    if (st != 0) return st;
    if (on != 0) {
        std::lock_guard<std::mutex> lock(m_);
        clock_env_ = api_resolve(env);
    }
    if ((on != 0) == (watched_[k] != 0)) return 0;
    st = on != 0 ? ZLMLaddfuncdest(env, ch[k], &slots_[k], &remote_message_box::capture)
                 : ZLMLdelfuncdest(env, ch[k], &slots_[k], &remote_message_box::capture);
    if (st == 0) watched_[k] = on != 0 ? 1 : 0;
    return st;
}

void remote_message_box::unwatch_all(ZLMENVptr env) {
    for (int k = 0; k < 4; ++k)
        if (watched_[k] != 0) watch(env, k, 0);
}

void remote_message_box::drain(remote_writer& w) {
    std::lock_guard<std::mutex> lock(m_);
    if (pending_ == nullptr || pending_->status() != 0 || count_ == 0) {
        w.put_long(0);
    } else {
        w.put_long(count_);
        w.put_raw_chars(pending_->length(), static_cast<const char*>(pending_->data()));
    }
    if (count_ != 0 || pending_ == nullptr || pending_->status() != 0) {
        delete pending_;
        pending_ = new (std::nothrow) remote_writer;
    }
    count_ = 0;
    bytes_ = 0;
}

}  // namespace zelmo
