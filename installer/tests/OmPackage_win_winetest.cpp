// Windows-side checks of the package reader: the sample package (installer/tools/SamplePackage.h)
// appended by ompack to the real stub and to this driver, read under wine, with and
// without signature bytes after it; cluster sizes of real drives.
#include "OmPackage.h"
#include "OmUtilsWin.h"
#include "ZLibOpen.h"
#include "SLangId.h"
#include "SamplePackage.h"
#include "WineCheck.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace om;

std::string gPath;        // the packaged file to read
int64_t gSignature = 0;   // bytes after its package
std::string gLanguage;    // the user language the run is set up for, when given

int64_t SizeOf(const std::string& path)
{
    const std::unique_ptr<PackageSource> file = OpenPackageFile(path);
    return file ? file->Size() : -1;
}

void CheckSample(const std::string& path, int64_t signature)
{
    std::printf("reading %s\n", path.c_str());
    const int64_t size = SizeOf(path);
    WC_TRUE(size > 0);
    WC_TRUE(IsPeImage(path));
    WC_EQ(ReadPackageEnd(path), signature > 0 ? size - signature : 0);

    const TGFileInfo info(path);
    const PackageTrailer& t = info.Trailer();
    WC_EQ(t.Magic(), kPackageMagic);
    WC_EQ(t.BlockCount(), 3);
    WC_EQ(t.EntryCount(), uint32_t(sample::kEntryCount));
    WC_EQ(t.Length(), kTrailerLength);
    WC_TRUE(ChecksumAccepted(PackageChecksum(path, t.Length()), t.Checksum()));
    WC_TRUE(info.ShowsDriveLine());
    WC_TRUE(info.ShowsTicker());
    WC_TRUE(!info.IsSpanSet() && !info.DebugLogOn() && !info.IsAgent() && !info.IsWebInstaller());
    WC_TRUE(info.ConfirmDownload());

    WC_EQ(info.UpdateSource(), std::string(sample::kUpdateSource));
    WC_EQ(info.InfoFileName(), std::string("product.info.ini"));
    WC_EQ(info.OriginalFileName(), std::string("product.original"));
    WC_EQ(info.AgentFileName(), std::string(sample::kAgentFile));
    WC_EQ(info.UpdateToken(true), std::string(sample::kUpdateToken));
    WC_TRUE(info.UpdateHidden());
    WC_EQ(info.WebUrl(), std::string(sample::kWebUrl));
    WC_EQ(info.WebFileName(), std::string(sample::kWebFile));
    WC_TRUE(info.WebAlwaysDownload());
    WC_EQ(info.WebToken(true), std::string(sample::kWebToken));
    WC_EQ(info.WebSize(), std::to_string(sample::kWebSize));

    // The user's language picks the section; an English or unlisted one gets English.
    const bool german = UserLanguageName() == "GERMAN";
    std::printf("user language %s\n", UserLanguageName().c_str());
    if (!gLanguage.empty())
        WC_EQ(UserLanguageName(), gLanguage);
    WC_EQ(info.GetSetting("s0"), std::string(german ? sample::kGermanCaption : sample::kEnglishCaption));
    // The German section names no font: the built-in default, not the English one.
    WC_EQ(info.GetFontName(), std::string(german ? "Tahoma" : sample::kFontName));
    WC_EQ(info.GetCharset(), 0);
    WC_EQ(info.GetSetting("s1"), std::string("Extracting Files..."));

    // The entries, inflated by the program's own (static) zlib.
    const std::unique_ptr<PackageSource> file = OpenPackageFile(path);
    int64_t position = info.EntriesStart();
    const int64_t limit = PackageEnd(*file) - t.Length();
    PackageRecord record;
    int index = 0;
    for (; ReadPackageRecord(*file, position, limit, record) == RecordRead::Ok; ++index) {
        if (index >= sample::kEntryCount)
            break;
        const sample::SampleEntry& e = sample::kEntries[index];
        WC_EQ(record.compressed, !e.stored);
        const std::string name = e.arguments ? std::string(e.name) + "*" + e.arguments : e.name;
        const std::string expected = "|" + name + "|" + std::to_string(sample::kDosDate) + "|" + std::string(1, '\0') +
                                     sample::EntryData(index);
        WC_TRUE(RecordPayload(record) == expected);
    }
    WC_EQ(index, sample::kEntryCount);
    WC_EQ(position, limit);

    // A damaged copy of an entry raises zlib's text.
    try {
        PackageRecord first{true, ""};
        position = info.EntriesStart();
        ReadPackageRecord(*file, position, limit, first);
        first.bytes.resize(first.bytes.size() / 2);
        RecordPayload(first);
        WC_TRUE(!"a cut stream inflated");
    } catch (const EZLibError& e) {
        WC_EQ(e.Message(), std::string("buffer error"));
    }
}

void SamplePackage()
{
    CheckSample(gPath, gSignature);
}

// This driver, copied with the sample package and a signature appended, reads its own
// running program file.
void OwnPackage()
{
    CheckSample(ProgramPath(), gSignature);
}

size_t ExpectedIndex(int cluster)
{
    size_t index = 0;
    for (size_t i = 1; i <= 8; ++i)
        if (cluster >= (512 << (i - 1)))
            index = i;
    return index;
}

void SpaceNeededFollowsClusterSize()
{
    const TGFileInfo info(gPath);
    const int cluster = ClusterSize("C:\\windows");
    std::printf("cluster size of C: %d\n", cluster);
    WC_TRUE(cluster >= 512 && (cluster & (cluster - 1)) == 0);
    WC_EQ(info.SpaceNeeded("C:\\windows\\temp"), double(sample::kSpace[ExpectedIndex(cluster)]));
    // A drive that does not exist: its cluster size is unknown, the plain figure applies.
    WC_EQ(ClusterSize("Q:\\"), 0);
    WC_EQ(info.SpaceNeeded("Q:\\setup"), double(sample::kSpace[0]));
}

} // namespace

int main(int argc, char** argv)
{
    InitUtils();
    InitPackageReader();
    if (argc > 2)
        gPath = argv[2];
    if (argc > 3)
        gSignature = std::atoll(argv[3]);
    if (argc > 4)
        gLanguage = argv[4];
    return winecheck::Run({{"SamplePackage", SamplePackage},
                           {"OwnPackage", OwnPackage},
                           {"SpaceNeededFollowsClusterSize", SpaceNeededFollowsClusterSize}},
                          argc, argv);
}
