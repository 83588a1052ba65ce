#include "OmZLib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace om {

namespace {

struct ZlibText {
    int code;
    const char* text;
};
constexpr ZlibText kZlibTexts[] = {
    {Z_ERRNO, "file error"},         {Z_STREAM_ERROR, "stream error"},
    {Z_DATA_ERROR, "data error"},    {Z_MEM_ERROR, "insufficient memory"},
    {Z_BUF_ERROR, "buffer error"},   {Z_VERSION_ERROR, "incompatible version"},
};

InflatePump gPump = nullptr;

// Each inflate call writes at most this much, so the pump runs often on large entries.
constexpr size_t kRoundSize = size_t(256) << 10;
// Typical output per input byte of a package entry, for the first reservation.
constexpr size_t kExpectedRatio = 4;

// Ends the stream on every path; End() raises inflateEnd's own failure.
class InflateStream {
public:
    InflateStream() { CheckZlibResult(inflateInit(&stream_)); }
    ~InflateStream()
    {
        if (live_)
            inflateEnd(&stream_);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    z_stream& get() { return stream_; }
    void End()
    {
        live_ = false;
        CheckZlibResult(inflateEnd(&stream_));
    }

private:
    z_stream stream_{};
    bool live_ = true;
};

} // namespace

std::string ZlibErrorText(int code)
{
    for (const ZlibText& entry : kZlibTexts)
        if (entry.code == code)
            return entry.text;
    return zError(code);
}

int CheckZlibResult(int code)
{
    if (code < 0)
        throw EZLibError(code, ZlibErrorText(code));
    return code;
}

void SetInflatePump(InflatePump pump)
{
    gPump = pump;
}

std::string InflateBuffer(const char* input, size_t length, const InflateProgress& progress, size_t estimate)
{
    // Room for the expected output up front; reserving touches no memory, so a generous
    // guess costs nothing where it is not used. Beyond it the string grows geometrically.
    const size_t step = std::max<size_t>((length + 255) / 256 * 256, 256);
    std::string out;
    out.reserve(estimate != 0 ? estimate : std::max(step, length * kExpectedRatio));
    // zlib writes into a small buffer that stays in the cache; each round appends it.
    const std::unique_ptr<char[]> round(new char[kRoundSize]);

    InflateStream holder;
    z_stream& z = holder.get();
    if (progress)
        progress(0, static_cast<int64_t>(length), 0, 1);

    size_t consumed = 0;
    for (;;) {
        if (z.avail_in == 0 && consumed < length) {
            const size_t piece = std::min<size_t>(length - consumed, UINT_MAX);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input + consumed));
            z.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        z.next_out = reinterpret_cast<Bytef*>(round.get());
        z.avail_out = static_cast<uInt>(kRoundSize);
        const int code = CheckZlibResult(inflate(&z, Z_NO_FLUSH));
        out.append(round.get(), kRoundSize - z.avail_out);
        if (code == Z_STREAM_END)
            break;
        // A stream that wants a preset dictionary can never finish here.
        if (code != Z_OK)
            CheckZlibResult(Z_DATA_ERROR);
        if (gPump)
            gPump();
        if (progress)
            progress(1, static_cast<int64_t>(length), static_cast<int64_t>(out.size()), 1);
    }
    holder.End();
    // Small results give back what the guess left over; large ones never touched it.
    if (out.size() < kRoundSize && out.capacity() - out.size() > out.size() / 8)
        out.shrink_to_fit();
    return out;
}

std::string InflateText(const std::string& input)
{
    return InflateBuffer(input.data(), input.size());
}

} // namespace om
