#include "ui/BrowserCallbacks.hpp"

#include <exception>
#include <string>
#include <utility>

#include "ACAPI/APIReport.hpp"
#include "GSRoot/GSException.hpp"
#include "config/MessageStore.hpp"
#include "config/Srv_ConfigurationService.hpp"
#include "extensions/Shell.hpp"
#include "json/Converter.hpp"
#include "models/BrowserRecords.hpp"
#include "services/DownloadHandler.hpp"
#include "services/sev_ProjectInfoService.hpp"
#include "services/srv_updates.hpp"
#include "text/WholeBytes.hpp"
#include "ui/PageAddress.hpp"

namespace pemtrix::controllers {

namespace {

using JSRef = GS::Ref<DG::JSBase, GS::Counter>;
using pemtrix::kwWebEngine::IBrowserWindow;

JSRef Undefined()
{
    return JSRef(new DG::JSValue());
}

JSRef Text(const GS::UniString& text)
{
    return JSRef(new DG::JSValue(text));
}

void ReportFailure(const std::string& message)
{
    ACAPI_WriteReport("failed\n %s", true, message.c_str());
}

// Runs a function's whole body, the reading of its argument included. The host's general
// exception is the failure the functions expect; any other exception would otherwise pass into
// the host's browser control and could take the application down, so it ends the call the same
// way.
template <typename Body>
DG::JSFunction* Function(const char* name, Body body)
{
    return new DG::JSFunction(name, [body = std::move(body)](JSRef argument) -> JSRef {
        try {
            return body(std::move(argument));
        } catch (const GS::GeneralException& e) {
            ReportFailure(e.GetMessage().ToUtf8());
        } catch (const std::exception& e) {
            ReportFailure(e.what());
        } catch (...) {
            ReportFailure("an exception of unknown type");
        }
        return Undefined();
    });
}

}  // namespace

GS::UniString BrowserCallbacksJS::GetStringFromJavaScriptVariable(GS::Ref<DG::JSBase, GS::Counter> value)
{
    const auto plain = GS::DynamicCast<DG::JSValue>(value);
    if (!plain || plain->GetType() != DG::JSValue::STRING) return GS::UniString();
    return plain->GetString();
}

template <>
GS::Ref<DG::JSBase, GS::Counter> BrowserCallbacksJS::ConvertToJavaScriptVariable<bool>(const bool& value)
{
    return JSRef(new DG::JSValue(value));
}

DG::JSObject* BrowserCallbacksJS::GenerateCBObject(const GS::UniString& versionInfo, IBrowserWindow* window)
{
    auto* object = new DG::JSObject("ACAPI");

    object->AddItem(Function("getVersionInfo", [versionInfo](JSRef) { return Text(versionInfo); }));

    object->AddItem(Function("setWindowTitle", [window](JSRef argument) {
        window->SetTitle(GetStringFromJavaScriptVariable(std::move(argument)));
        return ConvertToJavaScriptVariable<bool>(true);
    }));

    object->AddItem(Function("resize", [window](JSRef argument) {
        using pemtrix::browserCallbacks::model::ResizeRequest;
        const GS::UniString text = GetStringFromJavaScriptVariable(std::move(argument));
        const ResizeRequest request = pemtrix::json::Converter<ResizeRequest>::FromString(text, CC_UTF8);
        const short width = request.x.HasValue() ? request.x.Get() : short(0);
        const short height = request.y.HasValue() ? request.y.Get() : short(0);
        window->GoResize(width, height);
        return ConvertToJavaScriptVariable<bool>(true);
    }));

    object->AddItem(Function("close", [window](JSRef) {
        window->HideIt();
        return Undefined();
    }));

    object->AddItem(Function("getCurrentLanguage", [](JSRef) {
        const auto language = pemtrix::services::ConfigurationService::get_Instance()->get_StoredLanguage();
        return Text(language.HasValue() ? language.Get() : GS::UniString());
    }));

    object->AddItem(Function("setLanguage", [](JSRef argument) {
        const GS::UniString code = GetStringFromJavaScriptVariable(std::move(argument));
        pemtrix::services::ConfigurationService::get_Instance()->SetLanguage(code);
        return ConvertToJavaScriptVariable<bool>(true);
    }));

    object->AddItem(Function("consent_accept", [](JSRef) {
        korvelin::services::ProjectInfoService::GetInstance()->SetConsentStatus(true);
        return Undefined();
    }));

    object->AddItem(Function("consent_reject", [](JSRef) {
        korvelin::services::ProjectInfoService::GetInstance()->SetConsentStatus(false);
        return Undefined();
    }));

    object->AddItem(Function("consent_view", [](JSRef argument) {
        const GS::UniString text = GetStringFromJavaScriptVariable(std::move(argument));
        // The opener gets the bytes in the host's default code page, which may lack characters of
        // the address and write them as '?' or as a look-alike: a host of two Japanese letters
        // would reach a Latin-1 opener as "https://??/x", whose host is empty. So the bytes are
        // read back in that code page, and what they say, judged on its characters, must be the
        // page's text unchanged.
        const std::string handed = pemtrix::text::WholeBytes(text);
        const GS::UniString asHanded(handed.data(), handed.size(), CC_Default);
        if (asHanded == text && IsAddressForThePage(pemtrix::text::WholeBytes(asHanded, CC_UTF8)))
            pemtrix::extensions::Shell::OpenProcessNoWait("Open", handed);
        return Undefined();
    }));

    object->AddItem(Function("import", [](JSRef argument) {
        const GS::UniString address = GetStringFromJavaScriptVariable(std::move(argument));
        return ConvertToJavaScriptVariable<bool>(korvelin::downloads::DownloadHandler::ProcessDownload(address));
    }));

    object->AddItem(Function("update", [](JSRef) {
        using pemtrix::browserCallbacks::model::UpdateResult;
        const auto removed = korvelin::services::UpdateService::getInstance()->UpdateTextures();
        UpdateResult result;
        result.hasProducts.Set(removed.HasValue());
        GS::Array<GS::UniString> names;
        if (removed.HasValue())
            for (const auto& texture : removed.Get()) names.Push(texture.first);
        result.productsToReport.Set(names);
        return Text(pemtrix::json::Converter<UpdateResult>::ToString(result, true));
    }));

    object->AddItem(Function("getMessage", [](JSRef) {
        using pemtrix::models::Message;
        const GS::Optional<Message> message = pemtrix::services::MessageStore::get_Instance()->get_message();
        if (!message.HasValue()) return Undefined();
        return Text(pemtrix::json::Converter<Message>::ToString(message.Get(), true));
    }));

    return object;
}

}  // namespace pemtrix::controllers
