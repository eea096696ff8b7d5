/*
 * Decides everything from the name alone: an upload's name is reduced to one of five extensions,
 * and a requested name is tested in separate steps for being servable and for being a picture. A
 * name with no dot, or only a leading one, counts as having no extension throughout.
 */
#include "masters/products/picture_files.hpp"

#include "platform/files/plain_files.hpp"
#include "platform/http/message.hpp"
#include "platform/http/static_files.hpp"

namespace mervane::handlers::products_api {

std::string stored_picture_extension(std::optional<std::string_view> upload_name) {
    if (!upload_name) return "jpg";
    // Both separators are cut, whichever system the client runs: "c:\x\y.webp" leaves "y.webp",
    // while "a.png/b" leaves "b" and so ends as "jpg".
    auto cut = upload_name->find_last_of("/\\");
    std::string_view component = cut == std::string_view::npos ? *upload_name : upload_name->substr(cut + 1);
    auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "jpg";
    std::string ext(component.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view known : {"jpg", "jpeg", "png", "gif", "webp"})
        if (ext == known) return ext;
    return "jpg";
}

bool is_servable_picture_name(std::string_view name) noexcept {
    // "C:b.png" holds no separator, yet names a drive on Windows.
    if (name.find(':') != std::string_view::npos || (!name.empty() && name.front() == '.')) return false;
    return files::is_plain_file_name(name);
}

bool is_picture_file_name(std::string_view name) noexcept {
    auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    auto ext = name.substr(dot + 1);
    for (std::string_view known : {"jpg", "jpeg", "png", "gif", "webp"})
        if (http::iequals(ext, known)) return true;
    return false;
}

std::string_view picture_media_type(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
    return http::content_type_for(name);
}

}  // namespace mervane::handlers::products_api
