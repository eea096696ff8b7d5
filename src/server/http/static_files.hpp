#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "http/embedded_files.hpp"
#include "http/message.hpp"

namespace mervane::http {
std::string_view content_type_for(std::string_view path);
std::optional<Response> serve_embedded_asset(std::string_view rel_path);
std::optional<Response> serve_embedded_asset(std::string_view rel_path, const std::vector<EmbeddedFile>& table);
Response static_fallback(std::string_view target);
Response static_fallback(std::string_view target, const std::vector<EmbeddedFile>& table);
}  // namespace mervane::http
