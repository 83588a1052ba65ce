// The package appended to the runtime's program file: where it lies, its trailer, the
// whole-file checksum, the leading text blocks (settings, update and web descriptors),
// the records that follow them, and TGFileInfo, through which the rest of the runtime
// reads the package's flags, descriptors and settings.
//
// Layout: [program][block 1][block 2][block 3?][entries...][trailer][bytes after the package]
// All integers little-endian; a block is a u32 length and its text, an entry an i32 length
// L and abs(L) bytes (a zlib stream when L > 0, stored bytes otherwise).
#pragma once

#include "OmObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace om {

// ---- where the bytes come from ----
class PackageSource : public OmObject {
public:
    virtual int64_t Size() = 0;
    // Reads up to count bytes at offset: the number read, fewer at the end of the data and
    // 0 beyond it or before its start.
    virtual size_t ReadAt(int64_t offset, void* data, size_t count) = 0;
};

class MemorySource : public PackageSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
    size_t ReadAt(int64_t offset, void* data, size_t count) override;

private:
    std::string bytes_;
};

// Opens a file for reading, shared with other readers and writers; nullptr when it cannot.
std::unique_ptr<PackageSource> OpenPackageFile(const std::string& name);

// ---- the trailer ----
constexpr uint32_t kPackageMagic = 0x4A3B2C1D;
constexpr uint32_t kTrailerLength = 74;
// A checksum of this value (stored or computed) accepts any file.
constexpr uint32_t kAnyChecksum = 1234;
// Files larger than this are not summed: their checksum is kAnyChecksum.
constexpr int64_t kChecksumLimit = 51200;

// Offsets in the trailer record.
struct TrailerField {
    static constexpr size_t kFormat = 0, kBlockCount = 1, kFirstBlock = 4, kEntryCount = 8, kMagic = 12,
                            kChecksum = 16, kSpace = 28, kFlags = 65, kWebInstaller = 66,
                            kConfirmDownload = 67, kCreatesAgent = 68, kIsAgent = 69, kLength = 70;
};
// Bits of the flag byte.
enum TrailerFlag : uint8_t {
    kShowsDriveLine = 1 << 0,
    kMorePartsFollow = 1 << 1,
    kIsSpanSet = 1 << 2,
    kShowsTicker = 1 << 3,
    kDebugLogOn = 1 << 4,
};

struct PackageTrailer {
    uint8_t bytes[kTrailerLength] = {};

    uint32_t Word(size_t offset) const;
    void SetWord(size_t offset, uint32_t value);

    int BlockCount() const { return bytes[TrailerField::kBlockCount]; }
    uint32_t FirstBlock() const { return Word(TrailerField::kFirstBlock); }
    uint32_t EntryCount() const { return Word(TrailerField::kEntryCount); }
    uint32_t Magic() const { return Word(TrailerField::kMagic); }
    uint32_t Checksum() const { return Word(TrailerField::kChecksum); }
    // 0: bytes of the unpacked files; i = 1..8: on a drive with clusters of 512 << (i-1) or more.
    uint32_t Space(int i) const { return Word(TrailerField::kSpace + 4 * size_t(i)); }
    bool Flag(TrailerFlag flag) const { return (bytes[TrailerField::kFlags] & flag) != 0; }
    bool MorePartsFollow() const { return Flag(kMorePartsFollow); }
    uint32_t Length() const { return Word(TrailerField::kLength); }
};
static_assert(sizeof(PackageTrailer) == kTrailerLength, "the trailer record is a file format");

bool IsPeImage(PackageSource& file);
bool IsPeImage(const std::string& name);
// The package-end words of a program file: (u32 at 248) << 32 | (u32 at 252).
int64_t ReadPackageEnd(PackageSource& file);
int64_t ReadPackageEnd(const std::string& name);
int64_t PackageEndFromImage(const std::string& image);
// Where the package ends: at the package-end words of a PE image when they are set, else
// at the end of the file.
int64_t PackageEnd(PackageSource& file);

// Zero-fills the record, then reads the trailer before the package end. A stored length
// below 4 or reaching before the start of the file means no trailer (the record stays
// zero but for a block count of 2); the length field then holds the bytes taken (at most 74).
void ReadTrailer(PackageSource& file, PackageTrailer& trailer);
void ReadTrailer(const std::string& name, PackageTrailer& trailer);

// The whole-file checksum; length is the trailer length as ReadTrailer set it.
uint32_t PackageChecksum(PackageSource& file, uint32_t length);
uint32_t PackageChecksum(const std::string& name, uint32_t length);
bool ChecksumAccepted(uint32_t computed, uint32_t stored);

// ---- records after the trailer's first-block offset ----
struct PackageRecord {
    bool compressed = false;
    std::string bytes;
};
enum class RecordRead { Ok, End, Damaged };
// Reads the entry record at position when its length field lies before limit: Ok and the
// position after it; End when fewer than 4 bytes remain; Damaged when its length is
// impossible or runs past limit (position stays).
RecordRead ReadPackageRecord(PackageSource& file, int64_t& position, int64_t limit, PackageRecord& record);
// The unpacked payload of a record (raises EZLibError for a damaged stream).
std::string RecordPayload(const PackageRecord& record);

// ---- drive space ----
// Bytes per cluster of the drive of a path (its first three characters); 0 when unknown.
int ClusterSize(const std::string& path);
using ClusterSizeSource = int (*)(const std::string& path);
void SetClusterSizeSource(ClusterSizeSource source);   // nullptr: ClusterSize
double SpaceForCluster(const PackageTrailer& trailer, int clusterSize);

// ---- settings ----
struct SettingDefault {
    const char* key;
    const char* value;
};
extern const SettingDefault kSettingDefaults[];
extern const size_t kSettingDefaultCount;
// The built-in default of a settings key; empty for a key without one.
std::string DefaultSetting(const std::string& key);

constexpr char kSectionSeparator = '\x02';
constexpr char kPairSeparator = '\x01';
// The section for a language name ("*" when none fits); a lone section fits every name.
std::string FindLanguageSection(const std::string& settings, const std::string& name);
// The user's language name (from the system on Windows); tests may supply their own.
std::string PlatformLanguageName();
using LanguageNameSource = std::string (*)();
void SetLanguageNameSource(LanguageNameSource source);   // nullptr: PlatformLanguageName
// The language section is chosen once per process; tests start over with this.
void ForgetChosenLanguageSection();

#ifdef _WIN32
// Lets the window's messages through between inflate rounds; once, at start-up.
void InitPackageReader();
#endif

// ---- the package information ----
class TGFileInfo : public OmObject {
public:
    // A missing file or a wrong magic gives empty texts and zero flags.
    explicit TGFileInfo(const std::string& packageFile);
    explicit TGFileInfo(PackageSource& file);

    const PackageTrailer& Trailer() const { return trailer_; }
    const std::string& Settings() const { return settings_; }
    const std::string& UpdateDescriptor() const { return update_; }
    const std::string& WebDescriptor() const { return web_; }
    // Offset of the first file entry; 0 when the leading blocks could not be read whole.
    int64_t EntriesStart() const { return entriesStart_; }

    bool ShowsDriveLine() const { return trailer_.Flag(kShowsDriveLine); }
    bool IsSpanSet() const { return trailer_.Flag(kIsSpanSet); }
    bool ShowsTicker() const { return trailer_.Flag(kShowsTicker); }
    bool DebugLogOn() const { return trailer_.Flag(kDebugLogOn); }
    bool IsWebInstaller() const { return trailer_.bytes[TrailerField::kWebInstaller] != 0; }
    bool ConfirmDownload() const { return trailer_.bytes[TrailerField::kConfirmDownload] != 0; }
    bool CreatesAgent() const { return trailer_.bytes[TrailerField::kCreatesAgent] != 0; }
    bool IsAgent() const { return trailer_.bytes[TrailerField::kIsAgent] != 0; }

    std::string UpdateSource() const;
    std::string InfoFileName() const;
    std::string OriginalFileName() const;
    std::string AgentFileName() const;
    std::string UpdateToken(bool decode) const;
    bool UpdateHidden() const;

    std::string WebUrl() const;
    std::string WebFileName() const;
    bool WebAlwaysDownload() const;
    std::string WebToken(bool decode) const;
    std::string WebSize() const;
    static bool SameWebToken(const TGFileInfo& a, const TGFileInfo& b);

    std::string GetSetting(const std::string& key, const std::string& def) const;
    std::string GetSetting(const std::string& key) const;   // with its built-in default
    int GetCharset() const;
    int GetFontSize() const;
    std::string GetFontName() const;

    double SpaceNeeded(const std::string& path) const;

private:
    void Read(PackageSource& file);

    PackageTrailer trailer_;
    std::string settings_, update_, web_;
    int64_t entriesStart_ = 0;
};

} // namespace om
