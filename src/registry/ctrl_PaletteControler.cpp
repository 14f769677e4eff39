#include "registry/ctrl_PaletteControler.hpp"

namespace pemtrix::controllers {

std::shared_ptr<PaletteController> PaletteController::instance;
std::mutex PaletteController::lock;

std::shared_ptr<PaletteController> PaletteController::getInstance()
{
    if (std::shared_ptr<PaletteController> existing = std::atomic_load(&instance)) return existing;
    std::lock_guard<std::mutex> guard(lock);
    if (!std::atomic_load(&instance)) std::atomic_store(&instance, std::shared_ptr<PaletteController>(new PaletteController()));
    return std::atomic_load(&instance);
}

void PaletteController::DestroyInstance()
{
    std::lock_guard<std::mutex> guard(lock);
    std::atomic_store(&instance, std::shared_ptr<PaletteController>());
}

void PaletteController::RegisterFactory(const PaletteIdentifiers& kind, Factory factory)
{
    factories.Put(kind, std::move(factory));
}

void PaletteController::SetConfiguration_WindowTitle(const PaletteIdentifiers& kind, const GS::UniString& title)
{
    windowTitles.Add(kind, title);
}

void PaletteController::SetConfiguration_Url(const PaletteIdentifiers& kind, UrlProvider provider)
{
    urlProviders.Add(kind, std::move(provider));
}

void PaletteController::SetConfiguration_InitialSize(const PaletteIdentifiers& kind, short width, short height)
{
    initialSizes.Add(kind, GS::Pair<short, short>(width, height));
}

GS::UniString PaletteController::PageAddress(const PaletteIdentifiers& kind)
{
    if (!urlProviders.ContainsKey(kind)) return GS::UniString();
    const UrlProvider& provider = urlProviders.Get(kind);
    return provider ? provider() : GS::UniString();
}

void PaletteController::Show(const PaletteIdentifiers& kind)
{
    std::shared_ptr<IBrowserWindow> live;
    if (liveWindows.Get(kind, &live)) {
        if (!live->IsVisible()) live->ShowIt();
        return;
    }
    Factory factory;
    if (!factories.Get(kind, &factory) || !factory) return;
    std::shared_ptr<IBrowserWindow> window = factory();
    if (!window) return;
    liveWindows.Put(kind, window);

    try {
        // A kind registered without one of its settings opens with an empty page, title or
        // size rather than not at all.
        const GS::UniString url = PageAddress(kind);
        GS::Pair<short, short> size;
        initialSizes.Get(kind, &size);
        GS::UniString title;
        windowTitles.Get(kind, &title);
        window->InitBrowserControl(url, size.first, size.second, title);

        // A dialog runs its modal loop in here; pages may open other windows meanwhile.
        window->ShowIt();
    } catch (...) {
        // A window that could not be made or shown is not left behind as live: the next Show
        // makes a fresh one instead of finding this one and doing nothing.
        ForgetWindow(kind, window);
        throw;
    }
    if (!window->getIsPalette()) ForgetWindow(kind, window);
}

void PaletteController::ForgetWindow(const PaletteIdentifiers& kind, const std::shared_ptr<IBrowserWindow>& window)
{
    std::shared_ptr<IBrowserWindow> live;
    if (liveWindows.Get(kind, &live) && live == window) liveWindows.Delete(kind);
}

void PaletteController::Reload(const PaletteIdentifiers& kind, const GS::UniString* suffix)
{
    std::shared_ptr<IBrowserWindow> live;
    if (!liveWindows.Get(kind, &live)) return;
    live->Reload(PageAddress(kind), suffix);
}

void PaletteController::SetWindowTitle(const PaletteIdentifiers& kind, const GS::UniString& title)
{
    std::shared_ptr<IBrowserWindow> live;
    if (liveWindows.Get(kind, &live)) live->SetTitle(title);
}

}  // namespace pemtrix::controllers
