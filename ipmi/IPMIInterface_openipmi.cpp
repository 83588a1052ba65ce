// The local path of the Linux transport: the kernel's OpenIPMI device.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include "DEB.h"
#include "IPMIInterface.h"

using vestrimo::dprintf;

namespace {
// Shared by every interface object. Request IDs just count up, and the reply's msgid is only
// logged.
int32_t MessageId = 0;  // one per request
}

uint16_t CIPMI_INTERFACE::InitializeInterfaceOpenIPMI()
{
    dprintf("InitializeInterfaceOpenIPMI()\n");
    // The device is opened only once; a later call while it is open returns at once.
    if (DeviceDescriptor >= 0) {
        return IPMI_OK;
    }
    dprintf("  open(\"/dev/ipmi0\")\n");
    DeviceDescriptor = open("/dev/ipmi0", O_RDWR | O_CLOEXEC);
    dprintf("    FileDescriptor = %d, errno = %d\n", DeviceDescriptor, DeviceDescriptor < 0 ? errno : 0);
    if (DeviceDescriptor < 0) {
        DeviceDescriptor = -1;
        return IPMI_ERR_DEVICE_OPEN;
    }
    dprintf("  ioctl(IPMICTL_SET_GETS_EVENTS_CMD)\n");
    int events = 0;
    // Passing 0 asks the driver not to deliver asynchronous events on this descriptor, so the
    // messages read here are command replies.
    int res = ioctl(DeviceDescriptor, IPMICTL_SET_GETS_EVENTS_CMD, &events);
    dprintf("    Res = %d, errno = %d\n", res, res < 0 ? errno : 0);
    return res < 0 ? IPMI_ERR_DEVICE_EVENTS : IPMI_OK;
}

void CIPMI_INTERFACE::ReleaseInterfaceOpenIPMI()
{
    if (DeviceDescriptor >= 0) {
        close(DeviceDescriptor);
        DeviceDescriptor = -1;
    }
}

uint16_t CIPMI_INTERFACE::SendRequestReceiveResponseMessageOpenIPMI(uint16_t netFnLun, uint8_t cmd,
                                                                    uint16_t reqLength, uint16_t* length,
                                                                    uint8_t* buffer)
{
    if (!length) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    if (DeviceDescriptor < 0) {
        return IPMI_ERR_DEVICE_OPEN;
    }
    TraceRequestLine('S', netFnLun, cmd, buffer, reqLength);

    ipmi_system_interface_addr bmc{};
    bmc.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    bmc.channel = IPMI_BMC_CHANNEL;
    // The LUN goes in the address and the netFn in the message, since netFnLun packs netFn << 2 |
    // LUN.
    bmc.lun = uint8_t(netFnLun & 3);
    ipmi_req request{};
    request.addr = reinterpret_cast<unsigned char*>(&bmc);
    request.addr_len = sizeof bmc;
    request.msgid = MessageId++;
    request.msg.netfn = uint8_t(netFnLun >> 2);
    request.msg.cmd = cmd;
    request.msg.data = buffer;
    request.msg.data_len = reqLength;
    dprintf("  ioctl(IPMICTL_SEND_COMMAND)\n");
    int res = ioctl(DeviceDescriptor, IPMICTL_SEND_COMMAND, &request);
    dprintf("    Res = %d, errno = %d\n", res, res < 0 ? errno : 0);
    uint16_t ret = IPMI_OK;
    if (res < 0) {
        ret = IPMI_ERR_DEVICE_SEND;
    }

    if (ret == IPMI_OK) {
        // The driver answers every request itself (with a time-out completion code if need be),
        // so the wait has no limit of its own.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(DeviceDescriptor, &readable);
        dprintf("  select()\n");
        res = select(DeviceDescriptor + 1, &readable, nullptr, nullptr, nullptr);
        dprintf("    Res = %d, errno = %d\n", res, res < 0 ? errno : 0);
        if (res < 0) {
            ret = IPMI_ERR_DEVICE_WAIT;
        } else if (!FD_ISSET(DeviceDescriptor, &readable)) {
            ret = IPMI_ERR_DEVICE_NOT_READABLE;
        }
    }

    if (ret == IPMI_OK) {
        uint8_t address[40] = {};
        uint8_t data[64] = {};
        ipmi_recv received{};
        received.addr = address;
        received.addr_len = sizeof address;
        received.msg.data = data;
        received.msg.data_len = sizeof data;
        dprintf("  ioctl(IPMICTL_RECEIVE_MSG_TRUNC)\n");
        // The _TRUNC variant cuts any reply longer than the 64-byte buffer instead of failing, and
        // the length is clamped again below.
        res = ioctl(DeviceDescriptor, IPMICTL_RECEIVE_MSG_TRUNC, &received);
        dprintf("    Res = %d, errno = %d\n", res, res < 0 ? errno : 0);
        if (res < 0) {
            ret = IPMI_ERR_DEVICE_RECEIVE;
        } else {
            ipmi_addr responder;
            memcpy(&responder, address, sizeof responder);
            dprintf("    recv_type = %d, addr_type = %d, channel = %u, addr = 0x%02X-0x%02X, addr_len = %u, "
                    "msgid = %d\n",
                    received.recv_type, responder.addr_type, unsigned(uint16_t(responder.channel)),
                    uint8_t(responder.data[0]), uint8_t(responder.data[1]), received.addr_len,
                    int(received.msgid));
            const uint16_t receivedLength = std::min<uint16_t>(received.msg.data_len, sizeof data);
            // Every reply starts with its completion code, so an empty reply counts as an error of
            // its own.
            if (receivedLength == 0) {
                ret = IPMI_ERR_DEVICE_EMPTY;
            } else {
                const uint8_t cc = data[0];
                *length = std::min<uint16_t>(*length, uint16_t(receivedLength - 1));
                memcpy(buffer, data + 1, *length);
                // The system interface address carries the responder's LUN right after the channel.
                const uint16_t rspNetFnLun = uint16_t((received.msg.netfn << 2) | (uint8_t(responder.data[0]) & 3));
                TraceReplyLine('R', rspNetFnLun, received.msg.cmd, cc, buffer, *length);
                // The netFn, command and completion code are checked after the data is copied, so
                // buffer holds the reply even when an error is returned.
                ret = CheckResponse(netFnLun, cmd, rspNetFnLun, received.msg.cmd, cc);
            }
        }
    }
    // Only failures are logged with their code.
    if (ret != IPMI_OK) {
        dprintf("Ret = 0x%04X\n", ret);
    }
    return ret;
}
