// The transport selector of the Windows build and the IMB driver transport.
#include <windows.h>

#include <cstring>

#include "DEB.h"
#include "IPMIInterface_win.h"
#include "PLATFORM_win.h"

using vestrimo::dprintf;

namespace {

// The driver of the Win32 calls on \\.\Imb.
class WIN32_IMB_DEVICE final : public IMB_DEVICE {
public:
    // Opens the driver device for shared reading and writing and reports success when a real
    // handle came back; the handle stays open until Close.
    bool Open() override
    {
        Handle = CreateFileA("\\\\.\\Imb", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return Handle != INVALID_HANDLE_VALUE;
    }
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                 uint32_t* returned) override
    {
        DWORD count = 0;
        // DeviceIoControl takes a non-const input pointer, hence the const_cast; the call is
        // synchronous, and the byte count is copied out even when it fails.
        BOOL ok = DeviceIoControl(Handle, code, const_cast<void*>(in), inLength, out, outLength, &count, nullptr);
        *returned = count;
        return ok != FALSE;
    }
    void Close() override
    {
        // The guard lets Close run after a failed Open or a second time without calling
        // CloseHandle on INVALID_HANDLE_VALUE.
        if (Handle != INVALID_HANDLE_VALUE) {
            CloseHandle(Handle);
            Handle = INVALID_HANDLE_VALUE;
        }
    }
    uint32_t LastError() const override { return GetLastError(); }

private:
    HANDLE Handle = INVALID_HANDLE_VALUE;
};

// The one device object of the product; ImbDevice points at it until a test points the global at
// its own IMB_DEVICE.
WIN32_IMB_DEVICE Win32ImbDevice;

}  // namespace

IMB_DEVICE* ImbDevice = &Win32ImbDevice;

// With no transport chosen, SendRequestReceiveResponseMessage answers IPMI_ERR_TRANSPORT_TYPE
// until Type is set; the BMC address stays 0x20 until TakeBmcAddressFromSdr replaces it.
CIPMI_INTERFACE::CIPMI_INTERFACE() : Type(IPMI_TRANSPORT_NONE), BmcAddr(0x20)
{
}

uint16_t CIPMI_INTERFACE::SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                                            uint16_t* length, uint8_t* buffer)
{
    // LAN goes through the global LanSession, WMI passes the responder word 0xFFFF, and only IMB
    // passes BmcAddr as the responder.
    switch (Type) {
    case IPMI_TRANSPORT_WIN_LAN:
        return LanSession.SendRequestReceiveResponseMessageLAN(netFnLun, cmd, reqLength, length, buffer);
    case IPMI_TRANSPORT_WIN_WMI:
        return SendRequestReceiveResponseMessageWMI(0xFFFF, netFnLun, cmd, reqLength, length, buffer);
    case IPMI_TRANSPORT_WIN_IMB:
        return SendRequestReceiveResponseMessageIMB(BmcAddr, netFnLun, cmd, reqLength, length, buffer);
    default:
        return IPMI_ERR_TRANSPORT_TYPE;
    }
}

IPMI_TRANSPORT_KIND CIPMI_INTERFACE::Kind() const
{
    switch (Type) {
    case IPMI_TRANSPORT_WIN_LAN: return IPMI_TRANSPORT_KIND::Lan;
    case IPMI_TRANSPORT_WIN_WMI: return IPMI_TRANSPORT_KIND::Wmi;
    case IPMI_TRANSPORT_WIN_IMB: return IPMI_TRANSPORT_KIND::Imb;
    default: return IPMI_TRANSPORT_KIND::None;
    }
}

bool CIPMI_INTERFACE::Repeats(uint16_t result) const
{
    // Timeouts and failed IMB control calls count as repeatable on every transport; completion
    // code 0xFF counts only under WMI.
    return result == IPMI_ERR_TIMEOUT || result == IPMI_ERR_IMB_CALL ||
           (result == IPMI_ERR_COMPLETION_CODE + 0xFF && Type == IPMI_TRANSPORT_WIN_WMI);
}

bool CIPMI_INTERFACE::SendToResponder(uint16_t target, uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                      uint16_t* length, uint8_t* buffer, uint16_t* result)
{
    // Only WMI can address another responder; the other transports answer false and leave *result
    // untouched.
    if (Type != IPMI_TRANSPORT_WIN_WMI) {
        return false;
    }
    *result = SendRequestReceiveResponseMessageWMI(target, netFnLun, cmd, reqLength, length, buffer);
    return true;
}

void CIPMI_INTERFACE::TakeBmcAddressFromSdr(const uint8_t* managementControllerLocator)
{
    if (managementControllerLocator) {
        // Byte 5 of the locator record becomes the BMC address; a null record keeps the current
        // one, and the address is traced either way.
        BmcAddr = managementControllerLocator[5];
    }
    dprintf("BMCAddress = 0x%02X\n", BmcAddr);
}

uint16_t SendRequestReceiveResponseMessageIMB(uint16_t responder, uint16_t netFnLun, uint8_t cmd,
                                              uint16_t reqLength, uint16_t* length, uint8_t* buffer)
{
    TraceRequestLine('S', netFnLun, cmd, buffer, reqLength);
    uint16_t ret = IPMI_OK;
    bool opened = false;
    uint8_t record[IMB_BUFFER] = {};
    uint8_t out[IMB_BUFFER] = {};
    uint32_t count = 0;
    if (!ImbDevice->Open()) {
        ret = IPMI_ERR_IMB_OPEN;
    } else if ((opened = true, reqLength + IMB_RECORD_HEAD > IMB_BUFFER)) {
        ret = IPMI_ERR_IMB_REQUEST_LENGTH;
    } else {
        // Record layout: a zero word, the timeout, responder, command, netFn, LUN, data length,
        // then the data from byte 13.
        PutLe32(record, 0);
        PutLe32(record + 4, IMB_TIMEOUT);
        record[8] = uint8_t(responder);
        record[9] = cmd;
        record[10] = uint8_t(netFnLun >> 2);
        record[11] = uint8_t(netFnLun & 0x03);
        record[12] = uint8_t(reqLength);
        memcpy(record + IMB_RECORD_HEAD, buffer, reqLength);
        if (!ImbDevice->Control(IMB_IOCTL_SEND_MESSAGE, record, uint32_t(IMB_RECORD_HEAD + reqLength), out,
                                sizeof out, &count)) {
            ret = IPMI_ERR_IMB_CALL;
        } else {
            dprintf("  BytesReturned = %u\n", count);
            // The count comes from the driver: more than the output buffer is as wrong as more
            // than the caller's room.
            if (count == 0 || count > IMB_BUFFER || count - 1 > *length) {
                // A count of zero lacks even the completion code byte that out[0] must hold.
                ret = IPMI_ERR_IMB_COUNT;
            } else {
                *length = uint16_t(count - 1);
                memcpy(buffer, out + 1, *length);
                TraceReplyLine('R', netFnLun, cmd, out[0], buffer, *length);
                if (out[0]) {
                    // The data is still copied back, but the result carries the code, e.g. 0xC1
                    // gives IPMI_ERR_COMPLETION_CODE + 0xC1.
                    ret = uint16_t(IPMI_ERR_COMPLETION_CODE + out[0]);
                }
            }
        }
    }
    if (ret != IPMI_OK) {
        // Logged for every failing result, including completion codes where no Win32 call failed.
        const uint32_t lastError = ImbDevice->LastError();
        dprintf("Ret = 0x%04X (LastError = %u = 0x%08lX)\n", ret, lastError, static_cast<unsigned long>(lastError));
    }
    if (opened) {
        ImbDevice->Close();
    }
    return ret;
}

int SetConsoleSize(int16_t bufferWidth, int16_t bufferHeight, int16_t windowWidth, int16_t windowHeight)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Without a standard output handle there is nothing to resize, and that counts as success.
    if (out == INVALID_HANDLE_VALUE || out == nullptr) {
        return 0;
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info)) {
        return int(GetLastError());
    }
    // The window spans are Right-Left, one less than the visible width, which is why ConsoleGrowth
    // compares them with the wanted size minus one.
    const CONSOLE_GROWTH grown =
        ConsoleGrowth(info.dwSize.X, info.dwSize.Y, int16_t(info.srWindow.Right - info.srWindow.Left),
                      int16_t(info.srWindow.Bottom - info.srWindow.Top), bufferWidth, bufferHeight, windowWidth,
                      windowHeight);
    COORD size;
    size.X = grown.BufferWidth;
    size.Y = grown.BufferHeight;
    // The buffer grows before the window, because Windows rejects a window larger than its buffer.
    if (!SetConsoleScreenBufferSize(out, size)) {
        return int(GetLastError());
    }
    SMALL_RECT window;
    window.Left = 0;
    window.Top = 0;
    window.Right = grown.WindowRight;
    window.Bottom = grown.WindowBottom;
    if (!SetConsoleWindowInfo(out, TRUE, &window)) {
        return int(GetLastError());
    }
    return 0;
}

CONSOLE_GROWTH ConsoleGrowth(int16_t bufferWidth, int16_t bufferHeight, int16_t windowSpanX, int16_t windowSpanY,
                             int16_t wantedBufferWidth, int16_t wantedBufferHeight, int16_t wantedWindowWidth,
                             int16_t wantedWindowHeight)
{
    CONSOLE_GROWTH grown;
    // Each dimension keeps the larger of current and wanted; e.g. a span of 79 (80 columns) with
    // 120 wanted gives WindowRight 119, and with 60 wanted it stays 79.
    grown.BufferWidth = bufferWidth > wantedBufferWidth ? bufferWidth : wantedBufferWidth;
    grown.BufferHeight = bufferHeight > wantedBufferHeight ? bufferHeight : wantedBufferHeight;
    grown.WindowRight = windowSpanX > wantedWindowWidth - 1 ? windowSpanX : int16_t(wantedWindowWidth - 1);
    grown.WindowBottom = windowSpanY > wantedWindowHeight - 1 ? windowSpanY : int16_t(wantedWindowHeight - 1);
    return grown;
}
