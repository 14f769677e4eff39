// The whole road of a texture, as `make run` walks it, in a process of its own (so that unloading
// the module is real): afterwards the project, the library, the settings file and what the
// service received are as the user's steps left them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ACAPI/APITypes.hpp"
#include "addon/sev_SurfaceTimer.hpp"
#include "common/TempDir.hpp"
#include "hostsim/Library.hpp"
#include "road/Road.hpp"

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

void WriteFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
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

// Runs a program with arguments and extra environment, stdout and stderr into one text; returns
// its exit status (128 + signal when killed). As root the child gives up overriding file
// permissions, so that a read-only folder is read-only to it as to any user.
int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
               const fs::path& outFile, std::string* output)
{
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = extraEnv;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& x) {
            return entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        });
        if (!replaced) envText.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        }
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = -1;
    if (child > 0) {
        while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
        }
        status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    *output = ReadFile(outFile);
    return status;
}

// Every file below a folder with its content ("/" after a folder's name, "-> target" for a link);
// a missing folder: empty.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> found;
    std::error_code ec;
    if (fs::is_regular_file(folder, ec)) found[""] = ReadFile(folder);
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = fs::relative(it->path(), folder).string();
        if (it->is_symlink()) found[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) found[name + "/"] = "";
        else found[name] = ReadFile(it->path());
    }
    return found;
}

// The timer's period of a run in these tests: the road waits for ticks twice, and what it leaves
// does not depend on the period.
const std::string kShortTimer = std::string(pemtrix::services::kPeriodVariable) + "=20";

class Road : public ::testing::Test {
protected:
    // Runs `make run`'s program on a work folder of its own; its output kept for a failure.
    int Run()
    {
        return RunProgram(TB_RUN, {"--work", work.string(), "--state", stateFile.string()}, {kShortTimer}, dir.path() / "out.txt", &output);
    }

    tbtools::TempDir dir;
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

    // Each imported texture: a surface with its picture, and the timer's scan's building material,
    // carrying the texture id, classified and with the article's data. The road waits for the
    // scans, so all three are there however the timer's periods fell.
    const auto surfaces = All(facts, "surface");
    ASSERT_EQ(surfaces.size(), 3u);
    const std::string textures[] = {valid, removed, imported};
    const std::string names[] = {"Facing brick_" + valid, "Facing brick_" + removed, "Paving brick_" + imported};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(textures[i]);
        EXPECT_EQ(surfaces[i][1], textures[i] + "_diffuse.jpg");
    }
    const auto materials = All(facts, "material");
    ASSERT_EQ(materials.size(), 3u);
    std::vector<std::vector<std::string>> classes, properties;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(textures[i]);
        EXPECT_EQ(materials[i][0], names[i]);
        EXPECT_EQ(materials[i][2], "1/22359/" + textures[i]) << "data version 1, platform sign 0x5757, the texture id";
        classes.push_back({names[i], "korvelin", "gevelstenen", "GevelStenen"});
        properties.push_back({names[i], "Format", "215x102x65"});
        properties.push_back({names[i], "Frost resistance", "F2"});
    }
    EXPECT_EQ(All(facts, "material.class"), classes);
    EXPECT_EQ(All(facts, "material.property"), properties);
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

// What the run may not touch, and surroundings that fail it: each ends with exit 1 and one line
// naming the cause, at once, and leaves the folder it was given as it was.
TEST_F(Road, RefusalsAndFailuresExitOneWithTheirCause)
{
    struct Case {
        const char* what;
        std::string program;
        std::function<void(const fs::path& work)> arrange;  // the surroundings, given the folder for --work
        std::string work;                                   // below the case's folder; empty: no --work
        std::string tmpdir;                                 // below the case's folder
        std::vector<std::string> lines;                     // each must be in the output; {case}: the case's folder
        std::string notInOutput;                            // a wrong cause
    };
    const std::vector<Case> cases = {
        {"a folder holding the user's files", TB_RUN,
         [](const fs::path& w) {
             WriteFile(w / "notes.txt", "mine");
             WriteFile(w / "sub/keep.txt", "mine too");
         },
         "work", "tmp", {"holds files that no run made and is left as it is"}, ""},
        {"a file, not a folder", TB_RUN, [](const fs::path& w) { WriteFile(w, "a file"); }, "work", "tmp", {"is not a folder"}, ""},
        {"a read-only empty folder", TB_RUN,
         [](const fs::path& w) {
             fs::create_directories(w);
             fs::permissions(w, fs::perms::owner_read | fs::perms::owner_exec);
         },
         "work", "tmp", {"cannot write in the work folder", "Permission denied"}, ""},
        {"a new folder inside a read-only one", TB_RUN,
         [](const fs::path& w) {
             fs::create_directories(w.parent_path());
             fs::permissions(w.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
         },
         "locked/new", "tmp", {"cannot make the work folder", "locked/new", "Permission denied"}, ""},
        {"TMPDIR naming no folder", TB_RUN, [](const fs::path&) {}, "", "missing", {"TMPDIR=", "missing cannot be used"}, "work folder"},
        // Steps 1 and 2 go well; the generator step names the opener before waiting on anything.
        {"no opener", TB_RUN_NO_OPENER, [](const fs::path&) {}, "work", "tmp",
         {"2. Menu", "3. Menu", "FAILED: the system opener", "no-opener/Open is not there", "kept for a look: {case}/work"}, "did not answer"},
        // The add-on tells the host's debug log why the menu did nothing; the run shows that line
        // and keeps its own folder, naming it.
        {"no relay host in the settings", TB_RUN_NO_RELAY, [](const fs::path&) {}, "", "tmp",
         {"FAILED: the menu item did nothing", "host debug log: relay not started: the settings name no relay host (websocketUrl)",
          "kept for a look: {case}/tmp/tb-run-"},
         "did not connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path caseDir = dir.path() / c.what;
        const fs::path caseWork = caseDir / c.work;
        fs::create_directories(caseDir / "tmp");
        c.arrange(caseWork);
        const auto before = Snapshot(caseWork);
        std::vector<std::string> args;
        if (!c.work.empty()) args = {"--work", caseWork.string()};
        std::string out;
        EXPECT_EQ(RunProgram(c.program, args, {"TMPDIR=" + (caseDir / c.tmpdir).string()}, dir.path() / "out.txt", &out), 1) << out;
        for (std::string line : c.lines) {
            if (const auto at = line.find("{case}"); at != std::string::npos) line.replace(at, 6, caseDir.string());
            EXPECT_NE(out.find(line), std::string::npos) << "missing \"" << line << "\" in:\n" << out;
        }
        if (!c.notInOutput.empty()) {
            EXPECT_EQ(out.find(c.notInOutput), std::string::npos) << out;
        }
        if (c.program == TB_RUN) {
            EXPECT_EQ(Snapshot(caseWork), before) << "the refused folder changed";
        }
        const std::string kept = "kept for a look: ";
        if (const auto at = out.find(kept); at != std::string::npos) {
            EXPECT_TRUE(fs::is_directory(out.substr(at + kept.size(), out.find('\n', at) - at - kept.size()))) << out;
        }
    }
}

// A run on its own folder leaves nothing behind; a run on a folder an earlier run made takes it
// again and keeps what the user added there.
TEST_F(Road, WithoutAWorkFolderNothingStaysBehind)
{
    fs::create_directories(dir.path() / "tmp");
    ASSERT_EQ(RunProgram(TB_RUN, {}, {"TMPDIR=" + (dir.path() / "tmp").string(), kShortTimer}, dir.path() / "out.txt", &output), 0) << output;
    EXPECT_EQ(Snapshot(dir.path() / "tmp"), (std::map<std::string, std::string>{}));
}

TEST_F(Road, AnEarlierRunsFolderIsTakenAgainAndKeepsWhatTheUserPutThere)
{
    WriteFile(work / tbroad::kWorkMarker, "");
    WriteFile(tbroad::SettingsFile(work), R"({"language":"xx-XX"})");
    WriteFile(tbroad::EmbeddedLibrary(work) / "stale.lpart", "from the earlier run");
    WriteFile(work / "notes.txt", "mine");
    ASSERT_EQ(Run(), 0) << output;
    EXPECT_NE(output.find("(language nl-BE)"), std::string::npos) << "a first start again:\n" << output;
    EXPECT_FALSE(fs::exists(tbroad::EmbeddedLibrary(work) / "stale.lpart"));
    EXPECT_EQ(ReadFile(work / "notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(work / tbroad::kWorkMarker));
}

}  // namespace
