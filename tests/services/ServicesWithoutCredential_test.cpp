// A test program whose settings have no service credential: neither service sends a request
// that could only be refused.
#define REPORTTEST_WITHOUT_CREDENTIAL
#include "services/srv_updates.hpp"

#include <gtest/gtest.h>

#include "services/sev_ProjectInfoService.hpp"
#include "support/ReportFixture.hpp"

namespace {

const std::string kA = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";

class WithoutCredential : public testsupport::ProjectWithService {};

TEST_F(WithoutCredential, NeitherServiceSendsAnything)
{
    ASSERT_FALSE(testsupport::Settings()->get_ServiceCredential().HasValue());
    AddTexturePart(kA, testsupport::MetaText(kA));
    AddMaterial("Brick", kA);
    const auto removed = korvelin::services::UpdateService::getInstance()->UpdateTextures();
    ASSERT_TRUE(removed.HasValue());
    EXPECT_TRUE(removed->IsEmpty());

    auto projects = korvelin::services::ProjectInfoService::GetInstance();
    projects->SetConsentStatus(true);
    EXPECT_FALSE(projects->GetCurrentProjectId("OnLoad").HasValue());
    EXPECT_EQ(service.requests().size(), 0u);
}

}  // namespace
