/*
 * Tests for the log writer, the traced allocation table and two small helpers. writeLog appends
 * one line per call to /var/LogFile.Calvoran.log under the root named by TORQ_ROOT, with a
 * timestamp in microseconds and two blanks in front of the message; the file has mode 0600, a line
 * stays whole when threads write long messages at the same time, and the line is dropped when the
 * file cannot be opened. traced_calloc and traced_free record blocks in a table of kMyMemorySlots
 * entries and, while gTraceEnabled is set, write CALLOC and FREE lines to gTraceFile.
 * delete_my_memory reports a pointer it cannot find in the given part of the table on stdout.
 */
#include "rst_log.h"
#include "rst_string.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class LogRoot : public ::testing::Test {
protected:
    std::string logText() const { return tmp_.read("/var/LogFile.Calvoran.log"); }
    TempRoot tmp_;
    // This is initialized from tmp_, so it depends on tmp_ being declared first; members are
    // initialized in declaration order.
    const std::string root_ = tmp_.path();
};

TEST_F(LogRoot, EveryLineCarriesTheTimeWithMicrosecondsAndTwoBlanks)
{
    struct Case {
        const char *message;
        const char *expected; // regular expression for the whole text
    } cases[] = {
        {"abc", R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}  abc\n)"},
        {"with newline\n", R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}  with newline\n\n)"},
        {"", R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}  \n)"},
    };
    for (const Case &c : cases) {
        // Each case starts with no file, so the regular expression sees only that case's line; a
        // message that ends in a newline gets a second one, and an empty message still gets the
        // timestamp and the two blanks.
        unlink((root_ + "/var/LogFile.Calvoran.log").c_str());
        writeLog("%s", c.message);
        EXPECT_TRUE(std::regex_match(logText(), std::regex(c.expected))) << c.message << " -> " << logText();
    }
    struct stat st;
    ASSERT_EQ(stat((root_ + "/var/LogFile.Calvoran.log").c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogRoot, LongMessagesAndManyThreadsGiveWholeLines)
{
    // 4 threads with 50 lines each give 200 lines of more than 5000 bytes; a line that was split
    // or mixed with another thread's line would fail the match or change the count.
    std::string longText(5000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                writeLog("thread %d line %d %s", t, i, longText.c_str());
        });
    for (auto &th : threads)
        th.join();
    std::istringstream lines(logText());
    std::string line;
    int count = 0;
    std::regex whole(R"(\S+  thread \d line \d+ x{5000})");
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
    }
    EXPECT_EQ(count, 200);
}

TEST_F(LogRoot, LineIsDroppedWhenTheLogFileCannotBeOpened)
{
    // The root points at a folder that does not exist, so the file cannot be opened; the root is
    // set back before reading, so the file being checked is the real one, and it has to be empty.
    setenv("TORQ_ROOT", (root_ + "/missing-folder").c_str(), 1);
    writeLog("lost %d", 1);
    setenv("TORQ_ROOT", root_.c_str(), 1);
    EXPECT_EQ(logText(), "");
}

class TracedAllocations : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Trace lines go to an anonymous temporary file, which traceText reads back.
        trace_ = std::tmpfile();
        gTraceFile = trace_;
        gTraceEnabled = 1;
        my_memory_reset_above(-1);
    }
    void TearDown() override
    {
        // Tracing is switched off before the file is closed, so no trace line is written to a
        // closed FILE.
        gTraceEnabled = 0;
        gTraceFile = nullptr;
        std::fclose(trace_);
    }
    std::string traceText()
    {
        // Flushing and rewinding make every buffered line visible, read from the start.
        std::fflush(trace_);
        std::rewind(trace_);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, trace_)) > 0)
            s.append(buf, n);
        return s;
    }
    FILE *trace_ = nullptr;
};

TEST_F(TracedAllocations, TableStaysBoundedWhenThreadsAllocateMoreThanItHolds)
{
    // 4 × 16250 = 65000 allocations, more than the table holds; the count staying at
    // kMyMemorySlots shows that the table stops at its size.
    constexpr int kThreads = 4, kEach = 16250; // 65000 allocations in all
    std::vector<std::vector<void *>> blocks(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                blocks[t].push_back(traced_calloc(1, 8));
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(my_memory_count(), kMyMemorySlots);
    gTraceEnabled = 0; // release without 1000 "not in table" lines
    for (auto &list : blocks)
        for (void *p : list)
            traced_free(p);
}

TEST_F(TracedAllocations, AllocationAndReleaseAreTracedAndAccounted)
{
    void *p = traced_calloc(3, 4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(my_memory_count(), 1);
    // The address is shown as its low 32 bits, in hex and as a signed decimal; 12 is the 3 × 4
    // bytes asked for.
    std::string alloc = string_printf("CALLOC:address= 0x%x(%d)(12)\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)),
                                      static_cast<int>(reinterpret_cast<uintptr_t>(p)));
    std::string release = string_printf("FREE:address= 0x%x (%d)\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)),
                                        static_cast<int>(reinterpret_cast<uintptr_t>(p)));
    testing::internal::CaptureStdout();
    traced_free(p);
    // Releasing a known block prints nothing on stdout.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(traceText(), alloc + release);
    EXPECT_EQ(my_memory_count(), 1) << "the count never shrinks on release";
}

TEST_F(TracedAllocations, DeletingWhatIsNotInTheTableReportsIt)
{
    int here = 0;
    void *known = traced_calloc(1, 1);
    struct Case {
        void *p;
        int count;
        bool reported;
    } cases[] = {
        {&here, my_memory_count(), true}, // not in the table
        {known, 0, true},                 // empty range
        {known, -1, false},               // negative count: nothing at all
        {known, my_memory_count(), false},
        {known, my_memory_count(), true}, // already released
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        delete_my_memory(c.p, c.count);
        std::string out = testing::internal::GetCapturedStdout();
        // A report counts only when the report text starts at the beginning of the captured
        // output.
        EXPECT_EQ(out.find("MEMORY_ERROR : delete_my_memory(0x") == 0, c.reported) << c.count << ": " << out;
    }
    // After the table entry is gone the block itself is returned with std::free.
    std::free(known);
}

TEST(MemoryUsage, ReadsResidentAndVirtualSizes)
{
    long rss = -1, size = -1;
    get_memory_usage_kb(&rss, &size);
    EXPECT_GT(rss, 0);
    // The virtual size includes the resident pages, so it can never be smaller.
    EXPECT_GE(size, rss);
}

TEST(StringPrintf, FormatsPastAnyFixedBuffer)
{
    std::string big(10000, 'y');
    // A 10000-byte argument makes a formatted string longer than any small fixed buffer.
    std::string s = string_printf("<%s>%d", big.c_str(), 42);
    EXPECT_EQ(s, "<" + big + ">42");
    // string_cat_printf appends to the existing text and keeps it.
    string_cat_printf(&s, "-%s", "z");
    EXPECT_EQ(s.substr(s.size() - 5), ">42-z");
}

} // namespace
