/*
 * Unit tests for pure file helpers: finding the root of a path, choosing a write chunk size from a
 * length, splitting a write into chunks with progress reports and early stops, and building the
 * text of the batch file that deletes a program and then itself. ChunkedWrite is driven by a
 * Recorder functor in place of a real writer, so the tests see every chunk size and every reported
 * position without touching the disk.
 */
#include "OmFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace om;

TEST(DriveRoots, LetterOrFirstFolder)
{
    // With letterOnly set, only "X:\" is kept; otherwise the path is cut after its first folder. A
    // bare letter is upper-cased and given ":\", forward slashes become backslashes, and a UNC
    // path yields its server part.
    struct Case {
        std::string path;
        bool letterOnly;
        std::string expected;
    } const cases[] = {
        {"d", false, "D:\\"},          {"C:\\dir\\file", false, "C:\\dir"},
        {"C:\\dir\\file", true, "C:\\"}, {"c:/dir/file", false, "c:\\dir"},
        {"C:\\dir", false, "C:\\dir"},   {"", false, ""},
        {"\\\\srv\\share\\x", false, "\\\\srv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DriveRoot(c.path, c.letterOnly), c.expected) << c.path;
}

TEST(ChunkedWrites, ChunkSizeFollowsLength)
{
    // A tenth of the length (5,000,000 gives 500,000), capped at 1048576 and raised to at least
    // 1024 (5000 / 10 = 500 becomes 1024). It never exceeds the length itself, so 100 gives 100
    // and 0 gives 0.
    EXPECT_EQ(WriteChunkSize(5000000), 500000u);
    EXPECT_EQ(WriteChunkSize(20000000), 1048576u);
    EXPECT_EQ(WriteChunkSize(5000), 1024u);
    EXPECT_EQ(WriteChunkSize(100), 100u);
    EXPECT_EQ(WriteChunkSize(0), 0u);
}

// Stands in for the writer: it records each requested size and, once failAfter writes have
// succeeded, returns 0, which ChunkedWrite treats as a failed write.
struct Recorder {
    std::vector<size_t> writes;
    std::vector<int64_t> positions;
    size_t failAfter = SIZE_MAX;
    size_t operator()(const char*, size_t n)
    {
        if (writes.size() >= failAfter)
            return 0;
        writes.push_back(n);
        return n;
    }
};

TEST(ChunkedWrites, WritesAllChunksAndReportsPositions)
{
    const std::string text(5000000, 'a');
    Recorder rec;
    const size_t written = ChunkedWrite(
        text, [&](int, int64_t range, int64_t pos, int, bool&) {
            EXPECT_EQ(range, 5000000);
            rec.positions.push_back(pos);
        },
        std::ref(rec));
    EXPECT_EQ(written, text.size());
    EXPECT_EQ(rec.writes, std::vector<size_t>(10, 500000));
    // There are eleven positions: one at 0 before the first chunk and one after each of the ten
    // chunks.
    ASSERT_EQ(rec.positions.size(), 11u);
    EXPECT_EQ(rec.positions.front(), 0);
    EXPECT_EQ(rec.positions.back(), 5000000);
}

TEST(ChunkedWrites, StopsOnAbortAndOnAWriteThatWroteNothing)
{
    const std::string text(20000000, 'b');
    Recorder rec;
    size_t written = ChunkedWrite(
        text, [](int, int64_t, int64_t pos, int, bool& abort) { abort = pos >= 3 * 1048576; }, std::ref(rec));
    EXPECT_EQ(written, 3u * 1048576);

    Recorder failing;
    failing.failAfter = 2;
    // A null progress callback is accepted; the run stops at the first write that returns 0.
    written = ChunkedWrite(text, nullptr, std::ref(failing));
    EXPECT_EQ(written, 2u * 1048576);
}

TEST(SelfDeleteBatchTexts, RetriesABoundedNumberOfTimes)
{
    const std::string text =
        SelfDeleteBatchText("C:\\T\\_DEL_ME_.BAT", "C:\\P\\stub.exe", "C:\\P", true, true, 5);
    EXPECT_EQ(text,
              "SET /A OMTRIES=0\r\n"
              ":START\r\n"
              "DEL \"C:\\P\\stub.exe\"\r\n"
              "IF not exist \"C:\\P\\stub.exe\" GOTO DONE\r\n"
              "SET /A OMTRIES+=1\r\n"
              "IF %OMTRIES% GEQ 5 GOTO DONE\r\n"
              "PING -n 2 127.0.0.1 >NUL\r\n"
              "GOTO START\r\n"
              ":DONE\r\n"
              "RD \"C:\\P\"\r\n"
              "DEL \"C:\\T\\_DEL_ME_.BAT\"\r\n");
    // With both flags false, the program path is written unquoted and no RD line is added. A retry
    // count of 0 still yields "GEQ 1", so the DEL is tried at least once.
    const std::string shortForm = SelfDeleteBatchText("C:\\T\\_DEL_ME_.BAT", "C:\\P\\STUB~1.EXE", "C:\\P", false, false, 0);
    EXPECT_NE(shortForm.find("DEL C:\\P\\STUB~1.EXE\r\n"), std::string::npos);
    EXPECT_NE(shortForm.find("GEQ 1 GOTO DONE"), std::string::npos);
    EXPECT_EQ(shortForm.find("RD "), std::string::npos);
}

} // namespace
