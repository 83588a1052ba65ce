// File helpers: reading and writing whole texts (chunked with progress for large data),
// sizes and free space, searches, deleting by mask and whole trees, and the batch file
// that removes the runtime after it ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace om {

// Progress of long file work: operation (0 = range and position of a write, 1 = a
// subdirectory is about to go), range, position, step; setting abort stops the work.
using FileProgress = std::function<void(int operation, int64_t range, int64_t position, int step, bool& abort)>;

// "C:\dir" for "C:\dir\file"; "D:\" for a bare letter or when letterOnly is set.
std::string DriveRoot(const std::string& path, bool letterOnly);

// Chunk size for a chunked write of length bytes.
size_t WriteChunkSize(size_t length);
// Writes text chunk by chunk through write (which returns the bytes it wrote), reporting
// progress; stops when a write writes nothing or progress sets abort. Returns bytes written.
size_t ChunkedWrite(const std::string& text, const FileProgress& progress,
                    const std::function<size_t(const char*, size_t)>& write);

// The self-deleting batch file. It retries deleting the program until it is gone, but
// at most maxTries times about a second apart, so it always ends.
constexpr int kSelfDeleteTries = 120;
std::string SelfDeleteBatchText(const std::string& batch, const std::string& program,
                                const std::string& directory, bool quoted, bool removeDirectory,
                                int maxTries = kSelfDeleteTries);

#ifdef _WIN32
int64_t SeekFile64(void* handle, unsigned origin, int64_t distance);
int64_t FileSize64(const std::string& path);
uint64_t HandleSize64(void* handle);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
void ReadFileText(const std::string& path, int32_t most, bool trim, std::string& text, int64_t offset = 0);
bool WriteFileText(const std::string& path, const std::string& text, uint32_t dosDate = 0, bool append = false,
                   const FileProgress& progress = nullptr);
bool AppendFileText(const std::string& path, const std::string& text, bool withLineEnd, uint32_t dosDate = 0);
bool SetFileDosDate(const std::string& path, uint32_t dosDate);
double FreeSpace(const std::string& path);
bool FindFileInTree(const std::string& directory, const std::string& name, std::string& found);
bool FindFileOnDrives(const std::string& name, int driveType, std::string& found);
bool FindDirInTree(const std::string& directory, const std::string& name, std::string& found);
bool FindDirOnDrives(const std::string& name, int driveType, std::string& found);
void SetSearchStop(bool stop);
bool DeleteByMask(const std::string& mask, bool clearAttributes);
bool DeleteTree(const std::string& directory, bool clearAttributes, const FileProgress& progress = nullptr);
// Writes the batch beside the temporary files and starts it hidden.
void SelfDeleteBatch(bool removeDirectory, bool shortNames);
// The same for a given program file (the running program's in SelfDeleteBatch); returns
// the batch path, empty when it could not be written.
std::string StartDeleteBatch(const std::string& program, bool removeDirectory, bool shortNames,
                             int maxTries = kSelfDeleteTries);
bool EjectCd(const std::string& path);
#endif

} // namespace om
