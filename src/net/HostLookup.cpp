#include "HostLookup.hpp"

#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

namespace netlookup {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

Results system_lookup(const std::string& host, const std::string& port, error_code& ec)
{
    // A synchronous lookup calls the system resolver on this thread; the private context starts
    // no thread of its own.
    net::io_context context;
    tcp::resolver resolver{context};
    return resolver.resolve(host, port, ec);
}

#if TB_TEST_SEAMS
std::mutex functionLock;
LookupFunction& replacement()
{
    static LookupFunction function;
    return function;
}
#endif

std::function<Results(const std::string&, const std::string&, error_code&)> current_lookup()
{
#if TB_TEST_SEAMS
    std::lock_guard lock{functionLock};
    if (replacement()) return replacement();
#endif
    return system_lookup;
}

}  // namespace

#if TB_TEST_SEAMS
void set_lookup_function(LookupFunction function)
{
    std::lock_guard lock{functionLock};
    replacement() = std::move(function);
}
#endif

// Shared by the requester and the lookup thread. While `context` is set the lookup is wanted and
// the context is alive: the thread posts to it only under the lock, and abandon() clears it under
// the same lock, before the context can go.
struct HostLookup::Pending {
    std::mutex lock;
    net::io_context* context = nullptr;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    Handler handler;

    // Hands the outcome to the context unless abandoned meanwhile.
    void complete(error_code ec, Results results)
    {
        std::lock_guard guard{lock};
        if (!context) return;
        net::post(*context, [handler = std::move(handler), ec, results = std::move(results)]() mutable {
            handler(ec, std::move(results));
        });
        work.reset();
        context = nullptr;
    }
};

HostLookup::HostLookup(net::io_context& ioc_) : ioc(ioc_) {}

HostLookup::~HostLookup() { abandon(); }

void HostLookup::async_resolve(const std::string& host, const std::string& port, Handler handler)
{
    abandon();
    auto state = std::make_shared<Pending>();
    state->context = &ioc;
    state->work.emplace(ioc.get_executor());
    state->handler = std::move(handler);
    pending = state;
    try {
        std::thread([state, host, port, lookup = current_lookup()] {
            error_code ec;
            Results results = lookup(host, port, ec);
            state->complete(ec, std::move(results));
        }).detach();
    } catch (const std::system_error&) {
        state->complete(boost::system::errc::make_error_code(boost::system::errc::resource_unavailable_try_again), {});
    }
}

void HostLookup::abandon()
{
    if (!pending) return;
    Handler dropped;
    {
        std::lock_guard guard{pending->lock};
        dropped = std::move(pending->handler);
        pending->handler = nullptr;
        pending->work.reset();
        pending->context = nullptr;
    }
    pending.reset();
    // dropped goes last, outside the lock: it may hold this object's owner, whose end comes back here.
}

}  // namespace netlookup
