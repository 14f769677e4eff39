// The connection settings and the timer's period in a build without the test seams, as the module
// is shipped: whoever sets the host's environment can neither redirect a connection, add a trusted
// root, nor make the add-on scan without pause. This executable compiles the settings and timer
// code itself with TB_TEST_SEAMS=0 (see CMakeLists.txt), so one build checks both forms.
#include "addon/sev_SurfaceTimer.hpp"
#include "net/NetSettings.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ssl/context.hpp>

#include <algorithm>
#include <fstream>
#include <string>

#include "common/ScopedEnv.hpp"
#include "common/TempDir.hpp"

#if TB_TEST_SEAMS
#error "this test checks the settings code built without the test seams"
#endif

namespace {

using netsettings::Endpoint;
using tbtools::ScopedEnv;

TEST(NetSettingsWithoutSeamsTest, TheEnvironmentRedirectsNothing)
{
    ScopedEnv to{netsettings::kConnectToVariable, "tiles.example.test:443:127.0.0.1:8443,::127.0.0.1:"};
    EXPECT_EQ(netsettings::connect_target("tiles.example.test", "443"), (Endpoint{"tiles.example.test", "443"}));
    EXPECT_EQ(netsettings::connect_target("other.example.test", "443"), (Endpoint{"other.example.test", "443"}));
    // The rules themselves still work where a caller passes them.
    EXPECT_EQ(netsettings::connect_target("tiles.example.test", "443", "tiles.example.test:443:127.0.0.1:8443"),
              (Endpoint{"127.0.0.1", "8443"}));
}

TEST(NetSettingsWithoutSeamsTest, TheEnvironmentAddsNoRoot)
{
    tbtools::TempDir dir;
    // With the seams a file that is not there fails the loading; here it is never looked at.
    ScopedEnv extra{netsettings::kExtraCaFileVariable, (dir.path() / "missing.pem").string()};
    EXPECT_EQ(netsettings::extra_ca_file(), "");
    boost::asio::ssl::context ctx{boost::asio::ssl::context::tls_client};
    boost::system::error_code ec;
    netsettings::add_extra_roots(ctx, ec);
    EXPECT_FALSE(ec) << ec.message();
}

// Whoever finds the module finds no setting to try: built without the seams it holds none of
// their names, not even as an unused text. The module built with them holds them all, which
// shows the search reads the module at all.
TEST(NetSettingsWithoutSeamsTest, TheModuleBuiltWithoutTheSeamsNamesNoSetting)
{
    struct Case {
        const char* module;
        bool names;
    };
    const Case kCases[] = {{TB_ADDON_MODULE, true}, {TB_ADDON_NOSEAMS_MODULE, false}};
    for (const Case& c : kCases) {
        std::ifstream in{c.module, std::ios::binary | std::ios::ate};
        std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
        in.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(in) << c.module;
        ASSERT_GT(bytes.size(), 100000u) << c.module;
        for (const char* name : {netsettings::kConnectToVariable, netsettings::kExtraCaFileVariable,
                                 netsettings::kLookupLimitVariable, pemtrix::services::kPeriodVariable})
            EXPECT_EQ(bytes.find(name) != std::string::npos, c.names) << c.module << " " << name;
    }
}

TEST(NetSettingsWithoutSeamsTest, TheEnvironmentLeavesTheLookupLimit)
{
    ScopedEnv limit{netsettings::kLookupLimitVariable, "5"};
    EXPECT_EQ(netsettings::time_limits(), netsettings::default_time_limits());
}

TEST(NetSettingsWithoutSeamsTest, TheEnvironmentLeavesTheTimersPeriod)
{
    ScopedEnv period{pemtrix::services::kPeriodVariable, "5"};
    EXPECT_EQ(pemtrix::services::AddOnTimerPeriod(5), std::chrono::seconds(5));
}

}  // namespace
