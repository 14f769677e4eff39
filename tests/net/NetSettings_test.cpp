/*
 * Tests of the connection settings. connect_target takes rules of the form host:port:address:port,
 * either from a caller's text or, with two arguments, from the environment variable, read anew at
 * each call. is_ip_literal tells bare addresses from names. The time limits have fixed defaults;
 * ScopedTimeLimits overrides them for its own lifetime, and the environment can replace the lookup
 * limit. add_extra_roots loads the file named by another variable. ScopedEnv sets a variable only
 * until the end of its scope, so no test leaves a setting behind for the next.
 */
#include "net/NetSettings.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ssl/context.hpp>

#include "common/ScopedEnv.hpp"
#include "common/TempDir.hpp"

namespace {

using netsettings::connect_target;
using netsettings::Endpoint;

// One row per rule set: the rules text, the host and port asked for, and the endpoint
// connect_target must give back.
struct Case {
    const char* rules;
    const char* host;
    const char* port;
    Endpoint expected;
};

// Rows in order. Host matching ignores case. A rule for another host or port leaves the target as
// asked. Of two matching rules, the first wins. An empty host or port field matches any. An empty
// address keeps the asked host, and an empty port keeps the asked port. A bracketed IPv6 address
// loses its brackets. An unparsable entry is skipped and the next is still tried. A rule with only
// three fields, or an unclosed bracket, changes nothing.
const Case kCases[] = {
    {"", "api.example.com", "443", {"api.example.com", "443"}},
    {"api.example.com:443:127.0.0.1:8443", "api.example.com", "443", {"127.0.0.1", "8443"}},
    {"API.Example.COM:443:127.0.0.1:8443", "api.example.com", "443", {"127.0.0.1", "8443"}},
    {"api.example.com:443:127.0.0.1:8443", "other.example.com", "443", {"other.example.com", "443"}},
    {"api.example.com:443:127.0.0.1:8443", "api.example.com", "8080", {"api.example.com", "8080"}},
    {"a.test:443:127.0.0.1:1001,b.test:443:127.0.0.2:1002", "b.test", "443", {"127.0.0.2", "1002"}},
    {"a.test:443:127.0.0.1:1001,a.test:443:127.0.0.2:1002", "a.test", "443", {"127.0.0.1", "1001"}},
    {":443:127.0.0.1:1001", "any.test", "443", {"127.0.0.1", "1001"}},
    {"a.test::127.0.0.1:1001", "a.test", "9", {"127.0.0.1", "1001"}},
    {"a.test:443::1001", "a.test", "443", {"a.test", "1001"}},
    {"a.test:443:127.0.0.1:", "a.test", "443", {"127.0.0.1", "443"}},
    {"a.test:443:[::1]:1001", "a.test", "443", {"::1", "1001"}},
    {"garbage,a.test:443:127.0.0.1:1001", "a.test", "443", {"127.0.0.1", "1001"}},
    {"a.test:443:127.0.0.1", "a.test", "443", {"a.test", "443"}},
    {"a.test:443:[::1:1001", "a.test", "443", {"a.test", "443"}},
};

TEST(NetSettingsTest, ConnectTargetFollowsTheFirstMatchingRule)
{
    for (const auto& c : kCases) {
        // The message names the rules and the asked host:port, so a failing row can be found among
        // the fifteen.
        EXPECT_EQ(connect_target(c.host, c.port, c.rules), c.expected) << c.rules << " / " << c.host << ":" << c.port;
    }
}

TEST(NetSettingsTest, ConnectTargetReadsTheEnvironmentAtEachCall)
{
    {
        // The rule applies only while env lives. After its scope the same call must connect
        // directly, which shows the variable is read at each call and not cached.
        tbtools::ScopedEnv env{netsettings::kConnectToVariable, "a.test:443:127.0.0.1:7"};
        EXPECT_EQ(connect_target("a.test", "443"), (Endpoint{"127.0.0.1", "7"}));
    }
    EXPECT_EQ(connect_target("a.test", "443"), (Endpoint{"a.test", "443"}));
}

TEST(NetSettingsTest, IpLiterals)
{
    EXPECT_TRUE(netsettings::is_ip_literal("127.0.0.1"));
    EXPECT_TRUE(netsettings::is_ip_literal("::1"));
    // The bracketed form is only the rule syntax; is_ip_literal accepts bare addresses only.
    EXPECT_FALSE(netsettings::is_ip_literal("[::1]"));
    EXPECT_FALSE(netsettings::is_ip_literal("localhost"));
    EXPECT_FALSE(netsettings::is_ip_literal(""));
}

TEST(NetSettingsTest, TimeLimitsAreShortenedForAScopeOnly)
{
    using namespace std::chrono_literals;
    const auto defaults = netsettings::default_time_limits();
    // Lookup is the fifth member; the four values given here cover the other limits.
    EXPECT_EQ(defaults, (netsettings::TimeLimits{30s, 30s, 60s, 60s}));
    EXPECT_EQ(netsettings::time_limits(), defaults);
    {
        // Inside this scope all limits are the given ones; on leaving it, time_limits returns the
        // defaults again.
        netsettings::ScopedTimeLimits shorter{{1s, 2s, 3s, 4s}};
        EXPECT_EQ(netsettings::time_limits(), (netsettings::TimeLimits{1s, 2s, 3s, 4s}));
    }
    EXPECT_EQ(netsettings::time_limits(), defaults);
}

// What counts as milliseconds is the seam reader's rule (tests/text); here only that the lookup
// limit takes it, and keeps its own for what is none.
TEST(NetSettingsTest, TheEnvironmentSetsTheLookupLimitWhenItHoldsANumber)
{
    using namespace std::chrono_literals;
    // Lookup is set to 5s so that a non-number ("1s") visibly falls back to it and not to the
    // default. "0" counts as a number and gives a zero limit, not the fallback.
    netsettings::ScopedTimeLimits set{{1s, 2s, 3s, 4s, 5s}};
    struct Case {
        const char* value;
        std::chrono::milliseconds lookup;
    };
    for (const Case& c : {Case{"250", 250ms}, Case{"0", 0ms}, Case{"1s", 5s}}) {
        SCOPED_TRACE(c.value);
        tbtools::ScopedEnv env{netsettings::kLookupLimitVariable, c.value};
        EXPECT_EQ(netsettings::time_limits(), (netsettings::TimeLimits{1s, 2s, 3s, 4s, c.lookup}));
    }
}

TEST(NetSettingsTest, ExtraRootsUnsetAddNothing)
{
    boost::asio::ssl::context ctx{boost::asio::ssl::context::tls_client};
    boost::system::error_code ec;
    // With no file named, the call adds nothing and leaves ec clear.
    netsettings::add_extra_roots(ctx, ec);
    EXPECT_FALSE(ec) << ec.message();
}

TEST(NetSettingsTest, MissingExtraRootsFileIsAnError)
{
    tbtools::TempDir dir;
    // A named file that does not exist is reported through ec, not silently skipped.
    tbtools::ScopedEnv env{netsettings::kExtraCaFileVariable, (dir.path() / "none.pem").string()};
    boost::asio::ssl::context ctx{boost::asio::ssl::context::tls_client};
    boost::system::error_code ec;
    netsettings::add_extra_roots(ctx, ec);
    EXPECT_TRUE(ec);
}

}  // namespace
