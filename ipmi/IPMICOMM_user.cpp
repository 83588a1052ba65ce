// The BMC's channels with their access settings, the user names and passwords, and each
// user's access on a channel.
#include <cstring>
#include <new>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMITRANSPORT.h"

using vestrimo::dprintf;

namespace {

constexpr uint8_t kSetChannelAccess = 0x40;
constexpr uint8_t kGetChannelAccess = 0x41;
constexpr uint8_t kGetChannelInfo = 0x42;
constexpr uint8_t kSetUserAccess = 0x43;
constexpr uint8_t kGetUserAccess = 0x44;
constexpr uint8_t kSetUserName = 0x45;
constexpr uint8_t kGetUserName = 0x46;
constexpr uint8_t kSetUserPassword = 0x47;

constexpr unsigned kNameBytes = 16;
constexpr unsigned kShortPassword = 16;
constexpr unsigned kLongPassword = 20;

// Completion codes by which a BMC says that a channel does not exist. The simulator and
// some BMCs answer "not present" (CBh) where others say "invalid data field" (CCh).
constexpr uint16_t kNoSuchChannel[] = {0x1CC, 0x1C9, 0x1CB};

struct CodeText {
    uint8_t code;
    const char* text;
};

template <size_t N>
const char* Lookup(const CodeText (&table)[N], unsigned code, const char* other)
{
    for (const CodeText& entry : table) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return other;
}

constexpr CodeText kMediumTypes[] = {
    {1, "IPMB_I2C"},   {2, "ICMB_V1.0"},  {3, "ICMB_V0.9"}, {4, "802.3_LAN"},  {5, "Serial_RS232"},
    {6, "LAN"},        {7, "PCI_SMBus"},  {8, "SMBus_V1.x"}, {9, "SMBus_V2.0"}, {10, "USB_V1.x"},
    {11, "USB_V2.x"},  {12, "KCS/SMIC/BT"},
};
constexpr CodeText kProtocolTypes[] = {
    {1, "IPMB-1.0"}, {2, "ICMB-1.0"}, {4, "IPMB-SMBus"}, {5, "KCS"}, {6, "SMIC"}, {7, "BT-10"}, {8, "BT-15"},
    {9, "TMode"},
};
constexpr CodeText kSessionSupport[] = {
    {0, "session-less"}, {1, "single-session"}, {2, "multi-session"}, {3, "session-based"},
};
constexpr CodeText kAccessModes[] = {
    {0, "Disabled"}, {1, "Pre-boot"}, {2, "Always"}, {3, "Shared"},
};
constexpr CodeText kPrivilegeLimits[] = {
    {0, "RESERVED"}, {1, "CALLBACK"}, {2, "USER"}, {3, "OPERATOR"}, {4, "ADMIN"}, {5, "OEM"},
};

// User access byte of Get/Set User Access: callback only bit 6, link authentication bit 5,
// IPMI messaging bit 4, privilege limit bits 3-0.
constexpr uint8_t kCallbackOnlyBit = 6;
constexpr uint8_t kLinkAuthenticationBit = 5;
constexpr uint8_t kIpmiMessagingBit = 4;

}  // namespace

const char* IPMI_CHANNEL_INFO::sChannelMediumType() const { return Lookup(kMediumTypes, Bytes[1], "?"); }
const char* IPMI_CHANNEL_INFO::sChannelProtocolType() const { return Lookup(kProtocolTypes, Bytes[2], "?"); }
const char* IPMI_CHANNEL_INFO::sSessionSupport() const { return Lookup(kSessionSupport, Bytes[3] >> 6, "?"); }
const char* IPMI_CHANNEL_ACCESS::sAccessMode() const { return Lookup(kAccessModes, Bytes[0] & 0x07, "?"); }

const char* IPMI_CHANNEL_ACCESS::sChannelPrivilegeLevelLimit() const
{
    return Lookup(kPrivilegeLimits, Bytes[1] & 0x0F, "?");
}

uint16_t CIPMI_COMM::GetChannelInfo()
{
    ChannelCount = 0;
    if (!Channels) {
        Channels.reset(new (std::nothrow) IPMI_CHANNEL_INFO[kMaxChannels]);
        if (!Channels) {
            return IPMI_ERR_NO_MEMORY;
        }
    }
    for (uint8_t channel = 0; channel < kMaxChannels; ++channel) {
        dprintf("GetChannelInfo(ChannelNumber=%u)\n", channel);
        IPMI_CHANNEL_INFO info = {};
        info.Bytes[0] = channel;
        uint16_t length = sizeof info.Bytes;
        const uint16_t ret = ExecuteCommand(IPMI_NETFN_APP, kGetChannelInfo, 1, &length, info.Bytes);
        bool absent = false;
        for (uint16_t code : kNoSuchChannel) {
            absent = absent || ret == code;
        }
        if (absent) {
            continue;
        }
        if (ret != IPMI_OK) {
            return ret;
        }
        Channels[ChannelCount++] = info;
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::GetChannelAccess(uint16_t channel, uint16_t active, uint16_t* access)
{
    uint8_t buffer[2] = {uint8_t(channel), uint8_t(active ? 0x80 : 0x40)};  // volatile or non-volatile
    uint16_t length = sizeof buffer;
    const uint16_t ret = ExecuteCommand(IPMI_NETFN_APP, kGetChannelAccess, sizeof buffer, &length, buffer);
    if (access) {
        *access = uint16_t(buffer[0] | buffer[1] << 8);
    }
    return ret;
}

uint16_t CIPMI_COMM::SetChannelAccess(uint16_t channel, uint16_t access)
{
    uint8_t request[3] = {uint8_t(channel), uint8_t(access), uint8_t(access >> 8)};
    uint16_t length = 0;
    return ExecuteCommand(IPMI_NETFN_APP, kSetChannelAccess, sizeof request, &length, request);
}

uint16_t CIPMI_COMM::GetUserNames()
{
    UserCount = 0;
    if (!Users) {
        Users.reset(new (std::nothrow) IPMI_USER_NAME[kMaxUsers]);
        if (!Users) {
            return IPMI_ERR_NO_MEMORY;
        }
    }
    for (uint8_t userId = 1; userId <= kMaxUsers; ++userId) {
        uint8_t buffer[kNameBytes] = {userId};
        uint16_t length = sizeof buffer;
        const uint16_t ret = ExecuteCommand(IPMI_NETFN_APP, kGetUserName, 1, &length, buffer);
        char* name = Users[UserCount].Name;
        if (ret == IPMI_OK || ret == 0x131) {
            // Only what the BMC sent: a refusal leaves no stray request byte in the name.
            const uint16_t got = ret == IPMI_OK ? (length < kNameBytes ? length : kNameBytes) : 0;
            memset(name, 0, kNameBytes);
            memcpy(name, buffer, got);
        } else if (ret == 0x132 || ret == 0x1CC) {
            memset(name, ' ', kNameBytes);
        } else {
            break;
        }
        if (userId == 1 && name[0] == 0) {
            strcpy(name, "<null user>");
        }
        name[kNameBytes] = 0;
        ++UserCount;
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::SetUserConfiguration(uint16_t userId, const char* name, const char* password, uint16_t enable)
{
    uint8_t request[2 + kLongPassword] = {};
    uint16_t length = 0;
    uint16_t ret;
    // The null user's name cannot be changed.
    if (userId != 1) {
        request[0] = uint8_t(userId);
        strncpy(reinterpret_cast<char*>(request + 1), name ? name : "", kNameBytes);
        ret = ExecuteCommand(IPMI_NETFN_APP, kSetUserName, 1 + kNameBytes, &length, request);
        if (ret != IPMI_OK && ret != 0x1CC) {
            return ret;
        }
    }

    memset(request, 0, sizeof request);
    const size_t passwordLength = password ? strlen(password) : 0;
    const bool longForm = passwordLength > kShortPassword;
    request[0] = uint8_t(userId | (longForm ? 0x80 : 0x00));
    request[1] = 0x02;  // set password
    strncpy(reinterpret_cast<char*>(request + 2), password ? password : "", kLongPassword);
    length = 0;
    ret = ExecuteCommand(IPMI_NETFN_APP, kSetUserPassword, uint16_t(2 + (longForm ? kLongPassword : kShortPassword)),
                         &length, request);
    if (ret != IPMI_OK) {
        return ret;
    }

    request[0] = uint8_t(userId);
    request[1] = uint8_t(enable & 0x01);  // enable or disable the user
    length = 0;
    return ExecuteCommand(IPMI_NETFN_APP, kSetUserPassword, 2 + kShortPassword, &length, request);
}

uint16_t CIPMI_COMM::GetUserAccess(uint16_t userId, uint16_t channel, IPMI_USER_ACCESS* access)
{
    uint8_t buffer[4] = {uint8_t(channel), uint8_t(userId)};
    uint16_t length = sizeof buffer;
    const uint16_t ret = ExecuteCommand(IPMI_NETFN_APP, kGetUserAccess, 2, &length, buffer);
    IPMI_USER_ACCESS result = {};
    if (ret == 0x131 || ret == 0x132) {
        if (access) {
            *access = result;
        }
        return IPMI_OK;
    }
    if (ret != IPMI_OK) {
        return ret;
    }
    if (length < sizeof buffer) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    const uint8_t bits = buffer[3];
    result.PrivilegeLevelLimit = bits & 0x0F;
    result.CallbackOnly = (bits >> kCallbackOnlyBit) & 1;
    result.LinkAuthentication = (bits >> kLinkAuthenticationBit) & 1;
    result.IpmiMessaging = (bits >> kIpmiMessagingBit) & 1;
    if (access) {
        *access = result;
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::SetUserAccess(uint16_t userId, uint16_t channel, const IPMI_USER_ACCESS* access)
{
    if (!access) {
        return IPMI_ERR_NO_MEMORY;
    }
    const uint8_t request[4] = {
        uint8_t(0x80 | (channel & 0x0F) | (access->CallbackOnly & 1) << kCallbackOnlyBit |
                (access->LinkAuthentication & 1) << kLinkAuthenticationBit |
                (access->IpmiMessaging & 1) << kIpmiMessagingBit),
        uint8_t(userId),
        uint8_t(access->PrivilegeLevelLimit & 0x0F),
        0x00,  // session limit: the BMC's own
    };
    uint8_t buffer[sizeof request];
    memcpy(buffer, request, sizeof request);
    uint16_t length = 0;
    uint16_t ret = ExecuteCommand(IPMI_NETFN_APP, kSetUserAccess, 3, &length, buffer);
    if (ret == 0x1C7) {
        // This BMC wants the session limit byte too.
        memcpy(buffer, request, sizeof request);
        length = 0;
        ret = ExecuteCommand(IPMI_NETFN_APP, kSetUserAccess, 4, &length, buffer);
    }
    return ret;
}
