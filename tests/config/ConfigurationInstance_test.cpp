// The one service of the process. Kept in its own test program: once made, it lives until exit.
#include "config/Srv_ConfigurationService.hpp"

#include <gtest/gtest.h>

#include "common/TempDir.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Resources.hpp"

namespace {

using pemtrix::services::ConfigurationService;

// Three calls to get_Instance: the first throws because folder creation is refused, the second
// builds the instance, and the third returns the same pointer even with the special folder unset,
// so a made instance is never rebuilt.
TEST(ConfigurationInstanceTest, FailedCreationLeavesNoneAndTheNextCallTriesAgain)
{
    tbtools::TempDir dir;
    hostsim::FaultScope faults;
    hostsim::SetSpecialFolder(9, dir.path());
    std::string error;
    hostsim::SetOwnResModule(hostsim::LoadResourceText("[strings 32000]\n2 = 4.5\n", "r", &error));

    hostsim::FailCall("IO::FileSystem::CreateFolder", IO::FileSystem::AccessDenied);
    EXPECT_THROW(ConfigurationService::get_Instance(), GS::GSException);

    const auto first = ConfigurationService::get_Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_PluginVersion(), "A26.mac.4.5");
    hostsim::SetSpecialFolder(9, {});
    EXPECT_EQ(ConfigurationService::get_Instance(), first);
    // Three CreateFolder calls in all: the refused one, then one for each of the two nested
    // folders on the successful attempt.
    EXPECT_EQ(hostsim::CallCount("IO::FileSystem::CreateFolder"), 3) << "made once: Korvelin fails, then Korvelin and Archicad";
}

}  // namespace
