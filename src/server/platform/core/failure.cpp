/*
 * Reads chains of nested exceptions held in an exception_ptr. walk() rethrows one link at a time
 * and hands it to a visitor, and the public functions differ in what they collect and when they
 * stop. A null failure has no links, so it gives empty texts, no SQLSTATE and false.
 */
#include "platform/core/failure.hpp"

#include <utility>

namespace mervane::core {
namespace {

// Visits each link of the chain of causes, outermost first, until `visit`
// answers true; a link that is not a std::exception is visited as nullptr and
// ends the chain.
template <class Visit> void walk(std::exception_ptr link, Visit&& visit) {
    while (link) {
        try {
            std::rethrow_exception(link);
        } catch (const std::exception& e) {
            if (visit(&e)) return;
            try {
                std::rethrow_if_nested(e);
                link = nullptr;
            } catch (...) {
                // The nested cause becomes the next link. If nothing is nested, rethrow_if_nested
                // returns normally and the line after it ends the loop.
                link = std::current_exception();
            }
        } catch (...) {
            visit(nullptr);
            link = nullptr;
        }
    }
}

}  // namespace

std::vector<std::string> failure_chain(std::exception_ptr failure) {
    std::vector<std::string> out;
    walk(std::move(failure), [&](const std::exception* e) {
        out.emplace_back(e ? e->what() : "unknown error");
        return false;
    });
    return out;
}

std::string full_report(std::exception_ptr failure) {
    auto chain = failure_chain(std::move(failure));
    if (chain.empty()) return {};
    std::string out = chain.front();
    if (chain.size() > 1) {
        // A chain of "A" caused by "B" gives "A", a blank line, "Caused by:" and "B" indented by
        // four spaces.
        out += "\n\nCaused by:";
        for (size_t i = 1; i < chain.size(); ++i) {
            out += "\n    ";
            out += chain[i];
        }
    }
    return out;
}

std::string chain_text(const std::exception_ptr& failure) {
    std::string out;
    for (auto& m : failure_chain(failure)) {
        if (!out.empty()) out += ": ";
        out += m;
    }
    return out;
}

std::optional<std::string> first_sqlstate(std::exception_ptr failure) {
    std::optional<std::string> found;
    walk(std::move(failure), [&](const std::exception* e) {
        // A side cast: the exception must derive from both std::exception and SqlStateSource. For
        // a null link it gives null, and an empty code lets the walk go on to deeper causes.
        if (auto* s = dynamic_cast<const SqlStateSource*>(e); s && !s->sqlstate().empty())
            found = std::string(s->sqlstate());
        return found.has_value();
    });
    return found;
}

bool is_deadlock_error(std::exception_ptr failure) {
    // Unlike first_sqlstate(), this does not stop at a different code further out, so 40P01 below
    // it still counts.
    return any_link(std::move(failure), [](const std::exception& e) {
        auto* s = dynamic_cast<const SqlStateSource*>(&e);
        return s && s->sqlstate() == "40P01";
    });
}

bool any_link(std::exception_ptr failure, const std::function<bool(const std::exception&)>& test) {
    bool found = false;
    // Assigns and returns in one step: the first match both sets the result and stops the walk.
    walk(std::move(failure), [&](const std::exception* e) { return found = e && test(*e); });
    return found;
}

// Call it inside a catch handler: the exception being handled is what gets nested as the cause.
void rethrow_with_context(const std::string& context) { std::throw_with_nested(Failure(context)); }

}  // namespace mervane::core
