// Name lookups that never hold up whoever waits for them: each lookup runs on a thread of its own
// that shares nothing with its requester but a small state block. Stopping a connection, a time
// limit or the end of an I/O context therefore never waits for the system's resolver, which may
// take as long as it likes (Asio's own resolver joins its lookup thread when its I/O context is
// destroyed). Used by the network library's own sources and tests only.
//
// The rule that keeps a loaded module safe: a lookup thread runs this module's code, so it must
// never run after the module's code is unmapped. A thread whose lookup has ended is joined (by the
// next lookup's start, by prepare_for_unload, or at the end of the process); a thread that is only
// returning (its lookup ended, its last instructions not yet run) is joined, never merely marked
// finished, so no window is left between the two. A thread still inside the system's lookup
// cannot be joined without waiting for the resolver, so prepare_for_unload, called by the module's
// unload step, detaches it, after asking the loader to keep the module mapped for the rest of the
// process, so that the thread can return into its code whenever the system lets it. Should the
// loader refuse, the thread is detached all the same, since waiting would hold up the unload for
// as long as the resolver likes; the result says so, and such a thread crashes the process if it
// returns after the module has been unmapped. At the end of the process a thread still in its
// lookup is detached too; the process's end ends it. Unloading therefore never waits for a lookup:
// it costs the joins of finished threads only.
#pragma once

#include <cstddef>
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

// What prepare_for_unload left running.
struct LeftRunning {
    std::size_t threads = 0;  // lookup threads still inside the system's lookup, now detached
    bool kept_mapped = true;  // false when there are such threads and the loader refused to keep
                              // the module that holds this code mapped until the process ends
};

// For the module's unload step, after everything that may start a lookup has stopped: joins every
// lookup thread whose lookup has ended and, when any is still inside the system's lookup, asks the
// loader to keep the module that holds this code mapped until the process ends and lets those
// threads finish on their own. Never waits for a lookup.
LeftRunning prepare_for_unload();

#if TB_TEST_SEAMS
// The lookup that every later HostLookup runs on its thread in place of the system's (an empty
// function restores the system's). Tests use it to make a lookup slow or give a host several
// addresses without asking a name server. Compiled only into builds made for tests and tools.
using LookupFunction =
    std::function<Results(const std::string& host, const std::string& port, boost::system::error_code& ec)>;
void set_lookup_function(LookupFunction function);
#endif

}  // namespace netlookup
