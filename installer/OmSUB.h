// Field lists: a text whose first character is its separator and whose fields each end
// with it ("|a|b|c|" holds a, b and c). Nearly every structured value of the runtime
// (settings, entry headers, switch lists, process lists) is one.
#pragma once

#include "OmObject.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace om {

class SUB : public OmObject {
public:
    using Items = std::vector<std::string>;

    // Separators tried in this order when a list is built from arbitrary texts.
    static const char kCandidates[];

    static int Count(const std::string& list);
    static std::string GetField(const std::string& list, int index, const std::string& def = "");
    static int64_t GetFieldInt64(const std::string& list, int index, int64_t def);
    static std::string GetKeyValue(const std::string& list, const std::string& key, bool ignoreCase,
                                   bool removeBlanks, const std::string& valueWhenEmpty,
                                   const std::string& def);
    static int IndexOf(const std::string& list, const std::string& item, int def, bool prefix);
    static bool Contains(const std::string& list, const std::string& item, bool trim, bool ignoreCase);
    static std::string SetField(const std::string& list, int index, const std::string& value);
    static std::string DeleteField(const std::string& list, int index);
    static std::string Append(const std::string& list, const Items& items, bool removeDuplicates);
    static std::string FromArray(const Items& items, bool removeDuplicates);
    static std::string ReverseFields(const std::string& list);
    static std::string Distinct(const std::string& list, const std::string& allowed = "");
    static std::string Compact(const std::string& list, bool trimEnd, bool trimStart);
    static std::string Keys(const std::string& list, bool trim);
    static std::string Values(const std::string& list, bool trim);
    static std::pair<std::string, std::string> KeysAndValues(const std::string& list);
    static std::string JoinPairs(const std::string& keys, const std::string& values, bool compact);
    static std::string Normalize(const std::string& list, bool wrap);
    static std::string WrapField(const std::string& text);
    static std::string ChangeSeparator(const std::string& list, char separator);

    // All fields of a list in order (those Count sees).
    static Items Fields(const std::string& list);
};

} // namespace om
