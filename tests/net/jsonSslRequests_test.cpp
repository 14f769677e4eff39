#include "net/jsonSslMultiObjectWebRequest.hpp"
#include "net/jsonSslSingleObjectWebRequest.hpp"

#include <gtest/gtest.h>

#include "common/ScopedEnv.hpp"
#include "models/ServiceRecords.hpp"
#include "net/NetSettings.hpp"
#include "support/LoopbackHttps.hpp"

namespace {

using korvelin::models::ProjectResponse;
using korvelin::models::UpdateResponseItem;
using pemtrix::httpClient::jsonSslMultiObjectWebRequest;
using pemtrix::httpClient::jsonSslSingleObjectWebRequest;
using tbtools::RecordedRequest;
using tbtools::ScopedEnv;
using tbtools::ServerReply;
using tbtools::TlsServer;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kHost = "services.example.test";
const char* const kGuid1 = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";
const char* const kGuid2 = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F04";

IO::URI::URI address(const std::string& text) { return IO::URI::URI{GS::UniString{text.c_str()}}; }

class JsonSslRequestsTest : public ::testing::Test {
protected:
    void serve(int status, std::string body)
    {
        https.Serve(certs.leaf({kHost}), [status, body](const RecordedRequest&) {
            ServerReply r;
            r.status = status;
            r.body = body;
            r.headers = {{"Content-Type", "application/json"}};
            return r;
        }, TlsServer::Mode::Serve, kHost);
    }
    RecordedRequest onlyRequest() const { return https.OnlyRequest(); }
    TlsServer* server() const { return &https.server(); }

    testsupport::LoopbackHttps https;
    tbtools::Certificates& certs = https.certs;
};

TEST_F(JsonSslRequestsTest, MultiObjectPostSendsTheFieldsInOrderAndReadsTheArray)
{
    serve(200, std::string{R"([{"Id":")"} + kGuid1 + R"(","State":"Removed"},{"Id":")" + kGuid2 +
                   R"(","State":"ToUpdate","ValidUntil":"2031-01-01T00:00:00Z"}])");
    jsonSslMultiObjectWebRequest<UpdateResponseItem> request;
    request.AddHeader("Authorization", "Basic Zmlyc3Q6dmFsdWVfX19fX19fX19fX19f");
    request.AddHeader("Authorization", "Basic c2Vjb25kOnZhbHVlX19fX19fX19fX19f");
    const GS::UniString body = GS::UniString::FromUtf8(R"(["Fa\u00e7ade", "Stra)" "\xC3\x9F" R"(e"])");
    const auto answer = request.Post(address(std::string{"https://"} + kHost + "/api/textures/check?v=2"), body);

    ASSERT_EQ(answer.getStatusCode(), 200);
    ASSERT_TRUE(answer.getResult().HasValue());
    const auto items = answer.getResult().Get();
    ASSERT_EQ(items.GetSize(), 2u);
    EXPECT_EQ(items[0].State.Get(), GS::UniString("Removed"));
    EXPECT_EQ(items[0].Id.Get(), APIGuidFromString(kGuid1));
    EXPECT_EQ(items[1].State.Get(), GS::UniString("ToUpdate"));
    EXPECT_TRUE(items[1].ValidUntil.HasValue());

    const std::string utf8Body = body.ToUtf8();
    EXPECT_EQ(onlyRequest().raw, "POST /api/textures/check?v=2 HTTP/1.1\r\nHost: services.example.test\r\n"
                                 "User-Agent: Boost.Beast/313\r\nContent-Length: " +
                                     std::to_string(utf8Body.size()) +
                                     "\r\nAuthorization: Basic Zmlyc3Q6dmFsdWVfX19fX19fX19fX19f\r\n"
                                     "Content-Type: application/json\r\n\r\n" + utf8Body);
    EXPECT_NE(utf8Body.find("Stra\xC3\x9F" "e"), std::string::npos);
}

TEST_F(JsonSslRequestsTest, SingleObjectPostKeepsTheLastHeaderValueAndReadsTheRecord)
{
    serve(201, std::string{R"({"ProjectId":")"} + kGuid2 + R"("})");
    jsonSslSingleObjectWebRequest<ProjectResponse> request;
    request.AddHeader("Authorization", "Basic first");
    request.AddHeader("Authorization", "Basic last");
    const auto answer = request.Postx(address(std::string{"https://"} + kHost + "/api/projects"), R"({"ProjectName":"House"})");
    ASSERT_EQ(answer.getStatusCode(), 201);
    ASSERT_TRUE(answer.getResult().Get().ProjectId.HasValue());
    EXPECT_EQ(answer.getResult().Get().ProjectId.Get(), APIGuidFromString(kGuid2));
    const auto sent = onlyRequest();
    EXPECT_EQ(sent.fields, (Fields{{"Host", kHost},
                                   {"User-Agent", "Boost.Beast/313"},
                                   {"Content-Length", "23"},
                                   {"Authorization", "Basic last"},
                                   {"Content-Type", "application/json"}}));
    EXPECT_EQ(sent.body, R"({"ProjectName":"House"})");
}

TEST_F(JsonSslRequestsTest, PortAndSchemeOfTheAddressAreNotUsed)
{
    // Only HOST:443 leads to the server: a request to any other port would be refused.
    for (const std::string& text : {std::string{"https://"} + kHost + ":8443/a?b=c", std::string{"http://"} + kHost + "/a?b=c",
                                   std::string{"http://"} + kHost + ":80/a?b=c"}) {
        SCOPED_TRACE(text);
        serve(201, R"({"ProjectId":")" + std::string{kGuid1} + R"("})");
        const auto answer = jsonSslSingleObjectWebRequest<ProjectResponse>{}.Postx(address(text), "{}");
        EXPECT_EQ(answer.getStatusCode(), 201);
        EXPECT_EQ(onlyRequest().requestLine, "POST /a?b=c HTTP/1.1");
        EXPECT_EQ(onlyRequest().values("Host"), std::vector<std::string>{kHost});
    }
}

TEST_F(JsonSslRequestsTest, EmptyTableSendsTheFourFieldsOnly)
{
    serve(200, "[]");
    const auto answer = jsonSslMultiObjectWebRequest<UpdateResponseItem>{}.Post(address(std::string{"https://"} + kHost + "/x"), "");
    EXPECT_EQ(answer.getStatusCode(), 200);
    EXPECT_TRUE(answer.getResult().Get().IsEmpty());
    EXPECT_EQ(onlyRequest().fields, (Fields{{"Host", kHost},
                                            {"User-Agent", "Boost.Beast/313"},
                                            {"Content-Length", "0"},
                                            {"Content-Type", "application/json"}}));
}

TEST_F(JsonSslRequestsTest, CallerContentTypeIsSentNextToTheAddedOne)
{
    serve(200, "[]");
    jsonSslMultiObjectWebRequest<UpdateResponseItem> request;
    request.AddHeader("Content-Type", "text/plain");
    request.AddHeader("Authorization", "Basic x");
    request.Post(address(std::string{"https://"} + kHost + "/x"), "[]");
    EXPECT_EQ(onlyRequest().fieldNames(),
              (std::vector<std::string>{"Host", "User-Agent", "Content-Length", "Content-Type", "Content-Type", "Authorization"}));
    EXPECT_EQ(onlyRequest().values("Content-Type"), (std::vector<std::string>{"text/plain", "application/json"}));
}

TEST_F(JsonSslRequestsTest, AnObjectWhereAnArrayIsExpectedGivesAnEmptyArray)
{
    serve(200, std::string{R"({"Id":")"} + kGuid1 + R"("})");
    const auto answer = jsonSslMultiObjectWebRequest<UpdateResponseItem>{}.Post(address(std::string{"https://"} + kHost + "/x"), "[]");
    EXPECT_EQ(answer.getStatusCode(), 200);
    ASSERT_TRUE(answer.getResult().HasValue());
    EXPECT_TRUE(answer.getResult().Get().IsEmpty());
}

TEST_F(JsonSslRequestsTest, AnErrorAnswerIsParsedAsWell)
{
    serve(409, std::string{R"({"ProjectId":")"} + kGuid1 + R"(","Error":"exists"})");
    const auto answer = jsonSslSingleObjectWebRequest<ProjectResponse>{}.Postx(address(std::string{"https://"} + kHost + "/x"), "{}");
    EXPECT_EQ(answer.getStatusCode(), 409);
    EXPECT_TRUE(answer.getResult().Get().ProjectId.HasValue());
}

TEST_F(JsonSslRequestsTest, UnreachableHostGivesMinusOneAndNoValues)
{
    unsigned short closedPort = 0;
    {
        TlsServer gone{certs.leaf({kHost}), {}};
        closedPort = gone.port();
    }
    ScopedEnv to{netsettings::kConnectToVariable, std::string{kHost} + ":443:127.0.0.1:" + std::to_string(closedPort)};
    const auto many = jsonSslMultiObjectWebRequest<UpdateResponseItem>{}.Post(address(std::string{"https://"} + kHost + "/x"), "[]");
    EXPECT_EQ(many.getStatusCode(), -1);
    ASSERT_TRUE(many.getResult().HasValue());
    EXPECT_TRUE(many.getResult().Get().IsEmpty());
    const auto one = jsonSslSingleObjectWebRequest<ProjectResponse>{}.Postx(address(std::string{"https://"} + kHost + "/x"), "{}");
    EXPECT_EQ(one.getStatusCode(), -1);
    ASSERT_TRUE(one.getResult().HasValue());
    EXPECT_FALSE(one.getResult().Get().ProjectId.HasValue());
}

}  // namespace
