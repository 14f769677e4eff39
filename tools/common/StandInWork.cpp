#include "common/StandInWork.hpp"

#include <cstdlib>
#include <fstream>
#include <utility>

#include "config/Srv_ConfigurationService.hpp"
#include "hostsim/AddOn.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Reports.hpp"
#include "hostsim/Windows.hpp"
#include "net/NetSettings.hpp"

namespace tbtools {

namespace fs = std::filesystem;
using pemtrix::services::ConfigurationService;

namespace {

// Port 1 on loopback: nothing listens there, so a connection is refused at once.
constexpr const char* kEveryOtherHost = "::127.0.0.1:1";

}  // namespace

LoopbackRoutes::LoopbackRoutes(const std::vector<std::string>& routes) : setting(netsettings::kConnectToVariable, Rules(routes)) {}

std::string LoopbackRoutes::Rules(const std::vector<std::string>& routes)
{
    std::string rules;
    for (const std::string& route : routes) rules += route + ",";
    return rules + kEveryOtherHost;
}

StandInWork::StandInWork(fs::path work_) : work(std::move(work_))
{
    hostsim::ResetMainLoop();
    hostsim::SetMainThread();
    hostsim::ClearWrongThreadCalls();
    hostsim::ResetAddOnHost();
    hostsim::ResetProject();
    hostsim::ResetWindows();
    hostsim::ClearPageScripts();
    hostsim::ClearReports();
    for (const char* entry : kEntries) fs::create_directories(work / entry);
    fs::create_directories((SettingsFolder(work) / ConfigurationService::SettingsFilePath).parent_path());
    hostsim::SetSpecialFolder(9, SettingsFolder(work));
    hostsim::SetSpecialFolder(12, work / "temp");
    hostsim::SetSpecialFolder(13, work / "temp2");
    hostsim::SetEmbeddedLibrary(EmbeddedLibrary(work));
    // With no arguments this sets the catch-all rule alone, so until Route is called every host
    // goes to the closed loopback port.
    routes.emplace();
    const char* inherited = std::getenv("PATH");
    // bin/ comes first so that its Open is found before any other program of that name. When PATH
    // is unset, /usr/bin:/bin follows it instead.
    path.emplace("PATH", BinFolder(work).string() + ":" + (inherited ? inherited : "/usr/bin:/bin"));
}

StandInWork::~StandInWork()
{
    // Only the host's registrations are cleared here. The ScopedEnv members then restore PATH, the
    // extra roots and the connection setting as they are destroyed, in reverse declaration order.
    for (int folder : {9, 12, 13}) hostsim::SetSpecialFolder(folder, {});
    hostsim::SetEmbeddedLibrary({});
}

void StandInWork::Route(const std::vector<std::string>& routes_)
{
    // emplace puts the earlier setting back before it sets the new one, so that the setting
    // restored at the end is still the one from before the object.
    routes.emplace(routes_);
}

void StandInWork::TrustRoots(const fs::path& caFile)
{
    extraRoots.emplace(netsettings::kExtraCaFileVariable, caFile.string());
}

void StandInWork::WriteCredential(const std::string& credential) const
{
    const fs::path file = SettingsFolder(work) / ConfigurationService::CredentialFilePath;
    fs::create_directories(file.parent_path());
    // Opening the file truncates any earlier credential, and the trailing newline is part of what
    // is written.
    std::ofstream(file) << credential << "\n";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

void StandInWork::InstallOpener(const std::string& script) const
{
    const fs::path opener = BinFolder(work) / "Open";
    std::ofstream(opener) << script;
    // By default fs::permissions replaces the mode, so group and other lose every bit and the
    // owner gets read, write and execute.
    fs::permissions(opener, fs::perms::owner_all);
}

fs::path StandInWork::SettingsFolder(const fs::path& work) { return work / "settings"; }
fs::path StandInWork::SettingsFile(const fs::path& work) { return SettingsFolder(work) / ConfigurationService::SettingsFilePath; }
fs::path StandInWork::EmbeddedLibrary(const fs::path& work) { return work / "Embedded"; }
fs::path StandInWork::BinFolder(const fs::path& work) { return work / "bin"; }

}  // namespace tbtools
