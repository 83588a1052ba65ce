// The transports of the Windows build: the transport selector `IpmiInterface`, the LAN
// session over Winsock, the WMI IPMI provider and the IMB driver.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IPMILAN.h"
#include "IPMITRANSPORT.h"

// Transport types of the Windows build.
enum : uint32_t {
    IPMI_TRANSPORT_WIN_LAN = 1,
    IPMI_TRANSPORT_WIN_WMI = 2,
    IPMI_TRANSPORT_WIN_IMB = 3,
};

// Result words of the Windows transports.
enum : uint16_t {
    IPMI_ERR_WINSOCK = 16,
    IPMI_ERR_RECEIVE_TIMEOUT_OPTION = 19,
    IPMI_ERR_WMI_NOT_CONNECTED = 0x21,
    IPMI_ERR_WMI_NO_INSTANCE = 0x22,
    IPMI_ERR_WMI_PATH = 0x23,
    IPMI_ERR_WMI_STRING = 0x24,
    IPMI_ERR_WMI_CLASS = 0x25,
    IPMI_ERR_WMI_METHOD = 0x26,
    IPMI_ERR_WMI_SPAWN = 0x27,
    IPMI_ERR_WMI_ARRAY = 0x28,
    IPMI_ERR_WMI_ARRAY_PUT = 0x29,
    IPMI_ERR_WMI_PARAMETER = 0x2A,
    IPMI_ERR_WMI_EXEC = 0x2B,
    IPMI_ERR_WMI_OUT_PARAMETER = 0x2C,
    IPMI_ERR_WMI_ARRAY_GET = 0x2D,
    IPMI_ERR_IMB_OPEN = 0x40,
    IPMI_ERR_IMB_REQUEST_LENGTH = 0x41,
    IPMI_ERR_IMB_CALL = 0x42,
    IPMI_ERR_IMB_COUNT = 0x43,
};

// The transport selector: which transport carries the requests, and the BMC's address.
class CIPMI_INTERFACE : public IPMI_TRANSPORT {
public:
    uint32_t Type;
    uint16_t BmcAddr;

    CIPMI_INTERFACE();
    CIPMI_INTERFACE(const CIPMI_INTERFACE&) = delete;
    CIPMI_INTERFACE& operator=(const CIPMI_INTERFACE&) = delete;

    uint16_t SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                               uint16_t* length, uint8_t* buffer) override;
    uint16_t BmcAddress() const override { return BmcAddr; }
    uint32_t TransportType() const override { return Type; }
    IPMI_TRANSPORT_KIND Kind() const override;
    bool Repeats(uint16_t result) const override;
    bool SendToResponder(uint16_t target, uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                         uint8_t* buffer, uint16_t* result) override;
    void TakeBmcAddressFromSdr(const uint8_t* managementControllerLocator) override;
};

// The IPMI 1.5 LAN session over Winsock; framing, checks and set-up are the shared ones.
class LAN_SESSION : public IPMI_LAN_FRAME {
public:
    uint8_t RemoteAddress[128];
    intptr_t Socket;  // -1 when none

    LAN_SESSION();
    ~LAN_SESSION();
    LAN_SESSION(const LAN_SESSION&) = delete;
    LAN_SESSION& operator=(const LAN_SESSION&) = delete;

    uint16_t InitializeInterfaceLAN(const char* host, const char* user, const char* password,
                                    uint8_t privilegeLevel);
    uint16_t SendRequestMessageLAN(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, const uint8_t* data);
    uint16_t ReceiveResponseMessageLAN(uint64_t rqSeqs, uint16_t* netFnLun, uint8_t* cmd,
                                       uint8_t* completionCode, uint16_t* length, uint8_t* data);
    uint16_t SendRequestReceiveResponseMessageLAN(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                                  uint16_t* length, uint8_t* buffer);

protected:
    uint16_t SessionExchange(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                             uint8_t* buffer) override;

private:
    bool IsPeer(const void* sender, int senderLength) const;
};

// The IMB driver device: open, one control call, close. The product binds it to the Win32
// calls on \\.\Imb; tests give their own.
class IMB_DEVICE {
public:
    virtual bool Open() = 0;
    // DeviceIoControl: false when the call failed; *returned the output byte count.
    virtual bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                         uint32_t* returned) = 0;
    virtual void Close() = 0;
    virtual uint32_t LastError() const = 0;

protected:
    ~IMB_DEVICE() = default;
};
extern IMB_DEVICE* ImbDevice;

constexpr uint32_t IMB_IOCTL_SEND_MESSAGE = 0x80102208;
constexpr uint32_t IMB_TIMEOUT = 10000000;
constexpr size_t IMB_RECORD_HEAD = 13;
constexpr size_t IMB_BUFFER = 58;

uint16_t SendRequestReceiveResponseMessageIMB(uint16_t responder, uint16_t netFnLun, uint8_t cmd,
                                              uint16_t reqLength, uint16_t* length, uint8_t* buffer);
uint16_t SendRequestReceiveResponseMessageWMI(uint16_t responder, uint16_t netFnLun, uint8_t cmd,
                                              uint16_t reqLength, uint16_t* length, uint8_t* buffer);

// The console at start: never made smaller. 0 or the system error code.
int SetConsoleSize(int16_t bufferWidth, int16_t bufferHeight, int16_t windowWidth, int16_t windowHeight);

// Moves a file onto another name, replacing a file there; false when it failed.
bool MoveOver(const char* from, const char* to);

// The process command line as an error.log entry shows it: the value of PWD= reads "****".
const char* CommandLineForLog();

extern CIPMI_INTERFACE IpmiInterface;
extern LAN_SESSION LanSession;
