// Inflate throughput of the package reader beside plain zlib on the same streams.
//   om_inflate_bench make FILE [MB]   write a package of about MB megabytes of mixed entries
//   om_inflate_bench compare FILE     the four below, entry by entry, and their ratios
//   om_inflate_bench reader FILE      inflate every entry as the runtime does (whole, in memory)
//   om_inflate_bench zlib FILE        inflate the same streams with bare zlib into a small buffer
//   om_inflate_bench whole FILE       the same, each stream whole into fresh memory of its size
//   om_inflate_bench grow FILE        the same, each stream whole into memory that doubles as
//                                     it fills (the output size is not known beforehand)
// The single modes print: mode, unpacked MB, seconds, MB/s, peak resident MB.
// Extraction into files:
//   om_inflate_bench make-large FILE [MB]  one compressible and one incompressible entry of MB each
//   om_inflate_bench extract FILE DIR      extract it as the runtime does, into DIR
//   om_inflate_bench zlibfile FILE DIR     bare zlib: each stream, read in 64 KiB pieces,
//                                          inflated into a file of DIR
// Both write files alike: each piece that arrives goes to the file in one write() (no stdio
// buffer between), and folders are made with mkdir(), so the timed region holds no process start.
#include "OmPackage.h"
#include "OmUnPack.h"
#include "ZLibOpen.h"
#include "PackageWriter.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

std::string MixedData(size_t size, int kind, uint32_t seed)
{
    static const char* const kWords[] = {"install ", "package ", "Setup ", "file ", "\r\n", "version 2.1 ", "= ", "ombrel "};
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        switch (kind) {
        case 0:   // text
            out[i] = kWords[(seed >> 29) & 7][i % 3];
            break;
        case 1:   // noise (incompressible)
            out[i] = static_cast<char>(seed >> 24);
            break;
        case 2:   // program-like: runs and small values
            out[i] = (seed >> 28) < 6 ? 0 : static_cast<char>((seed >> 24) & 0x3F);
            break;
        default:  // zeros
            break;
        }
    }
    return out;
}

double PeakMB()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

int Make(const char* path, size_t megabytes)
{
    ompack::Recipe recipe;
    recipe.settings = ompack::SettingsText({{"English", {{"s0", "Benchmark"}}}});
    recipe.update = "|||||";
    size_t total = 0;
    for (int i = 0; total < megabytes << 20; ++i) {
        const size_t size = size_t(64) << 10 << (i % 7);   // 64 KiB ... 4 MiB
        ompack::Entry entry{"file" + std::to_string(i), false, "", 0, MixedData(size, i % 4, uint32_t(i)), i % 9 == 8};
        recipe.records.push_back(ompack::EntryRecord(entry));
        total += size;
    }
    const std::string file = ompack::Build(recipe);
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
    std::printf("package %s: %zu entries, %.1f MB unpacked, %.1f MB packed\n", path, recipe.records.size(),
                total / 1048576.0, file.size() / 1048576.0);
    return 0;
}

// Bare zlib: into a reused 1 MiB buffer (no output kept), whole into memory of the known
// output size, or whole into memory that starts at the input's size and doubles when full.
enum class Into { Scratch, Known, Growing };
size_t BareInflate(const std::string& stream, Into into, size_t size = 0)
{
    static std::vector<unsigned char> scratch(1 << 20);
    size_t capacity = into == Into::Known ? size + 1 : std::max<size_t>(stream.size(), 256);
    unsigned char* out = into == Into::Scratch ? nullptr : static_cast<unsigned char*>(std::malloc(capacity));
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    int code;
    do {
        if (into == Into::Growing && z.total_out == capacity)
            out = static_cast<unsigned char*>(std::realloc(out, capacity *= 2));
        z.next_out = out ? out + z.total_out : scratch.data();
        z.avail_out = uInt(out ? capacity - z.total_out : scratch.size());
        code = inflate(&z, Z_NO_FLUSH);
    } while (code == Z_OK);
    const size_t done = z.total_out;
    inflateEnd(&z);
    std::free(out);
    if (code != Z_STREAM_END) {
        std::fprintf(stderr, "zlib: %d\n", code);
        std::exit(1);
    }
    return done;
}

// Each compressed entry in turn by the reader, by bare zlib into a reused buffer, whole
// into fresh memory of the known size and whole into growing memory: all share the
// machine's load of the moment. mode "compare" prints all; the others run one (for their
// own peak memory).
int Run(const char* mode, const char* path)
{
    const bool all = std::strcmp(mode, "compare") == 0;
    static const char* const kNames[4] = {"reader", "zlib", "whole", "grow"};
    bool runs[4];
    for (int k = 0; k < 4; ++k)
        runs[k] = all || std::strcmp(mode, kNames[k]) == 0;
    std::unique_ptr<om::PackageSource> file = om::OpenPackageFile(path);
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    const om::TGFileInfo info(*file);
    int64_t position = info.EntriesStart();
    const int64_t limit = om::PackageEnd(*file) - info.Trailer().Length();
    om::PackageRecord record;
    double seconds[4] = {}, unpacked = 0;
    while (om::ReadPackageRecord(*file, position, limit, record) == om::RecordRead::Ok) {
        if (!record.compressed)
            continue;
        const size_t size = BareInflate(record.bytes, Into::Scratch);   // learnt before any clock runs
        unpacked += size;
        for (int k = 0; k < 4; ++k) {
            if (!runs[k])
                continue;
            const auto start = std::chrono::steady_clock::now();
            size_t out = 0;
            if (k == 0)
                out = om::InflateBuffer(record.bytes.data(), record.bytes.size()).size();
            else
                out = BareInflate(record.bytes, k == 1 ? Into::Scratch : k == 2 ? Into::Known : Into::Growing, size);
            seconds[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (out != size) {
                std::fprintf(stderr, "%s: %zu bytes instead of %zu\n", kNames[k], out, size);
                return 1;
            }
        }
    }
    const double mb = unpacked / 1048576.0;
    for (int k = 0; k < 4; ++k)
        if (runs[k])
            std::printf("%-6s %8.1f MB %7.3f s %8.1f MB/s%s", kNames[k], mb, seconds[k], mb / seconds[k],
                        all ? "\n" : "");
    if (all)
        std::printf("ratio reader/zlib %.3f, reader/whole %.3f, reader/grow %.3f (1.000 = nothing lost to the reader)\n",
                    seconds[1] / seconds[0], seconds[2] / seconds[0], seconds[3] / seconds[0]);
    else
        std::printf(" peak %7.1f MB\n", PeakMB());
    return 0;
}

int MakeLarge(const char* path, size_t megabytes)
{
    ompack::Recipe recipe;
    recipe.settings = ompack::SettingsText({{"English", {{"s0", "Benchmark"}}}});
    recipe.update = "|||||";
    for (int kind : {0, 1}) {
        const char* name = kind == 0 ? "text.bin" : "noise.bin";
        recipe.records.push_back(ompack::EntryRecord(
            ompack::Entry{name, false, "", 0, MixedData(megabytes << 20, kind, uint32_t(kind + 1)), false}));
    }
    recipe.space[0] = uint32_t(std::min<uint64_t>(uint64_t(2) * (megabytes << 20), UINT32_MAX));
    const std::string file = ompack::Build(recipe);
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
    std::printf("package %s: 2 entries of %zu MB, %.1f MB packed\n", path, megabytes, file.size() / 1048576.0);
    return 0;
}

// A file written piece by piece, each piece in one write() as it comes: the pieces are large
// already (inflate rounds, read pieces), so a buffer between would only copy them once more.
class PlainFile {
public:
    PlainFile(const std::string& path, bool replace)
        : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_APPEND), 0644))
    {
    }
    ~PlainFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;
    bool IsOpen() const { return fd_ >= 0; }
    bool Write(const char* data, size_t length)
    {
        while (length > 0) {
            const ssize_t n = write(fd_, data, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            length -= size_t(n);
        }
        return true;
    }

private:
    int fd_;
};

// The folder and those above it, as "mkdir -p" makes them.
bool MakeFolders(const std::string& path)
{
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            break;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Plain files under a folder: what extraction needs of a system, without boxes or a pump.
class PosixHost : public om::ExtractHost {
public:
    class Output : public om::ExtractOutput {
    public:
        explicit Output(std::unique_ptr<PlainFile> file) : file_(std::move(file)) {}
        bool Write(const char* data, size_t length) override { return file_->Write(data, length); }

    private:
        std::unique_ptr<PlainFile> file_;
    };
    static std::string Native(std::string path)
    {
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    std::unique_ptr<om::PackageSource> OpenPart(const std::string& path) override
    {
        return om::OpenPackageFile(Native(path));
    }
    bool FileExists(const std::string& path) override { return access(Native(path).c_str(), F_OK) == 0; }
    bool CreateFolder(const std::string& path) override { return MakeFolders(Native(path)); }
    std::unique_ptr<om::ExtractOutput> OpenOutput(const std::string& path, bool replace) override
    {
        auto file = std::make_unique<PlainFile>(Native(path), replace);
        return file->IsOpen() ? std::make_unique<Output>(std::move(file)) : nullptr;
    }
    void RemoveFile(const std::string& path) override { std::remove(Native(path).c_str()); }
    void SetFileDate(const std::string&, uint32_t) override {}
    bool WriteNewFile(const std::string&, const std::string&, const std::string&) override { return false; }
    std::string LastErrorText() override { return std::strerror(errno); }
    int64_t FileSize(const std::string&) override { return -1; }
    int64_t FreeBytes(const std::string&) override { return -1; }
    void ErrorBox(const std::string& text) override { std::fprintf(stderr, "box: %s\n", text.c_str()); }
    bool OkCancel(const std::string&, const std::string&, int, const std::string&) override { return false; }
    void Pump() override {}
    void Wait(unsigned) override {}
    int64_t NowMs() override { return 0; }
    void EjectIfCd(const std::string&) override {}
    void SuppressAutoPlay() override {}
    void Trace(const std::string&) override {}
};

int Extract(const char* path, const char* folder)
{
    PosixHost host;
    bool ok = false;
    std::string command;
    const auto start = std::chrono::steady_clock::now();
    om::ExtractPackage(host, path, folder, "", ok, nullptr, om::ExtractTexts{}, false, command);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double mb = 0;
    for (const char* name : {"text.bin", "noise.bin"}) {
        std::ifstream in(std::string(folder) + "/" + name, std::ios::binary | std::ios::ate);
        mb += in ? double(in.tellg()) / 1048576.0 : 0;
    }
    std::printf("extract  %8.1f MB %7.3f s %8.1f MB/s ok=%d peak %7.1f MB\n", mb, seconds, mb / seconds, ok ? 1 : 0,
                PeakMB());
    return ok ? 0 : 1;
}

int ZlibFile(const char* path, const char* folder)
{
    std::unique_ptr<om::PackageSource> file = om::OpenPackageFile(path);
    if (!file)
        return 1;
    const om::TGFileInfo info(*file);
    int64_t position = info.EntriesStart();
    const int64_t limit = om::PackageEnd(*file) - info.Trailer().Length();
    std::vector<char> in(65536), out(256 << 10);
    double mb = 0;
    int index = 0;
    const auto start = std::chrono::steady_clock::now();
    while (limit - position >= 4) {
        uint32_t word = 0;
        file->ReadAt(position, &word, 4);
        const int32_t stored = int32_t(word);
        int64_t at = position + 4;
        position = at + (stored < 0 ? -int64_t(stored) : stored);
        PlainFile target(std::string(folder) + "/zlib" + std::to_string(index++), true);
        if (!target.IsOpen())
            return 1;
        z_stream z{};
        inflateInit(&z);
        int code = Z_OK;
        while (at < position && code == Z_OK) {
            const size_t got = file->ReadAt(at, in.data(), size_t(std::min<int64_t>(position - at, 65536)));
            at += int64_t(got);
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = uInt(got);
            do {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = uInt(out.size());
                code = inflate(&z, Z_NO_FLUSH);
                if (!target.Write(out.data(), out.size() - z.avail_out))
                    code = Z_ERRNO;
                mb += double(out.size() - z.avail_out) / 1048576.0;
            } while (code == Z_OK && z.avail_out == 0);
        }
        inflateEnd(&z);
        if (code == Z_ERRNO) {
            std::fprintf(stderr, "zlibfile: cannot write entry %d\n", index - 1);
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("zlibfile %8.1f MB %7.3f s %8.1f MB/s      peak %7.1f MB\n", mb, seconds, mb / seconds, PeakMB());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "make-large") == 0)
        return MakeLarge(argv[2], argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 256);
    if (argc == 4 && std::strcmp(argv[1], "extract") == 0)
        return Extract(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "zlibfile") == 0)
        return ZlibFile(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2], argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 200);
    if (argc == 3 && (std::strcmp(argv[1], "reader") == 0 || std::strcmp(argv[1], "zlib") == 0 ||
                      std::strcmp(argv[1], "whole") == 0 || std::strcmp(argv[1], "grow") == 0 ||
                      std::strcmp(argv[1], "compare") == 0))
        return Run(argv[1], argv[2]);
    std::fprintf(stderr,
                 "usage: %s make FILE [MB] | compare FILE | reader FILE | zlib FILE | whole FILE | grow FILE\n"
                 "       %s make-large FILE [MB] | extract FILE DIR | zlibfile FILE DIR\n",
                 argv[0], argv[0]);
    return 2;
}
