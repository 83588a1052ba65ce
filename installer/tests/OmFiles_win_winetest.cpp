// Windows-side checks of the file helpers and the self-deleting batch file.
#include "OmFiles.h"
#include "OmUtilsWin.h"
#include "WineCheck.h"

#include <windows.h>

namespace {

using namespace om;

// Gives each caller a fresh folder named after the test and the process id, removing anything a
// previous run left there.
std::string Scratch(const char* name)
{
    const std::string dir = TempDir(true) + Format("om_%s_%lu", name, GetCurrentProcessId());
    DeleteTree(dir, true);
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

using winecheck::WaitFor;

void ReadAndWriteTexts()
{
    const std::string dir = Scratch("rw");
    const std::string file = dir + "\\a.txt";
    WC_TRUE(WriteFileText(file, "  hello world \r\n"));
    std::string text;
    ReadFileText(file, 0, false, text);
    WC_EQ(text, std::string("  hello world \r\n"));
    // The true flag trims the surrounding spaces and the line end.
    ReadFileText(file, 0, true, text);
    WC_EQ(text, std::string("hello world"));
    // The last argument is a start offset and the second a count: 5 characters from offset 2 give
    // "hello".
    ReadFileText(file, 5, false, text, 2);
    WC_EQ(text, std::string("hello"));
    ReadFileText(file, 0, false, text, 16);   // offset equal to the size
    WC_EQ(text, std::string());
    // Both an offset at the end and a negative offset give an empty text, as does a missing file
    // below. A missing file also reports size 0.
    ReadFileText(file, 0, false, text, -1);
    WC_EQ(text, std::string());
    ReadFileText(dir + "\\missing.txt", 0, false, text);
    WC_EQ(text, std::string());
    WC_EQ(FileSize64(file), 16);
    WC_EQ(FileSize64(dir + "\\missing.txt"), 0);

    // The fourth argument of WriteFileText appends instead of replacing, and AppendFileText's flag
    // adds a line end, giving "moreline\r\n" after the earlier text.
    WC_TRUE(WriteFileText(file, "more", 0, true));
    WC_TRUE(AppendFileText(file, "line", true));
    ReadFileText(file, 0, false, text);
    WC_EQ(text, std::string("  hello world \r\nmoreline\r\n"));

    // The file date: 2024-05-17 10:20:30 as a DOS date-time.
    const uint32_t dosDate = (uint32_t((2024 - 1980) << 9 | 5 << 5 | 17) << 16) | (10 << 11 | 20 << 5 | 30 / 2);
    // Date word bits: year - 1980 from bit 9, month from bit 5, day in bits 0 to 4. Time word:
    // hour from bit 11, minute from bit 5, seconds halved.
    WC_TRUE(WriteFileText(file, "dated", dosDate));
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME written, local;
    GetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
    // The stamp is compared as local time, so the written UTC file time is converted back before
    // comparing.
    FileTimeToLocalFileTime(&written, &local);
    WORD date = 0, time = 0;
    FileTimeToDosDateTime(&local, &date, &time);
    WC_EQ((uint32_t(date) << 16) | time, dosDate);

    // Large texts go out in chunks with progress.
    const std::string big(5000000, 'z');
    int calls = 0;
    int64_t last = -1;
    // 5,000,000 bytes in 500,000-byte chunks give one call before the first chunk and one after
    // each of the ten.
    WC_TRUE(WriteFileText(dir + "\\big.bin", big, 0, false, [&](int, int64_t, int64_t pos, int, bool&) {
        ++calls;
        last = pos;
    }));
    WC_EQ(calls, 11);
    WC_EQ(last, 5000000);
    WC_EQ(FileSize64(dir + "\\big.bin"), 5000000);
    // Positions 0 and 500,000 pass; the abort at 1,000,000 makes the call return false and leaves
    // the two chunks already written.
    bool aborted = WriteFileText(dir + "\\big2.bin", big, 0, false,
                                 [](int, int64_t, int64_t pos, int, bool& abort) { abort = pos >= 1000000; });
    WC_TRUE(!aborted);
    WC_EQ(FileSize64(dir + "\\big2.bin"), 1000000);
    WC_TRUE(DeleteTree(dir, true));
}

void DeletesNestedTree()
{
    const std::string dir = Scratch("tree");
    const std::string deep = dir + "\\a\\b\\c";
    CreateDirectoryA((dir + "\\a").c_str(), nullptr);
    CreateDirectoryA((dir + "\\a\\b").c_str(), nullptr);
    CreateDirectoryA(deep.c_str(), nullptr);
    CreateDirectoryA((dir + "\\empty").c_str(), nullptr);
    for (const std::string& f : {dir + "\\top.txt", dir + "\\a\\one.tmp", deep + "\\deep.txt", deep + "\\ro.txt",
                                 dir + "\\a\\hidden.txt"})
        WriteFileText(f, "x");
    // Read-only and hidden system files are included so the tree removal below must handle them
    // too.
    SetFileAttributesA((deep + "\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA((dir + "\\a\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

    std::string found;
    WC_TRUE(FindFileInTree(dir, "deep.txt", found));
    WC_EQ(found, deep + "\\deep.txt");
    // Directory names match without regard to case: "B" finds the folder "b".
    WC_TRUE(FindDirInTree(dir, "B", found));
    WC_EQ(found, dir + "\\a\\b");
    WC_TRUE(!FindFileInTree(dir, "nowhere.txt", found));
    WC_TRUE(!FindDirOnDrives("nowhere", -1, found));

    // Only files matching the mask in that folder are removed. A mask that matches nothing returns
    // false.
    WC_TRUE(DeleteByMask(dir + "\\a\\*.tmp", true));
    WC_TRUE(!FileExists(dir + "\\a\\one.tmp"));
    WC_TRUE(FileExists(dir + "\\a\\hidden.txt"));
    WC_TRUE(!DeleteByMask(dir + "\\*.none", true));

    // An abort from the progress callback stops each level after its first subdirectory,
    // so of the two at the top one stays.
    int removed = 0;
    WC_TRUE(!DeleteTree(dir, true, [&](int op, int64_t, int64_t, int, bool& abort) {
        WC_EQ(op, 1);
        ++removed;
        abort = true;
    }));
    WC_TRUE(DirectoryExists(dir));
    // Exactly one of the two top-level folders must survive; which one depends on enumeration
    // order, so the test does not fix it.
    WC_TRUE(DirectoryExists(dir + "\\a") != DirectoryExists(dir + "\\empty"));

    removed = 0;
    WC_TRUE(DeleteTree(dir, true, [&](int, int64_t, int64_t, int, bool&) { ++removed; }));
    WC_TRUE(!DirectoryExists(dir));
    WC_TRUE(removed >= 1);
    // DeleteTree returns false for a folder that no longer exists.
    WC_TRUE(!DeleteTree(dir, true));   // gone already
}

void DeleteTreeLeavesLinkTargetsAlone()
{
    const std::string dir = Scratch("links");
    const std::string outside = Scratch("outside");
    WriteFileText(outside + "\\keep.txt", "keep");
    const std::string link = dir + "\\link";
    // Creating a directory symbolic link can fail where the right is not granted. The test then
    // reports it and returns, checking nothing.
    if (!CreateSymbolicLinkA(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
        std::printf("no directory links here (error %lu): nothing to check\n", GetLastError());
        DeleteTree(dir, true);
        DeleteTree(outside, true);
        return;
    }
    WC_TRUE(GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    // The link is removed with the tree, but the file in its target folder must survive.
    WC_TRUE(DeleteTree(dir, true));
    WC_TRUE(FileExists(outside + "\\keep.txt"));
    WC_TRUE(DeleteTree(outside, true));
}

void FreeSpaceAndDriveRoots()
{
    const double free = FreeSpace(TempDir(true));
    std::printf("free on %s: %.0f bytes\n", DriveRoot(TempDir(), false).c_str(), free);
    WC_TRUE(free > 0);
    // A bare drive letter is accepted. An unknown drive gives 0.
    WC_TRUE(FreeSpace("c") > 0);
    WC_EQ(FreeSpace("Q:\\nothing\\here"), 0.0);
    // A full path is only checked for its drive's type and its existence.
    std::string found;
    // The drive type of C: is used so that the search for the Windows folder matches its drive.
    const int fixed = static_cast<int>(GetDriveTypeA("C:\\"));
    WC_TRUE(FindDirOnDrives(WindowsDir(), fixed, found));
    WC_EQ(found, WindowsDir());
    WC_TRUE(!FindDirOnDrives(WindowsDir() + "\\no_such_dir", fixed, found));
    // An existing folder on a drive of the wrong type is not found.
    WC_TRUE(!FindDirOnDrives(WindowsDir(), DRIVE_CDROM, found));
    WC_TRUE(!FindFileOnDrives("kernel32.dll", -1, found));   // a negative type searches nothing
    // EjectCd fails for a drive that is not a CD-ROM, for a digit and for an empty text.
    WC_TRUE(!EjectCd("C:\\"));   // no CD-ROM drive
    WC_TRUE(!EjectCd("7"));
    WC_TRUE(!EjectCd(""));
}

// Started by SelfDeletingBatch from a copy in its own folder: asks to be deleted, then ends.
void SelfDeleteChild()
{
    // The "/short" switch selects the short-name form of the batch file.
    SelfDeleteBatch(true, HasSwitch("/short"));
}

void RunSelfDelete(bool shortNames)
{
    const std::string dir = Scratch(shortNames ? "self_short" : "self");
    const std::string copy = dir + "\\victim.exe";
    // A copy of this program is the one to be deleted, so the running test binary stays in place.
    WC_TRUE(CopyFileA(ProgramPath().c_str(), copy.c_str(), FALSE) != 0);
    // The child must exit with 0 within 30 s; the batch file it starts keeps running after it.
    WC_EQ(winecheck::Finish(winecheck::Start("\"" + copy + "\" SelfDeleteChild" + (shortNames ? " /short" : "")), 30000),
          0);
    // The batch file has a fixed name in the temporary folder, the same one the batch text removes
    // last.
    const std::string batch = TempDir(true) + "_DEL_ME_.BAT";
    // Waits up to 60 s for the copy, its folder and the batch file to be gone. The three checks
    // after it show which one remained.
    WC_TRUE(WaitFor(60000, [&] { return !FileExists(copy) && !DirectoryExists(dir) && !FileExists(batch); }));
    WC_TRUE(!FileExists(copy));
    WC_TRUE(!DirectoryExists(dir));
    WC_TRUE(!FileExists(batch));
}

void SelfDeletingBatch()
{
    RunSelfDelete(false);
}

void SelfDeletingBatchShortNames()
{
    RunSelfDelete(true);
}

void SelfDeletingBatchGivesUp()
{
    // A program file that never goes away: the batch still ends, and removes itself.
    const std::string dir = Scratch("stuck");
    const std::string stuck = dir + "\\stuck.exe";
    WriteFileText(stuck, "MZ");
    // A read-only file makes DEL fail on every try, so only the retry limit of 3 can end the loop.
    SetFileAttributesA(stuck.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string batch = StartDeleteBatch(stuck, true, false, 3);
    WC_TRUE(!batch.empty());
    WC_TRUE(WaitFor(60000, [&] { return !FileExists(batch); }));
    WC_TRUE(!FileExists(batch));
    // The file is still there, so the batch gave up instead of looping forever.
    WC_TRUE(FileExists(stuck));
    WC_TRUE(DeleteTree(dir, true));
}

} // namespace

int main(int argc, char** argv)
{
    // InitUtils runs before any test. Each test is registered by name, which is how the child
    // started by RunSelfDelete runs SelfDeleteChild.
    InitUtils();
    return winecheck::Run({{"ReadAndWriteTexts", ReadAndWriteTexts},
                           {"DeletesNestedTree", DeletesNestedTree},
                           {"DeleteTreeLeavesLinkTargetsAlone", DeleteTreeLeavesLinkTargetsAlone},
                           {"FreeSpaceAndDriveRoots", FreeSpaceAndDriveRoots},
                           {"SelfDeleteChild", SelfDeleteChild},
                           {"SelfDeletingBatch", SelfDeletingBatch},
                           {"SelfDeletingBatchShortNames", SelfDeletingBatchShortNames},
                           {"SelfDeletingBatchGivesUp", SelfDeletingBatchGivesUp}},
                          argc, argv);
}
