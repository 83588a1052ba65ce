// Placeholders for the units that are not written yet: no MegaRAID controller, no add-in card,
// no boot module, a tree of the bare frame, and threads that only wait for the stop.
// Each goes away when its unit arrives.
#include "rst_parts.h"
#include "rst_log.h"
#include "rst_paths.h"
#include "rootfs.h"

#include "qmv_Tova.h"
#include "qmv_appHelper.h"
#include "vesk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

u32 gRaidFeatureEnabled = 0;

struct XmlNode {
    const char *text;
};

void freeXMLDoc(XmlDocument *doc)
{
    if (doc) {
        delete doc->root;
        delete doc;
    }
}

OobMRCache *buildoobMRCache(RST_UpdateControl *, u8 *flag)
{
    if (flag)
        *flag = 0;
    return nullptr;
}
void freeoobMRCache(OobMRCache *) {}
void Calvoran_startScheduleMRControllerSelEvents(void) {}

AicCache *buildoobAicCache(RST_UpdateControl *) { return nullptr; }
void freeoobAicCache(AicCache *) {}
int oobAicCacheChanged(AicCache *) { return 0; }
int add_RSTfromAicCache(XmlNode *, int) { return 1; }

MireletCache *buildoobMireletCache(RST_UpdateControl *ctl)
{
    if (ctl)
        ctl->mireletRefresh = 0;
    return nullptr;
}
void freeoobMireletCache(MireletCache *) {}
int oobMireletCacheChanged(MireletCache *) { return 0; }
int add_RSTfromMireletCache(XmlNode *, int) { return 1; }
int updateMireletStateInfo(void) { return -1; }

XmlDocument *getRSTfromCache(RST_UpdateControl *)
{
    return new XmlDocument{new XmlNode{"<CorvistaRaidStorageDeviceTree Version=\"2\"><System/></CorvistaRaidStorageDeviceTree>\n"}};
}
int hide_Aic_MR_Device(AicCache *aicCache, OobMRCache *mrCache) { return (aicCache && mrCache) ? 0 : 1; }
void addSvrPhysicalDeviceIdx(XmlNode *) {}
int addMultiplexerToSystem(XmlNode *) { return 0; }

int writeRST2File(XmlDocument *doc, const char *path)
{
    if (!doc || !path)
        return 1;
    FILE *f = std::fopen(path, "a+b");
    if (!f)
        return errno;
    if (lockf(fileno(f), F_LOCK, 0) != 0 || ftruncate(fileno(f), 0) != 0) {
        int e = errno;
        std::fclose(f);
        return e;
    }
    size_t len = std::strlen(doc->root->text);
    size_t written = std::fwrite(doc->root->text, 1, len, f);
    std::fflush(f);
    lockf(fileno(f), F_ULOCK, 0);
    std::fclose(f);
    return written == len ? 0 : 3;
}

int removeCalvoran_xmlFile(void)
{
    int fd = open(rootfsPath(kTreeFile).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return 2;
    if (lockf(fd, F_LOCK, 0) != 0) {
        int e = errno;
        close(fd);
        return e;
    }
    int rc = ftruncate(fd, 0) == 0 ? 0 : errno;
    lockf(fd, F_ULOCK, 0);
    close(fd);
    return rc;
}

int iBDataAvailable(void) { return 0; }
InbandOutcome runInbandBranch(RST_UpdateControl *, int *) { return InbandOutcome::FallBack; }

void RAIDInitialization(void)
{
    uint8_t value = 0;
    if (configSpaceRead(0, 0x1AA0, 0, &value, 1))
        gRaidFeatureEnabled = value;
}

namespace {
void waitForStop(const RST_UpdateControl *ctl)
{
    while (!ctl->stopFlag.load())
        select_sleep(1, 0);
}
} // namespace

void *process_transmitRaidOobStorageDeviceTreeToOS(void *arg)
{
    auto *ctl = static_cast<RST_UpdateControl *>(arg);
    prctl(PR_SET_NAME, "process_transmitRaidOobStorageDeviceTreeToOS", 0, 0, 0);
    // Waits for the agent's requests without answering them.
    while (!ctl->stopFlag.load()) {
        TovaTransaction header;
        std::memset(&header, 0, sizeof header);
        header.magic = 0x50495324;
        header.version = 2;
        header.command = 0x21B0;
        int handle = OpenTovaTransaction(6, 3, 2, 5, &header, nullptr);
        if (handle == -1) {
            select_sleep(1, 0);
            continue;
        }
        TovaTransaction answer;
        void *data = nullptr;
        ReadReceivedTovaMessage(handle, &answer, &data);
        std::free(data);
    }
    return nullptr;
}

void *csvUpdateHandler(void *arg)
{
    prctl(PR_SET_NAME, "csvUpdateHandler", 0, 0, 0);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr); // ends on the stop flag instead
    waitForStop(static_cast<RST_UpdateControl *>(arg));
    return nullptr;
}

void *calvoranEventPollHandler(void *arg)
{
    prctl(PR_SET_NAME, "calvoranEventPollHandler", 0, 0, 0);
    waitForStop(static_cast<RST_UpdateControl *>(arg));
    return nullptr;
}
