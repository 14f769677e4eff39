// The records of the update-check and project-data exchanges with the texture service.
#pragma once

#include "json/Members.hpp"

namespace korvelin::models {

using pemtrix::json::ArrayProperty;
using pemtrix::json::JsonAllocator;
using pemtrix::json::JsonValue;
using pemtrix::json::SimpleProperty;

// The state of one texture as the update service gives it: "Valid", "Removed" or "ToUpdate".
class UpdateResponseItem : public pemtrix::json::BaseObject {
public:
    // One entry of the update answer, matched by Id.
    SimpleProperty<API_Guid> Id{"Id"};
    SimpleProperty<GS::UniString> State{"State"};
    // Converted through AsTime on both load and store, as in MetaFile.
    SimpleProperty<int> ValidUntil{"ValidUntil"};

    void LoadFromJsonValue(const JsonValue* o) override
    {
        pemtrix::json::LoadMembers(o, Id, State, pemtrix::json::AsTime(ValidUntil));
    }
    void StoreWithinJsonObject(JsonValue* o, JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, Id, State, pemtrix::json::AsTime(ValidUntil));
    }
};

// One texture reported in the project data, with the Area attributed to it.
class TextureData : public pemtrix::json::BaseObject {
public:
    SimpleProperty<API_Guid> TextureId{"TextureId"};
    SimpleProperty<double> Area{"Area"};

    void LoadFromJsonValue(const JsonValue* o) override { pemtrix::json::LoadMembers(o, TextureId, Area); }
    void StoreWithinJsonObject(JsonValue* o, JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, TextureId, Area);
    }
};

// The project record sent to the service, carrying names, totals, the add-on's version and one
// TextureData per texture.
class ProjectData : public pemtrix::json::BaseObject {
public:
    SimpleProperty<GS::UniString> ProjectName{"ProjectName"};
    SimpleProperty<GS::UniString> FileName{"FileName"};
    SimpleProperty<GS::UniString> Trigger{"Trigger"};
    SimpleProperty<GS::UniString> Address{"Address"};
    SimpleProperty<double> TotalArea{"TotalArea"};
    SimpleProperty<double> TotalVolume{"TotalVolume"};
    SimpleProperty<GS::UniString> PluginVersion{"PluginVersion"};
    ArrayProperty<TextureData> Textures{"Textures"};

    void LoadFromJsonValue(const JsonValue* o) override
    {
        pemtrix::json::LoadMembers(o, ProjectName, FileName, Trigger, Address, TotalArea, TotalVolume, PluginVersion, Textures);
    }
    // Lists the same members in the same order as the load, so a record written here reads back
    // the same; a new member belongs in both lists.
    void StoreWithinJsonObject(JsonValue* o, JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, ProjectName, FileName, Trigger, Address, TotalArea, TotalVolume,
                                    PluginVersion, Textures);
    }
};

// The service's answer to project data, holding only the ProjectId.
class ProjectResponse : public pemtrix::json::BaseObject {
public:
    SimpleProperty<API_Guid> ProjectId{"ProjectId"};

    void LoadFromJsonValue(const JsonValue* o) override { pemtrix::json::LoadMembers(o, ProjectId); }
    void StoreWithinJsonObject(JsonValue* o, JsonAllocator* a, bool includeNull) const override
    {
        pemtrix::json::StoreMembers(o, a, includeNull, ProjectId);
    }
};

}  // namespace korvelin::models
