// The add-on's five web windows as the registry holds them after start-up, on the stand-in
// host's windows built from the add-on's own resource file, with pages scripted per path.
// A test that uses it expects no misuse of the window layer and no exception let out of a
// script function.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "hostsim/MainLoop.hpp"
#include "hostsim/Resources.hpp"
#include "hostsim/Windows.hpp"
#include "ui/WebWindows.hpp"
#include "registry/ctrl_PaletteControler.hpp"

namespace testsupport {

inline constexpr const char* kPageHost = "https://textures.example.com";

// For one test's scope: a clean window layer and main loop, an empty registry.
class WebWindows {
public:
    using Kind = pemtrix::kwWebEngine::PaletteIdentifiers;
    using PaletteController = pemtrix::controllers::PaletteController;

    explicit WebWindows(GSResModule module) : module(module)
    {
        hostsim::ResetMainLoop();
        hostsim::ResetWindows();
        hostsim::SetMainThread();
        // A test that forgets to close a dialog fails here instead of hanging.
        hostsim::SetModalLoopLimit(std::chrono::seconds(60));
        PaletteController::DestroyInstance();
    }

    ~WebWindows()
    {
        PaletteController::DestroyInstance();
        // Jobs still queued (answers to pages that are gone) may refer to the test's locals:
        // they are dropped, not run.
        hostsim::ResetMainLoop();
        EXPECT_THAT(hostsim::WindowMisuse(), ::testing::IsEmpty());
        EXPECT_THAT(hostsim::UnhandledScriptExceptions(), ::testing::IsEmpty());
        EXPECT_THAT(hostsim::WrongThreadCalls(), ::testing::IsEmpty());
        hostsim::ResetWindows();
    }

    static GS::UniString Page(const char* path) { return GS::UniString(std::string(kPageHost) + path); }

    // The registrations that start-up makes, with this test's resource module and page host.
    void RegisterAddOnWindows()
    {
        const GSResModule own = module;
        pemtrix::ui::RegisterWebWindows([own] { return own; }, GS::UniString(kPageHost));
    }

    // The only window that exists; fails the test when there is not exactly one.
    hostsim::WindowView OnlyWindow() const
    {
        const auto windows = hostsim::Windows();
        EXPECT_EQ(windows.size(), 1u);
        return windows.empty() ? hostsim::WindowView{} : windows.front();
    }

    WebWindows(const WebWindows&) = delete;
    WebWindows& operator=(const WebWindows&) = delete;

    GSResModule module;
};

class WebWindowsTest : public ::testing::Test {
protected:
    using Kind = WebWindows::Kind;
    using PaletteController = WebWindows::PaletteController;

    static GS::UniString Page(const char* path) { return WebWindows::Page(path); }
    void RegisterAddOnWindows() { windows.RegisterAddOnWindows(); }
    hostsim::WindowView OnlyWindow() const { return windows.OnlyWindow(); }

    hostsim::OwnResourcesScope resources{TB_ADDON_RESOURCE_FILE};
    GSResModule module = resources.Module();
    WebWindows windows{module};
};

}  // namespace testsupport
