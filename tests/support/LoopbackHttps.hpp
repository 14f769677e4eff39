// A test's HTTPS world on loopback: the test CA is trusted, every host asked for at any port goes
// to 127.0.0.1 (so no test ever asks a name server), and at most one TlsServer runs, which the
// given host (every host, when none is given) at port 443 reaches.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "common/ScopedEnv.hpp"
#include "net/NetSettings.hpp"
#include "tls/Certificates.hpp"
#include "tls/TlsServer.hpp"

namespace testsupport {

using tbtools::CertKeyPair;
using tbtools::Certificates;
using tbtools::RecordedRequest;
using tbtools::ScopedEnv;
using tbtools::TlsServer;

class LoopbackHttps {
public:
    // Replaces the running server with one serving `cert`.
    void Serve(const CertKeyPair& cert, TlsServer::Handler handler, TlsServer::Mode mode = TlsServer::Mode::Serve,
               const std::string& host = {}, TlsServer::ReadPace pace = {})
    {
        connectTo.reset();  // back to the loopback-only rule before the next one is set
        running.reset();
        running = std::make_unique<TlsServer>(cert, std::move(handler), mode, pace);
        const std::string toServer = host + ":443:127.0.0.1:" + std::to_string(running->port());
        connectTo = std::make_unique<ScopedEnv>(netsettings::kConnectToVariable, toServer + "," + kLoopbackOnly);
    }

    TlsServer& server() const { return *running; }

    // The one request the server got (a test failure when it got another number of them).
    RecordedRequest OnlyRequest() const
    {
        auto all = running->requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? RecordedRequest{} : all.front();
    }

    Certificates certs;

private:
    static constexpr const char* kLoopbackOnly = "::127.0.0.1:";

    ScopedEnv ca{netsettings::kExtraCaFileVariable, certs.caFile().string()};
    ScopedEnv loopbackOnly{netsettings::kConnectToVariable, kLoopbackOnly};
    std::unique_ptr<ScopedEnv> connectTo;
    std::unique_ptr<TlsServer> running;
};

}  // namespace testsupport
