#include "platform/core/unicode_nfc.hpp"

#include "platform/core/utf8.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace mervane::core {
namespace {

const icu::Normalizer2& nfc_instance() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU NFC data unavailable");
    return *n;
}

bool plain_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::StringPiece piece(std::string_view text) { return {text.data(), static_cast<std::int32_t>(text.size())}; }

}  // namespace

bool is_nfc(std::string_view text) {
    if (plain_ascii(text)) return true;
    UErrorCode status = U_ZERO_ERROR;
    const bool normal = nfc_instance().isNormalizedUTF8(piece(text), status);
    return U_SUCCESS(status) && normal;
}

std::string to_nfc(std::string_view text) {
    if (is_nfc(text)) return std::string(text);
    if (!is_valid_utf8(text)) return to_nfc(utf8_lossy(text));
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    nfc_instance().normalizeUTF8(0, piece(text), sink, nullptr, status);
    if (U_FAILURE(status)) throw std::runtime_error("NFC normalisation failed");
    return out;
}

}  // namespace mervane::core
