// The add-on loaded into the stand-in host the way the host loads it, in a project wired to a
// local texture service ("api.generator.example.com" and "packages.example.com") and a relay
// ("relay.example.com") over loopback TLS. The system opener is a recording "Open" program first
// on PATH. Each test gets fresh folders, settings with a made-up service credential, and the
// default settings and language entries of the resource file.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "addon/sev_SurfaceTimer.hpp"
#include "common/ScopedEnv.hpp"
#include "common/StandInWork.hpp"
#include "common/TempDir.hpp"
#include "hostsim/AddOn.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Project.hpp"
#include "hostsim/Reports.hpp"
#include "hostsim/Windows.hpp"
#include "net/NetSettings.hpp"
#include "relay/RelayServer.hpp"
#include "service/TextureService.hpp"
#include "support/AdoptedOpeners.hpp"
#include "support/ServiceNames.hpp"
#include "tls/Certificates.hpp"

namespace testsupport {

namespace fs = std::filesystem;

inline std::string ProjectTrigger(const tbtools::RecordedRequest& request)
{
    const std::string key = "\"Trigger\":\"";
    const auto at = request.body.find(key);
    if (at == std::string::npos) return {};
    return request.body.substr(at + key.size(), request.body.find('"', at + key.size()) - at - key.size());
}

// The add-on's timer period for the rest of the scope, through the test seam: read when the first
// relay task starts the timer, so set before that.
inline std::unique_ptr<tbtools::ScopedEnv> TimerPeriod(std::chrono::milliseconds period)
{
    return std::make_unique<tbtools::ScopedEnv>(pemtrix::services::kPeriodVariable, std::to_string(period.count()));
}

// Consent as the project holds it (the consent page's record).
inline void PlantConsent(bool given)
{
    const std::int32_t value = given ? 1 : 0;
    hostsim::SetModuleData("", hostsim::ModuleDataRecord{1, 0x6D6D, std::string(reinterpret_cast<const char*>(&value), 4)});
}

class LoadedAddOn : public ::testing::Test {
protected:
    LoadedAddOn()
    {
        standIn.WriteCredential(kCredential);
        standIn.InstallOpener("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (dir.path() / "opened.txt").string() + "'\n");
        standIn.TrustRoots(certs.caFile());
        // The service and the relay for their hosts; every other host to a closed loopback port.
        standIn.Route({service.connectTo(kApiHost), service.connectTo(kPackageHost), relay.connectTo(kRelayHost)});
        service.SetProjectId(kProjectId);
        // A result window that the test does not handle closes as soon as it opens.
        hostsim::SetPageScript("/import-texture-complete", [](const hostsim::Page& page) { hostsim::UserCloseWindow(page.Window()); });
    }

    ~LoadedAddOn() override
    {
        addOn.reset();
        // Unloading stopped the timer; every list was freed by the add-on or dropped with its
        // queued command.
        EXPECT_EQ(hostsim::LiveParameterLists(), 0u);
        EXPECT_TRUE(hostsim::WrongThreadCalls().empty()) << hostsim::WrongThreadCalls().front();
        hostsim::ClearPageScripts();
        hostsim::ResetMainLoop();
        hostsim::ResetProject();
    }

    void Load()
    {
        std::string error;
        addOn = hostsim::AddOnModule::Open(TB_ADDON_MODULE, TB_ADDON_RESOURCE_FILE, &error);
        ASSERT_TRUE(addOn) << error;
    }

    void Start()
    {
        Load();
        std::string error;
        ASSERT_TRUE(addOn->Start(&error)) << error;
    }

    // The addresses the opener was given, in order, once every opener started has ended.
    std::vector<std::string> Opened() const
    {
        openers.Wait();
        std::ifstream in(dir.path() / "opened.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::vector<std::string> Triggers() const
    {
        std::vector<std::string> triggers;
        for (const auto& request : service.requestsTo(tbtools::TextureService::kProjectsPath)) triggers.push_back(ProjectTrigger(request));
        return triggers;
    }

    static bool Checked(short menu)
    {
        const auto found = hostsim::FindMenu(menu);
        return found && !found->itemFlags.empty() && (found->itemFlags[0] & API_MenuItemChecked) != 0;
    }
    static GS::UniString MenuText(short menu)
    {
        const auto found = hostsim::FindMenu(menu);
        return found && !found->itemTexts.empty() ? found->itemTexts[0] : GS::UniString("(none)");
    }
    // Building-material scans so far: each starts by counting the surfaces.
    static int Scans() { return hostsim::CallCount("ACAPI_Attribute_GetNum"); }

    hostsim::FaultScope faults;
    tbtools::TempDir dir;
    tbtools::Certificates certs;
    tbtools::TextureService service{certs.leaf({kApiHost, kPackageHost}), kCredential};
    tbtools::RelayServer relay{certs.leaf({kRelayHost}), {}};
    // A fresh stand-in host in dir; lets go of it after the module and the openers.
    tbtools::StandInWork standIn{dir.path()};
    testsupport::AdoptedOpeners openers;
    std::unique_ptr<hostsim::AddOnModule> addOn;
};

}  // namespace testsupport
