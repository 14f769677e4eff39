// The connection settings in a build without the test seams, as the module is shipped: whoever sets
// the host's environment can neither redirect a connection nor add a trusted root. This executable
// compiles the settings code itself with TB_TEST_SEAMS=0 (see CMakeLists.txt), so one build checks
// both forms.
#include "NetSettings.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ssl/context.hpp>

#include "support/ScopedEnv.hpp"
#include "support/TempDir.hpp"

#if TB_TEST_SEAMS
#error "this test checks the settings code built without the test seams"
#endif

namespace {

using netsettings::Endpoint;
using testsupport::ScopedEnv;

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
    testsupport::TempDir dir;
    // With the seams a file that is not there fails the loading; here it is never looked at.
    ScopedEnv extra{netsettings::kExtraCaFileVariable, (dir.path() / "missing.pem").string()};
    EXPECT_EQ(netsettings::extra_ca_file(), "");
    boost::asio::ssl::context ctx{boost::asio::ssl::context::tls_client};
    boost::system::error_code ec;
    netsettings::add_extra_roots(ctx, ec);
    EXPECT_FALSE(ec) << ec.message();
}

TEST(NetSettingsWithoutSeamsTest, TheEnvironmentLeavesTheLookupLimit)
{
    ScopedEnv limit{netsettings::kLookupLimitVariable, "5"};
    EXPECT_EQ(netsettings::time_limits(), netsettings::default_time_limits());
}

}  // namespace
