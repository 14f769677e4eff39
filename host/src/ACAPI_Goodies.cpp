/*
 * Implements two ACAPI_Goodies services: converting a picture between MIME types with libgd, and
 * MDCL parameter-list calls, which are passed through to hostsim::detail::ParameterListCall. Every
 * request code first passes the fault hook, but only picture conversion also checks the main
 * thread. Conversion decodes the source handle into a gd image, re-encodes it as GIF or PNG, and
 * copies the encoder's buffer into a new handle that the caller receives in targetData.
 */
#include "ACAPI/APIGoodies.hpp"

#include <gd.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "simstate/AddOnState.hpp"
#include "ACAPI/APICommands.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/WorkTally.hpp"

namespace {

// Unreadable data is an ordinary outcome here (its code says so); libgd's own notes on stderr add nothing.
void Quiet(int, const char*, va_list) {}

gdImagePtr Decode(const std::string& mime, GSHandle data)
{
    // An empty handle yields no image, which the caller reports as APIERR_GENERAL.
    const int size = static_cast<int>(BMGetHandleSize(data));
    if (size <= 0) return nullptr;
    if (mime == "image/jpeg") return gdImageCreateFromJpegPtr(size, *data);
    if (mime == "image/png") return gdImageCreateFromPngPtr(size, *data);
    if (mime == "image/gif") return gdImageCreateFromGifPtr(size, *data);
    return nullptr;
}

GSErrCode ConvertPicture(void* par1)
{
    // The timer spans the whole call, failures included, and records it as picture conversion
    // work.
    const hostsim::detail::WorkTimer timer(hostsim::detail::Work::PictureConversion);
    auto* pic = static_cast<API_MimePicture*>(par1);
    if (pic == nullptr || pic->sourceMimeType == nullptr || pic->targetMimeType == nullptr || pic->sourceData == nullptr) return APIERR_BADPARS;
    const std::string from = pic->sourceMimeType, to = pic->targetMimeType;
    const bool readable = from == "image/jpeg" || from == "image/png" || from == "image/gif";
    const bool writable = to == "image/gif" || to == "image/png";
    if (!readable || !writable) return APIERR_BADPARS;

    // A function-local static installs the silent handler once, on the first conversion, and later
    // calls skip it.
    static const bool quiet = (gdSetErrorMethod(Quiet), true);
    (void)quiet;
    gdImagePtr image = Decode(from, pic->sourceData);
    if (image == nullptr) return APIERR_GENERAL;
    if (!pic->keepAlpha) gdImageSaveAlpha(image, 0);
    int size = 0;
    void* out = to == "image/gif" ? gdImageGifPtr(image, &size) : gdImagePngPtr(image, &size);
    // The image is freed before the output is checked, so no failure path below leaks it.
    gdImageDestroy(image);
    if (out == nullptr || size <= 0) {
        // gd's buffer must be released with gdFree, including when it came back with zero size.
        if (out != nullptr) gdFree(out);
        return APIERR_GENERAL;
    }
    GSHandle result = BMAllocateHandle(size, 0, 0);
    if (result == nullptr) {
        gdFree(out);
        return APIERR_MEMFULL;
    }
    std::memcpy(*result, out, static_cast<std::size_t>(size));
    gdFree(out);
    // targetData is set only on success; on any failure the caller's previous value stays.
    pic->targetData = result;
    return NoError;
}

}  // namespace

GSErrCode ACAPI_Goodies(API_GoodiesID code, void* par1, void* par2)
{
    const std::string fourcc{static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8), static_cast<char>(code)};
    if (GSErrCode e = hostsim::Fault(("ACAPI_Goodies/" + fourcc).c_str())) return e;
    switch (code) {
        case APIAny_ConvertMimePictureID:
            hostsim::CheckMainThread("ACAPI_Goodies/CMPI");
            return ConvertPicture(par1);
        case APIAny_InitMDCLParameterListID:
        case APIAny_AddMDCLParameterID:
        case APIAny_GetMDCLParameterNumID:
        case APIAny_GetMDCLParameterID:
        case APIAny_FreeMDCLParameterListID: return hostsim::detail::ParameterListCall(code, par1, par2);
        default: return APIERR_NOTSUPPORTED;
    }
}
