// Takes the place of the BMC's XML DOM library: document model, search, parser and writer.
// Our own model and writer; parsing goes through libxml2 and is copied into the model.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    XML_NODE_ELEMENT = 1,
    XML_NODE_TEXT = 3,
    XML_NODE_CDATA = 4,
};

struct XmlAttribute {
    char *name;
    char *value;
    XmlAttribute *nextSibling;
};

struct XmlDocument;

// Fields read directly by callers come first. An element has no value of its own: its text is
// the value of its first child (a text or CDATA node).
struct XmlNode {
    uint32_t nodeType;
    char *nodeName;   // "#text" and "#cdata-section" for the text kinds
    char *nodeValue;  // text kinds only; NULL for elements
    XmlAttribute *attributes;
    char *localName;  // the name after a prefix ("a:b" gives "b")
    XmlNode *firstChild;
    XmlNode *nextSibling;
    // Library's own links.
    XmlNode *parent;
    XmlNode *lastChild;
    XmlDocument *ownerDocument; // set on the root only
};

struct XmlDocument {
    XmlNode *root; // NULL while the document has no root element
};

// Caller-owned work areas (their sizes are part of the interface).
constexpr size_t kXmlParserContextSize = 688;
constexpr size_t kXmlWriterWorkSize = 428;

XmlDocument *createXMLDoc(void);
XmlNode *createElement(const char *name);
// A text or CDATA node (for building mixed content); NULL on a bad type.
XmlNode *createTextNode(uint32_t type, const char *text);
// The previous root, if any, is released.
void setDocumentElement(XmlDocument *doc, XmlNode *element);
// Adds or replaces the attribute; 0 on success.
int setAttribute(XmlNode *element, const char *name, const char *value);
// Adds child last (taking it out of any parent first); 0 on success.
int appendChild(XmlNode *parent, XmlNode *child);
// Adds an element named name holding text (none for NULL) as the last child; 0 on success.
int appendTextChild(XmlNode *parent, const char *name, const char *text);
int appendIntegerChild(XmlNode *parent, const char *name, long long n);
// Same as appendTextChild, but adds the element first.
int insertTextChild(XmlNode *parent, const char *name, const char *text);
XmlNode *cloneNode(const XmlNode *node);
// Takes the node out of its parent (or document) and releases it with everything below.
void removeNode(XmlNode *node);

// Searches below node (node itself excluded), in document order.
XmlNode *findXmlNode(XmlNode *node, const char *name);
XmlNode *findXmlNodeWithChild(XmlNode *node, const char *name, const char *child, const char *text);
// NULL-terminated heap array (free()), or NULL when it cannot be allocated.
XmlNode **getElementsByLocalName(XmlNode *node, const char *localName);

typedef struct XmlSearch *XmlFindHandle;
// 0 when nothing matches (found is then NULL).
XmlFindHandle utFindFirstXmlNode(XmlNode *node, const char *name, XmlNode **found);
// Non-zero while another match is stored (put into found).
int utFindNextXmlNode(XmlFindHandle handle, XmlNode **found);
void utFindClose(XmlFindHandle handle);
XmlNode *utFindChildNode(XmlNode *node, const char *name);

// Text of an element (its first child's value), or NULL.
const char *getElementText(const XmlNode *element);

// context: kXmlParserContextSize zeroed caller bytes. NULL on failure (a text without a root
// element fails too); getErrorText(context) then says why.
XmlDocument *parseText(void *context, const char *text);
const char *getErrorText(const void *context);

// UTF-8 text of the document, heap-allocated (free()), or NULL. work: kXmlWriterWorkSize caller
// bytes. noDeclaration: 0 writes the XML declaration; indent: non-zero indents element content.
char *writeXMLEnhancedForBf(void *work, const XmlDocument *doc, const char *encoding, int noDeclaration, int indent);

void freeXMLDoc(XmlDocument *doc);
void freeXMLNode(XmlNode *node);
