#pragma once
// The names and media types of product pictures: pure rules, no file access.
#include <optional>
#include <string>
#include <string_view>

namespace mervane::handlers::products_api {

inline constexpr std::size_t kMaxPictureBytes = 5'242'880;

// The stored extension from the upload's file name: the last path
// component's text after its last dot, lower-cased, when it is jpg, jpeg,
// png, gif or webp; "jpg" for anything else (no name, no extension, a name
// whose only dot leads).
std::string stored_picture_extension(std::optional<std::string_view> upload_name);

// A name the picture route may open: one plain file name, without "/", "\",
// ":", "..", NUL or a leading dot (temporary files of an upload in progress
// start with one and are never served).
bool is_servable_picture_name(std::string_view name) noexcept;

// A name whose extension (after its last dot, letter case ignored) is one of
// the picture types an upload stores: jpg, jpeg, png, gif, webp. Only such
// files are served from, or restored into, the picture folder.
bool is_picture_file_name(std::string_view name) noexcept;

// The media type by the extension after the name's last dot (letter case
// ignored); application/octet-stream when there is none or it is unknown.
std::string_view picture_media_type(std::string_view name);

}  // namespace mervane::handlers::products_api
