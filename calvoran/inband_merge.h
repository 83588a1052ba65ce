// The agent's own storage tree (the in-band tree), completed with what the BMC knows out of band:
// PCIe cards tidied, every controller marked, MegaRAID controllers and add-in cards matched.
#pragma once
#include "rst_parts.h"

// Element kinds of the value replacement.
enum : int { kIbMrCtrl = 0, kIbAicCtrl = 1, kIbMrDrive = 2, kIbAicDrive = 3 };

int removePCIeCards(RST_UpdateControl *ctl, XmlDocument *ibDocument);
int addSourceIbToTree(RST_UpdateControl *ctl, XmlDocument *ibDocument);
int mergeIbCacheWithOobMRCache(RST_UpdateControl *ctl, XmlDocument *ibDocument, XmlDocument *oobDocument);
void insertCtrlXmlElement(int kind, XmlNode *element, int ctrlIdx, int ctrlOffset, int paramId);
void insertPDXmlElement(int kind, XmlNode *element, int ctrlIdx, int instIdx, int paramId);
int hasChildWithValue(const XmlNode *element, const char *name, const char *text);
void replaceValueChild(XmlNode *source, XmlNode *target, const char *name);

// The agent's tree text: fetched, compared with the previous one and kept in ibMRCache.
char *getRSTStringfromOS(RST_UpdateControl *ctl);
int ibMRCacheChanged(const char *previous);
char *buildibMRCache(RST_UpdateControl *ctl, u8 *status);
// A usable in-band text is longer than this.
constexpr size_t kIbMinTextLength = 1024;
