// The whole road of a texture, as `make run` walks it, in a process of its own (so that unloading
// the module is real): afterwards the project, the library, the settings file and what the
// service received are as the user's steps left them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ACAPI/APITypes.hpp"
#include "Road.hpp"
#include "hostsim/Library.hpp"
#include "TempDir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Facts = std::multimap<std::string, std::vector<std::string>>;

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The state file: a key, then tab-separated fields, a fact a line.
Facts ReadFacts(const fs::path& file)
{
    Facts facts;
    std::istringstream in(ReadFile(file));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        const std::string key = fields.front();
        fields.erase(fields.begin());
        facts.emplace(key, fields);
    }
    return facts;
}

std::vector<std::vector<std::string>> All(const Facts& facts, const std::string& key)
{
    std::vector<std::vector<std::string>> found;
    for (auto [it, end] = facts.equal_range(key); it != end; ++it) found.push_back(it->second);
    return found;
}

std::string Section(const hostsim::PartFile& part, GSType type)
{
    for (const auto& s : part.sections)
        if (s.type == type) return s.bytes;
    return "(none)";
}

class Road : public ::testing::Test {
protected:
    // Runs `make run`'s program on a work folder of its own; its output kept for a failure.
    int Run()
    {
        const std::string outFile = (dir.path() / "out.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string program = TB_RUN, workArg = "--work", workPath = work.string(), stateArg = "--state", statePath = stateFile.string();
        char* argv[] = {program.data(), workArg.data(), workPath.data(), stateArg.data(), statePath.data(), nullptr};
        pid_t child = 0;
        int status = -1;
        if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) == 0) {
            while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
            }
            status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        output = ReadFile(outFile);
        return status;
    }

    testsupport::TempDir dir;
    fs::path work = dir.path() / "work";
    fs::path stateFile = dir.path() / "state.txt";
    std::string output;
};

TEST_F(Road, EveryMenuEndToEndLeavesTheProjectLibrarySettingsAndServiceAsTheUserWalkedThem)
{
    ASSERT_EQ(Run(), 0) << output;
    const Facts facts = ReadFacts(stateFile);
    const std::string valid = tbroad::kValidTexture, removed = tbroad::kRemovedTexture, imported = tbroad::kImportedTexture;

    // The browser was sent to the generator once, with the relay's download address.
    EXPECT_EQ(All(facts, "opened"), (std::vector<std::vector<std::string>>{
                                        {"https://generator.example.com/nl-be/generator?source=addon&download=https://relay.example.com/download/"
                                         "3F2504E0-4F89-11D3-9A0C-0305E82C3301/?download&PluginVersion=A26.mac.1.1.0&ProjectId=" +
                                         std::string(tbroad::kProjectId)}}));
    EXPECT_EQ(All(facts, "relay.answer"), (std::vector<std::vector<std::string>>{{R"({"Success":true})"}, {R"({"Success":true})"}}));

    // Each imported texture: a surface with its picture; the scan's building material for the
    // two the timer saw, carrying the texture id, classified and with the article's data.
    const auto surfaces = All(facts, "surface");
    ASSERT_EQ(surfaces.size(), 3u);
    const std::string textures[] = {valid, removed, imported};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(textures[i]);
        EXPECT_EQ(surfaces[i][1], textures[i] + "_diffuse.jpg");
    }
    const auto materials = All(facts, "material");
    ASSERT_EQ(materials.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(textures[i]);
        EXPECT_EQ(materials[i][0], "Facing brick_" + textures[i]);
        EXPECT_EQ(materials[i][2], "1/22359/" + textures[i]) << "data version 1, platform sign 0x5757, the texture id";
    }
    EXPECT_EQ(All(facts, "material.class"), (std::vector<std::vector<std::string>>{
                                                {"Facing brick_" + valid, "korvelin", "gevelstenen", "GevelStenen"},
                                                {"Facing brick_" + removed, "korvelin", "gevelstenen", "GevelStenen"}}));
    EXPECT_EQ(All(facts, "material.property"), (std::vector<std::vector<std::string>>{
                                                   {"Facing brick_" + valid, "Format", "215x102x65"},
                                                   {"Facing brick_" + valid, "Frost resistance", "F2"},
                                                   {"Facing brick_" + removed, "Format", "215x102x65"},
                                                   {"Facing brick_" + removed, "Frost resistance", "F2"}}));
    EXPECT_EQ(All(facts, "consent"), (std::vector<std::vector<std::string>>{{"1"}}));

    // The update check: both textures in use asked for, the removed one reported to the page.
    EXPECT_EQ(All(facts, "update.body"), (std::vector<std::vector<std::string>>{{"[\"" + valid + "\",\"" + removed + "\"]"}}));
    EXPECT_EQ(All(facts, "page.update"),
              (std::vector<std::vector<std::string>>{{R"({"hasProducts":true,"productsToReport":["Facing brick_)" + removed + R"("]})"}}));
    EXPECT_EQ(All(facts, "report"), (std::vector<std::vector<std::string>>{{"OnCtaCall"}, {"OnSave"}}));

    // The language the settings page chose: in the menus, the open palette and the file.
    const auto menus = All(facts, "menu");
    ASSERT_EQ(menus.size(), 6u);
    EXPECT_EQ(menus[0], (std::vector<std::string>{"32501", "Texturgenerator öffnen", "-"}));
    EXPECT_EQ(menus[5][2], "checked") << "the consent item";
    EXPECT_EQ(All(facts, "window"), (std::vector<std::vector<std::string>>{{"palette", "Texturen prüfen", "shown"}}));
    EXPECT_EQ(ReadFile(tbroad::SettingsFile(work)).rfind("{\"language\":\"de-DE\",", 0), 0u) << "the file's first member";

    // The library parts as the update check left them.
    std::map<std::string, hostsim::PartFile> parts;
    std::size_t pictures = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tbroad::EmbeddedLibrary(work))) {
        if (entry.path().extension() == ".lpart") {
            hostsim::PartFile part = hostsim::ReadPartFile(entry.path());
            parts[part.ownUnID] = part;
        }
        pictures += entry.path().extension() == ".jpg" ? 1 : 0;
    }
    EXPECT_EQ(pictures, 15u) << "five maps of each of three textures";
    const auto part = [&parts](const std::string& id) { return parts["{" + id + "}-{" + id + "}"]; };
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_NE(Section(part(valid), FourCC("KRV1")).find(std::string("\"ValidUntil\":\"") + tbroad::kValidUntil + "\""), std::string::npos);
    EXPECT_EQ(Section(part(removed), FourCC("CTXT")), "Korvelin texture no longer available");
    EXPECT_NE(Section(part(valid), FourCC("CTXT")), "Korvelin texture no longer available");
    EXPECT_EQ(Section(part(removed), FourCC("KRV1")).find(tbroad::kValidUntil), std::string::npos) << "a removed texture keeps its time";

    EXPECT_EQ(All(facts, "unloaded"), (std::vector<std::vector<std::string>>{{"clean", "unmapped"}}));
}

}  // namespace
