// The package reader's Windows side: the program file read shared (it is running), the
// drive's cluster size, the user's language, and the message pump between inflate rounds.
#include "OmPackage.h"

#include "OmUtilsWin.h"
#include "ZLibOpen.h"
#include "SLangId.h"

#include <windows.h>

#include <algorithm>

namespace om {

namespace {

// Owns the handle and closes it on destruction; copying is deleted, so it is closed only once.
class Win32File : public PackageSource {
public:
    explicit Win32File(HANDLE handle) : handle_(handle) {}
    ~Win32File() override { CloseHandle(handle_); }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    int64_t Size() override
    {
        LARGE_INTEGER size;
        return GetFileSizeEx(handle_, &size) ? size.QuadPart : 0;
    }
    size_t ReadAt(int64_t offset, void* data, size_t count) override
    {
        if (offset < 0)
            return 0;
        size_t done = 0;
        while (done < count) {
            // Each call gives its offset in an OVERLAPPED, so reads are positional and do not rely
            // on a shared file pointer.
            OVERLAPPED at{};
            const uint64_t from = uint64_t(offset) + done;
            at.Offset = static_cast<DWORD>(from);
            at.OffsetHigh = static_cast<DWORD>(from >> 32);
            // Each piece is capped at 1 << 26 bytes so that its count fits the DWORD that ReadFile
            // takes.
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 26));
            DWORD got = 0;
            // A failed or empty read ends the loop; the bytes read so far are returned.
            if (!ReadFile(handle_, static_cast<char*>(data) + done, piece, &got, &at) || got == 0)
                break;
            done += got;
        }
        return done;
    }

private:
    HANDLE handle_;
};

void PumpBetweenRounds()
{
    PumpMessages(0);
}

} // namespace

std::unique_ptr<PackageSource> OpenPackageFile(const std::string& name)
{
    // Sharing reads, writes and deletes lets the running program open its own file.
    const HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<Win32File>(handle);
}

int ClusterSize(const std::string& path)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    // The first three characters name the drive root, such as "C:\".
    if (!GetDiskFreeSpaceA(path.substr(0, 3).c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return 0;
    // Example: 8 sectors of 512 bytes give 4096.
    return static_cast<int>(sectorsPerCluster * bytesPerSector);
}

std::string PlatformLanguageName()
{
    return UserLanguageName();
}

void InitPackageReader()
{
    // Makes the inflate code call PumpMessages(0) between rounds.
    SetInflatePump(PumpBetweenRounds);
}

} // namespace om
