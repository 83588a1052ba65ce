// Placeholders for the MegaRAID units that are not written yet: no controller events, values,
// drives, logical drives or ports. Each goes away when its unit arrives.
#include "Calvoran_MainWorker.h"
#include "oobMR_cache.h"

void Calvoran_eraseScheduleMRCtrl_SelEvents(void) {}

// No controller events are read yet: nothing is marked obsolete.
int raid_checkControllerChangeEvents(u8 *mrChanged)
{
    if (mrChanged)
        *mrChanged = 0;
    return oobMRCache ? 0 : -1;
}

// No MegaRAID values or child elements yet.
int oobMR_getCtrlInfo(int, int, std::string *text, int *value)
{
    if (text)
        text->clear();
    if (value)
        *value = 0;
    return 1;
}
int addMRCtrlInfo2XML(XmlNode *adapter, int) { return adapter ? 0 : 1; }
int addCtrlBatteryInfo2XML(XmlNode *battery, int) { return battery ? 0 : 1; }
int addMRLDInfo2XML(XmlNode *logicalDrive, int, int) { return logicalDrive ? 0 : 1; }
int addPortInfo2XML(XmlNode *adapter, int) { return adapter ? 0 : 1; }
