/*
 * Turns a comma-separated text of levels and target=level pairs into a filter, and answers which
 * level a target gets. Parsing is all or nothing: one malformed part rejects the whole text, and
 * filter_from_env then falls back to the defaults. When a level is looked up, the longest
 * directive that covers the target decides.
 */
#include "platform/logging/log_filter.hpp"

#include "platform/core/utf8.hpp"

#include <algorithm>
#include <cctype>

namespace mervane::logging {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::optional<Level> parse_level(std::string_view s) {
    std::string l(s);
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
    if (l == "trace") return Level::Trace;
    if (l == "debug") return Level::Debug;
    if (l == "info") return Level::Info;
    if (l == "warn") return Level::Warn;
    if (l == "error") return Level::Error;
    if (l == "off") return Level::Off;
    return std::nullopt;
}

// A target is a module path: identifier segments joined by "::".
bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    size_t i = 0;
    while (i < t.size()) {
        size_t start = i;
        while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_' || t[i] == '-')) ++i;
        // An empty segment ends here, as in "::a" or "a::::b"; a single colon such as "a:b" fails
        // at the separator check below.
        if (i == start) return false;
        if (i == t.size()) return true;
        if (t.substr(i, 2) != "::") return false;
        i += 2;
        if (i == t.size()) return false;
    }
    return true;
}

// A target directive covers its own module and every module below it.
bool covers(std::string_view directive, std::string_view target) {
    // The prefix must end at a segment border: "a::b" covers "a::b" and "a::b::c" but not "a::bc".
    if (target.size() < directive.size() || target.compare(0, directive.size(), directive) != 0) return false;
    return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
    Filter f;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string_view part =
            trim(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        // Going one past the end stops the loop after the last part. A trailing comma only yields
        // one more empty part, which is skipped.
        pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (part.empty()) continue;
        // Split at the first "=", so "a=b=info" is refused because "b=info" is no level.
        size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            auto level = parse_level(part);
            if (!level) return std::nullopt;
            f.directives_.push_back({std::nullopt, *level});
        } else {
            auto target = trim(part.substr(0, eq));
            auto level = parse_level(trim(part.substr(eq + 1)));
            if (!level || !valid_target(target)) return std::nullopt;
            f.directives_.push_back({std::string(target), *level});
        }
    }
    if (f.directives_.empty()) return std::nullopt;
    return f;
}

Filter Filter::defaults() {
    Filter f;
    f.directives_.push_back({std::string(kRootTarget), Level::Info});
    f.directives_.push_back({std::string(kTraceTarget), Level::Debug});
    return f;
}

Level Filter::level_for(std::string_view target) const {
    const Directive* best = nullptr;
    size_t best_len = 0;
    for (auto& d : directives_) {
        if (!d.target) {
            if (!best) best = &d;
            continue;
        }
        // Covering directives are all prefixes of the same target, so the longer one is the more
        // specific. With "a=info,a::b=debug", "a::b::c" gets debug, "a::x" gets info and "c" gets
        // Off. At equal length the later one wins.
        if (covers(*d.target, target) && (best == nullptr || !best->target || d.target->size() >= best_len)) {
            best = &d;
            best_len = d.target->size();
        }
    }
    return best ? best->level : Level::Off;
}

Filter filter_from_env(const char* value) {
    if (value == nullptr || !core::is_valid_utf8(value)) return Filter::defaults();
    auto parsed = Filter::parse(value);
    return parsed ? *parsed : Filter::defaults();
}

// An empty NO_COLOR counts as unset, so colour stays on.
bool colour_from_env(const char* no_color) { return no_color == nullptr || *no_color == '\0'; }

}  // namespace mervane::logging
