/*
 * Answers any target passed on its own with a plain-text 404.
 */
#include "http/static_files.hpp"
namespace mervane::http {
Response static_fallback(std::string_view target) { return plain_text_response(404, "stub"); }
}
