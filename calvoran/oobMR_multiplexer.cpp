// The tree-wide Multiplexer element: the worst state of the adapters, logical drives and drives.
#include "oobMR_devices.h"
#include "oobMR_paramTables.h"
#include "rst_log.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr const char *kOk = "OK", *kWarning = "Warning", *kFailed = "Failed";

// Drive states that fail the drives' summary and those that raise it to a warning.
constexpr const char *kDriveFailures[] = {"Failed SMART Error", "Offline - SMART Error", "Shield smart", "Failed",
                                          "Offline", "Shield"};
constexpr const char *kDriveWarnings[] = {"Available SMART Error", "Operational SMART Error",
                                          "Dedicated Hotspare SMART Error", "Global Hotspare SMART Error",
                                          "Rebuilding SMART Error", "Copyback / SMART Error", "JBOD / SMART Error",
                                          "Rebuilding"};
constexpr const char *kLdFailures[] = {"Failed"};
constexpr const char *kLdWarnings[] = {"Degraded", "Partially Degraded"};

template <size_t N> bool listed(const char *status, const char *const (&list)[N])
{
    for (const char *s : list)
        if (strcasecmp(status, s) == 0)
            return true;
    return false;
}

void raise(const char **value)
{
    if (strcasecmp(*value, kFailed) != 0)
        *value = kWarning;
}

// A summary after one more state: failed when the state is a failure, else a warning at least
// when it is a warning.
template <size_t F, size_t W>
void summarize(const char *status, const char *const (&failures)[F], const char *const (&warnings)[W], const char **summary)
{
    if (listed(status, failures))
        *summary = kFailed;
    else if (listed(status, warnings))
        raise(summary);
}

enum class Counted { None, Adapter, LogicalDrive, PhysicalDrive };

Counted countedAs(const char *name)
{
    return std::strcmp(name, "Adapter") == 0        ? Counted::Adapter
           : std::strcmp(name, "LogicalDrive") == 0  ? Counted::LogicalDrive
           : std::strcmp(name, "PhysicalDrive") == 0 ? Counted::PhysicalDrive
                                                     : Counted::None;
}

// Calls f with the kind and the Status child's text of every adapter, logical drive and drive
// under scope: one walk over the tree for all three (the summaries do not depend on the order).
template <typename F> void forEachStatus(XmlNode *scope, F f)
{
    for (XmlNode *c = scope->firstChild; c; c = c->nextSibling) {
        if (c->nodeType != XML_NODE_ELEMENT)
            continue;
        Counted kind = countedAs(c->nodeName);
        if (kind != Counted::None) {
            const char *status = getElementText(utFindChildNode(c, "Status"));
            if (status)
                f(kind, status);
        }
        forEachStatus(c, f);
    }
}

} // namespace

int addMultiplexerInfo2XML(XmlNode *scope, XmlNode *mux)
{
    if (!scope || !mux)
        return 1;
    const char *status = "Operational", *overall = kOk, *adapters = kOk, *logicalDrives = kOk, *disks = kOk;
    forEachStatus(scope, [&](Counted kind, const char *s) {
        switch (kind) {
        case Counted::Adapter:
            if (strcasecmp(s, kFailed) == 0) {
                adapters = overall = kFailed;
            } else if (strcasecmp(s, kWarning) == 0) {
                raise(&adapters);
                raise(&overall);
            }
            break;
        case Counted::LogicalDrive: summarize(s, kLdFailures, kLdWarnings, &logicalDrives); break;
        case Counted::PhysicalDrive: summarize(s, kDriveFailures, kDriveWarnings, &disks); break;
        case Counted::None:
            break;
        }
    });
    const char *values[] = {status, overall, adapters, logicalDrives, disks};
    int ret = 0;
    for (size_t i = 0; mxParams_Table[i].paramId != kParamEnd; ++i) {
        rstTrace("\taddMultiplexerInfo2XML(): Loop: mxParams_Table[i].xmlParamName='%s'\n", mxParams_Table[i].xmlParamName);
        int id = mxParams_Table[i].paramId;
        ret = (id >= 0 && id < 5) ? appendTextChild(mux, mxParams_Table[i].xmlParamName, values[id]) : 0;
        rstTrace("\taddMultiplexerInfo2XML(): Loop: ret=%d, XP_SUCCESS=%d\n", ret, 0);
        if (ret != 0) {
            ret = 1;
            break;
        }
    }
    rstTrace("addMultiplexerInfo2XML(): END - ret=%d\n", ret);
    return ret;
}

int addMultiplexerToSystem(XmlNode *root)
{
    XmlNode *system = nullptr, *old = nullptr;
    utFindClose(utFindFirstXmlNode(root, "System", &system));
    utFindClose(utFindFirstXmlNode(root, "Multiplexer", &old));
    if (old)
        removeNode(old);
    if (!system)
        return 0;
    XmlNode *mux = createElement("Multiplexer");
    if (!mux)
        return 0;
    if (appendChild(system, mux) != 0) {
        freeXMLNode(mux);
        return 0;
    }
    addMultiplexerInfo2XML(system, mux);
    return 0;
}
