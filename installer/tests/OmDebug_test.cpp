/*
 * Tests how trace text is prepared for the trace file and which outputs each TraceMode turns on.
 */
#include "OmDebug.h"

#include <gtest/gtest.h>

namespace {

using namespace om;

TEST(TraceFile, EveryLineEndBecomesCrLf)
{
    // Lone CR, lone LF and NUL each become CRLF while an existing CRLF stays as it is. "\n\r"
    // gives two breaks, since LF followed by CR is no pair.
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\nb", "a\r\nb"},
        {std::string("a\0b", 3), "a\r\nb"},
        {"\n\r", "\r\n\r\n"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TraceFileText(c.first), c.second);
}

// Off enables neither the viewer nor the file.
TEST(TraceModes, ViewerAndFileByMode)
{
    EXPECT_TRUE(TraceModeSendsViewer(TraceMode::ViewerOnly));
    EXPECT_FALSE(TraceModeWritesFile(TraceMode::ViewerOnly));
    EXPECT_TRUE(TraceModeWritesFile(TraceMode::FileOnly));
    EXPECT_FALSE(TraceModeSendsViewer(TraceMode::FileOnly));
    EXPECT_TRUE(TraceModeWritesFile(TraceMode::FileAndViewer));
    EXPECT_TRUE(TraceModeSendsViewer(TraceMode::FileAndViewer));
    EXPECT_FALSE(TraceModeWritesFile(TraceMode::Off));
    EXPECT_FALSE(TraceModeSendsViewer(TraceMode::Off));
}

} // namespace
