/*
 * Checks JSON records read and written through pemtrix::json::Converter, plus the message store
 * singleton. Json writes a record with unset members left out, or written as null when ignoreNull
 * is false. The tests show that written keys follow each record's member order rather than the
 * input's and that unknown keys are dropped. They also show that a value of the wrong type leaves
 * its member unset instead of failing the read.
 */
#include "models/MetaFile.hpp"

#include <gtest/gtest.h>

#include "config/MessageStore.hpp"
#include "json/Converter.hpp"
#include "models/BrowserRecords.hpp"
#include "models/Message.hpp"
#include "models/RelayRecords.hpp"
#include "models/ServiceRecords.hpp"
#include "models/jsonSSLWebRequestResponse.hpp"
#include "support/MetaFileFixture.hpp"

namespace {

using namespace korvelin::models;
using pemtrix::json::Converter;

template <typename T>
std::string Json(const T& record, bool ignoreNull = true)
{
    return Converter<T>::ToString(record, ignoreNull).ToUtf8();
}

TEST(MetaFile, AFullPackageFileRoundTripsByteForByte)
{
    // kFullMetaFile is in exactly the form the writer produces, which lets the last check compare
    // whole strings.
    const MetaFile m = Converter<MetaFile>::FromString(GS::UniString::FromUtf8(testsupport::kFullMetaFile), CC_UTF8);
    EXPECT_EQ(APIGuidToString(m.TextureId.Get()).ToUtf8(), "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the seed must be read as an
    // integer to match.
    EXPECT_EQ(m.Seed.Get(), 9007199254740993L);
    EXPECT_EQ(m.Joint.Get().BedSize.Get(), 0.012);
    ASSERT_EQ(m.Files.Get().GetSize(), 3u);
    // A member absent from the text stays unset and is left out again when written.
    EXPECT_FALSE(m.Files.Get()[2].Width.HasValue());
    ASSERT_EQ(m.ArticleMix.Get().GetSize(), 2u);
    EXPECT_EQ(m.ArticleMix.Get()[0].ColorName.Get().ToUtf8(), "Red \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(m.ArticleMix.Get()[0].TechnicalInfo.Get()[1].Id.Get(), GS::UniString("KODE13"));
    EXPECT_TRUE(m.ArticleMix.Get()[1].TechnicalInfo.Get().IsEmpty());
    EXPECT_EQ(Json(m), testsupport::kFullMetaFile);

    // Copies are whole values.
    MetaFile copy;
    // Assigning onto a default-constructed MetaFile must give the same text as the source.
    copy = m;
    EXPECT_EQ(Json(copy), Json(m));
}

TEST(MetaFile, MemberOrderInTheTextDoesNotMatterExtrasAndMisspellingsAreDropped)
{
    const MetaFile m = Converter<MetaFile>::FromString(
        R"({"ValidUntil":"2031-01-01T00:00:00Z","Extra":1,"TextureName":"wrong key","Joint":null,"Files":[],)"
        R"("ArticleMix":[{"ColorName":"a"},null,{"ColorName":"b"}],"paver":true})");
    // Keys come out in MetaFile's order. The key "paver" was read as Paver, nulls inside
    // ArticleMix were skipped, and the empty Files list and null Joint are not written.
    EXPECT_EQ(Json(m), R"({"Paver":true,"ArticleMix":[{"ColorName":"a"},{"ColorName":"b"}],"ValidUntil":"2031-01-01T00:00:00Z"})");
    EXPECT_FALSE(m.TexureName.HasValue());
    EXPECT_FALSE(m.Joint.HasValue());

    // A nested object counts as present even when its own members, such as BedSize, are missing.
    const MetaFile noBed = Converter<MetaFile>::FromString(R"({"Joint":{"Name":"x"}})");
    ASSERT_TRUE(noBed.Joint.HasValue());
    EXPECT_FALSE(noBed.Joint.Get().BedSize.HasValue());
}

TEST(ServiceRecords, UpdateAnswerAndProjectReport)
{
    auto items = Converter<UpdateResponseItem>::ArrayFromString(
        R"([{"Id":"5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03","State":"Removed"},)"
        R"({"Id":"5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F04","State":"Valid","ValidUntil":null}])");
    ASSERT_EQ(items.GetSize(), 2u);
    EXPECT_EQ(items[0].State.Get(), GS::UniString("Removed"));
    EXPECT_FALSE(items[1].ValidUntil.HasValue());
    // An object where an array is expected yields an empty array rather than an exception.
    EXPECT_TRUE(Converter<UpdateResponseItem>::ArrayFromString(R"({"Id":"x"})").IsEmpty());

    ProjectData report;
    report.ProjectName.Set("House");
    report.Trigger.Set("OnSave");
    report.TotalArea.Set(120);
    // With ignoreNull false every unset member is written as null; TotalArea 120 comes out as
    // 120.0 and Textures as an empty array.
    EXPECT_EQ(Json(report, false),
              R"({"ProjectName":"House","FileName":null,"Trigger":"OnSave","Address":null,"TotalArea":120.0,)"
              R"("TotalVolume":null,"PluginVersion":null,"Textures":[]})");
    TextureData t;
    t.Area.Set(2.5);
    report.Textures.Set({t});
    EXPECT_NE(Json(report, false).find(R"("Textures":[{"TextureId":null,"Area":2.5}])"), std::string::npos);

    EXPECT_FALSE(Converter<ProjectResponse>::FromString(R"({"ProjectId":null})").ProjectId.HasValue());
    // An unknown extra key does not stop ProjectId from being read.
    EXPECT_TRUE(Converter<ProjectResponse>::FromString(R"({"ProjectId":"5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03","x":1})").ProjectId.HasValue());

    // Built with status -1 and an empty array, the response still reports a result that has a
    // value.
    pemtrix::httpClient::jsonSSLWebRequestResponse<GS::Array<UpdateResponseItem>> failed(-1, {});
    EXPECT_EQ(failed.getStatusCode(), -1);
    ASSERT_TRUE(failed.getResult().HasValue());
    EXPECT_TRUE(failed.getResult().Get().IsEmpty());
}

TEST(PageAndRelayRecords, WrittenInTheirOwnOrder)
{
    korvelin::websockets::Registration reg;
    reg.AppId.Set(APIGuidFromString("5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03"));
    reg.Success.Set(true);
    // Success comes before AppId in the text although it was set after it.
    EXPECT_EQ(Json(reg), R"({"Success":true,"AppId":"5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03"})");

    korvelin::websockets::TextureResult result;
    result.Success.Set(false);
    EXPECT_EQ(Json(result), R"({"Success":false})");

    pemtrix::browserCallbacks::model::UpdateResult update;
    update.hasProducts.Set(false);
    EXPECT_EQ(Json(update), R"({"hasProducts":false})");
    update.productsToReport.Set({"Brick A"});
    EXPECT_EQ(Json(update), R"({"hasProducts":false,"productsToReport":["Brick A"]})");

    using pemtrix::browserCallbacks::model::ResizeRequest;
    const ResizeRequest size = Converter<ResizeRequest>::FromString(GS::UniString(R"({"y":300,"x":1.5})"), CC_UTF8);
    // x holds 1.5, not a whole number, so it stays unset while y is read as 300.
    EXPECT_FALSE(size.x.HasValue());
    EXPECT_EQ(size.y.Get(), 300);

    pemtrix::models::Message failure;
    failure.message.Set("Failed");
    failure.isError.Set(true);
    failure.msgType.Set("TEXTURE_DOWNLOAD");
    EXPECT_EQ(Json(failure), R"({"message":"Failed","isError":true,"msgType":"TEXTURE_DOWNLOAD"})");
}

TEST(MessageStore, KeepsTheLastMessageUntilReplaced)
{
    // get_Instance returns the same pointer each time, so the store is shared by the whole test
    // program; the first check holds only if no earlier test set a message.
    auto store = pemtrix::services::MessageStore::get_Instance();
    EXPECT_EQ(store, pemtrix::services::MessageStore::get_Instance());
    EXPECT_FALSE(store->get_message().HasValue());
    pemtrix::models::Message first, second;
    first.message.Set("Facing brick");
    second.message.Set("Failed");
    store->set_message(first);
    store->set_message(second);
    EXPECT_EQ(store->get_message().Get().message.Get(), GS::UniString("Failed"));
    // A second read gives the same message, so get_message does not clear it.
    EXPECT_EQ(store->get_message().Get().message.Get(), GS::UniString("Failed"));
}

}  // namespace
