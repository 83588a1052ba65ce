/*
 * Implements field lists: the first character is the separator and every field is followed by it,
 * so "|a|b|" holds a and b. Builders join fields with NUL, and Normalize then picks from
 * kCandidates a separator that no field contains, so fields may hold '|'. Count, Fields and
 * GetField read only up to the first NUL. Several operations rebuild the list through Fields,
 * GetField and Normalize, so a result's separator can differ from its input's.
 */
#include "OmSUB.h"

#include "OmUtils.h"

#include <algorithm>

namespace om {

namespace {

const char kNul = '\0';

// The part Count and GetField see: a NUL ends the list for them.
std::string AsZeroTerminated(const std::string& list)
{
    // With no NUL present, find gives npos and substr keeps the whole list.
    return list.substr(0, list.find(kNul));
}

std::string JoinWithNul(const SUB::Items& items)
{
    // The leading NUL becomes the first separator once Normalize replaces the NULs. An empty item
    // set gives a lone NUL, which Normalize turns into the empty list.
    std::string joined(1, kNul);
    for (const std::string& item : items) {
        joined += item;
        joined += kNul;
    }
    return joined;
}

// Trimming a list whose separator is a blank or control byte would eat separators.
std::string TrimList(const std::string& list)
{
    // A list starting with a blank or a control character is returned unchanged.
    if (list.empty() || static_cast<unsigned char>(list[0]) <= ' ')
        return list;
    return Trim(list);
}

} // namespace

const char SUB::kCandidates[] = {'|', '*', '~', '^', '!', '@', '#', '$', '&', '\xFF'};

int SUB::Count(const std::string& list)
{
    const std::string l = AsZeroTerminated(list);
    // A list needs two characters and must end with its own separator, or the count is 0. Example:
    // "|a|b|" has 2 separators after the first, so 2 fields; "|a|b" gives 0.
    if (l.size() < 2 || l.back() != l.front())
        return 0;
    return static_cast<int>(std::count(l.begin() + 1, l.end(), l.front()));
}

SUB::Items SUB::Fields(const std::string& list)
{
    Items fields;
    const std::string l = AsZeroTerminated(list);
    if (l.size() < 2)
        return fields;
    const char sep = l[0];
    size_t pos = 1;
    // Only fields closed by a separator are returned; trailing text without one is dropped.
    for (size_t next; (next = l.find(sep, pos)) != std::string::npos; pos = next + 1)
        fields.push_back(l.substr(pos, next - pos));
    return fields;
}

std::string SUB::GetField(const std::string& list, int index, const std::string& def)
{
    // -1 selects the last field.
    if (index == -1)
        index = Count(list) - 1;
    if (index < 0)
        return def;
    const std::string l = AsZeroTerminated(list);
    if (l.size() < 2)
        return def;
    const char sep = l[0];
    size_t pos = 1;
    for (int k = 0;; ++k) {
        const size_t next = l.find(sep, pos);
        if (next == std::string::npos)
            return def;
        if (k == index)
            return next > pos ? l.substr(pos, next - pos) : def;
        pos = next + 1;
    }
}

int64_t SUB::GetFieldInt64(const std::string& list, int index, int64_t def)
{
    return TextToInt64(GetField(list, index, ""), def);
}

std::string SUB::GetKeyValue(const std::string& list, const std::string& key, bool ignoreCase,
                             bool removeBlanks, const std::string& valueWhenEmpty,
                             const std::string& def)
{
    // This reader does not stop at a NUL. The list needs three characters and must end with its
    // separator.
    if (list.size() < 3 || list.back() != list.front())
        return def;
    const char sep = list[0];
    // The pattern is separator, key and '=', so only a field that begins with the key matches. A
    // key already ending in '=' is not given another one, but the key "=" is. Example: in
    // "|a=1|b=2|", key "b" finds "|b=" and yields "2".
    std::string pattern = std::string(1, sep) + key;
    if (key == "=" || key.empty() || key.back() != '=')
        pattern += '=';

    std::string l = list;
    // With removeBlanks, every blank right before an '=' is removed; without it, only the run of
    // blanks before the first " =". Example: "|b  =2|" becomes "|b=2|" either way.
    if (l.find(' ') != std::string::npos) {
        if (removeBlanks) {
            for (size_t p; (p = l.find(" =")) != std::string::npos;)
                l.erase(p, 1);
        } else {
            const size_t p = l.find(" =");
            if (p != std::string::npos) {
                size_t start = p;
                while (start > 0 && l[start - 1] == ' ')
                    --start;
                l.erase(start, p + 1 - start);
            }
        }
    }

    const size_t found = ignoreCase ? UpperCase(l).find(UpperCase(pattern)) : l.find(pattern);
    if (found == std::string::npos)
        return def;
    const size_t start = found + pattern.size();
    const size_t end = l.find(sep, start);
    const std::string value = l.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A key with nothing after its '=' yields valueWhenEmpty; a missing key yields def.
    return value.empty() ? valueWhenEmpty : value;
}

int SUB::IndexOf(const std::string& list, const std::string& item, int def, bool prefix)
{
    const std::string l = UpperCase(TrimList(list));
    if (l.empty())
        return def;
    const std::string sep(1, l[0]);
    const std::string upperItem = UpperCase(item);
    size_t found = std::string::npos;
    // The item is tried as given first, then trimmed. With prefix, it only has to begin a field.
    for (const std::string& candidate : {upperItem, Trim(upperItem)}) {
        found = l.find(prefix ? sep + candidate : sep + candidate + sep);
        if (found != std::string::npos)
            break;
    }
    if (found == std::string::npos)
        return def;
    // The index is the count of separators from the second character through the match's own
    // leading separator. Example: in "|A|B|C|", "b" matches at 2, positions 1..2 hold one
    // separator, so the index is 1.
    return static_cast<int>(std::count(l.begin() + 1, l.begin() + found + 1, l[0]));
}

bool SUB::Contains(const std::string& list, const std::string& item, bool trim, bool ignoreCase)
{
    std::string l = trim ? TrimList(list) : list;
    std::string i = trim ? Trim(item) : item;
    if (l.empty())
        return false;
    if (ignoreCase) {
        l = UpperCase(l);
        i = UpperCase(i);
    }
    const std::string sep(1, l[0]);
    // This is a whole-field match: the item must lie between two separators.
    return l.find(sep + i + sep) != std::string::npos;
}

std::string SUB::SetField(const std::string& list, int index, const std::string& value)
{
    if (index < 0)
        return list;
    // An empty list starts as "|", and an index past the end pads with empty fields. Example:
    // SetField("|a|", 2, "c") gives "|a||c|".
    const std::string l = list.empty() ? std::string("|") : list;
    int n = Count(l);
    if (index >= n)
        n = index + 1;
    std::string joined(1, kNul);
    for (int i = 0; i < n; ++i) {
        joined += i == index ? value : GetField(l, i, "");
        joined += kNul;
    }
    // The old separator is kept when no field contains it; otherwise Normalize picks a new one.
    if (joined.find(l[0]) == std::string::npos) {
        std::replace(joined.begin(), joined.end(), kNul, l[0]);
        return joined;
    }
    return Normalize(joined, false);
}

std::string SUB::DeleteField(const std::string& list, int index)
{
    // An index out of range returns the list unchanged. Otherwise the result keeps the original
    // separator.
    if (index < 0 || index >= Count(list))
        return list;
    Items fields = Fields(list);
    fields.erase(fields.begin() + index);
    const char sep = list[0];
    std::string result(1, sep);
    for (const std::string& f : fields)
        result += f + sep;
    return result;
}

std::string SUB::Append(const std::string& list, const Items& items, bool removeDuplicates)
{
    if (list.empty())
        return FromArray(items, removeDuplicates);
    const char sep = list[0];
    std::string tail;
    for (const std::string& item : items)
        tail += item + kNul;
    std::string result;
    // New items end in NUL. When none of them holds the list's separator, the NULs become that
    // separator; otherwise the list is turned into NULs too and Normalize picks a separator that
    // fits every field.
    if (tail.find(sep) == std::string::npos) {
        result = list + tail;
        std::replace(result.begin(), result.end(), kNul, sep);
    } else {
        std::string asNul = list;
        std::replace(asNul.begin(), asNul.end(), sep, kNul);
        result = Normalize(asNul + tail, false);
    }
    return removeDuplicates ? Distinct(result) : result;
}

std::string SUB::FromArray(const Items& items, bool removeDuplicates)
{
    const std::string result = Normalize(JoinWithNul(items), false);
    return removeDuplicates ? Distinct(result) : result;
}

std::string SUB::ReverseFields(const std::string& list)
{
    if (Count(list) == 0)
        return list;
    Items fields = Fields(list);
    std::reverse(fields.begin(), fields.end());
    std::string result(1, list[0]);
    for (const std::string& f : fields)
        result += f + list[0];
    return result;
}

std::string SUB::Distinct(const std::string& list, const std::string& allowed)
{
    std::string result;
    for (const std::string& f : Fields(list)) {
        if (f.empty())
            continue;
        // A field is kept when the result does not yet hold it (compared trimmed and case-blind)
        // or when allowed holds it. Empty fields are dropped. Example: "|a|A|b|" gives "|a|b|".
        if (!Contains(result, f, true, true) || Contains(allowed, f, true, true))
            result = Append(result, {f}, false);
    }
    return list.empty() ? result : ChangeSeparator(result, list[0]);
}

std::string SUB::Compact(const std::string& list, bool trimEnd, bool trimStart)
{
    std::string l = list;
    if (l.empty())
        return l;
    const char sep = l[0];
    // Doubled separators at the end, and with trimStart at the start, are removed, which drops
    // empty end fields. Example: "|a|||" gives "|a|". A list left as a lone separator becomes
    // empty.
    while (trimEnd && l.size() >= 2 && l[l.size() - 1] == sep && l[l.size() - 2] == sep)
        l.pop_back();
    while (trimStart && l.size() >= 2 && l[0] == sep && l[1] == sep)
        l.erase(0, 1);
    return l.size() == 1 ? std::string() : l;
}

namespace {

std::string SplitAtEquals(const std::string& list, bool trim, bool keys)
{
    SUB::Items parts;
    for (const std::string& f : SUB::Fields(list)) {
        const size_t eq = f.find('=');
        std::string part;
        // A field without '=' gives an empty part, so the keys and values stay aligned by index.
        if (eq != std::string::npos)
            part = keys ? f.substr(0, eq) : f.substr(eq + 1);
        parts.push_back(trim ? Trim(part) : part);
    }
    return SUB::Normalize(JoinWithNul(parts), false);
}

} // namespace

std::string SUB::Keys(const std::string& list, bool trim)
{
    return SplitAtEquals(list, trim, true);
}

std::string SUB::Values(const std::string& list, bool trim)
{
    return SplitAtEquals(list, trim, false);
}

std::pair<std::string, std::string> SUB::KeysAndValues(const std::string& list)
{
    return {Keys(list, false), Values(list, false)};
}

std::string SUB::JoinPairs(const std::string& keys, const std::string& values, bool compact)
{
    const std::string k = compact ? Compact(keys, true, false) : keys;
    const std::string v = compact ? Compact(values, true, false) : values;
    // The longer list sets the count, and missing fields become empty. Example: keys "|a|b|" with
    // values "|1|" give "|a=1|b=|".
    const int n = std::max(Count(k), Count(v));
    Items pairs;
    for (int i = 0; i < n; ++i)
        pairs.push_back(GetField(k, i, "") + "=" + GetField(v, i, ""));
    return Normalize(JoinWithNul(pairs), false);
}

std::string SUB::Normalize(const std::string& list, bool wrap)
{
    if (list.empty())
        return list;
    std::string text = wrap ? std::string(1, kNul) + list + kNul : list;
    // A list without NULs is converted first: its first character is taken as the separator and
    // every occurrence becomes a NUL.
    if (text.find(kNul) == std::string::npos) {
        const char separator = text[0];
        std::replace(text.begin(), text.end(), separator, kNul);
    }
    // The first candidate missing from the text becomes the separator. If every candidate occurs,
    // the NULs stay.
    for (char candidate : kCandidates) {
        if (text.find(candidate) == std::string::npos) {
            std::replace(text.begin(), text.end(), kNul, candidate);
            break;
        }
    }
    // A lone separator means no fields and becomes the empty list.
    return text.size() == 1 ? std::string() : text;
}

std::string SUB::WrapField(const std::string& text)
{
    // Gives a one-field list whose separator does not occur in the text.
    return Normalize(std::string(1, kNul) + text + kNul, false);
}

std::string SUB::ChangeSeparator(const std::string& list, char separator)
{
    std::string l = list;
    if (!l.empty())
        std::replace(l.begin(), l.end(), list[0], separator);
    return l;
}

} // namespace om
