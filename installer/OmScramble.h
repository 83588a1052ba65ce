// Scrambled texts and tokens. They keep casual readers and editors away from a few
// values (update tokens, the agent's INFORM text); they are not encryption.
//
// The scheme, used the same way by whatever writes packages:
// - Key stream: x(0) = 0x4F6D, x(n+1) = x(n) * 214013 + 2531011 (mod 2^32); key byte i is
//   bits 16..23 of x(i+1). A scrambled byte is the plain byte XOR its key byte.
// - Payload: two hex digits per scrambled byte (written upper case, read in either case).
// - A scrambled text is the marker "Scrambled=01" followed by the payload.
// - A stored token is a bare payload (no marker) of the token's bytes followed by two
//   check bytes: the sum of the token's bytes plus its length, modulo 65536, low byte first.
#pragma once

#include <string>

namespace om {

constexpr const char* kScrambleMarker = "Scrambled=01";

enum class ScrambleDirection { Encode, Decode };

// With marked set, encoding adds the marker and decoding touches only texts that carry it;
// without, the text is the bare payload. A text that is not a well-formed payload comes
// back from decoding unchanged.
std::string UnscrambleText(const std::string& text, ScrambleDirection direction, bool marked);

// The stored form of a token.
std::string EncodeToken(const std::string& token);
// The plain token of a stored field; a field that fails its check gives a random decimal
// number below 99999 instead, so that it matches no real token.
std::string DecodeToken(const std::string& stored);

// The INFORM file of the auto-update agent: a scrambled text holding anything up to a "|",
// then three "|"-terminated fields (a stored token and two unused ones) and the text.
struct InformText {
    std::string token;
    std::string text;
};
InformText SplitInformText(const std::string& fileText);

} // namespace om
