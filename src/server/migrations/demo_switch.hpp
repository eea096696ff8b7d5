#pragma once
// Demo mode is chosen by MERVANE_SEED_DEMO being present, whatever its value:
// the empty text and "0" switch it on too. A value that is not valid UTF-8
// counts as absent.
namespace mervane::migrations {

// `value` as std::getenv returns it (null when absent).
bool demo_switch_on(const char* value);

}  // namespace mervane::migrations
