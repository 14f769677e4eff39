// Basic types of the host's programming interface: four-character codes, the host's error
// codes and the identifier of an add-on module.
#pragma once

#include "GSRoot/Definitions.hpp"

// A four-character code, first character in the highest byte ("CTXT" is 0x43545854).
using GSType = UInt32;

constexpr GSType FourCC(const char (&code)[5])
{
    return (static_cast<GSType>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<GSType>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<GSType>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<GSType>(static_cast<unsigned char>(code[3]));
}

// Error codes of the host's calls; 0 (NoError) is success. The values are the stand-in's own.
constexpr GSErrCode APIERR_GENERAL = -2130300001;          // a failure with no better code
constexpr GSErrCode APIERR_MEMFULL = -2130300002;          // memory could not be had
constexpr GSErrCode APIERR_BADPARS = -2130300003;          // an argument is missing or malformed
constexpr GSErrCode APIERR_BADINDEX = -2130300004;         // no item has that index
constexpr GSErrCode APIERR_BADNAME = -2130300005;          // a name the host cannot use
constexpr GSErrCode APIERR_BADID = -2130300006;            // no item has that identifier
constexpr GSErrCode APIERR_NOLIB = -2130300007;            // no such library, or outside of it
constexpr GSErrCode APIERR_REFUSEDCMD = -2130300008;       // the call does not fit the host's state
constexpr GSErrCode APIERR_NOTSUPPORTED = -2130300009;     // the host does not do this
constexpr GSErrCode APIERR_NAMEALREADYUSED = -2130300010;  // an item of that name exists
constexpr GSErrCode APIERR_READONLY = -2130300011;         // the item may not be changed

// An add-on's module identifier: the developer's id and the add-on's id within it.
struct API_ModulID {
    UInt32 developerID;
    UInt32 localID;
};
