/*
 * Serves indexed resource strings from the host simulation's string tables, where each lookup can
 * be made to fail by an injected fault, and reports the add-on's own resource module.
 */
#include "ACAPI/ResModule.hpp"
#include "RS/RS.hpp"

#include "hostsim/Faults.hpp"
#include "hostsim/Resources.hpp"

bool RSGetIndString(GS::UniString* result, GSResID resID, Int32 index, GSResModule resModule)
{
    // Cleared first, so a fault or a missing entry leaves the caller an empty string, which is
    // also what the by-value overload then returns.
    result->Clear();
    if (hostsim::Fault("RSGetIndString") != NoError) return false;
    auto text = hostsim::GetIndString(resModule, resID, index);
    if (!text) return false;
    *result = *text;
    return true;
}

GS::UniString RSGetIndString(GSResID resID, Int32 index, GSResModule resModule)
{
    GS::UniString text;
    RSGetIndString(&text, resID, index, resModule);
    return text;
}

Int32 RSGetIndStringCount(GSResID resID, GSResModule resModule)
{
    auto list = hostsim::GetStringList(resModule, resID);
    // The count is the last key in the list's order, not the number of entries: with indices 1, 2
    // and 5 it is 5.
    return list && !list->empty() ? list->rbegin()->first : 0;
}

GSResModule ACAPI_GetOwnResModule()
{
    return hostsim::GetOwnResModule();
}
