#include "OmZLib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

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
constexpr size_t kRoundLimit = size_t(4) << 20;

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
    const size_t step = std::max<size_t>((length + 255) / 256 * 256, 256);
    std::string out;
    out.resize(estimate != 0 ? estimate : step);

    InflateStream holder;
    z_stream& z = holder.get();
    if (progress)
        progress(0, static_cast<int64_t>(length), 0, 1);

    size_t consumed = 0, total = 0;
    for (;;) {
        if (z.avail_in == 0 && consumed < length) {
            const size_t piece = std::min<size_t>(length - consumed, UINT_MAX);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input + consumed));
            z.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        if (total == out.size())
            out.resize(out.size() + std::max(out.size(), step));   // geometric: linear total copying
        const size_t room = std::min(out.size() - total, kRoundLimit);
        z.next_out = reinterpret_cast<Bytef*>(&out[total]);
        z.avail_out = static_cast<uInt>(room);
        const int code = CheckZlibResult(inflate(&z, Z_NO_FLUSH));
        total += room - z.avail_out;
        if (code == Z_STREAM_END)
            break;
        // A stream that wants a preset dictionary can never finish here.
        if (code != Z_OK)
            CheckZlibResult(Z_DATA_ERROR);
        if (gPump)
            gPump();
        if (progress)
            progress(1, static_cast<int64_t>(length), static_cast<int64_t>(total), 1);
    }
    holder.End();
    out.resize(total);
    if (out.capacity() - total > total / 8)
        out.shrink_to_fit();
    return out;
}

std::string InflateText(const std::string& input)
{
    return InflateBuffer(input.data(), input.size());
}

} // namespace om
