/*
 * Write returns any fault the host simulation injects for it; only without one does it hand the
 * bytes to WriteBytes.
 */
#include "GSRoot/OChannel.hpp"

#include "hostsim/Faults.hpp"

namespace GS {

GSErrCode OChannel::Write(const char* bytes, USize length)
{
    if (GSErrCode e = hostsim::Fault("GS::OChannel::Write")) return e;
    return WriteBytes(bytes, length);
}

}  // namespace GS
