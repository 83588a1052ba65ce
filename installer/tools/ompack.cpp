// ompack: the test packer's command line.
//
//   ompack sample PROGRAM OUT [SIGNATURE_BYTES]
//     Appends the sample package (SamplePackage.h) to PROGRAM.
//
//   ompack pack OUT --program FILE [--entry NAME FILE | --stored NAME FILE]... [--date DOSTIME]
//               [--update SOURCE INFO AGENT TOKEN HIDDEN] [--web URL FILE ALWAYS TOKEN SIZE]
//               [--setting LANGUAGE KEY VALUE]... [--flags N] [--web-installer]
//               [--confirm-download] [--creates-agent] [--agent] [--signature BYTES] [--later-part]
//     Builds a package on the program FILE. NAME goes verbatim into the entry header
//     (anything but "|" and NUL): "*" marks the command ("run.exe*-s -q"). --entry
//     compresses, --stored stores, in the order given. --date sets every entry's DOS
//     date-time (default: each file's modification time, local). Tokens are given plain.
//     --web adds the third block; --flags sets the flag byte; the four switches set their
//     trailer bytes to 1. The space words hold the entries' data sizes (per cluster size).
//     --later-part makes the second or a later part of a span set (--flags 6 while more
//     parts follow, 4 on the last): its first-entry offset points past its blocks.
//
//   ompack inform OUT TOKEN TEXTFILE
//     Writes the auto-update agent's INFORM file: the scrambled text "|" + the stored TOKEN
//     + "|||" followed by the text of TEXTFILE.
//
// With SIGNATURE_BYTES, that many bytes follow the package (as a code signature would)
// and the program's package-end words point at the package end. A bad argument gives a
// message and exit code 2; a file that cannot be read or written exit code 1.
#include "OmScramble.h"
#include "PackageWriter.h"
#include "SamplePackage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <ctime>
#include <vector>

namespace {

bool ReadAll(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

ompack::Recipe SampleRecipe(std::string program)
{
    using namespace ompack;
    Recipe recipe;
    recipe.program = std::move(program);
    recipe.settings = SettingsText({
        {"German", {{"s0", sample::kGermanCaption}}},
        {"English", {{"s0", sample::kEnglishCaption}, {"FontName", sample::kFontName}, {"charset ", "0"}}},
    });
    recipe.update = UpdateDescriptor(sample::kUpdateSource, sample::kInfoFile, sample::kAgentFile,
                                     sample::kUpdateToken, true);
    recipe.web = WebDescriptor(sample::kWebUrl, sample::kWebFile, true, sample::kWebToken, sample::kWebSize);
    for (int i = 0; i < sample::kEntryCount; ++i) {
        const sample::SampleEntry& e = sample::kEntries[i];
        Entry entry;
        entry.name = e.name;
        entry.command = e.arguments != nullptr;
        entry.arguments = e.arguments ? e.arguments : "";
        entry.dosDate = sample::kDosDate;
        entry.data = sample::EntryData(i);
        entry.stored = e.stored;
        recipe.records.push_back(EntryRecord(entry));
    }
    recipe.flags = sample::kFlags;
    recipe.confirmDownload = 1;
    std::copy(std::begin(sample::kSpace), std::end(sample::kSpace), recipe.space);
    return recipe;
}

struct Failure {
    int code;
    std::string message;
};

uint32_t DosDateOf(const char* path)
{
    struct stat info {};
    if (stat(path, &info) != 0)
        throw Failure{1, std::string("cannot read ") + path};
    struct tm local {};
    localtime_r(&info.st_mtime, &local);
    const uint32_t year = uint32_t(std::max(local.tm_year + 1900, 1980) - 1980);
    return (year << 25 | uint32_t(local.tm_mon + 1) << 21 | uint32_t(local.tm_mday) << 16) |
           (uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2));
}

uint64_t Number(const char* text, const char* what)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (*text == '\0' || *end != '\0' || *text == '-')
        throw Failure{2, std::string("bad ") + what + ": " + text};
    return value;
}

std::string ReadFile(const char* path)
{
    std::string bytes;
    if (!ReadAll(path, bytes))
        throw Failure{1, std::string("cannot read ") + path};
    return bytes;
}

ompack::Recipe PackRecipe(int argc, char** argv)
{
    using namespace ompack;
    Recipe recipe;
    bool haveProgram = false, haveDate = false, laterPart = false;
    uint32_t date = 0;
    struct Item {
        std::string name, file;
        bool stored;
    };
    std::vector<Item> items;
    std::vector<Section> sections;
    int i = 3;
    auto need = [&](int count) {
        if (i + count >= argc)
            throw Failure{2, std::string(argv[i]) + " needs " + std::to_string(count) + " value(s)"};
    };
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--program") {
            need(1);
            recipe.program = ReadFile(argv[++i]);
            haveProgram = true;
        } else if (option == "--entry" || option == "--stored") {
            need(2);
            const std::string name = argv[i + 1];
            if (name.find('|') != std::string::npos)
                throw Failure{2, "an entry name may not hold \"|\": " + name};
            items.push_back({name, argv[i + 2], option == "--stored"});
            i += 2;
        } else if (option == "--date") {
            need(1);
            date = uint32_t(Number(argv[++i], "date"));
            haveDate = true;
        } else if (option == "--update") {
            need(5);
            recipe.update = UpdateDescriptor(argv[i + 1], argv[i + 2], argv[i + 3], argv[i + 4],
                                             std::string(argv[i + 5]) == "1");
            i += 5;
        } else if (option == "--web") {
            need(5);
            recipe.web = WebDescriptor(argv[i + 1], argv[i + 2], std::string(argv[i + 3]) == "1", argv[i + 4],
                                       Number(argv[i + 5], "size"));
            recipe.webBlock = true;
            i += 5;
        } else if (option == "--setting") {
            need(3);
            auto section = std::find_if(sections.begin(), sections.end(),
                                        [&](const Section& s) { return s.language == argv[i + 1]; });
            if (section == sections.end())
                section = sections.insert(sections.end(), Section{argv[i + 1], {}});
            section->pairs.emplace_back(argv[i + 2], argv[i + 3]);
            i += 3;
        } else if (option == "--flags") {
            need(1);
            const uint64_t flags = Number(argv[++i], "flags");
            if (flags > 255)
                throw Failure{2, "flags take one byte"};
            recipe.flags = uint8_t(flags);
        } else if (option == "--web-installer") {
            recipe.webInstaller = 1;
        } else if (option == "--confirm-download") {
            recipe.confirmDownload = 1;
        } else if (option == "--creates-agent") {
            recipe.createsAgent = 1;
        } else if (option == "--agent") {
            recipe.isAgent = 1;
        } else if (option == "--later-part") {
            laterPart = true;
        } else if (option == "--signature") {
            need(1);
            recipe.signature = std::string(size_t(Number(argv[++i], "signature bytes")), '\x5A');
        } else {
            throw Failure{2, "unknown argument " + option};
        }
    }
    if (!haveProgram)
        throw Failure{2, "--program is required"};
    recipe.settings = SettingsText(sections);
    // A later span part: its first-entry offset passes over its (empty) blocks.
    if (laterPart) {
        recipe.settings.clear();
        recipe.update.clear();
        recipe.firstBlock = int64_t(recipe.program.size()) + 8;
    }
    uint64_t space[9] = {};
    for (const Item& item : items) {
        Entry entry;
        entry.name = item.name;
        entry.data = ReadFile(item.file.c_str());
        entry.dosDate = haveDate ? date : DosDateOf(item.file.c_str());
        entry.stored = item.stored;
        recipe.records.push_back(EntryRecord(entry));
        space[0] += entry.data.size();
        for (int c = 1; c <= 8; ++c) {
            const uint64_t cluster = uint64_t(512) << (c - 1);
            space[c] += (entry.data.size() + cluster - 1) / cluster * cluster;
        }
    }
    for (int c = 0; c <= 8; ++c)
        recipe.space[c] = uint32_t(std::min<uint64_t>(space[c], UINT32_MAX));
    return recipe;
}

int Pack(int argc, char** argv)
{
    try {
        const std::string file = ompack::Build(PackRecipe(argc, argv));
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        if (!out.write(file.data(), std::streamsize(file.size())))
            throw Failure{1, std::string("cannot write ") + argv[2]};
        return 0;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "ompack: %s\n", failure.message.c_str());
        return failure.code;
    }
}

int Inform(const char* out, const char* token, const char* textFile)
{
    std::string text;
    if (!ReadAll(textFile, text)) {
        std::fprintf(stderr, "ompack: cannot read %s\n", textFile);
        return 1;
    }
    const std::string file =
        om::UnscrambleText("|" + om::EncodeToken(token) + "|||" + text, om::ScrambleDirection::Encode, true);
    std::ofstream stream(out, std::ios::binary | std::ios::trunc);
    if (!stream.write(file.data(), std::streamsize(file.size()))) {
        std::fprintf(stderr, "ompack: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "pack") == 0)
        return Pack(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "inform") == 0)
        return Inform(argv[2], argv[3], argv[4]);
    if (argc < 4 || std::strcmp(argv[1], "sample") != 0) {
        std::fprintf(stderr, "usage: %s sample PROGRAM OUT [SIGNATURE_BYTES]\n"
                             "       %s pack OUT --program FILE [options] (see ompack.cpp)\n"
                             "       %s inform OUT TOKEN TEXTFILE\n", argv[0], argv[0], argv[0]);
        return 2;
    }
    std::string program;
    if (!ReadAll(argv[2], program)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    ompack::Recipe recipe = SampleRecipe(std::move(program));
    if (argc > 4)
        recipe.signature = std::string(std::strtoul(argv[4], nullptr, 10), '\x5A');
    const std::string file = ompack::Build(recipe);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    if (!out.write(file.data(), std::streamsize(file.size()))) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
