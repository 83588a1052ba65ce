/*
 * Keeps an XML tree of calloc'd nodes linked by firstChild, nextSibling, parent and lastChild,
 * with attributes in a singly linked list, and offers building, moving, copying, searching and
 * freeing of it. Parsing hands the text to libxml2 and copies the element tree it builds into this
 * model with convert, so the libxml2 document is freed before parseText returns. Writing walks the
 * model with writeNode into a growing TextOut buffer, escaping text and turning stray bytes into
 * UTF-8. A write fails as a whole when a node's type or name cannot be written. A linked node is
 * released through freeXMLNode or freeXMLDoc, which unlink before freeing, and the searches return
 * pointers into the live tree.
 */
#include "quenza.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// NULL becomes an empty string, so a node or attribute always has a name or value to compare and
// write; the result is NULL only when strdup runs out of memory.
char *dupText(const char *s)
{
    return strdup(s ? s : "");
}

// Points into name itself, just after the last colon: "a:b:c" gives "c", and a name without a
// colon is returned whole.
const char *localPart(const char *name)
{
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// calloc leaves every link and the attribute list NULL. A NULL value stays NULL (elements), while
// a non-NULL one must be copied. On any failed copy every partial allocation is freed, so the
// caller gets either a complete node or NULL.
XmlNode *newNode(uint32_t type, const char *name, const char *value)
{
    auto *n = static_cast<XmlNode *>(std::calloc(1, sizeof(XmlNode)));
    if (!n)
        return nullptr;
    n->nodeType = type;
    n->nodeName = dupText(name);
    n->localName = n->nodeName ? strdup(localPart(n->nodeName)) : nullptr;
    n->nodeValue = value ? strdup(value) : nullptr;
    if (!n->nodeName || !n->localName || (value && !n->nodeValue)) {
        std::free(n->nodeName);
        std::free(n->localName);
        std::free(n->nodeValue);
        std::free(n);
        return nullptr;
    }
    return n;
}

// Frees node, its attributes and its whole subtree but leaves the parent's and siblings' links as
// they are, which is why freeXMLNode detaches first. Recursion depth follows the tree depth.
void releaseTree(XmlNode *node)
{
    // Children first, iteratively along the sibling lists.
    XmlNode *child = node->firstChild;
    while (child) {
        // next is read before the child is freed.
        XmlNode *next = child->nextSibling;
        releaseTree(child);
        child = next;
    }
    XmlAttribute *a = node->attributes;
    while (a) {
        XmlAttribute *next = a->nextSibling;
        std::free(a->name);
        std::free(a->value);
        std::free(a);
        a = next;
    }
    std::free(node->nodeName);
    std::free(node->localName);
    std::free(node->nodeValue);
    std::free(node);
}

// Unlinks node from its document, clearing the root pointer, and from its parent's child list,
// leaving its own subtree intact; a node with neither is left as it was. There is no
// previous-sibling link, so the parent's list is scanned from the start to find the predecessor.
void detach(XmlNode *node)
{
    if (node->ownerDocument) {
        if (node->ownerDocument->root == node)
            node->ownerDocument->root = nullptr;
        node->ownerDocument = nullptr;
    }
    XmlNode *parent = node->parent;
    if (!parent)
        return;
    XmlNode *prev = nullptr;
    for (XmlNode *c = parent->firstChild; c; prev = c, c = c->nextSibling) {
        if (c != node)
            continue;
        if (prev)
            prev->nextSibling = c->nextSibling;
        else
            parent->firstChild = c->nextSibling;
        // Removing the last child moves lastChild back to its predecessor, or to NULL when the
        // list is now empty (prev is NULL only when c was first).
        if (parent->lastChild == c)
            parent->lastChild = prev;
        break;
    }
    node->parent = nullptr;
    node->nextSibling = nullptr;
}

// True when candidate is node or one of its ancestors. appendChild uses it to refuse a move that
// would make an element its own descendant and cut the subtree loose in a cycle.
bool isAncestorOrSelf(const XmlNode *candidate, const XmlNode *node)
{
    for (const XmlNode *p = node; p; p = p->parent)
        if (p == candidate)
            return true;
    return false;
}

// child must already be unlinked: only its parent and nextSibling are set, so a list still holding
// it would keep pointing at it.
void linkLast(XmlNode *parent, XmlNode *child)
{
    child->parent = parent;
    child->nextSibling = nullptr;
    if (parent->lastChild)
        parent->lastChild->nextSibling = child;
    else
        parent->firstChild = child;
    parent->lastChild = child;
}

// Same precondition as linkLast; lastChild changes only when the list was empty.
void linkFirst(XmlNode *parent, XmlNode *child)
{
    child->parent = parent;
    child->nextSibling = parent->firstChild;
    parent->firstChild = child;
    if (!parent->lastChild)
        parent->lastChild = child;
}

// Element named name with text (none for NULL), or NULL.
XmlNode *textElement(const char *name, const char *text)
{
    XmlNode *e = createElement(name);
    if (!e)
        return nullptr;
    if (text && *text) { // an empty text is no node, as in a parsed document
        XmlNode *t = newNode(XML_NODE_TEXT, "#text", text);
        // The element is not linked yet, so freeXMLNode only frees it.
        if (!t) {
            freeXMLNode(e);
            return nullptr;
        }
        linkLast(e, t);
    }
    return e;
}

// Elements below node in document order (node excluded) for which match is true.
template <typename Match> void collect(XmlNode *node, Match match, std::vector<XmlNode *> *out, bool firstOnly)
{
    // Depth-first preorder: an element is tested before its descendants, then its later siblings.
    // With firstOnly the walk stops at the first match, checked again before each sibling on every
    // level.
    for (XmlNode *c = node ? node->firstChild : nullptr; c; c = c->nextSibling) {
        if (firstOnly && !out->empty())
            return;
        if (c->nodeType == XML_NODE_ELEMENT && match(c))
            out->push_back(c);
        collect(c, match, out, firstOnly);
    }
}

// A NULL name matches nothing. nodeName is never NULL here, since newNode stores at least an empty
// string.
bool named(const XmlNode *n, const char *name)
{
    // The first byte tells most names apart: searches look at every element of large trees.
    return name && n->nodeName[0] == name[0] && std::strcmp(n->nodeName, name) == 0;
}

// ---- writer ----

// Length of the well-formed UTF-8 sequence at p (at most n bytes) and its code point; 0 when
// the bytes do not form one.
size_t utf8Sequence(const unsigned char *p, size_t n, uint32_t *cp)
{
    unsigned char b = p[0];
    size_t len;
    uint32_t min;
    // Example: bytes 0xC2 0xA0 give cp 0x02 from the lead byte, then (0x02 << 6) | 0x20 = 0xA0,
    // with length 2.
    if (b < 0x80) {
        *cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, min = 0x80, *cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, min = 0x800, *cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, *cp = b & 0x07;
    } else {
        return 0;
    }
    if (len > n)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        *cp = (*cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (0xC0 0x80 gives 0, below min 0x80), values past U+10FFFF and UTF-16
    // surrogates, so each code point has exactly one accepted encoding.
    if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF))
        return 0;
    return len;
}

// The Char production of XML 1.0: tab, line feed and carriage return are the only controls, and
// surrogates, U+FFFE and U+FFFF are left out.
bool allowedChar(uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The writer's text: a heap block handed to the caller as it is, grown with realloc (a large
// block moves by remapping, not copying) and started at the size of the last text written, so a
// document written again costs one allocation and no copy.
class TextOut {
public:
    // At least 256 bytes. A failed first allocation leaves data_ NULL, which ok() reports.
    explicit TextOut(size_t expected) { grow(expected > 256 ? expected : 256); }
    ~TextOut() { std::free(data_); }
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;
    bool ok() const { return data_ != nullptr; }
    size_t size() const { return size_; }
    void push_back(char c)
    {
        // The ">=" keeps size_ below capacity_ at all times, so release always has room for the
        // terminating NUL. After a failed grow the character is dropped and failed_ makes release
        // return NULL.
        if (size_ + 1 >= capacity_ && !grow(2 * capacity_))
            return;
        data_[size_++] = c;
    }
    void append(const char *text, size_t n)
    {
        // Growing to twice the needed size rather than twice the capacity covers an append larger
        // than the whole block in one step: 300 bytes into an empty 256-byte block grow it to 600.
        if (size_ + n >= capacity_ && !grow(2 * (size_ + n)))
            return;
        std::memcpy(data_ + size_, text, n);
        size_ += n;
    }
    void append(size_t n, char c)
    {
        if (size_ + n >= capacity_ && !grow(2 * (size_ + n)))
            return;
        std::memset(data_ + size_, c, n);
        size_ += n;
    }
    TextOut &operator+=(const char *text)
    {
        append(text, std::strlen(text));
        return *this;
    }
    TextOut &operator+=(char c)
    {
        push_back(c);
        return *this;
    }
    // The text, NUL-terminated, for the caller to free(); NULL when memory ran out on the way.
    char *release()
    {
        if (!data_ || failed_)
            return nullptr;
        data_[size_] = 0;
        char *text = data_;
        // Ownership passes to the caller; clearing data_ keeps the destructor from freeing it.
        data_ = nullptr;
        // A text much shorter than the last one gives back the room it did not use.
        if (capacity_ > 2 * (size_ + 1)) {
            char *shrunk = static_cast<char *>(std::realloc(text, size_ + 1));
            // If the shrinking realloc fails the larger block is still valid and is returned as it
            // is.
            if (shrunk)
                text = shrunk;
        }
        return text;
    }

private:
    // Once one allocation fails every later grow fails too, so nothing is written after a gap in
    // the text.
    bool grow(size_t capacity)
    {
        if (failed_)
            return false;
        char *moved = static_cast<char *>(std::realloc(data_, capacity));
        if (!moved) {
            failed_ = true;
            return false;
        }
        data_ = moved;
        capacity_ = capacity;
        return true;
    }
    char *data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
    bool failed_ = false;
};

// Writes c as 1 to 4 UTF-8 bytes. Its callers pass values from nextChar, which are allowed XML
// characters, so c stays within U+10FFFF. Example: U+00E9 gives 0xC3 0xA9.
void putCodePoint(TextOut *out, uint32_t c)
{
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Next character of text at *i: a UTF-8 sequence, else one byte taken as Latin-1 (firmware
// texts are single-byte); characters XML cannot carry become U+FFFD.
uint32_t nextChar(const unsigned char *p, size_t n, size_t *i)
{
    uint32_t c;
    size_t len = utf8Sequence(p + *i, n - *i, &c);
    // Example: a lone 0xE9 is no UTF-8 sequence, so it becomes U+00E9 and is written as two bytes;
    // a control byte such as 0x01 becomes U+FFFD.
    if (len == 0) {
        c = p[*i];
        len = 1;
    }
    *i += len;
    return allowedChar(c) ? c : 0xFFFD;
}

// The text's characters as UTF-8, without escapes.
void putUtf8(TextOut *out, const char *text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    // n comes from strlen, so a NUL byte never reaches nextChar.
    size_t n = std::strlen(text);
    for (size_t i = 0; i < n;)
        putCodePoint(out, nextChar(p, n, &i));
}

// Printable ASCII that stands for itself in text and attribute values alike.
bool plainChar(unsigned char b)
{
    // The apostrophe counts as plain because attribute values are always written in double quotes.
    return b >= 0x20 && b < 0x80 && b != '&' && b != '<' && b != '>' && b != '"';
}

// Escaped character data, made UTF-8 as putUtf8 does.
void putEscaped(TextOut *out, const char *text, bool attribute)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t n = std::strlen(text);
    for (size_t i = 0; i < n;) {
        // A run of plain bytes is copied with one append; anything else (markup characters,
        // controls, bytes from 0x80 up) goes through nextChar one character at a time.
        size_t run = i;
        while (run < n && plainChar(p[run]))
            ++run;
        if (run > i) {
            out->append(text + i, run - i);
            i = run;
            continue;
        }
        uint32_t c = nextChar(p, n, &i);
        switch (c) {
        // '>' is escaped in text too, so the sequence "]]>" never appears in character data.
        case '&': *out += "&amp;"; break;
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        // A raw carriage return would become a line feed through the parser's line-end handling,
        // so it is written as a reference in text and attributes alike.
        case '\r': *out += "&#13;"; break;
        case '"': *out += attribute ? "&quot;" : "\""; break;
        // In attribute values the parser turns raw tabs and line feeds into spaces, so they are
        // written as references there; in text they survive unchanged.
        case '\t': *out += attribute ? "&#9;" : "\t"; break;
        case '\n': *out += attribute ? "&#10;" : "\n"; break;
        default: putCodePoint(out, c);
        }
    }
}

// Accepts a name that is not empty, does not start with a digit, '-' or '.', holds no space,
// control or punctuation that ends or breaks a tag, and is well-formed UTF-8. Other non-ASCII
// characters pass without a check against XML's name classes.
bool validName(const char *name)
{
    if (!name || !*name)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(name);
    if ((p[0] >= '0' && p[0] <= '9') || p[0] == '-' || p[0] == '.')
        return false;
    size_t n = std::strlen(name);
    for (size_t i = 0; i < n;) {
        if (p[i] > 0x20 && p[i] < 0x7F && (std::isalnum(p[i]) || p[i] == '_' || p[i] == '-' || p[i] == '.' || p[i] == ':')) {
            ++i; // the usual name characters, none of them forbidden
            continue;
        }
        uint32_t c;
        size_t len = utf8Sequence(p + i, n - i, &c);
        // Only ASCII characters can be among the forbidden ones (a wider code point would be
        // cut to its low byte by strchr).
        if (len == 0 || c <= 0x20 || c == 0x7F ||
            (c < 0x80 && std::strchr("<>&\"'=/!?;,()[]{}`\\$%*+@^|~#", static_cast<int>(c))))
            return false;
        i += len;
    }
    return true;
}

// Appends node and its subtree to out. Returns false for a node type other than element, text or
// CDATA, or for an element or attribute name validName rejects; writeXMLEnhancedForBf then returns
// NULL instead of a partial text.
bool writeNode(TextOut *out, const XmlNode *node, bool indent, int depth)
{
    switch (node->nodeType) {
    case XML_NODE_TEXT:
        putEscaped(out, node->nodeValue ? node->nodeValue : "", false);
        return true;
    case XML_NODE_CDATA: {
        // "]]>" cannot stay inside one section: it is split over two.
        std::string text = node->nodeValue ? node->nodeValue : "";
        *out += "<![CDATA[";
        // Trace for "a]]>b": at is 1, "a]]" is written and the section closed and reopened, and
        // erase leaves ">b", giving <![CDATA[a]]]]><![CDATA[>b]]>. Parsed back, the two sections
        // are joined again by convert.
        for (size_t at; (at = text.find("]]>")) != std::string::npos; text.erase(0, at + 2)) {
            // Contents go through putUtf8, not putEscaped, since references are not recognized
            // inside CDATA.
            putUtf8(out, text.substr(0, at + 2).c_str());
            *out += "]]><![CDATA[";
        }
        putUtf8(out, text.c_str());
        *out += "]]>";
        return true;
    }
    case XML_NODE_ELEMENT:
        break;
    default:
        return false;
    }
    if (!validName(node->nodeName))
        return false;
    *out += '<';
    *out += node->nodeName;
    for (const XmlAttribute *a = node->attributes; a; a = a->nextSibling) {
        if (!validName(a->name))
            return false;
        *out += ' ';
        *out += a->name;
        *out += "=\"";
        putEscaped(out, a->value ? a->value : "", true);
        *out += '"';
    }
    // A childless element is written self-closed.
    if (!node->firstChild) {
        *out += "/>";
        return true;
    }
    *out += '>';
    // Line breaks and indentation are added only when every child is an element, because
    // whitespace inserted among text would change that text when read back.
    bool elementsOnly = true;
    for (const XmlNode *c = node->firstChild; c; c = c->nextSibling)
        elementsOnly = elementsOnly && c->nodeType == XML_NODE_ELEMENT;
    bool breakLines = indent && elementsOnly;
    for (const XmlNode *c = node->firstChild; c; c = c->nextSibling) {
        if (breakLines) {
            *out += '\n';
            // Children sit two spaces per level deeper than their parent: under the root (depth 0)
            // they start on new lines indented by two spaces, and the end tag returns to column 0.
            out->append(static_cast<size_t>(2 * (depth + 1)), ' ');
        }
        if (!writeNode(out, c, indent, depth + 1))
            return false;
    }
    if (breakLines) {
        *out += '\n';
        out->append(static_cast<size_t>(2 * depth), ' ');
    }
    *out += "</";
    *out += node->nodeName;
    *out += '>';
    return true;
}

// ---- parser ----

struct ParserContext {
    // errorText takes the caller's bytes except the eight used by the two counters, so the struct
    // fills kXmlParserContextSize exactly; the static_assert catches any padding that would
    // overrun it.
    char errorText[kXmlParserContextSize - 8];
    int32_t failed;
    int32_t line;
};
static_assert(sizeof(ParserContext) <= kXmlParserContextSize, "fits the caller's context");

// snprintf cuts the message to fit errorText, and trailing line feeds and spaces are removed so
// the text reads as one line. A line of 0 or less means none is known and it is left out of the
// text.
void setError(void *context, const char *text, int line)
{
    auto *ctx = static_cast<ParserContext *>(context);
    if (line > 0)
        std::snprintf(ctx->errorText, sizeof ctx->errorText, "line %d: %s", line, text);
    else
        std::snprintf(ctx->errorText, sizeof ctx->errorText, "%s", text);
    size_t len = std::strlen(ctx->errorText);
    while (len > 0 && (ctx->errorText[len - 1] == '\n' || ctx->errorText[len - 1] == ' '))
        ctx->errorText[--len] = 0;
    ctx->failed = 1;
    ctx->line = line;
}

// An empty string counts as blank.
bool blank(const char *s)
{
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r')
            return false;
    return true;
}

// Rebuilds the prefixed name libxml2 keeps split: prefix "p" and name "b" give "p:b", and no
// prefix gives the bare name.
std::string qualifiedName(const xmlChar *prefix, const xmlChar *name)
{
    std::string s;
    if (prefix) {
        s = reinterpret_cast<const char *>(prefix);
        s += ':';
    }
    s += reinterpret_cast<const char *>(name);
    return s;
}

// Copies the libxml2 element into our model; NULL when memory runs out.
XmlNode *convert(xmlDocPtr doc, xmlNodePtr src)
{
    // Namespace declarations are kept as xmlns attributes, so the written document declares its
    // prefixes again.
    XmlNode *e = createElement(qualifiedName(src->ns ? src->ns->prefix : nullptr, src->name).c_str());
    if (!e)
        return nullptr;
    bool ok = true;
    for (xmlNsPtr ns = src->nsDef; ns && ok; ns = ns->next) {
        std::string name = ns->prefix ? "xmlns:" + std::string(reinterpret_cast<const char *>(ns->prefix)) : "xmlns";
        ok = setAttribute(e, name.c_str(), reinterpret_cast<const char *>(ns->href)) == 0;
    }
    for (xmlAttrPtr a = src->properties; a && ok; a = a->next) {
        // The 1 substitutes references inline, so the attribute holds the plain value and the
        // writer escapes it afresh.
        xmlChar *value = xmlNodeListGetString(doc, a->children, 1);
        ok = setAttribute(e, qualifiedName(a->ns ? a->ns->prefix : nullptr, a->name).c_str(),
                          value ? reinterpret_cast<const char *>(value) : "") == 0;
        xmlFree(value);
    }
    // Blank text is dropped only when the element also has element children; an element holding
    // only whitespace keeps it as its text.
    bool hasElement = false;
    for (xmlNodePtr c = src->children; c; c = c->next)
        hasElement = hasElement || c->type == XML_ELEMENT_NODE;
    // Other node kinds, such as comments, processing instructions and entity references, produce
    // no child and are left out.
    for (xmlNodePtr c = src->children; c && ok; c = c->next) {
        XmlNode *child = nullptr;
        const char *content = reinterpret_cast<const char *>(c->content);
        if (c->type == XML_ELEMENT_NODE) {
            child = convert(doc, c);
            ok = child != nullptr;
        } else if (c->type == XML_TEXT_NODE) {
            // Indentation between elements is not content.
            if (hasElement && blank(content ? content : ""))
                continue;
            child = newNode(XML_NODE_TEXT, "#text", content ? content : "");
            ok = child != nullptr;
        } else if (c->type == XML_CDATA_SECTION_NODE) {
            child = newNode(XML_NODE_CDATA, "#cdata-section", content ? content : "");
            ok = child != nullptr;
        }
        // getElementText reads only the first child, so joining keeps the whole value available to
        // it.
        if (child && e->lastChild && child->nodeType != XML_NODE_ELEMENT && e->lastChild->nodeType == child->nodeType) {
            // A split CDATA section (or text around a skipped node) is one value again.
            std::string joined = std::string(e->lastChild->nodeValue) + child->nodeValue;
            char *merged = strdup(joined.c_str());
            ok = merged != nullptr;
            if (merged) {
                std::free(e->lastChild->nodeValue);
                e->lastChild->nodeValue = merged;
            }
            // The joined child was never linked, so freeing it touches no list.
            freeXMLNode(child);
        } else if (child) {
            linkLast(e, child);
        }
    }
    // The partly built element has no parent yet and is freed with everything converted so far.
    if (!ok) {
        freeXMLNode(e);
        return nullptr;
    }
    return e;
}

} // namespace

XmlDocument *createXMLDoc(void)
{
    // calloc gives a document whose root is NULL.
    return static_cast<XmlDocument *>(std::calloc(1, sizeof(XmlDocument)));
}

XmlNode *createElement(const char *name)
{
    if (!name)
        return nullptr;
    return newNode(XML_NODE_ELEMENT, name, nullptr);
}

// A NULL text gives an empty value, so nodeValue is never NULL for the text kinds.
XmlNode *createTextNode(uint32_t type, const char *text)
{
    if (type == XML_NODE_TEXT)
        return newNode(type, "#text", text ? text : "");
    if (type == XML_NODE_CDATA)
        return newNode(type, "#cdata-section", text ? text : "");
    return nullptr;
}

// Detaching before the old root is freed matters when element sits inside the old root: freeing
// first would free element with it. Passing the current root, a NULL or a non-element changes
// nothing.
void setDocumentElement(XmlDocument *doc, XmlNode *element)
{
    if (!doc || !element || element == doc->root || element->nodeType != XML_NODE_ELEMENT)
        return;
    detach(element);
    if (doc->root)
        freeXMLNode(doc->root);
    doc->root = element;
    element->ownerDocument = doc;
}

// Returns 1 for a NULL or non-element target, a NULL name or a memory failure. The value is copied
// before the search, so a replacement cannot fail after the old value is gone. A new attribute
// goes last, which is the order the writer emits.
int setAttribute(XmlNode *element, const char *name, const char *value)
{
    if (!element || element->nodeType != XML_NODE_ELEMENT || !name)
        return 1;
    char *copy = dupText(value);
    if (!copy)
        return 1;
    XmlAttribute **link = &element->attributes;
    for (; *link; link = &(*link)->nextSibling) {
        if (std::strcmp((*link)->name, name) == 0) {
            std::free((*link)->value);
            (*link)->value = copy;
            return 0;
        }
    }
    auto *a = static_cast<XmlAttribute *>(std::calloc(1, sizeof(XmlAttribute)));
    if (!a || !(a->name = strdup(name))) {
        std::free(a);
        std::free(copy);
        return 1;
    }
    a->value = copy;
    *link = a;
    return 0;
}

int appendChild(XmlNode *parent, XmlNode *child)
{
    // Text and CDATA nodes cannot take children, and the ancestor check keeps the tree free of
    // cycles.
    if (!parent || !child || parent->nodeType != XML_NODE_ELEMENT || isAncestorOrSelf(child, parent))
        return 1;
    // A child from another tree or document is moved, not copied; if it was a document's root,
    // that document is left without one.
    detach(child);
    linkLast(parent, child);
    return 0;
}

int appendTextChild(XmlNode *parent, const char *name, const char *text)
{
    if (!parent || parent->nodeType != XML_NODE_ELEMENT)
        return 1;
    // The name is not checked here, only when the document is written.
    XmlNode *e = textElement(name, text);
    if (!e)
        return 1;
    linkLast(parent, e);
    return 0;
}

int appendIntegerChild(XmlNode *parent, const char *name, long long n)
{
    // 32 bytes hold any long long; the longest, -9223372036854775808, has 20 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%lld", n);
    return appendTextChild(parent, name, text);
}

int insertTextChild(XmlNode *parent, const char *name, const char *text)
{
    if (!parent || parent->nodeType != XML_NODE_ELEMENT)
        return 1;
    XmlNode *e = textElement(name, text);
    if (!e)
        return 1;
    linkFirst(parent, e);
    return 0;
}

// The copy stands alone: calloc leaves its parent, sibling and document links NULL, and a NULL
// attribute value becomes "" through setAttribute.
XmlNode *cloneNode(const XmlNode *node)
{
    if (!node)
        return nullptr;
    XmlNode *copy = newNode(node->nodeType, node->nodeName, node->nodeValue);
    if (!copy)
        return nullptr;
    bool ok = true;
    for (const XmlAttribute *a = node->attributes; a && ok; a = a->nextSibling)
        ok = setAttribute(copy, a->name, a->value) == 0;
    for (const XmlNode *c = node->firstChild; c && ok; c = c->nextSibling) {
        XmlNode *child = cloneNode(c);
        ok = child != nullptr;
        if (child)
            linkLast(copy, child);
    }
    if (!ok) {
        // The partial copy was never linked, so releaseTree suffices.
        releaseTree(copy);
        return nullptr;
    }
    return copy;
}

void removeNode(XmlNode *node)
{
    freeXMLNode(node);
}

XmlNode *findXmlNode(XmlNode *node, const char *name)
{
    std::vector<XmlNode *> found;
    // firstOnly stops the walk at the first match, so the vector holds at most one node.
    collect(node, [&](XmlNode *n) { return named(n, name); }, &found, true);
    return found.empty() ? nullptr : found[0];
}

const char *getElementText(const XmlNode *element)
{
    // When the first child is an element its value is NULL, so text that follows a child element
    // is not reported.
    if (!element || !element->firstChild)
        return nullptr;
    return element->firstChild->nodeValue;
}

XmlNode *findXmlNodeWithChild(XmlNode *node, const char *name, const char *child, const char *text)
{
    std::vector<XmlNode *> found;
    collect(node,
            [&](XmlNode *n) {
                if (!named(n, name))
                    return false;
                // Only direct children are tested; a NULL child name or NULL text matches nothing.
                for (XmlNode *c = n->firstChild; c; c = c->nextSibling) {
                    const char *t = getElementText(c);
                    if (c->nodeType == XML_NODE_ELEMENT && named(c, child) && text && t && std::strcmp(t, text) == 0)
                        return true;
                }
                return false;
            },
            &found, true);
    return found.empty() ? nullptr : found[0];
}

XmlNode **getElementsByLocalName(XmlNode *node, const char *localName)
{
    std::vector<XmlNode *> found;
    // collect offers only elements, so the localName test never sees text nodes.
    collect(node, [&](XmlNode *n) { return localName && std::strcmp(n->localName, localName) == 0; }, &found, false);
    // calloc zero-fills, so the slot after the last match is the terminator; with no match the
    // array holds only NULL.
    auto *list = static_cast<XmlNode **>(std::calloc(found.size() + 1, sizeof(XmlNode *)));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < found.size(); ++i)
        list[i] = found[i];
    return list;
}

// The matches are gathered in full when the search starts; next is the index of the next one to
// hand out.
struct XmlSearch {
    std::vector<XmlNode *> matches;
    size_t next;
};

XmlFindHandle utFindFirstXmlNode(XmlNode *node, const char *name, XmlNode **found)
{
    if (found)
        *found = nullptr;
    // next starts at 1 because the first match is returned at once.
    auto *s = new (std::nothrow) XmlSearch{{}, 1};
    if (!s)
        return nullptr;
    collect(node, [&](XmlNode *n) { return named(n, name); }, &s->matches, false);
    if (s->matches.empty()) {
        delete s;
        return nullptr;
    }
    if (found)
        *found = s->matches[0];
    return s;
}

int utFindNextXmlNode(XmlFindHandle handle, XmlNode **found)
{
    if (found)
        *found = nullptr;
    // A NULL handle, as returned when nothing matched, reports no more matches.
    if (!handle || handle->next >= handle->matches.size())
        return 0;
    if (found)
        *found = handle->matches[handle->next];
    ++handle->next;
    return 1;
}

void utFindClose(XmlFindHandle handle)
{
    // Deleting NULL does nothing, so a handle from a search without matches may be closed too.
    delete handle;
}

XmlNode *utFindChildNode(XmlNode *node, const char *name)
{
    // Only direct children are tested, unlike findXmlNode.
    for (XmlNode *c = node ? node->firstChild : nullptr; c; c = c->nextSibling)
        if (c->nodeType == XML_NODE_ELEMENT && named(c, name))
            return c;
    return nullptr;
}

XmlDocument *parseText(void *context, const char *text)
{
    if (!context)
        return nullptr;
    // Clearing the context first makes getErrorText give an empty string after a success, never a
    // message from an earlier call.
    std::memset(context, 0, sizeof(ParserContext));
    if (!text) {
        setError(context, "no text to parse", 0);
        return nullptr;
    }
    size_t len = std::strlen(text);
    // xmlCtxtReadMemory takes the length as an int.
    if (len > static_cast<size_t>(INT32_MAX)) {
        setError(context, "text too long", 0);
        return nullptr;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        setError(context, "out of memory", 0);
        return nullptr;
    }
    // No network, no external entities or DTDs, no messages on stderr.
    xmlDocPtr parsed = xmlCtxtReadMemory(ctxt, text, static_cast<int>(len), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    XmlDocument *doc = nullptr;
    if (!parsed) {
        const xmlError *err = xmlCtxtGetLastError(ctxt);
        setError(context, err && err->message ? err->message : "not well-formed", err ? err->line : 0);
    } else if (!xmlDocGetRootElement(parsed)) {
        setError(context, "no root element", 0);
    } else if (!(doc = createXMLDoc())) {
        setError(context, "out of memory", 0);
    } else {
        XmlNode *root = convert(parsed, xmlDocGetRootElement(parsed));
        if (!root) {
            setError(context, "out of memory", 0);
            freeXMLDoc(doc);
            doc = nullptr;
        } else {
            setDocumentElement(doc, root);
        }
    }
    // The model holds its own copies of every string, so libxml2's tree is freed on every path.
    if (parsed)
        xmlFreeDoc(parsed);
    xmlFreeParserCtxt(ctxt);
    return doc;
}

const char *getErrorText(const void *context)
{
    // A NULL context gives an empty string rather than NULL.
    if (!context)
        return "";
    return static_cast<const ParserContext *>(context)->errorText;
}

char *writeXMLEnhancedForBf(void *work, const XmlDocument *doc, const char *encoding, int noDeclaration, int indent)
{
    if (!work || !doc)
        return nullptr;
    // A NULL encoding means UTF-8; any other name is refused.
    if (encoding && strcasecmp(encoding, "UTF-8") != 0)
        return nullptr; // the only encoding written
    // Shared by every call and thread. Each buffer starts an eighth above the last text's size, so
    // 8000 bytes give 9000 and a document that grew a little still fits; the first call starts at
    // 256.
    static std::atomic<size_t> lastSize{0};
    TextOut out(lastSize.load() + lastSize.load() / 8);
    if (!out.ok())
        return nullptr;
    if (!noDeclaration)
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (doc->root) {
        // On a failed write out's destructor frees the buffer.
        if (!writeNode(&out, doc->root, indent != 0, 0))
            return nullptr;
        out += '\n';
    }
    lastSize = out.size();
    return out.release();
}

void freeXMLDoc(XmlDocument *doc)
{
    if (!doc)
        return;
    if (doc->root)
        releaseTree(doc->root);
    std::free(doc);
}

void freeXMLNode(XmlNode *node)
{
    if (!node)
        return;
    // Detaching first keeps the parent's list and the document's root from pointing at freed
    // memory.
    detach(node);
    releaseTree(node);
}
