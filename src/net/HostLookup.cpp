#include "net/HostLookup.hpp"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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

// Keeps the module that holds this code mapped until the process ends, however often its loader
// closes it. True when it is kept (a program's own code always is).
bool keep_this_code_mapped()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&keep_this_code_mapped), &info) == 0 || info.dli_fname == nullptr) return false;
    void* self = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    if (self == nullptr) return false;
    // The mark stays with the module; the reference this call took is not needed for it.
    ::dlclose(self);
    return true;
}

// Every lookup thread not joined yet. Each thread sets its flag as its last step; a flagged thread
// has only its return left, so joining it costs next to nothing.
class LookupThreads {
public:
    void add(std::thread thread, std::shared_ptr<std::atomic<bool>> ended)
    {
        join(take_ended());
        std::lock_guard guard{lock};
        threads.push_back({std::move(thread), std::move(ended)});
    }

    LeftRunning prepare_for_unload()
    {
        join(take_ended());
        std::lock_guard guard{lock};
        LeftRunning left;
        if (threads.empty()) return left;
        // Some lookup still runs and will return into this code: it must stay mapped. Should the
        // loader refuse, nothing better is left than to let the threads go as they are.
        left.kept_mapped = keep_this_code_mapped();
        left.threads = threads.size();
        for (Entry& entry : threads) entry.thread.detach();
        threads.clear();
        return left;
    }

    // At the end of the process (or when the module goes after prepare_for_unload has left
    // nothing running): a thread still in its lookup is let go, the process ends it.
    ~LookupThreads()
    {
        join(take_ended());
        for (Entry& entry : threads) entry.thread.detach();
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    std::vector<Entry> take_ended()
    {
        std::vector<Entry> ended;
        std::lock_guard guard{lock};
        for (auto it = threads.begin(); it != threads.end();) {
            if (it->ended->load()) {
                ended.push_back(std::move(*it));
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
        return ended;
    }

    static void join(std::vector<Entry> ended)
    {
        for (Entry& entry : ended) entry.thread.join();
    }

    std::mutex lock;
    std::vector<Entry> threads;
};

LookupThreads& lookup_threads()
{
    static LookupThreads threads;
    return threads;
}

}  // namespace

LeftRunning prepare_for_unload() { return lookup_threads().prepare_for_unload(); }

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
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([state, host, port, lookup = current_lookup(), ended]() mutable {
            {
                error_code ec;
                Results results = lookup(host, port, ec);
                state->complete(ec, std::move(results));
            }
            // What the thread holds goes before the flag, so that only the return is left.
            state.reset();
            lookup = nullptr;
            ended->store(true);
        });
        lookup_threads().add(std::move(thread), std::move(ended));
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
