// The road of a texture through the loaded add-on: a menu item starts the timer and the relay
// connection, the relay's id opens the page in the browser, package addresses from the relay
// become PX01 commands that import on the main loop, and the timer's ticks become PX02 scans.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/OwnSockets.hpp"
#include "package/PackageMaker.hpp"
#include "support/AddOnFixture.hpp"

namespace {

using testsupport::LoadedAddOn;
using testsupport::PlantConsent;
namespace fs = std::filesystem;

const std::string kRelayIdText = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
const std::string kRelayId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
const std::string kGenerator = "https://generator.example.com/nl-be/generator?source=addon";
const std::string kServices = "https://generator.example.com/nl-be/services";
const std::string kDownload = "https://relay.example.com/download/" + kRelayId + "/?download";
const std::string kVersion = "&PluginVersion=A26.mac.1.1.0";

class RelayRoad : public LoadedAddOn {
protected:
    // The relay gives its id and gets the registration back.
    void Register()
    {
        ASSERT_TRUE(relay.waitForUpgrade());
        relay.send(kRelayIdText);
        const auto registration = relay.receive();
        ASSERT_TRUE(registration);
        EXPECT_EQ(registration->payload, R"({"Success":true,"AppId":")" + kRelayId + R"("})");
    }

    // The relay sends a message and returns the add-on's answer. The answer comes only after the
    // add-on's handler of the message before (the id handler included) has returned.
    std::string Exchange(const std::string& message)
    {
        relay.send(message);
        const auto answer = relay.receive();
        return answer ? answer->payload : "(no answer)";
    }

    std::string Package(const std::string& name, const std::string& textureId)
    {
        tbtools::PackageSample pkg;
        pkg.textureId = textureId;
        service.ServePackage("/" + name, tbtools::MakePackage(pkg));
        return "https://" + testsupport::kPackageHost + "/" + name;
    }

    static std::size_t Ran(GSType command)
    {
        std::size_t n = 0;
        for (const auto& ran : hostsim::RanCommands()) n += ran.cmdID == command ? 1 : 0;
        return n;
    }
};

TEST_F(RelayRoad, TheGeneratorItemOpensThePageWithTheRelaysDownloadAddress)
{
    struct Case {
        const char* name;
        bool consent;
        std::string expected;
    };
    const Case cases[] = {
        {"no consent: no report, no project id", false, kGenerator + "&download=" + kDownload + kVersion},
        {"consent: the reported project's id", true, kGenerator + "&download=" + kDownload + kVersion + "&ProjectId=" + testsupport::kProjectId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tbtools::RelayServer caseRelay{certs.leaf({testsupport::kRelayHost}), {}};
        tbtools::LoopbackRoutes route{{caseRelay.connectTo(testsupport::kRelayHost), service.connectTo(testsupport::kApiHost)}};
        std::remove((dir.path() / "opened.txt").c_str());
        PlantConsent(c.consent);
        Start();
        EXPECT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError);
        EXPECT_EQ(hostsim::KeepInMemoryRequests().back(), true);
        EXPECT_EQ(Triggers().size(), c.consent ? 1u : 0u);
        ASSERT_TRUE(caseRelay.waitForUpgrade());
        EXPECT_EQ(caseRelay.upgrade()->target, "/ws");
        caseRelay.send(kRelayIdText);
        ASSERT_TRUE(caseRelay.receive());
        caseRelay.send("https://" + testsupport::kPackageHost + "/none.zip");
        ASSERT_TRUE(caseRelay.receive()) << "answered once the first task has returned";
        EXPECT_EQ(Opened(), std::vector<std::string>{c.expected});
        addOn.reset();
        EXPECT_TRUE(caseRelay.waitForDisconnect()) << "FreeData ended the connection";
    }
}

// The id handler starts the opener on the relay thread while the add-on holds the relay's TLS
// connection: the opener holds none of the add-on's descriptors, that connection least of all, and
// no signal blocked or ignored. A browser it started would otherwise keep the connection open after
// the add-on closed it, and could read and write its raw bytes.
TEST_F(RelayRoad, TheOpenerStartedForTheRelayIdHoldsNothingOfTheAddOns)
{
    const fs::path report = dir.path() / "inherited";
    tbtools::ScopedEnv reportTo{testsupport::kOpenerReportVariable, report.string()};
    fs::remove(dir.path() / "bin" / "Open");
    fs::create_symlink(TB_REPORTING_OPENER, dir.path() / "bin" / "Open");
    Start();
    ASSERT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError);
    Register();
    ASSERT_EQ(Exchange("https://" + testsupport::kPackageHost + "/none.zip"), R"({"Success":true})") << "the id handler has returned";

    const int connection = tbtools::own_socket_with_local_port(relay.clientPort());
    ASSERT_NE(connection, -1) << "the add-on's end of the relay connection";
    char link[64];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(connection)).c_str(), link, sizeof link);
    ASSERT_GT(length, 0);
    const std::string connectionSocket(link, static_cast<std::size_t>(length));
    ASSERT_EQ(connectionSocket.rfind("socket:[", 0), 0u) << connectionSocket;

    openers.Wait();
    const auto inherited = testsupport::ReadInherited(report);
    ASSERT_TRUE(inherited) << "the opener did not report";
    EXPECT_EQ(inherited->arguments, std::vector<std::string>{kGenerator + "&download=" + kDownload + kVersion});
    EXPECT_EQ(inherited->descriptors, testsupport::StandardDescriptors());
    for (const auto& [fd, target] : inherited->descriptors) EXPECT_NE(target, connectionSocket) << "descriptor " << fd;
    EXPECT_EQ(inherited->blocked, testsupport::kNoSignals);
    EXPECT_EQ(inherited->ignored, testsupport::kNoSignals);
    addOn.reset();  // while the environment still names the report
}

TEST_F(RelayRoad, RelayMessagesAreAnsweredAtOnceAndImportedOnTheMainLoopEachWithItsOwnAddress)
{
    Start();
    ASSERT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError);
    Register();
    const std::string ids[] = {"11111111-2222-4333-8444-555555555551", "11111111-2222-4333-8444-555555555552",
                               "11111111-2222-4333-8444-555555555553"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Exchange(Package("p" + std::to_string(i) + ".zip", ids[i])), R"({"Success":true})");
    }
    EXPECT_EQ(Ran(FourCC("PX01")), 0u) << "the relay is answered before any import runs";
    EXPECT_EQ(hostsim::LibraryParts().size(), 0u);

    EXPECT_TRUE(hostsim::RunUntil([] { return Ran(FourCC("PX01")) == 3; }));
    const auto packages = service.requests();
    std::vector<std::string> fetched;
    for (const auto& request : packages) {
        if (request.requestLine.rfind("GET /p", 0) == 0) fetched.push_back(request.requestLine);
    }
    EXPECT_EQ(fetched, (std::vector<std::string>{"GET /p0.zip HTTP/1.1", "GET /p1.zip HTTP/1.1", "GET /p2.zip HTTP/1.1"}));
    std::vector<std::string> parts;
    for (const auto& part : hostsim::LibraryParts()) parts.push_back(part.ownUnID);
    ASSERT_EQ(parts.size(), 3u);
    for (const auto& id : ids) {
        EXPECT_NE(std::find(parts.begin(), parts.end(), "{" + id + "}-{" + id + "}"), parts.end()) << id;
    }
}

TEST_F(RelayRoad, AMessageThatCannotBePostedIsAnsweredFalse)
{
    Start();
    ASSERT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError);
    Register();
    for (const char* point : {"ACAPI_Goodies/ICLP", "ACAPI_Command_CallFromEventLoop/PX01"}) {
        SCOPED_TRACE(point);
        hostsim::FailCall(point, APIERR_MEMFULL);
        EXPECT_EQ(Exchange(Package("p.zip", "11111111-2222-4333-8444-555555555551")), R"({"Success":false})");
        hostsim::RunPending();
        EXPECT_EQ(Ran(FourCC("PX01")), 0u);
    }
    // The command carries the address as a C string: cut at its NUL, this one would import p.zip.
    EXPECT_EQ(Exchange(Package("p.zip", "11111111-2222-4333-8444-555555555551") + std::string(1, '\0') + "/../q.zip"),
              R"({"Success":false})");
    hostsim::RunPending();
    EXPECT_EQ(Ran(FourCC("PX01")), 0u);
    EXPECT_EQ(Exchange(Package("p.zip", "11111111-2222-4333-8444-555555555551")), R"({"Success":true})") << "the next one goes";
}

TEST_F(RelayRoad, LaterTasksRunAtOnceWithTheRelayId)
{
    PlantConsent(true);
    Start();
    ASSERT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError);
    Register();
    ASSERT_EQ(Exchange("https://" + testsupport::kPackageHost + "/none.zip"), R"({"Success":true})");
    ASSERT_EQ(Opened().size(), 1u);

    // On the main thread, inside the menu handler: the address is there when the handler returns.
    EXPECT_EQ(hostsim::ChooseMenuItem(32503, 1), NoError);
    EXPECT_EQ(Opened().back(), kServices + "?download=" + kDownload + kVersion + "&ProjectId=" + testsupport::kProjectId);
    EXPECT_EQ(relay.connections(), 1u);

    // Without consent nothing is reported, and the project id of the earlier report still goes.
    PlantConsent(false);
    const std::size_t reports = Triggers().size();
    EXPECT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError);
    EXPECT_EQ(Triggers().size(), reports);
    EXPECT_EQ(Opened().back(), kGenerator + "&download=" + kDownload + kVersion + "&ProjectId=" + testsupport::kProjectId);
}

TEST_F(RelayRoad, ATaskChosenWhileTheRelayIdIsAwaitedTakesTheWaitingTasksPlace)
{
    PlantConsent(true);
    Start();
    ASSERT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError);
    ASSERT_TRUE(relay.waitForUpgrade());
    ASSERT_EQ(hostsim::ChooseMenuItem(32503, 1), NoError);
    EXPECT_TRUE(Opened().empty()) << "no address before the relay has given its id";
    Register();
    ASSERT_EQ(Exchange("https://" + testsupport::kPackageHost + "/none.zip"), R"({"Success":true})");
    EXPECT_EQ(Opened(), std::vector<std::string>{kServices + "?download=" + kDownload + kVersion + "&ProjectId=" + testsupport::kProjectId});
}

TEST_F(RelayRoad, AConnectionThatEndedBeforeItsIdIsReplaced)
{
    Start();
    ASSERT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError);
    ASSERT_TRUE(relay.waitForUpgrade());
    relay.close();
    ASSERT_TRUE(relay.waitForDisconnect());

    tbtools::RelayServer second{certs.leaf({testsupport::kRelayHost}), {}};
    tbtools::LoopbackRoutes route{{second.connectTo(testsupport::kRelayHost)}};
    // The add-on learns of the ended connection when its thread has ended; until then a choice
    // only waits for the id in place of the earlier one. The user chooses again, as one would.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);  // a safety net only
    while (second.connections() == 0 && std::chrono::steady_clock::now() < limit) {
        ASSERT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError);
        std::this_thread::yield();
    }
    ASSERT_TRUE(second.waitForUpgrade());
    second.send(kRelayIdText);
    ASSERT_TRUE(second.receive());
    second.send("https://" + testsupport::kPackageHost + "/none.zip");
    ASSERT_TRUE(second.receive());
    EXPECT_EQ(Opened(), std::vector<std::string>{kGenerator + "&download=" + kDownload + kVersion}) << "one address, through the new connection";
}

TEST_F(RelayRoad, SettingsWithoutARelayAddressOpenNothing)
{
    struct Case {
        const char* name;
        const char* settings;
        bool connects;
    };
    const Case cases[] = {
        {"no relay host", R"({"language":"nl-BE","relayUrl":"https://relay.example.com/download/"})", false},
        {"no relay download address", R"({"language":"nl-BE","websocketUrl":"relay.example.com"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tbtools::RelayServer caseRelay{certs.leaf({testsupport::kRelayHost}), {}};
        tbtools::LoopbackRoutes route{{caseRelay.connectTo(testsupport::kRelayHost)}};
        std::ofstream(tbtools::StandInWork::SettingsFile(dir.path())) << c.settings;
        hostsim::ResetAddOnHost();
        Start();
        ASSERT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError);
        if (c.connects) {
            ASSERT_TRUE(caseRelay.waitForUpgrade());
            caseRelay.send(kRelayIdText);
            ASSERT_TRUE(caseRelay.receive());
            caseRelay.send("https://" + testsupport::kPackageHost + "/none.zip");
            ASSERT_TRUE(caseRelay.receive());
        } else {
            EXPECT_EQ(hostsim::DebugLog(), std::vector<std::string>{"relay not started: the settings name no relay host (websocketUrl)"});
        }
        EXPECT_TRUE(Opened().empty());
        addOn.reset();
        EXPECT_EQ(caseRelay.connections(), c.connects ? 1u : 0u);
    }
}

// The timer ticks whether or not the relay answers: here every connection goes to a closed port.
// At the add-on's own period the test waits that once, for the one bound a slow machine cannot
// break: no tick before five seconds on the monotonic clock. Shortened, it waits for several.
TEST_F(RelayRoad, TheTimerStartedByTheFirstTaskTicksScansThatReleaseIt)
{
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        bool shortened;
        std::chrono::milliseconds period;
        int ticks;
    };
    const Case cases[] = {
        {"the add-on's period", false, std::chrono::seconds(5), 1},
        {"shortened by the test seam", true, std::chrono::milliseconds(20), 4},
    };
    hostsim::AddSurface("plain");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto period = c.shortened ? testsupport::TimerPeriod(c.period) : nullptr;
        tbtools::LoopbackRoutes route;
        Start();
        const std::size_t ticksBefore = Ran(FourCC("PX02"));
        const Clock::time_point chosen = Clock::now();
        ASSERT_EQ(hostsim::ChooseMenuItem(32501, 1), NoError);
        const int scans = Scans();
        ASSERT_TRUE(hostsim::RunUntil([&] { return Ran(FourCC("PX02")) > ticksBefore; }));
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - chosen);
        EXPECT_GE(waited.count(), c.period.count()) << "the first tick after " << waited.count() << " ms";
        // Each tick that ran scanned once and released the timer, or no further tick would come.
        ASSERT_TRUE(hostsim::RunUntil([&] { return Ran(FourCC("PX02")) >= ticksBefore + c.ticks; }));
        EXPECT_EQ(static_cast<std::size_t>(Scans() - scans), Ran(FourCC("PX02")) - ticksBefore);
        EXPECT_TRUE(hostsim::RunUntil([] { return hostsim::LiveParameterLists() == 0; })) << "the lists of the ticks run are freed";
        addOn.reset();
    }
}

}  // namespace
