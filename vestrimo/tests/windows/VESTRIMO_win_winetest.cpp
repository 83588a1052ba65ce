// The Windows build's platform layer under wine: the IMB transport through a recording
// driver, the console growth, the trace switch, the error-log command line, files beside the
// program, MD5 from the cryptographic provider and the command layer's Windows repetitions.
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>

#include "DEB.h"
#include "FakeWmi.h"
#include "IPMICOMM.h"
#include "IPMIInterface_win.h"
#include "MD5.h"
#include "PLATFORM_win.h"
#include "WBEM.h"
#include "WineCheck.h"

// The program's own transport objects, in the product's order.
WBEM Wbem(L"\\\\.\\root\\wmi");
// Globals in one file start in the order they are defined, so IpmiInterface already exists when
// IpmiComm is built on it.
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
    // Lets a case report more bytes than Answer holds; 0 means the size of Answer.
    uint32_t Count = 0;   // the count the driver returns (0: Answer's size)
    Bytes Record;
    uint32_t Code = 0;
    int Opened = 0, Closed = 0, Calls = 0;

    bool Open() override
    {
        ++Opened;
        return Opens;
    }
    // Keeps the last control code and a copy of the request record, copies as much of Answer as
    // fits in outLength, and reports Count or the size of Answer whatever was copied.
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                 uint32_t* returned) override
    {
        ++Calls;
        Code = code;
        Record.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inLength);
        memcpy(out, Answer.data(), std::min<size_t>(Answer.size(), outLength));
        *returned = Count ? Count : uint32_t(Answer.size());
        return Succeeds;
    }
    void Close() override { ++Closed; }
    // A fixed code, which the trace shows as "LastError = 2".
    uint32_t LastError() const override { return 2; }
};

// Each byte as two capital hex digits and a space, so {0x0A, 0xFF} gives "0A FF ".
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
    // Failures leave the length at the capacity. An answer gives the data count without the
    // completion code, so {00 AA BB} gives 2. Four returned bytes leave three data bytes for room
    // for two and give 43h, and a reported 59 gives 43h even under a capacity of 255.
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
        // Count 0 already means the size of Answer, so FFFFFFFFh marks the case where the driver
        // returns 0 with an empty Answer.
        imb.Count = c.count == 0xFFFFFFFF ? 0 : c.count;
        if (c.count == 0xFFFFFFFF) {
            imb.Answer.clear();
        }
        IMB_DEVICE* saved = ImbDevice;
        ImbDevice = &imb;
        uint8_t buffer[256] = {};
        // Fills the request with 0, 1, 2 and so on; 45 data bytes go out, but 46 fail with 41h
        // before any driver call.
        for (unsigned i = 0; i < c.reqLength; ++i) buffer[i] = uint8_t(i);
        uint16_t length = c.capacity;
        const uint16_t ret = SendRequestReceiveResponseMessageIMB(0x20, 0x18, 0x01, c.reqLength, &length, buffer);
        ImbDevice = saved;
        fprintf(stderr, "case %s\n", c.name);
        WC_EQ(ret, c.expected);
        WC_EQ(length, c.expectedLength);
        WC_EQ(imb.Calls, c.calls);
        // A successful Open is always followed by one Close, even when the call then fails; a
        // failed Open gets no Close.
        WC_EQ(imb.Closed, c.opens ? 1 : 0);
    }

    // The record: flags, time-out, responder, command, netFn and LUN apart, length, data.
    RecordingImb imb;
    imb.Answer = {0x00};
    ImbDevice = &imb;
    uint8_t buffer[8] = {0x11, 0x22};
    uint16_t length = 8;
    SendRequestReceiveResponseMessageIMB(0x2C, 0x1D, 0x04, 2, &length, buffer);
    // Follows the order the comment above gives: responder 2Ch, command 04h, netFnLun 1Dh split
    // into 07h and 01h, then length 2 and the data 11h 22h.
    WC_EQ(Hex(imb.Record), Hex({0, 0, 0, 0, 0x80, 0x96, 0x98, 0x00, 0x2C, 0x04, 0x07, 0x01, 0x02, 0x11, 0x22}));
    WC_EQ(imb.Code, 0x80102208u);
    // The answer {00} holds no data, so the length drops from 8 to 0.
    WC_EQ(length, 0);
}

void RealImbDeviceIsMissing()
{
    uint8_t buffer[8] = {};
    uint16_t length = 8;
    // Expects 40h, the same result the "no device" case gives when Open fails.
    WC_EQ(SendRequestReceiveResponseMessageIMB(0x20, 0x18, 0x01, 0, &length, buffer), 0x40);
}

// Failures of the IMB call and FFh of the WMI provider are tried again, 10 times in all.
void WindowsRepetitions()
{
    void (*savedSleep)(uint32_t) = IpmiSleepMs;
    // A no-op sleep lets the ten tries run without waiting; the saved hook is put back at the end.
    IpmiSleepMs = [](uint32_t) {};
    struct Case {
        uint32_t type;
        uint16_t result;
        bool repeated;
    };
    const Case cases[] = {
        {IPMI_TRANSPORT_WIN_IMB, IPMI_ERR_TIMEOUT, true},
        {IPMI_TRANSPORT_WIN_IMB, IPMI_ERR_IMB_CALL, true},
        {IPMI_TRANSPORT_WIN_IMB, 0x1FF, false},
        {IPMI_TRANSPORT_WIN_WMI, 0x1FF, true},
        {IPMI_TRANSPORT_WIN_LAN, 0x1FF, false},
        {IPMI_TRANSPORT_WIN_IMB, IPMI_ERR_IMB_COUNT, false},
    };
    // Whether a result is tried again depends on the transport: 1FFh only over WMI, the time-out
    // and the failed IMB call only over IMB, and a bad IMB count on none of them.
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
    WC_EQ(IpmiComm.ExecuteCommand(0x18, 0x01, 0, &length, buffer), IPMI_ERR_IMB_CALL);
    // A driver that always fails is reached ten times by one ExecuteCommand, which returns the
    // failure.
    WC_EQ(imb.Calls, 10);
    IpmiSleepMs = savedSleep;
    IpmiInterface.Type = IPMI_TRANSPORT_NONE;
}

void BmcAddressFromSdr()
{
    // A null record leaves 22h in place; the locator, whose only 20h is byte 5, sets the address
    // to 20h.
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
    const Case cases[] = {
        {80, 300, 79, 24, {150, 3000, 149, 44}},
        {200, 9999, 199, 59, {200, 9999, 199, 59}},
        {150, 3000, 149, 44, {150, 3000, 149, 44}},
        {160, 100, 20, 50, {160, 3000, 149, 50}},
    };
    for (const Case& c : cases) {
        // Each dimension keeps the larger of the current and the wanted size: a 150x3000 buffer
        // and a 150x45 window, whose last column and row are 149 and 44. So 160x100 keeps width
        // 160 and window bottom 50 but grows to height 3000 and window right 149.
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
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
}

void TraceSwitchAndLoggedCommandLine()
{
    struct Case {
        const char* line;
        uint16_t deb;
    };
    const Case cases[] = {
        {"VESTRIMO32.exe -SDRR -debug", 1},
        {"VESTRIMO32.exe -SDRR -DeBuG", 1},
        {"VESTRIMO32.exe -INI=x-DEBUGy.ini", 1},
        {"VESTRIMO32.exe debug /debug", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        // "-debug" counts in any case and anywhere in the line, even inside "-INI=x-DEBUGy.ini";
        // without the dash, or after a slash, it does not count.
        WC_EQ(DebFromCommandLineAnyCase(c.line), c.deb);
    }
    // The value after PWD= becomes ****, whatever the case of the name and whether a dash or a
    // slash precedes it; masking stops at a quote, and an empty value still shows ****.
    WC_EQ(CommandLineMasked("VESTRIMO32.exe -HOST=h -PWD=secret -INI"), std::string("VESTRIMO32.exe -HOST=h -PWD=**** -INI"));
    WC_EQ(CommandLineMasked("x /pwd=a\"b -USR=u"), std::string("x /pwd=****\"b -USR=u"));
    WC_EQ(CommandLineMasked("x -PWD="), std::string("x -PWD=****"));
}

void FilesBesideTheProgram()
{
    // The file-name part of the second argument joins the program's directory whatever directory
    // the argument named; a program without a directory gives the bare name, and a 300-character
    // name or a 400-character program path gives an empty string.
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
        const MD5_PIECE pieces[] = {{c.text, half}, {c.text + half, strlen(c.text) - half}};
        Md5Digest(pieces, 2, digest);
        // Hex leaves a space after each byte, which is why every expected digest ends in a space.
        WC_EQ(Hex(Bytes(digest, digest + 16)), std::string(c.digest));
    }
}


// What the code inside prints on standard output.
template <typename Body>
std::string Printed(Body body)
{
    // Flushing first keeps earlier buffered output out of the file; standard output's descriptor
    // then points at a temporary file while body runs and is restored from the saved duplicate.
    fflush(stdout);
    FILE* file = tmpfile();
    const int saved = _dup(_fileno(stdout));
    _dup2(_fileno(file), _fileno(stdout));
    body();
    // Without this flush the body's last output would still sit in the buffer and reach the real
    // output after the restore.
    fflush(stdout);
    _dup2(saved, _fileno(stdout));
    _close(saved);
    std::string text;
    rewind(file);
    for (int c; (c = fgetc(file)) != EOF;) text += char(c);
    fclose(file);
    return text;
}

struct WmiRun {
    uint16_t ret;
    uint16_t length;
    Bytes data;
    std::string printed;
};

// Runs one request through the WMI transport over a fresh FAKE_SERVICES for the script, with
// tracing on; when connected is false the transport gets a WBEM without services.
WmiRun SendWmi(WMI_SCRIPT& script, uint16_t responder, uint16_t netFnLun, uint8_t cmd, Bytes request,
               uint16_t capacity, bool connected = true)
{
    FAKE_SERVICES* services = new FAKE_SERVICES(script);
    WBEM wbem(connected ? static_cast<IWbemServices*>(services) : nullptr);
    // Drops the creator's reference; when not connected nothing else holds the services, so this
    // deletes them.
    services->Release();
    WBEM* saved = WbemInUse;
    WbemInUse = &wbem;
    WmiRun run{};
    uint8_t buffer[300] = {};
    memcpy(buffer, request.data(), request.size());
    run.length = capacity;
    const uint16_t savedDeb = Deb;
    // Tracing makes the transport print its "Ret = " and "R: " lines, which the cases look for in
    // printed.
    Deb = 1;
    run.printed = Printed([&] {
        run.ret = SendRequestReceiveResponseMessageWMI(responder, netFnLun, cmd, uint16_t(request.size()), &run.length,
                                                       buffer);
    });
    Deb = savedDeb;
    WbemInUse = saved;
    // The reported length, capped at the 300 bytes of the buffer.
    run.data.assign(buffer, buffer + std::min<uint16_t>(run.length, 300));
    return run;
}

void WmiResultWordsAtTheirSteps()
{
    struct Case {
        const char* failAt;
        uint16_t expected;
    };
    // Each failing step has its own result word: 22h for the three ways of not finding instance 0,
    // 2Ah for any failed Put, 2Bh when exec fails or gives no result, 2Ch for a wrongly typed or
    // zero field, and 2Dh for an array shorter than its size.
    const Case cases[] = {
        {"no instance", 0x22}, {"enum", 0x22},       {"address type", 0x22},   {"path type", 0x23},
        {"getobject", 0x25},   {"getmethod", 0x26},  {"spawn", 0x27},          {"put:Command", 0x2A},
        {"put:Lun", 0x2A},     {"put:NetworkFunction", 0x2A}, {"put:RequestData", 0x2A},
        {"put:RequestDataSize", 0x2A}, {"put:ResponderAddress", 0x2A}, {"exec", 0x2B}, {"no out", 0x2B},
        {"cc type", 0x2C},     {"size type", 0x2C},  {"size zero", 0x2C},      {"data type", 0x2C},
        {"data short", 0x2D},
    };
    for (const Case& c : cases) {
        WMI_SCRIPT script;
        script.FailAt = c.failAt;
        script.Answer = [](const WMI_REQUEST&) { return Bytes{0x00, 0x11, 0x22}; };
        // A responder of FFFFh makes the transport use the provider's BMC address.
        const WmiRun run = SendWmi(script, 0xFFFF, 0x18, 0x01, {}, 16);
        fprintf(stderr, "case %s\n", c.failAt);
        WC_EQ(run.ret, c.expected);
        char ret[32];
        snprintf(ret, sizeof ret, "Ret = 0x%04X\n", c.expected);
        WC_TRUE(run.printed.find(ret) != std::string::npos);
        WC_TRUE(run.printed.find("R: ") == std::string::npos);
    }
    WMI_SCRIPT script;
    // Without services the result is 21h, and no request reaches the provider.
    WC_EQ(SendWmi(script, 0xFFFF, 0x18, 0x01, {}, 16, false).ret, 0x21);
    WC_TRUE(script.Requests.empty());
}

void WmiRequestAndResponse()
{
    // netFn/LUN split, parameter types, the provider's BMC address as responder and stored.
    WMI_SCRIPT script;
    script.BmcAddress = 0x22;
    script.Answer = [](const WMI_REQUEST&) { return Bytes{0x00, 0xA1, 0xA2, 0xA3}; };
    IpmiInterface.BmcAddr = 0x20;
    // netFnLun 1Dh goes out as NetworkFunction 07h and Lun 1 (1Dh >> 2 and 1Dh & 3); responder
    // FFFFh takes the provider's 22h, which also replaces the stored 20h.
    WmiRun run = SendWmi(script, 0xFFFF, 0x1D, 0x04, {0x01, 0x02}, 16);
    WC_EQ(run.ret, 0);
    // The first byte of the provider's array is the completion code; only the three bytes after it
    // reach the buffer.
    WC_EQ(Hex(run.data), Hex({0xA1, 0xA2, 0xA3}));
    WC_EQ(IpmiInterface.BmcAddr, 0x22);
    const WMI_REQUEST& r = script.Requests.at(0);
    WC_EQ(int(r.Command), 0x04);
    WC_EQ(int(r.Lun), 1);
    WC_EQ(int(r.NetworkFunction), 0x07);
    WC_EQ(int(r.ResponderAddress), 0x22);
    WC_EQ(r.RequestDataSize, 2);
    WC_EQ(Hex(r.RequestData), Hex({0x01, 0x02}));
    WC_EQ(int(r.Types.at(L"Command")), int(VT_UI1));
    WC_EQ(int(r.Types.at(L"RequestData")), int(VT_ARRAY | VT_UI1));
    WC_EQ(int(r.Types.at(L"RequestDataSize")), int(VT_I4));
    WC_TRUE(run.printed.find("R: N=1D C=04 P=00 D=A1 A2 A3 \n") != std::string::npos);
    WC_TRUE(run.printed.find("    BMCAddress = 0x22\n") != std::string::npos);
    IpmiInterface.BmcAddr = 0x20;

    // An explicit responder; an empty request still sends an empty array.
    script.Requests.clear();
    run = SendWmi(script, 0x40, 0x18, 0x01, {}, 16);
    WC_EQ(int(script.Requests.at(0).ResponderAddress), 0x40);
    WC_EQ(script.Requests.at(0).RequestDataSize, 0);
    WC_EQ(int(script.Requests.at(0).Types.at(L"RequestData")), int(VT_ARRAY | VT_UI1));
    WC_TRUE(script.Requests.at(0).RequestData.empty());

    struct Case {
        Bytes answer;
        uint16_t capacity;
        uint16_t ret;
        Bytes data;
        bool replyLine;
    };
    // Unlike the IMB path, an answer longer than the capacity is cut to fit, with result 0,
    // instead of being refused.
    const Case cases[] = {
        {{0x00}, 16, 0, {}, true},                      // ResponseDataSize 1: no data
        {{0x00, 1, 2, 3, 4}, 2, 0, {1, 2}, true},        // longer than the capacity: cut
        {{0x00, 1, 2}, 2, 0, {1, 2}, true},              // exactly the capacity
        {{0xC1, 1, 2}, 16, 0x1C1, {}, false},            // completion code: no data, no reply line
    };
    for (const Case& c : cases) {
        WMI_SCRIPT one;
        one.Answer = [&](const WMI_REQUEST&) { return c.answer; };
        const WmiRun got = SendWmi(one, 0xFFFF, 0x18, 0x01, {}, c.capacity);
        WC_EQ(got.ret, c.ret);
        if (c.ret == 0) WC_EQ(Hex(got.data), Hex(c.data));
        WC_EQ(got.printed.find("R: N=18 C=01") != std::string::npos || got.printed.find("R: ") != std::string::npos,
              c.replyLine);
    }
}

// The command layer over WMI: FFh tried again; other controllers first straight through the
// provider, after FFh through Send Message.
void WmiCommandLayer()
{
    void (*savedSleep)(uint32_t) = IpmiSleepMs;
    IpmiSleepMs = [](uint32_t) {};
    WMI_SCRIPT script;
    FAKE_SERVICES* services = new FAKE_SERVICES(script);
    WBEM wbem(static_cast<IWbemServices*>(services));
    services->Release();
    WBEM* saved = WbemInUse;
    WbemInUse = &wbem;
    IpmiInterface.Type = IPMI_TRANSPORT_WIN_WMI;
    IpmiInterface.BmcAddr = 0x20;
    uint8_t buffer[64] = {};
    uint16_t length = 16;

    // Every answer is FFh, so the request goes out ten times and 1FFh comes back.
    script.Answer = [](const WMI_REQUEST&) { return Bytes{0xFF}; };
    WC_EQ(IpmiComm.ExecuteCommand(0x18, 0x01, 0, &length, buffer), 0x1FF);
    WC_EQ(script.Requests.size(), 10u);

    script.Requests.clear();
    script.Answer = [](const WMI_REQUEST&) { return Bytes{0x00, 0x55}; };
    length = 16;
    // The call names responder 40h; since it answers at once, a single request goes straight to
    // it.
    WC_EQ(IpmiComm.ExecuteCommand(0x40, 0x18, 0x01, 0, &length, buffer), 0);
    WC_EQ(script.Requests.size(), 1u);
    WC_EQ(int(script.Requests.at(0).ResponderAddress), 0x40);

    script.Requests.clear();
    // Here 40h answers FFh, yet only one request reaches it, so the command goes on through the
    // BMC at 20h instead of being repeated.
    script.Answer = [](const WMI_REQUEST& r) {
        if (r.ResponderAddress == 0x40) return Bytes{0xFF};
        if (r.Command == 0x31) return Bytes{0x00, 0x01};  // a message waits
        if (r.Command == 0x33) {
            Bytes m = {0x00, 0x1C, 0x00, 0x40, 0x04, 0x01, 0x00, 0xAA, 0x00};
            // Each check byte makes its group sum to zero modulo 256: 20h + 1Ch + m[2], and 40h +
            // 04h + 01h + 00h + AAh + m[8].
            m[2] = uint8_t(-(0x20 + 0x1C));
            m[8] = uint8_t(-(0x40 + 0x04 + 0x01 + 0x00 + 0xAA));
            Bytes answer = {0x00};
            answer.insert(answer.end(), m.begin(), m.end());
            return answer;
        }
        return Bytes{0x00};
    };
    length = 16;
    WC_EQ(IpmiComm.ExecuteCommand(0x40, 0x18, 0x01, 0, &length, buffer), 0);
    // Only the data byte AAh inside the fetched message comes back, with length 1.
    WC_EQ(length, 1);
    WC_EQ(int(buffer[0]), 0xAA);
    std::string order;
    for (const WMI_REQUEST& r : script.Requests) {
        char t[16];
        snprintf(t, sizeof t, "%02X:%02X ", r.ResponderAddress, r.Command);
        order += t;
    }
    // One direct try at 40h, then commands 30h, 34h, 31h and 33h to the BMC, in that order.
    WC_EQ(order, std::string("40:01 20:30 20:34 20:31 20:33 "));

    WbemInUse = saved;
    IpmiInterface.Type = IPMI_TRANSPORT_NONE;
    IpmiSleepMs = savedSleep;
}

// A completion code from the driver: the reply line first, then 100h + cc and the trace of it.
void ImbCompletionCodeShowsItsReply()
{
    RecordingImb imb;
    // Completion code C1h followed by one data byte.
    imb.Answer = {0xC1, 0x42};
    ImbDevice = &imb;
    uint8_t buffer[8] = {};
    uint16_t length = 8;
    uint16_t ret = 0;
    const uint16_t savedDeb = Deb;
    Deb = 1;
    const std::string printed =
        Printed([&] { ret = SendRequestReceiveResponseMessageIMB(0x20, 0x18, 0x01, 0, &length, buffer); });
    Deb = savedDeb;
    WC_EQ(ret, 0x1C1);
    const size_t reply = printed.find("R: N=18 C=01 P=C1 D=42 \n");
    const size_t result = printed.find("Ret = 0x01C1 (LastError = 2 = 0x00000002)\n");
    // Both lines must be present and in this order, and the device must be closed once even though
    // the answer carried a completion code.
    WC_TRUE(reply != std::string::npos && result != std::string::npos && reply < result);
    WC_EQ(imb.Closed, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    // Each case is passed to winecheck::Run under its name, together with the command line.
    const std::vector<winecheck::Case> cases = {
        {"ImbTransport", ImbTransport},
        {"RealImbDeviceIsMissing", RealImbDeviceIsMissing},
        {"WindowsRepetitions", WindowsRepetitions},
        {"BmcAddressFromSdr", BmcAddressFromSdr},
        {"ConsoleNeverShrinks", ConsoleNeverShrinks},
        {"TraceSwitchAndLoggedCommandLine", TraceSwitchAndLoggedCommandLine},
        {"FilesBesideTheProgram", FilesBesideTheProgram},
        {"Md5AsLibmd", Md5AsLibmd},
        {"WmiResultWordsAtTheirSteps", WmiResultWordsAtTheirSteps},
        {"WmiRequestAndResponse", WmiRequestAndResponse},
        {"WmiCommandLayer", WmiCommandLayer},
        {"ImbCompletionCodeShowsItsReply", ImbCompletionCodeShowsItsReply},
    };
    return winecheck::Run(cases, argc, argv);
}
