// Inflating package entries with zlib. A damaged stream raises EZLibError carrying zlib's
// own text for its result code.
#pragma once

#include "OmObject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace om {

class EZLibError : public OmError {
public:
    EZLibError(int code, std::string message) : OmError(std::move(message)), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// zlib's text for a result code ("data error", "buffer error", ...).
std::string ZlibErrorText(int code);
// A negative code raises EZLibError; any other comes back unchanged.
int CheckZlibResult(int code);

// Progress of an inflate: kind 0 once at the start (maximum = input length, position 0,
// step 1), then kind 1 after each round with the output produced so far as position.
using InflateProgress = std::function<void(int kind, int64_t maximum, int64_t position, int step)>;

// Called between inflate rounds so that a window stays responsive (the Windows side
// installs its message pump; nothing by default).
using InflatePump = void (*)();
void SetInflatePump(InflatePump pump);

// The output of an inflate: one block of memory holding exactly its bytes.
class InflatedBytes {
public:
    InflatedBytes() = default;
    const char* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    std::string Text() const { return size_ != 0 ? std::string(bytes_.get(), size_) : std::string(); }

private:
    friend InflatedBytes InflateBuffer(const char*, size_t, const InflateProgress&, size_t);
    struct Free {
        void operator()(char* p) const noexcept;
    };
    InflatedBytes(std::unique_ptr<char, Free> bytes, size_t size) : bytes_(std::move(bytes)), size_(size) {}

    std::unique_ptr<char, Free> bytes_;
    size_t size_ = 0;
};

// Inflates one zlib stream. estimate, when not 0, is the expected output size (the first
// buffer's size). Raises EZLibError for a damaged, truncated or dictionary-bound stream,
// and "insufficient memory" when the output finds no room.
InflatedBytes InflateBuffer(const char* input, size_t length, const InflateProgress& progress = nullptr,
                            size_t estimate = 0);
std::string InflateText(const std::string& input);

// Inflates one zlib stream fed in pieces and hands its output on as it comes, so that an
// entry of any size needs only a round's worth of memory. Raises EZLibError as
// InflateBuffer does; input after the end of the stream is ignored.
class StreamInflater {
public:
    using Output = std::function<void(const char* data, size_t length)>;
    StreamInflater();
    ~StreamInflater();
    StreamInflater(const StreamInflater&) = delete;
    StreamInflater& operator=(const StreamInflater&) = delete;
    void Feed(const char* input, size_t length, const Output& output);
    // True once the stream's end was reached; a stream fed whole but not finished is truncated.
    bool Finished() const { return finished_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    bool finished_ = false;
};

} // namespace om
