// The main job, end to end on this machine: a local texture service (HTTPS on loopback with a
// certificate made for the run) serves a sample package, the add-on imports it into a stand-in
// project, and this program prints what landed in the embedded library and the project.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "PackageMaker.hpp"
#include "config/MessageStore.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/Reports.hpp"
#include "json/Converter.hpp"
#include "services/DownloadHandler.hpp"
#include "support/StubBrowserWindow.hpp"
#include "support/TestCerts.hpp"
#include "support/TlsServer.hpp"
#include "ui/ctrl_PaletteControler.hpp"

namespace fs = std::filesystem;

namespace {

// The import result window, on the console: prints the message the page would show.
class ConsoleResultWindow : public testsupport::StubBrowserWindow {
public:
    ConsoleResultWindow() : StubBrowserWindow(false) {}
    void InitBrowserControl(const GS::UniString& url, short w, short h, const GS::UniString& title) override
    {
        std::cout << "\nResult window \"" << title.ToUtf8() << "\" (" << w << " x " << h << ") at " << url.ToUtf8() << "\n";
    }
    bool ShowIt() override
    {
        const auto message = pemtrix::services::MessageStore::get_Instance()->get_message();
        std::cout << "  shows: "
                  << (message.HasValue() ? pemtrix::json::Converter<pemtrix::models::Message>::ToString(message.Get(), true).ToUtf8() : "(nothing)")
                  << "\n";
        return true;
    }
};

std::string FourCC(std::uint32_t t)
{
    return {static_cast<char>(t >> 24), static_cast<char>(t >> 16), static_cast<char>(t >> 8), static_cast<char>(t)};
}

}  // namespace

int main()
{
    const fs::path work = fs::temp_directory_path() / ("tb-run-" + std::to_string(::getpid()));
    const fs::path library = work / "Embedded Library";
    const fs::path temp = work / "tmp";
    fs::create_directories(library);
    fs::create_directories(temp);

    // The local texture service.
    testsupport::TestCerts certs;
    const std::string package = tbtools::MakePackage(tbtools::PackageSpec{});
    testsupport::TlsServer service(certs.leaf({"textures.example.com"}), [&](const testsupport::RecordedRequest& request) {
        testsupport::ServerReply reply;
        if (request.requestLine.rfind("GET /packages/sample.zip", 0) == 0) {
            reply.headers = {{"Content-Type", "application/zip"}};
            reply.body = package;
        } else {
            reply.status = 404;
        }
        return reply;
    });
    // Any other host goes to a closed loopback port: the job never leaves this machine.
    ::setenv("KORVELIN_CONNECT_TO", (service.connectTo("textures.example.com") + ",::127.0.0.1:1").c_str(), 1);
    ::setenv("KORVELIN_EXTRA_CA_FILE", certs.caFile().c_str(), 1);

    // The stand-in project.
    hostsim::ResetProject();
    hostsim::SetEmbeddedLibrary(library);
    hostsim::SetSpecialFolder(12, temp);
    auto windows = pemtrix::controllers::PaletteController::getInstance();
    using Kind = pemtrix::kwWebEngine::PaletteIdentifiers;
    windows->RegisterFactory(Kind::ImportComplete, [] { return std::make_shared<ConsoleResultWindow>(); });
    windows->SetConfiguration_Url(Kind::ImportComplete, [] { return GS::UniString("https://generator.example.com/import-texture-complete"); });
    windows->SetConfiguration_WindowTitle(Kind::ImportComplete, "ShareData");
    windows->SetConfiguration_InitialSize(Kind::ImportComplete, 200, 100);

    const std::string address = "https://textures.example.com/packages/sample.zip?sig=demo";
    std::cout << "Texture service on 127.0.0.1:" << service.port() << " as textures.example.com\n"
              << "Importing " << address << " (" << package.size() << " bytes)\n\n" << std::flush;
    const bool ok = korvelin::downloads::DownloadHandler::ProcessDownload(GS::UniString(address.c_str()));
    std::fflush(stdout);

    std::cout << "\nImport " << (ok ? "succeeded" : "failed") << "\n\nEmbedded library " << library << ":\n";
    for (const auto& entry : fs::recursive_directory_iterator(library)) {
        if (!entry.is_regular_file()) continue;
        std::cout << "  " << fs::relative(entry.path(), library).generic_string() << "  (" << entry.file_size() << " bytes)\n";
        if (entry.path().extension() == ".lpart") {
            const hostsim::PartFile part = hostsim::ReadPartFile(entry.path());
            std::cout << "    library part \"" << part.name << "\", unique id " << part.ownUnID << "\n";
            for (const auto& section : part.sections)
                std::cout << "    section " << FourCC(section.type) << ": " << section.bytes.size() << " bytes\n";
        }
    }
    std::cout << "\nAttributes the host made from the master script:\n";
    for (const auto& fill : hostsim::Fills()) std::cout << "  fill " << fill.index << " \"" << fill.name << "\", " << fill.lines.size() << " lines\n";
    for (const auto& s : hostsim::Surfaces()) {
        std::cout << "  surface " << s.index << " \"" << s.name << "\", colour " << s.red << " " << s.green << " " << s.blue
                  << ", texture " << (s.textureFile ? s.textureFile->string() : "(none: " + s.textureName + ")") << "\n";
    }
    for (const auto& r : hostsim::Reports()) std::cout << "report: " << r.text << "\n";
    std::cout << "\nWork folder (kept): " << work << "\n";
    return ok ? 0 : 1;
}
