#include "road/Road.hpp"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include <rapidjson/document.h>

#include "ACAPI/APIMenus.hpp"
#include "ACAPI/APINotify.hpp"
#include "ACAPI/APITypes.hpp"
#include "common/StandInWork.hpp"
#include "hostsim/AddOn.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Classification.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Project.hpp"
#include "hostsim/Reports.hpp"
#include "hostsim/Windows.hpp"
#include "package/PackageMaker.hpp"
#include "relay/RelayServer.hpp"
#include "service/TextureService.hpp"
#include "tls/Certificates.hpp"

namespace tbroad {

namespace fs = std::filesystem;

namespace {

// Made up for the run: "road-user:road-secret". The service checks it like the real one.
const std::string kCredential = "cm9hZC11c2VyOnJvYWQtc2VjcmV0";
// How long one wait of a step may take before the step counts as failed: only a safety net for a
// run that hangs. A whole step takes a few seconds, up to about 12 s in the sanitizer builds on a
// machine busy with other builds, so the limit is many times that.
constexpr std::chrono::minutes kStepLimit{5};
// What a run puts in its work folder besides the stand-in's folders: the opener's log.
constexpr const char* kOpenedLog = "opened.txt";

std::string PackageAddress(const std::string& texture) { return std::string("https://") + kPackageHost + "/packages/" + texture + ".zip"; }

std::string PackageBytes(const std::string& texture, const std::string& productType)
{
    tbtools::PackageSample pkg;
    pkg.textureId = texture;
    pkg.productType = productType;
    // One article, so that the scan classifies its building material and gives it properties.
    pkg.colours = {"Red"};
    pkg.technicalInfo.push_back({"KODE21", "215x102x65", "Format", "mm"});
    pkg.technicalInfo.push_back({"KODE30", "F2", "Frost resistance", ""});
    return tbtools::MakePackage(pkg);
}

// A script value's text as the page gets it: a string without its quotes, anything else as shown.
std::string PageText(const hostsim::CallResult& result)
{
    std::string text = result.Describe();
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

std::string Trigger(const std::string& body)
{
    rapidjson::Document report;
    report.Parse(body.c_str(), body.size());
    if (report.HasParseError() || !report.IsObject() || !report.HasMember("Trigger") || !report["Trigger"].IsString()) return "(none)";
    return report["Trigger"].GetString();
}

std::string SettingsLanguage(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document settings;
    settings.Parse(text.c_str(), text.size());
    if (settings.HasParseError() || !settings.IsObject() || !settings.HasMember("language") || !settings["language"].IsString()) return {};
    return settings["language"].GetString();
}

std::string MenuText(short menu)
{
    const auto found = hostsim::FindMenu(menu);
    return found && !found->itemTexts.empty() ? found->itemTexts[0].ToUtf8() : "(none)";
}

bool Checked(short menu)
{
    const auto found = hostsim::FindMenu(menu);
    return found && !found->itemFlags.empty() && (found->itemFlags[0] & API_MenuItemChecked) != 0;
}

std::size_t Ran(GSType command)
{
    const auto ran = hostsim::RanCommands();
    return static_cast<std::size_t>(std::count_if(ran.begin(), ran.end(), [&](const hostsim::RanCommand& r) { return r.cmdID == command; }));
}

std::optional<hostsim::WindowView> Palette()
{
    for (const auto& w : hostsim::Windows())
        if (w.kind == hostsim::WindowLayout::Kind::Palette) return w;
    return std::nullopt;
}

std::vector<hostsim::BuildingMaterialAttribute> TextureMaterials()
{
    std::vector<hostsim::BuildingMaterialAttribute> found;
    for (auto& m : hostsim::BuildingMaterials())
        if (m.userData) found.push_back(m);
    return found;
}

// Each step told in a line or two; a failed check told and remembered, with what the host
// recorded during the step: the add-on tells there why a menu did nothing or a page call failed.
class Teller {
public:
    explicit Teller(std::ostream* out) : out(out) {}
    void Step(const std::string& title)
    {
        debugSeen = hostsim::DebugLog().size();
        reportsSeen = hostsim::Reports().size();
        if (out) *out << "\n" << ++number << ". " << title << "\n" << std::flush;
    }
    void Say(const std::string& line)
    {
        if (out) *out << "   " << line << "\n" << std::flush;
    }
    bool Check(bool good, const std::string& failure)
    {
        if (!good) {
            failed = true;
            if (out) *out << "   FAILED: " << failure << "\n" << std::flush;
            TellHostRecord();
        }
        return good;
    }
    bool Failed() const { return failed; }

private:
    void TellHostRecord()
    {
        if (!out) return;
        const auto debug = hostsim::DebugLog();
        const auto reports = hostsim::Reports();
        for (std::size_t i = std::min(debugSeen, debug.size()); i < debug.size(); ++i) *out << "   host debug log: " << debug[i] << "\n";
        for (std::size_t i = std::min(reportsSeen, reports.size()); i < reports.size(); ++i) *out << "   host report: " << reports[i].text << "\n";
        if (debug.size() <= debugSeen && reports.size() <= reportsSeen) *out << "   (the host recorded nothing during this step)\n";
        debugSeen = debug.size();
        reportsSeen = reports.size();
        *out << std::flush;
    }

    std::ostream* out;
    int number = 0;
    bool failed = false;
    std::size_t debugSeen = 0, reportsSeen = 0;
};

// A page that acts when it loads, then leaves its window as the user would: closed.
void OnPage(const std::string& path, std::function<void(const hostsim::Page&)> act)
{
    hostsim::SetPageScript(path, [act](const hostsim::Page& page) {
        act(page);
        if (page.Window() != 0) hostsim::UserCloseWindow(page.Window());
    });
}

class Road {
public:
    Road(const RoadOptions& options, Teller& tell) : options(options), tell(tell) {}

    bool Walk()
    {
        const bool walked = FirstStart() && Consent() && Generator() && TimerTick(2) && Verify() && ImportPage() && TimerTick(3) &&
                            Settings() && Save();
        // What the user sees last, before the host forgets the add-on's menus.
        for (short menu : {32501, 32502, 32503, 32504, 32505, 32512})
            menus.push_back({std::to_string(menu), MenuText(menu), Checked(menu) ? "checked" : "-"});
        for (const auto& w : hostsim::Windows())
            windows.push_back({w.kind == hostsim::WindowLayout::Kind::Palette ? "palette" : "dialog", w.title.ToUtf8(), w.visible ? "shown" : "hidden"});
        return walked;
    }

    // FreeData and unload, whatever happened before.
    bool Unload()
    {
        tell.Step("Closing the host");
        if (!addOn) return tell.Check(false, "the add-on was never loaded");
        const GSErrCode freed = addOn->Unload();
        addOn.reset();
        const bool relayDropped = relay->connections() == 0 || relay->waitForDisconnect();
        void* still = dlopen(options.module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        mappedAfterUnload = still != nullptr;
        if (still != nullptr) dlclose(still);
        hostsim::RunPending();
        tell.Say("FreeData returned " + std::to_string(freed) + "; relay connection " + (relayDropped ? "closed" : "still open") +
                 "; module " + (mappedAfterUnload ? "still mapped" : "unmapped"));
        return tell.Check(freed == NoError, "FreeData failed") && tell.Check(relayDropped, "the relay connection outlived the add-on") &&
               tell.Check(hostsim::LiveParameterLists() == 0, "parameter lists left after unloading") &&
               tell.Check(hostsim::QueuedCommands() == 0, "commands left queued after unloading");
    }

    void WriteState(const fs::path& file) const;

    void Prepare()
    {
        const fs::path& work = options.work;
        standIn.emplace(work);
        standIn->WriteCredential(kCredential);
        fs::create_symlink(fs::absolute(options.opener), tbtools::StandInWork::BinFolder(work) / "Open");
        // A page that never closes its dialog ends the step instead of hanging the run.
        hostsim::SetModalLoopLimit(kStepLimit);

        service = std::make_unique<tbtools::TextureService>(certs.leaf({kApiHost, kPackageHost, kGeneratorHost}), kCredential);
        relay = std::make_unique<tbtools::RelayServer>(certs.leaf({kRelayHost}), tbtools::RelayServer::Options{});
        service->SetProjectId(kProjectId);
        service->SetTextureState(kValidTexture, {"Valid", std::string(kValidUntil)});
        service->SetTextureState(kRemovedTexture, {"Removed", std::nullopt});
        service->ServePackage("/packages/" + std::string(kImportedTexture) + ".zip", PackageBytes(kImportedTexture, "Paving brick"));
        // The generator: the user makes two textures and downloads them; the site sends each
        // package's address through the relay, to the download address the page was given.
        service->ServePage(kGeneratorPath, [this](const tbtools::RecordedRequest& request) {
            {
                std::lock_guard<std::mutex> guard(mutex);
                generatorVisits.push_back(request.requestLine);
            }
            visited.notify_all();
            for (const char* texture : {kValidTexture, kRemovedTexture}) {
                service->ServePackage("/packages/" + std::string(texture) + ".zip", PackageBytes(texture, "Facing brick"));
                relay->send(PackageAddress(texture));
            }
            tbtools::ServerReply page;
            page.headers = {{"Content-Type", "text/html"}};
            page.body = "<!doctype html><title>Texture generator</title>";
            return page;
        });

        // Real host names, sent to loopback; every other host to a closed port.
        standIn->TrustRoots(certs.caFile());
        standIn->Route({service->connectTo(kApiHost), service->connectTo(kPackageHost), service->connectTo(kGeneratorHost),
                        relay->connectTo(kRelayHost)});
        ::setenv("TB_OPENED_LOG", (work / kOpenedLog).c_str(), 1);

        // The import result window: the page shows the stored message, the user closes it.
        hostsim::SetPageScript("/import-texture-complete", [this](const hostsim::Page& page) {
            resultMessages.push_back(PageText(page.CallAndWait("getMessage")));
            tell.Say("Result window \"" + hostsim::FindWindow(page.Window())->title.ToUtf8() + "\": " + resultMessages.back());
            if (page.Window() != 0) hostsim::UserCloseWindow(page.Window());
        });
    }

private:
    // A menu item that failed, or after which the add-on wrote to the host's debug log, did
    // nothing: the add-on writes there why (no relay host in the settings, say), and a later
    // wait of the step would only time out.
    bool Choose(short menu)
    {
        const std::size_t logged = hostsim::DebugLog().size();
        if (!tell.Check(hostsim::ChooseMenuItem(menu, 1) == NoError, "the menu item failed")) return false;
        return tell.Check(hostsim::DebugLog().size() == logged, "the menu item did nothing");
    }

    bool FirstStart()
    {
        tell.Step("First start of the host with the add-on");
        std::string error;
        addOn = hostsim::AddOnModule::Open(options.module, options.resources, &error);
        if (!tell.Check(addOn != nullptr, "the module did not load: " + error)) return false;
        if (!tell.Check(addOn->Start(&error), "the add-on did not start: " + error)) return false;
        const fs::path settings = SettingsFile(options.work);
        tell.Say("Settings written: " + settings.string() + " (language " + SettingsLanguage(settings) + ")");
        tell.Say("Menus: \"" + MenuText(32501) + "\", \"" + MenuText(32502) + "\", \"" + MenuText(32505) + "\", \"" + MenuText(32504) + "\", \"" +
                 MenuText(32512) + "\"");
        return tell.Check(fs::exists(settings), "no settings file");
    }

    bool Consent()
    {
        tell.Step("Menu \"" + MenuText(32512) + "\"");
        OnPage("/data-consent", [this](const hostsim::Page& page) {
            tell.Say("Consent page at " + page.Address().ToUtf8() + ": the user accepts");
            page.CallAndWait("consent_accept");
        });
        if (!Choose(32512)) return false;
        tell.Say(std::string("Menu item ") + (Checked(32512) ? "marked" : "not marked"));
        return tell.Check(Checked(32512), "consent not marked");
    }

    bool Generator()
    {
        tell.Step("Menu \"" + MenuText(32501) + "\"");
        // The browser is the opener put on PATH; without it the add-on's call finds nothing and
        // says nothing, and every later wait of this step would blame the add-on.
        if (!tell.Check(::access(options.opener.c_str(), X_OK) == 0,
                        "the system opener " + options.opener.string() + " is not there to play the browser (cmake --build build --target tb_open makes it)"))
            return false;
        if (!Choose(32501)) return false;
        if (!tell.Check(relay->waitForUpgrade(), "the add-on did not connect to the relay")) return false;
        relay->send(kRelayIdText);
        const auto registration = relay->receive();
        if (!tell.Check(registration.has_value(), "the add-on did not register with the relay")) return false;
        tell.Say("Relay " + std::string(kRelayHost) + ": id given, add-on registered " + registration->payload);
        // The add-on opens the generator in the browser; only then does the generator send the
        // two addresses that the add-on answers.
        {
            std::unique_lock<std::mutex> guard(mutex);
            const bool opened = visited.wait_for(guard, kStepLimit, [this] { return !generatorVisits.empty(); });
            if (!tell.Check(opened, "the browser did not open the generator (the opener's own lines, if any, are above)")) return false;
        }
        const auto opened = Opened();
        tell.Say("Browser opened " + (opened.empty() ? std::string("an address missing from opened.txt") : opened.front()));
        for (int i = 0; i < 2; ++i) {
            const auto answer = relay->receive();
            if (!tell.Check(answer.has_value(), "the add-on did not answer a package address")) return false;
            relayAnswers.push_back(answer->payload);
        }
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (!tell.Check(generatorVisits.size() == 1, "the browser opened the generator " + std::to_string(generatorVisits.size()) + " times"))
                return false;
        }
        tell.Say("Relay sent 2 package addresses; add-on answered " + relayAnswers[0] + ", " + relayAnswers[1]);
        const bool imported = hostsim::RunUntil([] { return Ran(FourCC("PX01")) == 2; }, kStepLimit);
        if (!tell.Check(imported, "the PX01 imports did not run")) return false;
        for (const auto& s : hostsim::Surfaces())
            tell.Say("Surface \"" + s.name + "\", texture " + (s.textureFile ? s.textureFile->filename().string() : "(none)"));
        return tell.Check(hostsim::LibraryParts().size() == 2, "expected 2 library parts, found " + std::to_string(hostsim::LibraryParts().size())) &&
               tell.Check(hostsim::Surfaces().size() == 2, "expected 2 surfaces");
    }

    // The timer ticks on its own; the road waits here until its scans have made a building
    // material of every texture imported so far, so that what the later steps see, and what the
    // run leaves, does not depend on where the timer's periods fall.
    bool TimerTick(std::size_t textures)
    {
        tell.Step("Waiting for the surface timer");
        const bool made = hostsim::RunUntil([textures] { return Ran(FourCC("PX02")) >= 1 && TextureMaterials().size() == textures; }, kStepLimit);
        if (!tell.Check(made, "expected " + std::to_string(textures) + " building materials after the timer's ticks, found " +
                                  std::to_string(TextureMaterials().size())))
            return false;
        const auto materials = TextureMaterials();
        for (std::size_t i = materialsTold; i < materials.size(); ++i) {
            const auto& m = materials[i];
            std::string classes;
            for (const auto& [system, item] : hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, m.index)) {
                for (const auto& s : hostsim::ClassificationSystems())
                    for (const auto& i : s.items)
                        if (s.guid == system && i.guid == item) classes += " " + s.name + "/" + i.name;
            }
            tell.Say("Building material \"" + m.name + "\" (" + m.userData->bytes + "), classified" + (classes.empty() ? " nowhere" : classes) + ", " +
                     std::to_string(hostsim::PropertiesOf(hostsim::kBuildingMaterialType, m.index).size()) + " property values");
        }
        materialsTold = materials.size();
        return true;
    }

    bool Verify()
    {
        tell.Step("Menu \"" + MenuText(32505) + "\"");
        // The palette stays open: its page checks the textures each time it loads.
        hostsim::SetPageScript("/verify-textures", [this](const hostsim::Page& page) { updateAnswer = PageText(page.CallAndWait("update")); });
        if (!Choose(32505)) return false;
        if (!tell.Check(hostsim::RunUntil([this] { return !updateAnswer.empty(); }, kStepLimit), "the verification page got no answer")) return false;
        tell.Say("Verification palette \"" + (Palette() ? Palette()->title.ToUtf8() : "(none)") + "\" checked the textures: " + updateAnswer);
        return tell.Check(updateAnswer.find("productsToReport") != std::string::npos, "nothing was reported removed");
    }

    bool ImportPage()
    {
        tell.Step("Menu \"" + MenuText(32502) + "\"");
        // The page's script outlives this step, so it holds what it writes to.
        const auto result = std::make_shared<std::optional<std::string>>();
        const std::string address = PackageAddress(kImportedTexture);
        OnPage("/import-texture", [this, result, address](const hostsim::Page& page) {
            tell.Say("Import page: the user imports " + address);
            *result = PageText(page.CallAndWait("import", hostsim::ScriptText(GS::UniString(address.c_str()))));
        });
        if (!Choose(32502)) return false;
        tell.Say("Import page got " + result->value_or("(nothing)") + "; " + std::to_string(hostsim::Surfaces().size()) + " surfaces now");
        return tell.Check(*result == std::string("true"), "the page's import failed") &&
               tell.Check(hostsim::LibraryParts().size() == 3, "expected 3 library parts");
    }

    bool Settings()
    {
        tell.Step("Menu \"" + MenuText(32504) + "\"");
        OnPage("/settings", [this](const hostsim::Page& page) {
            tell.Say("Settings page: the user picks " + std::string(kNewLanguage));
            page.CallAndWait("setLanguage", hostsim::ScriptText(kNewLanguage));
        });
        if (!Choose(32504)) return false;
        const std::string title = Palette() ? Palette()->title.ToUtf8() : "(none)";
        tell.Say("Menus now \"" + MenuText(32501) + "\", \"" + MenuText(32504) + "\"; open palette \"" + title + "\"");
        return tell.Check(SettingsLanguage(SettingsFile(options.work)) == kNewLanguage, "the settings file keeps its language");
    }

    bool Save()
    {
        tell.Step("Saving the project");
        const std::size_t before = service->requestsTo(tbtools::TextureService::kProjectsPath).size();
        hostsim::RaiseProjectEvent(APINotify_Save);
        const auto reports = service->requestsTo(tbtools::TextureService::kProjectsPath);
        const bool reported = reports.size() == before + 1 && Trigger(reports.back().body) == "OnSave";
        tell.Say(reported ? "Project data reported (OnSave)" : "no report");
        return tell.Check(reported, "the save was not reported");
    }

    std::vector<std::string> Opened() const
    {
        std::ifstream in(options.work / kOpenedLog);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    const RoadOptions& options;
    Teller& tell;
    hostsim::FaultScope faults;
    tbtools::Certificates certs;
    // Made by Prepare; goes after the module and the servers.
    std::optional<tbtools::StandInWork> standIn;
    // What the generator page's handler uses, on the service's thread, comes before the service,
    // so that it is still there while the service stops: a browser that asks late finds it.
    std::mutex mutex;
    std::condition_variable visited;
    std::vector<std::string> generatorVisits;  // guarded: the service's thread adds
    std::unique_ptr<tbtools::RelayServer> relay;
    std::unique_ptr<tbtools::TextureService> service;
    std::unique_ptr<hostsim::AddOnModule> addOn;

    std::vector<std::string> relayAnswers;
    std::vector<std::string> resultMessages;
    std::string updateAnswer;
    std::size_t materialsTold = 0;
    std::vector<std::array<std::string, 3>> menus, windows;
    bool mappedAfterUnload = true;
};

// The state, one fact a line: a key, then its fields, separated by tabs.
void Road::WriteState(const fs::path& file) const
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const auto line = [&out](std::initializer_list<std::string> fields) {
        bool first = true;
        for (const auto& f : fields) {
            out << (first ? "" : "\t") << f;
            first = false;
        }
        out << "\n";
    };
    const auto userData = [](const std::optional<hostsim::AttributeUserData>& data) {
        return data ? std::to_string(data->version) + "/" + std::to_string(data->platformSign) + "/" + data->bytes : std::string("-");
    };
    for (const auto& s : hostsim::Surfaces())
        line({"surface", s.name, s.textureFile ? s.textureFile->filename().string() : "-", s.libPartName, userData(s.userData)});
    for (const auto& m : hostsim::BuildingMaterials()) {
        line({"material", m.name, std::to_string(m.cutSurface), userData(m.userData)});
        for (const auto& [system, item] : hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, m.index)) {
            for (const auto& s : hostsim::ClassificationSystems())
                for (const auto& i : s.items)
                    if (s.guid == system && i.guid == item) line({"material.class", m.name, s.name, i.id, i.name});
        }
        for (const auto& value : hostsim::PropertiesOf(hostsim::kBuildingMaterialType, m.index)) {
            for (const auto& d : hostsim::PropertyDefinitions())
                if (d.guid == value.definition) line({"material.property", m.name, d.name, value.text});
        }
    }
    for (const auto& g : hostsim::PropertyGroups()) line({"property.group", g.name});
    for (const auto& s : hostsim::ClassificationSystems()) line({"classification", s.name, std::to_string(s.items.size())});
    if (const auto consent = hostsim::ModuleData("")) {
        std::int32_t value = -1;
        if (consent->data && consent->data->size() == 4) std::copy(consent->data->begin(), consent->data->end(), reinterpret_cast<char*>(&value));
        line({"consent", std::to_string(value)});
    }
    for (const auto& part : hostsim::LibraryParts()) line({"part", part.ownUnID});
    for (const auto& m : menus) line({"menu", m[0], m[1], m[2]});
    for (const auto& w : windows) line({"window", w[0], w[1], w[2]});
    for (const auto& address : Opened()) line({"opened", address});
    for (const auto& answer : relayAnswers) line({"relay.answer", answer});
    for (const auto& message : resultMessages) line({"result.message", message});
    line({"page.update", updateAnswer});
    if (service) {
        for (const auto& r : service->requests()) line({"request", r.requestLine});
        for (const auto& r : service->requestsTo(tbtools::TextureService::kUpdatesPath)) line({"update.body", r.body});
        for (const auto& r : service->requestsTo(tbtools::TextureService::kProjectsPath)) line({"report", Trigger(r.body)});
    }
    line({"unloaded", hostsim::LiveParameterLists() == 0 && hostsim::QueuedCommands() == 0 ? "clean" : "left over", mappedAfterUnload ? "mapped" : "unmapped"});
}

}  // namespace

std::string ClaimWorkFolder(const fs::path& work)
{
    std::error_code ec;
    const fs::file_status status = fs::status(work, ec);
    if (status.type() == fs::file_type::not_found) {
        if (!fs::create_directories(work, ec) && ec) return "cannot make the work folder " + work.string() + ": " + ec.message();
    } else if (ec) {
        return "cannot look at the work folder " + work.string() + ": " + ec.message();
    } else if (!fs::is_directory(status)) {
        return work.string() + " is not a folder; give an empty folder, a new one or one that an earlier run made";
    } else if (fs::symlink_status(work / kWorkMarker, ec).type() == fs::file_type::not_found) {
        const bool empty = fs::is_empty(work, ec);
        if (ec) return "cannot read the work folder " + work.string() + ": " + ec.message();
        if (!empty)
            return work.string() + " holds files that no run made and is left as it is; give an empty folder, a new one or one that an earlier run made";
    } else {
        // All that a run puts there, and nothing else, goes.
        std::vector<const char*> entries(std::begin(tbtools::StandInWork::kEntries), std::end(tbtools::StandInWork::kEntries));
        entries.push_back(kOpenedLog);
        for (const char* entry : entries) {
            fs::remove_all(work / entry, ec);
            if (ec) return "cannot clear what the earlier run left in " + work.string() + ": " + (work / entry).string() + ": " + ec.message();
        }
    }
    std::FILE* marker = std::fopen((work / kWorkMarker).c_str(), "w");
    if (marker == nullptr) return "cannot write in the work folder " + work.string() + ": " + std::strerror(errno);
    std::fputs("Made by tb_run. A later run with --work on this folder replaces settings/, temp/, temp2/, Embedded/, bin/ and opened.txt, nothing else.\n",
               marker);
    if (std::fclose(marker) != 0) return "cannot write in the work folder " + work.string() + ": " + std::strerror(errno);
    return {};
}

fs::path SettingsFile(const fs::path& work) { return tbtools::StandInWork::SettingsFile(work); }
fs::path EmbeddedLibrary(const fs::path& work) { return tbtools::StandInWork::EmbeddedLibrary(work); }

bool RunRoad(const RoadOptions& options)
{
    Teller tell(options.out);
    Road road(options, tell);
    road.Prepare();
    const bool walked = road.Walk();
    const bool unloaded = road.Unload();
    if (!options.stateFile.empty()) road.WriteState(options.stateFile);
    hostsim::ClearPageScripts();
    hostsim::ResetMainLoop();
    return walked && unloaded && !tell.Failed();
}

}  // namespace tbroad
