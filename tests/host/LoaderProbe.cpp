// A minimal add-on module for the loader's tests: each entry point writes its name into the
// host's debug log and returns what the environment variables PROBE_TYPE, PROBE_REGISTER and
// PROBE_INIT say (default: success). Built once whole and once without FreeData.
#include <cstdlib>

#include "ACAPI/APIAddOn.hpp"
#include "GSRoot/Debug.hpp"

namespace {

int FromEnvironment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : fallback;
}

}  // namespace

API_AddonType CheckEnvironment(API_EnvirParams* envir)
{
    DBPrintf("CheckEnvironment");
    envir->addOnInfo.name = "probe";
    return static_cast<API_AddonType>(FromEnvironment("PROBE_TYPE", APIAddon_Normal));
}

GSErrCode RegisterInterface()
{
    DBPrintf("RegisterInterface");
    return FromEnvironment("PROBE_REGISTER", NoError);
}

GSErrCode Initialize()
{
    DBPrintf("Initialize");
    return FromEnvironment("PROBE_INIT", NoError);
}

#ifndef PROBE_WITHOUT_FREEDATA
GSErrCode FreeData()
{
    DBPrintf("FreeData");
    return NoError;
}
#endif
