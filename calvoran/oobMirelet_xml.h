// The boot module's part of the storage tree: one Adapter element per available controller of the
// cache, with its logical drive and its cards, read through the cache's readers.
#pragma once
#include "quenza.h"

// Adds the controllers under System (replacing the boot module of an in-band tree, whose number
// they take over) and sets each one's adapterNumber. 0; 1 without root or controllers.
int add_RSTfromMireletCache(XmlNode *root, int base);

// Value children of a controller, a logical drive (after its Layout) and a present card (after
// its Layout). A NULL element gets nothing.
void addMireletCtrlInfo2XML(XmlNode *element, int ctrlIdx);
void addMireletLDInfo2XML(XmlNode *element, int ctrlIdx, int ldIdx);
void addMireletPDInfo2XML(XmlNode *element, int ctrlIdx, int pdIdx);
// The Layout child of a logical drive (its cards) and of a card (its logical drives).
void addMireletLDLayout2XML(XmlNode *element, int ctrlIdx, int ldIdx);
void addMireletPDLayout2XML(XmlNode *element, int ctrlIdx, int pdIdx);
