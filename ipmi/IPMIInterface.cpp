/*
 * Sends IPMI requests and collects their replies, either through the OpenIPMI device or through an
 * IPMI 1.5 LAN session over UDP. The public entry points switch on Type and hand each call to the
 * LAN or OpenIPMI members. On the LAN path, BuildRequestDatagram builds each request and sendto
 * sends it; ReceiveResponseMessageLAN then waits, and ParseResponseDatagram drops each datagram
 * that is not the awaited reply. OpenSessionLAN fills SessionId, SessionSequenceNumber, AuthType
 * and Password, and every later datagram is built and checked with them. RqSeq and
 * SessionSequenceNumber advance once per request and tie each reply to its request.
 */
#include "IPMIInterface.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <md5.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "DEB.h"

using vestrimo::dprintf;

namespace {

// Written as the requester address, byte 3, of every LAN request message.
constexpr uint8_t kRqSA = 0x81;          // our software ID as requester
constexpr uint8_t kRmcpClassIpmi = 0x07;
// Offsets used below: the auth type is at 4, the session sequence number at 5, the session ID at
// 9, and the auth code, when present, at 13.
constexpr size_t kHeaderPlain = 13;      // RMCP + auth type + sequence + session ID
constexpr size_t kAuthCodeLength = 16;
// recvfrom cuts any longer datagram to this size.
constexpr size_t kMaxReceive = 1000;

// App commands of the LAN session.
constexpr uint8_t kGetChannelAuthCaps = 0x38;
constexpr uint8_t kGetSessionChallenge = 0x39;
constexpr uint8_t kActivateSession = 0x3A;
constexpr uint8_t kSetSessionPrivilege = 0x3B;
constexpr uint8_t kCloseSession = 0x3C;
// Send Message also gets the bridged-reply handling in SendRequestReceiveResponseMessageLAN.
constexpr uint8_t kSendMessage = 0x34;

// Offset of the IPMI message in a datagram: the header, the auth code only when authType is not
// none, then one length byte. Example: MD5 gives 13 + 16 + 1 = 30 and none gives 14; the length
// byte sits at offset - 1.
size_t MessageOffset(uint8_t authType)
{
    return kHeaderPlain + (authType ? kAuthCodeLength : 0) + 1;
}

// Address length for sendto and bind, chosen by family, because PeerAddress is a sockaddr_storage
// that can hold either kind of address.
socklen_t PeerLength(const sockaddr_storage& peer)
{
    return peer.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Milliseconds from a monotonic clock, so a wall-clock change neither stretches nor cuts the
// receive deadline.
int64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Logs why a datagram was ignored and returns IPMI_LAN_NOT_OUR_REPLY, the one code on which
// ReceiveResponseMessageLAN keeps waiting instead of returning.
uint16_t Dropped(const char* why)
{
    dprintf("    Dropped: %s\n", why);
    return IPMI_LAN_NOT_OUR_REPLY;
}

}  // namespace

// Read once at the start of each ReceiveResponseMessageLAN call, so a change applies from the next
// wait.
int IpmiLanReceiveTimeoutMs = 5000;

// Two's-complement checksum: the data plus the result sum to 0 modulo 256. Example: 0x20 and 0x18
// sum to 0x38, so the checksum is 0xC8, and 0x38 + 0xC8 = 0x100.
uint8_t ZeroChecksum(const uint8_t* data, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum = uint8_t(sum + data[i]);
    }
    return uint8_t(-sum);
}

// Fills both checksums of a request laid out as rsAddr, netFn/LUN, checksum 1, rqSA, rqSeq, cmd,
// data, checksum 2. The first checksum covers bytes 0-1; the second covers bytes 3 through 5 +
// dataLength.
void IPMI_REQUEST::BuildChecksums(uint16_t dataLength)
{
    Bytes[2] = ZeroChecksum(Bytes, 2);
    Bytes[6 + dataLength] = ZeroChecksum(Bytes + 3, 3 + dataLength);
}

// Each checksum is verified by summing its span together with the checksum byte to zero: bytes
// 0-2, then bytes 3 through 7 + dataLength, a span that takes in the completion code and the final
// checksum.
bool IPMI_RESPONSE::ChecksumsValid(uint16_t dataLength) const
{
    return ZeroChecksum(Bytes, 3) == 0 && ZeroChecksum(Bytes + 3, 5 + dataLength) == 0;
}

CIPMI_INTERFACE::CIPMI_INTERFACE()
{
    SetDeb();
    Type = IPMI_TRANSPORT_NONE;
    // BmcAddr goes into byte 0 of each LAN request. Socket and DeviceDescriptor at -1 mark both
    // paths closed, and the Initialize and Release members test for that.
    BmcAddr = 0x20;
    DeviceDescriptor = -1;
    Socket = -1;
    memset(&PeerAddress, 0, sizeof PeerAddress);
    memset(Password, 0, sizeof Password);
    AuthType = IPMI_AUTH_NONE;
    SessionId = 0;
    SessionSequenceNumber = 0;
    RqSeq = 0;
}

CIPMI_INTERFACE::~CIPMI_INTERFACE()
{
    // Both paths are released whatever Type says. Each Release member does nothing when its
    // descriptor is -1, and the LAN one first closes an open session.
    ReleaseInterfaceOpenIPMI();
    ReleaseInterfaceLAN();
    Type = IPMI_TRANSPORT_NONE;
}

uint16_t CIPMI_INTERFACE::InitializeInterface(const char* host, const char* user, const char* password,
                                              uint8_t privilegeLevel)
{
    // Type must be set before this call. Any value other than the two transports returns
    // IPMI_ERR_TRANSPORT_TYPE and opens nothing.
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
    // buffer holds reqLength request bytes on entry and the reply data on return; *length is the
    // room on entry and the reply length on return.
    switch (Type) {
    case IPMI_TRANSPORT_OPENIPMI:
        return SendRequestReceiveResponseMessageOpenIPMI(netFnLun, cmd, reqLength, length, buffer);
    case IPMI_TRANSPORT_LAN:
        return SendRequestReceiveResponseMessageLAN(netFnLun, cmd, reqLength, length, buffer);
    default:
        return IPMI_ERR_TRANSPORT_TYPE;
    }
}

uint16_t CIPMI_INTERFACE::CheckResponse(uint16_t reqNetFnLun, uint8_t reqCmd, uint16_t rspNetFnLun,
                                        uint8_t rspCmd, uint8_t completionCode)
{
    // A response's netFn is the request's plus one, which in the netFn<<2|LUN packing is bit 2,
    // and the LUN bits must match too. Example: an App request of 0x18 expects 0x1C.
    if (rspNetFnLun != (reqNetFnLun | 0x04)) {
        return IPMI_ERR_NETFN;
    }
    if (rspCmd != reqCmd) {
        return IPMI_ERR_CMD;
    }
    // Nonzero completion codes map into a range after IPMI_ERR_COMPLETION_CODE, so callers get the
    // code back by subtraction; for example, 0xC1 gives IPMI_ERR_COMPLETION_CODE + 0xC1.
    if (completionCode) {
        return uint16_t(IPMI_ERR_COMPLETION_CODE + completionCode);
    }
    return IPMI_OK;
}

// ---------------------------------------------------------------------------------------------
// LAN session

const uint8_t* CIPMI_INTERFACE::BuildMsgAuthCode(uint32_t sessionSequenceNumber, const uint8_t* message,
                                                 size_t messageLength)
{
    // There is one static buffer, and each call overwrites the previous code, so callers must
    // compare or copy the result before the next call.
    static uint8_t code[16];
    uint8_t sessionId[4], sequence[4];
    PutLe32(sessionId, SessionId);
    PutLe32(sequence, sessionSequenceNumber);
    MD5_CTX md5;
    // MD5 runs over the password, the session ID, the message, the sequence number and the
    // password again. The password is hashed at its full zero-padded size, and the integers are
    // little-endian.
    MD5Init(&md5);
    MD5Update(&md5, Password, sizeof Password);
    MD5Update(&md5, sessionId, sizeof sessionId);
    MD5Update(&md5, message, messageLength);
    MD5Update(&md5, sequence, sizeof sequence);
    MD5Update(&md5, Password, sizeof Password);
    MD5Final(code, &md5);
    return code;
}

size_t CIPMI_INTERFACE::BuildRequestDatagram(uint16_t netFnLun, uint8_t cmd, const uint8_t* data,
                                             uint16_t dataLength, uint8_t* out)
{
    // The message is built in IPMI_REQUEST first because the auth code must be computed over its
    // final bytes, checksums included.
    IPMI_REQUEST request;
    request.Bytes[0] = uint8_t(BmcAddr);
    request.Bytes[1] = uint8_t(netFnLun);
    request.Bytes[3] = kRqSA;
    // rqSeq takes the upper six bits, and the requester LUN stays 0.
    request.Bytes[4] = uint8_t(RqSeq << 2);
    request.Bytes[5] = cmd;
    memcpy(request.Bytes + 6, data, dataLength);
    request.BuildChecksums(dataLength);
    const size_t messageLength = dataLength + 7u;

    const bool authenticated = AuthType != IPMI_AUTH_NONE;
    out[0] = 0x06;  // RMCP version 1.0
    out[1] = 0x00;
    out[2] = 0xFF;  // no RMCP acknowledge
    out[3] = kRmcpClassIpmi;
    out[4] = AuthType;
    // Unauthenticated datagrams carry zero for both the sequence number and the session ID.
    PutLe32(out + 5, authenticated ? SessionSequenceNumber : 0);
    PutLe32(out + 9, authenticated ? SessionId : 0);
    const size_t at = MessageOffset(AuthType);
    if (authenticated) {
        memcpy(out + kHeaderPlain, BuildMsgAuthCode(SessionSequenceNumber, request.Bytes, messageLength),
               kAuthCodeLength);
    }
    // Example: 2 data bytes give a 9-byte message, so with MD5 the datagram is 30 + 9 = 39 bytes.
    out[at - 1] = uint8_t(messageLength);
    memcpy(out + at, request.Bytes, messageLength);
    return at + messageLength;
}

uint16_t CIPMI_INTERFACE::InitializeInterfaceLAN(const char* host, const char* user, const char* password,
                                                 uint8_t privilegeLevel)
{
    // Null strings become empty, so the trace and the string calls below need no null checks.
    if (!host) host = "";
    if (!user) user = "";
    if (!password) password = "";
    dprintf("InitializeLANInterface(Host=\"%s\", Username=\"%s\", Password=\"%s\")\n", host, user, password);
    // If the socket is already open, this returns at once without resolving the host or opening a
    // new session, even when host or user differ.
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
    // Passing the service "623" lets getaddrinfo return a UDP address; only its first result is
    // used.
    int res = getaddrinfo(host, "623", &hints, &found);
    dprintf("    Res = %u\n", unsigned(res));
    if (res != 0 || !found) {
        return IPMI_ERR_RESOLVE;
    }
    memcpy(&PeerAddress, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof PeerAddress));
    freeaddrinfo(found);
    const int family = PeerAddress.ss_family;
    dprintf("    addrinfo.ai_addr.sa_family = %u\n", unsigned(family));
    // The port is written again into the copied address, for either family.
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
    // The socket family follows the resolved address, so an IPv6 host gets an IPv6 socket.
    Socket = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) {
        dprintf("    errno = %u\n", unsigned(errno));
        Socket = -1;
        return IPMI_ERR_SOCKET;
    }
    dprintf("  bind()\n");
    sockaddr_storage any{};
    any.ss_family = sa_family_t(family);  // any address, port 0: the system picks the port
    // Binding to port 0 gives the session one local port for its replies. Socket stays set on
    // failure, so ReleaseInterfaceLAN closes it.
    if (bind(Socket, reinterpret_cast<sockaddr*>(&any), PeerLength(PeerAddress)) != 0) {
        dprintf("    errno = %u\n", unsigned(errno));
        return IPMI_ERR_BIND;
    }
    return OpenSessionLAN(user, password, privilegeLevel);
}

// Runs the four steps that start an IPMI 1.5 session: channel authentication capabilities, session
// challenge, session activation, then privilege level. Each step goes through SessionCommand and
// thus the full request path, and buffer is reused for each request and reply. The first two steps
// go unauthenticated; the last two use MD5 and the IDs that the earlier replies gave.
uint16_t CIPMI_INTERFACE::OpenSessionLAN(const char* user, const char* password, uint8_t privilegeLevel)
{
    // Password is zero-padded to its full size, because the MD5 code always hashes it whole; a
    // longer password is refused, not cut.
    if (strlen(password) > sizeof Password) {
        return IPMI_ERR_PASSWORD_LENGTH;
    }
    memset(Password, 0, sizeof Password);
    memcpy(Password, password, strlen(password));

    uint8_t buffer[32];
    uint16_t length = 0;
    uint16_t ret;

    dprintf("GetChannelAuthenticationCapabilities(RequestedMaximumPrivilegeLevel = %u)\n", privilegeLevel);
    AuthType = IPMI_AUTH_NONE;
    buffer[0] = 0x0E;  // this channel
    buffer[1] = privilegeLevel;
    // The request holds the channel and the requested privilege. Byte 1 of the reply holds one bit
    // per supported authentication type, and MD5 must be among them.
    if ((ret = SessionCommand(kGetChannelAuthCaps, 2, 8, &length, buffer)) != IPMI_OK) {
        return ret;
    }
    if (length < 8) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    if (!(buffer[1] & (1u << IPMI_AUTH_MD5))) {
        return IPMI_ERR_NO_MD5;
    }

    dprintf("GetSessionChallenge(%s)\n", user);
    // The challenge request is the authentication type plus a 16-byte user name padded with zeros,
    // hence 17 bytes.
    if (strlen(user) > 16) {
        return IPMI_ERR_USER_LENGTH;
    }
    AuthType = IPMI_AUTH_NONE;
    memset(buffer, 0, 17);
    buffer[0] = IPMI_AUTH_MD5;
    memcpy(buffer + 1, user, strlen(user));
    // The reply gives the temporary session ID in bytes 0-3 and the 16-byte challenge in bytes
    // 4-19.
    if ((ret = SessionCommand(kGetSessionChallenge, 17, 20, &length, buffer)) != IPMI_OK) {
        return ret;
    }
    if (length < 20) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    SessionId = GetLe32(buffer);
    dprintf("  TemporarySessionID = 0x%08lX\n", static_cast<unsigned long>(SessionId));
    uint8_t challenge[16];
    memcpy(challenge, buffer + 4, sizeof challenge);

    dprintf("ActivateSession(MaximumPrivilegeLevelRequested = %u)\n", privilegeLevel);
    // From here on requests are authenticated, under the temporary ID with sequence number 0. The
    // 22-byte request holds the auth type, the privilege, the challenge and a 4-byte sequence
    // number.
    AuthType = IPMI_AUTH_MD5;
    SessionSequenceNumber = 0;
    buffer[0] = IPMI_AUTH_MD5;
    buffer[1] = privilegeLevel;
    memcpy(buffer + 2, challenge, sizeof challenge);
    PutLe32(buffer + 18, 1);  // initial outbound sequence number
    if ((ret = SessionCommand(kActivateSession, 22, 10, &length, buffer)) != IPMI_OK) {
        return ret;
    }
    if (length < 10) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    // If the BMC's reply does not keep MD5, the session goes on without auth codes.
    if ((buffer[0] & 0x0F) != IPMI_AUTH_MD5) {
        AuthType = IPMI_AUTH_NONE;
    }
    // The reply replaces the temporary ID and gives the sequence number for the next request;
    // after that the send path increments it once per request.
    SessionId = GetLe32(buffer + 1);
    SessionSequenceNumber = GetLe32(buffer + 5);
    dprintf("  SessionID = 0x%08lX, InitialSequenceNumber = 0x%08lX\n", static_cast<unsigned long>(SessionId),
            static_cast<unsigned long>(SessionSequenceNumber));

    dprintf("SetSessionPrivilegeLevel(PrivilegeLevel = %u)\n", privilegeLevel);
    buffer[0] = privilegeLevel;
    if ((ret = SessionCommand(kSetSessionPrivilege, 1, 1, &length, buffer)) != IPMI_OK) {
        return ret;
    }
    if (length < 1) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    // Only the low four bits of the reply hold the new privilege level.
    if ((buffer[0] & 0x0F) != privilegeLevel) {
        return IPMI_ERR_PRIVILEGE;
    }
    dprintf("  NewPrivilegeLevel = %u\n", buffer[0]);
    return IPMI_OK;
}

// Sends an App-netFn session command with room as the reply capacity, because the send path reads
// *length as the room on entry.
uint16_t CIPMI_INTERFACE::SessionCommand(uint8_t cmd, uint16_t reqLength, uint16_t room, uint16_t* length,
                                         uint8_t* buffer)
{
    *length = room;
    return SendRequestReceiveResponseMessage(IPMI_NETFN_APP, cmd, reqLength, length, buffer);
}

void CIPMI_INTERFACE::ReleaseInterfaceLAN()
{
    // A session is closed only when SessionId is nonzero. The result is ignored and SessionId is
    // cleared either way, so a second call sends nothing.
    if (SessionId != 0) {
        dprintf("CloseSession(SessionID = 0x%08lX)\n", static_cast<unsigned long>(SessionId));
        uint8_t buffer[4];
        uint16_t length = 0;
        PutLe32(buffer, SessionId);
        SessionCommand(kCloseSession, 4, 0, &length, buffer);
        SessionId = 0;
    }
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
    // The request is traced before this check, so an oversized request still shows in the log.
    if (reqLength > IPMI_LAN_MAX_REQUEST_DATA) {
        return IPMI_ERR_REQUEST_LENGTH;
    }
    if (!length) {
        return IPMI_ERR_SHORT_RESPONSE;
    }

    // Sized for the largest datagram: the header, the auth code, the length byte, 7 bytes of
    // message overhead and the request data.
    uint8_t datagram[kHeaderPlain + kAuthCodeLength + 1 + 7 + IPMI_LAN_MAX_REQUEST_DATA];
    const size_t datagramLength = BuildRequestDatagram(netFnLun, cmd, buffer, reqLength, datagram);
    dprintf("    RMCP_IPMI_FRAME (SessionSequenceNumber = 0x%08lX, rqSeq = %u):\n",
            static_cast<unsigned long>(SessionSequenceNumber), RqSeq);
    dumphex(datagram, datagramLength);

    // The mask for this request's rqSeq is taken before RqSeq advances, because the reply must
    // echo it.
    const uint64_t ownRqSeq = RqSeqBit(RqSeq);
    // rqSeq has six bits in the message, so it wraps from 63 to 0.
    RqSeq = (RqSeq + 1) & 63;
    // Both counters advance before sendto, so a failed send still uses up its numbers.
    if (AuthType != IPMI_AUTH_NONE) {
        if (++SessionSequenceNumber == 0) {
            ++SessionSequenceNumber;  // 0 is never used
        }
    }

    dprintf("  sendto()\n");
    ssize_t sent = sendto(Socket, datagram, datagramLength, 0, reinterpret_cast<sockaddr*>(&PeerAddress),
                          PeerLength(PeerAddress));
    if (sent < 0) {
        dprintf("    errno = %u\n", unsigned(errno));
        return IPMI_ERR_SEND;
    }
    dprintf("    SendLength = %u\n", unsigned(sent));
    // A short send counts as a failure, and no partial datagram is retried.
    if (size_t(sent) < datagramLength) {
        return IPMI_ERR_SEND;
    }

    // The room is kept here because each receive overwrites *length with the reply size.
    const uint16_t capacity = *length;
    // Read now, before the receive overwrites buffer with the reply.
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
        // Holds the raw bridged message, checksums included, which ParseResponseDatagram copies in
        // through rawCopy.
        uint8_t message[256];
        auto isSendMessage = [&] { return (rspNetFnLun & 0xF8) == IPMI_NETFN_APP && rspCmd == kSendMessage; };
        // Up to ten more replies are awaited, each one matching either our own rqSeq or the
        // bridged one. Empty Send Message answers are skipped, and the first other reply ends the
        // loop.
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
        // If ten waits brought only empty Send Message answers, the call succeeds with no data and
        // *length is 0.
        if (isSendMessage()) {
            return IPMI_OK;
        }
        const uint16_t dataLength = *length;
        // The caller gets the whole bridged message: 8 bytes of headers and checksums plus its
        // data. Example: 3 data bytes return 11 bytes and need a capacity of at least 11.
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
    // Each poll waits only for the time left before the deadline, so dropped datagrams never
    // extend the total wait.
    for (int64_t left = IpmiLanReceiveTimeoutMs; left > 0; left = deadline - MonotonicMs()) {
        dprintf("  select()\n");
        pollfd ready{Socket, POLLIN, 0};
        int n = poll(&ready, 1, int(left));
        // Both a time-out (0) and a poll failure end the wait as IPMI_ERR_TIMEOUT; errno is logged
        // only for a failure.
        if (n != 1) {
            dprintf("    errno = %u\n", unsigned(n < 0 ? errno : 0));
            return IPMI_ERR_TIMEOUT;
        }
        dprintf("  recfrom()\n");
        uint8_t datagram[kMaxReceive];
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
        // A datagram from any other address or port is ignored, and the wait goes on.
        if (!IsPeer(sender)) {
            Dropped("other sender");
            continue;
        }
        uint16_t ret = ParseResponseDatagram(datagram, size_t(got), rqSeqs, netFnLun, cmd, completionCode, length,
                                             data, rawCopy);
        // Only a dropped datagram keeps the loop going; a malformed one from the BMC ends the wait
        // with its error.
        if (ret != IPMI_LAN_NOT_OUR_REPLY) {
            return ret;
        }
    }
    dprintf("    errno = %u\n", 0u);
    return IPMI_ERR_TIMEOUT;
}

bool CIPMI_INTERFACE::IsPeer(const sockaddr_storage& sender) const
{
    // Family, port and address must all match; for IPv6 the flow info and scope ID are not
    // compared.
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

uint16_t CIPMI_INTERFACE::ParseResponseDatagram(const uint8_t* datagram, size_t datagramLength, uint64_t rqSeqs,
                                                uint16_t* netFnLun, uint8_t* cmd, uint8_t* completionCode,
                                                uint16_t* length, uint8_t* data, uint8_t* rawCopy)
{
    // Checks run from the header inwards: RMCP class, auth type, length, session ID, auth code,
    // rqSeq, then checksums. Malformed datagrams return errors, and well-formed ones that belong
    // to another exchange are dropped.
    if (datagramLength < 5 || datagram[3] != kRmcpClassIpmi) {
        return IPMI_ERR_BAD_DATAGRAM;
    }
    // Another authentication type: a datagram of another session state (say, a repeated answer from
    // before the activation), not the reply to this request.
    if ((datagram[4] & 0x0F) != AuthType) {
        return Dropped("other authentication type");
    }
    const size_t at = MessageOffset(AuthType);
    if (datagramLength < at + 8) {
        return IPMI_ERR_BAD_DATAGRAM;
    }
    const uint32_t sequence = GetLe32(datagram + 5);
    const size_t messageLength = datagram[at - 1];
    const uint8_t* message = datagram + at;
    // The length is checked before the code is computed, so the digest never reads past the datagram.
    if (messageLength > datagramLength - at) {
        return IPMI_ERR_BAD_DATAGRAM;
    }
    // The session ID is compared in every state, including unauthenticated ones.
    if (GetLe32(datagram + 9) != SessionId) {
        return Dropped("other session ID");
    }
    // The code is recomputed with the datagram's own sequence number, which is not checked against
    // SessionSequenceNumber.
    if (AuthType != IPMI_AUTH_NONE &&
        memcmp(BuildMsgAuthCode(sequence, message, messageLength), datagram + kHeaderPlain, kAuthCodeLength) != 0) {
        return Dropped("wrong authentication code");
    }
    dprintf("    IPMIMsgPayloadLength = %u, SessionSequenceNumber = 0x%08lX, rqSeq = %u\n", unsigned(messageLength),
            static_cast<unsigned long>(sequence), unsigned(message[4] >> 2));
    // Eight bytes is the shortest message: seven header bytes (rqAddr, netFn, checksum, rsAddr,
    // rqSeq, cmd, completion code) plus the trailing checksum.
    if (messageLength < 8) {
        return IPMI_ERR_BAD_DATAGRAM;
    }
    // rqSeqs is a mask, so one call can accept several outstanding rqSeqs.
    if (!(rqSeqs & RqSeqBit(message[4] >> 2))) {
        return Dropped("other rqSeq");
    }
    // Example: a 12-byte message carries 4 data bytes.
    const uint16_t dataLength = uint16_t(messageLength - 8);
    // The caller's room must hold all the data, because no reply is truncated.
    if (*length < dataLength) {
        return IPMI_ERR_RESPONSE_LENGTH;
    }
    *length = dataLength;
    *netFnLun = uint16_t((message[1] & 0xFC) | (message[4] & 0x03));
    *cmd = message[5];
    *completionCode = message[6];
    // The outputs are written before the checksum check, so on IPMI_ERR_BAD_DATAGRAM they already
    // hold the rejected reply's values.
    memcpy(data, message + 7, dataLength);

    IPMI_RESPONSE response;
    memcpy(response.Bytes, message, messageLength);
    if (!response.ChecksumsValid(dataLength)) {
        return IPMI_ERR_BAD_DATAGRAM;
    }
    // rawCopy gets the whole message of messageLength bytes, headers and checksums included, for
    // the bridged Send Message path.
    if (rawCopy) {
        memcpy(rawCopy, message, messageLength);
    }
    TraceReplyLine('R', *netFnLun, *cmd, *completionCode, data, dataLength);
    return IPMI_OK;
}
