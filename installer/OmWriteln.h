// The standard output text file of the runtime: console lines are buffered here and
// handed to a sink in pieces. At start-up the sink is the process's standard output; the
// debug trace replaces it (a windowed program has no console).
#pragma once

#include "OmObject.h"

#include <mutex>
#include <string>

namespace om {

class TextSink : public OmObject {
public:
    virtual void Piece(const std::string& text) = 0;
};

// A text file driver: an output buffer of fixed size whose content goes to the sink when
// it is full and when the file is flushed (after every line).
class TextBuffer : public OmObject {
public:
    explicit TextBuffer(size_t capacity);

    void SetSink(TextSink* sink);   // nullptr: the process's standard output
    void Write(const std::string& text);
    void Flush();
    size_t Capacity() const { return capacity_; }

private:
    size_t capacity_;
    std::string buffer_;
    TextSink* sink_ = nullptr;
    std::recursive_mutex flushLock_;
};

// The runtime's standard output: 128-character buffer, like the trace driver's.
constexpr size_t kConsoleBufferSize = 128;
TextBuffer& StandardOutput();

} // namespace om
