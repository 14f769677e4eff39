/*
 * Drives the project-report service through a simulated host and a local texture service, and the
 * checks read that service's recorded requests. Consent lives in a module-data record of the open
 * project. GetCurrentProjectId gathers the report even without consent, but posts it to the
 * projects path only when that record's first four bytes hold 1. The report carries project notes,
 * the zones of one reference story and per-texture wall surfaces. A 201 answer naming a project
 * can replace the id the singleton keeps, and that id outlives the project.
 */
#include "services/sev_ProjectInfoService.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include <rapidjson/document.h>

#include "support/ReportFixture.hpp"

namespace {

using korvelin::services::ProjectInfoService;
using tbtools::ServerReply;

// Texture ids, stored as building-material user data and expected as the TextureId keys of the
// report.
const std::string kA = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";
const std::string kB = "0D4C2B1A-9F8E-4D7C-8B6A-5E4F3D2C1B0A";
// Project ids the local service answers with, compared as text with the id the service keeps.
const std::string kProjectA = "A0A0A0A0-1111-4222-8333-444444444444";
const std::string kProjectB = "B0B0B0B0-1111-4222-8333-444444444444";

// Builds a consent record with version 1 and the platform sign that SetConsentStatus writes, as
// ConsentStaysWithItsProject checks, holding the given data block.
hostsim::ModuleDataRecord Consent(std::string bytes) { return {1, 0x6D6D, std::move(bytes)}; }
// Copies the integer's bytes in host byte order, so Int32Bytes(1) matches byte for byte the block
// a given consent stores.
std::string Int32Bytes(std::int32_t v)
{
    std::string b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// A composite index of 0 makes a plain material wall (structure 0); any other index makes a
// composite wall (structure 1). surface1 is the side the report sums.
hostsim::Wall WallOf(std::int16_t story, int material, int composite, double surface)
{
    hostsim::Wall w;
    w.story = story;
    w.structure = composite != 0 ? 1 : 0;
    w.buildingMaterial = material;
    w.composite = composite;
    w.surface1 = surface;
    w.surface2 = surface * 100;  // the other side: never reported
    return w;
}

// Gives "none" for an absent id, so a missing id never equals a project id in the checks.
std::string Text(const GS::Optional<API_Guid>& id) { return id.HasValue() ? id->ToUniString().ToUtf8() : "none"; }

class ProjectInfoTest : public testsupport::ProjectWithService {
protected:
    // The service is a singleton, so the kept project id carries over between calls within a test.
    ProjectInfoService& Service() { return *ProjectInfoService::GetInstance(); }
    // Only requests to the projects path count, so the size difference around a call shows whether
    // that call posted a report.
    std::vector<tbtools::RecordedRequest> Reports() const { return service.requestsTo(tbtools::TextureService::kProjectsPath); }
    // The report embeds this settings value verbatim, so expected bodies are built from it.
    static std::string Version() { return testsupport::Settings()->get_PluginVersion().ToUtf8(); }

    // The report's texture areas by id (their order is not defined).
    static std::map<std::string, double> Areas(const std::string& body)
    {
        rapidjson::Document d;
        d.Parse(body.c_str());
        std::map<std::string, double> out;
        // A body that is not an object or has no Textures member gives an empty map, which then
        // fails the comparison instead of the parse.
        if (!d.IsObject() || !d.HasMember("Textures")) return out;
        // A repeated TextureId keeps only its last area in the map.
        for (const auto& t : d["Textures"].GetArray()) out[t["TextureId"].GetString()] = t["Area"].GetDouble();
        return out;
    }
};

// Only a stored 1 is consent; everything else sends nothing, although the report is gathered.
TEST_F(ProjectInfoTest, ConsentIsAHardGate)
{
    // One stored record state, and whether GetConsentStatus must read it as consent.
    struct Case {
        const char* name;
        std::optional<hostsim::ModuleDataRecord> record;
        bool consent;
    };
    // Consent needs a data block of at least four bytes whose first four hold 1. A longer block
    // still counts, but two bytes, a missing block, or values such as 0 or 2 do not.
    const Case cases[] = {
        {"no record", std::nullopt, false},
        {"refused", Consent(Int32Bytes(0)), false},
        {"holding 2", Consent(Int32Bytes(2)), false},
        {"given", Consent(Int32Bytes(1)), true},
        {"given, longer block", Consent(Int32Bytes(1) + "xyz"), true},
        {"two bytes", Consent(std::string("\x01\x00", 2)), false},
        {"no data block", hostsim::ModuleDataRecord{1, 0x6D6D, std::nullopt}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the open project's record for this case, or leaves none for nullopt.
        hostsim::SetModuleData("", c.record);
        const std::size_t before = Reports().size();
        // The zone-list call count shows the report was gathered, with or without consent.
        const int zonesListed = hostsim::CallCount("ACAPI_Element_GetElemList");
        EXPECT_EQ(Service().GetConsentStatus(), c.consent);
        Service().GetCurrentProjectId("OnSave");
        // Exactly one report is posted with consent and none without.
        EXPECT_EQ(Reports().size() - before, c.consent ? 1u : 0u);
        EXPECT_GT(hostsim::CallCount("ACAPI_Element_GetElemList"), zonesListed) << "gathered anyway";
    }
}

TEST_F(ProjectInfoTest, ConsentStaysWithItsProject)
{
    // Giving consent writes a record of version 1, the platform sign and the four bytes of 1 into
    // the open project.
    Service().SetConsentStatus(true);
    const auto stored = hostsim::ModuleData("");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->version, 1);
    EXPECT_EQ(stored->platformSign, 0x6D6D);
    EXPECT_EQ(stored->data, Int32Bytes(1));

    // Consent travels in the saved file: a fresh project reads no consent, and reopening the file
    // brings it back.
    const auto file = dir.path() / "House.pln";
    ASSERT_TRUE(hostsim::SaveProject(file));
    hostsim::CloseProject();
    EXPECT_FALSE(Service().GetConsentStatus()) << "a new project has no consent";
    ASSERT_TRUE(hostsim::OpenProject(file));
    EXPECT_TRUE(Service().GetConsentStatus());

    // Refusing overwrites the block with 0 rather than dropping the record.
    Service().SetConsentStatus(false);
    EXPECT_FALSE(Service().GetConsentStatus());
    EXPECT_EQ(hostsim::ModuleData("")->data, Int32Bytes(0));

    // No block to be had: nothing is stored, the project keeps what it held.
    hostsim::FailCall("BMAllocateHandle", APIERR_MEMFULL);
    Service().SetConsentStatus(true);
    EXPECT_FALSE(Service().GetConsentStatus());
}

TEST_F(ProjectInfoTest, AnEmptyProjectIsReportedWithNullsAndNoTextures)
{
    Service().SetConsentStatus(true);
    // With this environment call failing, the name falls back to "not set" and the other members
    // are sent as null. The body still keeps every member in a fixed order.
    hostsim::FailCall("ACAPI_Environment/GPRN", APIERR_GENERAL);
    Service().GetCurrentProjectId("OnLoad");
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].requestLine, "POST /projects HTTP/1.1");
    EXPECT_EQ(reports[0].body, R"({"ProjectName":"not set","FileName":null,"Trigger":null,"Address":null,"TotalArea":null,)"
                               R"("TotalVolume":null,"PluginVersion":")" + Version() + R"(","Textures":[]})");
    // Header fields must appear in exactly this order, with the test credential as Basic
    // authorization.
    EXPECT_EQ(reports[0].fieldNames(), (std::vector<std::string>{"Host", "User-Agent", "Content-Length", "Authorization", "Content-Type"}));
    EXPECT_EQ(reports[0].values("Authorization"), (std::vector<std::string>{"Basic " + testsupport::kCredential}));
}

TEST_F(ProjectInfoTest, TheReportMeasuresZonesOnTheReferenceStoryAndWallsPerTexture)
{
    // Stories come out of index order. The reference story is the lowest positive index below 99,
    // here 1, so only the two zones on story 1 count: area 11 + 11 = 22 and volume 31 + 31 = 62.
    hostsim::SetStories({{2, "Second", 6}, {0, "Ground", 0}, {1, "First", 3}, {-1, "Cellar", -3}});
    hostsim::ProjectNotes notes;
    // The address is sent as country|city|street, with non-ASCII letters passed through as UTF-8.
    notes.projectName = "House Ève";
    notes.street = "Main Street 1";
    notes.city = "Gent";
    notes.country = "België";
    hostsim::SetProjectNotes(notes);
    // Each zone's area is 10 plus its story and its volume 30 plus its story, so the totals show
    // which story was counted.
    for (std::int16_t story : {-1, 0, 1, 1, 2}) hostsim::AddZone({story, "Room", 10.0 + story, 0, 30.0 + story});

    // Plain has no user data and "Empty data" has empty user data (index 4, used by the last
    // wall); neither yields a texture.
    const int plain = AddMaterial("Plain", std::nullopt);
    const int brickA = AddMaterial("Brick A", kA);
    const int brickB = AddMaterial("Brick B", kB);
    AddMaterial("Empty data", std::string());
    // Each layer counts on its own, so brick A listed twice adds the wall's surface twice.
    const int twice = hostsim::AddComposite("A twice", {{brickA, 0.1}, {plain, 0.2}, {brickA, 0.1}});
    const int mixed = hostsim::AddComposite("Plain and B", {{plain, 0.2}, {brickB, 0.1}});  // the highest index

    // Walls count on every story, unlike zones, and a composite wall counts both its material and
    // each layer. So A = 7 + 2 x 5 = 17 and B = 3 + 3 = 6.
    hostsim::AddWall(WallOf(0, brickA, 0, 7));        // A: 7
    hostsim::AddWall(WallOf(1, plain, twice, 5));     // A: 2 x 5
    hostsim::AddWall(WallOf(1, brickB, mixed, 3));    // B: 3 (material) + 3 (composite)
    hostsim::AddWall(WallOf(2, plain, 0, 100));       // nothing
    hostsim::AddWall(WallOf(0, 4, 0, 50));            // empty user data: nothing

    Service().SetConsentStatus(true);
    // The report must come out the same whether the host fills only the quantities named in the
    // request mask or all of them.
    for (bool followMask : {true, false}) {
        SCOPED_TRACE(followMask ? "host computes what the mask asks" : "host computes everything");
        hostsim::SetQuantitiesFollowMask(followMask);
        const std::size_t before = Reports().size();
        Service().GetCurrentProjectId("OnCtaCall");
        const auto reports = Reports();
        ASSERT_EQ(reports.size(), before + 1);
        const std::string& body = reports.back().body;
        // FileName is empty because the project was never saved.
        const std::string head = R"({"ProjectName":"House Ève","FileName":"","Trigger":"OnCtaCall","Address":"België|Gent|Main Street 1",)"
                                 R"("TotalArea":22.0,"TotalVolume":62.0,"PluginVersion":")" + Version() + R"(","Textures":[)";
        // Only the head is compared as text, because the texture order is not defined; Areas
        // checks the rest.
        EXPECT_EQ(body.substr(0, head.size()), head);
        EXPECT_EQ(Areas(body), (std::map<std::string, double>{{kA, 17.0}, {kB, 6.0}}));
    }
}

TEST_F(ProjectInfoTest, WithoutAPositiveStoryBelow99NoZoneCounts)
{
    // A story list and the area the report must total for it.
    struct Case {
        std::vector<hostsim::Story> stories;
        double area;
    };
    // Stories -1 and 0 have no positive story and no story 99, so the total is 0. With 0 and 99
    // the search stays at 99, whose zone of area 99 counts. With 0, 98 and 5 the lowest, 5, is
    // picked, not the first listed.
    const Case cases[] = {
        {{{-1, "Cellar", -3}, {0, "Ground", 0}}, 0},
        {{{0, "Ground", 0}, {99, "Roof", 9}}, 99},  // 99 is the "none" value: its zones count
        {{{0, "Ground", 0}, {98, "Top", 9}, {5, "Fifth", 5}}, 5},
    };
    Service().SetConsentStatus(true);
    for (const auto& c : cases) {
        // Drops the previous case's zones before the stories change.
        hostsim::ClearElements();
        hostsim::SetStories(c.stories);
        // One zone per story, with area equal to its index, so the total names the story that
        // counted.
        for (const auto& s : c.stories) hostsim::AddZone({s.index, "Room", double(s.index), 0, 1});
        // GetProjectData returns the gathered data directly, so TotalArea is read without parsing
        // a body.
        const auto data = Service().GetProjectData("f", "OnLoad");
        ASSERT_TRUE(data.HasValue());
        EXPECT_EQ(data->TotalArea.Get(), c.area);
    }
}

TEST_F(ProjectInfoTest, TheFileNameFollowsTheProjectsLocations)
{
    Service().SetConsentStatus(true);
    // Posts a report and returns its FileName, or "null" for a JSON null.
    auto fileNameSent = [&] {
        Service().GetCurrentProjectId("OnSave");
        rapidjson::Document d;
        d.Parse(Reports().back().body.c_str());
        return d["FileName"].IsNull() ? std::string("null") : std::string(d["FileName"].GetString());
    };
    // An unsaved project sends an empty name, not null.
    EXPECT_EQ(fileNameSent(), "") << "never saved";
    const auto shared = dir.path() / "Shared" / "House";
    // A shared project's location is sent while no file exists.
    hostsim::SetSharedProject(shared);
    EXPECT_EQ(fileNameSent(), shared.string());
    const auto file = dir.path() / "House.pln";
    ASSERT_TRUE(hostsim::SaveProject(file));
    EXPECT_EQ(fileNameSent(), file.string()) << "the file wins over the shared project";
    // With this environment call failing, the name becomes "Untitled" even though a file was
    // saved.
    hostsim::FailCall("ACAPI_Environment/PROJ", APIERR_GENERAL);
    EXPECT_EQ(fileNameSent(), "Untitled");
}

TEST_F(ProjectInfoTest, OnlyA201WithAnIdReplacesTheKeptId)
{
    Service().SetConsentStatus(true);
    // The first answer is a 201 naming kProjectA, which becomes the kept id.
    service.SetProjectId(kProjectA);
    EXPECT_EQ(Text(Service().GetCurrentProjectId("OnLoad")), kProjectA);

    // Builds a reply with the given status and body.
    auto reply = [](int status, std::string body) {
        ServerReply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    };
    const std::string answerB = R"({"ProjectId":")" + kProjectB + R"("})";
    // Holds 2001 numbers, more values than a record may read under a member it reads.
    std::string zeros = "0";
    for (int i = 0; i < 2000; ++i) zeros += ",0";
    // Each failure must keep kProjectA: other statuses, a missing, null, empty, null-GUID or
    // non-GUID id, text that is not JSON or runs past the object, and answers beyond the reading
    // bounds.
    const std::pair<const char*, ServerReply> failures[] = {
        {"status 200", reply(200, answerB)},
        {"status 500", reply(500, answerB)},
        {"201 without id", reply(201, R"({"Id":")" + kProjectB + R"("})")},
        {"201 with null id", reply(201, R"({"ProjectId":null})")},
        {"201, not JSON", reply(201, "created")},
        // Text that is no GUID reads as the null GUID, which names no project.
        {"201 with an id that is no GUID", reply(201, R"({"ProjectId":"not-a-guid"})")},
        {"201 with an empty id", reply(201, R"({"ProjectId":""})")},
        {"201 with the null GUID", reply(201, R"({"ProjectId":"00000000-0000-0000-0000-000000000000"})")},
        // The answer is read whole: text after a NUL breaks it like any other trailing text.
        {"201, a NUL and more after the object", reply(201, answerB + std::string(1, '\0') + "garbage")},
        // Only a whole byte-order mark may come before the object; a part of one is a stray byte.
        {"201, the last byte of a byte-order mark first", reply(201, "\xBF" + answerB)},
        {"201, a byte-order mark without its middle first", reply(201, "\xEF\xBF" + answerB)},
        // The answer is one record: it is read within bounds of nesting, and of values in what it
        // reads (the first member of its key in any letter case included).
        {"201, nesting too deep", reply(201, R"({"ProjectId":")" + kProjectB + R"(","x":)" + std::string(40, '[') + std::string(40, ']') + "}")},
        {"201, too many values", reply(201, R"({"projectid":[)" + zeros + R"(],"ProjectId":")" + kProjectB + R"("})")},
    };
    // The kept id is not reset between cases, so each case also confirms that the earlier ones
    // left kProjectA in place.
    for (const auto& [name, r] : failures) {
        SCOPED_TRACE(name);
        service.OverrideReply(tbtools::TextureService::kProjectsPath, r);
        EXPECT_EQ(Text(Service().GetCurrentProjectId("OnSave")), kProjectA);
    }
    // A whole byte-order mark is skipped; members the record does not read are not counted.
    const std::pair<const char*, ServerReply> successes[] = {
        {"a byte-order mark first", reply(201, "\xEF\xBB\xBF" + answerB)},
        {"a wide member first", reply(201, R"({"Textures":[)" + zeros + R"(],"ProjectId":")" + kProjectB + R"("})")},
        {"a wide member last", reply(201, R"({"ProjectId":")" + kProjectB + R"(","Textures":[)" + zeros + "]}")},
    };
    for (const auto& [name, r] : successes) {
        SCOPED_TRACE(name);
        // Clearing the override lets the service answer normally with kProjectA, so each success
        // starts from that id and must turn it into kProjectB.
        service.OverrideReply(tbtools::TextureService::kProjectsPath, std::nullopt);
        service.SetProjectId(kProjectA);
        ASSERT_EQ(Text(Service().GetCurrentProjectId("OnSave")), kProjectA);
        service.OverrideReply(tbtools::TextureService::kProjectsPath, r);
        EXPECT_EQ(Text(Service().GetCurrentProjectId("OnSave")), kProjectB);
    }
    // Restores the normal answer, so the kept id is kProjectA before the project closes.
    service.OverrideReply(tbtools::TextureService::kProjectsPath, std::nullopt);
    service.SetProjectId(kProjectA);
    EXPECT_EQ(Text(Service().GetCurrentProjectId("OnSave")), kProjectA);

    // Another project without consent: nothing is sent and the id of the last report stays.
    hostsim::CloseProject();
    const std::size_t before = Reports().size();
    EXPECT_EQ(Text(Service().GetCurrentProjectId("OnLoad")), kProjectA);
    EXPECT_EQ(Reports().size(), before);
}

TEST_F(ProjectInfoTest, UnreadableProjectPartsShrinkTheReport)
{
    // A simulated call to fail, how many of its calls pass first, whether a report is still
    // posted, and the areas it must then hold.
    struct Case {
        const char* point;
        int skip;
        bool sent;
        std::map<std::string, double> areas;
    };
    // Fully read, the project gives A 3 and B 2. Failing GSTO or the zone list drops the report,
    // and a failing wall list or attribute count sends no textures. Other failures drop only the
    // element or layer they hit, and a failed quantity leaves B listed at 0.
    const Case cases[] = {
        {"ACAPI_Environment/GSTO", 0, false, {}},
        {"ACAPI_Element_GetElemList", 0, false, {}},  // the zones
        {"ACAPI_Element_GetElemList", 1, true, {}},   // the walls
        {"ACAPI_Attribute_GetNum", 0, true, {}},      // building materials
        {"ACAPI_Attribute_GetNum", 1, true, {}},      // composites
        {"ACAPI_Attribute_GetUserData", 0, true, {{kA, 3.0}}},  // the first material (B) is skipped
        {"ACAPI_Attribute_GetDefExt", 0, true, {{kA, 2.0}, {kB, 2.0}}},
        {"ACAPI_Element_Get", 2, true, {{kA, 3.0}}},  // the counted zone is read twice, then the first wall
        {"ACAPI_Element_GetQuantities", 1, true, {{kA, 3.0}, {kB, 0.0}}},  // one zone, then the first wall's surface
    };
    // B is added first, so it is the first material whose user data is read.
    const int brickB = AddMaterial("Brick B", kB);
    const int brickA = AddMaterial("Brick A", kA);
    const int composite = hostsim::AddComposite("A", {{brickA, 0.1}});
    hostsim::AddZone({0, "Hall", 10, 0, 30});
    hostsim::SetStories({{0, "Ground", 0}, {1, "First", 3}});
    hostsim::AddZone({1, "Room", 10, 0, 30});
    // B's only wall gives B 2. A gets 1 from its material and 1 from the composite, plus 1 from
    // the last wall, so 3.
    hostsim::AddWall(WallOf(1, brickB, 0, 2));
    hostsim::AddWall(WallOf(1, brickA, composite, 1));  // A: 1 + 1 through its composite
    hostsim::AddWall(WallOf(1, brickA, 0, 1));
    Service().SetConsentStatus(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " after " + std::to_string(c.skip));
        const std::size_t before = Reports().size();
        // Fails one call of this point after `skip` successful ones.
        hostsim::FailCall(c.point, APIERR_GENERAL, c.skip, 1);
        Service().GetCurrentProjectId("OnSave");
        // Clears the fault so one the case did not reach cannot fire in the next case.
        hostsim::ClearFaults();
        ASSERT_EQ(Reports().size() - before, c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(Areas(Reports().back().body), c.areas);
        }
    }
}

}  // namespace
