// A plain (unencrypted) WebSocket server that sends every message back to its sender, on a server
// thread of its own with a configurable number of I/O threads. The add-on never starts it; only one
// server runs per process at a time. No Beast type appears here: the protocol code lives in
// Server.cpp.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace boost::asio {
class io_context;
}

namespace pemtrix::kwEngine {

// A request as a handler would see it. The echo server makes none; the type exists for handlers
// that a caller registers with StartServer.
class IRoutedHttpRequest {
public:
    virtual std::string getHttpMethod() const = 0;
    virtual std::string getHttpBody() const = 0;
    virtual std::map<std::string, std::string> getHeaders() const = 0;
    virtual void SetHttpMethod(const std::string& method) = 0;
    virtual void SetArguments(const std::map<std::string, std::string>& arguments) = 0;
    virtual void SetBody(const char* bytes, std::size_t length) = 0;
    virtual std::string getRawUrl() const = 0;
    virtual void SetRawUrl(const std::string& url) = 0;
    virtual ~IRoutedHttpRequest() = default;
};

// One map serves as both headers and arguments.
class RoutedHttpRequest : public IRoutedHttpRequest {
public:
    std::string getHttpMethod() const override { return method; }
    std::string getHttpBody() const override { return body; }
    std::map<std::string, std::string> getHeaders() const override { return headers; }
    void SetHttpMethod(const std::string& m) override { method = m; }
    void SetArguments(const std::map<std::string, std::string>& arguments) override { headers = arguments; }
    void SetBody(const char* bytes, std::size_t length) override { body.assign(bytes, length); }
    std::string getRawUrl() const override { return rawUrl; }
    void SetRawUrl(const std::string& url) override { rawUrl = url; }

private:
    std::string method;
    std::string body;
    std::string rawUrl;
    std::map<std::string, std::string> headers;
};

using ErrorHandler = std::function<void(const std::string&)>;
using RequestHandler = std::function<void(const IRoutedHttpRequest&)>;

// The address listened on when none is given: every IPv4 address of the machine.
inline constexpr const char* kAllAddresses = "0.0.0.0";

class serverConfiguration {
public:
    serverConfiguration(int threadCount, int portNumber, std::string address = kAllAddresses)
        : threadCount(threadCount), portNumber(portNumber), address(std::move(address))
    {
    }
    int getThreadCount() const { return threadCount; }
    int getPortNumber() const { return portNumber; }
    // IPv4 address text to listen on.
    const std::string& getAddress() const { return address; }

private:
    int threadCount;
    int portNumber;
    std::string address;
};

class IkWserver {
public:
    virtual bool StartServer(std::shared_ptr<ErrorHandler> errorHandler, std::shared_ptr<RequestHandler> requestHandler) = 0;
    virtual bool StopServer() = 0;
    virtual ~IkWserver() = default;
};

class kWserverImpl : public IkWserver {
public:
    explicit kWserverImpl(std::unique_ptr<serverConfiguration> configuration);

    // Starts the server thread and returns at once: true when it started one, false when a server
    // already runs (only the request handler is replaced then). Start errors reach errorHandler on
    // the server thread: "failed to Start listening for connections" when the listening socket
    // cannot be opened or configured, an empty text when binding or listening fails; the server
    // then counts as stopped. The request handler is kept and never called.
    bool StartServer(std::shared_ptr<ErrorHandler> errorHandler, std::shared_ptr<RequestHandler> requestHandler) override;

    // Stops the running server and waits for its threads: true when one ran, false otherwise.
    // After SIGINT or SIGTERM ended a server, it still counts as running until StopServer.
    bool StopServer() override;

    // Waits until the server that StartServer started listens or has failed to; returns the port
    // it listens on (the one the system chose when the configuration gives 0), or 0 when the start
    // failed or no server is starting or running.
    static unsigned short WaitUntilListening();

    const serverConfiguration& getConfiguration() const { return *configuration; }

    static std::shared_ptr<std::thread> runningServerThread;

private:
    std::unique_ptr<serverConfiguration> configuration;
    std::shared_ptr<RequestHandler> requestHandler;
};

// The running server's I/O context (null when none runs); set before WaitUntilListening reports the
// server listening.
extern std::shared_ptr<boost::asio::io_context> ioc;

// True when an IPv4 socket cannot bind to port on all addresses because the address is in use;
// false when it can, or when anything else goes wrong.
bool port_in_use(unsigned short port);

// The server thread's body: listens on address:port and runs max(1, threadCount) I/O threads
// until the server is stopped.
void runit(kWserverImpl* server, int threadCount, int port, std::string address = kAllAddresses);

}  // namespace pemtrix::kwEngine
