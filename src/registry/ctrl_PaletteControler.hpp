// The registry of the add-on's web windows: per kind, how to make the window, its page address,
// first title and size, and the window that exists now. A dialog is dropped as soon as its modal
// loop ends; the palette, once made, lives until the add-on is unloaded. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "GSRoot/HashTable.hpp"
#include "GSRoot/Pair.hpp"
#include "registry/IBrowserWindow.hpp"

namespace pemtrix::controllers {

using pemtrix::kwWebEngine::IBrowserWindow;
using pemtrix::kwWebEngine::PaletteIdentifiers;

class PaletteController {
public:
    using Factory = std::function<std::shared_ptr<IBrowserWindow>()>;
    using UrlProvider = std::function<GS::UniString()>;

    static std::shared_ptr<PaletteController> getInstance();

    // A later factory for the same kind replaces the earlier one.
    void RegisterFactory(const PaletteIdentifiers& kind, Factory factory);
    // The first configuration given for a kind stays; later calls change nothing.
    void SetConfiguration_WindowTitle(const PaletteIdentifiers& kind, const GS::UniString& title);
    void SetConfiguration_Url(const PaletteIdentifiers& kind, UrlProvider provider);
    void SetConfiguration_InitialSize(const PaletteIdentifiers& kind, short width, short height);

    // Shows the kind's window, creating it when none exists. For a dialog, returns after it closed.
    // When making or first showing a window throws, the window is dropped before the exception
    // goes on, so the next Show makes a fresh one.
    void Show(const PaletteIdentifiers& kind);
    void Reload(const PaletteIdentifiers& kind, const GS::UniString* suffix);
    void SetWindowTitle(const PaletteIdentifiers& kind, const GS::UniString& title);

    // Drops the registry with its windows, as unloading the add-on does; for tests and the
    // stand-in host's unload.
    static void DestroyInstance();

private:
    PaletteController() = default;
    GS::UniString PageAddress(const PaletteIdentifiers& kind);
    // Removes `window` from the live windows, unless another window of the kind took its place.
    void ForgetWindow(const PaletteIdentifiers& kind, const std::shared_ptr<IBrowserWindow>& window);

    GS::HashTable<PaletteIdentifiers, Factory> factories;
    GS::HashTable<PaletteIdentifiers, std::shared_ptr<IBrowserWindow>> liveWindows;
    GS::HashTable<PaletteIdentifiers, UrlProvider> urlProviders;
    GS::HashTable<PaletteIdentifiers, GS::UniString> windowTitles;
    GS::HashTable<PaletteIdentifiers, GS::Pair<short, short>> initialSizes;

    static std::shared_ptr<PaletteController> instance;
    static std::mutex lock;
};

}  // namespace pemtrix::controllers
