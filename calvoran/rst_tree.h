// The storage tree's frame, the tree file and small helpers shared by the tree builders.
#pragma once
#include "rst_parts.h"

#include <cstddef>
#include <string>

constexpr const char *kTreeRootName = "CorvistaRaidStorageDeviceTree";
constexpr const char *kInbandCopyFile = "/tmp/ibRAID.xml";

// Removes the bytes that must not start or end a value in the tree (blanks and controls, bytes
// above 'z', and the XML markup characters) from both ends; the middle is left alone.
void string_trim(std::string *s);
// Copies the value of the element's first attribute named name into out (unchanged when none).
void getXmlAttributeValue(const XmlNode *element, const char *name, std::string *out);

// The tree file protocol for a ready text: 0, or an errno value. NULL text: 0, file untouched.
int writeRSTString2File(const char *text, const char *path);
// Reads, parses and writes back (as /tmp/ibRAID.xml) an XML file: 0, or 1 on any failure.
int readXMLFile(const char *path);
// 0 when both are NULL or the length bytes are equal; 1 otherwise.
int differentContent(const void *a, const void *b, size_t length);
XmlNode *findXmlNodeWhichIsDifferent(XmlNode *node1, XmlNode *node2);
