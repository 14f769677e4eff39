// GS::OChannel: an output byte channel. Writes return a status: NoError, or the error of the
// write. MemoryOChannel collects into memory; IO::FileOChannel writes a file.
#pragma once

#include <string>

#include "GSRoot/Definitions.hpp"

namespace GS {

class OChannel {
public:
    virtual ~OChannel() = default;
    GSErrCode Write(const char* bytes, USize length);
    GSErrCode Write(char c) { return Write(&c, 1); }

protected:
    virtual GSErrCode WriteBytes(const char* bytes, USize length) = 0;
};

class MemoryOChannel : public OChannel {
public:
    const std::string& GetBytes() const { return bytes; }

protected:
    GSErrCode WriteBytes(const char* b, USize length) override { bytes.append(b, length); return NoError; }

private:
    std::string bytes;
};

}  // namespace GS
