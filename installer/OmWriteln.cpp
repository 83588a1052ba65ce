#include "OmWriteln.h"

#include "OmUtils.h"

#include <algorithm>
#include <cstdio>

namespace om {

TextBuffer::TextBuffer(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

void TextBuffer::SetSink(TextSink* sink)
{
    std::lock_guard<std::recursive_mutex> hold(flushLock_);
    sink_ = sink;
}

void TextBuffer::Write(const std::string& text)
{
    for (size_t pos = 0; pos < text.size();) {
        const size_t take = std::min(capacity_ - buffer_.size(), text.size() - pos);
        buffer_.append(text, pos, take);
        pos += take;
        if (buffer_.size() == capacity_)
            Flush();
    }
}

void TextBuffer::Flush()
{
    std::lock_guard<std::recursive_mutex> hold(flushLock_);
    if (buffer_.empty())
        return;
    // Empty the buffer before handing the piece on: a nested flush must not send it twice.
    const std::string piece = std::move(buffer_);
    buffer_.clear();
    if (sink_ == nullptr) {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
        std::fflush(stdout);
        return;
    }
    try {
        sink_->Piece(piece);
    } catch (...) {
        // The trace must never break the program that writes it.
    }
}

TextBuffer& StandardOutput()
{
    static TextBuffer output(kConsoleBufferSize);
    return output;
}

namespace {
// Recursive: a line written by a message handler while a flush waits for the viewer
// comes from the same thread.
std::recursive_mutex& ConsoleLock()
{
    static std::recursive_mutex lock;
    return lock;
}
} // namespace

void ConsoleLine(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> hold(ConsoleLock());
    StandardOutput().Write(text + "\r\n");
    StandardOutput().Flush();
}

void ConsolePair(const std::string& name, const std::string& value)
{
    ConsoleLine(Format("%s%s%s%s%s", "[", name.c_str(), "]  [", value.c_str(), "]"));
}

std::string ExceptionReportLine(const std::string& message, const std::string& method,
                                const std::string& remark)
{
    std::string line = " --- ";
    const std::pair<const char*, const std::string*> parts[] = {
        {"Method = ", &method}, {"Remark = ", &remark}, {"ErrMsg = ", &message}};
    for (const auto& part : parts) {
        if (!part.second->empty())
            line += std::string(" [ ") + part.first + *part.second + " ] ";
    }
    return line;
}

void ExceptionReport(const std::string& message, const std::string& method, const std::string& remark)
{
    ConsoleLine(ExceptionReportLine(message, method, remark));
}

} // namespace om
