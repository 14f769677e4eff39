// The relay round trip: a package address sent by the relay until the add-on's answer has
// arrived and its PX01 is posted, through the add-on module loaded in the stand-in host, beside a
// minimal Beast WebSocket client that answers each message on the same kind of relay (TLS on
// 127.0.0.1). Medians over many messages.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "hostsim/AddOn.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"
#include "support/RelayServer.hpp"
#include "support/TestCerts.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kAddress = "https://packages.example.com/packages/none.zip";

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<double> AddOnRounds(testsupport::TestCerts& certs, const fs::path& work, int rounds)
{
    for (const char* sub : {"settings", "temp", "Embedded", "bin"}) fs::create_directories(work / sub);
    std::ofstream(work / "bin" / "Open") << "#!/bin/sh\nexit 0\n";
    fs::permissions(work / "bin" / "Open", fs::perms::owner_all);
    ::setenv("PATH", ((work / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    hostsim::SetMainThread();
    hostsim::ResetProject();
    hostsim::SetSpecialFolder(9, work / "settings");
    hostsim::SetSpecialFolder(12, work / "temp");
    hostsim::SetSpecialFolder(13, work / "temp");
    hostsim::SetEmbeddedLibrary(work / "Embedded");

    testsupport::RelayServer relay(certs.leaf({"relay.example.com"}), {});
    ::setenv("KORVELIN_CONNECT_TO", (relay.connectTo("relay.example.com") + ",::127.0.0.1:1").c_str(), 1);
    std::string error;
    auto addOn = hostsim::AddOnModule::Open(TB_ADDON_MODULE, TB_ADDON_RESOURCE_FILE, &error);
    if (!addOn || !addOn->Start(&error) || hostsim::ChooseMenuItem(32501, 1) != NoError || !relay.waitForUpgrade()) {
        std::cerr << "the add-on did not start its relay: " << error << "\n";
        std::exit(1);
    }
    relay.send("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    relay.receive();
    relay.send(kAddress);  // the first one also opens the browser
    relay.receive();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const std::size_t posted = hostsim::QueuedCommands();
        const auto start = Clock::now();
        relay.send(kAddress);
        if (!relay.receive()) std::exit(1);
        while (hostsim::QueuedCommands() == posted) std::this_thread::yield();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    addOn->Unload();  // drops the queued imports unrun
    return times;
}

std::vector<double> BeastRounds(testsupport::TestCerts& certs, int rounds)
{
    namespace net = boost::asio;
    namespace beast = boost::beast;
    testsupport::RelayServer relay(certs.leaf({"relay.example.com"}), {});
    net::io_context ioc;
    net::ssl::context tls(net::ssl::context::tls_client);
    tls.load_verify_file(certs.caFile().string());
    tls.set_verify_mode(net::ssl::verify_peer);
    beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(ioc, tls);
    SSL_set_tlsext_host_name(ws.next_layer().native_handle(), "relay.example.com");
    ws.next_layer().set_verify_callback(net::ssl::host_name_verification("relay.example.com"));
    beast::get_lowest_layer(ws).connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), relay.port()));
    ws.next_layer().handshake(net::ssl::stream_base::client);
    ws.handshake("relay.example.com", "/ws");
    std::vector<double> times;
    beast::flat_buffer buffer;
    for (int i = 0; i < rounds + 1; ++i) {
        const auto start = Clock::now();
        relay.send(kAddress);
        buffer.clear();
        ws.read(buffer);
        ws.text(true);
        ws.write(net::buffer(std::string(R"({"Success":true})")));
        if (!relay.receive()) std::exit(1);
        if (i > 0) times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ws.close(beast::websocket::close_code::normal);
    return times;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const fs::path work = fs::temp_directory_path() / ("tb-relay-bench-" + std::to_string(::getpid()));
    testsupport::TestCerts certs;
    ::setenv("KORVELIN_EXTRA_CA_FILE", certs.caFile().c_str(), 1);
    const auto beast = BeastRounds(certs, rounds);
    const auto ours = AddOnRounds(certs, work, rounds);
    fs::remove_all(work);
    std::cout << "relay round trip, " << rounds << " messages (address sent -> answer in and PX01 posted)\n"
              << "  add-on module: median " << Median(ours) << " us\n"
              << "  minimal Beast client: median " << Median(beast) << " us\n"
              << "  ratio add-on / Beast: " << Median(ours) / Median(beast) << " (goal within 1.2)\n";
    return 0;
}
