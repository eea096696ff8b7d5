/*
 * Hangs an extra sink on a logger for the object's lifetime and answers each query from a copy of
 * the entries stored so far.
 */
#include "tests/support/log_capture.hpp"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <mutex>

namespace mervane::test {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<Entry> entries() {
        // base_sink holds this same mutex while it calls sink_it_, so a copy never meets a
        // half-added entry.
        std::lock_guard lk(mutex_);
        return entries_;
    }

protected:
    // The payload is a view into the logger's buffer, so its text is copied; it carries no pattern
    // prefix such as a time.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        entries_.push_back(Entry{msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<Entry> entries_;
};

LogCapture::LogCapture(std::shared_ptr<spdlog::logger> logger)
    : logger_(std::move(logger)), sink_(std::make_shared<Sink>()) {
    // spdlog does not lock this vector: no other thread may be logging here or in the destructor.
    logger_->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<LogCapture::Entry> LogCapture::entries() const { return sink_->entries(); }

bool LogCapture::has(spdlog::level::level_enum level, std::string_view text) const {
    auto all = entries();
    return std::any_of(all.begin(), all.end(), [&](const Entry& e) { return e.level == level && e.text == text; });
}

bool LogCapture::mentions(std::string_view part) const {
    auto all = entries();
    return std::any_of(all.begin(), all.end(), [&](const Entry& e) { return e.text.find(part) != std::string::npos; });
}

}  // namespace mervane::test
