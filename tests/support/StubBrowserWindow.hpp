// A web window that does nothing, for tests and tools that need a window of some kind and
// override only the calls they care about. A dialog's ShowIt returns at once, as if the user
// had closed it straight away.
#pragma once

#include "registry/IBrowserWindow.hpp"

namespace testsupport {

class StubBrowserWindow : public pemtrix::kwWebEngine::IBrowserWindow {
public:
    explicit StubBrowserWindow(bool isPalette) : IBrowserWindow(isPalette) {}

    void NotifySelectionChanged() override {}
    void InitBrowserControl(const GS::UniString&, short, short, const GS::UniString&) override {}
    void GoResize(short, short) override {}
    void Reload(const GS::UniString&, const GS::UniString*) override {}
    void SetTitle(const GS::UniString&) override {}
    void ClearCache() override {}
    void ExecuteJs(const GS::UniString&) override {}
    bool IsVisible() override { return false; }
    bool ShowIt() override { return true; }
    bool HideIt() override { return true; }
};

}  // namespace testsupport
