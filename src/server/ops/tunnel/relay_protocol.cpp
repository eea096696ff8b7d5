/*
 * Reads and writes the text messages of the relay connection. Incoming text must first look like a
 * JSON object, then goes through the record reader, and for a request the header pairs and the
 * base64 body are checked before a message is handed out. Outgoing answers are put together by
 * hand as one string with the body in base64. Encoder and decoder work from the same alphabet, the
 * decoder through a reverse table built at compile time. Readers report refusal as an empty
 * optional, not as an exception.
 */
#include "ops/tunnel/relay_protocol.hpp"

#include <array>
#include <cstdint>

#include "platform/core/json_codec.hpp"
#include "platform/core/json_text.hpp"

namespace mervane::tunnel {

namespace {

struct RelayWelcomeRecord {
    std::string type;
    std::string tunnel_id;
};
MERVANE_RECORD(RelayWelcomeRecord, (type, tunnel_id))

struct RelayRequestRecord {
    std::string id;
    std::string method;
    std::string uri;
    // Inner lists may have any length as far as the record reader is concerned; decode_request
    // enforces the length of two.
    std::vector<std::vector<std::string>> headers;
    std::string body;
};
MERVANE_RECORD(RelayRequestRecord, (id, method, uri, headers, body))

constexpr std::string_view kRelayBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its 6-bit value, "A" to 0 and "/" to 63. Bytes outside the alphabet, "=" among
// them, keep -1, and the decoder relies on that sign to refuse them.
constexpr std::array<std::int8_t, 256> relay_base64_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (std::size_t i = 0; i < kRelayBase64Alphabet.size(); ++i)
        t[static_cast<unsigned char>(kRelayBase64Alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kRelayBase64Table = relay_base64_table();

// The record reader also takes a record written as an array of its members;
// the relay protocol knows only objects.
bool relay_text_is_object(std::string_view text) {
    // Looks at the first character that is not white space and leaves the rest to the record
    // reader. Empty or blank text is no object.
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        return c == '{';
    }
    return false;
}

}  // namespace

std::optional<WelcomeMessage> decode_welcome(std::string_view text) {
    if (!relay_text_is_object(text)) return std::nullopt;
    try {
        auto rec = core::decode_json<RelayWelcomeRecord>(text);
        return WelcomeMessage{std::move(rec.type), std::move(rec.tunnel_id)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<WsRequest> decode_request(std::string_view text) {
    if (!relay_text_is_object(text)) return std::nullopt;
    RelayRequestRecord rec;
    try {
        rec = core::decode_json<RelayRequestRecord>(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    WsRequest out;
    out.headers.reserve(rec.headers.size());
    for (auto& pair : rec.headers) {
        // A single bad pair refuses the whole request; nothing partly read is returned.
        if (pair.size() != 2) return std::nullopt;
        out.headers.emplace_back(std::move(pair[0]), std::move(pair[1]));
    }
    auto body = base64_decode(rec.body);
    if (!body) return std::nullopt;
    out.id = std::move(rec.id);
    // forward_tunnel_request maps the method again, so a WsRequest built without this reader is
    // covered too.
    out.method = relayed_method(rec.method);
    out.uri = std::move(rec.uri);
    out.body = std::move(*body);
    return out;
}

std::string encode_response(const WsResponse& r) {
    std::string out;
    // An estimate that saves reallocations; the string still grows if headers or escapes need
    // more.
    out.reserve(r.body.size() * 4 / 3 + 64 + r.headers.size() * 48);
    out += "{\"id\":";
    out += core::json_string(r.id);
    out += ",\"status\":";
    out += std::to_string(r.status);
    out += ",\"headers\":[";
    bool first = true;
    for (const auto& [name, value] : r.headers) {
        if (!first) out += ',';
        first = false;
        out += '[';
        out += core::json_string(name);
        out += ',';
        out += core::json_string(value);
        out += ']';
    }
    out += "],\"body\":\"";
    // Needs no escaping, unlike the strings above: the base64 characters have no special meaning
    // inside a JSON string.
    out += base64_encode(r.body);
    out += "\"}";
    return out;
}

std::string relayed_method(std::string_view method) {
    for (std::string_view known : {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"})
        if (method == known) return std::string(known);
    return "GET";
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Exact size: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Three bytes become four 6-bit indexes: "foo" is 0x666f6f, which splits into 25, 38, 61, 47
    // and gives "Zm9v".
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
        out += kRelayBase64Alphabet[(v >> 18) & 63];
        out += kRelayBase64Alphabet[(v >> 12) & 63];
        out += kRelayBase64Alphabet[(v >> 6) & 63];
        out += kRelayBase64Alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // One byte fills 8 of 12 bits and the low four are zero: "f" gives 25 and 32, so "Zg==".
        // Two bytes leave two zero bits in the third character in the same way.
        const std::uint32_t v = std::uint32_t(p[i]) << 16;
        out += kRelayBase64Alphabet[(v >> 18) & 63];
        out += kRelayBase64Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8);
        out += kRelayBase64Alphabet[(v >> 18) & 63];
        out += kRelayBase64Alphabet[(v >> 12) & 63];
        out += kRelayBase64Alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Empty text is valid and gives an empty string, which callers must tell apart from the empty
// optional of a refusal.
std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        if (last) {
            // Counts at most two "=", and only in the last group. In "Y===" the second character
            // is therefore looked up in the table and refused.
            if (text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if (k >= 4 - pad) {
                // Padding adds six zero bits, so v always ends up 24 bits wide and the shifts
                // below hold for each case.
                v <<= 6;
                continue;
            }
            const auto d = kRelayBase64Table[c];
            if (d < 0) return std::nullopt;  // "=" in the middle lands here too
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        // Leftover bits of the last character must be zero: one text, one meaning.
        if (pad == 1 && (v & 0xFF) != 0) return std::nullopt;
        // "YQ==" gives 0x610000 and passes. "YR==" gives 0x611000: the same first byte, but a
        // stray bit in the unused part, so it is refused.
        if (pad == 2 && (v & 0xFFFF) != 0) return std::nullopt;
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

}  // namespace mervane::tunnel
