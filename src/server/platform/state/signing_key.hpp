#pragma once
// The token-signing key of the running server, shared by every copy of the
// application state. A restore replaces it while requests are served: from
// the moment it is replaced, tokens signed with the old key verify nowhere,
// so every session signs in again.
#include <atomic>
#include <concepts>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace mervane::state {

class SigningKey {
public:
    explicit SigningKey(std::vector<unsigned char> bytes) { replace(std::move(bytes)); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // The key now. A key once handed out stays readable for the life of this
    // object (replaced keys are kept, 32 bytes each), so a reader racing a
    // replacement signs or verifies with one whole key, old or new.
    std::span<const unsigned char> bytes() const noexcept {
        const auto* k = current_.load(std::memory_order_acquire);
        return {k->data(), k->size()};
    }
    operator std::span<const unsigned char>() const noexcept { return bytes(); }
    std::size_t size() const noexcept { return bytes().size(); }

    void replace(std::vector<unsigned char> bytes) {
        std::lock_guard<std::mutex> hold(mutex_);
        every_key_.push_back(std::make_unique<const std::vector<unsigned char>>(std::move(bytes)));
        current_.store(every_key_.back().get(), std::memory_order_release);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<const std::vector<unsigned char>>> every_key_;  // guarded by mutex_
    std::atomic<const std::vector<unsigned char>*> current_{nullptr};
};

// What the state holds: empty, or one key shared by every copy. Built from
// a key's bytes, as the server start and the tests do.
class SigningKeyHandle {
public:
    SigningKeyHandle() = default;
    SigningKeyHandle(std::nullptr_t) {}
    template <class V>
    requires std::same_as<std::remove_const_t<V>, std::vector<unsigned char>>
    SigningKeyHandle(const std::shared_ptr<V>& bytes)
        : key_(bytes ? std::make_shared<SigningKey>(std::vector<unsigned char>(*bytes)) : nullptr) {}

    const SigningKey& operator*() const noexcept { return *key_; }
    const SigningKey* operator->() const noexcept { return key_.get(); }
    explicit operator bool() const noexcept { return key_ != nullptr; }

    // Every copy of the state signs and verifies with `bytes` from now on.
    void replace(std::vector<unsigned char> bytes) const {
        if (key_) key_->replace(std::move(bytes));
    }

private:
    std::shared_ptr<SigningKey> key_;
};

}  // namespace mervane::state
