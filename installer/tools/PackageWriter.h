// Test packer: builds packages (good and deliberately damaged) from the package format as
// it is documented, without the runtime's reader, so that a misreading on one side shows
// up as a failure instead of cancelling out. Native only; used by tests and by ompack.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ompack {

// ---- texts of the leading blocks ----
struct Section {
    std::string language;
    std::vector<std::pair<std::string, std::string>> pairs;   // key, value
};
// Sections separated by 0x02, each a 0x01-separated list: language, then Key=Value items.
std::string SettingsText(const std::vector<Section>& sections);
std::string FieldList(char separator, const std::vector<std::string>& fields);
// The tokens are given plain and stored in the runtime's token form.
std::string UpdateDescriptor(const std::string& source, const std::string& infoFile, const std::string& agentFile,
                             const std::string& token, bool hidden);
std::string WebDescriptor(const std::string& url, const std::string& setupFile, bool alwaysDownload,
                          const std::string& token, uint64_t size);

// ---- records ----
struct Entry {
    std::string name;
    bool command = false;   // the program extract-and-run starts: "name*arguments"
    std::string arguments;
    uint32_t dosDate = 0;
    std::string data;
    bool stored = false;    // stored bytes instead of a zlib stream
};
// The unpacked payload: "|name[*args]|date|", NUL, data.
std::string EntryPayload(const Entry& entry);
std::string DeflateStream(const std::string& bytes, int level = 6);
// A zlib stream that needs a preset dictionary.
std::string DictionaryStream(const std::string& bytes, const std::string& dictionary);
// A length field and bytes, written exactly as given (negative length = stored).
std::string Record(int32_t length, const std::string& bytes);
std::string EntryRecord(const Entry& entry);
std::string BlockRecord(const std::string& text);

// ---- a whole package ----
enum class Sum { Computed, Any, Given };
enum class EndWords { Auto, Always, Never };

struct Recipe {
    std::string program;              // the bytes the package is appended to
    std::string settings;
    std::string update;
    std::string web;                  // a third block when not empty (or when webBlock is set)
    bool webBlock = false;
    std::vector<std::string> records; // entry records (EntryRecord, Record)
    uint32_t entryCount = UINT32_MAX; // UINT32_MAX: records.size()

    int blockCountByte = -1;          // -1: 2, or 3 with a web block
    uint8_t flags = 0, webInstaller = 0, confirmDownload = 0, createsAgent = 0, isAgent = 0;
    uint32_t space[9] = {};
    uint32_t magic = 0x4A3B2C1D;
    Sum sum = Sum::Computed;
    uint32_t givenSum = 0;
    uint32_t trailerLength = 74;      // bytes written (62: the older layout; more: a newer one)
    int64_t storedLength = -1;        // the length field as written; -1: trailerLength
    int64_t firstBlock = -1;          // -1: right after the program

    std::string signature;            // bytes after the package
    EndWords endWords = EndWords::Auto;   // Auto: set when a signature follows a PE program
    uint64_t endWordsValue = 0;       // 0: the real package end
};

std::string Build(const Recipe& recipe);

// The whole-file checksum as the format defines it, for a trailer of length bytes (at most 74 count).
uint32_t FormatChecksum(const std::string& file, uint32_t length);

// A minimal PE-looking program: "MZ", "PE" at 256, padded to size bytes (at least 512).
std::string PeProgram(size_t size);

} // namespace ompack
