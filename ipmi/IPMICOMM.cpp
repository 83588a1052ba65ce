// Command execution: repetitions, IPMB bridging, and the small standard commands.
#include "IPMICOMM.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <chrono>
#include <thread>

#include "DEB.h"
#include "IPMILAN.h"  // the IPMB checksum
#include "IPMITRANSPORT.h"

using vestrimo::dprintf;

namespace {

// Default target of IpmiSleepMs: blocks the calling thread for the whole wait.
void SleepMs(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A command that keeps drawing a repeat code is sent ten times, with a 500 ms pause after each
// attempt, the last included: ten pauses, 5 s of waiting in all.
constexpr int kAttempts = 10;
constexpr uint32_t kRepeatWaitMs = 500;
// The local bridge polls the message flags up to 100 times with 50 ms between polls, about 5 s,
// before it gives up with IPMI_ERR_BRIDGE_RESPONSE.
constexpr int kMessageFlagPolls = 100;
constexpr uint32_t kMessageFlagWaitMs = 50;

// Completion codes that mean "try again": node busy, time-out, SDR repository in update,
// firmware update mode, BMC initialising.
constexpr uint16_t kRepeatedResults[] = {0x1C0, 0x1C3, 0x1D0, 0x1D1, 0x1D2};

// Only an exact netFnLun match counts, so Cold Reset (02h) or Warm Reset (03h) with LUN bits set
// is not treated as a reset. ExecuteCommand sends a reset once, whatever its result.
bool IsReset(uint16_t netFnLun, uint8_t cmd)
{
    return netFnLun == IPMI_NETFN_APP && (cmd == 0x02 || cmd == 0x03);
}

// The completion-code list applies to every command. The FRU-busy code 181h applies only to
// Storage commands 11h and 12h, and masking with FCh drops the LUN, so any LUN qualifies.
bool IsRepeated(uint16_t netFnLun, uint8_t cmd, uint16_t result)
{
    for (uint16_t repeated : kRepeatedResults) {
        if (result == repeated) {
            return true;
        }
    }
    // Read and Write FRU Data also while the FRU device is busy.
    return (netFnLun & 0xFC) == IPMI_NETFN_STORAGE && (cmd == 0x11 || cmd == 0x12) && result == 0x181;
}

// Returns null instead of throwing when memory runs out. A zero size still gets one byte, so a
// request of length 0 yields a non-null pointer and only null means failure.
std::unique_ptr<uint8_t[]> Allocate(size_t size)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size ? size : 1]);
}

}  // namespace

// Replacing this hook changes every repeat and poll wait in this file.
void (*IpmiSleepMs)(uint32_t milliseconds) = SleepMs;

// FFFFh in SavedAcpiState means nothing is saved. The transport is held by reference, so it must
// outlive this object.
CIPMI_COMM::CIPMI_COMM(IPMI_TRANSPORT& transport)
    : SysId(0), SavedAcpiState(0xFFFF), SdrCount(0), SdrCapacity(0), Transport(transport)
{
}

// ExecuteCommandIpmb saved a system state before switching it for bridging. The destructor writes
// it back with bit 7 set, and 7Fh for the device state.
CIPMI_COMM::~CIPMI_COMM()
{
    if (SavedAcpiState != 0xFFFF) {
        SetACPIPowerState(uint8_t(SavedAcpiState | 0x80), 0x7F);
    }
}

// Addressing the transport's BMC makes the other overload take the direct path rather than
// bridging.
uint16_t CIPMI_COMM::ExecuteCommand(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                                    uint8_t* buffer)
{
    return ExecuteCommand(Transport.BmcAddress(), netFnLun, cmd, reqLength, length, buffer);
}

// The request is copied first because the transport and the bridge overwrite buffer with the
// response. Each attempt restores the request bytes and resets *length to the caller's capacity.
// Example: reqLength 2 and capacity 20 resend the same 2 bytes with room 20 on every retry.
uint16_t CIPMI_COMM::ExecuteCommand(uint16_t target, uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                    uint16_t* length, uint8_t* buffer)
{
    if (!length || (!buffer && reqLength)) {
        return IPMI_ERR_NO_MEMORY;
    }
    const uint16_t capacity = *length;
    std::unique_ptr<uint8_t[]> request = Allocate(reqLength);
    if (!request) {
        return IPMI_ERR_NO_MEMORY;
    }
    memcpy(request.get(), buffer, reqLength);

    uint16_t ret = IPMI_OK;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        *length = capacity;
        memcpy(buffer, request.get(), reqLength);
        // Only the exact BMC address goes straight to the transport; any other target is bridged
        // over IPMB.
        if (target == Transport.BmcAddress()) {
            ret = Transport.SendRequestReceiveResponseMessage(netFnLun, cmd, reqLength, length, buffer);
        } else {
            ret = ExecuteCommandIpmb(target, netFnLun, cmd, reqLength, length, buffer);
        }
        // The loop stops on a reset, or when neither the completion-code list nor the transport's
        // own Repeats rule asks for another try. The result of the last attempt is returned.
        if (IsReset(netFnLun, cmd) || !(IsRepeated(netFnLun, cmd, ret) || Transport.Repeats(ret))) {
            break;
        }
        IpmiSleepMs(kRepeatWaitMs);
    }
    return ret;
}

// Wraps the request in Send Message (App 34h) to channel 0. Over LAN the reply comes inside Send
// Message's response. Locally the code clears the receive queue, sends, polls Get Message Flags
// and then reads Get Message. Those commands go through ExecuteCommand, so they get its repeat
// handling.
uint16_t CIPMI_COMM::ExecuteCommandIpmb(uint16_t target, uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                        uint16_t* length, uint8_t* buffer)
{
    const bool lan = Transport.Kind() == IPMI_TRANSPORT_KIND::Lan;
    // When the state read fails, nothing is saved. The state is still switched to AAh, the block
    // runs again on the next bridged command, and the destructor restores nothing.
    if (!lan && (SysId == 13 || SysId == 14) && SavedAcpiState == 0xFFFF) {
        // Those BMCs bridge from the local driver only when the system state is undetermined.
        uint8_t system;
        if (GetACPIPowerState(&system, nullptr) == IPMI_OK) {
            SavedAcpiState = system;
        }
        SetACPIPowerState(0xAA, 0x7F);
    }
    {
        // The WMI provider reaches other controllers itself; its FFh answer falls back to bridging.
        uint16_t direct;
        // A transport that reaches the target itself gives the final result, except completion
        // code FFh, which falls through to ordinary bridging.
        if (Transport.SendToResponder(target, netFnLun, cmd, reqLength, length, buffer, &direct) &&
            direct != IPMI_ERR_COMPLETION_CODE + 0xFF) {
            return direct;
        }
    }

    const uint16_t capacity = *length;
    // The request needs seven header bytes and a trailing checksum around its data, and the reply
    // has eight framing bytes. Example: reqLength 3 and capacity 20 allocate 28 bytes and send 11.
    std::unique_ptr<uint8_t[]> work = Allocate(std::max(capacity, reqLength) + 8u);
    if (!work) {
        return IPMI_ERR_NO_MEMORY;
    }
    uint8_t* message = work.get();
    TraceRequestLine('s', netFnLun, cmd, buffer, reqLength);

    const uint8_t bmc = uint8_t(Transport.BmcAddress());
    message[0] = lan ? 0x40 : 0x00;  // channel 0; track the request over LAN
    message[1] = uint8_t(target);
    message[2] = uint8_t(netFnLun);
    // The first checksum makes the responder address, netFn/LUN and itself sum to zero.
    message[3] = ZeroChecksum(message + 1, 2);
    message[4] = bmc;
    message[5] = lan ? 0x10 : 0x06;  // rqSeq 4, rqLUN 0; locally rqSeq 1 on the system software LUN 2
    message[6] = cmd;
    memcpy(message + 7, buffer, reqLength);
    // The second checksum covers requester address, rqSeq/LUN, command and data: 3 + reqLength
    // bytes from message[4].
    message[7 + reqLength] = ZeroChecksum(message + 4, 3u + reqLength);

    uint16_t ret;
    uint16_t got = 0;
    if (lan) {
        dprintf("SendMessage()\n");
        // Room is capacity + 8 so the reply's framing fits around up to capacity data bytes.
        got = uint16_t(capacity + 8);
        if ((ret = ExecuteCommand(IPMI_NETFN_APP, 0x34, uint16_t(reqLength + 8), &got, message)) != IPMI_OK) {
            return ret;
        }
    } else {
        dprintf("ClearMessageFlags()\n");
        uint8_t flags = 0x01;  // clear the receive message queue
        if ((ret = Simple(IPMI_NETFN_APP, 0x30, &flags, 1, 0)) != IPMI_OK) {
            return ret;
        }
        dprintf("SendMessage()\n");
        // Locally Send Message returns no data, so it gets zero room.
        got = 0;
        if ((ret = ExecuteCommand(IPMI_NETFN_APP, 0x34, uint16_t(reqLength + 8), &got, message)) != IPMI_OK) {
            return ret;
        }
        bool available = false;
        for (int poll = 0; poll < kMessageFlagPolls && !available; ++poll) {
            dprintf("GetMessageFlags()\n");
            uint16_t flagsLength = 0;
            if ((ret = Simple(IPMI_NETFN_APP, 0x31, nullptr, 0, 1, &flags, &flagsLength)) != IPMI_OK) {
                return ret;
            }
            // A reply without a flags byte counts as not ready.
            available = flagsLength >= 1 && (flags & 0x01);
            if (!available) {
                IpmiSleepMs(kMessageFlagWaitMs);
            }
        }
        if (!available) {
            return IPMI_ERR_BRIDGE_RESPONSE;
        }
        dprintf("GetMessage()\n");
        got = uint16_t(capacity + 8);
        if ((ret = ExecuteCommand(IPMI_NETFN_APP, 0x33, 0, &got, message)) != IPMI_OK) {
            return ret;
        }
    }

    // Both layouts put eight bytes around the data. Example: got 10 leaves 2 data bytes.
    if (got < 8) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    const uint16_t dataLength = uint16_t(got - 8);
    // Built for the trace only: netFn from message[1] with the LUN from message[4]'s low bits.
    const uint16_t rspNetFnLun = uint16_t((message[1] & 0xFC) | (message[4] & 0x03));
    TraceReplyLine('r', rspNetFnLun, message[5], message[6], message + 7, dataLength);

    bool answers;
    if (lan) {
        // A BMC that tracks the request may answer under the Send Message's own rqSeq instead of
        // the bridged request's 4; both belong to this request.
        const unsigned rqSeq = message[4] >> 2;
        const bool ownRqSeq = rqSeq == 4 || int(rqSeq) == Transport.LastRequestRqSeq();
        // The expected netFn is the request's with bit 2 set and the LUN bits cleared. Example:
        // netFnLun 18h expects 1Ch. Over LAN message[1] must match exactly; locally its LUN bits
        // are masked off.
        answers = message[0] == bmc && message[1] == ((netFnLun & 0xF8) | 0x04) && message[3] == uint8_t(target) &&
                  (message[4] & 0x03) == (netFnLun & 0x03) && ownRqSeq && message[5] == cmd;
    } else {
        // Get Message puts the channel where the IPMB message has its requester address: that is
        // the BMC, which sent the request. The LAN transport has checked its message already.
        const uint8_t head[] = {bmc, message[1], message[2]};
        // Both IPMB checksums must sum to zero: the header one with the BMC address in place of
        // the channel byte, then all bytes from the responder address on. The channel nibble must
        // be 0, the channel the request went to.
        answers = ZeroChecksum(head, sizeof head) == 0 && ZeroChecksum(message + 3, got - 3u) == 0 &&
                  (message[0] & 0x0F) == 0 && (message[1] & 0xFC) == ((netFnLun & 0xF8) | 0x04) &&
                  message[3] == uint8_t(target) && (message[4] & 0x03) == (netFnLun & 0x03) && message[5] == cmd;
    }
    if (!answers) {
        return IPMI_ERR_BRIDGE_RESPONSE;
    }
    // A nonzero completion code from the target becomes IPMI_ERR_COMPLETION_CODE plus that code,
    // and no data is copied back.
    if (message[6] != 0) {
        return uint16_t(IPMI_ERR_COMPLETION_CODE + message[6]);
    }
    // Data longer than the caller's capacity is refused rather than cut.
    if (dataLength > capacity) {
        return IPMI_ERR_RESPONSE_LENGTH;
    }
    memcpy(buffer, message + 7, dataLength);
    *length = dataLength;
    return IPMI_OK;
}

// The list must end with 0, or va_arg reads past the arguments. Example: IsSysId(15, 16, 0) with
// SysId 16 matches at the second value. A first argument of 0 returns false at once.
bool CIPMI_COMM::IsSysId(uint16_t number, ...) const
{
    bool found = false;
    va_list list;
    va_start(list, number);
    for (unsigned n = number; n != 0 && !found; n = va_arg(list, unsigned)) {
        found = n == SysId;
    }
    va_end(list);
    return found;
}

// One plain exchange with the BMC: request bytes out, at most room response bytes back.
uint16_t CIPMI_COMM::Simple(uint16_t netFnLun, uint8_t cmd, const uint8_t* request, uint16_t reqLength,
                            uint16_t room, uint8_t* response, uint16_t* responseLength)
{
    // Both directions share one 32-byte stack buffer. A request or room over 32 bytes is refused
    // before anything is sent.
    uint8_t buffer[32] = {};
    if (reqLength > sizeof buffer || room > sizeof buffer) {
        return IPMI_ERR_NO_MEMORY;
    }
    if (reqLength) {
        memcpy(buffer, request, reqLength);
    }
    uint16_t length = room;
    // Any response bytes are copied even when ret reports failure. At most room bytes are copied,
    // while *responseLength gets the length as the transport set it.
    uint16_t ret = ExecuteCommand(netFnLun, cmd, reqLength, &length, buffer);
    if (response && length) {
        memcpy(response, buffer, std::min(length, room));
    }
    if (responseLength) {
        *responseLength = length;
    }
    return ret;
}

uint16_t CIPMI_COMM::GetDeviceID(uint16_t target, IPMI_DEVICE_ID* record)
{
    if (!record) {
        return IPMI_ERR_NO_MEMORY;
    }
    dprintf("GetDeviceID(0x%02X)\n", target);
    // Asks for the full 15-byte record. A shorter answer, or an error, sets the four auxiliary
    // bytes to FFh.
    uint16_t length = sizeof *record;
    uint16_t ret = ExecuteCommand(target, IPMI_NETFN_APP, 0x01, 0, &length, reinterpret_cast<uint8_t*>(record));
    if (length < sizeof *record) {
        memset(record->AuxFirmwareRevision, 0xFF, sizeof record->AuxFirmwareRevision);
    }
    return ret;
}

uint16_t CIPMI_COMM::ChassisControl(uint8_t control)
{
    dprintf("ChassisControl(Control=%u)\n", control);
    return Simple(IPMI_NETFN_CHASSIS, 0x02, &control, 1, 0);
}

uint16_t CIPMI_COMM::ColdReset()
{
    // Sent only once: IsReset keeps ExecuteCommand from repeating it.
    return Simple(IPMI_NETFN_APP, 0x02, nullptr, 0, 0);
}

uint16_t CIPMI_COMM::WarmReset()
{
    return Simple(IPMI_NETFN_APP, 0x03, nullptr, 0, 0);
}

uint16_t CIPMI_COMM::StopWatchdogTimer()
{
    dprintf("SetWatchdog()\n");
    // Timer use 01h without "don't stop", no action, pre-timeout 1, countdown 3000 x 100 ms.
    static const uint8_t request[] = {0x01, 0x00, 0x01, 0x00, 0xB8, 0x0B};
    return Simple(IPMI_NETFN_APP, 0x24, request, sizeof request, 0);
}

uint16_t CIPMI_COMM::GetPOHCounter(uint32_t* minutes)
{
    dprintf("GetPOHCounter()\n");
    uint8_t response[5] = {};
    uint16_t ret = Simple(IPMI_NETFN_CHASSIS, 0x0F, nullptr, 0, sizeof response, response);
    if (ret == IPMI_OK && minutes) {
        // Byte 0 is multiplied with the little-endian count in bytes 1-4. Example: 60 and a count
        // of 100 give 6000 minutes.
        uint32_t counter = uint32_t(response[1]) | uint32_t(response[2]) << 8 | uint32_t(response[3]) << 16 |
                           uint32_t(response[4]) << 24;
        *minutes = counter * response[0];
    }
    return ret;
}

const char* CIPMI_COMM::sPOHCounter(uint32_t minutes)
{
    // Each call overwrites the previous text, and leftover minutes are dropped. Example: 6000
    // minutes gives 4 Days (6000/1440) and 4 Hours ((6000/60) % 24).
    static char text[48];
    snprintf(text, sizeof text, "%lu Days %lu Hours", static_cast<unsigned long>(minutes / 1440),
             static_cast<unsigned long>((minutes / 60) % 24));
    return text;
}

uint16_t CIPMI_COMM::GetChassisStatus(uint8_t* buffer)
{
    return Simple(IPMI_NETFN_CHASSIS, 0x01, nullptr, 0, 3, buffer);
}

uint16_t CIPMI_COMM::ChassisIdentify(uint8_t interval)
{
    const uint8_t forceOn[] = {0xFF, 0x01};
    // 255 sends FFh with a second byte 01h; any other value is sent alone as the interval.
    if (interval == 255) {
        return Simple(IPMI_NETFN_CHASSIS, 0x04, forceOn, sizeof forceOn, 0);
    }
    return Simple(IPMI_NETFN_CHASSIS, 0x04, &interval, 1, 0);
}

uint16_t CIPMI_COMM::SetPowerRestorePolicy(uint8_t policy)
{
    return Simple(IPMI_NETFN_CHASSIS, 0x06, &policy, 1, 1);
}

uint16_t CIPMI_COMM::GetDeviceGUID(IPMI_GUID* guid)
{
    dprintf("GetDeviceGUID()\n");
    if (!guid) {
        return IPMI_ERR_NO_MEMORY;
    }
    return Simple(IPMI_NETFN_APP, 0x08, nullptr, 0, sizeof guid->Bytes, guid->Bytes);
}

uint16_t CIPMI_COMM::GetSystemGUID(IPMI_GUID* guid)
{
    dprintf("GetSystemGUID\n");
    if (!guid) {
        return IPMI_ERR_NO_MEMORY;
    }
    uint16_t ret = Simple(IPMI_NETFN_APP, 0x37, nullptr, 0, sizeof guid->Bytes, guid->Bytes);
    if (ret != IPMI_OK) {
        return ret;
    }
    // Platforms 15 and 16 say in a configuration value whether the bytes come reversed.
    if (IsSysId(15, 16, 0)) {
        uint8_t reversed = 0;
        uint16_t length = 1;
        // The bytes are reversed only when value 1B50h, object 0, reads back exactly one nonzero
        // byte. A failed read leaves the GUID as received and still returns IPMI_OK.
        if (SillaReadConfigSpace(0x1B50, 0, &length, &reversed) == IPMI_OK && length == 1 && reversed != 0) {
            std::reverse(guid->Bytes, guid->Bytes + sizeof guid->Bytes);
        }
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::EnableMessageChannelReceive()
{
    static const uint8_t request[] = {0x00, 0x01};  // channel 0, enable
    return Simple(IPMI_NETFN_APP, 0x32, request, sizeof request, 2);
}

uint16_t CIPMI_COMM::SetACPIPowerState(uint8_t system, uint8_t device)
{
    const uint8_t request[] = {system, device};
    return Simple(IPMI_NETFN_APP, 0x06, request, sizeof request, 0);
}

uint16_t CIPMI_COMM::GetACPIPowerState(uint8_t* system, uint8_t* device)
{
    uint8_t response[2] = {};
    uint16_t ret = Simple(IPMI_NETFN_APP, 0x07, nullptr, 0, sizeof response, response);
    // Outputs are written only on success; either pointer may be null.
    if (ret == IPMI_OK) {
        if (system) *system = response[0];
        if (device) *device = response[1];
    }
    return ret;
}
