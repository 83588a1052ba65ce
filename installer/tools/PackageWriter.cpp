/*
 * Assembles package files byte by byte from a Recipe: the program bytes, length-prefixed text
 * blocks (settings, update descriptor, an optional web descriptor), entry records, then a trailer,
 * optional end words inside the program's header area, a signature, and a checksum. The text
 * helpers, EntryPayload and the Record functions produce the pieces, and Build concatenates them
 * and then patches fields in place. Build writes the end words before it calls FormatChecksum,
 * because FormatChecksum reads the low word back at offset 252 to choose what it sums. PeProgram
 * makes a program that LooksLikePe accepts.
 */
#include "PackageWriter.h"

#include "OmScramble.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace ompack {

namespace {

// Writes value little-endian over four existing bytes, so the caller must ensure at + 4 <=
// out.size(). For example, 0x4A3B2C1D becomes 1D 2C 3B 4A.
void PutLE32(std::string& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>(value >> (8 * i));
}

std::string LE32(uint32_t value)
{
    std::string out(4, '\0');
    PutLE32(out, 0, value);
    return out;
}

// Builds the value from the highest byte down. The unsigned char cast keeps bytes of 0x80 and
// above from sign-extending.
uint32_t GetLE32(const std::string& in, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(in[at + i]);
    return value;
}

bool LooksLikePe(const std::string& file)
{
    // Checks "PE" at the fixed offset 256, the offset PeProgram uses, rather than following the
    // header pointer at 0x3C.
    return file.size() >= 258 && file.compare(0, 2, "MZ") == 0 && file.compare(256, 2, "PE") == 0;
}

std::string Deflate(const std::string& bytes, int level, const std::string* dictionary)
{
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    if (dictionary)
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary->data()), uInt(dictionary->size()));
    // deflateBound sizes the output for the whole input, so a single Z_FINISH call must reach
    // Z_STREAM_END; any other result throws.
    std::string out(deflateBound(&z, uLong(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    const int code = deflate(&z, Z_FINISH);
    // Trims to total_out before deflateEnd releases the stream.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (code != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

} // namespace

std::string SettingsText(const std::vector<Section>& sections)
{
    // The text opens with 0x02 and every section closes with one. For example, {"English", {{"s0",
    // "Benchmark"}}} gives 0x02 0x01 "English" 0x01 "s0=Benchmark" 0x01 0x02.
    std::string text(1, '\x02');
    for (const Section& section : sections) {
        text += '\x01' + section.language + '\x01';
        for (const auto& pair : section.pairs)
            text += pair.first + "=" + pair.second + '\x01';
        text += '\x02';
    }
    return text;
}

std::string FieldList(char separator, const std::vector<std::string>& fields)
{
    // The separator both leads and trails, so ('|', {"a", "b"}) gives "|a|b|" and an empty list
    // gives "|".
    std::string text(1, separator);
    for (const std::string& field : fields)
        text += field + separator;
    return text;
}

std::string UpdateDescriptor(const std::string& source, const std::string& infoFile, const std::string& agentFile,
                             const std::string& token, bool hidden)
{
    return FieldList('|', {source, infoFile, agentFile, om::EncodeToken(token), hidden ? "1" : "0"});
}

std::string WebDescriptor(const std::string& url, const std::string& setupFile, bool alwaysDownload,
                          const std::string& token, uint64_t size)
{
    return FieldList('|', {url, setupFile, alwaysDownload ? "1" : "0", om::EncodeToken(token), std::to_string(size)});
}

std::string EntryPayload(const Entry& entry)
{
    const std::string name = entry.command ? entry.name + "*" + entry.arguments : entry.name;
    // The date is written as decimal text, and a single NUL byte divides the header from the raw
    // data.
    return "|" + name + "|" + std::to_string(entry.dosDate) + "|" + std::string(1, '\0') + entry.data;
}

std::string DeflateStream(const std::string& bytes, int level)
{
    return Deflate(bytes, level, nullptr);
}

std::string DictionaryStream(const std::string& bytes, const std::string& dictionary)
{
    return Deflate(bytes, 6, &dictionary);
}

// The length is written in two's complement, so -100 is stored as 9C FF FF FF.
std::string Record(int32_t length, const std::string& bytes)
{
    return LE32(static_cast<uint32_t>(length)) + bytes;
}

std::string EntryRecord(const Entry& entry)
{
    const std::string payload = EntryPayload(entry);
    // A stored payload is marked by a negative length equal to its size; otherwise the positive
    // length counts the zlib stream's bytes.
    if (entry.stored)
        return Record(-static_cast<int32_t>(payload.size()), payload);
    const std::string stream = DeflateStream(payload);
    return Record(static_cast<int32_t>(stream.size()), stream);
}

std::string BlockRecord(const std::string& text)
{
    return LE32(static_cast<uint32_t>(text.size())) + text;
}

std::string Build(const Recipe& recipe)
{
    std::string file = recipe.program;
    // With webBlock set, the third block is written even when web is empty.
    const bool hasWeb = recipe.webBlock || !recipe.web.empty();
    file += BlockRecord(recipe.settings) + BlockRecord(recipe.update);
    if (hasWeb)
        file += BlockRecord(recipe.web);
    for (const std::string& record : recipe.records)
        file += record;

    // The current 74-byte layout first; older and newer lengths are cut from it or padded.
    std::string layout(74, '\0');
    layout[0] = 1;
    layout[1] = static_cast<char>(recipe.blockCountByte >= 0 ? recipe.blockCountByte : hasWeb ? 3 : 2);
    // By default the first block starts right where the program ends.
    PutLE32(layout, 4, static_cast<uint32_t>(recipe.firstBlock >= 0 ? recipe.firstBlock : int64_t(recipe.program.size())));
    PutLE32(layout, 8, recipe.entryCount != UINT32_MAX ? recipe.entryCount : uint32_t(recipe.records.size()));
    PutLE32(layout, 12, recipe.magic);
    for (int i = 0; i < 9; ++i)
        PutLE32(layout, 28 + 4 * i, recipe.space[i]);
    layout[65] = static_cast<char>(recipe.flags);
    layout[66] = static_cast<char>(recipe.webInstaller);
    layout[67] = static_cast<char>(recipe.confirmDownload);
    layout[68] = static_cast<char>(recipe.createsAgent);
    layout[69] = static_cast<char>(recipe.isAgent);

    // Clamping to at least 4 keeps n - 4 from wrapping around.
    const uint32_t n = std::max<uint32_t>(recipe.trailerLength, 4);
    const uint32_t stored = recipe.storedLength >= 0 ? uint32_t(recipe.storedLength) : n;
    const size_t trailerStart = file.size();
    // Either way the trailer is n bytes, and the length field always comes last. For n = 74, 70
    // layout bytes are followed by the field; for n = 62, 58 layout bytes are. Layout bytes 70..73
    // are never copied.
    if (n >= 74)
        file += layout.substr(0, 70) + std::string(n - 74, '\0');
    else
        file += layout.substr(0, n - 4);
    file += LE32(stored);

    // The package end excludes the signature that follows.
    const uint64_t packageEnd = file.size();
    const bool words = recipe.endWords == EndWords::Always ||
                       (recipe.endWords == EndWords::Auto && !recipe.signature.empty() && LooksLikePe(file));
    if (words) {
        if (file.size() < 256)
            throw std::runtime_error("package-end words need a program of 256 bytes or more");
        const uint64_t value = recipe.endWordsValue != 0 ? recipe.endWordsValue : packageEnd;
        // The high half of the value goes at 248 and the low half at 252.
        PutLE32(file, 248, static_cast<uint32_t>(value >> 32));
        PutLE32(file, 252, static_cast<uint32_t>(value));
    }
    file += recipe.signature;

    // The checksum field sits at trailer offset 16..19. It is written only if it ends before the
    // length field: n = 24 qualifies, n = 20 does not.
    if (trailerStart + 20 <= packageEnd - 4) {   // the older layouts may end before the checksum field
        // A stored length of 0..3 counts as 0, and anything above 74 counts as 74.
        const uint32_t counted = stored >= 4 ? std::min<uint32_t>(stored, 74) : 0;
        uint32_t sum = recipe.givenSum;
        if (recipe.sum == Sum::Computed)
            sum = FormatChecksum(file, counted);
        else if (recipe.sum == Sum::Any)
            sum = 1234;
        // The sum is taken while this field is still zero, so the field counts as zero in its own
        // checksum.
        PutLE32(file, trailerStart + 16, sum);
    }
    return file;
}

uint32_t FormatChecksum(const std::string& file, uint32_t length)
{
    const uint32_t low = LooksLikePe(file) ? GetLE32(file, 252) : 0;
    // Nonzero end words mean summing starts at 512 and uses the recorded package end as size;
    // otherwise the whole file from 0.
    const int64_t start = low != 0 ? 512 : 0;
    const int64_t size = low != 0 ? int64_t(low) : int64_t(file.size());
    // What is left of the package's summed part before the first word.
    const int64_t left = size - length - start;
    const int64_t bytes = std::max<int64_t>(int64_t(file.size()) - start, 0);
    const int64_t words = bytes / 4;

    uint32_t sum = 0;
    // A word counts while more than 4 bytes are left after it...
    for (int64_t j = 0; j < words && left - 4 * (j + 1) > 4; ++j)
        sum += GetLE32(file, size_t(start + 4 * j));
    // ...and every 4096-byte read (the last one short, maybe empty) after which that holds adds 1234.
    const int64_t reads = bytes / 4096 + 1;
    for (int64_t b = 0; b < reads; ++b) {
        const int64_t wordsRead = std::min<int64_t>(words, 1024 * (b + 1));
        if (left - 4 * wordsRead > 4)
            sum += 1234;
    }
    return sum;
}

std::string PeProgram(size_t size)
{
    // At least 512 bytes, so offset 0x3C, "PE" at 256, and the 512-byte summing start all fit.
    std::string program(std::max<size_t>(size, 512), '\0');
    program[0] = 'M';
    program[1] = 'Z';
    PutLE32(program, 0x3C, 256);
    program.replace(256, 4, std::string("PE\0\0", 4));
    // A fixed filler from 264 on. Bytes 248..255 stay zero for Build's end words.
    for (size_t i = 264; i < program.size(); ++i)
        program[i] = static_cast<char>(i * 7 + 3);
    return program;
}

} // namespace ompack
