// The building-material scan over projects of many surfaces, a tenth of them imported textures
// (each with its texture library part). Measures one scan after the surface count changed, which
// reads every surface, and the scan that finds the count unchanged. Peak memory of the process
// is reported as a counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "ACAPI/ACAPI.hpp"
#include "common/TempDir.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Library.hpp"
#include "services/ClassificationAndPropertyService.hpp"
#include "services/Sev_BuildingMaterialService.hpp"

namespace fs = std::filesystem;
using korvelin::services::BuildingMaterialService;
using korvelin::services::ClassificationService;

namespace {

// Puts i in hex into the first and last groups of a GUID-shaped text, so i = 10 gives
// "0000000A-0000-4000-8000-00000000000A". The same text names the library part and the texture
// surface's picture, which links the two.
std::string TextureId(int i)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", i, i);
    return text;
}

void WritePart(const fs::path& library, const std::string& id)
{
    // The metadata JSON becomes the part's single KRV1 section, written below.
    const std::string meta = R"({"TextureId":")" + id +
                             R"(","ArticleMix":[{"ArticleCode":"A","TechnicalInfo":[{"Id":"KODE11","Value":"1800","Label":"Density"},)"
                             R"({"Id":"KODE13","Value":"0,9","Label":"Conductivity"},{"Id":"KODE20","Value":"Red","Label":"Colour"}]}]})";
    API_LibPart p;
    // Zeroing the whole part first leaves the characters after the copied id zero, so docu_UName
    // ends where the id ends.
    std::memset(&p, 0, sizeof p);
    p.typeID = APILib_ObjectID;
    for (std::size_t i = 0; i < id.size(); ++i) p.docu_UName[i] = static_cast<GS::UniChar>(id[i]);
    std::snprintf(p.ownUnID, sizeof p.ownUnID, "{%s}-{%s}", id.c_str(), id.c_str());
    IO::Location where(GS::UniString::FromUtf8(library.u8string()));
    p.location = &where;
    API_LibPartSection head{};
    head.sectType = FourCC("KRV1");
    // Any failing library call ends the whole benchmark process, so no size is ever measured
    // against a partly written library.
    if (ACAPI_LibPart_Create(&p) != NoError || ACAPI_LibPart_NewSection(&head) != NoError ||
        ACAPI_LibPart_WriteSection(static_cast<Int32>(meta.size()), meta.data()) != NoError || ACAPI_LibPart_EndSection() != NoError ||
        ACAPI_LibPart_Save(&p) != NoError)
        std::abort();
    delete p.location;
}

// One library folder per project size, written once.
const fs::path& Library(int surfaces)
{
    // Both statics live for the whole process, so each size's library is written on its first
    // request only. Later calls, including every iteration of BuildProject, return the stored
    // path. The returned reference stays valid because std::map never moves its nodes.
    static tbtools::TempDir dir;
    static std::map<int, fs::path> made;
    auto it = made.find(surfaces);
    if (it != made.end()) return it->second;
    const fs::path lib = dir.path() / std::to_string(surfaces);
    fs::create_directories(lib / "korvelin" / "rawimages");
    hostsim::ResetProject();
    hostsim::SetEmbeddedLibrary(lib);
    // Writes one part for every tenth index (0, 10, 20 …), so 1000 surfaces get 100 parts.
    for (int i = 0; i < surfaces; i += 10) WritePart(lib, TextureId(i));
    return made[surfaces] = lib;
}

void BuildProject(int surfaces)
{
    const fs::path& lib = Library(surfaces);
    // Each build starts from an empty project that uses the library written once above.
    hostsim::ResetProject();
    hostsim::SetEmbeddedLibrary(lib);
    hostsim::AddFill("Solid");
    for (int i = 0; i < surfaces; ++i) {
        // Every tenth surface points into the library's rawimages folder under its texture id. The
        // others point to plain pictures outside it.
        if (i % 10 == 0)
            hostsim::AddSurface("Texture " + std::to_string(i), lib / "korvelin" / "rawimages" / (TextureId(i) + "_diffuse.jpg"));
        else
            hostsim::AddSurface("Surface " + std::to_string(i), fs::path("/pictures") / ("p" + std::to_string(i) + ".jpg"));
    }
    // The service state from the previous iteration is cleared after building, so the next scan
    // does not start from the count an earlier scan saw.
    BuildingMaterialService::Reset();
    ClassificationService::ResetOnDocumentChange();
}

long PeakRssKb()
{
    // On Linux ru_maxrss is in KiB and is the whole process's peak, so library writing and project
    // building count too.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ScanAfterCountChange(benchmark::State& state)
{
    const int surfaces = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Building the project is kept out of the timed part of each iteration.
        state.PauseTiming();
        BuildProject(surfaces);
        state.ResumeTiming();
        BuildingMaterialService::getInstance()->TriggerUpdates();
    }
    // Expects one building material per texture surface, that is 10000 surfaces giving 1000
    // materials.
    if (hostsim::BuildingMaterials().size() != static_cast<std::size_t>(surfaces / 10)) state.SkipWithError("wrong number of building materials");
    state.counters["surfaces"] = surfaces;
    state.counters["peak_rss_kb"] = static_cast<double>(PeakRssKb());
}
BENCHMARK(BM_ScanAfterCountChange)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ScanWithUnchangedCount(benchmark::State& state)
{
    const int surfaces = static_cast<int>(state.range(0));
    // The project is built and scanned once before the loop, so every timed scan finds the count
    // the first one left.
    BuildProject(surfaces);
    BuildingMaterialService::getInstance()->TriggerUpdates();
    for (auto _ : state) BuildingMaterialService::getInstance()->TriggerUpdates();
    state.counters["surfaces"] = surfaces;
}
BENCHMARK(BM_ScanWithUnchangedCount)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
