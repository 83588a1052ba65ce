#include "ZLibOpen.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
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

// Gives the block the new size (realloc often grows a block where it lies, and moves a
// large one by remapping rather than copying); no room raises zlib's "insufficient memory".
template <typename Holder>
void Resize(Holder& block, size_t size)
{
    void* moved = std::realloc(block.get(), size != 0 ? size : 1);
    if (moved == nullptr)
        CheckZlibResult(Z_MEM_ERROR);
    block.release();
    block.reset(static_cast<char*>(moved));
}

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

void InflatedBytes::Free::operator()(char* p) const noexcept
{
    std::free(p);
}

InflatedBytes InflateBuffer(const char* input, size_t length, const InflateProgress& progress, size_t estimate)
{
    // Room for the expected output up front; beyond it the block doubles, so that highly
    // compressed entries cost a few dozen moves, not one per round.
    const size_t step = std::max<size_t>((length + 255) / 256 * 256, 256);
    size_t capacity = estimate != 0 ? estimate : step;
    std::unique_ptr<char, InflatedBytes::Free> block;
    Resize(block, capacity);

    InflateStream holder;
    z_stream& z = holder.get();
    if (progress)
        progress(0, static_cast<int64_t>(length), 0, 1);

    size_t consumed = 0, produced = 0;
    for (;;) {
        if (z.avail_in == 0 && consumed < length) {
            const size_t piece = std::min<size_t>(length - consumed, UINT_MAX);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input + consumed));
            z.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        if (produced == capacity) {
            if (capacity > SIZE_MAX / 2)
                CheckZlibResult(Z_MEM_ERROR);
            capacity *= 2;
            Resize(block, capacity);
        }
        // zlib writes straight into the block, a round at a time.
        const size_t room = std::min(capacity - produced, kRoundSize);
        z.next_out = reinterpret_cast<Bytef*>(block.get() + produced);
        z.avail_out = static_cast<uInt>(room);
        const int code = CheckZlibResult(inflate(&z, Z_NO_FLUSH));
        produced += room - z.avail_out;
        if (code == Z_STREAM_END)
            break;
        // A stream that wants a preset dictionary can never finish here.
        if (code != Z_OK)
            CheckZlibResult(Z_DATA_ERROR);
        if (gPump)
            gPump();
        if (progress)
            progress(1, static_cast<int64_t>(length), static_cast<int64_t>(produced), 1);
    }
    holder.End();
    // The block keeps what the guess left over only when that is little.
    if (capacity - produced > produced / 8)
        Resize(block, produced);
    return InflatedBytes(std::move(block), produced);
}

std::string InflateText(const std::string& input)
{
    return InflateBuffer(input.data(), input.size()).Text();
}

struct StreamInflater::State {
    InflateStream stream;
    std::unique_ptr<char[]> round{new char[kRoundSize]};
};

StreamInflater::StreamInflater() : state_(new State) {}

StreamInflater::~StreamInflater() = default;

void StreamInflater::Feed(const char* input, size_t length, const Output& output)
{
    z_stream& z = state_->stream.get();
    size_t consumed = 0;
    while (!finished_) {
        if (z.avail_in == 0) {
            if (consumed == length)
                return;
            const size_t piece = std::min<size_t>(length - consumed, UINT_MAX);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input + consumed));
            z.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        z.next_out = reinterpret_cast<Bytef*>(state_->round.get());
        z.avail_out = static_cast<uInt>(kRoundSize);
        const int code = inflate(&z, Z_NO_FLUSH);
        const size_t produced = kRoundSize - z.avail_out;
        // No progress with input left is zlib's way of asking for more; anything else
        // negative is damage, and a stream that wants a preset dictionary can never finish.
        if (code == Z_BUF_ERROR && produced == 0 && z.avail_in == 0)
            continue;
        CheckZlibResult(code == Z_NEED_DICT ? Z_DATA_ERROR : code);
        if (produced != 0)
            output(state_->round.get(), produced);
        if (code == Z_STREAM_END) {
            finished_ = true;
            z.avail_in = 0;
        } else if (gPump) {
            gPump();
        }
    }
}

} // namespace om
