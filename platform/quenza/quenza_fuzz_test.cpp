// The parser and writer under AddressSanitizer with mutated documents: no crash, no leak, and
// whatever parses writes out as text that parses back to the same tree.
#include "quenza.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

// Writes with the declaration and indentation on; "(null)" marks a failed write so it can be
// compared and printed like a text.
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
    // One seed is plain with an escaped ampersand, one has namespaces, a character reference,
    // CDATA, a comment and non-ASCII text, and one has non-ASCII names.
    const std::string seeds[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CorvistaRaidStorageDeviceTree Version=\"2\"><System>"
        "<Name>srv &amp; co</Name><Adapter Nr=\"0\"><Status>Failed</Status><ControllerFamily>MR</ControllerFamily>"
        "</Adapter></System></CorvistaRaidStorageDeviceTree>\n",
        "<a xmlns:p=\"urn:p\"><p:b k='v&#10;'><![CDATA[x]]>y]]></p:b><!-- c --><c>\xC3\xA4</c></a>",
        // Names with code points above U+00FF (U+0100, U+4E24, U+013C).
        "<\xC4\x80" "a \xE4\xB8\xA4=\"1\"><\xC4\xBC>t</\xC4\xBC></\xC4\x80" "a>",
    };
    const char pieces[][12] = {"<", ">", "&", "&amp;", "\"", "'", "</", "/>", "]]>", "<![CDATA[", "&#", ";", "=",
                               "\xC3", "\xA4", "\x00", "\xFF", "<!--", "-->", "<?", "?>", " ", "\n", "a"};
    // A fixed seed makes every run mutate the same way, so a failing document comes back on a
    // rerun.
    std::mt19937 rng(20261212);
    int parsed = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text = seeds[round % 3];
        int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = rng() % text.size();
            // Seven choices: cut up to eight bytes, insert a piece, replace a byte or truncate,
            // while the other three repeat a stretch of up to 24 bytes taken from elsewhere. A
            // byte set to 0 ends the text parseText sees at that point.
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
            // Every failed parse must leave a message.
            ASSERT_STRNE(getErrorText(context), "") << text;
            continue;
        }
        ++parsed;
        std::string out = write(doc);
        ASSERT_NE(out, "(null)") << text;
        // The written text must parse again and write back identically, so after one round writing
        // is a fixed point.
        XmlDocument *back = parseText(context, out.c_str());
        ASSERT_NE(back, nullptr) << getErrorText(context) << "\n" << out;
        EXPECT_EQ(write(back), out);
        freeXMLDoc(back);
        freeXMLDoc(doc);
    }
    std::printf("%d of 4000 mutated documents parsed\n", parsed);
    // Guards against mutations that break every document, which would leave the round trip
    // untested.
    EXPECT_GT(parsed, 40) << "the mutations must leave some documents well-formed";
}

// A code point whose low byte is one of the characters a name may not hold is still a name
// character: a parsed document with such names is written back.
TEST(XmlFuzz, NamesWithWideCodePointsAreWrittenBack)
{
    const std::string forbidden = "<>&\"'=/!?;,()[]{}`\\$%*+@^|~#";
    for (uint32_t high : {0x100u, 0x4E00u}) {
        for (char ch : forbidden) {
            // Adding 0x100 or 0x4E00 keeps the forbidden character as low byte: '<' gives U+013C,
            // written as 0xC4 0xBC, while from 0x4E00 up three bytes are needed.
            uint32_t cp = high + static_cast<unsigned char>(ch);
            std::string name;
            if (cp < 0x800) {
                name += static_cast<char>(0xC0 | (cp >> 6));
            } else {
                name += static_cast<char>(0xE0 | (cp >> 12));
                name += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            }
            name += static_cast<char>(0x80 | (cp & 0x3F));
            // The character appears in both an element and an attribute name, so both validName
            // checks in writeNode meet it.
            std::string text = "<r><x" + name + " a" + name + "=\"v\">t</x" + name + "></r>";
            char context[kXmlParserContextSize] = {};
            XmlDocument *doc = parseText(context, text.c_str());
            ASSERT_NE(doc, nullptr) << std::hex << cp << " " << getErrorText(context);
            EXPECT_NE(write(doc).find("<x" + name + " a" + name + "=\"v\">t</x" + name + ">"), std::string::npos)
                << std::hex << cp;
            freeXMLDoc(doc);
        }
    }
}

} // namespace
