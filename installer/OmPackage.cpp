/*
 * Reads the package appended to a program file. PackageEnd finds where it stops: at the PE end
 * words when they are set, otherwise at the file's size. The trailer is read backwards from that
 * end through its own stored length. TGFileInfo reads the trailer, rejects any without the magic,
 * then reads two or three length-prefixed text blocks from the trailer's first-block offset and
 * records where the file entries begin; ReadPackageRecord and RecordPayload then walk those
 * entries. Settings lookups share one process-wide language section, chosen on the first lookup,
 * so SetLanguageNameSource must be called before it, or ForgetChosenLanguageSection afterwards.
 */
#include "OmPackage.h"

#include "OmSUB.h"
#include "OmScramble.h"
#include "OmUtils.h"
#include "ZLibOpen.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <utility>

namespace om {

namespace {

// Only a file with "PE" at exactly this offset, after "MZ" at 0, counts as a program image.
constexpr int64_t kPeHeaderOffset = 256;
// The 64-bit package end is split into a high word here and a low word at 252.
constexpr int64_t kEndHighOffset = 248;
constexpr int64_t kEndLowOffset = 252;
// A program file whose end words are set is summed from here on.
constexpr int64_t kSignedSumStart = 512;
// Chunk size of the checksum's reads; a short chunk ends the sum.
constexpr size_t kSumBlock = 4096;

uint32_t LoadLE32(const uint8_t* p)
{
    // Little-endian: the bytes 01 02 00 00 give 0x0201 = 513.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A u32 at offset; the bytes that cannot be read count as zero.
uint32_t ReadWord(PackageSource& file, int64_t offset)
{
    // Zero-filled so that a short read near the end leaves its missing bytes as zero.
    uint8_t bytes[4] = {};
    file.ReadAt(offset, bytes, sizeof bytes);
    return LoadLE32(bytes);
}

bool HasBytes(PackageSource& file, int64_t offset, const char* expected)
{
    char bytes[2] = {};
    // Fewer than two bytes read, as at a short file's end, never matches.
    return file.ReadAt(offset, bytes, 2) == 2 && std::memcmp(bytes, expected, 2) == 0;
}

// Reads count bytes at offset whole; false when the file holds fewer or no memory is left
// for them (a damaged length in a large file).
bool ReadExactly(PackageSource& file, int64_t offset, size_t count, std::string& out)
{
    // resize throws for a count the allocator cannot meet; out is then emptied, not left
    // half-sized.
    try {
        out.resize(count);
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
    size_t done = 0;
    while (done < count) {
        // ReadAt may return fewer bytes than asked, so the loop continues from where it stopped; a
        // 0 means the data ended early, and out keeps the partial bytes.
        const size_t got = file.ReadAt(offset + int64_t(done), &out[done], count - done);
        if (got == 0)
            return false;
        done += got;
    }
    return true;
}

// Opens name, applies use to it and returns its result, or none when the file cannot be opened.
// The return type is use's, so none must have that type. The file closes when the unique_ptr
// leaves scope after use returns.
template <typename Use>
auto WithFile(const std::string& name, Use use, decltype(use(std::declval<PackageSource&>())) none)
{
    const std::unique_ptr<PackageSource> file = OpenPackageFile(name);
    return file ? use(*file) : none;
}

// Process-wide; nullptr means the platform's ClusterSize is used.
ClusterSizeSource gClusterSource = nullptr;
LanguageNameSource gLanguageSource = nullptr;
// Cache of the chosen language section; an empty value means not chosen yet.
std::string gChosenSection;

const std::string& ChosenSection(const std::string& settings)
{
    // The section is chosen from the settings passed on the first call only. Later calls, even for
    // another package's settings, reuse it.
    if (gChosenSection.empty()) {
        const std::string name = gLanguageSource ? gLanguageSource() : PlatformLanguageName();
        std::string section = FindLanguageSection(settings, name);
        // When neither the user's language nor "English" has a section (and there is more than one
        // section), "*" is cached, and GetSetting then returns its defaults.
        if (section == "*")
            section = FindLanguageSection(settings, "English");
        gChosenSection = section;
    }
    return gChosenSection;
}

} // namespace

size_t MemorySource::ReadAt(int64_t offset, void* data, size_t count)
{
    // For example, with 10 bytes, offset 8 and count 4, this returns 2; any offset of 10 or more
    // returns 0.
    if (offset < 0 || offset >= Size())
        return 0;
    const size_t n = std::min(count, bytes_.size() - size_t(offset));
    std::memcpy(data, bytes_.data() + offset, n);
    return n;
}

// ---- trailer ----

uint32_t PackageTrailer::Word(size_t offset) const
{
    // offset + 4 must stay within the 74 bytes of the record.
    return LoadLE32(bytes + offset);
}

void PackageTrailer::SetWord(size_t offset, uint32_t value)
{
    // Low byte first, matching LoadLE32.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool IsPeImage(PackageSource& file)
{
    return HasBytes(file, 0, "MZ") && HasBytes(file, kPeHeaderOffset, "PE");
}

bool IsPeImage(const std::string& name)
{
    return WithFile(name, [](PackageSource& f) { return IsPeImage(f); }, false);
}

int64_t ReadPackageEnd(PackageSource& file)
{
    // For example, a high word of 0 and a low word of 0x1000 give an end of 4096. Words that
    // cannot be read count as zero.
    const uint64_t end = uint64_t(ReadWord(file, kEndHighOffset)) << 32 | ReadWord(file, kEndLowOffset);
    return static_cast<int64_t>(end);
}

int64_t ReadPackageEnd(const std::string& name)
{
    return WithFile(name, [](PackageSource& f) { return ReadPackageEnd(f); }, int64_t(0));
}

int64_t PackageEndFromImage(const std::string& image)
{
    // Same words as ReadPackageEnd, taken from an in-memory image; bytes past its size count as
    // zero.
    auto word = [&image](size_t offset) {
        uint8_t bytes[4] = {};
        for (size_t i = 0; i < 4 && offset + i < image.size(); ++i)
            bytes[i] = static_cast<uint8_t>(image[offset + i]);
        return LoadLE32(bytes);
    };
    return static_cast<int64_t>(uint64_t(word(kEndHighOffset)) << 32 | word(kEndLowOffset));
}

int64_t PackageEnd(PackageSource& file)
{
    if (IsPeImage(file)) {
        const int64_t end = ReadPackageEnd(file);
        // An unset end (0), or one whose top bit makes it negative, falls back to the file's size.
        if (end > 0)
            return end;
    }
    return file.Size();
}

void ReadTrailer(PackageSource& file, PackageTrailer& trailer)
{
    // Reset first, so every path that finds no trailer leaves a zero record.
    trailer = PackageTrailer{};
    const int64_t end = PackageEnd(file);
    // The trailer's own length is its last word, just before the end.
    const int64_t stored = ReadWord(file, end - 4);
    // Anything shorter than its own length field, or longer than what precedes the end,
    // is not a trailer (a damaged file must not make us read a huge count).
    if (stored >= 4 && stored <= end) {
        // A longer trailer is cut to its first 74 bytes. Example: stored 100 reads 70 bytes from
        // end − 100. Stored 30 reads 26 bytes and leaves the rest zero. The stored length word
        // itself is not copied; the length field gets the bytes taken.
        const uint32_t taken = static_cast<uint32_t>(std::min<int64_t>(kTrailerLength, stored));
        file.ReadAt(end - stored, trailer.bytes, taken - 4);
        trailer.SetWord(TrailerField::kLength, taken);
    }
    // A block count of 0, including the no-trailer case, is taken as 2.
    if (trailer.bytes[TrailerField::kBlockCount] == 0)
        trailer.bytes[TrailerField::kBlockCount] = 2;
}

void ReadTrailer(const std::string& name, PackageTrailer& trailer)
{
    // Unlike the PackageSource overload, a file that cannot be opened leaves the block count at 0.
    trailer = PackageTrailer{};
    const std::unique_ptr<PackageSource> file = OpenPackageFile(name);
    if (file)
        ReadTrailer(*file, trailer);
}

// ---- checksum ----

uint32_t PackageChecksum(PackageSource& file, uint32_t length)
{
    int64_t size = file.Size();
    // This test uses the whole file's size, before a PE end word replaces it.
    if (size > kChecksumLimit)
        return kAnyChecksum;
    // Only the low end word is used here: a signed image is summed up to that offset and from
    // kSignedSumStart on.
    const uint32_t endLow = IsPeImage(file) ? ReadWord(file, kEndLowOffset) : 0;
    if (endLow != 0)
        size = endLow;
    // remaining counts the bytes left to sum, excluding the trailer at the end.
    int64_t remaining = size - int64_t(length);
    int64_t offset = 0;
    if (endLow != 0) {
        remaining -= kSignedSumStart;
        offset = kSignedSumStart;
    }
    uint32_t sum = 0;
    uint8_t block[kSumBlock];
    for (;;) {
        // Reading carries on until a short chunk, even past size; words read after remaining falls
        // to 4 or below are read but not added.
        const size_t got = file.ReadAt(offset, block, sizeof block);
        offset += int64_t(got);
        for (size_t i = 0; i + 4 <= got; i += 4) {
            remaining -= 4;
            // Example: size 8192 and length 74 give remaining 8118. All 1024 words of the first
            // chunk are added, then 1004 of the second, when remaining reaches −74. Bytes of a
            // final partial word are never added.
            if (remaining > 4)
                sum += LoadLE32(block + i);
        }
        if (remaining > 4)
            sum += kAnyChecksum;
        if (got < sizeof block)
            break;
    }
    return sum;
}

uint32_t PackageChecksum(const std::string& name, uint32_t length)
{
    // A file that cannot be opened sums to 0.
    return WithFile(name, [length](PackageSource& f) { return PackageChecksum(f, length); }, uint32_t(0));
}

bool ChecksumAccepted(uint32_t computed, uint32_t stored)
{
    return computed == stored || computed == kAnyChecksum || stored == kAnyChecksum;
}

// ---- records ----

RecordRead ReadPackageRecord(PackageSource& file, int64_t& position, int64_t limit, PackageRecord& record)
{
    // A negative position, or fewer than 4 bytes before limit, ends the walk without a read.
    if (position < 0 || limit - position < 4)
        return RecordRead::End;
    const int32_t stored = static_cast<int32_t>(ReadWord(file, position));
    // INT32_MIN is rejected as Damaged.
    if (stored == INT32_MIN)
        return RecordRead::Damaged;
    // A stored 0 gives an empty, stored (not compressed) record read as Ok.
    const int64_t length = stored < 0 ? -int64_t(stored) : stored;
    // The length must fit both before limit and within the file.
    if (length > limit - position - 4 || length > file.Size() - position - 4)
        return RecordRead::Damaged;
    // On Damaged the position is unchanged, but record.bytes may already hold partial bytes.
    if (!ReadExactly(file, position + 4, size_t(length), record.bytes))
        return RecordRead::Damaged;
    record.compressed = stored > 0;
    // Example: at position 100, a stored −10 moves the position to 114.
    position += 4 + length;
    return RecordRead::Ok;
}

std::string RecordPayload(const PackageRecord& record)
{
    return record.compressed ? InflateText(record.bytes) : record.bytes;
}

// ---- drive space ----

void SetClusterSizeSource(ClusterSizeSource source)
{
    gClusterSource = source;
}

double SpaceForCluster(const PackageTrailer& trailer, int clusterSize)
{
    // Each threshold that the cluster meets overrides the one before, so the highest wins.
    // Example: 4096 meets 512, 1024, 2048 and 4096, giving Space(4). 0 (unknown) keeps Space(0).
    // Anything from 65536 up gives Space(8).
    uint32_t result = trailer.Space(0);
    for (int i = 1; i <= 8; ++i)
        if (int64_t(clusterSize) >= int64_t(512) << (i - 1))
            result = trailer.Space(i);
    return result;
}

// ---- settings ----

const SettingDefault kSettingDefaults[] = {
    {"Charset", "0"},
    {"FontSize", "8"},
    {"FontName", "Tahoma"},
    {"s0", "Ombrel Installation Suite"},
    {"s1", "Extracting Files..."},
    {"s2", "Ombrel will extract files to your Temp Drive (<DRIVE>)<P>"},
    {"s3", "Limited Free Space on your Temp Drive! (<DRIVE>)<P>"},
    {"s4", "<P>Estimated space required on your Temp drive is: <T>  <SPACE_REQ> MB<P>"},
    {"s5", "Free space available on your Temp drive is: <T>  <SPACE_AVAIL> MB<P>"},
    {"s6", "<P>Continue with Setup?<P>"},
    {"s7", "Bad CRC!<P>This indicates that your setup file might be corrupted..."},
    {"s8", "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue"},
    {"s10", "Downloading File..."},
    {"s11", "<b>INTERNET DOWNLOAD</b><p><p>Ombrel will download the Setup File from the Internet...<p>"
            "Please make sure your Internet connection is properly set.<p><p>Continue with Setup?<p><P>"
            "Size: <SIZE> MB<P>"},
    {"s12", "No valid Internet Connection.<p>Can not Download File!"},
    {"BtnText", "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|"},
    {"Attention", "Attention"},
    {"Confirm", "Confirm"},
    {"Error", "Error"},
};
// Entry count of the table.
const size_t kSettingDefaultCount = sizeof kSettingDefaults / sizeof kSettingDefaults[0];

std::string DefaultSetting(const std::string& key)
{
    // Linear search; the first entry with the key wins.
    for (size_t i = 0; i < kSettingDefaultCount; ++i)
        if (key == kSettingDefaults[i].key)
            return kSettingDefaults[i].value;
    return "";
}

std::string FindLanguageSection(const std::string& settings, const std::string& name)
{
    // Each section's field 0 is its language name, compared after trimming both sides; the first
    // match wins.
    const SUB::Items sections = SUB::Fields(settings);
    const std::string wanted = Trim(name);
    for (const std::string& section : sections)
        if (SameText(Trim(SUB::GetField(section, 0)), wanted))
            return section;
    // Without a match, a lone section still serves; otherwise "*".
    return sections.size() == 1 ? sections.front() : "*";
}

void SetLanguageNameSource(LanguageNameSource source)
{
    gLanguageSource = source;
}

void ForgetChosenLanguageSection()
{
    gChosenSection.clear();
}

// ---- TGFileInfo ----

TGFileInfo::TGFileInfo(const std::string& packageFile)
{
    // A file that cannot be opened leaves a zero trailer, with block count 0, empty texts and
    // entry start 0.
    const std::unique_ptr<PackageSource> file = OpenPackageFile(packageFile);
    if (file)
        Read(*file);
}

TGFileInfo::TGFileInfo(PackageSource& file)
{
    Read(file);
}

void TGFileInfo::Read(PackageSource& file)
{
    ReadTrailer(file, trailer_);
    if (trailer_.Magic() != kPackageMagic) {
        // Whatever bytes end a program without a package are no flags.
        trailer_ = PackageTrailer{};
        return;
    }
    // The package end bounds every block length.
    const int64_t end = PackageEnd(file);
    int64_t position = trailer_.FirstBlock();
    std::string* blocks[] = {&settings_, &update_, &web_};
    // Only a block count above 2 reads the third (web) block; otherwise web_ stays empty.
    const int count = trailer_.BlockCount() > 2 ? 3 : 2;
    for (int i = 0; i < count; ++i) {
        // Stopping early keeps the blocks already read and leaves entriesStart_ at 0.
        if (end - position < 4)
            return;
        // An unsigned length, widened so it is never negative.
        const int64_t length = ReadWord(file, position);
        // A damaged length must not ask for more than the file can hold.
        if (length > end - position - 4 || !ReadExactly(file, position + 4, size_t(length), *blocks[i])) {
            // Only the block that failed is cleared; earlier blocks stay.
            blocks[i]->clear();
            return;
        }
        position += 4 + length;
    }
    // Set only once every block has been read whole.
    entriesStart_ = position;
}

std::string TGFileInfo::UpdateSource() const
{
    return SUB::GetField(update_, 0);
}

std::string TGFileInfo::InfoFileName() const
{
    // Field 1 of the update descriptor may be a path; only its file name is kept.
    return FileNameOf(SUB::GetField(update_, 1));
}

std::string TGFileInfo::OriginalFileName() const
{
    const std::string name = InfoFileName();
    // The text before the first dot plus ".original": "pkg.inf" gives "pkg.original", and a name
    // with no dot keeps all of it.
    return name.substr(0, name.find('.')) + ".original";
}

std::string TGFileInfo::AgentFileName() const
{
    return SUB::GetField(update_, 2);
}

std::string TGFileInfo::UpdateToken(bool decode) const
{
    const std::string stored = SUB::GetField(update_, 3);
    // Field 3, returned as stored unless decode is set.
    return decode ? DecodeToken(stored) : stored;
}

bool TGFileInfo::UpdateHidden() const
{
    // Only exactly "1" counts as set; the same holds for WebAlwaysDownload.
    return SUB::GetField(update_, 4) == "1";
}

std::string TGFileInfo::WebUrl() const
{
    return SUB::GetField(web_, 0);
}

std::string TGFileInfo::WebFileName() const
{
    return SUB::GetField(web_, 1);
}

bool TGFileInfo::WebAlwaysDownload() const
{
    return SUB::GetField(web_, 2) == "1";
}

std::string TGFileInfo::WebToken(bool decode) const
{
    const std::string stored = SUB::GetField(web_, 3);
    return decode ? DecodeToken(stored) : stored;
}

std::string TGFileInfo::WebSize() const
{
    return SUB::GetField(web_, 4);
}

bool TGFileInfo::SameWebToken(const TGFileInfo& a, const TGFileInfo& b)
{
    // Compares the decoded tokens, not the stored texts.
    return a.WebToken(true) == b.WebToken(true);
}

std::string TGFileInfo::GetSetting(const std::string& key, const std::string& def) const
{
    const std::string& section = ChosenSection(settings_);
    // A length of 1 or less covers the "*" of no section; def is returned without a lookup.
    if (section.size() <= 1)
        return def;
    return SUB::GetKeyValue(section, key, true, true, "", def);
}

std::string TGFileInfo::GetSetting(const std::string& key) const
{
    // The built-in table supplies the default, or empty for an unknown key.
    return GetSetting(key, DefaultSetting(key));
}

int TGFileInfo::GetCharset() const
{
    // A missing key gives "0", and text that cannot be converted gives 0.
    return static_cast<int>(TextToInt64(GetSetting("Charset", "0"), 0));
}

int TGFileInfo::GetFontSize() const
{
    return static_cast<int>(TextToInt64(GetSetting("FontSize", "8"), 8));
}

std::string TGFileInfo::GetFontName() const
{
    return GetSetting("FontName", "Tahoma");
}

double TGFileInfo::SpaceNeeded(const std::string& path) const
{
    // An installed cluster source replaces ClusterSize for every call.
    return SpaceForCluster(trailer_, (gClusterSource ? gClusterSource : ClusterSize)(path));
}

} // namespace om
