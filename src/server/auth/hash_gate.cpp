#include "auth/hash_gate.hpp"

#include <malloc.h>

#include <algorithm>

#include "platform/http/error_response.hpp"

namespace mervane::auth {

namespace {

http::Response busy(int status, std::string_view text) {
    auto r = http::error_body_response(status, text);
    r.set_header("retry-after", "2");
    return r;
}

}  // namespace

std::optional<std::uint64_t> WaitTurns::Lane::next() {
    if (turn.empty()) return std::nullopt;
    std::string address = std::move(turn.front());
    turn.pop_front();
    auto it = by_address.find(address);
    const auto id = it->second.front();
    it->second.pop_front();
    // Back to the end of the turn: everyone else waiting goes before its next.
    if (it->second.empty())
        by_address.erase(it);
    else
        turn.push_back(std::move(address));
    return id;
}

void WaitTurns::Lane::remove(std::uint64_t id, const std::string& address) {
    auto it = by_address.find(address);
    it->second.erase(std::find(it->second.begin(), it->second.end(), id));
    if (it->second.empty()) {
        turn.erase(std::find(turn.begin(), turn.end(), address));
        by_address.erase(it);
    }
}

std::optional<std::uint64_t> WaitTurns::Lane::newest_of_busiest(std::size_t at_least) const {
    auto most = by_address.end();
    for (auto it = by_address.begin(); it != by_address.end(); ++it)
        if (most == by_address.end() || it->second.size() > most->second.size()) most = it;
    if (most == by_address.end() || most->second.size() < at_least) return std::nullopt;
    return most->second.back();
}

void WaitTurns::push(std::uint64_t id, const std::string& address, bool this_pc) {
    auto& lane = lanes_[this_pc ? 0 : 1];
    auto& queue = lane.by_address[address];
    if (queue.empty()) lane.turn.push_back(address);
    queue.push_back(id);
    where_.emplace(id, std::pair{this_pc ? 0 : 1, address});
}

std::optional<std::uint64_t> WaitTurns::next() {
    for (auto& lane : lanes_)
        if (auto id = lane.next()) {
            where_.erase(*id);
            return id;
        }
    return std::nullopt;
}

bool WaitTurns::remove(std::uint64_t id) {
    auto w = where_.find(id);
    if (w == where_.end()) return false;
    lanes_[w->second.first].remove(id, w->second.second);
    where_.erase(w);
    return true;
}

std::optional<std::uint64_t> WaitTurns::seat_for(const std::string& address, bool this_pc) {
    const int own = this_pc ? 0 : 1;
    std::optional<std::uint64_t> seat;
    // This PC goes before everyone else: any of theirs gives up a seat.
    if (this_pc) seat = lanes_[1].newest_of_busiest(1);
    // Within a lane, an address with none waiting takes a seat from one with several.
    if (!seat && !lanes_[own].by_address.contains(address)) seat = lanes_[own].newest_of_busiest(2);
    if (seat) remove(*seat);
    return seat;
}

HashGate::Slot::~Slot() {
    if (gate_) gate_->leave(address_);
}

void HashGate::forget(const std::string& address) {
    if (auto it = per_address_.find(address); it != per_address_.end() && --it->second == 0) per_address_.erase(it);
}

std::optional<HashGate::Slot> HashGate::enter(const std::string& address, http::Response& refusal, HashCaller caller) {
    const bool this_pc = caller.this_pc;
    std::unique_lock lk(mutex_);
    auto& mine = per_address_[address];
    if (!caller.shared && mine >= limits_.per_address) {
        refusal = busy(429, kHashAddressBusyText);
        return std::nullopt;
    }
    if (running_ < limits_.running && turns_.size() == 0) {
        ++mine;
        ++running_;
        return Slot(this, address);
    }
    if (turns_.size() >= limits_.waiting || limits_.waiting == 0) {
        auto seat = limits_.waiting == 0 ? std::nullopt : turns_.seat_for(address, this_pc);
        if (!seat) {
            if (mine == 0) per_address_.erase(address);
            refusal = busy(503, kHashBusyText);
            return std::nullopt;
        }
        auto& dropped = *waiters_.at(*seat);
        dropped.dropped = true;
        dropped.cv.notify_one();
    }
    ++mine;
    Waiter me;
    const auto id = next_id_++;
    waiters_.emplace(id, &me);
    turns_.push(id, address, this_pc);
    me.cv.wait_for(lk, limits_.wait, [&] { return me.granted || me.dropped; });
    waiters_.erase(id);
    if (!me.granted) {
        turns_.remove(id);
        forget(address);
        refusal = busy(503, kHashBusyText);
        return std::nullopt;
    }
    return Slot(this, address);
}

void HashGate::leave(const std::string& address) noexcept {
    bool idle;
    {
        std::lock_guard lk(mutex_);
        forget(address);
        --running_;
        // The place goes straight to the next in turn, so nobody arriving
        // meanwhile can slip ahead of those waiting.
        while (running_ < limits_.running) {
            auto id = turns_.next();
            if (!id) break;
            auto& w = *waiters_.at(*id);
            w.granted = true;
            ++running_;
            w.cv.notify_one();
        }
        idle = running_ == 0 && turns_.size() == 0;
    }
    // Each hash took 19 MiB; once none runs, those pages go back to the
    // system instead of staying with the allocator for the rest of the day.
    if (idle) ::malloc_trim(0);
}

std::size_t HashGate::running() const {
    std::lock_guard lk(mutex_);
    return running_;
}

std::size_t HashGate::waiting() const {
    std::lock_guard lk(mutex_);
    return turns_.size();
}

HashGate& password_hashing() {
    static HashGate gate;
    return gate;
}

}  // namespace mervane::auth
