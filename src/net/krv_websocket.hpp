// The add-on's side of the texture relay: a connection with its own thread that opens a TLS
// WebSocket to the relay, receives the id the relay assigns, registers with it and answers every
// later message (a package address) after handing it to the add-on. No Beast type appears here:
// the protocol code lives in krv_websocket.cpp.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/signals2/signal.hpp>

#include "ACAPI/APIGuid.hpp"
#include "GSRoot/Optional.hpp"
#include "GSRoot/UniString.hpp"

namespace boost::asio {
class io_context;
}

namespace korvelin::websockets {

class websocketconnection {
public:
    // Both handlers run on the relay thread. The message handler gets each package address and
    // returns whether the add-on accepted it; the relay is answered with that. The id handler gets
    // the relay id once, after the registration has been written and getAppId returns the id; no
    // message is read until it returns.
    using MessageHandler = std::function<bool(GS::UniString const&)>;
    using IdHandler = std::function<void(API_Guid)>;

    // Starts the relay thread and returns at once. host is a bare host name (no scheme, no port);
    // the connection goes to its port 443, TLS 1.2 only, with the server name, the certificate
    // chain and the host name checked. A host holding a blank or a control character (a NUL
    // included) is not connected to: the thread ends at once. The second text has no effect. The
    // connection never reconnects: any failure ends the thread quietly. The message handler gets
    // the whole message, a NUL and what follows it included. So does the conversion of the relay
    // id: a first message holding more than the GUID text gives the id of text that is no GUID.
    websocketconnection(const GS::UniString& host, const GS::UniString& path, MessageHandler onMessage, IdHandler onId);
    // Stops the relay thread in whatever state it is and waits for it; returns once the thread has
    // finished the handler it may be running. Must not run on the relay thread.
    ~websocketconnection();

    websocketconnection(const websocketconnection&) = delete;
    websocketconnection& operator=(const websocketconnection&) = delete;

    // Empty until the relay has assigned an id and the registration has been written, then that
    // id, also after the connection has ended. Safe from any thread.
    GS::Optional<API_Guid> getAppId() const;

    // Waits up to `limit` for the relay thread to end (a failure or the relay closing); true once
    // it has ended.
    bool waitUntilEnded(std::chrono::milliseconds limit) const;

    // The relay thread's body: connects, then runs ioContext until the session ends or the context
    // is stopped. Never throws.
    static void runWebSocket(std::string host, std::string port, std::function<std::string(std::string)> messageFunction,
                             std::shared_ptr<boost::asio::io_context> ioContext, std::function<void(API_Guid)> idFunction);

private:
    // Shared with the relay thread, which marks its own end here.
    struct ThreadEnd {
        std::mutex lock;
        std::condition_variable changed;
        bool ended = false;
    };

    boost::signals2::signal<void()> stopSignal;
    std::shared_ptr<boost::asio::io_context> ioContext;
    GS::Optional<API_Guid> appId;
    std::shared_ptr<std::thread> relayThread;

    // appId is written on the relay thread and read on others.
    mutable std::mutex appIdLock;
    std::shared_ptr<ThreadEnd> threadEnd;
};

}  // namespace korvelin::websockets
