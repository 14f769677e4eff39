// The page script object "ACAPI": its functions called as the pages call them, on the add-on's
// windows in a stand-in project wired to the local texture service.
#include "ui/BrowserCallbacks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "config/MessageStore.hpp"
#include "hostsim/Project.hpp"
#include "hostsim/Reports.hpp"
#include "hostsim/Text.hpp"
#include "package/PackageMaker.hpp"
#include "services/sev_ProjectInfoService.hpp"
#include "support/AdoptedOpeners.hpp"
#include "support/ReportFixture.hpp"
#include "support/StubBrowserWindow.hpp"
#include "support/WebWindows.hpp"
#include "text/WholeBytes.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using hostsim::CallResult;
using pemtrix::controllers::BrowserCallbacksJS;
using Kind = pemtrix::kwWebEngine::PaletteIdentifiers;
using DG::JSRef;

const char* const kFunctionsInOrder[] = {"getVersionInfo", "setWindowTitle", "resize", "close",
                                         "consent_accept", "consent_reject", "consent_view", "import",
                                         "update", "getMessage", "getCurrentLanguage", "setLanguage"};

// A window that records what the functions ask of it, and can be made to fail.
class RecordingWindow : public testsupport::StubBrowserWindow {
public:
    RecordingWindow() : StubBrowserWindow(false) {}
    void GoResize(short w, short h) override { Record("GoResize " + std::to_string(w) + " " + std::to_string(h)); }
    void SetTitle(const GS::UniString& title) override { Record("SetTitle " + title.ToUtf8()); }
    bool HideIt() override
    {
        Record("HideIt");
        return true;
    }

    std::vector<std::string> calls;
    std::function<void()> failure;

private:
    void Record(std::string call)
    {
        calls.push_back(std::move(call));
        if (failure) failure();
    }
};

JSRef Call(const DG::JSObject& object, const char* function, JSRef argument = {})
{
    const auto fn = GS::DynamicCast<DG::JSFunction>(object.FindItem(function));
    EXPECT_TRUE(fn) << function;
    return fn ? fn->Invoke(std::move(argument)) : JSRef();
}

std::string Describe(const JSRef& value) { return hostsim::DescribeScriptValue(value); }

std::vector<std::string> ReportTexts()
{
    std::vector<std::string> out;
    for (const auto& r : hostsim::Reports()) out.push_back(r.text + (r.withDialog ? " [alert]" : ""));
    return out;
}

// The project, the settings and the texture service of the update and report tests, with the
// add-on's windows registered, a recording system opener on the search path, and every report
// cleared.
class BrowserCallbacksTest : public testsupport::ProjectWithService {
protected:
    BrowserCallbacksTest()
    {
        hostsim::ClearReports();
        const fs::path open = dir.path() / "Open";
        std::ofstream(open) << "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" >> '" << openerLog.string() << "'\n";
        fs::permissions(open, fs::perms::owner_all);
        settings->SetLanguage("en-GB");
    }

    // What the recording opener got: per run, the number of arguments and each argument, once
    // every opener started has ended.
    std::vector<std::string> Opened() const
    {
        openers.Wait();
        std::ifstream in(openerLog, std::ios::binary);
        std::vector<std::string> out;
        std::string item;
        while (std::getline(in, item, '\0')) out.push_back(item);
        return out;
    }

    // Opens the palette on a page whose script only hands its handle out, and returns it. The
    // script stays with the host, which runs it again whenever the page loads again.
    hostsim::Page PalettePage()
    {
        const auto page = std::make_shared<std::optional<hostsim::Page>>();
        hostsim::SetPageScript("/verify-textures", [page](const hostsim::Page& p) { *page = p; });
        windows.RegisterAddOnWindows();
        PaletteController::getInstance()->Show(Kind::VerifyTextures);
        hostsim::RunPending();
        EXPECT_TRUE(page->has_value());
        return page->value_or(hostsim::Page(0, 0));
    }

    using PaletteController = pemtrix::controllers::PaletteController;

    std::shared_ptr<pemtrix::services::ConfigurationService> settings = testsupport::Settings();
    testsupport::WebWindows windows{hostsim::GetOwnResModule()};
    fs::path openerLog = dir.path() / "opened";
    tbtools::ScopedEnv path{"PATH", dir.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")};
    RecordingWindow window;
    testsupport::AdoptedOpeners openers;
};

// First in this program: the store is empty until an import stores a message.
TEST_F(BrowserCallbacksTest, GetMessageIsUndefinedUntilAnImportStoredOne)
{
    if (pemtrix::services::MessageStore::get_Instance()->get_message().HasValue()) GTEST_SKIP() << "an earlier test stored one";
    const std::unique_ptr<DG::JSObject> object(BrowserCallbacksJS::GenerateCBObject("1.0", &window));
    EXPECT_EQ(Describe(Call(*object, "getMessage")), "undefined");

    pemtrix::models::Message message;
    message.message.Set("Imported \"Red\"");
    message.isError.Set(false);
    pemtrix::services::MessageStore::get_Instance()->set_message(message);
    const char* expected = R"("{"message":"Imported \"Red\"","isError":false}")";
    EXPECT_EQ(Describe(Call(*object, "getMessage")), expected);
    EXPECT_EQ(Describe(Call(*object, "getMessage")), expected) << "reading keeps it";
}

TEST_F(BrowserCallbacksTest, TheObjectHoldsTheTwelveFunctionsInOrder)
{
    const std::unique_ptr<DG::JSObject> object(BrowserCallbacksJS::GenerateCBObject("4.5", &window));
    EXPECT_EQ(object->GetName(), "ACAPI");
    std::vector<std::string> names;
    for (const auto& item : object->GetItems()) {
        EXPECT_TRUE(GS::DynamicCast<DG::JSFunction>(item));
        names.push_back(item->GetName().ToUtf8());
    }
    EXPECT_THAT(names, ElementsAre("getVersionInfo", "setWindowTitle", "resize", "close", "getCurrentLanguage", "setLanguage",
                                   "consent_accept", "consent_reject", "consent_view", "import", "update", "getMessage"));
}

TEST_F(BrowserCallbacksTest, OnlyAStringReadsAsText)
{
    struct Case {
        const char* name;
        JSRef value;
        const char* text;
    };
    const Case kCases[] = {
        {"string", hostsim::ScriptText("Brick é"), "Brick é"}, {"empty string", hostsim::ScriptText(""), ""},
        {"true", hostsim::ScriptBool(true), ""},               {"number", hostsim::ScriptNumber(42), ""},
        {"fraction", hostsim::ScriptNumber(4.5), ""},          {"null", hostsim::ScriptNull(), ""},
        {"undefined", JSRef(new DG::JSValue()), ""},           {"object", hostsim::ScriptObject(), ""},
        {"nothing", JSRef(), ""},
    };
    for (const Case& c : kCases) EXPECT_EQ(BrowserCallbacksJS::GetStringFromJavaScriptVariable(c.value).ToUtf8(), c.text) << c.name;
    EXPECT_EQ(Describe(BrowserCallbacksJS::ConvertToJavaScriptVariable<bool>(false)), "false");
}

TEST_F(BrowserCallbacksTest, TheWindowFunctionsActOnTheirOwnWindow)
{
    const std::unique_ptr<DG::JSObject> object(BrowserCallbacksJS::GenerateCBObject("4.5", &window));
    EXPECT_EQ(Describe(Call(*object, "getVersionInfo", hostsim::ScriptText("ignored"))), "\"4.5\"");
    EXPECT_EQ(Describe(Call(*object, "setWindowTitle", hostsim::ScriptText("Textures"))), "true");
    EXPECT_EQ(Describe(Call(*object, "setWindowTitle", hostsim::ScriptNumber(7))), "true");
    EXPECT_EQ(Describe(Call(*object, "close", hostsim::ScriptText("now"))), "undefined");
    EXPECT_THAT(window.calls, ElementsAre("SetTitle Textures", "SetTitle ", "HideIt"));
    EXPECT_THAT(ReportTexts(), IsEmpty());
}

// What a page's "resize" text gives the window, on the palette of the stand-in host.
TEST_F(BrowserCallbacksTest, ResizeReadsItsRequestAndAlwaysAnswersTrue)
{
    struct Case {
        JSRef argument;
        short width, height;
    };
    const Case kCases[] = {
        {hostsim::ScriptText(R"({"x":800})"), 800, 0},
        {hostsim::ScriptText(R"({"x":800,"y":600})"), 800, 600},
        {hostsim::ScriptText(R"({"X":640,"Y":480})"), 640, 480},
        {hostsim::ScriptText(R"({"x":"800","y":600})"), 0, 600},
        {hostsim::ScriptText(R"({"x":1.5,"y":null})"), 0, 0},
        {hostsim::ScriptText(R"({"x":-5,"y":300})"), 0, 300},
        {hostsim::ScriptText(R"({"x":70000,"y":1})"), 4464, 1},
        {hostsim::ScriptText("[800,600]"), 0, 0},
        {hostsim::ScriptText("not json"), 0, 0},
        {hostsim::ScriptText(R"({"x":800,)"), 0, 0},
        {hostsim::ScriptNumber(800), 0, 0},
    };
    const hostsim::Page page = PalettePage();
    for (const Case& c : kCases) {
        const std::string asked = Describe(c.argument);
        EXPECT_EQ(page.CallAndWait("resize", c.argument).Describe(), "true") << asked;
        const auto w = *hostsim::FindWindow(page.Window());
        EXPECT_EQ(w.clientWidth, c.width) << asked;
        EXPECT_EQ(w.clientHeight, c.height) << asked;
        EXPECT_EQ(w.minClientWidth, c.width) << asked;
        EXPECT_EQ(w.Item(1)->width, std::max(0, c.width - 4)) << asked;
    }
}

// The host's general exception ends a call with the report and undefined; so does any other
// exception, which would otherwise reach the host's browser control.
TEST_F(BrowserCallbacksTest, AnExceptionEndsTheCallWithAReportAndUndefined)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* report;
    };
    const Case kCases[] = {
        {"general", [] { throw GS::GeneralException("host out of memory é"); }, "failed\n host out of memory é [alert]"},
        {"other host", [] { throw GS::GSException("bad index"); }, "failed\n bad index [alert]"},
        {"standard", [] { throw std::runtime_error("broken"); }, "failed\n broken [alert]"},
        {"unknown", [] { throw 42; }, "failed\n an exception of unknown type [alert]"},
    };
    for (const Case& c : kCases) {
        window.failure = c.raise;
        const std::unique_ptr<DG::JSObject> object(BrowserCallbacksJS::GenerateCBObject("4.5", &window));
        for (const char* function : {"setWindowTitle", "resize", "close"}) {
            hostsim::ClearReports();
            EXPECT_EQ(Describe(Call(*object, function, hostsim::ScriptText("{}"))), "undefined") << c.name << " " << function;
            EXPECT_THAT(ReportTexts(), ElementsAre(c.report)) << c.name << " " << function;
        }
    }
    EXPECT_EQ(window.calls.size(), 12u) << "each action ran up to its failure";
}

TEST_F(BrowserCallbacksTest, AHostCallThatFailsInsideAFunctionIsReported)
{
    const hostsim::Page page = PalettePage();
    hostsim::FailCall("DG::Dialog::SetMinClientSize", -1);
    EXPECT_EQ(page.CallAndWait("resize", hostsim::ScriptText(R"({"x":300,"y":200})")).Describe(), "undefined");
    EXPECT_THAT(ReportTexts(), ElementsAre("failed\n DG::Dialog::SetMinClientSize failed (error -1) [alert]"));

    // The settings folder cannot be made: the settings service's own exception.
    hostsim::ClearReports();
    hostsim::FailCall("IO::FileSystem::CreateFolder", IO::FileSystem::AccessDenied, 0, -1);
    fs::remove_all(hostsim::GetSpecialFolder(9).value() / "Korvelin");
    EXPECT_EQ(page.CallAndWait("setLanguage", hostsim::ScriptText("fr-BE")).Describe(), "undefined");
    EXPECT_THAT(ReportTexts(), ElementsAre("failed\n Failed to ensure directory Korvelin [alert]"));
    EXPECT_EQ(settings->get_StoredLanguage().Get(), "fr-BE") << "what the action did stays done";
}

// Whatever a page passes, every function answers and the add-on and the host stay up.
TEST_F(BrowserCallbacksTest, NoArgumentMakesAFunctionFail)
{
    const std::string huge(1 << 20, 'x');
    const JSRef kArguments[] = {
        JSRef(),
        JSRef(new DG::JSValue()),
        hostsim::ScriptNull(),
        hostsim::ScriptBool(true),
        hostsim::ScriptNumber(-1e308),
        hostsim::ScriptObject(),
        hostsim::ScriptText(""),
        hostsim::ScriptText(GS::UniString(huge.c_str())),
        hostsim::ScriptText(R"({"x":1e309,"y":-32768})"),
        hostsim::ScriptText(R"({"x":{"x":{"x":[[[[[[)"),
        hostsim::ScriptText(GS::UniString(std::u16string(u"\xD800\xDFFF\xDC00 \0 end", 10))),
        hostsim::ScriptText("-rf"),
        hostsim::ScriptText("https://evil.example.net/?$(touch x);`id`|&"),
        hostsim::ScriptText("file:///etc/passwd"),
    };
    // "import" of any of these fails and shows its result window; the user closes it.
    hostsim::SetPageScript("/import-texture-complete", [](const hostsim::Page& result) { result.Call("close"); });
    const hostsim::Page page = PalettePage();
    for (const char* function : kFunctionsInOrder) {
        for (const JSRef& argument : kArguments) {
            const CallResult result = page.CallAndWait(function, argument);
            EXPECT_EQ(result.outcome, CallResult::Outcome::Returned) << function << "(" << Describe(argument).substr(0, 40) << ")";
        }
    }
    EXPECT_THAT(ReportTexts(), IsEmpty());
    EXPECT_FALSE(Opened().empty()) << "consent_view ran the opener";
    for (const auto& arg : Opened()) EXPECT_NE(arg, "-rf") << "an address that reads as an option never reaches the opener";
}

TEST_F(BrowserCallbacksTest, TheSettingsPageChangesTheLanguageOfTheAddOn)
{
    std::vector<std::string> seen;
    hostsim::SetPageScript("/settings", [&](const hostsim::Page& page) {
        seen.push_back(page.CallAndWait("getCurrentLanguage").Describe());
        seen.push_back(page.CallAndWait("setLanguage", hostsim::ScriptText("fr-BE")).Describe());
        seen.push_back(page.CallAndWait("getCurrentLanguage").Describe());
        page.Call("close");
    });
    windows.RegisterAddOnWindows();
    const auto before = settings->get_PluginUiUrl();
    PaletteController::getInstance()->Show(Kind::Settings);
    EXPECT_THAT(seen, ElementsAre("\"en-GB\"", "true", "\"fr-BE\""));
    EXPECT_EQ(settings->get_StoredLanguage().Get(), "fr-BE");
    ASSERT_TRUE(settings->get_PluginUiUrl().HasValue());
    EXPECT_EQ(settings->get_PluginUiUrl().Get(), "https://generator.example.com/fr-be/generator?source=addon");
    EXPECT_NE(before, settings->get_PluginUiUrl());

    std::ifstream file(hostsim::GetSpecialFolder(9).value() / pemtrix::services::ConfigurationService::SettingsFilePath);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(R"("language":"fr-BE")"), std::string::npos) << "written to the settings file";
}

TEST_F(BrowserCallbacksTest, TheConsentPageRecordsTheDecisionAndOpensLinksSafely)
{
    const std::string link = "https://generator.example.com/privacy?a=1&b=$(id);x y";
    std::vector<std::string> seen;
    hostsim::SetPageScript("/data-consent", [&](const hostsim::Page& page) {
        seen.push_back(page.CallAndWait("consent_view", hostsim::ScriptText(link.c_str())).Describe());
        seen.push_back(page.CallAndWait("consent_view", hostsim::ScriptText("--help")).Describe());
        seen.push_back(page.CallAndWait("consent_accept").Describe());
        seen.push_back(std::to_string(hostsim::ModuleData("")->data == std::string("\x01\0\0\0", 4)));
        seen.push_back(page.CallAndWait("consent_reject").Describe());
        page.Call("close");
    });
    windows.RegisterAddOnWindows();
    PaletteController::getInstance()->Show(Kind::DataConsent);
    EXPECT_THAT(seen, ElementsAre("undefined", "undefined", "undefined", "1", "undefined"));
    EXPECT_EQ(hostsim::ModuleData("")->data, std::string("\0\0\0\0", 4));
    EXPECT_FALSE(korvelin::services::ProjectInfoService::GetInstance()->GetConsentStatus());
    EXPECT_THAT(Opened(), ElementsAre("1", link)) << "one argument, untouched; an option-like address is not passed";
}

// The system opener also starts programs and opens local files and network shares: a page gets
// only web and mail addresses opened. Either way the call answers undefined and reports nothing.
TEST_F(BrowserCallbacksTest, AConsentPageOpensOnlyWebAndMailAddresses)
{
    struct Case {
        GS::UniString address;
        bool opened;
    };
    // A text with one UTF-16 unit in the middle, a lone surrogate as a page may send one.
    const auto around = [](const char* before, char16_t unit, const char* after) {
        return GS::UniString(before) + GS::UniString(std::u16string(1, unit)) + GS::UniString(after);
    };
    const Case kCases[] = {
        {"https://generator.example.com/privacy?a=1&b=2#top", true},
        {"http://generator.example.com", true},
        {"HTTPS://Generator.Example.com/Privacy", true},
        {"https://user@generator.example.com:8443/it's'; touch x; '", true},
        {"https://generator.example.com/privacy policy.html", true},
        {"https://[2001:db8::1]:8443/privacy", true},
        {"mailto:privacy@example.com?subject=Data", true},
        {"file:///etc/passwd", false},
        {"FILE:///Applications/Calculator.app", false},
        {"/usr/bin/id", false},
        {"/Applications/Utilities/Terminal.app", false},
        {"../../../../bin/sh", false},
        {"Tool.app", false},
        {"smb://host/share/Tool.app", false},
        {"afp://host/share", false},
        {"vnc://host", false},
        {"ftp://example.com/x", false},
        {"javascript:alert(document.cookie)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"x-apple.systempreferences:com.apple.preference.security", false},
        {"httpsx://example.com/", false},
        {"https:example.com", false},
        {"https:/example.com", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"https://?q", false},
        // No host: the opener could take what follows for a local path.
        {"https:// /Applications/x.app", false},
        {"https://  /Applications/x.app", false},
        {"http:// ", false},
        {"https://:443/Applications/x.app", false},
        {"https://@/Applications/x.app", false},
        {"https://user@/Applications/x.app", false},
        {"https://user:secret@:8443/x", false},
        {"https://[]/x", false},
        {"https://[::1/x", false},
        {"https://gen erator.example.com/", false},
        {"https://generator.example.com" + std::string(1, '\0') + " /Applications/x.app", false},
        // A host of letters in any script, as a name or in its ASCII form, names one.
        {"https://b\u00FCcher.example/privacy", true},
        {"https://xn--bcher-kva.example/privacy", true},
        // A blank or invisible host is none either: any Unicode space, line or paragraph
        // separator, control or format character, and a character the text could not carry.
        {"https://\u00A0/Applications/x.app", false},
        {"https://\u3000/Applications/x.app", false},
        {"https://\u1680/Applications/x.app", false},
        {"https://\u2000/Applications/x.app", false},
        {"https://\u200A/Applications/x.app", false},
        {"https://\u202F/Applications/x.app", false},
        {"https://\u205F/Applications/x.app", false},
        {"https://gen\u00A0erator.example.com/", false},
        {"https://generator.example.com\u3000/Applications/x.app", false},
        {"https://user@\u00A0:8443/Applications/x.app", false},
        {"https://\u2028/Applications/x.app", false},
        {"https://\u2029/Applications/x.app", false},
        {"https://\u0080/Applications/x.app", false},
        {"https://\u0085/Applications/x.app", false},
        {"https://\u009F/Applications/x.app", false},
        {"https://gen\u00ADerator.example.com/", false},
        {"https://\u0600/x", false},
        {"https://\u061C/x", false},
        {"https://\u06DD/x", false},
        {"https://\u070F/x", false},
        {"https://\u180E/x", false},
        {"https://\u200B/Applications/x.app", false},
        {"https://gen\u200Derator.example.com/", false},
        {"https://\u200F/x", false},
        {"https://\u202A/x", false},
        {"https://moc.elpmaxe\u202E/x", false},
        {"https://\u2060/x", false},
        {"https://\u2064/x", false},
        {"https://\u2066/x", false},
        {"https://\u206F/x", false},
        {"https://\uFEFF/Applications/x.app", false},
        {"https://\uFFF9/x", false},
        {"https://\uFFFB/x", false},
        {"https://\U000110BD/x", false},
        {"https://\U000E0001/x", false},
        {"https://\U000E0020/x", false},
        {"https://\U000E007F/x", false},
        // Nor is a default-ignorable one, which shows as nothing: the Hangul fillers, the
        // grapheme joiner, the Khmer inherent vowels, the Mongolian and other variation
        // selectors, and the points the property reserves.
        {"https://\u3164/Applications/x.app", false},
        {"https://\u115F/x", false},
        {"https://\u1160/x", false},
        {"https://\uFFA0/x", false},
        {"https://\u034F/Applications/x.app", false},
        {"https://\u17B4/x", false},
        {"https://\u17B5/x", false},
        {"https://\u180B/x", false},
        {"https://\u180F/x", false},
        {"https://\uFE00/x", false},
        {"https://gen\uFE0Ferator.example.com/", false},
        {"https://\U000E0100/x", false},
        {"https://\U000E01EF/x", false},
        {"https://\u2065/x", false},
        {"https://\uFFF0/x", false},
        {"https://\U000E0000/x", false},
        {"https://\U000E0FFF/x", false},
        {"https://gen\u200Cerator.example.com/", false},
        {"https://\uFFFD/Applications/x.app", false},
        {around("https://", 0xD800, "/Applications/x.app"), false},
        {around("https://generator.example.com", 0xDFFF, "/x"), false},
        // A control character is no part of any address, in the host or after it.
        {"https://example.com/\u0085x", false},
        {"mailto:privacy@example.com\u009B", false},
        {"//example.com/x", false},
        {" https://example.com/", false},
        {"https://example.com/\nx", false},
        {"https://example.com/\rx", false},
        {"https://example.com/\x7f", false},
        {"mailto:", false},
        {"", false},
    };
    const hostsim::Page page = PalettePage();
    // The host's C-string conversion may keep a NUL or stop at it, and its default code page, in
    // which the opener gets the address, may be UTF-8 or not: the check sees the whole text, and
    // judges it alike either way.
    for (const bool stopsAtNul : {false, true}) {
        for (const bool latin1 : {false, true}) {
            const hostsim::CStrStopsAtNulScope conversion(stopsAtNul);
            const hostsim::DefaultCodePageScope codePage(latin1);
            SCOPED_TRACE(std::string(stopsAtNul ? "stops at NUL" : "keeps NUL") + (latin1 ? ", Latin-1" : ", UTF-8"));
            for (const Case& c : kCases) {
                fs::remove(openerLog);
                const std::string shown = c.address.ToUtf8();
                EXPECT_EQ(page.CallAndWait("consent_view", hostsim::ScriptText(c.address)).Describe(), "undefined") << shown;
                if (c.opened) EXPECT_THAT(Opened(), ElementsAre("1", pemtrix::text::WholeBytes(c.address))) << shown;
                else EXPECT_THAT(Opened(), IsEmpty()) << shown << " reached the opener";
            }
        }
    }
    EXPECT_THAT(ReportTexts(), IsEmpty());
}

// The opener gets the address in the host's default code page. A character that code page lacks
// would reach it as '?', which starts the query where the host was: an address with such a
// character does not reach it, and one that the code page holds reaches it byte for byte.
TEST_F(BrowserCallbacksTest, AConsentPageOpensOnlyWhatTheCodePageHolds)
{
    struct Case {
        GS::UniString address;
        const char* inLatin1;  // what the opener gets with a Latin-1 default; nullptr: nothing
    };
    const Case kCases[] = {
        {"https://\u4F8B\u3048.\u30C6\u30B9\u30C8/privacy", nullptr},
        {"https://\u4F8B\u3048/Applications/x.app", nullptr},
        {"https://\u4F8B\u3048.jp/x", nullptr},
        {"https://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/x", nullptr},
        {"https://generator.example.com/privacy\u00A0policy\u3000.html", nullptr},
        {"https://generator.example.com/\U0001F600", nullptr},
        {"mailto:\u043F\u0440\u0438\u043C\u0435\u0440@example.com", nullptr},
        {"https://b\u00FCcher.example/privacy\u00A0policy", "https://b\xFC" "cher.example/privacy\xA0policy"},
        {"https://generator.example.com/?q=?", "https://generator.example.com/?q=?"},
    };
    const hostsim::Page page = PalettePage();
    for (const bool latin1 : {false, true}) {
        const hostsim::DefaultCodePageScope codePage(latin1);
        SCOPED_TRACE(latin1 ? "Latin-1" : "UTF-8");
        for (const Case& c : kCases) {
            fs::remove(openerLog);
            const std::string shown = c.address.ToUtf8();
            EXPECT_EQ(page.CallAndWait("consent_view", hostsim::ScriptText(c.address)).Describe(), "undefined") << shown;
            if (!latin1) EXPECT_THAT(Opened(), ElementsAre("1", shown)) << shown;
            else if (c.inLatin1) EXPECT_THAT(Opened(), ElementsAre("1", c.inLatin1)) << shown;
            else EXPECT_THAT(Opened(), IsEmpty()) << shown << " reached the opener";
        }
    }
    EXPECT_THAT(ReportTexts(), IsEmpty());
}

TEST_F(BrowserCallbacksTest, UpdateAnswersInThreeWays)
{
    const std::string kA = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";
    const hostsim::Page page = PalettePage();
    const auto updateRequests = [&] { return service.requestsTo(tbtools::TextureService::kUpdatesPath).size(); };

    EXPECT_EQ(page.CallAndWait("update").Describe(), R"("{"hasProducts":false}")");
    EXPECT_EQ(updateRequests(), 0u) << "no texture in use: nothing sent";

    AddTexturePart(kA, testsupport::MetaText(kA));
    AddMaterial("Brick outer", kA);
    EXPECT_EQ(page.CallAndWait("update").Describe(), R"("{"hasProducts":true}")");

    service.SetTextureState(kA, {"Removed", std::nullopt});
    AddMaterial("Brick \"inner\"", kA);
    EXPECT_EQ(page.CallAndWait("update").Describe(), R"("{"hasProducts":true,"productsToReport":["Brick outer","Brick outer"]}")");
    EXPECT_EQ(updateRequests(), 2u);

    tbtools::ServerReply down;
    down.status = 500;
    down.body = "down";
    service.OverrideReply(tbtools::TextureService::kUpdatesPath, down);
    EXPECT_EQ(page.CallAndWait("update").Describe(), R"("{"hasProducts":true}")") << "a failed request: empty list";
}

// An address whose path, query or host holds a line break, a blank or another control character
// is never requested: the import ends as when the download fails (false, no result window, the
// message left as it was), not with extra fields smuggled into the request. A NUL counts too,
// wherever it stands and whichever way the host's C-string conversion treats it: the address
// cut at it would be another one, here a package that the service has.
TEST_F(BrowserCallbacksTest, AnImportAddressThatWouldReshapeTheRequestEndsLikeAFailedDownload)
{
    service.ServePackage("/p/red.zip", tbtools::MakePackage(tbtools::PackageSample{}));
    hostsim::SetSpecialFolder(12, dir.path() / "tmp");
    fs::create_directories(dir.path() / "tmp");
    int resultWindows = 0;
    hostsim::SetPageScript("/import-texture-complete", [&](const hostsim::Page& result) {
        ++resultWindows;
        hostsim::UserCloseWindow(result.Window());
    });
    const hostsim::Page page = PalettePage();
    const std::string base = "https://" + testsupport::kApiHost;
    const auto outcome = [&](const std::string& address) {
        const std::size_t requestsBefore = service.requests().size();
        const int windowsBefore = resultWindows;
        const std::string messageBefore = page.CallAndWait("getMessage").Describe();
        const std::string answer = page.CallAndWait("import", hostsim::ScriptText(GS::UniString(address))).Describe();
        const bool messageKept = page.CallAndWait("getMessage").Describe() == messageBefore;
        return answer + " windows " + std::to_string(resultWindows - windowsBefore) + " requests " +
               std::to_string(service.requests().size() - requestsBefore) + (messageKept ? "" : " message changed");
    };

    // The failed download all others must look like: a package the service does not have.
    EXPECT_EQ(outcome(base + "/p/missing.zip"), "false windows 0 requests 1");
    const std::string kAddresses[] = {
        base + "/p/red.zip?x HTTP/1.1\r\nX-Injected: yes\r\nX-Pad: ",
        base + "/p/red.zip HTTP/1.1\r\nX-Injected: yes\r\nX-Pad: ",
        base + "/p/red.zip\r\nX-Injected: yes",
        base + "/p/red.zip?a=1\nX-Injected: yes",
        base + "/p/red zip",
        base + "/p/red.zip?a=\tb",
        base + " /p/red.zip",
        base + std::string(1, '\0') + ".evil.example.net/p/red.zip",
        base + "/p/red.zip" + std::string(1, '\0') + "/../missing.zip",
        base + "/p/red.zip?a=1" + std::string(1, '\0'),
    };
    for (const bool stopsAtNul : {false, true}) {
        const hostsim::CStrStopsAtNulScope conversion(stopsAtNul);
        for (const std::string& address : kAddresses)
            EXPECT_EQ(outcome(address), "false windows 0 requests 0") << address << (stopsAtNul ? " (conversion stops at NUL)" : "");
    }
    for (const auto& request : service.requests()) EXPECT_THAT(request.values("X-Injected"), IsEmpty()) << request.raw;
    hostsim::SetSpecialFolder(12, {});
}

// The import page imports a package: the result window opens on top of the import dialog, and
// the page hears of the import only after that window has been closed.
TEST_F(BrowserCallbacksTest, AnImportFromTheImportPageShowsItsResultOnTop)
{
    service.ServePackage("/p/red.zip", tbtools::MakePackage(tbtools::PackageSample{}));
    hostsim::SetSpecialFolder(12, dir.path() / "tmp");
    fs::create_directories(dir.path() / "tmp");
    std::vector<std::string> seen;
    hostsim::SetPageScript("/import-texture", [&](const hostsim::Page& page) {
        const std::string address = "https://" + testsupport::kApiHost + "/p/red.zip";
        page.Call("import", hostsim::ScriptText(address.c_str()), [&, page](const CallResult& r) {
            seen.push_back("import answered " + r.Describe());
            seen.push_back("message " + page.CallAndWait("getMessage").Describe());
            seen.push_back("again " + page.CallAndWait("getMessage").Describe());
            page.Call("close");
        });
    });
    hostsim::SetPageScript("/import-texture-complete", [&](const hostsim::Page& page) {
        const auto w = *hostsim::FindWindow(page.Window());
        seen.push_back("result window over " + std::to_string(hostsim::ModalStack().size() - 1) + " dialog, browser " +
                       std::to_string(w.Item(1)->width) + "x" + std::to_string(w.Item(1)->height));
        seen.push_back("result page reads " + page.CallAndWait("getMessage").Describe());
        hostsim::UserCloseWindow(page.Window());
        seen.push_back("result window closed");
    });
    windows.RegisterAddOnWindows();
    PaletteController::getInstance()->Show(Kind::ImportTexture);

    ASSERT_EQ(seen.size(), 6u) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen[0], "result window over 1 dialog, browser 196x96");
    EXPECT_EQ(seen[2], "result window closed");
    EXPECT_EQ(seen[3], "import answered true");
    EXPECT_EQ(seen[1].substr(std::string("result page reads ").size()), seen[4].substr(std::string("message ").size()));
    EXPECT_NE(seen[4].find(R"("isError":false)"), std::string::npos) << seen[4];
    EXPECT_EQ(seen[5], "again " + seen[4].substr(std::string("message ").size()));
    EXPECT_TRUE(hostsim::Windows().empty());
    hostsim::SetSpecialFolder(12, {});
}

// A package that the archive check refuses (here a page in place of an archive): the result
// window and the import page read that it was refused, and the import answers false.
TEST_F(BrowserCallbacksTest, AnImportOfARefusedPackageTellsThePageSo)
{
    service.ServePackage("/p/gateway.zip", "<html>gateway</html>");
    hostsim::SetSpecialFolder(12, dir.path() / "tmp");
    fs::create_directories(dir.path() / "tmp");
    std::vector<std::string> seen;
    hostsim::SetPageScript("/import-texture", [&](const hostsim::Page& page) {
        const std::string address = "https://" + testsupport::kApiHost + "/p/gateway.zip";
        page.Call("import", hostsim::ScriptText(address.c_str()), [&, page](const CallResult& r) {
            seen.push_back("import answered " + r.Describe());
            seen.push_back("message " + page.CallAndWait("getMessage").Describe());
            page.Call("close");
        });
    });
    hostsim::SetPageScript("/import-texture-complete", [&](const hostsim::Page& page) {
        seen.push_back("result page reads " + page.CallAndWait("getMessage").Describe());
        hostsim::UserCloseWindow(page.Window());
    });
    windows.RegisterAddOnWindows();
    PaletteController::getInstance()->Show(Kind::ImportTexture);

    const std::string refused = R"("{"message":"Failed: the package was refused as unsafe or broken","isError":true,"msgType":"TEXTURE_DOWNLOAD"}")";
    EXPECT_THAT(seen, ElementsAre("result page reads " + refused, "import answered false", "message " + refused));
    hostsim::SetSpecialFolder(12, {});
}

}  // namespace
