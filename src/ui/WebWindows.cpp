/*
 * Fills the window registry with a factory and a configuration for each of five web window kinds,
 * walking a fixed table in order. VerifyTextures is made as a palette; every other kind is made as
 * a dialog. Each factory calls `module` only when a window is created, not at registration time.
 * Title, page address and first size are registered next to the factory.
 */
#include "ui/WebWindows.hpp"

#include <memory>
#include <utility>

#include "ui/Browser_Dialog.hpp"
#include "ui/Browser_Palette.hpp"
#include "registry/ctrl_PaletteControler.hpp"

namespace pemtrix::ui {

namespace {

constexpr short kDialogResource = 32523;
constexpr short kPaletteResource = 32524;

}  // namespace

void RegisterWebWindows(std::function<GSResModule()> module, const GS::UniString& pageHost)
{
    using pemtrix::kwWebEngine::PaletteIdentifiers;
    struct Window {
        PaletteIdentifiers kind;
        const char* title;
        const char* path;
        short width, height;
    };
    const Window windows[] = {
        {PaletteIdentifiers::Settings, "Config", "/settings", 1244, 788},
        {PaletteIdentifiers::ImportTexture, "Import", "/import-texture", 1244, 788},
        {PaletteIdentifiers::DataConsent, "ShareData", "/data-consent", 1244, 788},
        {PaletteIdentifiers::VerifyTextures, "Update", "/verify-textures", 1244, 788},
        {PaletteIdentifiers::ImportComplete, "ShareData", "/import-texture-complete", 200, 100},
    };
    auto registry = pemtrix::controllers::PaletteController::getInstance();
    for (const Window& w : windows) {
        const PaletteIdentifiers kind = w.kind;
        // The only kind made as a palette, from kPaletteResource. Every other kind opens as a
        // dialog from kDialogResource.
        if (kind == PaletteIdentifiers::VerifyTextures) {
            registry->RegisterFactory(kind, [kind, module] {
                // `false` leaves hot keys enabled for this palette.
                return std::make_shared<pemtrix::kwWebEngine::BrowserPalette>(module(), kPaletteResource, kind, false);
            });
        } else {
            // The kind's number goes to the dialog as its icon module, as the host's dialogs take one.
            registry->RegisterFactory(kind, [kind, module] {
                return std::make_shared<BrowserDialog>(module(), kDialogResource, static_cast<long long>(kind), false);
            });
        }
        registry->SetConfiguration_WindowTitle(kind, w.title);
        const GS::UniString address = pageHost + w.path;
        // The address is registered as a function that returns the fixed string captured here.
        registry->SetConfiguration_Url(kind, [address] { return address; });
        registry->SetConfiguration_InitialSize(kind, w.width, w.height);
    }
}

}  // namespace pemtrix::ui
