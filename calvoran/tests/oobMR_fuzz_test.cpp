// Hostile controller records: scenarios whose counts and fields are drawn at random (list counts
// beyond their lists, configurations shorter than their counts, deep spans, large arrays,
// enclosure status counts beyond the status record and growing between the full read and a
// refresh) are read in full, refreshed and turned into trees. Run under AddressSanitizer and
// UBSan, any read outside a record stops the test.
#include "mr_test_records.h"
#include "oobMR_stages.h"
#include "rst_tree.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace {

class MegaRaidRecordsFuzz : public MrStandinTest {
protected:
    const unsigned seed_ = std::random_device{}();
    std::mt19937 rng_{seed_};

    uint64_t pick(std::initializer_list<uint64_t> values)
    {
        auto it = values.begin();
        std::advance(it, std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng_));
        return *it;
    }
    uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
    // A count: often plausible, often far beyond its record.
    uint64_t count() { return pick({0, 1, 2, 3, 8, 31, 32, 33, 255, 256, 257, 1000, 65535, 0xFFFFFFFFu, below(70000)}); }
    std::string patch(uint64_t at, const char *width, uint64_t value)
    {
        return "{\"at\": " + std::to_string(at) + ", \"" + width + "\": " + std::to_string(value) + "}";
    }

    std::string scenario(bool grown)
    {
        std::string c = R"({"id": 16, "info": [)" + patch(1506, "u8", below(2) * 32) + "," + patch(1472, "u16", count()) + "," +
                        patch(1456, "u8", below(2)) + "]";
        c += R"(, "ops": {"0x05010000": [)" + patch(0, "u8", 5) + "]}";
        c += R"(, "sasConnectors": [)" + patch(0, "u32", count()) + R"(, {"at": 12, "text": "Port"}])";
        if (below(2))
            c += ", \"pdListCount\": " + std::to_string(count());
        if (below(2))
            c += ", \"enclListCount\": " + std::to_string(count());
        int enclosures = static_cast<int>(below(4));
        c += ", \"enclosures\": [";
        for (int e = 0; e < enclosures; ++e) {
            c += std::string(e ? "," : "") + "{\"id\": " + std::to_string(250 + e) + ", \"connector\": " + std::to_string(below(10)) +
                 ", \"entry\": [" + patch(10, "u8", 2) + "], \"status\": [";
            for (int k = 0; k < 4; ++k)
                c += patch(4 + 4 * k, "u32", grown ? count() : below(6)) + ",";
            for (int k = 0; k < 8; ++k)
                c += patch(32 + 8 * below(256), "u32", below(9)) + (k < 7 ? "," : "");
            c += "]";
            if (below(3) == 0)
                c += ", \"statusSize\": " + std::to_string(pick({2080, 4096, 65536}));
            c += "}";
        }
        c += "], \"pds\": [";
        int drives = static_cast<int>(below(7));
        for (int k = 0; k < drives; ++k) {
            uint64_t enclosure = below(3) == 0 ? 65535 : 250 + below(4);
            c += std::string(k ? "," : "") + "{\"id\": " + std::to_string(below(70)) + ", \"enclosure\": " + std::to_string(enclosure) +
                 ", \"slot\": " + std::to_string(below(256)) + ", \"info\": [" + patch(165, "u8", below(4) == 0) + "," +
                 patch(189, "u8", pick({0x20, 0x30})) + "," + patch(370, "u8", below(2)) + "," + patch(260, "u8", below(256)) + "," +
                 patch(276, "u8", below(256)) + "], \"identify\": [" + patch(510, "u8", pick({0, 0xA5})) +
                 "], \"ssd\": {\"flags\": " + std::to_string(below(8)) + ", \"ratedEndurance\": " + std::to_string(count()) +
                 ", \"powerOnHours\": " + std::to_string(count()) + ", \"bytesWritten\": " + std::to_string(count() << below(40)) + "}}";
        }
        c += "], \"arrays\": [";
        int arrays = static_cast<int>(below(4));
        for (int a = 0; a < arrays; ++a) {
            c += std::string(a ? "," : "") + "{\"ref\": " + std::to_string(below(4)) + ", \"drives\": [";
            int members = static_cast<int>(below(5));
            for (int d = 0; d < members; ++d)
                c += std::string(d ? "," : "") + "[" + std::to_string(pick({65535, below(70)})) + ", " +
                     std::to_string(pick({255, 250, 251, below(256)})) + ", " + std::to_string(below(256)) + "]";
            c += "]}";
        }
        c += "], \"lds\": [";
        int lds = static_cast<int>(below(4));
        for (int j = 0; j < lds; ++j) {
            c += std::string(j ? "," : "") + "{\"target\": " + std::to_string(below(8)) + ", \"info\": [" +
                 patch(37, "u8", pick({0, 1, 2, 13, 14, 255})) + "," + patch(80, "u16", below(4)) + "," +
                 patch(104, "u16", below(4)) + "], \"progress\": [" + patch(0, "u8", below(256)) + "]}";
        }
        c += "]";
        // The configuration's own counts: arrays, logical drives, an array's drive count, its size.
        c += ", \"config\": [" + patch(4, "u16", pick({static_cast<uint64_t>(arrays), count() & 0xFFFF})) + "," +
             patch(8, "u16", pick({static_cast<uint64_t>(lds), count() & 0xFFFF})) + "," + patch(32 + 8, "u8", below(256)) + "]";
        if (below(3) == 0)
            c += ", \"configSize\": " + std::to_string(pick({0, 4, 31, 32, 100, 320, 600, 4096}));
        return R"({"controllers": [)" + c + "}]}";
    }

    void treeOnce()
    {
        XmlDocument *doc = getRSTfromCache(&ctl_);
        freeXMLDoc(doc);
    }
};

TEST_F(MegaRaidRecordsFuzz, RandomRecordsAreReadAndBuiltWithinTheirBounds)
{
    SCOPED_TRACE("seed " + std::to_string(seed_));
    // Rounds for three seconds, at least one: every round is checked; how many ran is only shown.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int rounds = 0;
    do {
        std::string first = scenario(false);
        MrStandinTest::scenario(first);
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
        flags(0, 0, 0);
        pass();
        ASSERT_NE(oobMRCache, nullptr) << first;
        treeOnce();
        // The counts grow (or shrink) before a refresh that reads the enclosure status again.
        std::string second = scenario(true);
        MrStandinTest::scenario(second);
        flags(1, 1, 1);
        pass();
        treeOnce();
        // And the next complete read of the same controller.
        status(0)->accessError = 1;
        flags(0, 0, 0);
        pass();
        treeOnce();
        ++rounds;
    } while (std::chrono::steady_clock::now() < end);
    std::printf("%d rounds (seed %u)\n", rounds, seed_);
    RecordProperty("rounds", rounds);
}

} // namespace
