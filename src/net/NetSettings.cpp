/*
 * Supplies the settings every TLS connection uses: rewriting an asked host and port through
 * comma-separated four-field rules, adding extra trusted roots, setting the server name and
 * identity checks on an OpenSSL handle, and keeping process-wide time limits. Environment values
 * are read through seam_setting, and only when TB_TEST_SEAMS is set, so each call sees the current
 * environment. The limits live in one function-local static guarded by its mutex, and time_limits
 * copies them under the lock before any override.
 */
#include "net/NetSettings.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "text/SeamMilliseconds.hpp"

namespace netsettings {

namespace {

// The connection settings are read from the environment only in builds made for tests and tools.
// Elsewhere their names are not even mentioned, so the module carries no trace of them.
#if TB_TEST_SEAMS
std::string seam_setting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string{value} : std::string{};
}
#endif

bool equal_ignoring_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded; every other byte must match exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Splits one entry on ':' with "[...]" kept whole (brackets removed); nullopt unless four fields.
std::optional<std::vector<std::string>> split_entry(const std::string& entry)
{
    // Starts with one empty field, so three colons give four fields and an empty entry gives one
    // field and is rejected. A '[' opens brackets only at the start of a field: "[::1]:443:h:8443"
    // yields "::1", "443", "h", "8443".
    std::vector<std::string> fields(1);
    bool bracketed = false;
    for (char c : entry) {
        if (c == '[' && fields.back().empty() && !bracketed) {
            bracketed = true;
        } else if (c == ']' && bracketed) {
            bracketed = false;
        } else if (c == ':' && !bracketed) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    // An unclosed bracket also rejects the entry.
    if (bracketed || fields.size() != 4) return std::nullopt;
    return fields;
}

boost::system::error_code last_ssl_error()
{
    const unsigned long code = ::ERR_get_error();
    // An empty error queue still yields a failing code, so callers never see success after a
    // failed call.
    if (code == 0) return boost::asio::error::invalid_argument;
    return {static_cast<int>(code), boost::asio::error::get_ssl_category()};
}

struct LimitsState {
    std::mutex mutex;
    TimeLimits limits = default_time_limits();
};

LimitsState& limits_state()
{
    // A function-local static is initialised once, even when first used from several threads.
    static LimitsState state;
    return state;
}

}  // namespace

Endpoint connect_target(const std::string& host, const std::string& port, const std::string& rules)
{
    std::size_t start = 0;
    // The <= visits the empty entry after a trailing comma. When end reaches the size, start
    // becomes size + 1 and the loop ends. With rules "a:443:b:8443", asking for ("A", "443") gives
    // ("b", "8443").
    while (start <= rules.size()) {
        std::size_t end = rules.find(',', start);
        if (end == std::string::npos) end = rules.size();
        if (auto f = split_entry(rules.substr(start, end - start))) {
            const auto& v = *f;
            // The host is compared ignoring case, the port exactly.
            if ((v[0].empty() || equal_ignoring_case(v[0], host)) && (v[1].empty() || v[1] == port))
                return {v[2].empty() ? host : v[2], v[3].empty() ? port : v[3]};
        }
        start = end + 1;
    }
    return {host, port};
}

Endpoint connect_target(const std::string& host, const std::string& port)
{
#if TB_TEST_SEAMS
    return connect_target(host, port, seam_setting(kConnectToVariable));
#else
    return {host, port};
#endif
}

std::string extra_ca_file()
{
#if TB_TEST_SEAMS
    return seam_setting(kExtraCaFileVariable);
#else
    return {};
#endif
}

void add_extra_roots(boost::asio::ssl::context& ctx, boost::system::error_code& ec)
{
    ec = {};
    const std::string file = extra_ca_file();
    if (file.empty()) return;
    // A file that cannot be loaded leaves its error in ec.
    ctx.load_verify_file(file, ec);
}

bool is_ip_literal(const std::string& host)
{
    boost::system::error_code ec;
    // This overload reports a bad address through ec instead of throwing.
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

boost::system::error_code set_server_identity(ssl_st* ssl, const std::string& host)
{
    ::ERR_clear_error();
    if (is_ip_literal(host)) {
        // Address literals get an IP check and no SNI.
        if (!::X509_VERIFY_PARAM_set1_ip_asc(::SSL_get0_param(ssl), host.c_str())) return last_ssl_error();
        return {};
    }
    // SSL_set_tlsext_host_name is a macro with a C-style cast inside.
    if (!::SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                    const_cast<char*>(host.c_str())))
        return last_ssl_error();
    if (!::SSL_set1_host(ssl, host.c_str())) return last_ssl_error();
    return {};
}

TimeLimits default_time_limits()
{
    using namespace std::chrono_literals;
    // In member order: connect, handshake, write_silence, read_silence, lookup.
    return {30s, 30s, 60s, 60s, 30s};
}

TimeLimits time_limits()
{
    auto& state = limits_state();
    TimeLimits limits;
    {
        std::lock_guard lock{state.mutex};
        // Only the stored limits are guarded; the lookup override below changes this copy alone.
        limits = state.limits;
    }
#if TB_TEST_SEAMS
    if (const auto lookup = pemtrix::text::SeamMillisecondsSetting(kLookupLimitVariable)) limits.lookup = *lookup;
#endif
    return limits;
}

void set_time_limits(const TimeLimits& limits)
{
    auto& state = limits_state();
    std::lock_guard lock{state.mutex};
    state.limits = limits;
}

}  // namespace netsettings
