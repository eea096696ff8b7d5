/*
 * Turns a command name and its JSON argument text into one CommandResult. dispatch_command parses
 * the text and hands it to run, which compares the name with the known commands and works through
 * the host, grants, updater and handover held in the context. Args checks an argument at the
 * moment it is read and throws ArgError on a bad one, which dispatch_command turns into a
 * rejection. The plugin:fs commands need a path that the grants allow, and the dialog commands add
 * the chosen paths to those grants, so a dialog normally comes before file access.
 */
#include "window_commands.hpp"

#include <boost/json.hpp>
#include <fstream>
#include <iterator>
#include <map>

#include "file_grants.hpp"
#include "update_handover.hpp"
#include "updater.hpp"

namespace mervane::desktop {
namespace {

namespace json = boost::json;

// The shell's own refusal of a missing or ill-typed argument; the command body never runs.
struct ArgError {
    // Reaches the page unchanged. granted_path and updater_of also throw this type, for refusals
    // that concern no single argument.
    std::string text;
};

ArgError arg_error(std::string_view command, std::string_view key, std::string_view why) {
    return {"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why)};
}

struct Args {
    std::string_view command;
    // Borrowed from the document that dispatch_command parsed, so an Args must not outlive that
    // call.
    const json::object& o;

    // An explicit null counts as missing, so {"url":null} and {} get the same rejection.
    const json::value& required(const char* key) const {
        auto* v = o.if_contains(key);
        if (!v || v->is_null())
            throw arg_error(command, key, "command " + std::string(command) + " missing required key " + key);
        return *v;
    }
    std::string text(const char* key) const {
        const auto& v = required(key);
        if (!v.is_string()) throw arg_error(command, key, "expected a string");
        return std::string(v.as_string());
    }
    bool boolean(const char* key) const {
        const auto& v = required(key);
        if (!v.is_bool()) throw arg_error(command, key, "expected a boolean");
        return v.as_bool();
    }
    uint32_t rid(const char* key) const {
        const auto& v = required(key);
        if (!v.is_int64() && !v.is_uint64()) throw arg_error(command, key, "expected an integer");
        // An unsigned value above the int64 range turns negative in this cast and is then refused
        // by the range check, as are -1 and 4294967296.
        auto n = v.is_int64() ? v.as_int64() : static_cast<int64_t>(v.as_uint64());
        if (n < 0 || n > UINT32_MAX) throw arg_error(command, key, "expected an integer");
        return static_cast<uint32_t>(n);
    }
    // Absent and null both mean "not given", but a value of the wrong type still rejects the
    // command. An empty string counts as given.
    std::optional<std::string> opt_text(const char* key) const {
        auto* v = o.if_contains(key);
        if (!v || v->is_null()) return std::nullopt;
        if (!v->is_string()) throw arg_error(command, key, "expected a string");
        return std::string(v->as_string());
    }
    bool opt_bool(const char* key) const {
        auto* v = o.if_contains(key);
        if (!v || v->is_null()) return false;
        if (!v->is_bool()) throw arg_error(command, key, "expected a boolean");
        return v->as_bool();
    }
    // A number outside the int range is refused, not wrapped: 2147483648 is an error, while an
    // absent key or null gives `fallback`.
    int opt_int(const char* key, int fallback) const {
        auto* v = o.if_contains(key);
        if (!v || v->is_null()) return fallback;
        if (!v->is_int64() || v->as_int64() < INT32_MIN || v->as_int64() > INT32_MAX)
            throw arg_error(command, key, "expected an integer");
        return static_cast<int>(v->as_int64());
    }
};

// The host reports failure as a text and success as nullopt; this maps the two onto a rejection
// and a null answer.
CommandResult done(const std::optional<std::string>& failure) {
    return failure ? CommandResult::reject(*failure) : CommandResult::json("null");
}

// The interface sends a dialog's settings as {options: {title, directory,
// multiple, defaultPath, filters}}; a call without that object gives them at
// the top.
Args dialog_options(const Args& a) {
    auto* o = a.o.if_contains("options");
    if (!o || o->is_null()) return a;
    if (!o->is_object()) throw arg_error(a.command, "options", "expected an object");
    // Keeps the outer command name, so a bad title inside the options is still reported against
    // the dialog command. The nested object is referenced, not copied.
    return Args{a.command, o->as_object()};
}

// Scalar settings are strict and filters are lenient: a title of the wrong type rejects the
// command, while a malformed filter entry is skipped and the dialog still opens.
DialogRequest dialog_request(const Args& call) {
    const Args a = dialog_options(call);
    DialogRequest r;
    r.title = a.opt_text("title").value_or("");
    r.default_path = a.opt_text("defaultPath");
    r.multiple = a.opt_bool("multiple");
    r.directory = a.opt_bool("directory");
    if (auto* f = a.o.if_contains("filters"); f && f->is_array()) {
        for (const auto& item : f->as_array()) {
            if (!item.is_object()) continue;
            DialogFilter filter;
            // A filter without a usable name is kept with an empty one, and extensions that are
            // not strings are dropped one by one.
            if (auto* n = item.as_object().if_contains("name"); n && n->is_string()) filter.name = n->as_string();
            if (auto* e = item.as_object().if_contains("extensions"); e && e->is_array())
                for (const auto& x : e->as_array())
                    if (x.is_string()) filter.extensions.emplace_back(x.as_string());
            r.filters.push_back(std::move(filter));
        }
    }
    return r;
}

// Gate for the plugin:fs commands. The path is checked as the page sent it, but the caller gets
// the normal form to open, so "x/../a.csv" works even when x does not exist.
std::string granted_path(CommandContext& ctx, const Args& a) {
    auto path = a.text("path");
    if (!ctx.grants.allowed(path)) throw ArgError{file_not_granted};
    return FileGrants::normal(path);
}

// Returns the failure text, or nullopt on success; `out` is left alone when the file cannot be
// opened.
std::optional<std::string> read_whole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "Không đọc được tệp " + path;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return std::nullopt;
}

// Replaces the old content of the file.
CommandResult write_whole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    // One check after the flush covers a failed open, write or flush, because a failed stream
    // ignores later writes and stays failed.
    if (!out) return CommandResult::reject("Không ghi được tệp " + path);
    return CommandResult::json("null");
}

// For commands that make no sense without an updater. The check and close commands test the
// pointer themselves, since they answer null in that case.
Updater& updater_of(CommandContext& ctx) {
    if (!ctx.updater) throw ArgError{"Chưa cấu hình địa chỉ cập nhật"};
    return *ctx.updater;
}

// The rid is the number that the download, install and close commands take.
json::value info_json(const UpdateInfo& u) {
    return json::object{{"rid", u.rid},
                        {"version", u.version},
                        {"currentVersion", u.current_version},
                        {"date", u.date},
                        {"body", u.body}};
}

void download(CommandContext& ctx, uint32_t rid) {
    auto event = "mervane://updater-progress/" + std::to_string(rid);
    updater_of(ctx).download(rid, [&](const std::string& msg) { ctx.host.emit(event, msg); });
}

// Names are compared exactly and the first match returns; a name that matches nothing falls
// through to the rejection at the end. ArgError leaves this function uncaught.
CommandResult run(CommandContext& ctx, std::string_view name, const Args& a) {
    if (name == "get_boot_progress") return CommandResult::json(ctx.host.boot_progress_json());
    // Serialized because the answer must be JSON text: 0.1.67 goes out with its quotes.
    if (name == "get_app_version") return CommandResult::json(json::serialize(json::value(ctx.version)));
    if (name == "get_platform_id") return CommandResult::json(json::serialize(json::value(ctx.platform_id)));
    if (name == "set_update_pending") {
        ctx.handover.set_pending(a.boolean("pending"));
        return CommandResult::json("null");
    }
    if (name == "open_browser") return done(ctx.host.open_browser(a.text("url")));
    if (name == "print_page") return done(ctx.host.print_page());
    if (name == "reset_local_db") return done(ctx.host.reset_local_db());

    if (name == "plugin:dialog|open") {
        const auto request = dialog_request(a);
        auto paths = ctx.host.open_dialog(request);
        // Cancelling answers null even when several files were asked for, and returning here keeps
        // out.front() below from reading an empty array.
        if (paths.empty()) return CommandResult::json("null");
        json::array out;
        for (const auto& p : paths) {
            // Granted before the answer goes out, so the page can use the path in its next
            // plugin:fs call.
            ctx.grants.grant(p);
            out.emplace_back(p.string());
        }
        // The shape follows the request, not the number of paths: with `multiple`, one chosen file
        // is still an array.
        if (!request.multiple) return CommandResult::json(json::serialize(out.front()));
        return CommandResult::json(json::serialize(out));
    }
    if (name == "plugin:dialog|save") {
        auto path = ctx.host.save_dialog(dialog_request(a));
        if (!path) return CommandResult::json("null");
        ctx.grants.grant(*path);
        return CommandResult::json(json::serialize(json::value(path->string())));
    }
    if (name == "plugin:dialog|message") {
        ctx.host.message_dialog(a.opt_text("title").value_or(""), a.text("message"),
                                a.opt_text("kind").value_or("info"));
        return CommandResult::json("null");
    }

    if (name == "plugin:fs|exists") {
        auto path = granted_path(ctx, a);
        std::error_code ec;
        // The error_code overload makes a failed lookup answer false instead of throwing.
        return CommandResult::json(std::filesystem::exists(path, ec) ? "true" : "false");
    }
    if (name == "plugin:fs|read_file" || name == "plugin:fs|read_text_file") {
        auto path = granted_path(ctx, a);
        std::string bytes;
        if (auto bad = read_whole(path, bytes)) return CommandResult::reject(*bad);
        if (name == "plugin:fs|read_text_file") return CommandResult::json(json::serialize(json::value(bytes)));
        json::array out;
        // Read as unsigned char so that byte 0xFF is sent as 255 and not as -1.
        for (unsigned char c : bytes) out.emplace_back(c);
        return CommandResult::json(json::serialize(out));
    }
    if (name == "plugin:fs|write_file") {
        auto path = granted_path(ctx, a);
        const auto& data = a.required("data");
        std::string bytes;
        if (data.is_string()) {
            bytes = data.as_string();
        } else if (data.is_array()) {
            // The whole array is converted before write_whole truncates the file, so a bad element
            // such as 256 leaves the existing content untouched.
            for (const auto& b : data.as_array()) {
                if (!b.is_int64() || b.as_int64() < 0 || b.as_int64() > 255)
                    throw arg_error(name, "data", "expected a string or an array of bytes");
                bytes.push_back(static_cast<char>(b.as_int64()));
            }
        } else {
            throw arg_error(name, "data", "expected a string or an array of bytes");
        }
        return write_whole(path, bytes);
    }

    if (name == "plugin:process|exit") {
        ctx.host.exit_process(a.opt_int("code", 0));
        return CommandResult::json("null");
    }
    if (name == "plugin:process|restart") {
        ctx.host.restart_process();
        return CommandResult::json("null");
    }

    if (name == "plugin:updater|check") {
        // No update address: the interface behaves as when nothing is newer.
        if (!ctx.updater) return CommandResult::json("null");
        auto info = ctx.updater->check();
        return CommandResult::json(info ? json::serialize(info_json(*info)) : "null");
    }
    if (name == "plugin:updater|download") {
        download(ctx, a.rid("rid"));
        return CommandResult::json("null");
    }
    if (name == "plugin:updater|install") {
        updater_of(ctx).install(a.rid("rid"));
        return CommandResult::json("null");
    }
    if (name == "plugin:updater|download_and_install") {
        // Read once, so both steps act on the same update. An exception from the download skips
        // the install.
        auto rid = a.rid("rid");
        download(ctx, rid);
        updater_of(ctx).install(rid);
        return CommandResult::json("null");
    }
    if (name == "plugin:resources|close") {
        // With no updater there is nothing to close, and the rid is not even checked.
        if (ctx.updater) ctx.updater->close(a.rid("rid"));
        return CommandResult::json("null");
    }
    return CommandResult::reject("command " + std::string(name) + " not found");
}

}  // namespace

CommandResult dispatch_command(CommandContext& ctx, std::string_view name, std::string_view args_json) {
    // Both objects stay alive until run returns, because Args refers to one of them.
    json::object empty;
    json::value parsed;
    if (!args_json.empty()) {
        // The error code keeps malformed JSON from throwing here, outside the try block. Empty
        // text and null count as no arguments, while an array such as [1] is rejected.
        boost::system::error_code ec;
        parsed = json::parse(args_json, ec);
        if (ec || !(parsed.is_object() || parsed.is_null()))
            return CommandResult::reject("invalid args for command `" + std::string(name) + "`: expected an object");
    }
    const json::object& o = parsed.is_object() ? parsed.as_object() : empty;
    try {
        return run(ctx, name, Args{name, o});
    } catch (const ArgError& e) {
        // ArgError does not derive from std::exception, so it needs its own handler.
        return CommandResult::reject(e.text);
    } catch (const std::exception& e) {
        return CommandResult::reject(e.what());
    }
}

}  // namespace mervane::desktop
