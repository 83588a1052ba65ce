// Operations that reach single devices: the FRU identity dump (IDP0, IDP, IDP2), the BMC's
// TFTP firmware flash, its test command line and its memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMIFRU.h"
#include "IPMITRANSPORT.h"
#include "IPMI_APP.h"
#include "PNI.h"
#include "VESTRIMO.h"

namespace {

// The result for a malformed argument, a failed allocation or an unsuccessful outcome. Some paths
// return the IPMI code itself instead.
constexpr uint16_t kFailed = 255;
constexpr unsigned short kImageSize = 12288;
constexpr uint16_t kCliSize = 16384;
constexpr uint16_t kMemBytes = 256;
// The flash status is asked every half second for at most half an hour.
constexpr uint32_t kTftpPollMs = 500;
// 30 minutes of 1,800,000 ms divided by 500 ms gives 3600 polls.
constexpr unsigned kTftpPolls = 30 * 60 * 1000 / kTftpPollMs;

// The hex dump whatever the trace switch says; the switch is put back afterwards.
void ForcedDump(const void* data, size_t length)
{
    const uint16_t saved = Deb;
    Deb = 1;
    dumphex(data, length);
    Deb = saved;
}

// Controller locators give 'I'. FRU locators with device type 08h-10h are sorted by their modifier
// byte: 00h and 02h give 'I', 01h 'M', 03h 'U'. Everything else gives 'X'. The letter goes into
// the saved file's name, and only 'I' images are parsed as FRU data.
char ImageKind(const IPMI_SDR& record)
{
    const uint8_t* b = record.Bytes;
    if (record.Type() == IPMI_SDR::ControllerLocator) {
        return 'I';
    }
    if (b[10] >= 0x08 && b[10] <= 0x10) {
        switch (b[11]) {
        case 0x00:
        case 0x02:
            return 'I';
        case 0x01:
            return 'M';
        case 0x03:
            return 'U';
        }
    }
    return 'X';
}

// Statuses 1, 2, 4, 5 and 8 keep the polling going and any other value ends it. TftpFlashRun then
// counts only 9 as success.
bool TftpRunning(uint16_t status)
{
    return status == 1 || status == 2 || status == 4 || status == 5 || status == 8;
}

}  // namespace

void IdpReport(CIPMI_COMM& comm, unsigned short level)
{
    // If either allocation fails, the report ends before it prints even its header.
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kImageSize]);
    std::unique_ptr<FRU> fru(new (std::nothrow) FRU);
    if (!image || !fru) {
        return;
    }
    printf("RT ID--- DevTyp/Mod EntityID/Instance--------- IdString-------- Size- Present\n");
    for (unsigned i = 0; i < comm.SdrCount; ++i) {
        IPMI_SDR& record = comm.Sdr[i];
        if (!record.IsType11hAndEEPROM() && !record.IsType12hWithFRU()) {
            continue;
        }
        const uint8_t* b = record.Bytes;
        // Goes in as the buffer's capacity and comes back as the image length. It is clamped so
        // that the dump and the .BIN file never read past the buffer.
        uint16_t length = kImageSize;
        // A failed read still gives a table row marked No, but nothing more for that record.
        const bool present = comm.ReadFRUInformation(&record, &length, image.get()) == IPMI_OK;
        if (length > kImageSize) {
            length = kImageSize;
        }
        if (record.Type() == IPMI_SDR::FruLocator) {
            printf("%02X %02X/%02X     %02X/%02X", b[3], b[6], b[7], b[10], b[11]);
        } else {
            // Records other than FRU locators have no device fields; the blanks keep the columns
            // aligned.
            printf("%02X 00             ", b[3]);
        }
        printf("  %02X/%02X %-20.20s %-16.16s %5u %s\n", b[12], b[13], CIPMI_COMM::sEntityID(b[12]), record.sIDString(),
               length, present ? "Yes" : "No");
        if (!present) {
            continue;
        }
        if (level == 2) {
            printf("\n");
            ForcedDump(image.get(), length);
            printf("\n");
        }
        const char kind = ImageKind(record);
        // Only 'I' images that ScanRawData accepts with 0 get the parsed FRU dump, at level 1 or
        // 2.
        if (level >= 1 && kind == 'I' && fru->ScanRawData(image.get(), length) == 0) {
            printf("\n");
            fru->Dump(stdout);
        }
        // The platform network inventory device: every field (2) and its table (1, 2).
        if (b[6] == 0xF0 && b[10] == 0xC0 && b[12] == 0x2A) {
            const PNI inventory(image.get(), length);
            if (level == 2)
                inventory.Dump(0);
            if (level >= 1) {
                printf("\n");
                inventory.Dump(1);
            }
        }
        char name[32];
        // Kind 'I' with entity 07h and instance 01h gives IDPI0701.BIN. An existing file is
        // overwritten, and a file that cannot be opened is skipped silently.
        snprintf(name, sizeof name, "IDP%c%02X%02X.BIN", kind, b[12], b[13]);
        if (FILE* file = fopen(name, "wb")) {
            fwrite(image.get(), 1, length, file);
            fclose(file);
        }
    }
    printf("\n");
}

void IDP(unsigned short level)
{
    if (IpmiComm.Startup() != IPMI_OK) {
        return;
    }
    IdpReport(IpmiComm, level);
}

// Splits "server,file,select" in place by overwriting both commas with zeros, so the caller's text
// is changed. "host,image.bin,1" gives server host, file image.bin and FlashSelect 1.
uint16_t TftpFlash(CIPMI_COMM& comm, char* argument)
{
    char* server = argument;
    char* file = argument ? strchr(argument, ',') : nullptr;
    // A missing comma, or a select that is not a number, returns 255 before Startup contacts the
    // BMC.
    if (!file) {
        return kFailed;
    }
    *file++ = 0;
    char* select = strchr(file, ',');
    if (!select) {
        return kFailed;
    }
    *select++ = 0;
    unsigned short flashSelect = 0;
    if (sscanf(select, "%hu", &flashSelect) != 1) {
        return kFailed;
    }
    const uint16_t ret = comm.Startup();
    if (ret != IPMI_OK) {
        return ret;
    }
    return TftpFlashRun(comm, server, file, flashSelect);
}

// Stores the server and file names, each with its terminating zero, in config values 1969h and
// 196Ah. It then starts the flash and polls the status until it stops running, a query fails or
// 3600 polls pass.
uint16_t TftpFlashRun(CIPMI_COMM& comm, const char* server, const char* file, unsigned short flashSelect)
{
    uint16_t ret;
    printf("  Set TftpUdateServer = \"%s\"\n", server);
    if ((ret = comm.SillaWriteConfigSpace(0x1969, 0, uint16_t(strlen(server) + 1),
                                          reinterpret_cast<const uint8_t*>(server))) != IPMI_OK) {
        return ret;
    }
    printf("  Set TftpUpdateFile = \"%s\"\n", file);
    if ((ret = comm.SillaWriteConfigSpace(0x196A, 0, uint16_t(strlen(file) + 1),
                                          reinterpret_cast<const uint8_t*>(file))) != IPMI_OK) {
        return ret;
    }
    printf("  Start Torq TFTP Flash (FlashSelect = %u)\n", flashSelect);
    if ((ret = comm.StartTorqTFTPFlash(flashSelect)) != IPMI_OK) {
        return ret;
    }
    uint16_t status = 0, progress = 0;
    bool running = true;
    // The first poll runs at once and each later one waits 500 ms. A failed status query ends the
    // loop with its code left in ret.
    for (unsigned poll = 0; poll < kTftpPolls && running; ++poll) {
        if (poll) {
            IpmiSleepMs(kTftpPollMs);
        }
        if ((ret = comm.GetTorqTFTPFlashStatus(&status, &progress)) != IPMI_OK) {
            break;
        }
        printf("\r  Status = 0x%02X, OverallProgress = %u %%", status, progress);
        fflush(stdout);
        running = TftpRunning(status);
    }
    printf("\n\n");
    // A transport error returns its own code. Otherwise only a last status of 9, reached before
    // the polls ran out, gives 0; anything else gives 255.
    if (ret != IPMI_OK) {
        return ret;
    }
    // still running after the last poll: given up, not done
    return status == 9 && !running ? 0 : kFailed;
}

uint16_t TftpFlash(char* argument)
{
    return TftpFlash(IpmiComm, argument);
}

// Turns every underscore in the caller's buffer into a space, so "a_b" is sent as "a b". Output is
// printed when the command succeeded or filled the 16384-byte buffer, but only full success
// returns 0.
uint16_t CLI(CIPMI_COMM& comm, char* command)
{
    std::unique_ptr<char[]> output(new (std::nothrow) char[kCliSize]);
    if (!output || !command) {
        return kFailed;
    }
    for (char* c = command; *c; ++c) {
        if (*c == '_') {
            *c = ' ';
        }
    }
    const uint16_t ret = comm.VardenTestCLI(command, kCliSize, output.get());
    if (ret == IPMI_OK || ret == IPMI_ERR_BUFFER_FULL) {
        printf("%s\n", output.get());
    }
    return ret == IPMI_OK ? 0 : kFailed;
}

uint16_t CLI(char* command)
{
    return CLI(IpmiComm, command);
}

// "%li" takes decimal, 0x-prefixed hex or 0-prefixed octal, so "0x1000" reads 256 bytes from 4096.
// The address is cut to 32 bits, and the IPMI code is returned as it is.
uint16_t MEM(CIPMI_COMM& comm, const char* text)
{
    long address = 0;
    // without a number there is no address to read from
    if (!text || sscanf(text, "%li", &address) != 1) {
        return kFailed;
    }
    uint8_t data[kMemBytes];
    const uint16_t ret = comm.VardenReadFromMemory(uint32_t(address), kMemBytes, data);
    if (ret == IPMI_OK) {
        printf("Memory at 0x%08lX:\n", static_cast<unsigned long>(uint32_t(address)));
        ForcedDump(data, sizeof data);
        printf("\n");
    }
    return ret;
}

uint16_t MEM(const char* text)
{
    return MEM(IpmiComm, text);
}
