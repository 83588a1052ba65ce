// Channels, user names, user configuration and access, and the configuration parameter
// getters and setters, against scripted BMC answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "testing/ScriptedTransport.h"

using Bytes = std::vector<uint8_t>;

namespace {

// kApp and kTransport are the first argument of every Expect that they appear in. Channel and user
// requests go under kApp, and the LAN and serial parameter requests go under kTransport. The PEF
// and boot option setters further down use their own literal values.
constexpr uint16_t kApp = 0x18;
constexpr uint16_t kTransport = 0x30;

// The reply is nine bytes. The channel number is echoed first and the medium code comes second;
// the seven bytes after it are the same for every channel. Medium 4 reads as "802.3_LAN" in
// NamesOfCodes below.
Bytes ChannelReply(uint8_t channel, uint8_t medium)
{
    return {channel, medium, 0x01, 0x81, 0x80, 0x28, 0x00, 0x00, 0x00};
}

// At most size characters are copied, and the rest stays zero. For example, Padded("admin", 16)
// gives five letters followed by eleven zero bytes, and a longer text is cut at size.
Bytes Padded(const std::string& text, size_t size)
{
    Bytes b(size, 0);
    for (size_t i = 0; i < text.size() && i < size; ++i) b[i] = uint8_t(text[i]);
    return b;
}

// a is taken by value, so the caller's vector is left unchanged. The result is a's bytes followed
// by b's bytes.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Each of channels 0 to 7 is asked once, with the channel number as the only request byte. This
// checks that a refusal code skips that channel and the scan goes on. Channels that answer are
// kept in the order they were asked.
TEST(Channels, OnlyChannelsThatAnswerAreListedInOrder)
{
    ScriptedTransport t;
    // 1, 2 and 7 present; the others refused in each way a BMC says "no such channel".
    const uint16_t refusals[] = {0x1CC, 0, 0, 0x1C9, 0x1CB, 0x1CC, 0x1CB, 0};
    for (uint8_t ch = 0; ch < 8; ++ch) {
        // A nonzero entry makes the scripted answer that completion code with no data. A zero
        // entry makes it a normal channel reply.
        t.Expect(kApp, 0x42, {ch}, refusals[ch], refusals[ch] ? Bytes{} : ChannelReply(ch, 4));
    }
    CIPMI_COMM comm(t);
    EXPECT_EQ(0, comm.GetChannelInfo());
    ASSERT_EQ(3, comm.ChannelCount);
    EXPECT_EQ(1, comm.Channels[0].Channel());
    EXPECT_EQ(2, comm.Channels[1].Channel());
    EXPECT_EQ(7, comm.Channels[2].Channel());
    // An empty script shows that all eight channels were asked, including the ones after a
    // refusal.
    EXPECT_TRUE(t.Script.empty());
}

// A completion code that is not one of the refusals above ends the scan. GetChannelInfo returns
// that code, and ChannelCount still counts the one channel found before it.
TEST(Channels, OtherFailureEndsTheListKeepingChannelsFound)
{
    ScriptedTransport t;
    t.Expect(kApp, 0x42, {0}, 0, ChannelReply(0, 1));
    t.Expect(kApp, 0x42, {1}, 0x1D4);
    CIPMI_COMM comm(t);
    EXPECT_EQ(0x1D4, comm.GetChannelInfo());
    EXPECT_EQ(1, comm.ChannelCount);
}

// Raw bytes are placed straight into the info and access structures, and the name lookups are
// compared. Codes outside each table give "?". For example, access byte 0x23 still reads as
// "Shared", so only the low bits choose the access mode. Session byte 0xC0 gives "session-based",
// while 0x81 gives "multi-session".
TEST(Channels, NamesOfCodes)
{
    struct Case {
        Bytes info;
        Bytes access;
        const char* medium;
        const char* protocol;
        const char* session;
        const char* mode;
        const char* privilege;
    };
    const Case cases[] = {
        {{1, 0x04, 0x01, 0x81}, {0x02, 0x04}, "802.3_LAN", "IPMB-1.0", "multi-session", "Always", "ADMIN"},
        {{0, 0x01, 0x03, 0x00}, {0x00, 0x00}, "IPMB_I2C", "?", "session-less", "Disabled", "RESERVED"},
        {{0, 0x0C, 0x09, 0x40}, {0x23, 0x01}, "KCS/SMIC/BT", "TMode", "single-session", "Shared", "CALLBACK"},
        {{0, 0x0D, 0x0A, 0xC0}, {0x04, 0x06}, "?", "?", "session-based", "?", "?"},
        {{0, 0x00, 0x05, 0x00}, {0x01, 0x05}, "?", "KCS", "session-less", "Pre-boot", "OEM"},
    };
    for (const Case& c : cases) {
        // Zero-initialising first leaves every byte after the four copied ones at zero.
        IPMI_CHANNEL_INFO info = {};
        std::copy(c.info.begin(), c.info.end(), info.Bytes);
        IPMI_CHANNEL_ACCESS access = {{c.access[0], c.access[1]}};
        EXPECT_STREQ(c.medium, info.sChannelMediumType());
        EXPECT_STREQ(c.protocol, info.sChannelProtocolType());
        EXPECT_STREQ(c.session, info.sSessionSupport());
        EXPECT_STREQ(c.mode, access.sAccessMode());
        EXPECT_STREQ(c.privilege, access.sChannelPrivilegeLevelLimit());
    }
}

// The second argument of GetChannelAccess picks the second request byte: 1 sends 0x80 and 0 sends
// 0x40. The two reply bytes are joined low byte first, so {0x22, 0x04} becomes 0x0422.
// SetChannelAccess splits 0x8442 the same way into 0x42 then 0x84, after the channel byte.
TEST(Channels, AccessRequestBytes)
{
    ScriptedTransport t;
    t.Expect(kApp, 0x41, {0x01, 0x80}, 0, {0x22, 0x04});
    t.Expect(kApp, 0x41, {0x02, 0x40}, 0, {0x02, 0x03});
    t.Expect(kApp, 0x40, {0x01, 0x42, 0x84}, 0);
    CIPMI_COMM comm(t);
    uint16_t access = 0;
    EXPECT_EQ(0, comm.GetChannelAccess(1, 1, &access));
    EXPECT_EQ(0x0422, access);
    EXPECT_EQ(0, comm.GetChannelAccess(2, 0, &access));
    EXPECT_EQ(0x0302, access);
    EXPECT_EQ(0, comm.SetChannelAccess(1, 0x8442));
    EXPECT_TRUE(t.Script.empty());
}

// User IDs are asked in order starting at 1. An all-zero name is shown as "<null user>". A name of
// exactly sixteen characters is kept whole.
TEST(Users, NamesBlanksAndTheEndOfTheList)
{
    ScriptedTransport t;
    t.Expect(kApp, 0x46, {1}, 0, Bytes(16, 0));                     // the null user
    t.Expect(kApp, 0x46, {2}, 0, Padded("admin", 16));
    t.Expect(kApp, 0x46, {3}, 0, Padded("exactly16chars!!", 16));
    t.Expect(kApp, 0x46, {4}, 0x1CC);                               // refused: blanks
    t.Expect(kApp, 0x46, {5}, 0x132);
    t.Expect(kApp, 0x46, {6}, 0x1C1);                               // ends the list
    CIPMI_COMM comm(t);
    EXPECT_EQ(0, comm.GetUserNames());
    // The refusal that ends the list is not counted, so IDs 1 to 5 make five users.
    ASSERT_EQ(5, comm.UserCount);
    EXPECT_STREQ("<null user>", comm.Users[0].Name);
    EXPECT_STREQ("admin", comm.Users[1].Name);
    EXPECT_STREQ("exactly16chars!!", comm.Users[2].Name);
    // Codes 0x1CC and 0x132 both leave sixteen spaces as the name and let the scan go on to the
    // next ID.
    EXPECT_STREQ("                ", comm.Users[3].Name);
    EXPECT_STREQ("                ", comm.Users[4].Name);
    EXPECT_TRUE(t.Script.empty());
}

// For a password of up to 16 characters, the set password request carries the bare user ID and 16
// bytes. A longer password sets 0x80 in that first byte and sends 20 bytes, with anything past 20
// dropped. For example, the 17-character case sends 0x83 and 20 bytes.
TEST(Users, ConfigurationRequestBytesByPasswordLength)
{
    struct Case {
        uint16_t userId;
        std::string password;
        uint16_t enable;
        uint8_t firstByte;
        size_t sent;        // password bytes in the set password request
    };
    const Case cases[] = {
        {3, "sixteen-chars-16", 1, 0x03, 16},
        {3, "seventeen-chars17", 1, 0x83, 20},
        {4, "twenty-characters-20", 0, 0x84, 20},
        {4, "twenty-one-characters", 1, 0x84, 20},  // cut to 20
        {1, "nullpw", 1, 0x01, 16},                  // the null user keeps its name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        ScriptedTransport t;
        // User 1 gets no set name request, so only the other IDs script one first.
        if (c.userId != 1) {
            t.Expect(kApp, 0x45, Concat({uint8_t(c.userId)}, Padded("tester", 16)), 0);
        }
        const Bytes password = Padded(c.password, c.sent);
        t.Expect(kApp, 0x47, Concat({c.firstByte, 0x02}, password), 0);
        // The second request puts the enable value where the first had 0x02. It carries only the
        // first 16 password bytes, even when 20 were sent before it.
        t.Expect(kApp, 0x47, Concat({uint8_t(c.userId), uint8_t(c.enable)}, Bytes(password.begin(), password.begin() + 16)),
                 0);
        CIPMI_COMM comm(t);
        EXPECT_EQ(0, comm.SetUserConfiguration(c.userId, "tester", c.password.c_str(), c.enable));
        EXPECT_TRUE(t.Script.empty());
    }
}

TEST(Users, ConfigurationFailures)
{
    {
        // A fixed name (CCh) does not stop the password.
        ScriptedTransport t;
        // The name is cut to sixteen bytes in the request.
        t.Expect(kApp, 0x45, Concat({2}, Padded("a-name-longer-than-16", 16)), 0x1CC);
        t.Expect(kApp, 0x47, Concat({2, 0x02}, Padded("pw", 16)), 0);
        t.Expect(kApp, 0x47, Concat({2, 0x01}, Padded("pw", 16)), 0x1C1);
        CIPMI_COMM comm(t);
        EXPECT_EQ(0x1C1, comm.SetUserConfiguration(2, "a-name-longer-than-16", "pw", 1));
    }
    {
        ScriptedTransport t;
        // A failure of the name request other than the fixed-name code ends the call, and its code
        // is returned.
        t.Expect(kApp, 0x45, Concat({2}, Padded("x", 16)), 0x1D4);
        CIPMI_COMM comm(t);
        EXPECT_EQ(0x1D4, comm.SetUserConfiguration(2, "x", "pw", 1));
        EXPECT_TRUE(t.Script.empty());
    }
    {
        ScriptedTransport t;
        t.Expect(kApp, 0x45, Concat({2}, Padded("x", 16)), 0);
        // A failure of the password request is returned, and no enable request is scripted after
        // it.
        t.Expect(kApp, 0x47, Concat({2, 0x02}, Padded("pw", 16)), 0x1CC);
        CIPMI_COMM comm(t);
        EXPECT_EQ(0x1CC, comm.SetUserConfiguration(2, "x", "pw", 1));
        EXPECT_TRUE(t.Script.empty());
    }
}

// IPMI messaging is bit 4 and callback only bit 6 of the access byte, for reading and writing.
TEST(Users, AccessBitsFollowIpmiLayout)
{
    // Each case gives a raw access byte and the fields it should decode to, in the order privilege
    // limit, callback only, link authentication, IPMI messaging. For example, 0x23 gives privilege
    // 3 with link authentication set, and 0x7F gives privilege 15 with all three flags set.
    struct Case {
        uint8_t bits;
        IPMI_USER_ACCESS access;
    };
    const Case cases[] = {
        {0x12, {2, 0, 0, 1}},
        {0x44, {4, 1, 0, 0}},
        {0x23, {3, 0, 1, 0}},
        {0x7F, {15, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        ScriptedTransport t;
        // The get request sends the channel first and then the user, even though GetUserAccess
        // takes the user first. The access byte is the fourth byte of the reply.
        t.Expect(kApp, 0x44, {0x01, 0x05}, 0, {0x3F, 0x03, 0x01, c.bits});
        // The set request echoes the same bit layout. 0x80 marks the change, ORed with channel 1
        // and the three flag bits; then come the user and the privilege nibble. For example, bits
        // 0x12 give 0x91, 0x05, 0x02.
        t.Expect(kApp, 0x43, {uint8_t(0x81 | (c.bits & 0x70)), 0x05, uint8_t(c.bits & 0x0F)}, 0);
        CIPMI_COMM comm(t);
        // Starting every field at 9 proves that GetUserAccess writes all four fields.
        IPMI_USER_ACCESS got = {9, 9, 9, 9};
        EXPECT_EQ(0, comm.GetUserAccess(5, 1, &got));
        EXPECT_EQ(c.access.PrivilegeLevelLimit, got.PrivilegeLevelLimit);
        EXPECT_EQ(c.access.CallbackOnly, got.CallbackOnly);
        EXPECT_EQ(c.access.LinkAuthentication, got.LinkAuthentication);
        EXPECT_EQ(c.access.IpmiMessaging, got.IpmiMessaging);
        EXPECT_EQ(0, comm.SetUserAccess(5, 1, &got));
        EXPECT_TRUE(t.Script.empty());
    }
}

// Codes 0x131 and 0x132 on a get return 0 with the access cleared, while 0x1CC is passed back. For
// a set refused with 0x1C7, the same request is sent again with a trailing session limit byte of
// 0, and that second result is returned.
TEST(Users, AccessRefusalsAndSessionLimitByte)
{
    ScriptedTransport t;
    t.Expect(kApp, 0x44, {0x01, 0x40}, 0x131);
    t.Expect(kApp, 0x44, {0x01, 0x40}, 0x132);
    t.Expect(kApp, 0x44, {0x01, 0x40}, 0x1CC);
    t.Expect(kApp, 0x43, {0x91, 0x04, 0x02}, 0x1C7);  // this BMC wants the session limit byte
    t.Expect(kApp, 0x43, {0x91, 0x04, 0x02, 0x00}, 0x1C1);
    CIPMI_COMM comm(t);
    IPMI_USER_ACCESS got = {9, 9, 9, 9};
    EXPECT_EQ(0, comm.GetUserAccess(0x40, 1, &got));
    // After 0x131 every field must be zero, because the values started at 9 and their sum must
    // come to 0.
    EXPECT_EQ(0, got.PrivilegeLevelLimit + got.CallbackOnly + got.LinkAuthentication + got.IpmiMessaging);
    got = {9, 9, 9, 9};
    EXPECT_EQ(0, comm.GetUserAccess(0x40, 1, &got));
    EXPECT_EQ(0, got.PrivilegeLevelLimit + got.IpmiMessaging);
    EXPECT_EQ(0x1CC, comm.GetUserAccess(0x40, 1, &got));
    const IPMI_USER_ACCESS user = {2, 0, 0, 1};
    EXPECT_EQ(0x1C1, comm.SetUserAccess(4, 1, &user));
    EXPECT_TRUE(t.Script.empty());
}

// Every getter request is the channel, the parameter, the set selector and a zero block selector.
// The first reply byte is never delivered. length goes in as the room and comes out as the count
// delivered. For example, asking for 4 from a 6-byte answer gives 4, and asking for 6 from 2 bytes
// gives 2. An empty reply fails with IPMI_ERR_SHORT_RESPONSE.
TEST(ConfigParameters, GettersDeliverAtMostWhatWasAskedAndAnswered)
{
    struct Case {
        uint8_t cmd;
        Bytes reply;
        uint16_t asked;
        uint16_t result;
        Bytes delivered;
    };
    const Case cases[] = {
        {0x02, {0x11, 1, 2, 3, 4, 5, 6}, 4, 0, {1, 2, 3, 4}},
        {0x02, {0x11, 7, 8}, 6, 0, {7, 8}},
        {0x02, {}, 4, IPMI_ERR_SHORT_RESPONSE, {}},
        {0x11, {0x11, 9}, 1, 0, {9}},
    };
    for (const Case& c : cases) {
        ScriptedTransport t;
        t.Expect(kTransport, c.cmd, {0x01, 0x03, 0x02, 0x00}, 0, c.reply);
        CIPMI_COMM comm(t);
        uint8_t data[32] = {};
        uint16_t length = c.asked;
        // Command 0x02 is served by the LAN getter and 0x11 by the serial getter, both under
        // kTransport.
        const uint16_t ret = c.cmd == 0x02 ? comm.GetLANConfigParm(1, 3, 2, &length, data)
                                           : comm.GetSerialConfigParm(1, 3, 2, &length, data);
        EXPECT_EQ(c.result, ret);
        if (ret == 0) {
            EXPECT_EQ(c.delivered, Bytes(data, data + length));
        }
    }
}

// LAN and serial requests send the channel and the parameter before the data, while PEF and boot
// option requests send only the parameter. LAN and serial take up to 20 data bytes, PEF takes 21
// and boot options accept 5. Any over-long call is refused before sending.
TEST(ConfigParameters, SettersSendParameterAndDataOrRefuseTooMuch)
{
    const Bytes twenty(20, 0xAB), twentyOne(21, 0xCD), twentyTwo(22, 0xEF);
    ScriptedTransport t;
    t.Expect(kTransport, 0x01, Concat({0x01, 0x03}, twenty), 0);
    t.Expect(kTransport, 0x10, Concat({0x02, 0x05}, {0x42}), 0);
    t.Expect(0x10, 0x12, Concat({0x06}, twentyOne), 0);
    t.Expect(0x00, 0x08, Concat({0x05}, {0x80, 0x04, 0x00, 0x00, 0x00}), 0);
    CIPMI_COMM comm(t);
    EXPECT_EQ(0, comm.SetLANConfigParm(1, 3, 20, twenty.data()));
    // The temporary vector lives until the end of the full expression, so its data pointer stays
    // valid for the call.
    EXPECT_EQ(0, comm.SetSerialConfigParm(2, 5, 1, Bytes{0x42}.data()));
    EXPECT_EQ(0, comm.SetPEFConfigParm(6, 21, twentyOne.data()));
    const Bytes boot = {0x80, 0x04, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, comm.SetSystemBootOptions(5, 5, boot.data()));
    // Too long: nothing sent.
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.SetLANConfigParm(1, 3, 21, twentyOne.data()));
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.SetSerialConfigParm(1, 3, 21, twentyOne.data()));
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.SetPEFConfigParm(6, 22, twentyTwo.data()));
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.SetSystemBootOptions(5, 21, twentyOne.data()));
    EXPECT_TRUE(t.Script.empty());
    // Only the four accepted calls reached the transport, so the refused ones sent nothing.
    EXPECT_EQ(4u, t.Sent.size());
}
