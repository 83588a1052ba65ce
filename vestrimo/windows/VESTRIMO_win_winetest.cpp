// The Windows build's platform layer under wine: the IMB transport through a recording
// driver, the console growth, the trace switch, the error-log command line, files beside the
// program, MD5 from the cryptographic provider and the command layer's Windows repetitions.
#include <cstring>
#include <string>
#include <vector>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "MD5.h"
#include "PLATFORM_win.h"
#include "WBEM.h"
#include "WineCheck.h"

// The program's own transport objects, in the product's order.
WBEM Wbem(L"\\\\.\\root\\wmi");
// Globals in one file are built in declaration order, so IpmiInterface already exists when
// IpmiComm is given it.
CIPMI_INTERFACE IpmiInterface;
LAN_SESSION LanSession;
CIPMI_COMM IpmiComm(IpmiInterface);

namespace {

using Bytes = std::vector<uint8_t>;

// Records the request record and answers with what the case gives.
class RecordingImb final : public IMB_DEVICE {
public:
    bool Opens = true;
    bool Succeeds = true;
    Bytes Answer;         // completion code and data
    uint32_t Count = 0;   // the count the driver returns (0: Answer's size)
    Bytes Record;
    uint32_t Code = 0;
    int Opened = 0, Closed = 0, Calls = 0;

    bool Open() override
    {
        ++Opened;
        return Opens;
    }
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                 uint32_t* returned) override
    {
        ++Calls;
        Code = code;
        Record.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inLength);
        // No more than outLength bytes are copied, even when Answer is larger.
        memcpy(out, Answer.data(), std::min<size_t>(Answer.size(), outLength));
        *returned = Count ? Count : uint32_t(Answer.size());
        return Succeeds;
    }
    void Close() override { ++Closed; }
    uint32_t LastError() const override { return 2; }
};

// Each byte becomes two uppercase hex digits and a blank, so {0x0A, 0xFF} gives "0A FF ". The
// array t holds those three characters and the terminator.
std::string Hex(const Bytes& b)
{
    std::string s;
    char t[4];
    for (uint8_t v : b) {
        snprintf(t, sizeof t, "%02X ", v);
        s += t;
    }
    return s;
}

void ImbTransport()
{
    struct Case {
        const char* name;
        bool opens, succeeds;
        uint16_t reqLength, capacity;
        Bytes answer;
        uint32_t count;
        uint16_t expected;
        uint16_t expectedLength;
        int calls;
    };
    // capacity is the length passed in, and expectedLength is what the length holds afterwards.
    // From the rows: 45 request bytes reach the driver and 46 are refused before any call. The
    // answer {00 AA BB} leaves 2 data bytes once the completion code is taken off. A reply one
    // byte over capacity gives 0x43 and leaves the length unchanged. Completion code C1 comes back
    // as 0x1C1.
    const Case cases[] = {
        {"answer", true, true, 2, 16, {0x00, 0xAA, 0xBB}, 0, 0, 2, 1},
        {"no device", false, true, 0, 16, {0x00}, 0, 0x40, 16, 0},
        {"45 data bytes go", true, true, 45, 16, {0x00}, 0, 0, 0, 1},
        {"46 data bytes", true, true, 46, 16, {0x00}, 0, 0x41, 16, 0},
        {"driver fails", true, false, 0, 16, {0x00}, 0, 0x42, 16, 1},
        {"count 0", true, true, 0, 16, {0x00}, 0xFFFFFFFF, 0x43, 16, 1},
        {"exactly the capacity", true, true, 0, 2, {0x00, 1, 2}, 0, 0, 2, 1},
        {"capacity + 1", true, true, 0, 2, {0x00, 1, 2, 3}, 0, 0x43, 2, 1},
        {"count above the driver's buffer", true, true, 0, 255, {0x00, 1}, 59, 0x43, 255, 1},
        {"completion code", true, true, 0, 16, {0xC1}, 0, 0x1C1, 0, 1},
    };
    for (const Case& c : cases) {
        RecordingImb imb;
        imb.Opens = c.opens;
        imb.Succeeds = c.succeeds;
        imb.Answer = c.answer;
        // The count 0xFFFFFFFF marks the case where the driver reports zero bytes: Count becomes 0
        // and Answer is emptied, so the reported size is 0, which the row expects as 0x43.
        imb.Count = c.count == 0xFFFFFFFF ? 0 : c.count;
        if (c.count == 0xFFFFFFFF) {
            imb.Answer.clear();
        }
        // The global ImbDevice is swapped for the recorder for this one request and put back right
        // after it.
        IMB_DEVICE* saved = ImbDevice;
        ImbDevice = &imb;
        uint8_t buffer[256] = {};
        for (unsigned i = 0; i < c.reqLength; ++i) buffer[i] = uint8_t(i);
        uint16_t length = c.capacity;
        const uint16_t ret = SendRequestReceiveResponseMessageIMB(0x20, 0x18, 0x01, c.reqLength, &length, buffer);
        ImbDevice = saved;
        fprintf(stderr, "case %s\n", c.name);
        WC_EQ(ret, c.expected);
        WC_EQ(length, c.expectedLength);
        WC_EQ(imb.Calls, c.calls);
        // Close must run exactly once when Open succeeded, and never when it failed.
        WC_EQ(imb.Closed, c.opens ? 1 : 0);
    }

    // The record: flags, time-out, responder, command, netFn and LUN apart, length, data.
    RecordingImb imb;
    imb.Answer = {0x00};
    ImbDevice = &imb;
    uint8_t buffer[8] = {0x11, 0x22};
    uint16_t length = 8;
    // netFnLun 0x1D splits into netFn 0x07 (0x1D >> 2) and LUN 0x01 (0x1D & 3). These appear as
    // separate bytes after responder 0x2C and command 0x04, followed by length 2 and the data 11
    // 22. The answer holds only the completion code, so the length comes back as 0.
    SendRequestReceiveResponseMessageIMB(0x2C, 0x1D, 0x04, 2, &length, buffer);
    WC_EQ(Hex(imb.Record), Hex({0, 0, 0, 0, 0x80, 0x96, 0x98, 0x00, 0x2C, 0x04, 0x07, 0x01, 0x02, 0x11, 0x22}));
    WC_EQ(imb.Code, 0x80102208u);
    WC_EQ(length, 0);
}

void RealImbDeviceIsMissing()
{
    // With no IPMI driver present, the expected result is 0x40, the same as the "no device" row.
    uint8_t buffer[8] = {};
    uint16_t length = 8;
    WC_EQ(SendRequestReceiveResponseMessageIMB(0x20, 0x18, 0x01, 0, &length, buffer), 0x40);
}

// Failures of the IMB call and FFh of the WMI provider are tried again, 10 times in all.
void WindowsRepetitions()
{
    // The sleep between attempts is replaced with a no-op so that ten attempts take no time, and
    // the original is restored at the end.
    void (*savedSleep)(uint32_t) = IpmiSleepMs;
    IpmiSleepMs = [](uint32_t) {};
    struct Case {
        uint32_t type;
        uint16_t result;
        bool repeated;
    };
    // 0x1FF is completion code FFh, by the rule seen above where C1 becomes 0x1C1. It is repeated
    // only over WMI. Over IMB only the timeout and the failed call are repeated, and a bad count
    // is not.
    const Case cases[] = {
        {IPMI_TRANSPORT_WIN_IMB, IPMI_ERR_TIMEOUT, true},
        {IPMI_TRANSPORT_WIN_IMB, IPMI_ERR_IMB_CALL, true},
        {IPMI_TRANSPORT_WIN_IMB, 0x1FF, false},
        {IPMI_TRANSPORT_WIN_WMI, 0x1FF, true},
        {IPMI_TRANSPORT_WIN_LAN, 0x1FF, false},
        {IPMI_TRANSPORT_WIN_IMB, IPMI_ERR_IMB_COUNT, false},
    };
    for (const Case& c : cases) {
        IpmiInterface.Type = c.type;
        WC_EQ(IpmiInterface.Repeats(c.result), c.repeated);
    }
    RecordingImb imb;
    imb.Succeeds = false;
    ImbDevice = &imb;
    IpmiInterface.Type = IPMI_TRANSPORT_WIN_IMB;
    uint8_t buffer[8] = {};
    uint16_t length = 8;
    // The recorder fails every Control call, so ExecuteCommand uses up all ten attempts and
    // returns the call error.
    WC_EQ(IpmiComm.ExecuteCommand(0x18, 0x01, 0, &length, buffer), IPMI_ERR_IMB_CALL);
    WC_EQ(imb.Calls, 10);
    IpmiSleepMs = savedSleep;
    // The transport type is reset so that the following cases start from no transport.
    IpmiInterface.Type = IPMI_TRANSPORT_NONE;
}

void BmcAddressFromSdr()
{
    // A null record leaves the preset 0x22 in place. The locator record that carries 0x20 sets the
    // address to 0x20.
    IpmiInterface.BmcAddr = 0x22;
    uint8_t locator[64] = {0x01, 0x00, 0x51, 0x12, 0x10, 0x20};
    IpmiInterface.TakeBmcAddressFromSdr(nullptr);
    WC_EQ(IpmiInterface.BmcAddr, 0x22);
    IpmiInterface.TakeBmcAddressFromSdr(locator);
    WC_EQ(IpmiInterface.BmcAddr, 0x20);
}

void ConsoleNeverShrinks()
{
    struct Case {
        int16_t bw, bh, sx, sy;
        CONSOLE_GROWTH expected;
    };
    // The wanted window of 150 by 45 gives the corner (149, 44). Row 1 grows everything. Rows 2
    // and 3 are already at or above the wanted size and stay as they are. Row 4 keeps width 160
    // and bottom 50, which are larger, while height 100 grows to 3000 and right 20 grows to 149.
    const Case cases[] = {
        {80, 300, 79, 24, {150, 3000, 149, 44}},
        {200, 9999, 199, 59, {200, 9999, 199, 59}},
        {150, 3000, 149, 44, {150, 3000, 149, 44}},
        {160, 100, 20, 50, {160, 3000, 149, 50}},
    };
    for (const Case& c : cases) {
        const CONSOLE_GROWTH g = ConsoleGrowth(c.bw, c.bh, c.sx, c.sy, 150, 3000, 150, 45);
        WC_EQ(g.BufferWidth, c.expected.BufferWidth);
        WC_EQ(g.BufferHeight, c.expected.BufferHeight);
        WC_EQ(g.WindowRight, c.expected.WindowRight);
        WC_EQ(g.WindowBottom, c.expected.WindowBottom);
    }
    // Without a console (output into a file) the run goes on with the system's error code.
    WC_TRUE(SetConsoleSize(150, 3000, 150, 45) != 0);
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
    WC_EQ(SetConsoleSize(150, 3000, 150, 45), 0);
    // The real output handle is put back so later cases write where they did before.
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
}

void TraceSwitchAndLoggedCommandLine()
{
    struct Case {
        const char* line;
        uint16_t deb;
    };
    // Only "-debug" counts, in any case and anywhere in the line. A bare "debug" and "/debug" give
    // 0.
    const Case cases[] = {
        {"VESTRIMO32.exe -SDRR -debug", 1},
        {"VESTRIMO32.exe -SDRR -DeBuG", 1},
        {"VESTRIMO32.exe -INI=x-DEBUGy.ini", 1},
        {"VESTRIMO32.exe debug /debug", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        WC_EQ(DebFromCommandLineAnyCase(c.line), c.deb);
    }
    WC_EQ(CommandLineMasked("VESTRIMO32.exe -HOST=h -PWD=secret -INI"), std::string("VESTRIMO32.exe -HOST=h -PWD=**** -INI"));
    // Masking stops at the quote, so the text after it and the next switch are kept as they are.
    WC_EQ(CommandLineMasked("x /pwd=a\"b -USR=u"), std::string("x /pwd=****\"b -USR=u"));
    WC_EQ(CommandLineMasked("x -PWD="), std::string("x -PWD=****"));
}

void FilesBesideTheProgram()
{
    WC_EQ(HomePath("C:\\tools\\VESTRIMO32.exe", "sub\\vestrimo.ini"), std::string("C:\\tools\\vestrimo.ini"));
    WC_EQ(HomePath("C:\\tools\\VESTRIMO32.exe", "D:\\x/y\\vestrimo.ini"), std::string("C:\\tools\\vestrimo.ini"));
    WC_EQ(HomePath("VESTRIMO32.exe", "vestrimo.ini"), std::string("vestrimo.ini"));
    const std::string longName(300, 'a');
    WC_EQ(HomePath("C:\\tools\\VESTRIMO32.exe", longName.c_str()), std::string());
    WC_EQ(HomePath(std::string(400, 'b').c_str(), "vestrimo.ini"), std::string());
}

void Md5AsLibmd()
{
    // Digests of the reference messages, as libmd gives them.
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "D4 1D 8C D9 8F 00 B2 04 E9 80 09 98 EC F8 42 7E "},
        {"abc", "90 01 50 98 3C D2 4F B0 D6 96 3F 7D 28 E1 7F 72 "},
        {"message digest", "F9 6B 69 7D 7C B7 93 8D 52 5A 2F 31 AA F1 61 D0 "},
    };
    for (const Case& c : cases) {
        uint8_t digest[16];
        // In two pieces, as the authentication code is built.
        const size_t half = strlen(c.text) / 2;
        // The text is split at half its length, so "abc" goes in as "a" and "bc", and "" as two
        // empty pieces. The digest must still equal that of the whole message.
        const MD5_PIECE pieces[] = {{c.text, half}, {c.text + half, strlen(c.text) - half}};
        Md5Digest(pieces, 2, digest);
        WC_EQ(Hex(Bytes(digest, digest + 16)), std::string(c.digest));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Each named case is handed to winecheck::Run together with the command-line arguments, and
    // its result becomes the exit code.
    const std::vector<winecheck::Case> cases = {
        {"ImbTransport", ImbTransport},
        {"RealImbDeviceIsMissing", RealImbDeviceIsMissing},
        {"WindowsRepetitions", WindowsRepetitions},
        {"BmcAddressFromSdr", BmcAddressFromSdr},
        {"ConsoleNeverShrinks", ConsoleNeverShrinks},
        {"TraceSwitchAndLoggedCommandLine", TraceSwitchAndLoggedCommandLine},
        {"FilesBesideTheProgram", FilesBesideTheProgram},
        {"Md5AsLibmd", Md5AsLibmd},
    };
    return winecheck::Run(cases, argc, argv);
}
