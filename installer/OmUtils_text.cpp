// Text helpers.
#include "OmUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace om {

namespace {

bool IsBlank(char c)
{
    // Every control byte and the blank count as blank. Bytes from 80h up do not, since the char is
    // compared unsigned.
    return static_cast<unsigned char>(c) <= ' ';
}

char Upper(char c)
{
    // The cast keeps negative chars out of toupper, which accepts only unsigned char values or
    // EOF.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

size_t Find(const std::string& text, const std::string& sub, size_t from, bool anyCase)
{
    if (!anyCase)
        return text.find(sub, from);
    // Uppercasing keeps lengths, so a position found in the copy is valid for text.
    return UpperCase(text).find(UpperCase(sub), from);
}

int ToPos(size_t found)
{
    // Converts to a 1-based position, with 0 meaning not found.
    return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
}

// Replaces occurrence numbers from..to (1-based; both 0 = all; to <= 0 = only from).
std::string ReplaceRange(const std::string& text, const std::string& oldText, const std::string& newText,
                         int to, int from, bool anyCase)
{
    if (oldText.empty())
        return text;
    // With "a-a-a", "a" and "b": to 0 and from 0 replace all; from 2 alone gives "a-b-a"; from 2
    // to 3 gives "a-b-b"; from 0 to 2 starts at 1 and gives "b-b-a".
    bool all = to == 0 && from == 0;
    int first = from < 1 ? 1 : from;
    int last = to <= 0 ? first : to;
    std::string result;
    size_t pos = 0;
    int number = 0;
    const std::string hay = anyCase ? UpperCase(text) : text;
    const std::string needle = anyCase ? UpperCase(oldText) : oldText;
    // Matches are counted without overlap, as the search resumes after each match. Unmatched
    // stretches and kept matches are copied from the original text, so their case survives an
    // any-case search.
    for (size_t found; (found = hay.find(needle, pos)) != std::string::npos; pos = found + needle.size()) {
        ++number;
        result.append(text, pos, found - pos);
        if (all || (number >= first && number <= last))
            result += newText;
        else
            result.append(text, found, needle.size());
    }
    result.append(text, pos, std::string::npos);
    return result;
}

} // namespace

std::string FormatV(const char* format, va_list args)
{
    va_list copy;
    // The sizing call consumes its argument list, so it works on a copy and args stays fresh for
    // the real call.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error and an empty output both give an empty text.
    if (length <= 0)
        return std::string();
    // One extra byte holds the terminator that vsnprintf always writes.
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

std::string TrimLeft(const std::string& text)
{
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    return text.substr(start);
}

std::string TrimRight(const std::string& text)
{
    size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    return text.substr(0, end);
}

std::string Trim(const std::string& text)
{
    return TrimLeft(TrimRight(text));
}

std::string UpperCase(const std::string& text)
{
    std::string result = text;
    for (size_t i = 0; i < result.size(); ++i) {
        // A double-byte character keeps both bytes: its second byte may look like a letter.
        if (IsLeadByte(static_cast<unsigned char>(result[i])) && i + 1 < result.size())
            ++i;
        else
            result[i] = Upper(result[i]);
    }
    return result;
}

std::string TextBefore(const std::string& text, const std::string& delimiter, const std::string& def, bool trim)
{
    const size_t found = text.find(delimiter);
    // Case-sensitive; an empty or missing delimiter returns def.
    if (delimiter.empty() || found == std::string::npos)
        return def;
    const std::string part = text.substr(0, found);
    return trim ? Trim(part) : part;
}

std::string TextAfter(const std::string& text, const std::string& delimiter, const std::string& def,
                      bool anyCase, bool trim)
{
    // Unlike TextBefore, this can match in any case, and it returns what follows the first match.
    const size_t found = Find(text, delimiter, 0, anyCase);
    if (delimiter.empty() || found == std::string::npos)
        return def;
    const std::string part = text.substr(found + delimiter.size());
    return trim ? Trim(part) : part;
}

std::string StripChar(const std::string& text, char ch, bool always, bool once)
{
    // A text that is just ch becomes empty.
    if (text.size() == 1 && text[0] == ch)
        return std::string();
    const bool wrapped = !text.empty() && text.front() == ch && text.back() == ch;
    // Stripping happens only with always on a text of two or more characters, or when ch both
    // opens and closes the text; "'a" is left alone unless always is set.
    if (!((always && text.size() >= 2) || wrapped))
        return text;
    size_t start = 0, end = text.size();
    // once takes at most one ch from each end; otherwise whole runs go, so "//a//" gives "/a/" or
    // "a".
    if (once) {
        if (start < end && text[start] == ch)
            ++start;
        if (start < end && text[end - 1] == ch)
            --end;
    } else {
        while (start < end && text[start] == ch)
            ++start;
        while (start < end && text[end - 1] == ch)
            --end;
    }
    return text.substr(start, end - start);
}

std::string Unquote(const std::string& text)
{
    // Trims first so that quotes behind blanks are found.
    return StripChar(Trim(text), '"');
}

std::string Quote(const std::string& text)
{
    // Text that is already quoted is not quoted twice, because Unquote removes the wrapping pair
    // first.
    return "\"" + Unquote(text) + "\"";
}

std::string Enclose(const std::string& text, char ch, bool stripFirst)
{
    const std::string inner = stripFirst ? StripChar(text, ch) : text;
    return std::string(1, ch) + inner + ch;
}

std::string ReplaceChar(const std::string& text, char oldChar, char newChar)
{
    std::string result = text;
    if (oldChar != newChar)
        std::replace(result.begin(), result.end(), oldChar, newChar);
    return result;
}

std::string KeepChars(const std::string& text, const std::string& allowed, const std::string& excluded)
{
    std::string result;
    for (char c : text) {
        // An empty allowed list admits every character, and excluded wins over allowed.
        const bool inAllowed = allowed.empty() || allowed.find(c) != std::string::npos;
        if (inAllowed && excluded.find(c) == std::string::npos)
            result += c;
    }
    return result;
}

std::string Reverse(const std::string& text)
{
    return std::string(text.rbegin(), text.rend());
}

int LastPos(const std::string& sub, const std::string& text)
{
    if (sub.empty())
        return 0;
    return ToPos(text.rfind(sub));
}

int PosFromEnd(const std::string& sub, const std::string& text)
{
    if (sub.empty())
        return 0;
    // Searches the reversed text in any case, and the result counts from the end. 1 means sub ends
    // at the last character, as with "ab" in "xxab".
    return ToPos(Find(Reverse(text), Reverse(sub), 0, true));
}

bool EndsWith(const std::string& sub, const std::string& text, bool anyCase)
{
    if (sub.size() > text.size())
        return false;
    const std::string tail = text.substr(text.size() - sub.size());
    return anyCase ? UpperCase(tail) == UpperCase(sub) : tail == sub;
}

bool StartsWith(const std::string& sub, const std::string& text, bool anyCase)
{
    if (sub.size() > text.size())
        return false;
    const std::string head = text.substr(0, sub.size());
    return anyCase ? UpperCase(head) == UpperCase(sub) : head == sub;
}

int PosText(const std::string& sub, const std::string& text)
{
    if (sub.empty())
        return 0;
    // Case-insensitive 1-based position of the first match; 0 when it is absent or sub is empty.
    return ToPos(Find(text, sub, 0, true));
}

int PosFrom(const std::string& sub, const std::string& text, int from, bool anyCase)
{
    // from is 1-based and must lie within text; the result still counts from the start of text.
    if (from < 1 || sub.empty() || static_cast<size_t>(from) > text.size())
        return 0;
    return ToPos(Find(text, sub, static_cast<size_t>(from) - 1, anyCase));
}

bool SameText(const std::string& a, const std::string& b)
{
    return UpperCase(Trim(a)) == UpperCase(Trim(b));
}

std::string PadLeft(const std::string& text, int width, char ch)
{
    std::string result = text;
    // A width below -2 also truncates: a longer text keeps -width - 1 characters plus a dot, so
    // "abcdef" at -4 becomes "abc.". Either sign pads on the left to the absolute width.
    if (width < -2 && result.size() > static_cast<size_t>(-width))
        result = result.substr(0, static_cast<size_t>(-width - 1)) + ".";
    const size_t target = static_cast<size_t>(width < 0 ? -static_cast<int64_t>(width) : width);
    if (result.size() < target)
        result.insert(0, target - result.size(), ch);
    return result;
}

std::string ZeroPad(int64_t number, int width)
{
    std::string digits = std::to_string(number < 0 ? -number : number);
    // The minus sign counts toward width, so -5 with width 3 gives "-05"; a width of 0 or less
    // adds no zeros.
    const size_t target = width > 0 ? static_cast<size_t>(width) - (number < 0 ? 1 : 0) : 0;
    if (digits.size() < target)
        digits.insert(0, target - digits.size(), '0');
    return number < 0 ? "-" + digits : digits;
}

std::string ReplaceText(const std::string& text, const std::string& oldText, const std::string& newText,
                        int to, int from, bool trim)
{
    // Case-sensitive. When oldText is absent the text comes back untrimmed, even with trim.
    if (oldText.empty() || text.find(oldText) == std::string::npos)
        return text;
    const std::string result = ReplaceRange(text, oldText, newText, to, from, false);
    return trim ? Trim(result) : result;
}

std::string ReplaceTextAnyCase(const std::string& text, const std::string& oldText,
                               const std::string& newText, int to, int from, bool trim)
{
    const std::string result = ReplaceRange(text, oldText, newText, to, from, true);
    return trim ? Trim(result) : result;
}

std::string ReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText,
                       bool trim)
{
    std::string result = text;
    // When newText contains oldText nothing is replaced, since repeated replacing could never
    // finish.
    if (!oldText.empty() && newText.find(oldText) == std::string::npos) {
        if (newText.size() < oldText.size()) {
            // Each replacement shortens the text, so this ends; runs collapse fully.
            for (size_t found; (found = result.find(oldText)) != std::string::npos;)
                result.replace(found, oldText.size(), newText);
        } else {
            // Equal or longer replacements take a single pass, so replaced text is never scanned
            // again.
            result = ReplaceRange(result, oldText, newText, 0, 0, false);
        }
    }
    return trim ? Trim(result) : result;
}

std::string BoolText(bool value)
{
    return value ? "TRUE" : "FALSE";
}

std::string BoolChar(bool value)
{
    return value ? "1" : "0";
}

namespace {
// Null until SetLeadByteTest runs; meanwhile IsLeadByte is false for every byte and all text is
// handled one byte per character.
LeadByteTest gLeadByteTest = nullptr;
}

void SetLeadByteTest(LeadByteTest test)
{
    gLeadByteTest = test;
}

bool IsLeadByte(unsigned char byte)
{
    return gLeadByteTest != nullptr && gLeadByteTest(byte);
}

} // namespace om
