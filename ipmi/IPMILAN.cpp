/*
 * Builds IPMI 1.5 LAN request datagrams, checks reply datagrams and runs the MD5 session set-up,
 * leaving the socket to a derived class through the pure virtual SessionExchange. FrameRequest
 * wraps an IPMB request in the RMCP and session headers and, while AuthType is MD5, adds the code
 * from BuildMsgAuthCode; ParseResponseDatagram takes the same layout apart and returns
 * IPMI_LAN_NOT_OUR_REPLY for datagrams a receive wait should skip. AuthType, SessionId,
 * SessionSequenceNumber and RqSeq are the shared state: OpenSessionLAN changes them step by step
 * through its four exchanges, framing and parsing read them, and AdvanceSequenceNumbers moves the
 * two counters on.
 */
#include "IPMILAN.h"

#include <cstring>

#include "DEB.h"
#include "MD5.h"

using vestrimo::dprintf;

namespace {

constexpr uint8_t kRmcpClassIpmi = 0x07;
constexpr size_t kHeaderPlain = 13;      // RMCP + auth type + sequence + session ID
constexpr size_t kAuthCodeLength = 16;

// App commands of the session set-up.
constexpr uint8_t kGetChannelAuthCaps = 0x38;
constexpr uint8_t kGetSessionChallenge = 0x39;
constexpr uint8_t kActivateSession = 0x3A;
constexpr uint8_t kSetSessionPrivilege = 0x3B;
constexpr uint8_t kCloseSession = 0x3C;

// Where the IPMB message starts: behind the plain header, the 16-byte code when authenticated, and
// one length byte. For none, 13 + 0 + 1 = 14; for MD5, 13 + 16 + 1 = 30, with the length byte at
// 29.
size_t MessageOffset(uint8_t authType)
{
    return kHeaderPlain + (authType ? kAuthCodeLength : 0) + 1;
}

uint16_t Dropped(const char* why)
{
    dprintf("    Dropped: %s\n", why);
    return IPMI_LAN_NOT_OUR_REPLY;
}

}  // namespace

int IpmiLanReceiveTimeoutMs = 5000;

// Sums the bytes modulo 256 and negates: 20h + 18h = 38h gives C8h, and 38h + C8h = 100h, which is
// 0 in a byte.
uint8_t ZeroChecksum(const uint8_t* data, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum = uint8_t(sum + data[i]);
    }
    return uint8_t(-sum);
}

// Check 1 covers bytes 0-1 and goes to byte 2; check 2 covers rqSA through the last data byte and
// goes right behind it. With 2 data bytes, check 2 sums bytes 3-7 and lands at byte 8.
void IPMI_REQUEST::BuildChecksums(uint16_t dataLength)
{
    Bytes[2] = ZeroChecksum(Bytes, 2);
    Bytes[6 + dataLength] = ZeroChecksum(Bytes + 3, 3 + dataLength);
}

// A byte run that includes its own check sums to 0, so both sums must be 0: bytes 0-2, then 5 +
// dataLength bytes from byte 3 (rsSA, rqSeq, cmd, completion code, data, check 2).
bool IPMI_RESPONSE::ChecksumsValid(uint16_t dataLength) const
{
    return ZeroChecksum(Bytes, 3) == 0 && ZeroChecksum(Bytes + 3, 5 + dataLength) == 0;
}

IPMI_LAN_FRAME::IPMI_LAN_FRAME()
{
    memset(Password, 0, sizeof Password);
    AuthType = IPMI_AUTH_NONE;
    SessionId = 0;
    SessionSequenceNumber = 0;
    RqSeq = 0;
}

// The reply's netFn/LUN byte must equal the request's with bit 2 set, so 18h asks and 1Ch answers.
// A non-zero completion code becomes 100h + cc, so C1h gives 1C1h.
uint16_t IPMI_LAN_FRAME::CheckResponse(uint16_t reqNetFnLun, uint8_t reqCmd, uint16_t rspNetFnLun,
                                        uint8_t rspCmd, uint8_t completionCode)
{
    if (rspNetFnLun != (reqNetFnLun | 0x04)) {
        return IPMI_ERR_NETFN;
    }
    if (rspCmd != reqCmd) {
        return IPMI_ERR_CMD;
    }
    if (completionCode) {
        return uint16_t(IPMI_ERR_COMPLETION_CODE + completionCode);
    }
    return IPMI_OK;
}

// The code lives in a static array that each call overwrites, so the returned pointer holds only
// until the next call. The password goes in as all 16 bytes, zero-padded, and both 32-bit fields
// low byte first.
const uint8_t* IPMI_LAN_FRAME::BuildMsgAuthCode(uint32_t sessionSequenceNumber, const uint8_t* message,
                                                 size_t messageLength)
{
    static uint8_t code[16];
    uint8_t sessionId[4], sequence[4];
    PutLe32(sessionId, SessionId);
    PutLe32(sequence, sessionSequenceNumber);
    const MD5_PIECE pieces[] = {{Password, sizeof Password},
                                {sessionId, sizeof sessionId},
                                {message, messageLength},
                                {sequence, sizeof sequence},
                                {Password, sizeof Password}};
    Md5Digest(pieces, sizeof pieces / sizeof pieces[0], code);
    return code;
}

// The message is the 6 header bytes, the data and check 2, so dataLength + 7 bytes. With MD5 and 2
// data bytes: message at 30, 9 bytes long, datagram length 39. dataLength may be at most
// IPMI_LAN_MAX_REQUEST_DATA for the message to fit IPMI_REQUEST.
size_t IPMI_LAN_FRAME::FrameRequest(uint8_t rsSA, uint8_t rqSA, uint16_t netFnLun, uint8_t cmd, const uint8_t* data,
                                    uint16_t dataLength, uint8_t* out)
{
    IPMI_REQUEST request;
    request.Bytes[0] = rsSA;
    request.Bytes[1] = uint8_t(netFnLun);
    request.Bytes[3] = rqSA;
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
    PutLe32(out + 5, authenticated ? SessionSequenceNumber : 0);
    PutLe32(out + 9, authenticated ? SessionId : 0);
    const size_t at = MessageOffset(AuthType);
    if (authenticated) {
        // The code uses the same sequence number written at byte 5, the field
        // ParseResponseDatagram also reads from a reply when it recomputes a code.
        memcpy(out + kHeaderPlain, BuildMsgAuthCode(SessionSequenceNumber, request.Bytes, messageLength),
               kAuthCodeLength);
    }
    out[at - 1] = uint8_t(messageLength);
    memcpy(out + at, request.Bytes, messageLength);
    return at + messageLength;
}

// Example: RqSeq 63 becomes 0; a session sequence number of FFFFFFFFh becomes 1, skipping 0.
// Without authentication the session number is left as it is.
void IPMI_LAN_FRAME::AdvanceSequenceNumbers()
{
    RqSeq = (RqSeq + 1) & 63;
    if (AuthType != IPMI_AUTH_NONE) {
        if (++SessionSequenceNumber == 0) {
            ++SessionSequenceNumber;  // 0 is never used
        }
    }
}

// The Close Session result is not checked; SessionId is cleared whether or not the BMC answered,
// so a second call sends nothing.
void IPMI_LAN_FRAME::CloseSessionLAN()
{
    if (SessionId != 0) {
        dprintf("CloseSession(SessionID = 0x%08lX)\n", static_cast<unsigned long>(SessionId));
        uint8_t buffer[4];
        uint16_t length = 0;
        PutLe32(buffer, SessionId);
        SessionCommand(kCloseSession, 4, 0, &length, buffer);
        SessionId = 0;
    }
}

// Four exchanges in order, each using state set by the one before: capabilities, challenge,
// activation, privilege level. A password of exactly 16 bytes is accepted; shorter ones are
// zero-padded to 16.
uint16_t IPMI_LAN_FRAME::OpenSessionLAN(const char* user, const char* password, uint8_t privilegeLevel)
{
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
    if ((ret = SessionCommand(kGetChannelAuthCaps, 2, 8, &length, buffer)) != IPMI_OK) {
        return ret;
    }
    if (length < 8) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    // Byte 1 of the reply is a bit mask of supported authentication types; MD5 is bit 2, that is
    // 04h.
    if (!(buffer[1] & (1u << IPMI_AUTH_MD5))) {
        return IPMI_ERR_NO_MD5;
    }

    dprintf("GetSessionChallenge(%s)\n", user);
    if (strlen(user) > 16) {
        return IPMI_ERR_USER_LENGTH;
    }
    AuthType = IPMI_AUTH_NONE;
    memset(buffer, 0, 17);
    buffer[0] = IPMI_AUTH_MD5;
    memcpy(buffer + 1, user, strlen(user));
    if ((ret = SessionCommand(kGetSessionChallenge, 17, 20, &length, buffer)) != IPMI_OK) {
        return ret;
    }
    if (length < 20) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    // The reply holds a 4-byte temporary session ID and the 16-byte challenge; storing the ID in
    // SessionId makes the activation request carry it and its MD5 code cover it.
    SessionId = GetLe32(buffer);
    dprintf("  TemporarySessionID = 0x%08lX\n", static_cast<unsigned long>(SessionId));
    uint8_t challenge[16];
    memcpy(challenge, buffer + 4, sizeof challenge);

    dprintf("ActivateSession(MaximumPrivilegeLevelRequested = %u)\n", privilegeLevel);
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
    if ((buffer[0] & 0x0F) != IPMI_AUTH_MD5) {
        AuthType = IPMI_AUTH_NONE;
    }
    SessionId = GetLe32(buffer + 1);
    SessionSequenceNumber = GetLe32(buffer + 5);
    dprintf("  SessionID = 0x%08lX, InitialSequenceNumber = 0x%08lX\n", static_cast<unsigned long>(SessionId),
            static_cast<unsigned long>(SessionSequenceNumber));

    if (!PrivilegeLevelRequired) {
        // Asked for only: a level the BMC does not grant still leaves the session open.
        dprintf("SetSessionPrivilegeLevel(RequestedPrivilegeLevel = %u)\n", privilegeLevel);
        buffer[0] = privilegeLevel;
        SessionCommand(kSetSessionPrivilege, 1, 1, &length, buffer);
        return IPMI_OK;
    }
    dprintf("SetSessionPrivilegeLevel(PrivilegeLevel = %u)\n", privilegeLevel);
    buffer[0] = privilegeLevel;
    if ((ret = SessionCommand(kSetSessionPrivilege, 1, 1, &length, buffer)) != IPMI_OK) {
        return ret;
    }
    if (length < 1) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    // Only the low four bits of the reply carry the level: asking for 4 and getting 04h passes,
    // getting 03h gives IPMI_ERR_PRIVILEGE.
    if ((buffer[0] & 0x0F) != privilegeLevel) {
        return IPMI_ERR_PRIVILEGE;
    }
    dprintf("  NewPrivilegeLevel = %u\n", buffer[0]);
    return IPMI_OK;
}

uint16_t IPMI_LAN_FRAME::SessionCommand(uint8_t cmd, uint16_t reqLength, uint16_t room, uint16_t* length,
                                         uint8_t* buffer)
{
    *length = room;
    return SessionExchange(IPMI_NETFN_APP, cmd, reqLength, length, buffer);
}

// Checks run from the outer header inward: malformed datagrams give IPMI_ERR_BAD_DATAGRAM, while
// well-formed ones of another type, session, code or rqSeq are dropped. rqSeqs is a bit mask of
// accepted rqSeq values; IPMI_ANY_RQSEQ accepts all 64.
uint16_t IPMI_LAN_FRAME::ParseResponseDatagram(const uint8_t* datagram, size_t datagramLength, uint64_t rqSeqs,
                                                uint16_t* netFnLun, uint8_t* cmd, uint8_t* completionCode,
                                                uint16_t* length, uint8_t* data, uint8_t* rawCopy)
{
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
    if (GetLe32(datagram + 9) != SessionId) {
        return Dropped("other session ID");
    }
    if (AuthType != IPMI_AUTH_NONE &&
        memcmp(BuildMsgAuthCode(sequence, message, messageLength), datagram + kHeaderPlain, kAuthCodeLength) != 0) {
        return Dropped("wrong authentication code");
    }
    dprintf("    IPMIMsgPayloadLength = %u, SessionSequenceNumber = 0x%08lX, rqSeq = %u\n", unsigned(messageLength),
            static_cast<unsigned long>(sequence), unsigned(message[4] >> 2));
    if (messageLength < 8) {
        return IPMI_ERR_BAD_DATAGRAM;
    }
    // The reply's rqSeq is the upper six bits of message byte 4; rqSeq 5 needs bit 20h set in
    // rqSeqs.
    if (!(rqSeqs & RqSeqBit(message[4] >> 2))) {
        return Dropped("other rqSeq");
    }
    // The 8 framing bytes come off, so a 10-byte message carries 2 data bytes; *length holds the
    // caller's capacity on entry.
    const uint16_t dataLength = uint16_t(messageLength - 8);
    if (*length < dataLength) {
        return IPMI_ERR_RESPONSE_LENGTH;
    }
    *length = dataLength;
    *netFnLun = uint16_t((message[1] & 0xFC) | (message[4] & 0x03));
    *cmd = message[5];
    *completionCode = message[6];
    memcpy(data, message + 7, dataLength);

    IPMI_RESPONSE response;
    memcpy(response.Bytes, message, messageLength);
    if (!response.ChecksumsValid(dataLength)) {
        return IPMI_ERR_BAD_DATAGRAM;
    }
    if (rawCopy) {
        memcpy(rawCopy, message, messageLength);
    }
    TraceReplyLine('R', *netFnLun, *cmd, *completionCode, data, dataLength);
    return IPMI_OK;
}
