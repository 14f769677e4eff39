// Utility services of the host; here the conversion of picture data between MIME types.
#pragma once

#include "ACAPI/APITypes.hpp"
#include "GSRoot/MemoryHandle.hpp"

using API_GoodiesID = GSType;

// par1 API_MimePicture*: converts the source picture into the target MIME type.
// The stand-in reads "image/jpeg", "image/png" and "image/gif" and writes "image/gif" and
// "image/png"; other types give APIERR_BADPARS, data that cannot be read APIERR_GENERAL.
constexpr API_GoodiesID APIAny_ConvertMimePictureID = FourCC("CMPI");

struct API_MimePicture {
    const char* sourceMimeType;  // NUL-terminated
    GSHandle sourceData;         // the source bytes; the block's size is their count
    const char* targetMimeType;  // NUL-terminated
    GSHandle targetData;         // set by the host: a new block the caller frees with BMKillHandle
    bool keepAlpha;              // keep transparency where the target type can hold it
    Int32 colorDepth;            // bits per pixel of the result; -1 leaves it to the host
};

GSErrCode ACAPI_Goodies(API_GoodiesID code, void* par1 = nullptr, void* par2 = nullptr);
