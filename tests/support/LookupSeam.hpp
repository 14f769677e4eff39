// Name lookups and addresses that a test decides: a lookup that hangs like a name server that never
// answers, a host with several addresses of the test's choosing, an address that never answers a
// connect. No test asks a real name server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "common/BuildSpeed.hpp"
#include "net/HostLookup.hpp"

namespace testsupport {

// Replaces the system's lookup for its lifetime.
class ScopedLookup {
public:
    explicit ScopedLookup(netlookup::LookupFunction function) { netlookup::set_lookup_function(std::move(function)); }
    ~ScopedLookup() { netlookup::set_lookup_function({}); }
    ScopedLookup(const ScopedLookup&) = delete;
    ScopedLookup& operator=(const ScopedLookup&) = delete;
};

// Every host has these addresses, in this order.
inline netlookup::LookupFunction addresses(std::vector<boost::asio::ip::tcp::endpoint> endpoints)
{
    return [endpoints](const std::string& host, const std::string& port, boost::system::error_code& ec) {
        ec = {};
        return netlookup::Results::create(endpoints.begin(), endpoints.end(), host, port);
    };
}

// An address whose TCP connect neither succeeds nor fails: a listener on 127.0.0.1 with a full
// backlog, whose kernel leaves further connection attempts unanswered.
class UnansweredAddress {
public:
    UnansweredAddress()
    {
        full.listen(0);
        filler.connect(full.local_endpoint());
    }
    boost::asio::ip::tcp::endpoint endpoint() const { return full.local_endpoint(); }

private:
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor full{ioc, {boost::asio::ip::make_address("127.0.0.1"), 0}, false};
    boost::asio::ip::tcp::socket filler{ioc};
};

// Every lookup hangs until the object goes, whose end lets the lookup threads finish at once, and
// then fails. As a bound for a test that goes wrong, a lookup also gives up after kDuration, far
// longer than any test here waits for a lookup.
class HangingLookup {
public:
    static constexpr std::chrono::seconds kDuration{30 * tbtools::kSlowdown};

    // Waits until a lookup has begun; false when none did within the duration.
    bool waitUntilBegun()
    {
        std::unique_lock lock(gate->mutex);
        return gate->changed.wait_for(lock, kDuration, [this] { return gate->begun > 0; });
    }

    // How many lookups have returned so far: none while the object holds them.
    int ended() const
    {
        std::lock_guard lock(gate->mutex);
        return gate->ended;
    }

    ~HangingLookup()
    {
        {
            std::lock_guard lock(gate->mutex);
            gate->released = true;
        }
        gate->changed.notify_all();
    }

private:
    // Shared with the lookup threads, which outlive the test's wait for them.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int begun = 0;
        int ended = 0;
        bool released = false;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ScopedLookup seam{[gate = gate](const std::string&, const std::string&, boost::system::error_code& ec) {
        std::unique_lock lock(gate->mutex);
        ++gate->begun;
        gate->changed.notify_all();
        gate->changed.wait_for(lock, kDuration, [&] { return gate->released; });
        ++gate->ended;
        ec = boost::asio::error::host_not_found;
        return netlookup::Results{};
    }};
};

}  // namespace testsupport
