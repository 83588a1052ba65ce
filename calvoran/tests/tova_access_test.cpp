// The command interface's message operations, the agent-state query and the boot module's PIC
// reads, against the command-interface and application-library stand-ins.
#include "bmc_access.h"
#include "tova_access.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Gives each test a temporary root with the scenario and recorded-call files of the "tova" and
// "appHelper" libraries. A scenario is written to a .new file and renamed over the old one, so it
// is never read half written.
class CommandAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        tovaStandinResetCounters();
        // Zero means no boot-module PIC address is known yet. A found address is kept between
        // calls and -1 marks a search that found nothing, so each test starts from 0.
        gMireletPicAddress = 0;
    }
    void scenario(const std::string &lib, const std::string &json)
    {
        std::string path = root_ + "/var/standin/" + lib + ".json";
        std::ofstream(path + ".new") << json;
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
        // The counters are reset with each new scenario as well as in SetUp, and the recorded
        // calls are dropped, so each scenario's checks see only its own calls.
        tovaStandinResetCounters();
        unlink((root_ + "/var/standin/" + lib + ".calls").c_str());
    }
    std::vector<std::string> calls(const std::string &lib, const std::string &prefix = "") const
    {
        std::istringstream in(tmp_.read("/var/standin/" + lib + ".calls"));
        std::vector<std::string> lines;
        // rfind(prefix, 0) == 0 is a starts-with test; an empty prefix keeps every recorded line.
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }
    int count(const std::string &lib, const std::string &prefix) const
    {
        return static_cast<int>(calls(lib, prefix).size());
    }

    TempRoot tmp_{"/var", "/var/standin"};
    const std::string root_ = tmp_.path();
};

// The 48 header bytes as the stand-in records them, from the fields.
std::string headerHex(uint32_t length, uint32_t command, uint32_t index, uint32_t pid, uint32_t value)
{
    // The first eight bytes are the magic 0x50495324 in little-endian order followed by version 2.
    // Six four-byte little-endian fields follow, the last always 0, then 16 zero bytes: 8 + 24 +
    // 16 = 48 in all.
    std::string s = "24 53 49 50 02 00 00 00";
    char b[8];
    for (uint32_t field : {length, command, index, pid, value, 0u})
        for (int i = 0; i < 4; ++i) {
            // Lowercase hex, least significant byte first: command 0x21B1 appears as " b1 21 00
            // 00"; b holds the three characters and the end byte.
            std::snprintf(b, sizeof b, " %02x", (field >> (8 * i)) & 0xFF);
            s += b;
        }
    for (int i = 0; i < 16; ++i)
        s += " 00";
    return s;
}

// Builds the line recorded for one transaction: the call's argument text, then the fields by name
// (value before length, unlike the header), the header bytes and the data bytes.
std::string transactionLine(const char *args, uint32_t length, uint32_t command, uint32_t index, uint32_t pid,
                            uint32_t value, const std::string &data)
{
    // 200 bytes hold the fixed text, args and six numbers; snprintf would cut a longer line rather
    // than overrun.
    char fields[200];
    std::snprintf(fields, sizeof fields,
                  "OpenTovaTransaction %s command=0x%x value=%u length=%u magic=0x50495324 version=2 index=%u pid=%u "
                  "status=0 header=",
                  args, command, value, length, index, pid);
    return fields + headerHex(length, command, index, pid, value) + " data=" + data;
}

TEST_F(CommandAccess, EachOperationSendsItsHeaderAndLeadingArguments)
{
    // 8624 is 0x21B0, the command the response call waits for, and its value 5 becomes the next
    // cabinet number. 0x21d0 answers with the one byte "x" for both the string and the value
    // query.
    scenario("tova", R"({"requests": [{"command": 8624, "value": 5}], "answers": {"0x21d0": {"data": "x"}}})");
    char err[kTovaErrTextSize];
    u32 cabinet = 7;
    const struct {
        const char *what;
        std::function<void()> call;
        std::string line;
    } cases[] = {
        {"event", [] { EXPECT_EQ(sendTovaEvent(1, 0x21B1, 2, 3, "abc", 3), 0); },
         transactionLine("6 1 3 0", 3, 0x21B1, 2, 3, 1, "61 62 63")},
        {"message", [] { EXPECT_EQ(sendTovaMessage(4, 0x21DF, 5, 6, nullptr, 0), 0); },
         transactionLine("6 1 0 0", 0, 0x21DF, 5, 6, 4, "")},
        {"response with data",
         [&] {
             // cabinet goes in as 7, which shows up as the transaction's value, and comes back as
             // 5 from the queued request.
             EXPECT_EQ(sendResponseAndWaitForNewTovaRequest(&cabinet, 0x21B0, 0, 0, "{}", 2), 0);
             EXPECT_EQ(cabinet, 5u) << "the next request's cabinet number";
         },
         transactionLine("6 2 2 5", 2, 0x21B0, 0, 0, 7, "7b 7d")},
        {"string",
         [&] {
             // The text is a new allocation that the caller frees with std::free.
             char *text = getTovaString(8, 0x21D0, 9, 10, err);
             ASSERT_NE(text, nullptr);
             EXPECT_STREQ(text, "x");
             std::free(text);
         },
         transactionLine("6 2 0 5", 0, 0x21D0, 9, 10, 8, "")},
        {"value", [&] { EXPECT_EQ(getTovaValue(11, 0x21D0, 12, 13, err), 'x'); },
         transactionLine("4 2 0 5", 0, 0x21D0, 12, 13, 11, "")},
    };
    // Recorded calls are cleared per case but the scenario is not, so the request queued for the
    // response case is taken there once.
    for (const auto &c : cases) {
        unlink((root_ + "/var/standin/tova.calls").c_str());
        c.call();
        std::vector<std::string> sent = calls("tova", "OpenTovaTransaction");
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0], c.line) << c.what;
    }
    // Without data the answer to a request goes out with 3 as the second argument.
    scenario("tova", R"({"requests": [{"command": 8624, "value": 9}]})");
    cabinet = 5;
    // cabinet 5 goes out as the transaction's value and 9 comes back.
    EXPECT_EQ(sendResponseAndWaitForNewTovaRequest(&cabinet, 0x21B0, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(cabinet, 9u);
    EXPECT_EQ(calls("tova", "OpenTovaTransaction")[0], transactionLine("6 3 2 5", 0, 0x21B0, 0, 0, 5, ""));
}

TEST_F(CommandAccess, TransactionsAreRetriedOnceExceptForAValue)
{
    char err[kTovaErrTextSize];
    u32 cabinet = 0;
    const struct {
        const char *what;
        std::function<bool()> succeeds; // true when the operation reported success
    } cases[] = {
        {"event", [] { return sendTovaEvent(0, 0x21B1, 0, 0, nullptr, 0) == 0; }},
        {"message", [] { return sendTovaMessage(0, 0x21DF, 0, 0, nullptr, 0) == 0; }},
        {"response", [&] { return sendResponseAndWaitForNewTovaRequest(&cabinet, 0x21B0, 0, 0, nullptr, 0) == 0; }},
        {"string",
         [&] {
             char *text = getTovaString(0, 0x21D0, 0, 0, err);
             std::free(text);
             return text != nullptr;
         }},
    };
    for (const auto &c : cases) {
        // A fresh scenario per step restarts the failure count. After one failed open the second
        // attempt succeeds; after two failed opens the operation stops with no read.
        scenario("tova", R"({"failTransactions": 1, "requests": [{"command": 8624, "value": 1}]})");
        EXPECT_TRUE(c.succeeds()) << c.what;
        EXPECT_EQ(count("tova", "OpenTovaTransaction"), 2) << c.what;
        scenario("tova", R"({"failTransactions": 2})");
        EXPECT_FALSE(c.succeeds()) << c.what;
        EXPECT_EQ(count("tova", "OpenTovaTransaction"), 2) << c.what;
        EXPECT_EQ(count("tova", "ReadReceivedTovaMessage"), 0) << c.what;
    }
    scenario("tova", R"({"failTransactions": 2})");
    cabinet = 4;
    // When both attempts fail, the response call returns -1; a failed read after a good open
    // returns -2. cabinet keeps 4 either way, so it is only written from a request that was read.
    EXPECT_EQ(sendResponseAndWaitForNewTovaRequest(&cabinet, 0x21B0, 0, 0, nullptr, 0), -1);
    EXPECT_EQ(cabinet, 4u);
    scenario("tova", R"({"failReads": 1})");
    EXPECT_EQ(sendResponseAndWaitForNewTovaRequest(&cabinet, 0x21B0, 0, 0, nullptr, 0), -2);
    EXPECT_EQ(cabinet, 4u);
    scenario("tova", R"({"failTransactions": 1})");
    // The value query makes a single attempt: one failed open already gives -1 and its error text.
    EXPECT_EQ(getTovaValue(0, 0x21D0, 0, 0, err), -1);
    EXPECT_STREQ(err, "TOVA open failed");
    EXPECT_EQ(count("tova", "OpenTovaTransaction"), 1) << "no second attempt";
}

TEST_F(CommandAccess, StringAnswers)
{
    const struct {
        const char *answer;
        const char *text; // NULL: no text expected
        const char *err;
    } cases[] = {
        {R"({"data": "<tree/>"})", "<tree/>", ""},
        {R"({"length": 0})", "", ""},
        {R"({"hex": "61 00 62", "length": 3})", "a", ""}, // the block as it is, NUL included
        {R"({"status": 3, "data": "ignored"})", nullptr, "TOVA command '8656' failed (pid = 0, status = 3)!\n"},
        {R"({"status": -1})", nullptr, "TOVA command '8656' failed (pid = 0, status = -1)!\n"},
        // A length without its block, and one that leaves no room for the end byte, are failed reads.
        {R"({"length": 5, "block": false})", nullptr, ""},
        {R"({"length": 4294967295})", nullptr, ""},
    };
    for (const auto &c : cases) {
        // Each answer goes to command 0x21d0, which the error texts print in decimal as 8656.
        scenario("tova", std::string(R"({"answers": {"0x21d0": )") + c.answer + "}}");
        char err[200];
        // err is filled with 'Z' beyond an empty first byte, so the check below sees any byte
        // written at or past kTovaErrTextSize; this needs kTovaErrTextSize + 8 to fit in the 200
        // bytes.
        std::memset(err, 'Z', sizeof err);
        err[0] = 0;
        char *text = getTovaString(0, 0x21D0, 0, 0, err);
        // A nonzero status gives no text and a message with the command and status. A length
        // without its block, or 0xFFFFFFFF, the largest 32-bit length, gives no text and leaves
        // err empty.
        if (c.text) {
            ASSERT_NE(text, nullptr) << c.answer;
            EXPECT_STREQ(text, c.text) << c.answer;
        } else {
            EXPECT_EQ(text, nullptr) << c.answer;
        }
        std::free(text);
        EXPECT_STREQ(err, c.err) << c.answer;
        EXPECT_EQ(std::string(err + kTovaErrTextSize, 8), "ZZZZZZZZ") << "never past its room";
        // Without a place for the text the status is still a failure.
        text = getTovaString(0, 0x21D0, 0, 0, nullptr);
        EXPECT_EQ(text != nullptr, c.text != nullptr) << c.answer;
        std::free(text);
    }
    scenario("tova", R"({"failReads": 1})");
    char err[kTovaErrTextSize] = "";
    EXPECT_EQ(getTovaString(0, 0x21D0, 0, 0, err), nullptr);
    EXPECT_STREQ(err, "") << "a failed read has no text";
}

TEST_F(CommandAccess, ValueAnswers)
{
    const struct {
        const char *scenario;
        int result;
        const char *err;
    } cases[] = {
        {R"({"answers": {"0x21d0": {"hex": "01 02 03 04"}}})", 0x04030201, ""},
        {R"({"answers": {"0x21d0": {"hex": "2a"}}})", 42, ""},
        {R"({"answers": {"0x21d0": {"length": 0}}})", 0, ""},
        {R"({"failTransactions": 1})", -1, "TOVA open failed"},
        {R"({"failReads": 1})", -1, "TOVA read failed"},
        {R"({"answers": {"0x21d0": {"status": 7, "value": 3}}})", -1, "Command failed (pid = 0, status = 7\n"},
        {R"({"answers": {"0x21d0": {"hex": "01 02 03 04 05"}}})", -1, "TOVA no data"},
        {R"({"answers": {"0x21d0": {"length": 2, "block": false}}})", -1, "TOVA read failed"},
    };
    // The answer block is read as a little-endian number: 01 02 03 04 gives 0x04030201, the single
    // byte 2a gives 42, an empty block gives 0, and five bytes are refused with "TOVA no data".
    // Every failure returns -1, with its cause only in err.
    for (const auto &c : cases) {
        scenario("tova", c.scenario);
        // err starts empty so success cases can require it to stay empty.
        char err[kTovaErrTextSize] = "";
        EXPECT_EQ(getTovaValue(0, 0x21D0, 0, 0, err), c.result) << c.scenario;
        EXPECT_STREQ(err, c.err) << c.scenario;
    }
}

// Answers of any header, length and block through every message operation: no crash, no
// overrun, no leak (under AddressSanitizer).
TEST_F(CommandAccess, RandomAnswersAreHandledSafely)
{
    // A fixed seed makes all 300 rounds the same on every run, so a failing round can be repeated.
    std::mt19937 rng(1212);
    // Lengths at the edges: empty, one byte, the four a value needs, one past that, around 128,
    // 4096, both sides of the signed 32-bit limit, and the top two 32-bit values.
    const uint32_t lengths[] = {0, 1, 4, 5, 17, 127, 128, 4096, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    for (int round = 0; round < 300; ++round) {
        std::string header;
        char b[4];
        // 48 random bytes, the size of a header.
        for (int i = 0; i < 48; ++i) {
            std::snprintf(b, sizeof b, "%s%02x", i ? " " : "", static_cast<unsigned>(rng() & 0xFF));
            header += b;
        }
        std::string data;
        for (unsigned i = 0, n = rng() % 40; i < n; ++i) {
            std::snprintf(b, sizeof b, "%s%02x", i ? " " : "", static_cast<unsigned>(rng() & 0xFF));
            data += b;
        }
        // Two rounds in three take a listed length and the rest any 32-bit value, so the length
        // need not match the data.
        uint32_t length = (rng() % 3) ? lengths[rng() % (sizeof lengths / sizeof lengths[0])] : rng();
        std::ostringstream s;
        // failTransactions of 0 to 2 covers success, a retried open and a failed operation;
        // failReads is 0 or 1.
        s << R"({"failTransactions": )" << rng() % 3 << R"(, "failReads": )" << rng() % 2 << R"(, "answers": {)";
        // The three commands share this round's header and data; the length is given three times
        // in four, and the block is left out one time in five.
        for (const char *command : {"0x21d0", "0x21df", "0x21b1"}) {
            s << '"' << command << R"(": {"header": ")" << header << R"(", "hex": ")" << data << '"';
            if (rng() % 4)
                s << R"(, "length": )" << length;
            if (rng() % 5 == 0)
                s << R"(, "block": false)";
            s << "}, ";
        }
        // The empty "0x0" entry closes the answers object after the trailing ", " of the last
        // command; the queued request gives the response call something to read.
        s << R"("0x0": {}}, "requests": [{"command": 8624, "value": )" << rng() << "}]}";
        scenario("tova", s.str());
        char err[kTovaErrTextSize];
        // Results are ignored except the response code. The texts are freed so a leak would show,
        // and a null err is exercised too.
        std::free(getTovaString(1, 0x21D0, 2, 3, err));
        std::free(getTovaString(1, 0x21D0, 2, 3, nullptr));
        getTovaValue(1, 0x21DF, 2, 3, err);
        sendTovaEvent(1, 0x21B1, 0, 0, data.c_str(), static_cast<u32>(data.size()));
        u32 cabinet = 1;
        int rc = sendResponseAndWaitForNewTovaRequest(&cabinet, 0x21B0, 0, 0, nullptr, 0);
        // -1 and -2 are the failed open and failed read seen in the retry test.
        EXPECT_TRUE(rc == 0 || rc == -1 || rc == -2) << rc;
    }
}

// ---- the agent's state ----

TEST_F(CommandAccess, AgentStateFromTheOemAnswer)
{
    const struct {
        const char *ipmi;
        int result;
        const char *err;
    } cases[] = {
        {R"("ipmiSendFails": true)", 1, "send failed"},
        {R"("ipmi": [])", 1, "bad resonse"}, // answered C1h
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "response": "00 80 28 00 01 00"}])", 2, ""},
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "response": "00 80 28 00 03 01"}])", 4, ""},
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "response": "00 80 28 00 04 02"}])", 3, ""},
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "response": "00 80 28 00 01 03"}])", 4, ""},
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "response": "00 80 28 00 01 04"}])", 3, ""},
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "response": "00 80 28 00 01 05"}])", 1, ""},
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "response": "00 80 28 00 01 ff"}])", 1, ""},
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "response": "00 80 28 00 02 02"}])", 1, "bad resonse"},
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "response": "00 80 28 00 00 02"}])", 1, "bad resonse"},
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "response": "d5 80 28 00 01 02"}])", 1, "bad resonse"},
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "response": "00 80 28 00"}])", 1, "bad resonse"}, // short
        // Another request gets another answer: only the agent query's bytes match.
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "request": "80 28 00 09", "response": "00 80 28 00 01 02"}])", 1,
         "bad resonse"},
        {R"("ipmi": [{"netFnLun": 184, "cmd": 2, "request": "80 28 00 08", "response": "00 80 28 00 01 02"}])", 3,
         ""},
    };
    for (const auto &c : cases) {
        // Each case puts its IPMI behaviour into an otherwise empty appHelper scenario.
        scenario("appHelper", std::string("{") + c.ipmi + "}");
        char err[32];
        // err starts as "stale" so each case shows that the call rewrote it; success cases expect
        // an empty text.
        std::strcpy(err, "stale");
        // Going by the cases, the answer needs 00 as its first byte, six bytes, and 01, 03 or 04
        // as its fifth byte. The sixth byte then picks the result: 00 gives 2, 01 and 03 give 4,
        // 02 and 04 give 3, and any other byte gives 1 with no error text. Every failure also
        // gives 1.
        EXPECT_EQ(getAgentStatus(err), c.result) << c.ipmi;
        EXPECT_STREQ(err, c.err) << c.ipmi;
        // The same query with no place for the text has the same result; with the first call it
        // makes the two recorded sends checked below.
        EXPECT_EQ(getAgentStatus(nullptr), c.result) << c.ipmi;
        std::vector<std::string> sent = calls("appHelper", "ipmiSendCmd");
        ASSERT_EQ(sent.size(), 2u);
        // 184 is 0xb8. The request sent is 80 28 00 08 with room for 16 answer bytes, so a
        // response keyed to any other request bytes does not match.
        EXPECT_EQ(sent[0].rfind("ipmiSendCmd channel=0 netFnLun=0xb8 cmd=0x02 request=80 28 00 08 room=16 -> ", 0), 0u)
            << sent[0];
    }
    // A long answer is cut to the room given.
    scenario("appHelper", R"({"ipmi": [{"netFnLun": 184, "cmd": 2,
        "response": "00 80 28 00 01 02 aa bb cc dd ee ff 11 22 33 44 55 66 77 88 99"}]})");
    // The recorded response keeps 16 bytes, ending at 44, the room the query gives; the result
    // still comes from the sixth byte, 02, giving 3.
    EXPECT_EQ(getAgentStatus(nullptr), 3);
    const std::string sent = calls("appHelper", "ipmiSendCmd")[0];
    const std::string cut = "-> response=00 80 28 00 01 02 aa bb cc dd ee ff 11 22 33 44";
    EXPECT_EQ(sent.substr(sent.size() - cut.size()), cut);
}

// ---- the boot module's PIC ----

// 96 bytes of PIC memory whose byte n is n + 1.
std::string picMemory()
{
    // Byte n holds n + 1, so every value read shows the offset it came from: offset 16 reads as
    // 17.
    std::string s;
    char b[4];
    for (int i = 0; i < 96; ++i) {
        std::snprintf(b, sizeof b, "%s%02x", i ? " " : "", i + 1);
        s += b;
    }
    return s;
}

TEST_F(CommandAccess, BootModulePicIsFoundByItsNameAnywhereInTheList)
{
    const struct {
        const char *pics;
        int result;
        int address;
    } cases[] = {
        {R"([{"name": "MIRELET LPC", "address": 4660}])", 0, 0x1234},
        {R"([{"name": "BMC", "address": 1}, {"name": "x lpc of Mirelet", "address": 513}])", 0, 0x0201},
        {R"([{"name": "MiReLeT-LpC", "address": 65280}, {"name": "mirelet lpc", "address": 2}])", 0, 0xFF00},
        {R"([{"name": "mirelet", "address": 3}, {"name": "lpc", "address": 4}])", -2, -1},
        // The name fills the buffer to its end without an end byte; a match lies only within it.
        {R"([{"name": "mirelet --------------------------------------------lpc", "address": 5}])", -2, -1},
        {R"([{"name": "mirelet -------------------------------------------lpc", "address": 5}])", 0, 5},
    };
    for (const auto &c : cases) {
        std::string pics = c.pics;
        // Every entry answers with the same memory.
        const std::string memory = "\"memory\": \"" + picMemory() + "\", ";
        // Inserts the memory before each "address" key. The step skips the inserted text and the 9
        // characters of "address" with its quotes, so the same key is not found again.
        for (size_t at = 0; (at = pics.find("\"address\"", at)) != std::string::npos; at += memory.size() + 9)
            pics.insert(at, memory);
        scenario("appHelper", R"({"pics": )" + pics + "}");
        // The found address is kept between calls, so it is reset to force a new search per case.
        gMireletPicAddress = 0;
        MireletModuleData out;
        std::memset(&out, 0, sizeof out);
        // The name is matched without regard to case against "mirelet" and "lpc" in either order
        // within one entry, and the first matching entry wins; a failed search gives -2 and leaves
        // -1 as the kept address.
        EXPECT_EQ(readMireletPicStatus(&out), c.result) << c.pics;
        EXPECT_EQ(gMireletPicAddress, c.address) << c.pics;
        if (c.result == 0) {
            char reserved[64];
            // On success the found address is reserved once; %x prints it as the recorded line
            // does, for example 4660 as 0x1234.
            std::snprintf(reserved, sizeof reserved, "etcPICreserveRelease address=0x%x reserve=1 -> 1", c.address);
            EXPECT_EQ(count("appHelper", reserved), 1) << c.pics;
        }
    }
}

TEST_F(CommandAccess, BootModulePicFailuresLeaveTheRecordUntouched)
{
    // One matching PIC at address 300, which is 0x12c, with the numbered memory.
    const std::string mirelet = R"({"name": "Mirelet LPC", "address": 300, "memory": ")" + picMemory() + "\"";
    const struct {
        std::string appHelper;
        int mode;
        int result;
        int listed; // version-list calls
        int reads;
    } cases[] = {
        {R"({"session": false, "pics": [)" + mirelet + "}]}", 0, -1, 0, 0},
        {R"({"pics": [{"name": "bmc", "address": 1}, {"name": "fan", "address": 2}], "picListFail": {"at": 1, "result": -5}})",
         0, -2, 2, 0},
        {R"({"pics": [{"name": "bmc", "address": 1}, {"name": "fan", "address": 2}]})", 1, -2, 2, 0},
        {R"({"pics": []})", 1, -2, 1, 0},
        {R"({"picReserve": -3, "pics": [)" + mirelet + "}]}", 0, -3, 1, 0},
        {R"({"pics": [)" + mirelet + R"(, "short": {"32": 5}}]})", 0, -4, 1, 3},
        {R"({"pics": [)" + mirelet + R"(, "short": {"0": 0}}]})", 0, -4, 1, 1},
        {R"({"pics": [)" + mirelet + R"(, "short": {"26": 3}}]})", 1, -4, 1, 2},
    };
    for (const auto &c : cases) {
        scenario("appHelper", c.appHelper);
        gMireletPicAddress = 0;
        MireletModuleData out;
        // Every byte starts as 0xA5, so any write into the record on a failed path shows.
        std::memset(&out, 0xA5, sizeof out); // canary
        // Mode 0 reads at offsets 0, 16, 32 and 80, and mode 1 at 19, 26 and 32. Reads stop at the
        // first short one: a short read at 32 in mode 0 is the third read, at 0 the first, and at
        // 26 in mode 1 the second, all giving -4.
        EXPECT_EQ(getMireletPicData(c.mode, &out), c.result) << c.appHelper;
        for (size_t i = 0; i < sizeof out; ++i)
            ASSERT_EQ(reinterpret_cast<const uint8_t *>(&out)[i], 0xA5) << c.appHelper << " byte " << i;
        // The version list is asked once per entry until a match, or once for an empty list; a
        // list failure at the second entry still gives -2.
        EXPECT_EQ(count("appHelper", "etcPICversionInfo"), c.listed) << c.appHelper;
        EXPECT_EQ(count("appHelper", "etcPICread"), c.reads) << c.appHelper;
        // Every session is closed and every reservation released.
        EXPECT_EQ(count("appHelper", "ipmiCloseLocalSession"), c.result == -1 ? 0 : 1) << c.appHelper;
        // The reservation is released only when it was taken: on success and after a short read,
        // not when reserving failed with -3 or no PIC was found.
        EXPECT_EQ(count("appHelper", "etcPICreserveRelease address=0x12c reserve=0"),
                  c.result == 0 || c.result == -4 ? 1 : 0) << c.appHelper;
        if (c.result == -2) {
            // The search is not repeated: no session either.
            unlink((root_ + "/var/standin/appHelper.calls").c_str());
            EXPECT_EQ(getMireletPicData(c.mode, &out), -2);
            EXPECT_EQ(tmp_.read("/var/standin/appHelper.calls"), "");
        }
    }
}

TEST_F(CommandAccess, BootModulePicModesFillTheirFields)
{
    scenario("appHelper", R"({"pics": [{"name": "Mirelet LPC", "address": 300, "memory": ")" + picMemory() + "\"}]}");
    MireletModuleData full;
    std::memset(&full, 0xA5, sizeof full);
    ASSERT_EQ(readMireletPicData(&full), 0);
    // Four reads of 4, 14, 6 and 16 bytes at offsets 0, 16, 32 and 80 cover the full record;
    // handle 100 is what the reservation returned.
    EXPECT_EQ(calls("appHelper", "etcPICread"),
              (std::vector<std::string>{"etcPICread handle=100 offset=0 length=4 -> 4",
                                        "etcPICread handle=100 offset=16 length=14 -> 14",
                                        "etcPICread handle=100 offset=32 length=6 -> 6",
                                        "etcPICread handle=100 offset=80 length=16 -> 16"}));
    // Byte n of the memory holds n + 1.
    EXPECT_EQ(full.available, 1);
    // Bytes 0 to 3 give available and the hardware, LPC and FX3S versions, 1 to 4.
    EXPECT_EQ(full.hardwareVersion, 2);
    EXPECT_EQ(full.lpcFirmwareVersion, 3);
    EXPECT_EQ(full.fx3sFirmwareVersion, 4);
    // The two cards are seven bytes each from offset 16, so they read 17 to 23 and 24 to 30.
    const uint8_t card0[] = {17, 18, 19, 20, 21, 22, 23};
    const uint8_t card1[] = {24, 25, 26, 27, 28, 29, 30};
    EXPECT_EQ(std::memcmp(&full.card[0], card0, 7), 0);
    EXPECT_EQ(std::memcmp(&full.card[1], card1, 7), 0);
    EXPECT_EQ(full.ldStatus, 33);
    EXPECT_EQ(full.ldSizeGB, 34);
    // Vendor and device ids are little-endian pairs at offsets 34 and 36.
    EXPECT_EQ(full.vendorId, 35 + 36 * 256);
    EXPECT_EQ(full.deviceId, 37 + 38 * 256);
    // The serial is the 16 bytes from offset 80, reading 81 to 96.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(full.serial[i], 81 + i);

    // The calls are cleared so the status read's calls stand alone.
    unlink((root_ + "/var/standin/appHelper.calls").c_str());
    MireletModuleData status;
    std::memset(&status, 0xA5, sizeof status);
    ASSERT_EQ(readMireletPicStatus(&status), 0);
    EXPECT_EQ(count("appHelper", "etcPICversionInfo"), 0) << "the address is kept";
    // The status mode reads four bytes from offsets 19 and 26 and one from 32: the last four bytes
    // of each card, then ldStatus.
    EXPECT_EQ(calls("appHelper", "etcPICread"),
              (std::vector<std::string>{"etcPICread handle=100 offset=19 length=4 -> 4",
                                        "etcPICread handle=100 offset=26 length=4 -> 4",
                                        "etcPICread handle=100 offset=32 length=1 -> 1"}));
    // The expected record is the canary with those nine fields set, compared byte for byte, so
    // writing any other field would fail the check.
    MireletModuleData expected;
    std::memset(&expected, 0xA5, sizeof expected);
    expected.card[0].status = 20;
    expected.card[0].endurancePercent = 21;
    expected.card[0].unused = 22;
    expected.card[0].badBlocks = 23;
    expected.card[1].status = 27;
    expected.card[1].endurancePercent = 28;
    expected.card[1].unused = 29;
    expected.card[1].badBlocks = 30;
    expected.ldStatus = 33;
    EXPECT_EQ(std::memcmp(&status, &expected, sizeof status), 0) << "only the nine status fields";
    // Every session opened by the status read is closed.
    EXPECT_EQ(count("appHelper", "ipmiCreateLocalSession"), count("appHelper", "ipmiCloseLocalSession"));
    // Only the status read's reservation is recorded here: one reserve, which returned handle 100,
    // and its release.
    EXPECT_EQ(calls("appHelper", "etcPICreserveRelease"),
              (std::vector<std::string>{"etcPICreserveRelease address=0x12c reserve=1 -> 100",
                                        "etcPICreserveRelease address=0x12c reserve=0 -> 0"}));
}

} // namespace
