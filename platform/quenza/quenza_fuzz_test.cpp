// The parser and writer under AddressSanitizer with mutated documents: no crash, no leak, and
// whatever parses writes out as text that parses back to the same tree.
#include "quenza.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

std::string write(const XmlDocument *doc)
{
    char work[kXmlWriterWorkSize] = {};
    char *text = writeXMLEnhancedForBf(work, doc, "UTF-8", 0, 1);
    std::string s = text ? text : "(null)";
    std::free(text);
    return s;
}

TEST(XmlFuzz, MutatedDocumentsParseOrFailCleanly)
{
    const std::string seeds[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CorvistaRaidStorageDeviceTree Version=\"2\"><System>"
        "<Name>srv &amp; co</Name><Adapter Nr=\"0\"><Status>Failed</Status><ControllerFamily>MR</ControllerFamily>"
        "</Adapter></System></CorvistaRaidStorageDeviceTree>\n",
        "<a xmlns:p=\"urn:p\"><p:b k='v&#10;'><![CDATA[x]]>y]]></p:b><!-- c --><c>\xC3\xA4</c></a>",
    };
    const char pieces[][12] = {"<", ">", "&", "&amp;", "\"", "'", "</", "/>", "]]>", "<![CDATA[", "&#", ";", "=",
                               "\xC3", "\xA4", "\x00", "\xFF", "<!--", "-->", "<?", "?>", " ", "\n", "a"};
    std::mt19937 rng(20261212);
    int parsed = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text = seeds[round % 2];
        int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = rng() % text.size();
            switch (rng() % 7) {
            case 0: text.erase(at, 1 + rng() % 8); break;
            case 1: text.insert(at, pieces[rng() % (sizeof pieces / sizeof pieces[0])]); break;
            case 2: text[at] = static_cast<char>(rng() % 256); break;
            case 3: text = text.substr(0, at); break;
            default: text.insert(at, text.substr(rng() % text.size(), rng() % 24)); break; // repeat a piece
            }
        }
        char context[kXmlParserContextSize] = {};
        XmlDocument *doc = parseText(context, text.c_str());
        if (!doc) {
            ASSERT_STRNE(getErrorText(context), "") << text;
            continue;
        }
        ++parsed;
        std::string out = write(doc);
        ASSERT_NE(out, "(null)") << text;
        XmlDocument *back = parseText(context, out.c_str());
        ASSERT_NE(back, nullptr) << getErrorText(context) << "\n" << out;
        EXPECT_EQ(write(back), out);
        freeXMLDoc(back);
        freeXMLDoc(doc);
    }
    std::printf("%d of 4000 mutated documents parsed\n", parsed);
    EXPECT_GT(parsed, 40) << "the mutations must leave some documents well-formed";
}

} // namespace
