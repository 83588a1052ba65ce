/*
 * The code asks the management controller for the agent's state and reads the boot module's PIC
 * over a local IPMI session. The PIC address is searched at most once per process and kept in
 * gMireletPicAddress. Each read opens a session and reserves the PIC, copies the chosen byte
 * ranges into one image at their PIC offsets, and unpacks that image into MireletModuleData. The
 * session and the reservation are scoped objects: on every return the PIC is released first, then
 * the session is closed.
 */
#include "bmc_access.h"

#include "qmv_appHelper.h"

#include <cctype>
#include <cstring>

// 0 means the address is not searched yet, -1 means the search did not find it, and any other
// value is the address.
int32_t gMireletPicAddress = 0;

namespace {

// OEM request for the agent's state: network function 2Eh (LUN 0), command 02h, our enterprise
// number 10368 (80 28 00) and sub-function 08h.
constexpr uint8_t kOemNetFnLun = 0xB8;
constexpr uint8_t kOemGetAgentState = 0x02;
constexpr uint8_t kAgentStateRequest[] = {0x80, 0x28, 0x00, 0x08};
constexpr int kAgentStateResponseRoom = 16;
// Results of agent states 0 to 4.
constexpr int kAgentStateResult[] = {2, 4, 3, 4, 3};

void setErrText(char *errText, const char *text)
{
    // The caller's buffer must hold the longest text, which is 12 bytes with its NUL.
    if (errText)
        std::strcpy(errText, text);
}

// A local IPMI session, closed when it goes out of scope.
class LocalSession {
public:
    LocalSession()
    {
        std::memset(&session_, 0, sizeof session_);
        // The session counts as open only when the create call returns non-zero.
        open_ = ipmiCreateLocalSession(&session_, 1) != 0;
    }
    ~LocalSession()
    {
        if (open_)
            ipmiCloseLocalSession(&session_);
    }
    LocalSession(const LocalSession &) = delete;
    LocalSession &operator=(const LocalSession &) = delete;
    bool open() const { return open_; }
    IpmiLocalSession *get() { return &session_; }

private:
    IpmiLocalSession session_;
    bool open_;
};

// A reserved PIC, released when it goes out of scope.
class PicReservation {
public:
    // The call with 1 reserves the PIC. A negative handle means it failed, and the destructor then
    // skips the release call with 0.
    PicReservation(IpmiLocalSession *session, int address)
        : session_(session), address_(address), handle_(etcPICreserveRelease(session, address, 1))
    {
    }
    ~PicReservation()
    {
        if (handle_ >= 0)
            etcPICreserveRelease(session_, address_, 0);
    }
    PicReservation(const PicReservation &) = delete;
    PicReservation &operator=(const PicReservation &) = delete;
    int handle() const { return handle_; }

private:
    IpmiLocalSession *session_;
    int address_;
    int handle_;
};

// Whether text (length bytes at most, up to its first NUL) contains word, ignoring case.
bool containsWord(const uint8_t *text, size_t length, const char *word)
{
    size_t n = 0;
    // The scan stops at length even when the text has no NUL.
    while (n < length && text[n])
        ++n;
    size_t w = std::strlen(word);
    for (size_t i = 0; i + w <= n; ++i) {
        size_t k = 0;
        // Only the text is lowered, so word must be lowercase; "MIRELET-LPC" matches "mirelet".
        while (k < w && std::tolower(text[i + k]) == word[k])
            ++k;
        if (k == w)
            return true;
    }
    return false;
}

constexpr size_t kPicNameOffset = 10;

// Walks the PIC list for the boot module's entry; sets gMireletPicAddress to its address or -1.
void searchMireletPic(IpmiLocalSession *session)
{
    uint8_t info[ETC_PIC_VERSION_INFO_SIZE];
    int index = 0;
    for (;;) {
        std::memset(info, 0, sizeof info);
        // The call returns the next entry's index, a negative value on error, or 0xFFFF after the
        // last entry.
        int next = etcPICversionInfo(session, static_cast<uint16_t>(index), info);
        if (next < 0) {
            gMireletPicAddress = -1;
            return;
        }
        const uint8_t *name = info + kPicNameOffset;
        size_t room = sizeof info - kPicNameOffset;
        if (containsWord(name, room, "mirelet") && containsWord(name, room, "lpc")) {
            // The address is big-endian in bytes 7 and 8; for example, 0x01 and 0x20 give 288.
            gMireletPicAddress = info[7] * 256 + info[8];
            return;
        }
        // The last entry is matched before the list counts as ended.
        if (next == 0xFFFF) {
            gMireletPicAddress = -1;
            return;
        }
        index = next;
    }
}

struct PicRead {
    int offset;
    int length;
};
// The reads of each mode, into one image of the PIC memory at the same offsets.
constexpr PicRead kFullRead[] = {{0, 4}, {16, 14}, {32, 6}, {80, 16}};
// The status reads cover card bytes 3 to 6 at the same offsets as the full read: card 0 at 16+3=19
// and card 1 at 23+3=26.
constexpr PicRead kStatusRead[] = {{19, 4}, {26, 4}, {32, 1}};
// The image is 96 bytes, which is 80+16, the end of the last full read.
constexpr int kPicImageSize = 96;

void fillCard(MireletCardData *card, const uint8_t *p)
{
    card->cardMID = p[0];
    card->cardKind = p[1];
    card->sizeGB = p[2];
    card->status = p[3];
    card->endurancePercent = p[4];
    card->unused = p[5];
    card->badBlocks = p[6];
}

void fillStatus(MireletCardData *card, const uint8_t *p)
{
    card->status = p[0];
    card->endurancePercent = p[1];
    card->unused = p[2];
    card->badBlocks = p[3];
}

} // namespace

int getAgentStatus(char *errText)
{
    // The text is cleared first, so a success leaves it empty.
    if (errText)
        errText[0] = 0;
    uint8_t response[kAgentStateResponseRoom];
    std::memset(response, 0, sizeof response);
    int length = sizeof response;
    if (ipmiSendCmd(0, kOemNetFnLun, kOemGetAgentState, sizeof kAgentStateRequest, kAgentStateRequest, &length,
                    response) == 0) {
        setErrText(errText, "send failed");
        return 1;
    }
    // Bytes not delivered count as zero; the buffer was cleared.
    if (response[0] != 0 || (response[4] != 1 && response[4] != 3 && response[4] != 4)) {
        setErrText(errText, "bad resonse");
        return 1;
    }
    uint8_t state = response[5];
    // For example, state 1 gives 4 and state 2 gives 3. State 5 or above gives 1, the same as an
    // error.
    return state < sizeof kAgentStateResult / sizeof kAgentStateResult[0] ? kAgentStateResult[state] : 1;
}

int getMireletPicData(int mode, MireletModuleData *out)
{
    // An address already known to be missing returns -2 without opening a session.
    if (gMireletPicAddress < 0)
        return -2;
    LocalSession session;
    if (!session.open())
        return -1;
    // The result of the search is kept even when it is -1, so later calls return -2 at once.
    if (gMireletPicAddress == 0) {
        searchMireletPic(session.get());
        if (gMireletPicAddress < 0)
            return -2;
    }
    PicReservation pic(session.get(), gMireletPicAddress);
    if (pic.handle() < 0)
        return -3;
    uint8_t image[kPicImageSize];
    std::memset(image, 0, sizeof image);
    // Mode 0 reads everything, and any other mode reads only the status bytes.
    const PicRead *reads = mode == 0 ? kFullRead : kStatusRead;
    size_t count = mode == 0 ? sizeof kFullRead / sizeof kFullRead[0] : sizeof kStatusRead / sizeof kStatusRead[0];
    for (size_t i = 0; i < count; ++i) {
        if (etcPICread(session.get(), pic.handle(), reads[i].offset, image + reads[i].offset, reads[i].length) !=
            reads[i].length)
            return -4;
    }
    // With a null out, the reads still run and only their success is reported.
    if (!out)
        return 0;
    if (mode == 0) {
        out->available = image[0];
        out->hardwareVersion = image[1];
        out->lpcFirmwareVersion = image[2];
        out->fx3sFirmwareVersion = image[3];
        fillCard(&out->card[0], image + 16);
        fillCard(&out->card[1], image + 23);
        out->ldStatus = image[32];
        out->ldSizeGB = image[33];
        // The ID is little-endian; for example, bytes 0x34 and 0x12 give 0x1234.
        out->vendorId = static_cast<uint16_t>(image[34] + image[35] * 256);
        out->deviceId = static_cast<uint16_t>(image[36] + image[37] * 256);
        std::memcpy(out->serial, image + 80, sizeof out->serial);
    } else {
        // In status mode only the card status fields and ldStatus are written; every other field
        // of out keeps its earlier value.
        fillStatus(&out->card[0], image + 19);
        fillStatus(&out->card[1], image + 26);
        out->ldStatus = image[32];
    }
    return 0;
}

int readMireletPicData(MireletModuleData *out)
{
    return getMireletPicData(0, out);
}

int readMireletPicStatus(MireletModuleData *out)
{
    return getMireletPicData(1, out);
}
