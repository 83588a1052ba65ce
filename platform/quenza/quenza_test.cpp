// The XML library: model operations, search, writer, escaping, parser and round trips.
#include "quenza.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Deleter for Doc, so every document a test creates is released with freeXMLDoc, even when an
// ASSERT ends the test early.
struct DocFree {
    void operator()(XmlDocument *d) const { freeXMLDoc(d); }
};
using Doc = std::unique_ptr<XmlDocument, DocFree>;

// Writes through a zeroed writer work area and copies the heap text the writer returns before
// freeing it with std::free. A NULL result becomes the marker "(null)", which the refusal tests
// compare against. The defaults give compact text with no declaration.
std::string serialise(const XmlDocument *doc, int noDeclaration = 1, int indent = 0)
{
    char work[kXmlWriterWorkSize] = {};
    char *text = writeXMLEnhancedForBf(work, doc, "UTF-8", noDeclaration, indent);
    if (!text)
        return "(null)";
    std::string s = text;
    std::free(text);
    return s;
}

// The error text is read from the same parser context after parseText, so it has to be copied out
// here, before the context goes out of scope. The returned Doc is empty when parsing failed.
Doc parse(const std::string &text, std::string *error = nullptr)
{
    char context[kXmlParserContextSize] = {};
    Doc doc(parseText(context, text.c_str()));
    if (error)
        *error = getErrorText(context);
    return doc;
}

// Compact text of a parsed document (no declaration, no indentation).
std::string reparsed(const std::string &text)
{
    Doc doc = parse(text);
    // The failure marker cannot equal any serialised document, so a parse failure never matches an
    // expected text.
    return doc ? serialise(doc.get()) : "(parse failed)";
}

// <a><b>1</b><c><b>2</b><d:b>3</d:b></c><b>4</b></a>
Doc sample()
{
    Doc doc(createXMLDoc());
    XmlNode *a = createElement("a");
    setDocumentElement(doc.get(), a);
    appendTextChild(a, "b", "1");
    XmlNode *c = createElement("c");
    appendChild(a, c);
    appendTextChild(c, "b", "2");
    // The prefixed name "d:b" has the local name "b". Local-name searches find it, but searches by
    // the full name "b" pass over it.
    appendTextChild(c, "d:b", "3");
    appendTextChild(a, "b", "4");
    return doc;
}

// Each case builds on a fresh document element r and compares the compact text. The text also
// shows side effects: a call that is refused must leave the tree exactly as the expected output
// shows.
TEST(XmlModel, BuildingOperationsShapeTheTree)
{
    struct Case {
        const char *what;
        void (*build)(XmlNode *root);
        const char *expected;
    };
    const Case cases[] = {
        {"nothing", [](XmlNode *) {}, "<r/>\n"},
        {"attributes keep order, a second set replaces",
         [](XmlNode *r) {
             setAttribute(r, "Version", "1");
             setAttribute(r, "Nr", "0");
             // Setting Version a second time replaces its value where it stands, so Version stays
             // before Nr.
             setAttribute(r, "Version", "2");
         },
         "<r Version=\"2\" Nr=\"0\"/>\n"},
        {"appendChild adds last",
         [](XmlNode *r) {
             appendChild(r, createElement("x"));
             appendChild(r, createElement("y"));
         },
         "<r><x/><y/></r>\n"},
        {"appendChild moves a child from elsewhere",
         [](XmlNode *r) {
             XmlNode *x = createElement("x");
             XmlNode *y = createElement("y");
             appendChild(r, x);
             appendChild(r, y);
             // x is already a child of r. Appending it to y detaches it from r first, so r keeps
             // only y.
             appendChild(y, x);
         },
         "<r><y><x/></y></r>\n"},
        {"appendChild refuses a cycle",
         [](XmlNode *r) {
             XmlNode *x = createElement("x");
             appendChild(r, x);
             // Putting r under its own child, or x under itself, would form a cycle. Both calls
             // return nonzero, and the tree stays <r><x/></r>.
             EXPECT_NE(appendChild(x, r), 0);
             EXPECT_NE(appendChild(x, x), 0);
         },
         "<r><x/></r>\n"},
        {"text and integer children",
         [](XmlNode *r) {
             EXPECT_EQ(appendTextChild(r, "Status", "Failed"), 0);
             EXPECT_EQ(appendIntegerChild(r, "Count", -42), 0);
             // This value needs more than 32 bits, so it shows that integer children are written
             // with 64-bit precision.
             EXPECT_EQ(appendIntegerChild(r, "Big", 18446744073709551LL), 0);
             // An empty text and a NULL text both give an element with no content, written as a
             // self-closing tag.
             EXPECT_EQ(appendTextChild(r, "Empty", ""), 0);
             EXPECT_EQ(appendTextChild(r, "None", nullptr), 0);
         },
         "<r><Status>Failed</Status><Count>-42</Count><Big>18446744073709551</Big><Empty/><None/></r>\n"},
        {"insertTextChild adds the element",
         [](XmlNode *r) {
             appendTextChild(r, "b", "2");
             // insertTextChild puts the new element before the existing b, where appendTextChild
             // would put it after.
             EXPECT_EQ(insertTextChild(r, "a", "1"), 0);
         },
         "<r><a>1</a><b>2</b></r>\n"},
        {"bad arguments change nothing",
         [](XmlNode *r) {
             EXPECT_NE(appendTextChild(nullptr, "x", "1"), 0);
             EXPECT_NE(appendTextChild(r, nullptr, "1"), 0);
             EXPECT_NE(appendChild(r, nullptr), 0);
             EXPECT_NE(setAttribute(r, nullptr, "v"), 0);
             // A text node cannot take element children. t is never attached, so the test releases
             // it itself.
             XmlNode *t = createTextNode(XML_NODE_TEXT, "t");
             EXPECT_NE(appendTextChild(t, "x", "1"), 0);
             freeXMLNode(t);
         },
         "<r/>\n"},
        {"removeNode detaches and releases",
         [](XmlNode *r) {
             appendTextChild(r, "a", "1");
             appendTextChild(r, "b", "2");
             appendTextChild(r, "c", "3");
             // removeNode unlinks and releases b and c, so the later append of d follows a
             // directly.
             removeNode(utFindChildNode(r, "b"));
             removeNode(utFindChildNode(r, "c"));
             appendTextChild(r, "d", "4");
         },
         "<r><a>1</a><d>4</d></r>\n"},
        {"a clone is deep and unattached",
         [](XmlNode *r) {
             XmlNode *a = createElement("a");
             setAttribute(a, "k", "v");
             appendTextChild(a, "t", "x");
             appendChild(r, a);
             XmlNode *copy = cloneNode(a);
             ASSERT_NE(copy, nullptr);
             // A clone comes back with no parent or sibling links. Changing a's attribute
             // afterwards leaves the copy's k="v", so the attributes were copied rather than
             // shared.
             EXPECT_EQ(copy->parent, nullptr);
             EXPECT_EQ(copy->nextSibling, nullptr);
             setAttribute(a, "k", "changed");
             appendChild(r, copy);
         },
         "<r><a k=\"changed\"><t>x</t></a><a k=\"v\"><t>x</t></a></r>\n"},
    };
    // Each case gets its own document, so no case sees what another case built.
    for (const Case &c : cases) {
        Doc doc(createXMLDoc());
        XmlNode *r = createElement("r");
        setDocumentElement(doc.get(), r);
        c.build(r);
        EXPECT_EQ(serialise(doc.get()), c.expected) << c.what;
    }
}

TEST(XmlModel, NodeFieldsAreThoseCallersRead)
{
    Doc doc = sample();
    XmlNode *a = doc->root;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->nodeType, XML_NODE_ELEMENT);
    EXPECT_STREQ(a->nodeName, "a");
    // An element carries no nodeValue of its own. Its text lives in a child text node, which is
    // what getElementText reads.
    EXPECT_EQ(a->nodeValue, nullptr);
    XmlNode *b = a->firstChild;
    EXPECT_STREQ(b->nodeName, "b");
    EXPECT_EQ(b->firstChild->nodeType, XML_NODE_TEXT);
    EXPECT_STREQ(b->firstChild->nodeValue, "1");
    EXPECT_STREQ(getElementText(b), "1");
    XmlNode *prefixed = findXmlNode(a, "d:b");
    ASSERT_NE(prefixed, nullptr);
    EXPECT_STREQ(prefixed->localName, "b");
    setAttribute(a, "x", "1");
    setAttribute(a, "y", "2");
    ASSERT_NE(a->attributes, nullptr);
    // Attributes form a singly linked list in the order they were set, ending with a NULL
    // nextSibling.
    EXPECT_STREQ(a->attributes->name, "x");
    EXPECT_STREQ(a->attributes->nextSibling->value, "2");
    EXPECT_EQ(a->attributes->nextSibling->nextSibling, nullptr);
    // A new document element replaces (and releases) the old one.
    setDocumentElement(doc.get(), createElement("z"));
    EXPECT_STREQ(doc->root->nodeName, "z");
    // Removing the document element clears doc->root. An empty document then serialises to an
    // empty string, not to the "(null)" failure marker.
    removeNode(doc->root);
    EXPECT_EQ(doc->root, nullptr);
    EXPECT_EQ(serialise(doc.get()), "");
}

TEST(XmlSearch, FindOperationsFollowDocumentOrder)
{
    Doc doc = sample();
    XmlNode *a = doc->root;
    XmlNode *c = utFindChildNode(a, "c");
    ASSERT_NE(c, nullptr);
    struct Case {
        const char *what;
        XmlNode *got;
        const char *text; // text of the node found, NULL for none
    };
    const Case cases[] = {
        {"findXmlNode: first in document order", findXmlNode(a, "b"), "1"},
        {"findXmlNode: below the node only", findXmlNode(c, "b"), "2"},
        {"findXmlNode: node itself excluded", findXmlNode(a, "a"), nullptr},
        {"findXmlNode: none", findXmlNode(a, "zz"), nullptr},
        {"findXmlNode: NULL node", findXmlNode(nullptr, "b"), nullptr},
        {"utFindChildNode: direct children only", utFindChildNode(c, "b"), "2"},
        {"utFindChildNode: not a grandchild", utFindChildNode(a, "d:b"), nullptr},
        {"findXmlNodeWithChild: matching child text", findXmlNodeWithChild(a, "c", "b", "2"), "2"},
        {"findXmlNodeWithChild: other text", findXmlNodeWithChild(a, "c", "b", "9"), nullptr},
    };
    for (const Case &k : cases) {
        if (!k.text) {
            EXPECT_EQ(k.got, nullptr) << k.what;
            continue;
        }
        ASSERT_NE(k.got, nullptr) << k.what;
        // findXmlNodeWithChild returns the matching c itself, so the text compared is that of its
        // first child, the b holding "2".
        const XmlNode *shown = k.got->nodeName == std::string("c") ? k.got->firstChild : k.got;
        EXPECT_STREQ(getElementText(shown), k.text) << k.what;
    }

    // The result is a NULL-terminated heap array that the caller frees with std::free. Matching by
    // local name includes d:b, which gives the texts 1, 2, 3, 4.
    XmlNode **byLocal = getElementsByLocalName(a, "b");
    ASSERT_NE(byLocal, nullptr);
    std::vector<std::string> texts;
    for (XmlNode **p = byLocal; *p; ++p)
        texts.push_back(getElementText(*p));
    std::free(byLocal);
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3", "4"}));
    // When nothing matches, an array is still returned, holding only the terminator.
    XmlNode **none = getElementsByLocalName(a, "zz");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[0], nullptr);
    std::free(none);

    XmlNode *found = nullptr;
    // The find handle matches by the full name, so d:b is skipped and the texts are 1, 2, 4. Each
    // call updates found, and the loop ends when utFindNextXmlNode returns 0.
    XmlFindHandle h = utFindFirstXmlNode(a, "b", &found);
    ASSERT_NE(h, nullptr);
    texts.clear();
    for (bool more = true; more; more = utFindNextXmlNode(h, &found) != 0)
        texts.push_back(getElementText(found));
    EXPECT_EQ(found, nullptr);
    utFindClose(h);
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "4"}));
    found = a;
    // A search with no match returns a NULL handle and also clears found, even though found held a
    // node before the call.
    EXPECT_EQ(utFindFirstXmlNode(a, "zz", &found), nullptr);
    EXPECT_EQ(found, nullptr);
    // Closing a NULL handle is accepted.
    utFindClose(nullptr);
}

TEST(XmlWriter, EscapesAndMakesUtf8)
{
    struct Case {
        const char *what;
        std::string text;
        std::string attribute;
        std::string expected;
    };
    // In attribute values the writer escapes <, &, > and the double quote. In text it escapes <, >
    // and &. The apostrophe passes in both, since attributes are double-quoted. Tab, LF and CR are
    // written as character references in attributes, so a parser's normalisation to spaces cannot
    // change them; in text only CR is escaped. A byte that does not begin valid UTF-8 is read as
    // Latin-1 and re-encoded. Control characters XML cannot carry become U+FFFD, while 0x7F passes
    // unchanged.
    const Case cases[] = {
        {"markup characters", "a<b>&c\"d'", "<&>\"'", "<r k=\"&lt;&amp;&gt;&quot;'\"><t>a&lt;b&gt;&amp;c\"d'</t></r>\n"},
        {"white space survives attribute normalisation", "x\ty\nz\rw", "x\ty\nz\rw",
         "<r k=\"x&#9;y&#10;z&#13;w\"><t>x\ty\nz&#13;w</t></r>\n"},
        {"UTF-8 passes unchanged", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC", "\xF0\x9F\x98\x80",
         "<r k=\"\xF0\x9F\x98\x80\"><t>Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC</t></r>\n"},
        {"single bytes of firmware texts are Latin-1", "Disk\xE4", "\xFF", "<r k=\"\xC3\xBF\"><t>Disk\xC3\xA4</t></r>\n"},
        {"overlong and surrogate sequences are not UTF-8", "\xC0\xAF", "\xED\xA0\x80",
         "<r k=\"\xC3\xAD\xC2\xA0\xC2\x80\"><t>\xC3\x80\xC2\xAF</t></r>\n"},
        {"control characters XML cannot carry", std::string("a\x01" "b\x1F"), "\x7F",
         "<r k=\"\x7F\"><t>a\xEF\xBF\xBD" "b\xEF\xBF\xBD</t></r>\n"},
    };
    for (const Case &c : cases) {
        Doc doc(createXMLDoc());
        XmlNode *r = createElement("r");
        setDocumentElement(doc.get(), r);
        setAttribute(r, "k", c.attribute.c_str());
        appendTextChild(r, "t", c.text.c_str());
        // The attribute is set before the text child, so a failure in either case shows up in the
        // same output text.
        std::string out = serialise(doc.get());
        EXPECT_EQ(out, c.expected) << c.what;
        // Whatever went in, the output parses.
        EXPECT_EQ(reparsed(out), out) << c.what;
    }
}

TEST(XmlWriter, DeclarationIndentationAndRefusals)
{
    Doc doc = sample();
    // Passing noDeclaration 0 and indent 1 gives the declaration line and two spaces per nesting
    // level.
    EXPECT_EQ(serialise(doc.get(), 0, 1), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<a>\n  <b>1</b>\n  <c>\n    <b>2</b>\n    <d:b>3</d:b>\n  </c>\n  <b>4</b>\n</a>\n");
    char work[kXmlWriterWorkSize] = {};
    // The writer returns NULL for a NULL work area, a NULL document, and any encoding other than
    // UTF-8.
    EXPECT_EQ(writeXMLEnhancedForBf(nullptr, doc.get(), "UTF-8", 0, 1), nullptr);
    EXPECT_EQ(writeXMLEnhancedForBf(work, nullptr, "UTF-8", 0, 1), nullptr);
    EXPECT_EQ(writeXMLEnhancedForBf(work, doc.get(), "ISO-8859-1", 0, 1), nullptr) << "only UTF-8 is written";
    // Names that cannot be written make the whole text fail rather than break the file.
    for (const char *bad : {"", "a b", "1a", "a<b", "a&b", "a\"b", "a=b"}) {
        Doc d(createXMLDoc());
        setDocumentElement(d.get(), createElement("r"));
        // Whether or not appendTextChild or setAttribute accepts the name, writing the document
        // has to fail as a whole.
        appendTextChild(d->root, bad, "x");
        EXPECT_EQ(serialise(d.get()), "(null)") << "element name '" << bad << "'";
        Doc e(createXMLDoc());
        setDocumentElement(e.get(), createElement("r"));
        setAttribute(e->root, bad, "x");
        EXPECT_EQ(serialise(e.get()), "(null)") << "attribute name '" << bad << "'";
    }
}

TEST(XmlParser, RoundTripKeepsElementsAttributesAndTexts)
{
    Doc doc = sample();
    setAttribute(doc->root, "Version", "2");
    XmlNode *cdata = createElement("raw");
    appendChild(doc->root, cdata);
    // This CDATA value contains the CDATA terminator and markup. After the round trip it must
    // still be a single CDATA node with the same value.
    appendChild(cdata, createTextNode(XML_NODE_CDATA, "x]]>y<z>"));
    // Text made only of white space must survive, and must not be dropped as indentation, in both
    // compact and indented output.
    appendTextChild(doc->root, "blank", "   ");
    // For both layouts, writing, parsing and writing again must give the same text byte for byte.
    for (int indent : {0, 1}) {
        std::string text = serialise(doc.get(), 0, indent);
        Doc back = parse(text);
        ASSERT_NE(back, nullptr) << text;
        EXPECT_EQ(serialise(back.get(), 0, indent), text);
        XmlNode *raw = findXmlNode(back->root, "raw");
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->firstChild->nodeType, XML_NODE_CDATA);
        EXPECT_STREQ(raw->firstChild->nodeValue, "x]]>y<z>");
        EXPECT_EQ(raw->firstChild->nextSibling, nullptr);
        EXPECT_STREQ(getElementText(findXmlNode(back->root, "blank")), "   ");
    }
}

TEST(XmlParser, ReadsForeignDocuments)
{
    struct Case {
        const char *text;
        const char *compact;
    };
    // These cases cover: a declared ISO-8859-1 body converted to UTF-8; comments and processing
    // instructions dropped; character and entity references resolved, then escaped again where
    // needed; namespace declarations and prefixed attributes kept as written; a single-quoted
    // attribute requoted; and CRLF turned into LF.
    const Case cases[] = {
        {"<a/>", "<a/>\n"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE4</a>", "<a>\xC3\xA4</a>\n"},
        {"<!-- c --><a><?pi x?><b>&#x41;&lt;&amp;</b><!-- c --></a>", "<a><b>A&lt;&amp;</b></a>\n"},
        {"<a xmlns=\"urn:x\" xmlns:p=\"urn:p\"><p:b p:k=\"1\"/></a>",
         "<a xmlns=\"urn:x\" xmlns:p=\"urn:p\"><p:b p:k=\"1\"/></a>\n"},
        {"<a k='&quot;'>\r\n</a>", "<a k=\"&quot;\">\n</a>\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reparsed(c.text), c.compact) << c.text;
}

TEST(XmlParser, MalformedInputGivesAnErrorText)
{
    // Each input must fail with a non-empty error text. The inputs are: empty, white space only, a
    // declaration with no element, an unclosed element, a mismatched end tag, crossed end tags, an
    // unquoted attribute, an unknown entity, two document elements, text with no element, and a
    // control character.
    const char *cases[] = {
        "",
        "   ",
        "<?xml version=\"1.0\"?>",
        "<a>",
        "<a></b>",
        "<a><b></a></b>",
        "<a x=1/>",
        "<a>&unknown;</a>",
        "<a/><b/>",
        "text only",
        "<a>\x01</a>",
    };
    for (const char *text : cases) {
        std::string error;
        Doc doc = parse(text, &error);
        EXPECT_EQ(doc, nullptr) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    // A NULL text also fails, and it still leaves an error text in the context.
    char context[kXmlParserContextSize] = {};
    EXPECT_EQ(parseText(context, nullptr), nullptr);
    EXPECT_STRNE(getErrorText(context), "");
    // With a NULL context nothing is parsed, and there is no context to read an error from.
    EXPECT_EQ(parseText(nullptr, "<a/>"), nullptr);
}

} // namespace
