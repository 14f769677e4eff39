// The cost of the project-data report and the update check on large stand-in projects: the
// report for 1,000 and 10,000 walls and as many zones (a fixed set of textured building
// materials and composites, as a project's materials do not grow with its size), and the update
// check of 1,000 textures in use against the local texture service (one request). Beside it, the
// same check meeting an 8 MiB answer: one of real items, and three that a broken or hostile service
// could send (4.2 M numbers, 2.8 M empty objects, 8 M nested arrays), each with the peak memory it
// added to the process. Peak memory of the whole process is printed at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "ACAPI/BuiltInLibrary.hpp"
#include "common/ScopedEnv.hpp"
#include "common/StandInWork.hpp"
#include "common/TempDir.hpp"
#include "config/Srv_ConfigurationService.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/Project.hpp"
#include "hostsim/Resources.hpp"
#include "net/NetSettings.hpp"
#include "service/TextureService.hpp"
#include "services/sev_ProjectInfoService.hpp"
#include "services/srv_updates.hpp"

namespace {

namespace fs = std::filesystem;
const std::string kCredential = "YmVuY2gtdXNlcjpiZW5jaC1wYXNz";
constexpr int kTexturesInUse = 1000;

std::string IdOf(int i)
{
    char text[40];
    std::snprintf(text, sizeof text, "5C1A9E52-7B3D-4F0E-9A61-%012d", i);
    return text;
}

void BuildProject(int elements)
{
    hostsim::ResetProject();
    hostsim::SetStories({{0, "Ground", 0}, {1, "First", 3}, {2, "Second", 6}});
    std::vector<int> textured;
    for (int i = 0; i < 50; ++i) {
        hostsim::BuildingMaterialAttribute m;
        m.name = "Material " + std::to_string(i);
        const int index = hostsim::AddBuildingMaterial(m);
        if (i % 2 == 0) {
            hostsim::SetUserDataOf(hostsim::kBuildingMaterialType, index, hostsim::AttributeUserData{1, 0x5757, IdOf(i)});
            textured.push_back(index);
        }
    }
    std::vector<int> composites;
    for (int i = 0; i < 20; ++i)
        composites.push_back(hostsim::AddComposite("Composite " + std::to_string(i),
                                                   {{textured[i % textured.size()], 0.1}, {2, 0.2}, {textured[(i + 3) % textured.size()], 0.1}}));
    for (int i = 0; i < elements; ++i) {
        hostsim::Wall w;
        w.story = static_cast<std::int16_t>(i % 3);
        w.buildingMaterial = 1 + i % 50;
        w.composite = i % 4 == 0 ? composites[i % composites.size()] : 0;
        w.surface1 = 10 + i % 7;
        hostsim::AddWall(w);
        hostsim::AddZone({static_cast<std::int16_t>(i % 3), "Room", 20, 18, 60});
    }
}

void BM_GatherReport(benchmark::State& state)
{
    BuildProject(static_cast<int>(state.range(0)));
    auto service = korvelin::services::ProjectInfoService::GetInstance();
    for (auto _ : state) {
        auto data = service->GetProjectData("House.pln", "OnSave");
        benchmark::DoNotOptimize(data);
    }
    state.counters["elements"] = static_cast<double>(2 * state.range(0));
    state.counters["per_element_ns"] =
        benchmark::Counter(static_cast<double>(2 * state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GatherReport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// 1,000 texture parts whose building materials use them, in a fresh embedded library.
void BuildTexturesInUse(const fs::path& library)
{
    fs::create_directories(library);
    hostsim::ResetProject();
    const std::string parent = BL::BuiltInLibraryMainGuidContainer::GetInstance().GetUnIDWithNullRevGuid(186).ToUniString().ToUtf8();
    for (int i = 0; i < kTexturesInUse; ++i) {
        hostsim::PartFile part;
        part.typeID = 4;
        part.name = "Texture " + std::to_string(i);
        part.ownUnID = "{" + IdOf(i) + "}-{" + IdOf(i) + "}";
        part.parentUnID = parent;
        part.sections = {{0x4B525631u /* KRV1 */, 0, R"({"TextureId":")" + IdOf(i) + R"(","ValidUntil":"2030-01-01T00:00:00Z"})"}};
        std::ofstream(library / (part.name + ".lpart"), std::ios::binary) << hostsim::SerializePartFile(part);
        hostsim::BuildingMaterialAttribute m;
        m.name = "Material " + std::to_string(i);
        hostsim::SetUserDataOf(hostsim::kBuildingMaterialType, hostsim::AddBuildingMaterial(m), hostsim::AttributeUserData{1, 0x5757, IdOf(i)});
    }
    hostsim::SetEmbeddedLibrary(library);
}

// The local texture service, reached under the update service's real name.
struct LocalService {
    tbtools::Certificates certs;
    tbtools::TextureService service{certs.leaf({"api.generator.example.com"}), kCredential};
    tbtools::ScopedEnv ca{netsettings::kExtraCaFileVariable, certs.caFile().string()};
    tbtools::LoopbackRoutes to{{service.connectTo("api.generator.example.com")}};
};

void BM_UpdateCheck1000(benchmark::State& state)
{
    tbtools::TempDir dir;
    BuildTexturesInUse(dir.path() / "Embedded");
    LocalService local;
    // Equal times: the answer changes nothing, so every iteration does the same work.
    for (auto _ : state) {
        auto removed = korvelin::services::UpdateService::getInstance()->UpdateTextures();
        benchmark::DoNotOptimize(removed);
    }
    state.counters["requests_per_check"] = static_cast<double>(local.service.requests().size()) / static_cast<double>(state.iterations());
    hostsim::ResetProject();
}
BENCHMARK(BM_UpdateCheck1000)->Unit(benchmark::kMillisecond);

enum class Answer { RealItems, Numbers, EmptyObjects, Deep };
constexpr std::size_t kAnswerBytes = 8u << 20;

// An 8 MiB JSON array: real items naming the textures in use over and over (equal times, so
// nothing changes), elements that name nothing, or arrays nested as deep as the bytes allow.
std::string AnswerBody(Answer kind)
{
    if (kind == Answer::Deep) return std::string(kAnswerBytes - 128, '[');
    std::string body = "[";
    body.reserve(kAnswerBytes + 256);
    for (int i = 0; body.size() < kAnswerBytes - 128; ++i) {
        if (i > 0) body += ',';
        switch (kind) {
        case Answer::RealItems:
            body += R"({"Id":")" + IdOf(i % kTexturesInUse) + R"(","State":"Valid","ValidUntil":"2030-01-01T00:00:00Z"})";
            break;
        case Answer::Numbers: body += '0'; break;
        case Answer::EmptyObjects: body += "{}"; break;
        case Answer::Deep: break;
        }
    }
    body += ']';
    return body;
}

// The process's resident set and its peak since the last reset, in KiB.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// The highest peak seen before a reset: the whole process's peak at exit is the larger of it and
// the peak since the last reset.
long peakBeforeResetsKiB = 0;

// Starts a fresh peak: freed memory goes back to the system, and the peak is set to the
// resident set (Linux 4.0 and later). False when the peak cannot be reset.
bool ResetPeak()
{
    peakBeforeResetsKiB = std::max(peakBeforeResetsKiB, StatusKiB("VmHWM"));
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return static_cast<bool>(clear);
}

void BM_UpdateCheckAnswer8MiB(benchmark::State& state)
{
    const auto kind = static_cast<Answer>(state.range(0));
    tbtools::TempDir dir;
    BuildTexturesInUse(dir.path() / "Embedded");
    LocalService local;
    tbtools::ServerReply reply;
    reply.sharedBody = std::make_shared<const std::string>(AnswerBody(kind));
    local.service.OverrideReply(tbtools::TextureService::kUpdatesPath, reply);

    const bool peakKnown = ResetPeak();
    const long before = StatusKiB("VmRSS");
    for (auto _ : state) {
        auto removed = korvelin::services::UpdateService::getInstance()->UpdateTextures();
        benchmark::DoNotOptimize(removed);
    }
    if (peakKnown) state.counters["added_peak_MiB"] = static_cast<double>(StatusKiB("VmHWM") - before) / 1024.0;
    state.counters["answer_MiB"] = static_cast<double>(reply.sharedBody->size()) / (1 << 20);
    const char* const kLabels[] = {"real items", "[0,0,...]", "[{},{},...]", "[[[[..."};
    state.SetLabel(kLabels[static_cast<int>(kind)]);
    hostsim::ResetProject();
}
BENCHMARK(BM_UpdateCheckAnswer8MiB)
    ->Arg(static_cast<int>(Answer::RealItems))
    ->Arg(static_cast<int>(Answer::Numbers))
    ->Arg(static_cast<int>(Answer::EmptyObjects))
    ->Arg(static_cast<int>(Answer::Deep))
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    tbtools::TempDir settings;
    hostsim::OwnResourcesScope resources(TB_ADDON_RESOURCE_FILE);
    hostsim::SetSpecialFolder(9, settings.path());
    fs::create_directories(settings.path() / "Korvelin" / "Archicad");
    std::ofstream(settings.path() / pemtrix::services::ConfigurationService::CredentialFilePath) << kCredential;
    pemtrix::services::ConfigurationService::get_Instance();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "peak memory of the process: " << std::max(usage.ru_maxrss, peakBeforeResetsKiB) / 1024 << " MiB\n";
    return 0;
}
