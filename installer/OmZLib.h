// Inflating package entries with zlib. A damaged stream raises EZLibError carrying zlib's
// own text for its result code.
#pragma once

#include "OmObject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Inflates one zlib stream. estimate, when not 0, is the expected output size (the first
// buffer's size). Raises EZLibError for a damaged, truncated or dictionary-bound stream.
std::string InflateBuffer(const char* input, size_t length, const InflateProgress& progress = nullptr,
                          size_t estimate = 0);
std::string InflateText(const std::string& input);

} // namespace om
