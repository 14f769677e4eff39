// Name lookups that never hold up whoever waits for them: each lookup runs on a detached thread of
// its own that shares nothing with its requester but a small state block. Stopping a connection,
// a time limit or the end of an I/O context therefore never waits for the system's resolver,
// which may take as long as it likes (Asio's own resolver joins its lookup thread when its I/O
// context is destroyed). Used by the network library's own sources and tests only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace netlookup {

using Results = boost::asio::ip::tcp::resolver::results_type;
using Handler = std::function<void(boost::system::error_code, Results)>;

class HostLookup {
public:
    explicit HostLookup(boost::asio::io_context& ioc);
    // Abandons a pending lookup.
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Starts looking up host and port (a service name or number); one lookup at a time. Once the
    // lookup has ended, handler is posted to the I/O context with its outcome, unless the lookup was
    // abandoned first. While the lookup is pending it counts as work of the I/O context, so run()
    // does not return for want of work.
    void async_resolve(const std::string& host, const std::string& port, Handler handler);

    // Drops the pending lookup, if any: its handler is destroyed here and never called, and the I/O
    // context no longer counts it as work. The lookup's thread ends whenever the system's lookup
    // returns and touches nothing but the shared state. Must be called before the I/O context is
    // destroyed while a lookup may be pending (the handler usually holds the lookup's owner, so the
    // destructor alone would come too late).
    void abandon();

private:
    struct Pending;
    boost::asio::io_context& ioc;
    std::shared_ptr<Pending> pending;
};

#if TB_TEST_SEAMS
// The lookup that every later HostLookup runs on its thread in place of the system's (an empty
// function restores the system's). Tests use it to make a lookup slow or give a host several
// addresses without asking a name server. Compiled only into builds made for tests and tools.
using LookupFunction =
    std::function<Results(const std::string& host, const std::string& port, boost::system::error_code& ec)>;
void set_lookup_function(LookupFunction function);
#endif

}  // namespace netlookup
