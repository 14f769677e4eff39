// Connection settings shared by every TLS connection of the add-on (HTTPS requests and the relay):
// where a connection really goes (KORVELIN_CONNECT_TO), which roots are trusted besides the built-in
// bundle (KORVELIN_EXTRA_CA_FILE), the server identity checks, and the time limit of each step.
// The environment settings are test seams: only a build made for tests and tools
// (TB_TEST_SEAMS) reads them, at every use; a build without that option (the default, Release
// included) ignores them and does not even name them, so whoever sets the host's environment can
// neither redirect its connections nor widen its roots.
#pragma once

#include <chrono>
#include <string>

#include <boost/system/error_code.hpp>

namespace boost::asio::ssl {
class context;
}
struct ssl_st;  // OpenSSL's SSL

namespace netsettings {

inline constexpr const char* kConnectToVariable = "KORVELIN_CONNECT_TO";
inline constexpr const char* kExtraCaFileVariable = "KORVELIN_EXTRA_CA_FILE";
// The lookup limit of HTTPS requests in milliseconds, in place of the one set in this process: the
// way a test shortens it inside a loaded module, which it cannot call. Read like the two above.
inline constexpr const char* kLookupLimitVariable = "KORVELIN_LOOKUP_LIMIT_MS";

// A host (name or address text, IPv6 without brackets) and a port or service name to resolve.
struct Endpoint {
    std::string host;
    std::string port;
    bool operator==(const Endpoint& other) const { return host == other.host && port == other.port; }
};

// Where a connection asked for (host, port) goes. `rules` is "HOST:PORT:ADDR:PORT2[,...]" (like
// curl's --connect-to): the first entry whose HOST matches host (ASCII case ignored; empty matches
// any) and whose PORT matches port (empty matches any) gives ADDR:PORT2, an empty ADDR or PORT2
// keeping the asked one. ADDR may be an IPv6 address in brackets. Malformed entries are skipped.
// Without a matching entry the asked (host, port) is returned unchanged. Only the place connected
// to changes: TLS server name, certificate check and Host field keep using the asked host.
Endpoint connect_target(const std::string& host, const std::string& port, const std::string& rules);
// As above with the rules of KORVELIN_CONNECT_TO (none when unset, and none in a build without the
// test seams).
Endpoint connect_target(const std::string& host, const std::string& port);

// The PEM file named by KORVELIN_EXTRA_CA_FILE, "" when unset or empty, and always "" in a build
// without the test seams.
std::string extra_ca_file();
// Adds the roots of extra_ca_file() to ctx's trusted authorities; does nothing when it is unset.
// A file that cannot be read or holds no certificate sets ec.
void add_extra_roots(boost::asio::ssl::context& ctx, boost::system::error_code& ec);

// True when host is an IPv4 or IPv6 address literal (no brackets).
bool is_ip_literal(const std::string& host);

// Prepares a client TLS handle to talk to host: sets the server name (SNI, skipped for address
// literals) and makes the handshake verify the certificate against host (DNS name, or IP address
// for literals) as well as the chain. Returns the TLS library's error when either cannot be set
// (an empty host, for one); nothing is changed on the connection then.
boost::system::error_code set_server_identity(ssl_st* ssl, const std::string& host);

// Time limit of each network step. A step ended by its limit fails with beast's timeout error
// ("The socket was closed due to a timeout").
struct TimeLimits {
    std::chrono::milliseconds connect;        // TCP connect, each address of the host on its own
    std::chrono::milliseconds handshake;      // TLS handshake
    std::chrono::milliseconds write_silence;  // while writing: longest wait for the next bytes to go
    std::chrono::milliseconds read_silence;   // while reading: longest wait for the next bytes
    // Looking up the host of an HTTPS request (the relay's lookup has no limit; a stop ends it).
    std::chrono::milliseconds lookup{std::chrono::seconds{30}};
    bool operator==(const TimeLimits& o) const
    {
        return connect == o.connect && handshake == o.handshake && write_silence == o.write_silence &&
               read_silence == o.read_silence && lookup == o.lookup;
    }
};

// 30 s lookup, 30 s connect per address, 30 s handshake, 60 s of silence while writing or reading.
// A slow but steady transfer is never cut: only silence is bounded once connected.
TimeLimits default_time_limits();
// The limits in force (process-wide; the defaults until set_time_limits is called), the lookup's
// from KORVELIN_LOOKUP_LIMIT_MS in a build with the test seams when that is milliseconds as
// text/SeamMilliseconds.hpp reads them (one to nine digits). Thread-safe.
TimeLimits time_limits();
void set_time_limits(const TimeLimits& limits);

// Sets limits for its lifetime and restores the earlier ones after (tests shorten them this way).
class ScopedTimeLimits {
public:
    explicit ScopedTimeLimits(const TimeLimits& limits) : saved(time_limits()) { set_time_limits(limits); }
    ~ScopedTimeLimits() { set_time_limits(saved); }
    ScopedTimeLimits(const ScopedTimeLimits&) = delete;
    ScopedTimeLimits& operator=(const ScopedTimeLimits&) = delete;

private:
    TimeLimits saved;
};

}  // namespace netsettings
