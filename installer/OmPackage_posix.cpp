// The package reader's platform side for the native build, where the runtime's logic is
// tested: files through POSIX calls, no user language (the English section serves).
#include "OmPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace om {

namespace {

class PosixFile : public PackageSource {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { close(fd_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    int64_t Size() override
    {
        struct stat st;
        return fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    }
    size_t ReadAt(int64_t offset, void* data, size_t count) override
    {
        if (offset < 0)
            return 0;
        size_t done = 0;
        while (done < count) {
            const ssize_t got = pread(fd_, static_cast<char*>(data) + done, count - done, offset + off_t(done));
            if (got <= 0)
                break;
            done += size_t(got);
        }
        return done;
    }

private:
    int fd_;
};

} // namespace

std::unique_ptr<PackageSource> OpenPackageFile(const std::string& name)
{
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<PosixFile>(fd);
}

int ClusterSize(const std::string& path)
{
    struct statvfs vfs;
    return statvfs(path.c_str(), &vfs) == 0 ? static_cast<int>(vfs.f_frsize) : 0;
}

std::string PlatformLanguageName()
{
    return "English";
}

} // namespace om
