/*
 * Stores and returns named module data in the simulated project, keyed by the UTF-8 form of the
 * name. Store copies the caller's handle contents into a record, and Get copies the record out
 * into a newly allocated handle, so the two never share memory.
 */
#include "ACAPI/APIModulData.hpp"

#include <cstring>

#include "simstate/ProjectSim.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/MainLoop.hpp"

GSErrCode ACAPI_ModulData_Store(const API_ModulData* info, const GS::UniString& name)
{
    hostsim::CheckMainThread("ACAPI_ModulData_Store");
    if (GSErrCode e = hostsim::Fault("ACAPI_ModulData_Store")) return e;
    if (info == nullptr) return APIERR_BADPARS;
    hostsim::ModuleDataRecord record;
    record.version = info->dataVersion;
    record.platformSign = info->platformSign;
    if (info->dataHdl != nullptr)
        record.data = std::string(*info->dataHdl, static_cast<std::size_t>(BMGetHandleSize(info->dataHdl)));
    auto& p = hostsim::detail::Project();
    std::lock_guard<std::mutex> guard(p.mutex);
    // Storing under an existing name replaces the earlier record.
    p.moduleData[name.ToUtf8()] = record;
    return NoError;
}

GSErrCode ACAPI_ModulData_Get(API_ModulData* info, const GS::UniString& name)
{
    hostsim::CheckMainThread("ACAPI_ModulData_Get");
    if (GSErrCode e = hostsim::Fault("ACAPI_ModulData_Get")) return e;
    if (info == nullptr) return APIERR_BADPARS;
    hostsim::ModuleDataRecord record;
    {
        auto& p = hostsim::detail::Project();
        std::lock_guard<std::mutex> guard(p.mutex);
        auto it = p.moduleData.find(name.ToUtf8());
        if (it == p.moduleData.end()) return APIERR_NOMODULEDATA;
        // The record is copied out so that the allocation below happens after the lock is
        // released.
        record = it->second;
    }
    GSHandle data = nullptr;
    if (record.data) {
        data = BMAllocateHandle(static_cast<GSSize>(record.data->size()), 0, 0);
        if (data == nullptr) return APIERR_MEMFULL;
        // Stored empty data comes back as a zero-size handle, unlike absent data; the caller owns
        // the handle.
        if (!record.data->empty()) std::memcpy(*data, record.data->data(), record.data->size());
    }
    info->dataVersion = record.version;
    info->platformSign = record.platformSign;
    info->dataHdl = data;
    return NoError;
}
