// Placeholders for the MegaRAID units that are not written yet: no controller events, values,
// drives, logical drives or ports. Each goes away when its unit arrives.
#include "Calvoran_MainWorker.h"
#include "oobMR_cache.h"

// No controller events are read yet: nothing is marked obsolete.
int raid_checkControllerChangeEvents(u8 *mrChanged)
{
    if (mrChanged)
        *mrChanged = 0;
    return oobMRCache ? 0 : -1;
}

// No logical-drive values or ports yet.
int addMRLDInfo2XML(XmlNode *logicalDrive, int, int) { return logicalDrive ? 0 : 1; }
int addPortInfo2XML(XmlNode *adapter, int) { return adapter ? 0 : 1; }
