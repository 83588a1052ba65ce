/*
 * Checks the console line writer: ConsoleLine appends CR LF and hands the text to the sink of
 * StandardOutput in pieces of at most 128 characters, and ConsolePair and ExceptionReportLine
 * build bracketed texts. Further tests check that TextBuffer flushes stay correct when a sink
 * writes again from inside its own Piece call. The fixture installs a Capture sink for each test
 * and removes it afterwards.
 */
#include "OmWriteln.h"
#include "OmUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace om;

// Records every piece in the order it is sent, so tests can check both the split points and the
// joined text.
struct Capture : TextSink {
    std::vector<std::string> pieces;
    void Piece(const std::string& text) override { pieces.push_back(text); }
};

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { StandardOutput().SetSink(&capture); }
    // Clears the shared sink before the fixture and its Capture are destroyed, so later writes
    // never reach a dead object.
    void TearDown() override { StandardOutput().SetSink(nullptr); }
    std::string Joined() const
    {
        std::string all;
        for (const std::string& p : capture.pieces)
            all += p;
        return all;
    }
    Capture capture;
};

TEST_F(ConsoleTest, LongLinesLeaveInPiecesOfAtMost128Characters)
{
    const std::string line(300, 'x');
    ConsoleLine(line);
    ASSERT_EQ(capture.pieces.size(), 3u);
    EXPECT_EQ(capture.pieces[0].size(), 128u);
    EXPECT_EQ(capture.pieces[1].size(), 128u);
    // 300 characters plus CR LF make 302; two full pieces take 256, leaving 46.
    EXPECT_EQ(capture.pieces[2].size(), 302u - 256u);
    EXPECT_EQ(Joined(), line + "\r\n");
}

TEST_F(ConsoleTest, ShortLinesLeaveWhole)
{
    ConsoleLine("one");
    ConsoleLine(std::string(126, 'y'));   // with CR LF exactly one buffer
    ConsoleLine("");
    ASSERT_EQ(capture.pieces.size(), 3u);
    EXPECT_EQ(capture.pieces[0], "one\r\n");
    // 126 + 2 = 128 fills one buffer exactly, and the count of three shows no empty extra piece
    // follows it.
    EXPECT_EQ(capture.pieces[1].size(), 128u);
    EXPECT_EQ(capture.pieces[2], "\r\n");
}

TEST_F(ConsoleTest, PairsAndExceptionReports)
{
    ConsolePair("ExeName", "C:\\a.exe");
    EXPECT_EQ(capture.pieces.at(0), "[ExeName]  [C:\\a.exe]\r\n");
    EXPECT_EQ(ExceptionReportLine("boom", "Utils.GetExeVersion()", ""),
              " ---  [ Method = Utils.GetExeVersion() ]  [ ErrMsg = boom ] ");
    // With empty message, method and third argument, only the leading marker and its spaces
    // remain.
    EXPECT_EQ(ExceptionReportLine("", "", ""), " --- ");
}

struct Reentering : TextSink {
    TextBuffer* buffer = nullptr;
    std::vector<std::string> pieces;
    void Piece(const std::string& text) override
    {
        pieces.push_back(text);
        if (pieces.size() == 1) {
            buffer->Write("nested");
            buffer->Flush();   // a flush from inside a flush sends the new text once
        }
    }
};

struct LineWritingSink : TextSink {
    std::vector<std::string> pieces;
    void Piece(const std::string& text) override
    {
        pieces.push_back(text);
        if (pieces.size() == 1)
            ConsoleLine("from a handler");   // same thread, while the first line is being sent
    }
};

TEST(ConsoleNesting, ALineWrittenDuringAFlushDoesNotDeadlock)
{
    LineWritingSink sink;
    StandardOutput().SetSink(&sink);
    ConsoleLine("first");
    StandardOutput().SetSink(nullptr);
    // Two pieces show the nested line was delivered after the first, neither blocking on the
    // running flush nor lost.
    ASSERT_EQ(sink.pieces.size(), 2u);
    EXPECT_EQ(sink.pieces[0], "first\r\n");
    EXPECT_EQ(sink.pieces[1], "from a handler\r\n");
}

TEST(TextBufferTest, NestedFlushSendsEachPieceOnce)
{
    TextBuffer buffer(16);
    Reentering sink;
    sink.buffer = &buffer;
    buffer.SetSink(&sink);
    buffer.Write("outer");
    buffer.Flush();
    ASSERT_EQ(sink.pieces.size(), 2u);
    EXPECT_EQ(sink.pieces[0], "outer");
    EXPECT_EQ(sink.pieces[1], "nested");
}

} // namespace
