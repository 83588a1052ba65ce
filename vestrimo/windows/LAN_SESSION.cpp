// The IPMI 1.5 LAN session over Winsock. Datagram framing, reply checks, MD5 and the session
// set-up are the shared ones; this file holds the socket side.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

#include "DEB.h"
#include "IPMIInterface_win.h"

using vestrimo::dprintf;

namespace {

// FrameRequest puts this into both the responder and requester address fields.
constexpr uint8_t kIpmbAddress = 0x20;  // responder and requester address of every request
// The App command code of Send Message, used to spot tracked bridged requests.
constexpr uint8_t kSendMessage = 0x34;

SOCKET AsSocket(intptr_t s)
{
    // Socket is kept as intptr_t with -1 for none; any negative value maps to INVALID_SOCKET.
    return s < 0 ? INVALID_SOCKET : SOCKET(s);
}

int AddressLength(const uint8_t* address)
{
    const auto* a = reinterpret_cast<const sockaddr*>(address);
    // Any family other than AF_INET6 is given the IPv4 address length.
    return a->sa_family == AF_INET6 ? int(sizeof(sockaddr_in6)) : int(sizeof(sockaddr_in));
}

}  // namespace

// No socket exists until InitializeInterfaceLAN; the remote address starts zeroed and the base's
// PrivilegeLevelRequired flag is cleared.
LAN_SESSION::LAN_SESSION() : Socket(-1)
{
    memset(RemoteAddress, 0, sizeof RemoteAddress);
    SetDeb();
    PrivilegeLevelRequired = false;
}

LAN_SESSION::~LAN_SESSION()
{
    // The session is closed while the socket still exists, and WSACleanup balances the WSAStartup
    // of InitializeInterfaceLAN.
    CloseSessionLAN();
    if (Socket >= 0) {
        closesocket(AsSocket(Socket));
        Socket = -1;
    }
    WSACleanup();
}

// The base class's session set-up reaches the BMC through the full send-and-receive path of this
// class.
uint16_t LAN_SESSION::SessionExchange(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                                      uint8_t* buffer)
{
    return SendRequestReceiveResponseMessageLAN(netFnLun, cmd, reqLength, length, buffer);
}

uint16_t LAN_SESSION::InitializeInterfaceLAN(const char* host, const char* user, const char* password,
                                             uint8_t privilegeLevel)
{
    // Null arguments become empty strings so the trace and OpenSessionLAN always get valid
    // strings.
    if (!host) host = "";
    if (!user) user = "";
    if (!password) password = "";
    dprintf("InitializeLANInterface(Host=\"%s\", Username=\"%s\", Password=\"%s\")\n", host, user, password);

    WSADATA wsa{};
    dprintf("  WSAStartup(0x%04X)\n", 0x0202);
    // Requests Winsock 2.2; on failure the library is released again and IPMI_ERR_WINSOCK
    // returned.
    int res = WSAStartup(0x0202, &wsa);
    dprintf("    WSALastError = %u\n", unsigned(WSAGetLastError()));
    dprintf("    WSADATA:\n");
    dprintf("      wVersion = 0x%04X\n", wsa.wVersion);
    dprintf("      wHighVersion = 0x%04X\n", wsa.wHighVersion);
    dprintf("      szDescription = %s\n", wsa.szDescription);
    dprintf("      szSystemStatus = %s\n", wsa.szSystemStatus);
    dprintf("      iMaxSockets = %u\n", unsigned(wsa.iMaxSockets));
    if (res != 0) {
        WSACleanup();
        return IPMI_ERR_WINSOCK;
    }

    dprintf("  getaddrinfo(\"%s\")\n", host);
    addrinfo* found = nullptr;
    // No hints are given, so any family can come back; only the first result is kept.
    res = getaddrinfo(host, nullptr, nullptr, &found);
    dprintf("    Res = %u\n", unsigned(res));
    if (res != 0 || !found) {
        if (found) freeaddrinfo(found);
        return IPMI_ERR_RESOLVE;
    }
    memset(RemoteAddress, 0, sizeof RemoteAddress);
    // The copy is cut to the 128 bytes of RemoteAddress, which holds a sockaddr_in6.
    memcpy(RemoteAddress, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof RemoteAddress));
    freeaddrinfo(found);
    const int family = reinterpret_cast<sockaddr*>(RemoteAddress)->sa_family;
    dprintf("    addrinfo.ai_addr.sa_family = %u\n", unsigned(family));
    if (family == AF_INET) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(RemoteAddress);
        // The RMCP port 623 is set for IPv4 and IPv6 only; another family keeps the resolved port.
        in4->sin_port = htons(623);
        const uint8_t* a = reinterpret_cast<const uint8_t*>(&in4->sin_addr);
        dprintf("    addrinfo.ai_addr.sin_addr = %u.%u.%u.%u\n", a[0], a[1], a[2], a[3]);
    } else if (family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(RemoteAddress);
        in6->sin6_port = htons(623);
        const uint8_t* a = in6->sin6_addr.s6_addr;
        dprintf("    addrinfo.ai_addr.sin6_addr = %04X:%04X:%04X:%04X:%04X:%04X:%04X:%04X\n", a[0] << 8 | a[1],
                a[2] << 8 | a[3], a[4] << 8 | a[5], a[6] << 8 | a[7], a[8] << 8 | a[9], a[10] << 8 | a[11],
                a[12] << 8 | a[13], a[14] << 8 | a[15]);
    }

    dprintf("  socket(AF_INET4/6, SOCK_DGRAM, IPPROTO_UDP)\n");
    SOCKET s = socket(family, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        dprintf("    WSALastError = %d\n", WSAGetLastError());
        return IPMI_ERR_SOCKET;
    }
    // Once stored, the socket survives later failures here and is closed by the destructor.
    Socket = intptr_t(s);

    dprintf("  setsockopt(SOL_SOCKET, SO_RCVTIMEO)\n");
    // SO_RCVTIMEO takes a DWORD millisecond count on Windows; the reply wait itself is governed by
    // select in ReceiveResponseMessageLAN.
    DWORD timeout = 1;
    if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout) != 0) {
        dprintf("    WSALastError = %d\n", WSAGetLastError());
        return IPMI_ERR_RECEIVE_TIMEOUT_OPTION;
    }

    dprintf("  bind()\n");
    // Binds the wildcard address of the remote family with port 0, so the system picks the local
    // port.
    sockaddr_storage any{};
    any.ss_family = ADDRESS_FAMILY(family);
    if (bind(s, reinterpret_cast<sockaddr*>(&any), AddressLength(RemoteAddress)) != 0) {
        dprintf("    WSALastError = %d\n", WSAGetLastError());
        return IPMI_ERR_BIND;
    }
    return OpenSessionLAN(user, password, privilegeLevel);
}

uint16_t LAN_SESSION::SendRequestMessageLAN(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, const uint8_t* data)
{
    TraceRequestLine('S', netFnLun, cmd, data, reqLength);
    // Checked before framing so the request fits the fixed datagram array.
    if (reqLength > IPMI_LAN_MAX_REQUEST_DATA) {
        return IPMI_ERR_REQUEST_LENGTH;
    }
    uint8_t datagram[IPMI_LAN_MAX_REQUEST_DATAGRAM];
    const size_t datagramLength = FrameRequest(kIpmbAddress, kIpmbAddress, netFnLun, cmd, data, reqLength, datagram);
    dprintf("    RMCP_IPMI_FRAME (SessionSequenceNumber = 0x%08lX, rqSeq = %u):\n",
            static_cast<unsigned long>(SessionSequenceNumber), RqSeq);
    dumphex(datagram, datagramLength);
    // The sequence numbers advance before sendto, so a failed send still uses them up; the trace
    // above shows the numbers carried in this datagram.
    AdvanceSequenceNumbers();

    dprintf("  sendto()\n");
    const int sent = sendto(AsSocket(Socket), reinterpret_cast<const char*>(datagram), int(datagramLength), 0,
                            reinterpret_cast<const sockaddr*>(RemoteAddress), AddressLength(RemoteAddress));
    if (sent == SOCKET_ERROR) {
        dprintf("    WSALastError = %d\n", WSAGetLastError());
        return IPMI_ERR_SEND;
    }
    dprintf("    SendLength = %u\n", unsigned(sent));
    // A partial send counts as a send failure.
    return size_t(sent) < datagramLength ? IPMI_ERR_SEND : IPMI_OK;
}

bool LAN_SESSION::IsPeer(const void* sender, int senderLength) const
{
    const auto* peer = reinterpret_cast<const sockaddr*>(RemoteAddress);
    const auto* from = static_cast<const sockaddr*>(sender);
    // A sender must match family, give at least the expected address length, and match port and
    // address; for IPv6 only port and sin6_addr are compared.
    if (from->sa_family != peer->sa_family || senderLength < AddressLength(RemoteAddress)) {
        return false;
    }
    if (peer->sa_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(from);
        const auto* b = reinterpret_cast<const sockaddr_in6*>(peer);
        return a->sin6_port == b->sin6_port && memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
    }
    const auto* a = reinterpret_cast<const sockaddr_in*>(from);
    const auto* b = reinterpret_cast<const sockaddr_in*>(peer);
    return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
}

uint16_t LAN_SESSION::ReceiveResponseMessageLAN(uint64_t rqSeqs, uint16_t* netFnLun, uint8_t* cmd,
                                                uint8_t* completionCode, uint16_t* length, uint8_t* data)
{
    // One wait of IpmiLanReceiveTimeoutMs for the reply, however many other datagrams come in it.
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(IpmiLanReceiveTimeoutMs);
    // Each pass recomputes the time left, so a stray datagram does not extend the wait: with 2000
    // ms and a foreign datagram at 700 ms, the next select waits 1300 ms.
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        const ULONGLONG left = deadline - now;
        dprintf("  select()\n");
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(AsSocket(Socket), &ready);
        timeval wait;
        // E.g. 1500 ms left gives tv_sec 1 and tv_usec 500000.
        wait.tv_sec = long(left / 1000);
        wait.tv_usec = long(left % 1000) * 1000;
        // Winsock ignores the first argument; a result of 0 (timeout) or -1 (error) both end the
        // wait as IPMI_ERR_TIMEOUT.
        int res = select(0, &ready, nullptr, nullptr, &wait);
        if (res != 1) {
            dprintf("    WSALastError = %d, Res = %d\n", WSAGetLastError(), res);
            return IPMI_ERR_TIMEOUT;
        }
        dprintf("  recfrom()\n");
        uint8_t datagram[IPMI_LAN_MAX_RECEIVE];
        sockaddr_storage sender{};
        int senderLength = sizeof sender;
        res = recvfrom(AsSocket(Socket), reinterpret_cast<char*>(datagram), sizeof datagram, 0,
                       reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (res == SOCKET_ERROR) {
            dprintf("    WSALastError = %d, Res = %d\n", WSAGetLastError(), res);
            return IPMI_ERR_RECEIVE;
        }
        dprintf("    RecveiveLength = %u\n", unsigned(res));
        dprintf("    RMCP_IPMI_FRAME:\n");
        dumphex(datagram, size_t(res));
        // Datagrams from any other address or port are skipped and the loop waits out the
        // remaining time.
        if (!IsPeer(&sender, senderLength)) {
            dprintf("    Dropped: other sender\n");
            continue;
        }
        const uint16_t ret = ParseResponseDatagram(datagram, size_t(res), rqSeqs, netFnLun, cmd, completionCode,
                                                   length, data, nullptr);
        // Replies whose rqSeq is not in the rqSeqs bit set are skipped; any other result, success
        // or error, ends the wait.
        if (ret != IPMI_LAN_NOT_OUR_REPLY) {
            return ret;
        }
    }
    dprintf("    WSALastError = %d, Res = %d\n", 0, 0);
    return IPMI_ERR_TIMEOUT;
}

uint16_t LAN_SESSION::SendRequestReceiveResponseMessageLAN(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                                           uint16_t* length, uint8_t* buffer)
{
    if (!length) {
        // Without a room count nothing is sent.
        return IPMI_ERR_SHORT_RESPONSE;
    }
    // The bit of the current RqSeq is taken before SendRequestMessageLAN advances it.
    const uint64_t ownRqSeq = RqSeqBit(RqSeq);
    // A tracked Send Message: its answer may carry the rqSeq of the bridged request.
    const uint64_t bridgedRqSeq = reqLength >= 6 ? RqSeqBit(buffer[5] >> 2) : 0;
    uint16_t ret = SendRequestMessageLAN(netFnLun, cmd, reqLength, buffer);
    if (ret != IPMI_OK) {
        dprintf("Ret = 0x%04X\n", ret);
        return ret;
    }
    // Tracked means App netFn with LUN 0, the Send Message command, and tracking bits 01 in bits
    // 7:6 of the channel byte.
    const bool tracked = netFnLun == IPMI_NETFN_APP && cmd == kSendMessage && reqLength >= 1 &&
                         (buffer[0] & 0xC0) == 0x40;
    // The caller's room is restored before each receive, since a receive shrinks *length to what
    // arrived.
    const uint16_t capacity = *length;
    // Up to ten replies: the first must carry the own rqSeq, later ones may carry the bridged one;
    // the loop goes on only while a tracked Send Message got an empty successful reply, and every
    // other outcome ends it.
    for (int i = 0; i < 10; ++i) {
        *length = capacity;
        uint16_t rspNetFnLun = 0;
        uint8_t rspCmd = 0, cc = 0;
        ret = ReceiveResponseMessageLAN(i == 0 ? ownRqSeq : ownRqSeq | bridgedRqSeq, &rspNetFnLun, &rspCmd, &cc,
                                        length, buffer);
        if (ret == IPMI_OK) {
            // The reply's netFn and command are checked against the request and a nonzero
            // completion code becomes an error result.
            ret = CheckResponse(netFnLun, cmd, rspNetFnLun, rspCmd, cc);
        }
        if (!(ret == IPMI_OK && tracked && *length == 0)) {
            break;
        }
    }
    if (ret != IPMI_OK) {
        dprintf("Ret = 0x%04X\n", ret);
    }
    return ret;
}
