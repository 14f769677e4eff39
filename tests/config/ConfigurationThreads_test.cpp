// The relay thread reads the settings while the main thread changes the language. Run under
// ThreadSanitizer too: an unguarded read or write of the service's data shows as a race there.
#include "config/Srv_ConfigurationService.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/TempDir.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Resources.hpp"

namespace {

using pemtrix::services::ConfigurationService;

const char* const kResources = R"([strings 32000]
2 = 1.0
[strings 32507]
1 = {"language":"nl-BE","relayUrl":"https://relay.example.com/","websocketUrl":"relay.example.com"}
[strings 32513]
1 = {"code":"nl-BE","textureUrl":"https://gen.example.com/nl-BE?s=1","updatesUrl":"https://api.example.com/nl-BE"}
[strings 32514]
1 = {"code":"fr-BE","textureUrl":"https://gen.example.com/fr-BE?s=1","updatesUrl":"https://api.example.com/fr-BE"}
)";

TEST(ConfigurationThreadsTest, RelayReadsWhileTheMainThreadSetsTheLanguage)
{
    tbtools::TempDir dir;
    hostsim::SetSpecialFolder(9, dir.path());
    std::string error;
    const GSResModule module = hostsim::LoadResourceText(kResources, "r", &error);
    ASSERT_NE(module, InvalidResModule) << error;
    hostsim::SetOwnResModule(module);

    constexpr int kRounds = 200;
    std::shared_ptr<ConfigurationService> seenByRelay;
    int incoherent = 0;
    std::thread relay([&] {
        seenByRelay = ConfigurationService::get_Instance();
        for (int i = 0; i < kRounds; ++i) {
            // Each answer is one whole entry of one language, never a mix of two.
            auto entry = seenByRelay->get_LanguageConfiguration();
            if (!entry.HasValue()) { ++incoherent; continue; }
            const GS::UniString code = entry->code.Get();
            if (entry->textureUrl.Get() != "https://gen.example.com/" + code + "?s=1") ++incoherent;
            if (entry->updatesUrl.Get() != "https://api.example.com/" + code) ++incoherent;
            auto ui = seenByRelay->get_PluginUiUrl();
            if (!ui.HasValue() || !ui.Get().BeginsWith("https://gen.example.com/")) ++incoherent;
            if (!seenByRelay->getRelayUrl().HasValue() || seenByRelay->get_PluginVersion() != "A26.mac.1.0") ++incoherent;
        }
    });
    std::shared_ptr<ConfigurationService> service;
    try {
        service = ConfigurationService::get_Instance();
        for (int i = 0; i < kRounds; ++i) service->SetLanguage(i % 2 == 0 ? "fr-BE" : "nl-BE");
    } catch (...) {
        relay.join();  // a thread left joinable would end the program: the test fails instead
        throw;
    }
    relay.join();

    EXPECT_EQ(seenByRelay, service);
    EXPECT_EQ(incoherent, 0);
    EXPECT_EQ(service->get_StoredLanguage().Get(), "nl-BE");
    EXPECT_EQ(service->get_LanguageConfiguration()->code.Get(), "nl-BE");
    hostsim::SetSpecialFolder(9, {});
    hostsim::ClearResources();
}

}  // namespace
