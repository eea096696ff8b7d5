#pragma once
// The files behind attachment rows, in the folder "attachments" of the data
// directory. Only names this module made ever reach the file system: the
// record's id (a ULID) and a short letters-and-digits extension, so neither a
// client's file name nor a record id can point a path anywhere else.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/plain_files.hpp"

namespace mervane::handlers::attachments_api {

// <data dir>/attachments, created when missing; throws when it cannot be.
std::filesystem::path attachments_dir();

// The extension of a stored file, from the client's file name: the last path
// component's text after its last dot, lower-cased; "bin" when there is no
// dot, the only dot leads ("…/.htaccess"), the component is "..", or the text
// is anything but up to 16 ASCII letters and digits. A trailing dot gives "".
std::string stored_extension(std::string_view original_name);

// 26 characters of the upper-case Crockford alphabet, as the ids we make.
bool is_ulid_text(std::string_view id) noexcept;

// The file helpers every stored-file folder shares (plain names, 0600 files).
using files::is_plain_file_name;
using files::read_file;
using files::remove_file;
using files::write_file;

// Content-Disposition of a download: always "attachment" (never shown in the
// API's origin), with an ASCII fallback name and the UTF-8 name
// percent-encoded; double quotes are dropped from the name.
std::string download_disposition(std::string_view original_name);

// A header value without control characters (tab allowed).
bool is_header_text(std::string_view value) noexcept;

}  // namespace mervane::handlers::attachments_api
