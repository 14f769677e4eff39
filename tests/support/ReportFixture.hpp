// A stand-in project wired to the local texture service, for the update-check and project-data
// tests: the add-on's settings (default language entries, made-up service credential) in a
// folder of the test program, "api.generator.example.com" reaching the service over loopback
// TLS, and helpers that put texture library parts and textured building materials into the
// project the way the import and the building-material scan leave them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ACAPI/APITypes.hpp"
#include "ACAPI/BuiltInLibrary.hpp"
#include "common/ScopedEnv.hpp"
#include "common/StandInWork.hpp"
#include "common/TempDir.hpp"
#include "config/Srv_ConfigurationService.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Project.hpp"
#include "hostsim/Resources.hpp"
#include "json/Converter.hpp"
#include "models/MetaFile.hpp"
#include "net/NetSettings.hpp"
#include "service/TextureService.hpp"
#include "support/ServiceNames.hpp"
#include "tls/Certificates.hpp"

namespace testsupport {

namespace fs = std::filesystem;

// The settings service of this test program, made once: it lives until the program ends. A
// program that defines REPORTTEST_WITHOUT_CREDENTIAL before including this has no credential; one
// that defines REPORTTEST_SETTINGS_TEXT starts from that settings file instead of the defaults.
inline std::shared_ptr<pemtrix::services::ConfigurationService> Settings()
{
#ifdef REPORTTEST_WITHOUT_CREDENTIAL
    const bool withCredential = false;
#else
    const bool withCredential = true;
#endif
    static tbtools::TempDir folder;
    static hostsim::OwnResourcesScope resources(TB_ADDON_RESOURCE_FILE);
    static const auto settings = [withCredential] {
        hostsim::SetSpecialFolder(9, folder.path());
        if (withCredential) {
            fs::create_directories(folder.path() / "Korvelin" / "Archicad");
            std::ofstream(folder.path() / pemtrix::services::ConfigurationService::CredentialFilePath) << kCredential << "\n";
        }
#ifdef REPORTTEST_SETTINGS_TEXT
        fs::create_directories(folder.path() / "Korvelin" / "Archicad");
        std::ofstream(folder.path() / pemtrix::services::ConfigurationService::SettingsFilePath) << REPORTTEST_SETTINGS_TEXT;
#endif
        return pemtrix::services::ConfigurationService::get_Instance();
    }();
    return settings;
}

// A texture's metadata as the import stores it: compact, members without a value left out.
inline std::string MetaText(const std::string& id, const std::string& validUntil = {})
{
    std::string json = R"({"TextureId":")" + id + R"(","Url":"https://generator.example.com/t/)" + id +
                       R"(","TimeStampUtc":"2024-03-04T05:06:07Z","Seed":7,"ProductType":"Facing brick","TexureName":"Red \u00e9")";
    if (!validUntil.empty()) json += R"(,"ValidUntil":")" + validUntil + R"(")";
    json += "}";
    const auto meta = pemtrix::json::Converter<korvelin::models::MetaFile>::FromString(json.c_str());
    return pemtrix::json::Converter<korvelin::models::MetaFile>::ToString(meta, true).ToUtf8();
}

class ProjectWithService : public ::testing::Test {
protected:
    ProjectWithService()
    {
        Settings();
        fs::create_directories(library);
        hostsim::ResetProject();
        hostsim::SetEmbeddedLibrary(library);
        // Named, so that a host call the services make from another thread is recorded.
        hostsim::SetMainThread();
        hostsim::ClearWrongThreadCalls();
    }
    ~ProjectWithService() override
    {
        EXPECT_TRUE(hostsim::WrongThreadCalls().empty());
        hostsim::ResetMainLoop();
        hostsim::ClearWrongThreadCalls();
        hostsim::ResetProject();
    }

    // A texture library part (child of built-in part 186, unique id "{id}-{id}") in the
    // embedded library, with its comment and metadata sections.
    void AddTexturePart(const std::string& id, const std::string& meta, const std::string& parentUnID = TextureParent())
    {
        hostsim::PartFile part;
        part.typeID = 4;
        part.isTemplate = true;
        part.name = "Facing brick_" + id;
        part.ownUnID = "{" + id + "}-{" + id + "}";
        part.parentUnID = parentUnID;
        part.sections = {{FourCC("CTXT"), 0, "Texture by the generator"}, {FourCC("KRV1"), 0, meta}};
        std::ofstream(library / (part.name + ".lpart"), std::ios::binary) << hostsim::SerializePartFile(part);
        hostsim::SetEmbeddedLibrary(library);
    }

    // The part's sections as they are now on disk.
    hostsim::PartFile PartOf(const std::string& id) const { return hostsim::ReadPartFile(library / ("Facing brick_" + id + ".lpart")); }
    std::string Section(const std::string& id, const char* type) const
    {
        const auto part = PartOf(id);
        const auto* section = part.Find(type);
        return section == nullptr ? "(none)" : section->bytes;
    }

    // A building material that carries the texture id as the scan writes it (empty: no data).
    static int AddMaterial(const std::string& name, const std::optional<std::string>& textureId)
    {
        hostsim::BuildingMaterialAttribute m;
        m.name = name;
        const int index = hostsim::AddBuildingMaterial(m);
        if (textureId) hostsim::SetUserDataOf(hostsim::kBuildingMaterialType, index, hostsim::AttributeUserData{1, 0x5757, *textureId});
        return index;
    }

    static std::string TextureParent()
    {
        return BL::BuiltInLibraryMainGuidContainer::GetInstance().GetUnIDWithNullRevGuid(186).ToUniString().ToUtf8();
    }

    tbtools::TempDir dir;
    fs::path library = dir.path() / "Embedded";
    hostsim::FaultScope faults;
    tbtools::Certificates certs;
    tbtools::TextureService service{certs.leaf({kApiHost}), kCredential};
    tbtools::ScopedEnv ca{netsettings::kExtraCaFileVariable, certs.caFile().string()};
    // The service for its host; every other host to a closed loopback port, never a name server.
    tbtools::LoopbackRoutes connectTo{{service.connectTo(kApiHost)}};
};

}  // namespace testsupport
