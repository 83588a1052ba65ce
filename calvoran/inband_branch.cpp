// The in-band tree source of the update pass: whether the agent is there, and the branch that
// writes the agent's tree completed with the out-of-band caches.
#include "Calvoran_MainWorker.h"
#include "bmc_access.h"
#include "inband_merge.h"
#include "rst_log.h"
#include "rst_paths.h"
#include "rootfs.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Gives the pointer as the unsigned long that the trace's %lx format expects.
unsigned long addressOf(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// Any successful stat counts, whatever kind of file it is; a missing tree file makes the caller
// write even when nothing changed.
bool treeFileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The out-of-band document of the pass, or NULL when it could not be made (the pass goes on
// without it).
XmlDocument *outOfBandDocument(RST_UpdateControl *ctl)
{
    XmlDocument *doc = getRSTfromCache(ctl);
    // A document without a root counts as a failure, just like no document at all.
    if (doc && doc->root)
        return doc;
    traceMemoryLine("updateRAIDStorageTree");
    rstTrace("updateRAIDStorageTree():  ERROR: XML DOM tree creation failed! - END with 2\n");
    writeLog("updateRAIDStorageTree(): END with ERROR= 2 (XML DOM tree creation failed!)!");
    // The rootless document is released here; the caller gets NULL and goes on without out-of-band
    // data.
    freeXMLDoc(doc);
    return nullptr;
}

// The agent's tree, completed and written; the pass's result.
int writeInbandTree(RST_UpdateControl *ctl, XmlDocument *outOfBand, const std::string &treePath)
{
    // The parser's context starts cleared, as the library asks.
    std::vector<unsigned char> context(kXmlParserContextSize, 0);
    // A failed parse of the agent's text gives 3, the same result as a failed write.
    XmlDocument *inband = parseText(context.data(), ibMRCache);
    if (!inband) {
        rstTrace("ibMRCache XML parser creation failed (%s)\n", getErrorText(context.data()));
        return 3;
    }
    // Failures of the tidy-up and merge steps (ret > 0) are only logged; the tree is still
    // completed and written.
    int ret = removePCIeCards(ctl, inband);
    if (ret > 0)
        writeLog("updateRAIDStorageTree():\t remove of PCIe SSD cards in IB XML RST failed! (ret=%d)", ret);
    // With neither a MegaRAID nor an AIC cache there is nothing to match, so the controllers only
    // get the Source IB mark; the merge sets that mark itself before matching.
    if (!oobMRCache && !oobAicCache) {
        ret = addSourceIbToTree(ctl, inband);
        if (ret > 0)
            writeLog("updateRAIDStorageTree():\t add <Source>IB</Source> on IB XML RST  failed! (ret=%d)", ret);
    } else {
        ret = mergeIbCacheWithOobMRCache(ctl, inband, outOfBand);
        if (ret > 0)
            writeLog("updateRAIDStorageTree():\t Merge of IB and OOB XML RST failed! (ret=%d)", ret);
    }
    // The Mirelet data is added only when its cache exists; the calls after it run on every tree
    // that gets this far.
    if (oobMireletCache)
        add_RSTfromMireletCache(inband->root, 0);
    updateMireletStateInfo();
    Calvoran_startScheduleMRControllerSelEvents();
    addSvrPhysicalDeviceIdx(inband->root);
    addMultiplexerToSystem(inband->root);

    int result = 0;
    int value = 0;
    // noWrite skips the write but still gives result 3, as does a positive return from
    // writeRST2File; only a real, successful write gives 0.
    if (!ctl->noWrite)
        value = writeRST2File(inband, treePath.c_str());
    if (ctl->noWrite || value > 0) {
        writeLog("updateRAIDStorageTree():\t Writing XML RST into '%s' failed! (ret=%d)", treePath.c_str(), value);
        result = 3;
    }
    // Only the in-band document is freed here; the caller owns the out-of-band one.
    freeXMLDoc(inband);
    return result;
}

} // namespace

int iBDataAvailable(void)
{
    // 32 bytes, above the at least 12 that getAgentStatus needs for its error text.
    char errText[32] = {};
    int state = getAgentStatus(errText);
    // Only states 3 and 4 mean connected; 1 (unknown) and 2 (not connected) both give 0.
    if (state != 3 && state != 4)
        return 0;
    rstTrace("iBDataAvailable(): Corvista Agent is connected! - return TRUE\n");
    return 1;
}

InbandOutcome runInbandBranch(RST_UpdateControl *ctl, int *result)
{
    u8 status = 0;
    // buildibMRCache replaces the global ibMRCache; NULL means no usable tree from the agent, so
    // in-band use is switched off and the caller falls back.
    ibMRCache = buildibMRCache(ctl, &status);
    if (!ibMRCache) {
        gUseInband = 0;
        return InbandOutcome::FallBack;
    }
    restartSelScheduling(gUseInband, gUseInbandPrev);
    rstTrace("updateRAIDStorageTree(): after buildibMRCache: ibMRCache=0x%lx, len=%d, ibChangedFlag=%d\n",
             addressOf(ibMRCache), static_cast<int>(std::strlen(ibMRCache)), ctl->ibChanged);

    const std::string treePath = rootfsPath(kTreeFile);
    // Result 1, with no out-of-band cache built, only when no change flag or force is set and the
    // tree file already exists.
    if (!ctl->ibChanged && !ctl->mireletChanged && !ctl->aicChanged && !ctl->forceUpdate && treeFileExists(treePath)) {
        traceMemoryLine("updateRAIDStorageTree");
        rstTrace("updateRAIDStorageTree(): END - No change of ib cache => do nothing!\n");
        *result = 1;
        return InbandOutcome::Return;
    }

    // From here on the tree counts as in-band (treeSource 1), and a missing Mirelet or AIC cache
    // is only traced.
    ctl->treeSource = 1;
    oobMireletCache = buildoobMireletCache(ctl);
    if (!oobMireletCache)
        rstTrace("buildoobMireletCache(): Mirelet is not available\n");
    oobAicCache = buildoobAicCache(ctl);
    if (!oobAicCache)
        rstTrace("buildoobAicCache(): AIC is not available\n");
    // Unless the whole update is forced, the temperature and progress force flags are cleared
    // before the MegaRAID cache is built.
    if (!ctl->forceUpdate) {
        ctl->forceCtrlTemperatureUpdate = 0;
        ctl->forceHDDTemperatureUpdate = 0;
        ctl->forceSSDTemperatureUpdate = 0;
        ctl->forceProgressUpdate = 0;
    }
    oobMRCache = buildoobMRCache(ctl, &status);

    // mrChanged is known only after buildoobMRCache; with no change in any cache the result is 3
    // and nothing is written.
    if (!ctl->mrChanged && !ctl->mireletChanged && !ctl->aicChanged && !ctl->ibChanged) {
        writeLog("updateRAIDStorageTree():\t no changes on oobMRCache, ibMRCache and oobMireletCache: No updates on '%s' "
                 "necessary!)",
                 treePath.c_str());
        *result = 3;
        return InbandOutcome::Return;
    }

    // outOfBand may be NULL; writeInbandTree passes it on to the merge as it is, and it is freed
    // once the tree is written.
    XmlDocument *outOfBand = outOfBandDocument(ctl);
    *result = writeInbandTree(ctl, outOfBand, treePath);
    freeXMLDoc(outOfBand);
    return InbandOutcome::Finish;
}
