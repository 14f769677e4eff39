// The relay round trip: a package address sent by the relay until the add-on's answer has
// arrived and its PX01 is posted, through the add-on module loaded in the stand-in host, beside a
// minimal Beast WebSocket client that answers each message on the same kind of relay (TLS on
// 127.0.0.1). The reference the goal is set against does what the add-on must do too: it answers
// on a thread of its own and hands the address on before it answers, and it speaks TLS 1.2; the
// same client run in the measuring thread is shown beside it, since it saves a thread wake-up per
// message that no add-on could save. Medians over many messages.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "common/StandInWork.hpp"
#include "common/TempDir.hpp"
#include "hostsim/AddOn.hpp"
#include "hostsim/MainLoop.hpp"
#include "relay/RelayServer.hpp"
#include "tls/Certificates.hpp"

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kAddress = "https://packages.example.com/packages/none.zip";

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The add-on module loaded in the stand-in host, its relay connected and registered.
class AddOnClient {
public:
    AddOnClient(tbtools::Certificates& certs, const fs::path& work) : relay(certs.leaf({"relay.example.com"}), {}), standIn(work)
    {
        standIn.InstallOpener("#!/bin/sh\nexit 0\n");
        standIn.TrustRoots(certs.caFile());
        standIn.Route({relay.connectTo("relay.example.com")});
        std::string error;
        addOn = hostsim::AddOnModule::Open(TB_ADDON_MODULE, TB_ADDON_RESOURCE_FILE, &error);
        if (!addOn || !addOn->Start(&error) || hostsim::ChooseMenuItem(32501, 1) != NoError || !relay.waitForUpgrade()) {
            throw std::runtime_error("the add-on did not start its relay: " + error);
        }
        relay.send("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
        relay.receive();
        relay.send(kAddress);  // the first one also opens the browser
        relay.receive();
    }
    ~AddOnClient() { addOn->Unload(); }  // drops the queued imports unrun

    double round()
    {
        const std::size_t posted = hostsim::QueuedCommands();
        const auto start = Clock::now();
        relay.send(kAddress);
        if (!relay.receive()) throw std::runtime_error("the relay got no answer");
        while (hostsim::QueuedCommands() == posted) std::this_thread::yield();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }

private:
    tbtools::RelayServer relay;
    tbtools::StandInWork standIn;
    std::unique_ptr<hostsim::AddOnModule> addOn;
};

// The least a Beast WebSocket client does against the relay: TLS 1.2 (what the add-on speaks, so
// both put the same bytes on the wire), one blocking read and one write per message. With
// ownThread it runs on a thread of its own and hands each address to a queue before it answers,
// as the add-on's relay thread does; otherwise the benchmark's own thread is the client.
class BeastClient {
public:
    BeastClient(tbtools::Certificates& certs, bool ownThread)
        : relay(certs.leaf({"relay.example.com"}), {}), tls(net::ssl::context::tlsv12_client), ws(ioc, tls)
    {
        tls.load_verify_file(certs.caFile().string());
        tls.set_verify_mode(net::ssl::verify_peer);
        SSL_set_tlsext_host_name(ws.next_layer().native_handle(), "relay.example.com");
        ws.next_layer().set_verify_callback(net::ssl::host_name_verification("relay.example.com"));
        beast::get_lowest_layer(ws).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), relay.port()));
        ws.next_layer().handshake(net::ssl::stream_base::client);
        ws.handshake("relay.example.com", "/ws");
        ws.text(true);
        if (ownThread) thread = std::thread([this] { serve(); });
    }
    ~BeastClient()
    {
        relay.close();
        if (thread.joinable()) {
            thread.join();
        } else {
            beast::error_code ignored;
            ws.read(buffer, ignored);
        }
    }

    double round()
    {
        const std::size_t before = posted();
        const auto start = Clock::now();
        relay.send(kAddress);
        if (!thread.joinable()) answer();
        if (!relay.receive()) throw std::runtime_error("the relay got no answer");
        while (thread.joinable() && posted() == before) std::this_thread::yield();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }

private:
    std::size_t posted()
    {
        std::lock_guard guard(lock);
        return addresses.size();
    }

    bool answer()
    {
        beast::error_code ec;
        buffer.clear();
        ws.read(buffer, ec);
        if (ec) return false;
        {
            std::lock_guard guard(lock);
            addresses.push_back(beast::buffers_to_string(buffer.data()));
        }
        ws.write(net::buffer(std::string_view(R"({"Success":true})")), ec);
        return !ec;
    }

    void serve()
    {
        while (answer()) {
        }
    }

    tbtools::RelayServer relay;
    net::io_context ioc;
    net::ssl::context tls;
    beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
    beast::flat_buffer buffer;
    std::mutex lock;
    std::vector<std::string> addresses;
    std::thread thread;
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const tbtools::TempDir work;
    tbtools::Certificates certs;
    std::vector<double> ours, threaded, inline_;
    // A failure unwinds, so that the work folder goes with it.
    try {
        // Rounds of the three take turns, so that a load that comes and goes on the machine
        // weighs on each alike.
        AddOnClient addOn(certs, work.path());
        BeastClient beastThread(certs, true);
        BeastClient beastInline(certs, false);
        for (int i = 0; i < 20; ++i) addOn.round(), beastThread.round(), beastInline.round();
        for (int i = 0; i < rounds; ++i) {
            ours.push_back(addOn.round());
            threaded.push_back(beastThread.round());
            inline_.push_back(beastInline.round());
        }
    } catch (const std::exception& e) {
        std::cerr << "relay_bench: " << e.what() << "\n";
        return 1;
    }
    std::cout << "relay round trip, " << rounds << " messages (address sent -> answer in and the address handed on)\n"
              << "  add-on module (relay thread, PX01 posted): median " << Median(ours) << " us\n"
              << "  minimal Beast client on its own thread, address queued: median " << Median(threaded) << " us\n"
              << "  minimal Beast client in the measuring thread: median " << Median(inline_) << " us\n"
              << "  ratio add-on / Beast on its own thread: " << Median(ours) / Median(threaded) << " (goal within 1.2)\n";
    return 0;
}
