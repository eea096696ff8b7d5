/*
 * Scans the embedded migration SQL for CREATE statements and gathers the names they define into
 * lower-case sets. The first call to program_objects() passes each file under migrations/sql/
 * except the demo ones, then the voucher line script, through collect(); later calls return the
 * same static object.
 */
#include "migrations/program_objects.hpp"

#include <regex>
#include <string_view>

#include "migrations/step_bodies.hpp"
#include "platform/core/embedded_sql.hpp"

namespace mervane::migrations {
namespace {

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

void collect(std::string_view sql, ProgramObjects& out) {
    // The leading group keeps CREATE from matching as the tail of a longer word.
    static const std::regex definition(
        R"((?:^|[^A-Za-z0-9_])CREATE\s+(?:OR\s+REPLACE\s+)?(FUNCTION|TRIGGER|VIEW|MATERIALIZED\s+VIEW)\s+(?:IF\s+NOT\s+EXISTS\s+)?(?:public\.)?"?([A-Za-z_][A-Za-z0-9_]*))",
        std::regex::icase | std::regex::optimize);
    for (std::cregex_iterator it(sql.data(), sql.data() + sql.size(), definition), end; it != end; ++it) {
        const auto kind = lower((*it)[1].str());
        auto name = lower((*it)[2].str());
        // MATERIALIZED VIEW can hold varying whitespace between its words, so it isn't compared
        // here but falls to the last branch.
        if (kind == "function")
            out.functions.insert(std::move(name));
        else if (kind == "trigger")
            out.triggers.insert(std::move(name));
        else
            out.views.insert(std::move(name));
    }
}

}  // namespace

const ProgramObjects& program_objects() {
    static const ProgramObjects objects = [] {
        ProgramObjects o;
        for (const auto& file : core::embedded_sql_texts())
            if (file.path.starts_with("migrations/sql/") && !file.path.starts_with("migrations/sql/demo/"))
                collect(file.text, o);
        collect(create_voucher_line_tables(), o);
        return o;
    }();
    return objects;
}

}  // namespace mervane::migrations
