// Common root of the runtime's classes, and the error object the runtime raises.
#pragma once

#include <string>

namespace om {

// Every class of the runtime derives, singly, from this root.
class OmObject {
public:
    OmObject() = default;
    OmObject(const OmObject&) = default;
    OmObject& operator=(const OmObject&) = default;
    virtual ~OmObject() = default;
};

// Raised for failures the runtime reports by message (e.g. an inflate error with zlib's text).
class OmError : public OmObject {
public:
    explicit OmError(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

} // namespace om
