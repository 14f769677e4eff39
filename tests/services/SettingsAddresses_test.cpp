// A test program whose settings name the services at addresses that hold a NUL (escaped in the
// settings file, so the text read from it holds U+0000). Cut at the NUL, each would be another,
// well-formed address of the same server; whole, each is refused before anything is sent.
#define REPORTTEST_SETTINGS_TEXT                                                                              \
    R"({"language":"zz-ZZ","languages":[{"code":"zz-ZZ",)"                                                    \
    R"("updatesUrl":"https://api.generator.example.com\u0000.evil.example.net/textures/updates",)"            \
    R"("projectDataUrl":"https://api.generator.example.com/projects\u0000/../elsewhere"}]})"
#include "services/srv_updates.hpp"

#include <gtest/gtest.h>

#include "hostsim/Text.hpp"
#include "services/sev_ProjectInfoService.hpp"
#include "support/ReportFixture.hpp"

namespace {

const std::string kA = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";

class SettingsAddresses : public testsupport::ProjectWithService {};

// The host's C-string conversion may keep the NUL or stop at it; neither lets a request out.
TEST_F(SettingsAddresses, AServiceAddressHoldingANulSendsNothing)
{
    const auto entry = testsupport::Settings()->get_LanguageConfiguration();
    ASSERT_TRUE(entry.HasValue() && entry->updatesUrl.HasValue() && entry->projectDataUrl.HasValue());
    ASSERT_NE(entry->updatesUrl.Get().FindFirst(GS::UniChar(0)), MaxUIndex) << "the settings hold the NUL";
    ASSERT_NE(entry->projectDataUrl.Get().FindFirst(GS::UniChar(0)), MaxUIndex);

    const std::string meta = testsupport::MetaText(kA);
    AddTexturePart(kA, meta);
    AddMaterial("Brick", kA);
    service.SetTextureState(kA, {"Removed", std::nullopt});
    auto projects = korvelin::services::ProjectInfoService::GetInstance();
    projects->SetConsentStatus(true);
    for (const bool stopsAtNul : {false, true}) {
        SCOPED_TRACE(stopsAtNul ? "conversion stops at the NUL" : "conversion keeps the NUL");
        const hostsim::CStrStopsAtNulScope conversion(stopsAtNul);
        const auto removed = korvelin::services::UpdateService::getInstance()->UpdateTextures();
        ASSERT_TRUE(removed.HasValue());
        EXPECT_TRUE(removed->IsEmpty());
        EXPECT_EQ(Section(kA, "CTXT"), "Texture by the generator");
        EXPECT_FALSE(projects->GetCurrentProjectId("OnLoad").HasValue());
        EXPECT_EQ(service.requests().size(), 0u);
    }
}

}  // namespace
