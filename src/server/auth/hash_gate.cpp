#include "auth/hash_gate.hpp"

#include <malloc.h>

#include "platform/http/error_response.hpp"

namespace mervane::auth {

namespace {

http::Response busy(int status, std::string_view text) {
    auto r = http::error_body_response(status, text);
    r.set_header("retry-after", "2");
    return r;
}

}  // namespace

HashGate::Slot::~Slot() {
    if (gate_) gate_->leave(address_);
}

std::optional<HashGate::Slot> HashGate::enter(const std::string& address, http::Response& refusal) {
    std::unique_lock lk(mutex_);
    auto& mine = per_address_[address];
    if (mine >= limits_.per_address) {
        refusal = busy(429, kHashAddressBusyText);
        return std::nullopt;
    }
    if (running_ >= limits_.running) {
        if (waiting_ >= limits_.waiting) {
            if (mine == 0) per_address_.erase(address);
            refusal = busy(503, kHashBusyText);
            return std::nullopt;
        }
        ++mine;
        ++waiting_;
        const bool got = freed_.wait_for(lk, limits_.wait, [&] { return running_ < limits_.running; });
        --waiting_;
        // Our own count kept the entry alive while we waited (map nodes never
        // move); it is looked up again only to keep the wait free of references.
        auto& again = per_address_[address];
        if (!got) {
            if (--again == 0) per_address_.erase(address);
            refusal = busy(503, kHashBusyText);
            return std::nullopt;
        }
        ++running_;
        return Slot(this, address);
    }
    ++mine;
    ++running_;
    return Slot(this, address);
}

void HashGate::leave(const std::string& address) noexcept {
    bool idle;
    {
        std::lock_guard lk(mutex_);
        if (auto it = per_address_.find(address); it != per_address_.end() && --it->second == 0) per_address_.erase(it);
        --running_;
        idle = running_ == 0 && waiting_ == 0;
    }
    freed_.notify_one();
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
    return waiting_;
}

HashGate& password_hashing() {
    static HashGate gate;
    return gate;
}

}  // namespace mervane::auth
