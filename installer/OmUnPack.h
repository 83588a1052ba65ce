// Extraction: walks the file entries of a package (one file or a set of numbered span
// parts) and writes them into a folder, reports progress, returns the command entry and,
// when asked, writes the auto-update agent program beside the files.
//
// The walk is the same everywhere; what it needs of the system (files, boxes, the message
// pump, the clock) it reaches through ExtractHost. OmUnPackWin.h gives the Windows host.
#pragma once

#include "OmPackage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace om {

// Progress: kind 0 sets the bar to 0..maximum at position with step; kind 1 steps it.
// The spare arguments are always 0 and empty.
using ExtractProgress =
    std::function<void(int kind, int spare, int64_t maximum, int64_t position, int step, const std::string& spareText)>;

class ExtractOutput : public OmObject {
public:
    // Destroying it closes the file.
    virtual bool Write(const char* data, size_t length) = 0;
};

class ExtractHost : public OmObject {
public:
    virtual std::unique_ptr<PackageSource> OpenPart(const std::string& path) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    // Creates a folder and its missing parents; false when it cannot.
    virtual bool CreateFolder(const std::string& path) = 0;
    // Opens a file for writing: emptied first when replace is set, else appended to.
    virtual std::unique_ptr<ExtractOutput> OpenOutput(const std::string& path, bool replace) = 0;
    virtual void RemoveFile(const std::string& path) = 0;
    virtual void SetFileDate(const std::string& path, uint32_t dosDateTime) = 0;
    // Writes a whole new file carrying the modification time of another.
    virtual bool WriteNewFile(const std::string& path, const std::string& bytes, const std::string& timeOf) = 0;
    // The system's text for the last failure.
    virtual std::string LastErrorText() = 0;
    virtual int64_t FileSize(const std::string& path) = 0;
    virtual int64_t FreeBytes(const std::string& path) = 0;
    virtual void ErrorBox(const std::string& text) = 0;
    virtual bool OkCancel(const std::string& text, const std::string& caption, int charset,
                          const std::string& buttons) = 0;
    virtual void Pump() = 0;
    virtual void Wait(unsigned ms) = 0;   // pumping messages
    virtual int64_t NowMs() = 0;
    virtual void EjectIfCd(const std::string& path) = 0;
    virtual void SuppressAutoPlay() = 0;
    virtual void Trace(const std::string& line) = 0;
};

struct ExtractTexts {
    std::string diskPrompt;      // with "<DISK_NUM>"
    std::string promptCaption;
    std::string buttons;
    int charset = 0;
};

// Reads are made in pieces of this size, with the message pump between them.
constexpr size_t kExtractReadPiece = 65536;
// What an entry may inflate to when the package declares no space for its files.
constexpr uint64_t kUndeclaredSpaceCap = UINT32_MAX;

// ok: the package passed its checksum and no entry was damaged or hostile. command: the
// "name*arguments" of the marked entry; empty when there is none, a disk prompt was
// cancelled, a file could not be written or ok is false (nothing may be started then).
void ExtractPackage(ExtractHost& host, const std::string& package, const std::string& destination,
                    const std::string& agentName, bool& ok, const ExtractProgress& progress,
                    const ExtractTexts& texts, bool forcePrompt, std::string& command);

// A relative entry name that stays inside the destination folder: every segment between
// its slashes or backslashes passes IsSafeFileName (so no "..", root, drive, stream, device
// or empty segment).
bool IsSafeEntryName(const std::string& name);

std::string WriteFailureDetails(const std::string& errorText, int64_t dataSize, int64_t fileSize,
                                int64_t freeBytes);

// The "Unable to save Extracted File!" box shows once per process; tests start over.
void ForgetWriteFailures();

} // namespace om
