// ompack: appends the sample package to a program file for the Windows-side tests.
//   ompack sample PROGRAM OUT [SIGNATURE_BYTES]
// With SIGNATURE_BYTES, that many bytes follow the package (as a code signature would)
// and the program's package-end words point at the package end.
#include "PackageWriter.h"
#include "SamplePackage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[1], "sample") != 0) {
        std::fprintf(stderr, "usage: %s sample PROGRAM OUT [SIGNATURE_BYTES]\n", argv[0]);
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
