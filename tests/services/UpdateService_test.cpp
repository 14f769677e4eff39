/*
 * Drives the texture update check through a simulated host and a local texture service.
 * UpdateTextures reads texture library parts and building materials, and posts one id per material
 * that names a known texture to the updates path. It then reads the answer as an array of items. A
 * "Valid" item with a later time rewrites the part's KRV1 section; a "Removed" item rewrites CTXT
 * and adds the material name and id to the result. No value comes back when no texture is in use
 * or a count cannot be read.
 */
#include "services/srv_updates.hpp"

#include <gtest/gtest.h>

#include "support/ReportFixture.hpp"

namespace {

using korvelin::services::UpdateService;
using tbtools::ServerReply;

// Texture ids written into part metadata and material user data.
const std::string kA = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";
const std::string kB = "0D4C2B1A-9F8E-4D7C-8B6A-5E4F3D2C1B0A";
// The valid-until time stored in the metadata, against which answered times are compared.
const std::string kStored = "2030-01-01T00:00:00Z";

using Removed = std::vector<std::pair<std::string, std::string>>;

// Turns result pairs into UTF-8 material names and id text for comparison.
Removed Plain(const GS::Array<UpdateService::RemovedTexture>& result)
{
    Removed out;
    for (const auto& r : result) out.emplace_back(r.first.ToUtf8(), r.second.ToUniString().ToUtf8());
    return out;
}

class UpdateServiceTest : public testsupport::ProjectWithService {
protected:
    // Runs one full check on the singleton.
    GS::Optional<GS::Array<UpdateService::RemovedTexture>> Check() { return UpdateService::getInstance()->UpdateTextures(); }
    // Counts only requests to the updates path.
    std::size_t UpdateRequests() const { return service.requestsTo(tbtools::TextureService::kUpdatesPath).size(); }
};

TEST_F(UpdateServiceTest, NoTextureInUseSendsNothing)
{
    // kA has a part, but no material uses it.
    AddTexturePart(kA, testsupport::MetaText(kA));
    AddMaterial("Plain", std::nullopt);
    // A material naming kB does not count while kB has no texture part.
    AddMaterial("Unknown texture", kB);
    // A part that is no texture part (another parent) is not read, even with a metadata section.
    AddTexturePart(kB, testsupport::MetaText(kB), "{11111111-2222-4333-8444-555555555555}-{00000000-0000-0000-0000-000000000000}");
    // With nothing to ask, no value comes back and no request is made.
    EXPECT_FALSE(Check().HasValue());
    EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(UpdateServiceTest, SendsEveryUseOfATextureWithTheCredential)
{
    AddTexturePart(kA, testsupport::MetaText(kA));
    AddTexturePart(kB, testsupport::MetaText(kB));
    // kA is sent once per material using it, in material order; the plain material adds nothing.
    AddMaterial("Brick outer", kA);
    AddMaterial("Plain", std::nullopt);
    AddMaterial("Brick inner", kA);
    AddMaterial("Paver", kB);  // the highest index counts like the others

    const auto result = Check();
    ASSERT_TRUE(result.HasValue());
    EXPECT_TRUE(result->IsEmpty());
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.requestLine, "POST /textures/updates HTTP/1.1");
    // Duplicates are kept, so the body lists kA twice before kB.
    EXPECT_EQ(r.body, "[\"" + kA + "\",\"" + kA + "\",\"" + kB + "\"]");
    // Header fields must appear in this order, with Basic authorization from the settings and the
    // service's host.
    EXPECT_EQ(r.fieldNames(), (std::vector<std::string>{"Host", "User-Agent", "Content-Length", "Authorization", "Content-Type"}));
    EXPECT_EQ(r.values("Authorization"), (std::vector<std::string>{"Basic " + testsupport::kCredential}));
    EXPECT_EQ(r.values("Host"), (std::vector<std::string>{testsupport::kApiHost}));
}

// What each answer does to the texture's library part and to the result.
TEST_F(UpdateServiceTest, AnswerStatesChangeOnlyWhatTheyShould)
{
    // One answered item, the metadata time stored beforehand, the time KRV1 must then hold, and
    // whether the texture is reported as removed.
    struct Case {
        const char* name;
        std::optional<std::string> state;
        std::optional<std::string> validUntil;
        std::string storedValidUntil;  // empty: the metadata has none
        std::optional<std::string> newValidUntil;  // KRV1 rewritten with this; none: untouched
        bool removed;
    };
    // State names match only in exact case. Valid rewrites the time only when it is later than the
    // stored one or none is stored, so 2029 is written over nothing but not over 2030. ToUpdate or
    // a missing state changes nothing.
    const Case cases[] = {
        {"valid later", "Valid", "2031-05-01T00:00:00Z", kStored, "2031-05-01T00:00:00Z", false},
        {"valid equal", "Valid", kStored, kStored, std::nullopt, false},
        {"valid earlier", "Valid", "2029-01-01T00:00:00Z", kStored, std::nullopt, false},
        {"valid, none stored", "Valid", "2029-01-01T00:00:00Z", "", "2029-01-01T00:00:00Z", false},
        {"valid without time", "Valid", std::nullopt, kStored, std::nullopt, false},
        {"valid in other case", "valid", "2031-05-01T00:00:00Z", kStored, std::nullopt, false},
        {"removed", "Removed", std::nullopt, kStored, std::nullopt, true},
        {"removed in other case", "REMOVED", std::nullopt, kStored, std::nullopt, false},
        {"to update", "ToUpdate", "2031-05-01T00:00:00Z", kStored, std::nullopt, false},
        {"no state", std::nullopt, "2031-05-01T00:00:00Z", kStored, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the project and reinstalling the library gives each case fresh sections and no
        // earlier removal.
        hostsim::ResetProject();
        hostsim::SetEmbeddedLibrary(library);
        const std::string meta = testsupport::MetaText(kA, c.storedValidUntil);
        AddTexturePart(kA, meta);
        AddMaterial("Brick", kA);
        service.SetTextureState(kA, {c.state, c.validUntil});

        const int writes = hostsim::CallCount("ACAPI_LibPart_UpdateSection");
        const auto result = Check();
        ASSERT_TRUE(result.HasValue());
        // Only an exact "Removed" reports the texture, paired with the material that uses it.
        EXPECT_EQ(Plain(*result), c.removed ? (Removed{{"Brick", kA}}) : Removed{});
        // An equal time rewrites nothing, not even the same bytes.
        EXPECT_EQ(hostsim::CallCount("ACAPI_LibPart_UpdateSection") - writes, c.newValidUntil || c.removed ? 1 : 0);
        // Removal replaces the CTXT text; every other answer leaves the text the part was made
        // with.
        EXPECT_EQ(Section(kA, "CTXT"), c.removed ? "Korvelin texture no longer available" : "Texture by the generator");
        // KRV1 is compared with freshly built metadata, so a rewrite may change only the
        // valid-until time.
        EXPECT_EQ(Section(kA, "KRV1"), c.newValidUntil ? testsupport::MetaText(kA, *c.newValidUntil) : meta);
    }
}

TEST_F(UpdateServiceTest, EveryAnswerForASharedTextureNamesItsFirstMaterial)
{
    AddTexturePart(kA, testsupport::MetaText(kA, kStored));
    // Both materials send kA, so the answer holds one Removed item per id sent.
    AddMaterial("Brick outer", kA);
    AddMaterial("Brick inner", kA);
    service.SetTextureState(kA, {"Removed", std::nullopt});
    const auto result = Check();
    ASSERT_TRUE(result.HasValue());
    // Each removal names the first material using the texture, so "Brick outer" appears twice and
    // "Brick inner" never.
    EXPECT_EQ(Plain(*result), (Removed{{"Brick outer", kA}, {"Brick outer", kA}}));
}

TEST_F(UpdateServiceTest, AnUnusableAnswerChangesNothing)
{
    struct Case {
        const char* name;
        ServerReply reply;
    };
    // Builds a reply with the given status and body.
    auto reply = [](int status, std::string body) {
        ServerReply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    };
    // A well-formed removal of kA that each case breaks in one way.
    const std::string removedA = R"([{"Id":")" + kA + R"(","State":"Removed"}])";
    // 2001 numbers, over the bound on values within what an item reads.
    std::string zeros = "0";
    for (int i = 0; i < 2000; ++i) zeros += ",0";
    // Non-200 statuses, a top-level object, non-JSON text, items lacking a usable id and an id
    // never sent are all unusable.
    const Case cases[] = {
        {"status 500", reply(500, removedA)},
        {"status 201", reply(201, removedA)},
        {"an object", reply(200, R"({"Id":")" + kA + R"(","State":"Removed"})")},
        {"not JSON", reply(200, "<html>")},
        {"items without id", reply(200, R"([{"State":"Removed"},{"Id":null,"State":"Removed","ValidUntil":"2031-01-01T00:00:00Z"}])")},
        {"an unknown id", reply(200, R"([{"Id":")" + kB + R"(","State":"Removed"}])")},
        // The answer is read whole: text after a NUL breaks it like any other trailing text.
        {"a NUL and more after the array", reply(200, removedA + std::string(1, '\0') + "garbage")},
        {"a NUL after the array", reply(200, removedA + std::string(1, '\0'))},
        // Only a whole byte-order mark may come before the array; a part of one is a stray byte.
        {"the last byte of a byte-order mark first", reply(200, "\xBF" + removedA)},
        {"a byte-order mark without its middle first", reply(200, "\xEF\xBF" + removedA)},
        // An item is read within bounds of nesting, and of values in what it reads (the first
        // member of a key in any letter case included), however long the answer.
        {"an item nesting too deep", reply(200, R"([{"Id":")" + kA + R"(","State":"Removed","x":)" + std::string(40, '[') +
                                                    std::string(40, ']') + "}]")},
        {"an item holding too many values", reply(200, R"([{"id":[)" + zeros + R"(],"Id":")" + kA + R"(","State":"Removed"}])")},
    };
    // The sections are set up once, so each case also confirms that no earlier case changed them.
    const std::string meta = testsupport::MetaText(kA, kStored);
    AddTexturePart(kA, meta);
    AddMaterial("Brick", kA);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.OverrideReply(tbtools::TextureService::kUpdatesPath, c.reply);
        const auto result = Check();
        ASSERT_TRUE(result.HasValue());
        EXPECT_TRUE(result->IsEmpty());
        EXPECT_EQ(Section(kA, "KRV1"), meta);
        EXPECT_EQ(Section(kA, "CTXT"), "Texture by the generator");
    }
}

// A member an item does not read, however wide and wherever it stands, leaves the item as it is.
TEST_F(UpdateServiceTest, AnItemWithAMemberItDoesNotReadIsStillRead)
{
    // 2001 numbers under a member the item does not read, which are not counted against the bound.
    std::string zeros = "0";
    for (int i = 0; i < 2000; ++i) zeros += ",0";
    const std::string id = R"("Id":")" + kA + R"(")";
    const std::string wide = R"("Extra":[)" + zeros + "]";
    // The wide member stands before the id in one case and after the state in the other.
    const std::pair<const char*, std::string> cases[] = {
        {"first", "[{" + wide + "," + id + R"(,"State":"Removed"}])"},
        {"last", "[{" + id + R"(,"State":"Removed",)" + wide + "}]"},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        // A fresh project for each case, because a removal rewrites CTXT.
        hostsim::ResetProject();
        hostsim::SetEmbeddedLibrary(library);
        AddTexturePart(kA, testsupport::MetaText(kA, kStored));
        AddMaterial("Brick", kA);
        ServerReply reply;
        reply.status = 200;
        reply.body = body;
        service.OverrideReply(tbtools::TextureService::kUpdatesPath, reply);
        const auto result = Check();
        ASSERT_TRUE(result.HasValue());
        EXPECT_EQ(Plain(*result), (Removed{{"Brick", kA}}));
        EXPECT_EQ(Section(kA, "CTXT"), "Korvelin texture no longer available");
    }
}

// An answer costs what was asked: elements that name no texture are dropped as they are read,
// and no more items are kept than ids were sent, whatever follows.
TEST_F(UpdateServiceTest, AnAnswerKeepsNoMoreItemsThanIdsWereSent)
{
    // A removal of kA, the one id the project sends.
    const std::string removedA = R"({"Id":")" + kA + R"(","State":"Removed"})";
    std::string numbers;
    // 100000 numbers, none of which names a texture, placed before the item.
    for (int i = 0; i < 100000; ++i) numbers += "0,";
    struct Case {
        const char* name;
        std::string body;
        std::size_t removed;  // pairs in the result, each ("Brick", kA)
    };
    // One id was sent, so one place is kept. The first element with an id takes it, even an
    // unknown id such as kB, and a second kA item is dropped. Nested or null-id items take no
    // place. Any break or trailing text discards the whole answer; a whole byte-order mark is
    // skipped.
    const Case cases[] = {
        {"one item", "[" + removedA + "]", 1},
        {"a second item for the one id sent", "[" + removedA + "," + removedA + "]", 1},
        {"elements naming nothing come first", R"([0,"x",null,true,[],[)" + removedA + R"(],{},{"State":"Removed"},{"Id":null},)" + removedA + "]", 1},
        {"many numbers come first", "[" + numbers + removedA + "]", 1},
        {"an item for another id takes the one place", R"([{"Id":")" + kB + R"(","State":"Valid"},)" + removedA + "]", 0},
        {"broken after the kept item", "[" + removedA + ",{]", 0},
        {"text after the array", "[" + removedA + "] x", 0},
        {"a byte-order mark first", "\xEF\xBB\xBF[" + removedA + "]", 1},
    };
    AddTexturePart(kA, testsupport::MetaText(kA, kStored));
    AddMaterial("Brick", kA);
    // The part is not reset here, so the cases check only the result, not CTXT.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerReply reply;
        reply.body = c.body;
        service.OverrideReply(tbtools::TextureService::kUpdatesPath, reply);
        const auto result = Check();
        ASSERT_TRUE(result.HasValue());
        // Builds the expected number of identical pairs.
        EXPECT_EQ(Plain(*result), Removed(c.removed, {"Brick", kA}));
    }
}

TEST_F(UpdateServiceTest, ARemovedTextureWhosePartIsNotFoundIsStillReported)
{
    AddTexturePart(kA, testsupport::MetaText(kA, kStored));
    AddMaterial("Brick", kA);
    service.SetTextureState(kA, {"Removed", std::nullopt});
    // The library part cannot be found, so CTXT stays as it was, yet the removal is still
    // returned.
    hostsim::FailCall("ACAPI_LibPart_Search", APIERR_BADID);
    const auto result = Check();
    ASSERT_TRUE(result.HasValue());
    EXPECT_EQ(Plain(*result), (Removed{{"Brick", kA}}));
    EXPECT_EQ(Section(kA, "CTXT"), "Texture by the generator");
}

TEST_F(UpdateServiceTest, UnreadableProjectItemsAreSkipped)
{
    // A call to fail once, how many of its calls pass first, whether the check still posts, and
    // whether material attributes are read.
    struct Case {
        const char* point;
        int skip;
        bool sends;
        bool readsMaterials;
    };
    // Failing either count stops the check before any request, and a failing part count also stops
    // it before any material is read. A failing read of one part or material skips only that item,
    // since the other texture is still sent.
    const Case cases[] = {
        {"ACAPI_LibPart_GetNum", 0, false, false},  // no texture known: no material is worth reading
        {"ACAPI_Attribute_GetNum", 0, false, false},
        {"ACAPI_LibPart_Get", 0, true, true},  // the first part (B) is skipped, A still known
        {"ACAPI_LibPart_GetSection", 0, true, true},
        {"ACAPI_Attribute_Get", 0, true, true},  // the first material is skipped, the second still used
        {"ACAPI_Attribute_GetUserData", 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        // A fresh project for each case, so call counts and sections start from the same setup.
        hostsim::ResetProject();
        hostsim::SetEmbeddedLibrary(library);
        AddTexturePart(kA, testsupport::MetaText(kA));
        AddTexturePart(kB, testsupport::MetaText(kB));
        AddMaterial("First", kA);
        AddMaterial("Second", kB);
        const std::size_t before = UpdateRequests();
        // Material reads are measured by both the attribute and the user-data calls.
        auto materialReads = [] { return hostsim::CallCount("ACAPI_Attribute_Get") + hostsim::CallCount("ACAPI_Attribute_GetUserData"); };
        const int reads = materialReads();
        hostsim::FailCall(c.point, APIERR_GENERAL, c.skip, 1);
        const auto result = Check();
        EXPECT_EQ(result.HasValue(), c.sends);
        EXPECT_EQ(UpdateRequests() - before, c.sends ? 1u : 0u);
        EXPECT_EQ(materialReads() > reads, c.readsMaterials) << "building-material reads: " << materialReads() - reads;
        // Clears an unfired fault so it cannot fire in the next case.
        hostsim::ClearFaults();
    }
}

TEST_F(UpdateServiceTest, NoRequestWithoutAnAddress)
{
    AddTexturePart(kA, testsupport::MetaText(kA));
    AddMaterial("Brick", kA);
    const auto settings = testsupport::Settings();
    const GS::UniString language = settings->get_StoredLanguage().Get();
    // With no settings entry for this language, no request is sent, yet an empty array comes back
    // rather than no value.
    settings->SetLanguage("xx-XX");  // an entry that does not exist
    const auto result = Check();
    // The language is restored before any assertion can end the test, so later tests see the
    // original entry.
    settings->SetLanguage(language);
    ASSERT_TRUE(result.HasValue());
    EXPECT_TRUE(result->IsEmpty());
    EXPECT_EQ(service.requests().size(), 0u);
}

}  // namespace
