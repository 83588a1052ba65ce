/*
 * Unit tests for the download helpers' pure logic: the read chunk size for a given length, adding
 * a scheme to a bare URL, building and recognising partial-download file names, deciding when a
 * fetched page is a server error page and what message it yields, and formatting progress and
 * transfer-rate texts. Each test feeds fixed inputs and compares exact outputs, so the
 * expectations spell out how these functions behave.
 */
#include "OmDownload.h"

#include <gtest/gtest.h>

namespace {

using namespace om;

TEST(Download, ChunksSchemesAndPartFiles)
{
    // The expected values show a chunk of a tenth of the length (20000 gives 2000), never below 1
    // (10 and 5 both give 1) and never above 8192.
    EXPECT_EQ(DownloadChunk(10), 1u);
    EXPECT_EQ(DownloadChunk(5), 1u);
    EXPECT_EQ(DownloadChunk(20000), 2000u);
    EXPECT_EQ(DownloadChunk(200000), 8192u);
    EXPECT_EQ(DownloadChunk(UINT32_MAX), 8192u);   // unknown length
    const struct {
        const char *url, *opened;
    } urls[] = {
        {"127.0.0.1/x.exe", "http://127.0.0.1/x.exe"},
        {"HTTP://host/x", "HTTP://host/x"},
        {"https://host/x", "https://host/x"},
        {"ftp://host/x", "ftp://host/x"},
        {"host/a?u=http://b", "http://host/a?u=http://b"},
    };
    for (const auto& u : urls)
        EXPECT_EQ(UrlWithScheme(u.url), u.opened) << u.url;
    // The suffix is the two numbers added with 32-bit wrap-around: 1000 + 0xFFFFFFF0 is 984 modulo
    // 2^32.
    EXPECT_EQ(PartFileName("C:\\t\\p.exe", 1000, 0xFFFFFFF0u), "C:\\t\\p.exe.984");
    // A part file is the product name, a dot and decimal digits only, with the name compared
    // without regard to case. The largest 32-bit value is accepted, while an empty or non-numeric
    // suffix or a longer base name is rejected.
    EXPECT_TRUE(IsPartFileOf("product", "product.123"));
    EXPECT_TRUE(IsPartFileOf("product", "PRODUCT.4294967295"));
    for (const char* other : {"product.original", "product.info", "product.", "product", "product.12a", "productx.1"})
        EXPECT_FALSE(IsPartFileOf("product", other)) << other;
}

TEST(Download, ErrorPages)
{
    const struct {
        const char* page;
        bool error;
    } pages[] = {
        {"<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY>gone</BODY></HTML>", true},
        {"<html><head><title>Moved</title></head></html>", true},
        {"<title>Error 404</title>", true},
        {"<!DOCTYPE HTML><html><head><title>Error response</title>", true},
        {"MZ\x90\0<title>404</title>", true},
        {"plain 404 text", false},
        {"<title>ok</title> 404", false},
        {"", false},
    };
    // strlen stops at the NUL after "MZ\x90". Adding 20 to that entry's length takes in the NUL,
    // the title and the literal's terminating NUL, so the check sees binary bytes before the
    // markup.
    for (const auto& p : pages)
        EXPECT_EQ(IsErrorPage(std::string(p.page, strlen(p.page) + (p.page[0] == 'M' ? 20 : 0))), p.error) << p.page;
    // Markup that begins only after the first 1000 characters does not make the page an error
    // page.
    EXPECT_FALSE(IsErrorPage(std::string(1000, 'x') + "<title>404</title>"));
    // When the page is an error page, the text names the URL. When it is not, the last argument is
    // returned unchanged, as the final check below shows.
    EXPECT_EQ(ErrorPageText("<title>404</title>", "http://h/x", false, "d"),
              "<B>404 File Not Found...</B><P><P>URL:  http://h/x.<P><P>Please make sure the file is available and "
              "access is allowed to this file.");
    const std::string hint = "<P><P>If you are using an IIS webserver you must define appropriate MIME-Types.";
    // The IIS hint is appended only when the page mentions IIS and the flag is set; with the flag
    // off it is absent.
    const std::string iis = ErrorPageText("<title>404 IIS</title>", "u", true, "d");
    ASSERT_GT(iis.size(), hint.size());
    EXPECT_EQ(iis.substr(iis.size() - hint.size()), hint);
    EXPECT_EQ(ErrorPageText("<title>404 IIS</title>", "u", false, "d").find("IIS webserver"), std::string::npos);
    EXPECT_EQ(ErrorPageText("fine", "u", true, "d"), "d");
}

TEST(Download, ProgressAndRate)
{
    // The two flags choose the unit. Here 20971520 / 1048576 = 20.0 MB and 1536000 / 1048576 ≈
    // 1.46, shown as 1.5.
    TBytesRate mb(true, true);
    EXPECT_EQ(mb.ProgressText(20971520, 1536000, 0, 1), "1.5/20.0 MB");
    TBytesRate kb(true, false);
    // 2048000 / 1024 = 2000.0 KB, printed with a thousands separator.
    EXPECT_EQ(kb.ProgressText(2048000, 1024, 0, 1), "1.0/2,000.0 KB");
    TBytesRate bytes(false, false);
    EXPECT_EQ(bytes.ProgressText(100, 10, 0, 1), "10/100 BytesArr");
    // The rate needs a full window of five chunks and then changes at most every 500 ms.
    TBytesRate rate(false, false);
    std::string text;
    // Ticks 1000 to 4000 give four chunks, short of the five-chunk window, so the text stays
    // empty.
    for (uint32_t tick = 1000; tick < 5000; tick += 1000)
        text = rate.RateText(1024, tick);
    EXPECT_EQ(text, "");
    // The chunks run from tick 1000 to 5000, four intervals of 1024 bytes each, so the rate is
    // 4096 bytes over 4 s = 1.00 KiB per second.
    EXPECT_EQ(rate.RateText(1024, 5000), "1.00");   // 4 KiB over 4 s
    EXPECT_EQ(rate.RateText(8192, 5100), "1.00");   // too soon after the last update
    EXPECT_EQ(rate.RateText(8192, 6000), "6.00");   // the last four chunks, 18 KiB, over 3 s
    // The last two arguments leave the byte-unit progress text unchanged here.
    EXPECT_EQ(bytes.ProgressText(100, 10, 1, 2), "10/100 BytesArr");
}

} // namespace
