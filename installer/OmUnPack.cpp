/*
 * Unpacks a package, possibly split over numbered part files, into a destination folder through an
 * ExtractHost that does all file, window and prompt work. ExtractPackage builds one Extraction
 * whose Run checks each part's trailer and checksum, then walks its length-prefixed records with
 * WalkPart. Entry reads each record, inflating it when compressed, into TakeData; TakeData splits
 * off the NUL-ended header for TakeHeader and writes the rest, and FinishEntry dates or reports
 * the file. Records up to the trailer's block count are skipped, and in part 1 their bytes become
 * the agent copy WriteAgent writes. The command from a starred entry name is handed back only when
 * every part and every file succeeded.
 */
#include "OmUnPack.h"

#include "OmSUB.h"
#include "OmUtils.h"
#include "ZLibOpen.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <zlib.h>

namespace om {

namespace {

// Counts failed entries over every extraction in the process; only the first shows an error box,
// until ForgetWriteFailures sets it back to zero.
int gWriteFailures = 0;

// An entry that must not be written: the whole package is refused.
class DamagedEntry : public OmError {
public:
    using OmError::OmError;
};

// The largest of the nine declared space values becomes the cap on inflated bytes; e.g. values 0,
// 4000 and 900 give 4000.
uint64_t DeclaredSpace(const PackageTrailer& trailer)
{
    uint64_t most = 0;
    for (int i = 0; i <= 8; ++i)
        most = std::max<uint64_t>(most, trailer.Space(i));
    return most;
}

// A tail longer than the text gives false before substr could be called with a bad offset.
bool EndsAnyCase(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && SameText(text.substr(text.size() - tail.size()), tail);
}

// One walk over a package.
class Extraction {
public:
    // progress is held by reference, so the Extraction must not outlive the caller's function
    // object; ExtractPackage uses it only as a temporary.
    Extraction(ExtractHost& host, const std::string& destination, const ExtractProgress& progress)
        : host_(host), destination_(destination), progress_(progress)
    {
    }

    void Run(const std::string& package, const std::string& agentName, bool& ok, const ExtractTexts& texts,
             bool forcePrompt, std::string& command);

private:
    // Returns false when the walk must stop (damage).
    bool WalkPart(PackageSource& file, const PackageTrailer& trailer, int part, int64_t size);
    bool Entry(PackageSource& file, int64_t start, int64_t length, bool compressed);
    void TakeHeader(const std::string& header);
    void TakeData(const char* data, size_t length);
    void FinishEntry();
    // Does nothing when no progress function was given; the other arguments are always fixed.
    void Progress(int kind, int64_t maximum)
    {
        if (progress_)
            progress_(kind, 0, maximum, 0, 1, std::string());
    }
    void WriteAgent(PackageSource& file, const std::string& package, const std::string& agentName);

    ExtractHost& host_;
    std::string destination_;
    const ExtractProgress& progress_;
    // Counts records over all parts, the leading blocks included, so entries begin after
    // BlockCount whatever part they lie in.
    int64_t counter_ = 0;
    // End offset of the last leading block in part 1; it stays -1 when that block is never
    // reached, and WriteAgent then writes nothing.
    int64_t leadingEnd_ = -1;
    // written_ totals the data bytes of every entry, skipped and failed ones included, and may
    // never pass budget_.
    uint64_t budget_ = 0, written_ = 0;
    // Upper case makes names that differ only in case count as one file.
    std::set<std::string> names_;   // written in this call, upper case
    std::string command_;
    bool writeFailed_ = false;      // some entry could not be written

    // The entry being written.
    std::string header_, path_, failure_;
    // skip_ marks an entry with an empty header whose data is counted but not written; failed_
    // keeps the first error in failure_ while the rest of the data is still read.
    bool headerDone_ = false, skip_ = false, failed_ = false;
    uint32_t date_ = 0;
    int64_t dataSize_ = 0;
    std::unique_ptr<ExtractOutput> out_;
};

void Extraction::TakeHeader(const std::string& header)
{
    headerDone_ = true;
    if (header.empty()) {
        skip_ = true;
        return;
    }
    if (header.find('*') != std::string::npos)
        command_ = header;
    std::string name = SUB::GetField(header, 0);
    date_ = static_cast<uint32_t>(TextToInt64(SUB::GetField(header, 1), 0));
    const size_t star = name.find('*');
    if (star != std::string::npos) {
        command_ = name;
        name.erase(star);
    }
    // A refused name is thrown here, before any path is built, and Entry's catch stops the whole
    // walk.
    if (!IsSafeEntryName(name))
        throw DamagedEntry("refused entry name \"" + name + "\"");
    name = ReplaceChar(name, '/', '\\');
    path_ = destination_ + "\\" + name;
    const size_t cut = FindLastSeparator(name, "\\");
    // Folders named in the entry are made first; if that fails the entry is marked failed and no
    // file is opened.
    if (cut != std::string::npos && !host_.CreateFolder(destination_ + "\\" + name.substr(0, cut))) {
        failed_ = true;
        failure_ = host_.LastErrorText();
        return;
    }
    // The first write of a name in this walk replaces what lay there; later entries of
    // that name append to it.
    const bool first = names_.insert(UpperCase(path_)).second;
    if (first)
        Progress(1, 0);
    // first true replaces an existing file, false appends to it.
    out_ = host_.OpenOutput(path_, first);
    if (!out_) {
        failed_ = true;
        failure_ = host_.LastErrorText();
    }
}

void Extraction::TakeData(const char* data, size_t length)
{
    // The header may span pieces, gathering in header_ until its NUL; the rest of that piece is
    // data. E.g. "a.txt", a NUL and 4 data bytes in a 10-byte piece give take 5 and leave length
    // 10 - 6 = 4.
    if (!headerDone_) {
        const char* nul = static_cast<const char*>(std::memchr(data, 0, length));
        const size_t take = nul ? size_t(nul - data) : length;
        // A header is a name and a date: one far longer can name no file.
        if (header_.size() + take > kExtractReadPiece)
            throw DamagedEntry("entry header without end");
        header_.append(data, take);
        if (!nul)
            return;
        TakeHeader(header_);
        data = nul + 1;
        length -= take + 1;
    }
    // Counting every data byte here keeps a package from inflating past the space its trailers
    // declare.
    written_ += length;
    if (written_ > budget_)
        throw DamagedEntry("entries inflate beyond the space the package declares");
    if (skip_ || length == 0)
        return;
    dataSize_ += int64_t(length);
    // After a failure the data is still consumed so the stream stays in step, but nothing more is
    // written.
    if (!failed_ && !out_->Write(data, length)) {
        failed_ = true;
        failure_ = host_.LastErrorText();
    }
}

void Extraction::FinishEntry()
{
    out_.reset();
    // An entry whose header never ended, or was empty, opened no file and has nothing to finish.
    if (skip_ || !headerDone_)
        return;
    if (!failed_) {
        if (date_ != 0)
            host_.SetFileDate(path_, date_);
        return;
    }
    // A failed entry withholds the command at the end of Run.
    writeFailed_ = true;
    if (gWriteFailures++ == 0)
        host_.ErrorBox(path_ + "<P><P>Unable to save Extracted File!<P><P>" +
                       WriteFailureDetails(failure_, dataSize_, host_.FileSize(path_), host_.FreeBytes(path_)));
}

bool Extraction::Entry(PackageSource& file, int64_t start, int64_t length, bool compressed)
{
    // One Extraction handles every entry in turn, so the per-entry state is cleared here.
    header_.clear();
    path_.clear();
    failure_.clear();
    headerDone_ = skip_ = failed_ = false;
    date_ = 0;
    dataSize_ = 0;
    std::string piece;
    try {
        StreamInflater inflater;
        for (int64_t done = 0; done < length;) {
            piece.resize(size_t(std::min<int64_t>(length - done, kExtractReadPiece)));
            const size_t got = file.ReadAt(start + done, &piece[0], piece.size());
            // A short read just advances by what came; only a zero read means the record runs past
            // the data.
            if (got == 0)
                throw DamagedEntry("record runs past the end of its part");
            done += int64_t(got);
            if (compressed)
                inflater.Feed(piece.data(), got, [this](const char* d, size_t n) { TakeData(d, n); });
            else
                TakeData(piece.data(), got);
            host_.Pump();
        }
        // A compressed stream that stops before its end is reported as a zlib buffer error.
        if (compressed && !inflater.Finished())
            throw EZLibError(Z_BUF_ERROR, ZlibErrorText(Z_BUF_ERROR));
    } catch (const OmError& e) {
        // zlib's complaint or a refused entry: its partial file goes.
        out_.reset();
        // path_ is empty when the header had not ended, so there is no file to remove.
        if (!path_.empty())
            host_.RemoveFile(path_);
        host_.Trace(" Damaged entry " + std::to_string(counter_) + " \"" + path_ + "\": " + e.Message());
        return false;
    }
    FinishEntry();
    return true;
}

bool Extraction::WalkPart(PackageSource& file, const PackageTrailer& trailer, int part, int64_t size)
{
    int64_t position = trailer.FirstBlock();
    // Every record lies before the trailer; the walk tests before each read.
    const int64_t limit = size - int64_t(trailer.Length());
    // With size 1000, trailer length 40 and position 100, a record may hold at most 1000 - 40 -
    // 100 - 4 = 856 bytes.
    while (size - position > int64_t(kTrailerLength)) {
        host_.Pump();
        uint8_t word[4] = {};
        if (position < 0 || file.ReadAt(position, word, 4) != 4) {
            host_.Trace(" Damaged record at " + std::to_string(position));
            return false;
        }
        // The little-endian length word is signed: positive means compressed, negative means
        // stored as is; e.g. bytes 0A 00 00 00 give a 10-byte compressed record.
        const int32_t stored = int32_t(uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 |
                                       uint32_t(word[3]) << 24);
        const int64_t length = stored < 0 ? -int64_t(stored) : stored;
        // INT32_MIN is refused along with any length that would overrun limit.
        if (stored == INT32_MIN || length > limit - position - 4) {
            host_.Trace(" Damaged record at " + std::to_string(position) + ": length " + std::to_string(stored));
            return false;
        }
        const int64_t start = position + 4;
        position = start + length;
        ++counter_;
        if (counter_ == trailer.BlockCount() && part == 1)
            leadingEnd_ = position;
        // Records up to BlockCount are skipped; only later records are entries.
        if (counter_ > trailer.BlockCount() && !Entry(file, start, length, stored > 0))
            return false;
    }
    return true;
}

void Extraction::WriteAgent(PackageSource& file, const std::string& package, const std::string& agentName)
{
    // Only the file-name part of agentName is used, and only for packages ending in .exe or
    // .exe.001.
    const size_t cut = FindLastSeparator(agentName, "\\/");
    const std::string name = cut == std::string::npos ? agentName : agentName.substr(cut + 1);
    if (name.empty() || !(EndsAnyCase(package, ".exe") || EndsAnyCase(package, ".exe.001")))
        return;
    // The copy must reach past byte 255, since bytes 252 to 255 are cleared below.
    if (!IsSafeFileName(name) || leadingEnd_ < 256) {
        host_.Trace(" No AU-Agent written: " + name);
        return;
    }
    PackageTrailer trailer;
    // The trailer is reread, then marked as an agent's and given a bare trailer's length before it
    // is appended to the copy.
    ReadTrailer(file, trailer);
    std::string image(size_t(leadingEnd_), '\0');
    if (file.ReadAt(0, &image[0], image.size()) != image.size())
        return;
    // The copy ends where the package's files begin: its package end is its file end.
    for (int i = 0; i < 4; ++i)
        image[252 + i] = 0;
    trailer.bytes[TrailerField::kIsAgent] = 1;
    trailer.SetWord(TrailerField::kLength, kTrailerLength);
    image.append(reinterpret_cast<const char*>(trailer.bytes), kTrailerLength);
    const std::string path = destination_ + "\\" + name;
    host_.WriteNewFile(path, image, package);
    host_.Trace(" New AU-Agent: " + path);
}

void Extraction::Run(const std::string& package, const std::string& agentName, bool& ok, const ExtractTexts& texts,
                     bool forcePrompt, std::string& command)
{
    const int64_t started = host_.NowMs();
    std::string base = package;
    // For "setup.exe.001" the base is "setup.exe" and part 2 is sought as "setup.exe.002"; without
    // the suffix the base is the package name itself.
    if (EndsWith(".001", package))
        base.erase(base.size() - 4);
    std::string partPath = package;
    int part = 1;
    bool carryOn = true, damaged = false;
    ok = false;
    command.clear();
    Progress(0, 0);
    for (;;) {
        PackageTrailer trailer;
        // A missing part ends the loop; when it is part 1, ok stays false.
        const std::unique_ptr<PackageSource> file = host_.FileExists(partPath) ? host_.OpenPart(partPath) : nullptr;
        if (!file)
            break;
        ReadTrailer(*file, trailer);
        if (part == 1)
            host_.Trace("FileInfo.FilesCount=" + std::to_string(trailer.EntryCount()));
        // A part that fails its checksum ends the run with ok false.
        ok = ChecksumAccepted(PackageChecksum(*file, trailer.Length()), trailer.Checksum());
        if (!ok)
            break;
        const int64_t size = PackageEnd(*file);
        host_.Trace("FileLen=" + std::to_string(size));
        if (trailer.Magic() == kPackageMagic) {
            // Each part can only raise the budget; if no part declares any space, a fixed cap
            // applies.
            budget_ = std::max(budget_, DeclaredSpace(trailer));
            if (budget_ == 0)
                budget_ = kUndeclaredSpaceCap;
            if (part == 1) {
                Progress(0, trailer.EntryCount());
                // A folder that cannot be made is reported but the walk goes on, so its entries
                // fail one by one.
                if (!host_.CreateFolder(destination_))
                    host_.ErrorBox(destination_ + "<P><P>Unable to create Directory!<P><P>" + host_.LastErrorText());
            }
            if (!WalkPart(*file, trailer, part, size)) {
                damaged = true;
                break;
            }
            if (part == 1 && !agentName.empty())
                WriteAgent(*file, package, agentName);
        } else if (part > 1) {
            // A later part without its trailer was cut short: the files it held are lost.
            host_.Trace(" Damaged part " + partPath);
            damaged = true;
            break;
        }
        if (!trailer.MorePartsFollow())
            break;
        host_.SuppressAutoPlay();
        ++part;
        partPath = base + "." + ZeroPad(part, 3);
        // The user is asked until the part appears or they cancel; forcePrompt asks even when the
        // file is already there.
        if (forcePrompt || !host_.FileExists(partPath)) {
            host_.EjectIfCd(partPath);
            do {
                carryOn = host_.OkCancel(ReplaceTextAnyCase(texts.diskPrompt, "<DISK_NUM>", std::to_string(part)),
                                         texts.promptCaption, texts.charset, texts.buttons);
                host_.Wait(500);
            } while (carryOn && !host_.FileExists(partPath));
        }
        Progress(1, 0);
        if (!carryOn)
            break;
    }
    // Damage overrides a checksum that passed.
    if (damaged)
        ok = false;
    // Nothing may start from a folder that misses files.
    if (ok && carryOn && !writeFailed_)
        command = command_;
    host_.Trace("UnCompressTime: " + std::to_string(host_.NowMs() - started) + " MS");
    host_.Trace("");
    host_.Wait(500);
}

} // namespace

// E.g. "docs/a.txt" checks "docs", then "a.txt"; one refused part refuses the whole name.
bool IsSafeEntryName(const std::string& name)
{
    // Each folder on the way and the file itself are names of their own.
    for (size_t start = 0;;) {
        const size_t end = FindSeparator(name, "\\/", start);
        if (!IsSafeFileName(name.substr(start, end == std::string::npos ? std::string::npos : end - start)))
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// Builds the detail lines of the save-failure box in the box's <P> and <T> markup.
std::string WriteFailureDetails(const std::string& errorText, int64_t dataSize, int64_t fileSize, int64_t freeBytes)
{
    return errorText + "<P>" + "  Data Size: <T>" + std::to_string(dataSize) + " Bytes<P>" +
           "  File Size:  <T>" + std::to_string(fileSize) + " Bytes<P>" + "  Bytes Free: <T>" +
           std::to_string(freeBytes) + " Bytes";
}

// Lets the next failed entry show its error box again.
void ForgetWriteFailures()
{
    gWriteFailures = 0;
}

// ok and command are outputs; command stays empty unless the whole run succeeded.
void ExtractPackage(ExtractHost& host, const std::string& package, const std::string& destination,
                    const std::string& agentName, bool& ok, const ExtractProgress& progress,
                    const ExtractTexts& texts, bool forcePrompt, std::string& command)
{
    Extraction(host, destination, progress).Run(package, agentName, ok, texts, forcePrompt, command);
}

} // namespace om
