/*
 * Builds the fixed header of the storage-tree protocol and runs the message operations over it:
 * each operation fills a header with makeHeader and opens a transaction. Those expecting an answer
 * read it with readAnswer and free its data block before returning. Events and messages differ
 * only in the third opening argument and read nothing back. All but getTovaValue open through
 * openWithRetry, while getTovaValue opens once. gTovaConnection is the one state shared here, set
 * by openTovaConnection.
 */
#include "tova_access.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t gTovaConnection = -1;

namespace {

TovaTransaction makeHeader(u32 value, u32 command, u32 index, u32 pid, u32 length)
{
    TovaTransaction header;
    // Zeroed first so every header field not set below, padding included, goes out as zero.
    std::memset(&header, 0, sizeof header);
    header.magic = kTovaMagic;
    header.version = kTovaVersion;
    header.dataLength = length;
    header.command = command;
    header.index = index;
    header.pid = pid;
    header.value = value;
    return header;
}

// One transaction, opened a second time when the first attempt fails.
int openWithRetry(int p1, int p2, int p3, int p4, TovaTransaction *header, const void *data)
{
    int handle = OpenTovaTransaction(p1, p2, p3, p4, header, data);
    // Exactly one retry: a second -1 is handed back to the caller.
    if (handle == -1)
        handle = OpenTovaTransaction(p1, p2, p3, p4, header, data);
    return handle;
}

// The answer of an open transaction; the data block is the caller's (NULL when none came).
int readAnswer(int handle, TovaTransaction *answer, void **data)
{
    // Zeroed so a read that fills nothing leaves status and dataLength at 0 instead of leftover
    // stack bytes.
    std::memset(answer, 0, sizeof *answer);
    *data = nullptr;
    return ReadReceivedTovaMessage(handle, answer, data);
}

void copyErrText(char *errText, const char *text)
{
    if (!errText)
        return;
    // The "%s" format keeps percent signs in text from being read as formats; snprintf cuts the
    // text to kTovaErrTextSize - 1 characters and ends it with NUL.
    std::snprintf(errText, kTovaErrTextSize, "%s", text);
}

} // namespace

void openTovaConnection(void)
{
    // A failed open leaves -1 in place, so a later call tries again.
    if (gTovaConnection == -1)
        gTovaConnection = OpenTovaConnection();
}

int sendTovaEvent(u32 value, u32 command, u32 index, u32 pid, const void *data, u32 length)
{
    TovaTransaction header = makeHeader(value, command, index, pid, length);
    return openWithRetry(6, 1, 3, 0, &header, data) == -1 ? -1 : 0;
}

int sendTovaMessage(u32 value, u32 command, u32 index, u32 pid, const void *data, u32 length)
{
    TovaTransaction header = makeHeader(value, command, index, pid, length);
    return openWithRetry(6, 1, 0, 0, &header, data) == -1 ? -1 : 0;
}

int sendResponseAndWaitForNewTovaRequest(u32 *value, u32 command, u32 index, u32 pid, const void *data, u32 length)
{
    if (!value)
        return -1;
    TovaTransaction header = makeHeader(*value, command, index, pid, length);
    // The second opening argument is 2 when a data block goes with the answer and 3 when data is
    // NULL.
    int handle = openWithRetry(6, data ? 2 : 3, 2, 5, &header, data);
    if (handle == -1)
        return -1;
    TovaTransaction answer;
    void *block = nullptr;
    int rc = readAnswer(handle, &answer, &block);
    // Only the value of the agent's next request is used, so its block is freed at once, on a
    // failed read as well.
    std::free(block);
    if (rc == -1)
        return -2;
    *value = answer.value;
    return 0;
}

char *getTovaString(u32 value, u32 command, u32 index, u32 pid, char *errText)
{
    TovaTransaction header = makeHeader(value, command, index, pid, 0);
    int handle = openWithRetry(6, 2, 0, 5, &header, nullptr);
    if (handle == -1)
        return nullptr;
    TovaTransaction answer;
    void *block = nullptr;
    if (readAnswer(handle, &answer, &block) == -1) {
        std::free(block);
        return nullptr;
    }
    if (answer.status != 0) {
        char text[kTovaErrTextSize];
        std::snprintf(text, sizeof text, "TOVA command '%lu' failed (pid = %lu, status = %d)!\n",
                      static_cast<unsigned long>(command), static_cast<unsigned long>(pid), answer.status);
        copyErrText(errText, text);
        std::free(block);
        return nullptr;
    }
    // The length is counted in size_t, and one that leaves no room for the end byte, or that
    // comes without its block, is a failed read.
    size_t length = answer.dataLength;
    // Example: dataLength 3 with the block "abc" gives a 4-byte heap text "abc" plus NUL; SIZE_MAX
    // would make length + 1 wrap to 0.
    if (length == SIZE_MAX || (length > 0 && !block)) {
        std::free(block);
        return nullptr;
    }
    // A failed malloc hands NULL back with no error text written.
    char *text = static_cast<char *>(std::malloc(length + 1));
    if (text) {
        if (length)
            std::memcpy(text, block, length);
        text[length] = 0;
    }
    std::free(block);
    return text;
}

int getTovaValue(u32 value, u32 command, u32 index, u32 pid, char *errText)
{
    TovaTransaction header = makeHeader(value, command, index, pid, 0);
    // Opened once, without retry, and with 4 as first argument unlike the other operations.
    int handle = OpenTovaTransaction(4, 2, 0, 5, &header, nullptr);
    if (handle == -1) {
        copyErrText(errText, "TOVA open failed");
        return -1;
    }
    TovaTransaction answer;
    void *block = nullptr;
    int rc = readAnswer(handle, &answer, &block);
    if (rc == -1 || (answer.dataLength > 0 && !block)) {
        std::free(block);
        copyErrText(errText, "TOVA read failed");
        return -1;
    }
    if (answer.status != 0) {
        char text[kTovaErrTextSize];
        std::snprintf(text, sizeof text, "Command failed (pid = %lu, status = %d\n", static_cast<unsigned long>(pid),
                      answer.status);
        copyErrText(errText, text);
        std::free(block);
        return -1;
    }
    // More than four bytes cannot fit the number, so they are refused as a failure.
    if (answer.dataLength >= 5) {
        std::free(block);
        copyErrText(errText, "TOVA no data");
        return -1;
    }
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (answer.dataLength)
        std::memcpy(bytes, block, answer.dataLength);
    std::free(block);
    // Little-endian assembly: the bytes 01 02 give 0x0201 = 513; a shorter block leaves the high
    // bytes at 0.
    u32 number = static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 | static_cast<u32>(bytes[2]) << 16 |
                 static_cast<u32>(bytes[3]) << 24;
    return static_cast<int>(number);
}
