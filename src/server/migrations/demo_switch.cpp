/*
 * Decides demo mode by whether a value is present and valid UTF-8, testing null first.
 */
#include "migrations/demo_switch.hpp"

#include "platform/core/utf8.hpp"

namespace mervane::migrations {

bool demo_switch_on(const char* value) { return value != nullptr && core::is_valid_utf8(value); }

}  // namespace mervane::migrations
