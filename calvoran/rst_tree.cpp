// Out-of-band tree assembly and the tree file.
#include "rst_tree.h"
#include "Calvoran_MainWorker.h"
#include "oobMR_cache.h"
#include "rst_log.h"
#include "rst_paths.h"
#include "rootfs.h"

#include "qmv_RaidHelper.h"
#include "qmv_appHelper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Keeps only as many low pointer bits as unsigned holds; the result is used only for the %x
// traces.
unsigned addressOf(const void *p)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

// True for blanks and control bytes (0x00–0x20), bytes from 0x7B upwards ('{', '|', '}', '~', DEL
// and every high byte), and the five XML markup characters.
bool stripped(unsigned char b)
{
    return b <= 0x20 || b >= 0x7B || b == '"' || b == '&' || b == '<' || b == '>' || b == '\'';
}

// Returns the new child, or null when creation or attaching fails; an element that could not be
// attached is freed so it is not left without an owner.
XmlNode *appendElement(XmlNode *parent, const char *name)
{
    XmlNode *e = createElement(name);
    if (e && appendChild(parent, e) != 0) {
        freeXMLNode(e);
        return nullptr;
    }
    return e;
}

// Target id of the j-th logical drive of the instance; false when the record does not exist.
bool logicalDriveTarget(const MrCtrlInst *inst, int j, int *target)
{
    // The index is bounded by mrLogicalDriveRecords, and both the record table and the j-th record
    // must exist; the target id is the first value of that record.
    if (j >= mrLogicalDriveRecords(inst) || !inst->mrLdInfo || !inst->mrLdInfo[j])
        return false;
    *target = inst->mrLdInfo[j][0];
    return true;
}

// Skeleton of a controller whose records are loaded.
void addLoadedController(XmlNode *adapter, int i, const MrCtrlInst *inst)
{
    // Adds, in order, the controller's own data, one LogicalDrive per logical drive that has a
    // record, a Battery element when the battery bit is set, and the port data when the cache
    // reports physical devices.
    addMRCtrlInfo2XML(adapter, i);
    std::string text;
    int count = 0;
    // The logical drive count comes from the cache; when that lookup fails, no LogicalDrive
    // elements are added but the rest still is.
    if (oobMR_getCtrlInfo(kCtrlParamCurrentLogicalDrives, i, &text, &count) == 0) {
        rstTrace("getRSTfromCache(): ctrlIndex %d number of log. disks=%d\n", i, count);
        for (int j = 0; j < count; ++j) {
            int target = 0;
            if (!logicalDriveTarget(inst, j, &target))
                continue; // the count and the records disagree: no record, no element
            XmlNode *ld = appendElement(adapter, "LogicalDrive");
            if (!ld)
                continue;
            setAttribute(ld, "Nr", std::to_string(target).c_str());
            addMRLDInfo2XML(ld, i, j);
        }
    }
    // Bit 0 of the mrInfo entry at kCtrlInfoBbuOffset decides whether a Battery element is made.
    int bbu = inst->mrInfo[kCtrlInfoBbuOffset] & 1;
    rstTrace("getRSTfromCache(): obMRCache->mrCtrlInst[ctrlIndex]->mrInfo->hwPresent.bbu= %d\n", bbu);
    if (bbu) {
        XmlNode *battery = appendElement(adapter, "Battery");
        if (battery)
            addCtrlBatteryInfo2XML(battery, i);
    }
    int devices = 0;
    // A failed device-count lookup ends the controller here, without port data.
    if (oobMR_getCtrlInfo(kCtrlParamCurrentDevice, i, &text, &devices) != 0)
        return;
    rstTrace("getRSTfromCache(): ctrlIndex %d number of phys. Devices=%d\n", i, devices);
    if (devices > 0)
        addPortInfo2XML(adapter, i);
}

// Locks the whole file, waiting for other holders; 0 or errno.
int lockWhole(int fd)
{
    // errno is cleared first so a failure reports its own errno. F_LOCK waits for other holders,
    // and a length of 0 covers the file from the current offset to any later end.
    errno = 0;
    return lockf(fd, F_LOCK, 0) == 0 ? 0 : errno;
}

// Writes text over the whole content of f while holding the lock; true when all of it went out.
bool writeAll(FILE *f, const char *text, size_t length, size_t *written)
{
    *written = length ? std::fwrite(text, 1, length, f) : 0;
    // Data still buffered must reach the file too, or the write did not happen.
    return std::fflush(f) == 0 && *written == length;
}

void traceNodeFound(const XmlNode *n)
{
    // Only element nodes have their name traced; other kinds show only their type.
    if (n->nodeType == XML_NODE_ELEMENT)
        rstTrace("findXmlNodeWhichIsDifferent: Found different node (Type=%d, Name='%s')!\n", n->nodeType, n->nodeName);
    else
        rstTrace("findXmlNodeWhichIsDifferent: Found different node (Type=%d)!\n", n->nodeType);
}

bool sameName(const XmlNode *a, const XmlNode *b)
{
    // Both names are passed straight to strcmp.
    return std::strcmp(a->nodeName, b->nodeName) == 0;
}

} // namespace

// Builds a new document. The root has Version="2" and a System child holding the name read from
// configuration space and one Adapter per cached controller. Controllers with no instance or
// status record are skipped; an unreadable or unloaded controller gets only a Status and a
// ControllerFamily. Returns null only when the document, root or System cannot be created.
XmlDocument *getRSTfromCache(RST_UpdateControl *ctl)
{
    rstTrace("getRSTfromCache(): START\n");
    XmlDocument *doc = createXMLDoc();
    if (!doc) {
        rstTrace("getRSTfromCache(): END (XML is not created) => NULL\n");
        return nullptr;
    }
    // Both elements are created before either is attached, so one failure check covers both.
    XmlNode *root = createElement(kTreeRootName);
    XmlNode *system = createElement("System");
    if (!root || !system) {
        freeXMLNode(root);
        freeXMLNode(system);
        rstTrace("getRSTfromCache(): END (XML is not created) => NULL\n");
        freeXMLDoc(doc);
        return nullptr;
    }
    setAttribute(root, "Version", "2");
    setDocumentElement(doc, root);
    appendChild(root, system);

    // The read fills at most 64 bytes, so the zeroed 65th byte always ends the string.
    char name[65] = {}; // one more than read: the text always ends
    // Name is added only when the read returns exactly 1.
    if (configSpaceRead(0, 0x201, 0, name, 64) == 1)
        appendTextChild(system, "Name", name);

    // oobMRCache is tested on every pass; when it is null, no adapters are added.
    for (int i = 0; oobMRCache && i < oobMRCache->ctrlCount; ++i) {
        MrCtrlInst *inst = oobMRCache->mrCtrlInst ? oobMRCache->mrCtrlInst[i] : nullptr;
        oobMR_Ctrl_Cache_Status *status = oobMRCache->ctrlCacheStatus ? oobMRCache->ctrlCacheStatus[i] : nullptr;
        if (!inst || !status) {
            rstTrace("getRSTfromCache(%d): failed empty pMrCtrlInst || pMrCtrlStatus \n", i);
            continue;
        }
        XmlNode *adapter = appendElement(system, "Adapter");
        if (!adapter)
            continue;
        // Nr is the controller number looked up from ctrlId, not the loop index i.
        setAttribute(adapter, "Nr", std::to_string(raid_GetControllerNumber(inst->ctrlId)).c_str());
        // For an access error or missing mrInfo, ctl->noWrite is set. The adapter shows
        // "Initializing" during a full update and "Failed" otherwise.
        if (status->accessError || !inst->mrInfo) {
            ctl->noWrite = 1;
            appendTextChild(adapter, "Status", ctl->updateAll ? "Initializing" : "Failed");
            appendTextChild(adapter, "ControllerFamily", "MR");
            continue;
        }
        addLoadedController(adapter, i, inst);
    }

    writeLog("getRSTfromCache():\t\t END! (doc = 0x%x)", addressOf(doc));
    rstTrace("getRSTfromCache(): END - doc = 0x%x\n", addressOf(doc));
    return doc;
}

// Serializes the document and replaces the file's content under an exclusive lockf lock. Returns 1
// for a null argument, 2 when serialization fails, the errno of a failed open, lock or truncate, 3
// when not all bytes were written, and 0 on success.
int writeRST2File(XmlDocument *doc, const char *path)
{
    rstTrace("writeRST2File(): START - xmlDocument= 0x%x\n", addressOf(doc));
    if (!doc || !path)
        return 1;
    char work[kXmlWriterWorkSize] = {};
    // The serialized text is heap memory that every path after this point releases with free.
    char *text = writeXMLEnhancedForBf(work, doc, "UTF-8", 0, 1);
    rstTrace("writeRST2File(): after writeXMLEnhancedForBf(): xmlStr= 0x%x\n", addressOf(text));
    if (!text)
        return 2;
    // "a+b" opens or creates the file without emptying it, so its old content stays until the lock
    // is held. Append mode then puts every write at the end, which is offset 0 after the
    // truncation.
    FILE *f = std::fopen(path, "a+b");
    if (!f) {
        int e = errno;
        std::free(text);
        return e;
    }
    int e = lockWhole(fileno(f));
    if (e != 0) {
        std::fclose(f);
        writeLog("writeRST2File(): END - ERROR: lockf failed '%s' (errno=%d) - Cannot update XML RST file!", path, e);
        rstTrace("writeRST2File(): END - lockf failed! errno=%d\n", e);
        std::free(text);
        return e;
    }
    // Truncation happens only under the lock, so another lockf holder never sees the file emptied
    // part way through.
    if (ftruncate(fileno(f), 0) != 0) {
        e = errno;
        lockf(fileno(f), F_ULOCK, 0);
        std::fclose(f);
        writeLog("writeRST2File(): END - ERROR: ftruncate failed '%s' (errno=%d) - Cannot update XML RST file!", path, e);
        rstTrace("writeRST2File(): END - ftruncate failed! errno=%d\n", e);
        std::free(text);
        return e;
    }
    size_t length = std::strlen(text);
    size_t written = 0;
    // A result of 3 covers both a short fwrite and a failed flush; the text is freed only after
    // the lock is released and the file is closed.
    bool complete = writeAll(f, text, length, &written);
    rstTrace("writeRST2File(): fwrite() returns len= %d, strlen(xmlStr)=%d\n", static_cast<int>(written),
             static_cast<int>(length));
    int result = 0;
    if (complete) {
        writeLog("writeRST2File():\t\t Have successfully written RST XML file! \n");
    } else {
        writeLog("writeRST2File(): \tERROR writing RST XML file '%s' (ret=3)! \n", path);
        result = 3;
    }
    lockf(fileno(f), F_ULOCK, 0);
    std::fclose(f);
    std::free(text);
    rstTrace("writeRST2File(): END - ret=%d\n", result);
    return result;
}

// Empties the tree file in place under the same lock instead of deleting it. Returns 2 when the
// file cannot be opened (including when it does not exist), the lock's errno, or the truncate
// result (0 or errno).
int removeCalvoran_xmlFile(void)
{
    std::string path = rootfsPath(kTreeFile);
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return 2;
    int e = lockWhole(fd);
    if (e != 0) {
        close(fd);
        writeLog("removeCalvoran_xmlFile(): END - ERROR:Other process has locked file '%s' (errno=%d) - Cannot update file!",
                 path.c_str(), e);
        rstTrace("removeCalvoran_xmlFile(): END - Locking of file has failed! errno=%d\n", e);
        return e;
    }
    int rc = ftruncate(fd, 0) == 0 ? 0 : errno;
    lockf(fd, F_ULOCK, 0);
    close(fd);
    return rc;
}

// The end is trimmed first, and the start scan stops at the new end, so a string made only of
// stripped bytes becomes empty. Example: "  \"abc\"\n" loses '\n' and '"' at the end, then two
// blanks and '"' at the start, leaving "abc". A null pointer is ignored.
void string_trim(std::string *s)
{
    if (!s)
        return;
    size_t end = s->size();
    while (end > 0 && stripped(static_cast<unsigned char>((*s)[end - 1])))
        --end;
    size_t begin = 0;
    while (begin < end && stripped(static_cast<unsigned char>((*s)[begin])))
        ++begin;
    *s = s->substr(begin, end - begin);
}

// A matching attribute with a null value gives an empty string; with no match, or a null argument,
// out is not touched.
void getXmlAttributeValue(const XmlNode *element, const char *name, std::string *out)
{
    if (!element || !name || !out)
        return;
    for (const XmlAttribute *a = element->attributes; a; a = a->nextSibling) {
        if (a->name && std::strcmp(a->name, name) == 0) {
            *out = a->value ? a->value : "";
            return;
        }
    }
}

// Same lock-truncate-write protocol as writeRST2File, but every failure is reported as an errno
// value. A null text or path returns 0 without opening anything.
int writeRSTString2File(const char *text, const char *path)
{
    rstTrace("writeRSTString2File():\t START\n");
    if (!text || !path)
        return 0;
    FILE *f = std::fopen(path, "a+b");
    if (!f) {
        int e = errno;
        writeLog("writeRSTString2File(): END - ERROR: fopen failed '%s' (errno=%d) - Cannot update file!", path, e);
        rstTrace("writeRSTString2File(): END - lockf fopen! errno=%d\n", e);
        return e;
    }
    int e = lockWhole(fileno(f));
    if (e != 0) {
        std::fclose(f);
        writeLog("writeRSTString2File(): END - ERROR: lockf failed '%s' (errno=%d) - Cannot update file!", path, e);
        rstTrace("writeRSTString2File(): END - lockf failed! errno=%d\n", e);
        return e;
    }
    int result = 0;
    size_t length = std::strlen(text);
    size_t written = 0;
    if (ftruncate(fileno(f), 0) != 0) {
        result = errno;
        writeLog("writeRSTString2File(): END - ERROR: ftruncate failed '%s' (errno=%d) - Cannot update file!", path, result);
        rstTrace("writeRSTString2File(): END - ftruncate failed! errno=%d\n", result);
    } else if (errno = 0, !writeAll(f, text, length, &written)) {
        result = errno ? errno : EIO; // a short write is never a success
        writeLog("writeRSTString2File(): END - ERROR: fwrite failed '%s' (errno=%d) - Cannot update file!", path, result);
        rstTrace("writeRSTString2File(): END - fwrite failed! errno=%d\n", result);
    } else {
        rstTrace("writeRSTString2File(): fwrite returns len= %zu\n", written);
    }
    // The lock is released on every path that got it, including a failed truncate or write.
    lockf(fileno(f), F_ULOCK, 0);
    std::fclose(f);
    if (result == 0) {
        writeLog("writeRSTString2File():\t Have successfully written RAID XML RST file with Inband data!");
        rstTrace("writeRSTString2File(): END - ret=%d\n", result);
    }
    return result;
}

// Loads the whole file, parses it, and serializes it again into kInbandCopyFile under the rootfs
// path. Returns 1 on any read, allocation or parse failure. A failure to open the copy file does
// not change the result of 0.
int readXMLFile(const char *path)
{
    rstTrace("readXMLFile():Before read xmlfile '%s'\n", path ? path : "");
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        rstTrace("open '%s' failed errno = %d\n", path ? path : "", errno);
        return 1;
    }
    char *data = nullptr;
    long size = -1;
    bool ok = false;
    // The size is found by seeking to the end and reading the offset back; each step that fails is
    // traced and leads to the single cleanup below.
    if (std::fseek(f, 0, SEEK_END) != 0) {
        rstTrace("seek to end of '%s' failed errno = %d\n", path, errno);
    } else if ((size = std::ftell(f)) < 0) {
        rstTrace("tell the size of '%s' failed errno = %d\n", path, errno);
    } else if (std::fseek(f, 0, SEEK_SET) != 0) {
        rstTrace("seek to begin of '%s' failed errno = %d\n", path, errno);
    } else if (!(data = static_cast<char *>(std::malloc(static_cast<size_t>(size) + 1)))) {
        rstTrace("malloc failed to get xmlData (size = %ld )\n", size);
    } else if (std::fread(data, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
        rstTrace("read '%s' failed\n", path);
    } else {
        data[size] = 0;
        ok = true;
    }
    std::fclose(f);
    if (!ok) {
        std::free(data);
        return 1;
    }
    rstTrace("readXMLFile()After read xmlfile: size of XML string=%ld\n", size);
    rstTrace("readXMLFile():Before parse xml string:\n");
    // The parser leaves its error text in this buffer, which the failure trace reads with
    // getErrorText.
    char context[kXmlParserContextSize] = {};
    XmlDocument *doc = parseText(context, data);
    rstTrace("readXMLFile():After parse xml string:(xmlDocument=0x%x)\n", addressOf(doc));
    std::free(data);
    if (!doc) {
        rstTrace("XML parser creation failed (%s)\n", getErrorText(context));
        return 1;
    }
    writeLog("readXMLFile(): before Serializer");
    char work[kXmlWriterWorkSize] = {};
    char *text = writeXMLEnhancedForBf(work, doc, "UTF-8", 0, 1);
    rstTrace("readXMLFile(): after writeXMLEnhancedForBf: xmlStr='%s'\n", text ? text : "(null)");
    writeLog("readXMLFile(): after Serializer: len = %d", text ? static_cast<int>(std::strlen(text)) : 0);
    // The copy path is built only when serialization produced text; the parsed document is freed
    // whether or not the copy was written.
    FILE *copy = text ? std::fopen(rootfsPath(kInbandCopyFile).c_str(), "w") : nullptr;
    if (copy) {
        std::fputs(text, copy);
        std::fclose(copy);
    }
    std::free(text);
    writeLog("readXMLFile(): after writing file");
    freeXMLDoc(doc);
    rstTrace("readXMLFile(): END\n");
    return 0;
}

// A length of 0 with two non-null pointers compares equal and gives 0; one null pointer alone
// always counts as different.
int differentContent(const void *a, const void *b, size_t length)
{
    if (!a && !b)
        return 0;
    if (!a || !b)
        return 1;
    if (std::memcmp(a, b, length) == 0)
        return 0;
    rstTrace("differentContent(): memcmp() says: Different content ! => return TRUE!\n");
    return 1;
}

// Returns the first difference it finds, or null. Children and grandchildren are paired by
// position, and pairs with different names are skipped. For grandchild pairs, it compares their
// values or the value or type of their first children, then recurses into each child pair.
// Example: <B><C>1</C></B> against <B><C>2</C></B> under the same parent returns node1's text node
// "1". The walk stops at the shorter child list, so extra children are never reported. A node
// without children on either side gives null.
XmlNode *findXmlNodeWhichIsDifferent(XmlNode *node1, XmlNode *node2)
{
    if (!node1 && !node2)
        return nullptr;
    // When exactly one side is null, that non-null node is the difference.
    if (!node1 || !node2) {
        rstTrace("findXmlNodeWhichIsDifferent: Found different node! (!=NULL)\n");
        return node1 ? node1 : node2;
    }
    if (!node1->firstChild || !node2->firstChild)
        return nullptr;
    for (XmlNode *c1 = node1->firstChild, *c2 = node2->firstChild; c1 && c2; c1 = c1->nextSibling, c2 = c2->nextSibling) {
        if (!sameName(c1, c2))
            continue;
        rstTrace("findXmlNodeWhichIsDifferent(): node1->nodeName='%s'\n", c1->nodeName);
        for (XmlNode *g1 = c1->firstChild, *g2 = c2->firstChild; g1 && g2; g1 = g1->nextSibling, g2 = g2->nextSibling) {
            if (!sameName(g1, g2))
                continue;
            if (g1->nodeValue && g2->nodeValue) {
                if (std::strcmp(g1->nodeValue, g2->nodeValue) != 0) {
                    rstTrace("findXmlNodeWhichIsDifferent:Found different value: child1: '%s' = '%s'\n", g1->nodeName,
                             g1->nodeValue);
                    return g1;
                }
                continue;
            }
            // One grandchild with a direct value and the other without is not counted as a
            // difference.
            if (g1->nodeValue || g2->nodeValue)
                continue;
            XmlNode *v1 = g1->firstChild;
            XmlNode *v2 = g2->firstChild;
            // A first child on one side only returns the present one; if neither side has one, the
            // pair matches.
            if (!v1 || !v2) {
                if (v1 || v2)
                    return v1 ? v1 : v2;
                continue;
            }
            if (v1->nodeType != v2->nodeType) {
                rstTrace("findXmlNodeWhichIsDifferent:Found different node types!\n");
                return v1;
            }
            bool textKind = v1->nodeType == XML_NODE_TEXT || v1->nodeType == XML_NODE_CDATA;
            if (textKind && std::strcmp(v1->nodeValue ? v1->nodeValue : "", v2->nodeValue ? v2->nodeValue : "") != 0) {
                rstTrace("findXmlNodeWhichIsDifferent:Found different node: valNode1->nodeValue = '%s'\n", v1->nodeValue);
                return v1;
            }
        }
    }
    // The loop above looks only two levels down; this pass recurses into every child pair for
    // deeper levels.
    for (XmlNode *c1 = node1->firstChild, *c2 = node2->firstChild; c1 && c2; c1 = c1->nextSibling, c2 = c2->nextSibling) {
        XmlNode *found = findXmlNodeWhichIsDifferent(c1, c2);
        if (found) {
            traceNodeFound(found);
            return found;
        }
    }
    return nullptr;
}
