/*
 * Implements the scheme the header describes. ApplyKey XORs bytes with the key stream, and ToHex
 * and FromHex turn the scrambled bytes into the payload and back. DecodePayload joins the reverse
 * path and reports a malformed payload. UnscrambleText wraps both directions with the optional
 * marker. EncodeToken and DecodeToken add and check two trailing check bytes. SplitInformText
 * unscrambles an INFORM file, skips past its first "|", cuts three fields and keeps only the token
 * from the first.
 */
#include "OmScramble.h"

#include "OmUtils.h"

#include <cstdint>

namespace om {

namespace {

// Applies the key stream; the same call scrambles and unscrambles.
std::string ApplyKey(const std::string& bytes)
{
    std::string out = bytes;
    // The stream restarts from the seed on every call, so a byte's key depends only on its
    // position; that is why one call both scrambles and unscrambles.
    uint32_t x = 0x4F6D;
    for (char& c : out) {
        // Unsigned arithmetic wraps modulo 2^32, as the scheme requires.
        x = x * 214013u + 2531011u;
        c = static_cast<char>(static_cast<unsigned char>(c) ^ ((x >> 16) & 0xFF));
    }
    return out;
}

std::string ToHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool FromHex(const std::string& hex, std::string& bytes)
{
    // Odd lengths and any non-hex digit fail. On failure bytes may hold a partial result, which
    // callers discard.
    if (hex.size() % 2 != 0)
        return false;
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes += static_cast<char>(high << 4 | low);
    }
    return true;
}

// Unscrambles a bare payload; false when it is not one.
bool DecodePayload(const std::string& payload, std::string& plain)
{
    std::string bytes;
    if (!FromHex(payload, bytes))
        return false;
    plain = ApplyKey(bytes);
    return true;
}

std::string TokenCheck(const std::string& token)
{
    // Example: token "AB" gives 2 + 65 + 66 = 133, so the check bytes are 133 and 0.
    uint32_t sum = static_cast<uint32_t>(token.size());
    for (unsigned char b : token)
        sum += b;
    return std::string{static_cast<char>(sum & 0xFF), static_cast<char>((sum >> 8) & 0xFF)};
}

} // namespace

std::string UnscrambleText(const std::string& text, ScrambleDirection direction, bool marked)
{
    if (direction == ScrambleDirection::Encode)
        return (marked ? std::string(kScrambleMarker) : std::string()) + ToHex(ApplyKey(text));
    const std::string marker = marked ? kScrambleMarker : "";
    // With marked false the marker is empty, so this compare always matches and every text is
    // tried as a bare payload.
    if (text.compare(0, marker.size(), marker) != 0)
        return text;
    std::string plain;
    return DecodePayload(text.substr(marker.size()), plain) ? plain : text;
}

std::string EncodeToken(const std::string& token)
{
    return UnscrambleText(token + TokenCheck(token), ScrambleDirection::Encode, false);
}

std::string DecodeToken(const std::string& stored)
{
    std::string plain;
    // A payload shorter than two bytes cannot hold the check bytes and falls through to the random
    // result.
    if (DecodePayload(stored, plain) && plain.size() >= 2) {
        const std::string token = plain.substr(0, plain.size() - 2);
        if (plain.compare(token.size(), 2, TokenCheck(token)) == 0)
            return token;
    }
    return RandomText(99998, 0);
}

InformText SplitInformText(const std::string& fileText)
{
    const std::string text = UnscrambleText(fileText, ScrambleDirection::Decode, true);
    // Everything up to and including the first "|" is dropped. Without a "|", pos goes to the end,
    // and all fields and the text come out empty.
    size_t pos = text.find('|');
    pos = pos == std::string::npos ? text.size() : pos + 1;
    std::string fields[3];
    for (std::string& field : fields) {
        const size_t end = text.find('|', pos);
        // A missing terminator makes the rest of the text this field and leaves nothing for the
        // later fields or the text.
        if (end == std::string::npos) {
            field = text.substr(pos);
            pos = text.size();
            break;
        }
        field = text.substr(pos, end - pos);
        pos = end + 1;
    }
    // Only the first field is used; the second and third are read past and dropped.
    return InformText{DecodeToken(fields[0]), text.substr(pos)};
}

} // namespace om
