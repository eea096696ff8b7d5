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

void HashGate::count_recent(std::map<std::string, Recent, std::less<>>& table, std::string_view key,
                            std::chrono::steady_clock::time_point now) {
    // Bounded: past this many keys the old ones go, and if all are recent
    // the table starts afresh (a rank is a preference, never a refusal).
    constexpr std::size_t kMostKeys = 4096;
    if (table.size() >= kMostKeys) {
        std::erase_if(table, [&](const auto& e) { return now - e.second.since >= 2 * limits_.rank_memory; });
        if (table.size() >= kMostKeys) table.clear();
    }
    auto it = table.find(key);
    if (it == table.end()) {
        it = table.emplace(std::string(key), Recent{0, now}).first;
    } else if (now - it->second.since >= limits_.rank_memory) {
        // A new span: a flood keeps much of its weight, one sign-in none.
        it->second.count /= 4;
        it->second.since = now;
    }
    ++it->second.count;
}

std::size_t HashGate::recent(const std::map<std::string, Recent, std::less<>>& table, std::string_view key,
                             std::chrono::steady_clock::time_point now) const {
    const auto it = table.find(key);
    if (it == table.end()) return 0;
    return now - it->second.since >= limits_.rank_memory ? it->second.count / 4 : it->second.count;
}

void HashGate::note(const std::string& address, std::string_view name) {
    const auto now = std::chrono::steady_clock::now();
    count_recent(recent_addresses_, address, now);
    if (!name.empty()) count_recent(recent_names_, name, now);
}

HashGate::Order HashGate::order_of(const Who& who, const std::string& address, std::uint64_t id) const {
    if (who.this_pc) return {0, 0, 0, id};
    const auto now = std::chrono::steady_clock::now();
    const auto it = per_address_.find(address);
    return {it == per_address_.end() ? 0 : it->second, recent(recent_addresses_, who.lately, now),
            who.name.empty() ? 0 : recent(recent_names_, who.name, now), id};
}

std::optional<std::uint64_t> HashGate::outranked_seat(const std::string& address, const Who& mine,
                                                      std::uint64_t my_id) {
    const auto without_id = [](const Order& o) { return std::tuple{std::get<0>(o), std::get<1>(o), std::get<2>(o)}; };
    const auto own = without_id(order_of(mine, address, my_id));
    std::optional<std::uint64_t> seat;
    Order highest{};
    turns_.for_each_other([&](std::uint64_t id, const std::string& of) {
        // The window shares its address with this PC's other programs and
        // still goes before them.
        if (of == address && !mine.this_pc) return;
        const Order o = order_of(callers_.at(id), of, id);
        // Only a waiter that goes after this newcomer, never one that merely
        // came earlier; of those the last in order (the newest among equals).
        if (without_id(o) <= own) return;
        if (!seat || o > highest) {
            highest = o;
            seat = id;
        }
    });
    if (seat) turns_.remove(*seat);
    return seat;
}

std::optional<std::uint64_t> HashGate::next_to_serve() {
    if (turns_.this_pc_waiting()) return turns_.next();
    std::optional<std::uint64_t> best;
    Order lowest{};
    turns_.for_each_other([&](std::uint64_t id, const std::string& of) {
        const Order o = order_of(callers_.at(id), of, id);
        if (!best || o < lowest) {
            lowest = o;
            best = id;
        }
    });
    if (best) turns_.remove(*best);
    return best;
}

std::vector<HashGate::Pending>::iterator HashGate::best_pending() {
    return std::min_element(pending_.begin(), pending_.end(), [&](const Pending& a, const Pending& b) {
        return order_of(a.who, a.address, a.id) < order_of(b.who, b.address, b.id);
    });
}

std::vector<HashGate::Pending>::iterator HashGate::worst_pending() {
    return std::max_element(pending_.begin(), pending_.end(), [&](const Pending& a, const Pending& b) {
        return order_of(a.who, a.address, a.id) < order_of(b.who, b.address, b.id);
    });
}

std::optional<HashGate::Slot> HashGate::enter(const std::string& address, http::Response& refusal, HashCaller caller) {
    const bool this_pc = caller.this_pc;
    const auto deadline = std::chrono::steady_clock::now() + limits_.wait;
    std::unique_lock lk(mutex_);
    auto& mine = per_address_[address];
    if (!caller.shared && mine >= limits_.per_address) {
        refusal = busy(429, kHashAddressBusyText);
        return std::nullopt;
    }
    // The window's own sign-ins rank before anyone's.
    const Who who{this_pc, std::string(caller.name),
                  caller.shared ? address + '\n' + std::string(caller.name) : address};
    if (!this_pc) note(who.lately, caller.name);
    ++mine;
    if (running_ < limits_.running && turns_.size() == 0) {
        ++running_;
        return Slot(this, address);
    }
    const auto id = next_id_++;
    const bool queue_full = !seat_free();
    // While others wait for a freed seat, a newcomer lines up with them
    // rather than slip into it first.
    if (queue_full || limits_.waiting == 0 || !pending_.empty()) {
        std::optional<std::uint64_t> seat;
        if (limits_.waiting > 0 && queue_full) {
            // The window takes the seat of whoever goes last, never that of
            // a quiet address that merely came first among equals.
            if (this_pc) seat = outranked_seat(address, who, id);
            if (!seat) seat = turns_.seat_for(address, this_pc);
            if (!seat && !this_pc) seat = outranked_seat(address, who, id);
        }
        if (seat) {
            auto& dropped = *waiters_.at(*seat);
            dropped.dropped = true;
            dropped.cv.notify_one();
        } else {
            // No seat to take: wait a little for one to free, the lowest rank
            // first, rather than be turned away while the queue moves.
            bool seated = false;
            if (limits_.waiting > 0 && limits_.pending > 0 && pending_.size() >= limits_.pending) {
                // Full of those waiting for a seat: a newcomer that goes
                // before the last of them takes its place.
                auto worst = worst_pending();
                if (order_of(who, address, id) < order_of(worst->who, worst->address, worst->id)) {
                    *worst->bumped = true;
                    pending_.erase(worst);
                    seat_freed_.notify_all();
                }
            }
            if (limits_.waiting > 0 && pending_.size() < limits_.pending) {
                bool bumped = false;
                pending_.push_back({who, id, address, &bumped});
                seated =
                    seat_freed_.wait_until(lk, std::min(deadline, std::chrono::steady_clock::now() + limits_.seat_wait),
                                           [&] { return bumped || (seat_free() && best_pending()->id == id); });
                if (bumped) {
                    seated = false;
                } else {
                    std::erase_if(pending_, [&](const Pending& p) { return p.id == id; });
                    // The next in line may be first now.
                    seat_freed_.notify_all();
                }
            }
            if (!seated) {
                forget(address);
                refusal = busy(503, kHashBusyText);
                return std::nullopt;
            }
            if (running_ < limits_.running && turns_.size() == 0) {
                ++running_;
                return Slot(this, address);
            }
        }
    }
    Waiter me;
    waiters_.emplace(id, &me);
    callers_.emplace(id, who);
    turns_.push(id, address, this_pc);
    me.cv.wait_until(lk, deadline, [&] { return me.granted || me.dropped; });
    waiters_.erase(id);
    callers_.erase(id);
    if (!me.granted) {
        if (turns_.remove(id)) seat_freed_.notify_all();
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
        bool seated = false;
        // The place goes straight to the next in turn, so nobody arriving
        // meanwhile can slip ahead of those waiting.
        while (running_ < limits_.running) {
            auto id = next_to_serve();
            if (!id) break;
            auto& w = *waiters_.at(*id);
            w.granted = true;
            ++running_;
            w.cv.notify_one();
            seated = true;
        }
        idle = running_ == 0 && turns_.size() == 0;
        // A seat freed, or the place itself with nobody queued: the best of
        // those waiting for one takes it.
        if (seated || (turns_.size() == 0 && !pending_.empty())) seat_freed_.notify_all();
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

std::size_t HashGate::pending() const {
    std::lock_guard lk(mutex_);
    return pending_.size();
}

HashGate& password_hashing() {
    static HashGate gate;
    return gate;
}

}  // namespace mervane::auth
