// The project-data report and the user's consent to it. The consent is a record of the add-on's
// project data, saved with the project; the report (project name, file, address, zone totals on
// the reference story, wall area per texture) is gathered on every trigger and sent to the
// project-data service only with consent. The service's project id is kept until unload.
// Main thread only; the request blocks the calling thread until the answer arrives.
#pragma once

#include <memory>
#include <mutex>

#include "ACAPI/APIElements.hpp"
#include "ACAPI/APIGuid.hpp"
#include "GSRoot/GSRoot.hpp"
#include "models/ServiceRecords.hpp"

namespace korvelin::services {

class ProjectInfoService {
public:
    static std::shared_ptr<ProjectInfoService> GetInstance();

    // Stores the consent record (1 given, 0 refused) with the project. The host's answer is not
    // examined; when no data block can be had nothing is stored.
    void SetConsentStatus(bool consent);
    // True only when the project holds a consent record whose first four data bytes are the
    // integer 1. No record, a record without data or with fewer than four bytes: false.
    bool GetConsentStatus();

    // Gathers the report for the trigger ("OnLoad", "OnSave", "OnCtaCall"), sends it when the
    // user has consented, and returns the kept project id: the one of the latest successful
    // report since load, possibly from another project, possibly none.
    GS::Optional<API_Guid> GetCurrentProjectId(const GS::UniString& trigger);

    // The report; no value when the stories or the zones cannot be listed.
    GS::Optional<korvelin::models::ProjectData> GetProjectData(const GS::UniString& fileName, const GS::UniString& trigger);

    // Sends the report with consent and returns the project id of a 201 answer that names one.
    // Nothing is sent without consent, without a project-data address in the settings or
    // without a configured service credential.
    GS::Optional<API_Guid> PostProjectData(korvelin::models::ProjectData& data);

    // The surface on the reference-line side of the wall (the same quantity for every wall);
    // 0 when the host cannot compute it.
    double GetWallSurface(const API_Element& wall);

private:
    GS::Optional<API_Guid> projectId;

    static std::shared_ptr<ProjectInfoService> instance;
    static std::mutex instanceLock;
};

}  // namespace korvelin::services
