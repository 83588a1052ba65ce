#include "IPMIInterface.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "DEB.h"

using vestrimo::dprintf;

namespace {

constexpr uint8_t kRqSA = 0x81;          // our software ID as requester
constexpr uint8_t kSendMessage = 0x34;

socklen_t PeerLength(const sockaddr_storage& peer)
{
    return peer.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

int64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

CIPMI_INTERFACE::CIPMI_INTERFACE()
{
    SetDeb();
    Type = IPMI_TRANSPORT_NONE;
    BmcAddr = 0x20;
    DeviceDescriptor = -1;
    Socket = -1;
    memset(&PeerAddress, 0, sizeof PeerAddress);
}

CIPMI_INTERFACE::~CIPMI_INTERFACE()
{
    ReleaseInterfaceOpenIPMI();
    ReleaseInterfaceLAN();
    Type = IPMI_TRANSPORT_NONE;
}

uint16_t CIPMI_INTERFACE::InitializeInterface(const char* host, const char* user, const char* password,
                                              uint8_t privilegeLevel)
{
    switch (Type) {
    case IPMI_TRANSPORT_OPENIPMI:
        return InitializeInterfaceOpenIPMI();
    case IPMI_TRANSPORT_LAN:
        return InitializeInterfaceLAN(host, user, password, privilegeLevel);
    default:
        return IPMI_ERR_TRANSPORT_TYPE;
    }
}

uint16_t CIPMI_INTERFACE::SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd,
                                                            uint16_t reqLength, uint16_t* length,
                                                            uint8_t* buffer)
{
    switch (Type) {
    case IPMI_TRANSPORT_OPENIPMI:
        return SendRequestReceiveResponseMessageOpenIPMI(netFnLun, cmd, reqLength, length, buffer);
    case IPMI_TRANSPORT_LAN:
        return SendRequestReceiveResponseMessageLAN(netFnLun, cmd, reqLength, length, buffer);
    default:
        return IPMI_ERR_TRANSPORT_TYPE;
    }
}

// ---------------------------------------------------------------------------------------------
// LAN session

size_t CIPMI_INTERFACE::BuildRequestDatagram(uint16_t netFnLun, uint8_t cmd, const uint8_t* data,
                                             uint16_t dataLength, uint8_t* out)
{
    return FrameRequest(uint8_t(BmcAddr), kRqSA, netFnLun, cmd, data, dataLength, out);
}

uint16_t CIPMI_INTERFACE::SessionExchange(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                                          uint8_t* buffer)
{
    return SendRequestReceiveResponseMessage(netFnLun, cmd, reqLength, length, buffer);
}

uint16_t CIPMI_INTERFACE::InitializeInterfaceLAN(const char* host, const char* user, const char* password,
                                                 uint8_t privilegeLevel)
{
    if (!host) host = "";
    if (!user) user = "";
    if (!password) password = "";
    dprintf("InitializeLANInterface(Host=\"%s\", Username=\"%s\", Password=\"%s\")\n", host, user, password);
    if (Socket >= 0) {
        return IPMI_OK;
    }

    memset(&PeerAddress, 0, 16);
    dprintf("  getaddrinfo(%s)\n", host);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    int res = getaddrinfo(host, "623", &hints, &found);
    dprintf("    Res = %u\n", unsigned(res));
    if (res != 0 || !found) {
        return IPMI_ERR_RESOLVE;
    }
    memcpy(&PeerAddress, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof PeerAddress));
    freeaddrinfo(found);
    const int family = PeerAddress.ss_family;
    dprintf("    addrinfo.ai_addr.sa_family = %u\n", unsigned(family));
    if (family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&PeerAddress);
        in6->sin6_port = htons(623);
        const uint8_t* a = in6->sin6_addr.s6_addr;
        dprintf("    addrinfo.ai_addr.sin6_addr = %02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:"
                "%02X%02X:%02X%02X\n",
                a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13],
                a[14], a[15]);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&PeerAddress);
        in4->sin_port = htons(623);
        const uint8_t* a = reinterpret_cast<const uint8_t*>(&in4->sin_addr);
        dprintf("    addrinfo.ai_addr.sin_addr = %u.%u.%u.%u\n", a[0], a[1], a[2], a[3]);
    }

    dprintf("  socket()\n");
    Socket = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) {
        dprintf("    errno = %u\n", unsigned(errno));
        Socket = -1;
        return IPMI_ERR_SOCKET;
    }
    dprintf("  bind()\n");
    sockaddr_storage any{};
    any.ss_family = sa_family_t(family);  // any address, port 0: the system picks the port
    if (bind(Socket, reinterpret_cast<sockaddr*>(&any), PeerLength(PeerAddress)) != 0) {
        dprintf("    errno = %u\n", unsigned(errno));
        return IPMI_ERR_BIND;
    }
    return OpenSessionLAN(user, password, privilegeLevel);
}

void CIPMI_INTERFACE::ReleaseInterfaceLAN()
{
    CloseSessionLAN();
    if (Socket >= 0) {
        close(Socket);
        Socket = -1;
    }
}

uint16_t CIPMI_INTERFACE::SendRequestReceiveResponseMessageLAN(uint16_t netFnLun, uint8_t cmd,
                                                               uint16_t reqLength, uint16_t* length,
                                                               uint8_t* buffer)
{
    if (Socket < 0) {
        return IPMI_ERR_SOCKET;
    }
    TraceRequestLine('S', netFnLun, cmd, buffer, reqLength);
    if (reqLength > IPMI_LAN_MAX_REQUEST_DATA) {
        return IPMI_ERR_REQUEST_LENGTH;
    }
    if (!length) {
        return IPMI_ERR_SHORT_RESPONSE;
    }

    uint8_t datagram[IPMI_LAN_MAX_REQUEST_DATAGRAM];
    const size_t datagramLength = BuildRequestDatagram(netFnLun, cmd, buffer, reqLength, datagram);
    dprintf("    RMCP_IPMI_FRAME (SessionSequenceNumber = 0x%08lX, rqSeq = %u):\n",
            static_cast<unsigned long>(SessionSequenceNumber), RqSeq);
    dumphex(datagram, datagramLength);

    const uint64_t ownRqSeq = RqSeqBit(RqSeq);
    AdvanceSequenceNumbers();

    dprintf("  sendto()\n");
    ssize_t sent = sendto(Socket, datagram, datagramLength, 0, reinterpret_cast<sockaddr*>(&PeerAddress),
                          PeerLength(PeerAddress));
    if (sent < 0) {
        dprintf("    errno = %u\n", unsigned(errno));
        return IPMI_ERR_SEND;
    }
    dprintf("    SendLength = %u\n", unsigned(sent));
    if (size_t(sent) < datagramLength) {
        return IPMI_ERR_SEND;
    }

    const uint16_t capacity = *length;
    const uint8_t firstRequestByte = reqLength ? buffer[0] : 0;
    // A tracked Send Message: the bridged answer carries the rqSeq of the bridged request.
    const uint64_t bridgedRqSeq = reqLength >= 8 ? RqSeqBit(buffer[5] >> 2) : 0;
    uint16_t rspNetFnLun = 0;
    uint8_t rspCmd = 0, cc = 0;
    uint16_t ret = ReceiveResponseMessageLAN(ownRqSeq, &rspNetFnLun, &rspCmd, &cc, length, buffer, nullptr);
    if (ret != IPMI_OK) {
        return ret;
    }
    if ((ret = CheckResponse(netFnLun, cmd, rspNetFnLun, rspCmd, cc)) != IPMI_OK) {
        return ret;
    }

    // A tracked Send Message: the BMC forwards the bridged response in further datagrams.
    if (netFnLun == IPMI_NETFN_APP && cmd == kSendMessage && reqLength >= 8 && firstRequestByte == 0x40 &&
        *length == 0) {
        uint8_t message[256];
        auto isSendMessage = [&] { return (rspNetFnLun & 0xF8) == IPMI_NETFN_APP && rspCmd == kSendMessage; };
        for (int i = 0; i < 10; ++i) {
            *length = capacity;
            ret = ReceiveResponseMessageLAN(ownRqSeq | bridgedRqSeq, &rspNetFnLun, &rspCmd, &cc, length, buffer,
                                            message);
            if (ret != IPMI_OK) {
                return ret;
            }
            if (cc) {
                return uint16_t(IPMI_ERR_COMPLETION_CODE + cc);
            }
            if (!(isSendMessage() && *length == 0)) {
                break;
            }
        }
        if (isSendMessage()) {
            return IPMI_OK;
        }
        const uint16_t dataLength = *length;
        if (dataLength + 8u > capacity) {
            return IPMI_ERR_RESPONSE_LENGTH;
        }
        *length = uint16_t(dataLength + 8);
        memcpy(buffer, message, dataLength + 8u);
    }
    return IPMI_OK;
}

uint16_t CIPMI_INTERFACE::ReceiveResponseMessageLAN(uint64_t rqSeqs, uint16_t* netFnLun, uint8_t* cmd,
                                                    uint8_t* completionCode, uint16_t* length, uint8_t* data,
                                                    uint8_t* rawCopy)
{
    // One wait of IpmiLanReceiveTimeoutMs for the reply, however many other datagrams come in it.
    const int64_t deadline = MonotonicMs() + IpmiLanReceiveTimeoutMs;
    for (int64_t left = IpmiLanReceiveTimeoutMs; left > 0; left = deadline - MonotonicMs()) {
        dprintf("  select()\n");
        pollfd ready{Socket, POLLIN, 0};
        int n = poll(&ready, 1, int(left));
        if (n != 1) {
            dprintf("    errno = %u\n", unsigned(n < 0 ? errno : 0));
            return IPMI_ERR_TIMEOUT;
        }
        dprintf("  recfrom()\n");
        uint8_t datagram[IPMI_LAN_MAX_RECEIVE];
        sockaddr_storage sender{};
        socklen_t senderLength = sizeof sender;
        ssize_t got = recvfrom(Socket, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender),
                               &senderLength);
        if (got < 0) {
            dprintf("    errno = %u\n", unsigned(errno));
            return IPMI_ERR_RECEIVE;
        }
        dprintf("    RecveiveLength = %u\n", unsigned(got));
        dprintf("    RMCP_IPMI_FRAME:\n");
        dumphex(datagram, size_t(got));
        if (!IsPeer(sender)) {
            dprintf("    Dropped: other sender\n");
            continue;
        }
        uint16_t ret = ParseResponseDatagram(datagram, size_t(got), rqSeqs, netFnLun, cmd, completionCode, length,
                                             data, rawCopy);
        if (ret != IPMI_LAN_NOT_OUR_REPLY) {
            return ret;
        }
    }
    dprintf("    errno = %u\n", 0u);
    return IPMI_ERR_TIMEOUT;
}

bool CIPMI_INTERFACE::IsPeer(const sockaddr_storage& sender) const
{
    if (sender.ss_family != PeerAddress.ss_family) {
        return false;
    }
    if (sender.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(sender);
        const auto& b = reinterpret_cast<const sockaddr_in6&>(PeerAddress);
        return a.sin6_port == b.sin6_port && memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
    }
    const auto& a = reinterpret_cast<const sockaddr_in&>(sender);
    const auto& b = reinterpret_cast<const sockaddr_in&>(PeerAddress);
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

