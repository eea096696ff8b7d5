#pragma once
// One spelling per word. A Mac keyboard, a sheet saved on macOS and some
// phones send Vietnamese letters decomposed ("o" + hook + dot below); a
// Windows keyboard sends them composed. Stored both ways, one group or unit
// would be two keys, and searches, sorting and printing would tell them
// apart. Every text a request carries is brought to the composed form (NFC)
// where it is read (json_codec.cpp), so nothing behind that edge sees another.
#include <string>
#include <string_view>

namespace mervane::core {

// True when `text` is already in NFC (plain ASCII always is). Bytes that are
// not valid UTF-8 are not NFC.
bool is_nfc(std::string_view text);

// The NFC form of valid UTF-8; text already in NFC comes back unchanged.
// Bytes that are not valid UTF-8 become U+FFFD.
std::string to_nfc(std::string_view text);

}  // namespace mervane::core
