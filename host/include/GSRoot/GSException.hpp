// The host's exceptions: a message text carried from the throwing call to the handler.
#pragma once

#include <exception>
#include <string>

#include "GSRoot/UniString.hpp"

namespace GS {

class GSException : public std::exception {
public:
    GSException() = default;
    explicit GSException(const UniString& message) : message(message), utf8(message.ToUtf8()) {}
    explicit GSException(const char* message) : GSException(UniString(message)) {}

    const UniString& GetMessage() const { return message; }
    const char* what() const noexcept override { return utf8.c_str(); }

private:
    UniString message;
    std::string utf8;
};

class GeneralException : public GSException {
public:
    using GSException::GSException;
};

}  // namespace GS
