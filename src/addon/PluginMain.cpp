#include "addon/PluginMain.hpp"

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "ACAPI/ResModule.hpp"
#include "GSRoot/Debug.hpp"
#include "addon/sev_SurfaceTimer.hpp"
#include "config/ResourcePlaces.hpp"
#include "config/Srv_ConfigurationService.hpp"
#include "extensions/Shell.hpp"
#include "net/HostLookup.hpp"
#include "net/Server.hpp"
#include "net/krv_websocket.hpp"
#include "registry/ctrl_PaletteControler.hpp"
#include "services/ClassificationAndPropertyService.hpp"
#include "services/DownloadHandler.hpp"
#include "services/Sev_BuildingMaterialService.hpp"
#include "services/sev_ProjectInfoService.hpp"
#include "ui/WebWindows.hpp"

using pemtrix::controllers::PaletteController;
using pemtrix::kwWebEngine::PaletteIdentifiers;
using pemtrix::services::ConfigurationService;

namespace {

constexpr GSErrCode kRegistrationFailed = -7003;
constexpr Int32 kNotifyMask = 0x80017;
constexpr UInt32 kEventSurfacesChanged = 0x80000;
constexpr int kTimerSeconds = 5;

// The relay texts that queued PX01 commands point to. Each message gets a text of its own, kept
// until the command's completion callback (or a failed post) lets it go, so a later message
// never changes or frees the address of a command still waiting in the host's queue.
class PostedAddresses {
public:
    const char* Add(std::string address)
    {
        std::lock_guard<std::mutex> guard(lock);
        texts.push_back(std::move(address));
        return texts.back().c_str();
    }

    void Remove(const void* text)
    {
        std::lock_guard<std::mutex> guard(lock);
        texts.remove_if([text](const std::string& t) { return t.c_str() == text; });
    }

private:
    std::mutex lock;
    std::list<std::string> texts;  // a list, so that adding never moves a text
};

// What the main thread and the relay thread of one connection share until the relay id comes:
// the task that waits for it.
struct RelayStart {
    std::mutex lock;
    RelayTask task;
    bool idArrived = false;
};

}  // namespace

// Process-wide state of the frame. Main thread only, except `postedAddresses` (relay thread and
// main thread) and what the connection and the timer guard themselves. The addresses come first
// so that they are destroyed last: a connection left at unload still runs its thread until its
// destructor has joined it.
namespace {
PostedAddresses postedAddresses;
std::shared_ptr<RelayStart> relayStart;
}  // namespace
GS::Optional<API_Neig> previousSelectedElement;
std::shared_ptr<pemtrix::kwEngine::kWserverImpl> authenticationCBserver;
std::shared_ptr<korvelin::websockets::websocketconnection> conn;

// ---- menus ----

void TranslateMenuItem(short menuResID, short itemIndex, const GS::UniString& text)
{
    API_MenuItemRef ref{};
    ref.menuResID = menuResID;
    ref.itemIndex = itemIndex;
    ACAPI_Interface(APIIo_SetMenuItemTextID, &ref, nullptr, const_cast<GS::UniString*>(&text));
}

void CheckUncheckMenuItem(short menuResID, short itemIndex, bool checked)
{
    API_MenuItemRef ref{};
    ref.menuResID = menuResID;
    ref.itemIndex = itemIndex;
    Int32 flags = 0;
    ACAPI_Interface(APIIo_GetMenuItemFlagsID, &ref, &flags);
    if (checked) flags |= API_MenuItemChecked;
    else flags &= ~API_MenuItemChecked;
    ACAPI_Interface(APIIo_SetMenuItemFlagsID, &ref, &flags);
}

void TranslateMenu()
{
    const auto entry = ConfigurationService::get_Instance()->get_LanguageConfiguration();
    if (!entry.HasValue()) return;
    const auto& e = entry.Get();
    const std::pair<short, const pemtrix::json::SimpleProperty<GS::UniString>*> menus[] = {
        {kMenuDownloadTextures, &e.MENU_download_textures}, {kMenuConsent, &e.MENU_consent}, {kMenuImport, &e.MENU_import},
        {kMenuServices, &e.MENU_services}, {kMenuVerify, &e.MENU_update}, {kMenuSettings, &e.MENU_configuratie}};
    for (const auto& [menu, text] : menus) {
        if (text->HasValue()) TranslateMenuItem(menu, 1, text->Get());
    }
    const std::pair<PaletteIdentifiers, const pemtrix::json::SimpleProperty<GS::UniString>*> titles[] = {
        {PaletteIdentifiers::Settings, &e.MENU_configuratie}, {PaletteIdentifiers::ImportTexture, &e.DLG_IMPORT_title},
        {PaletteIdentifiers::DataConsent, &e.DLG_CONSENT_title}, {PaletteIdentifiers::VerifyTextures, &e.DLG_UPDATE_title},
        {PaletteIdentifiers::ImportComplete, &e.DLG_COMPLETE_Title}};
    auto registry = PaletteController::getInstance();
    for (const auto& [kind, text] : titles) {
        if (text->HasValue()) registry->SetWindowTitle(kind, text->Get());
    }
}

namespace {

bool ConsentGiven()
{
    return korvelin::services::ProjectInfoService::GetInstance()->GetConsentStatus();
}

void RefreshConsentMark()
{
    CheckUncheckMenuItem(kMenuConsent, 1, ConsentGiven());
}

void OpenWindow(PaletteIdentifiers kind)
{
    auto registry = PaletteController::getInstance();
    registry->Reload(kind, nullptr);
    registry->Show(kind);
}

void OpenInBrowser(const GS::Optional<GS::UniString>& address)
{
    if (!address.HasValue()) return;
    pemtrix::extensions::Shell::OpenProcessNoWait("Open", address.Get().ToCStr().Get());
}

RelayTask GeneratorTask(GS::Optional<API_Guid> projectId)
{
    return [projectId](API_Guid relayId) { OpenInBrowser(GeneratorAddress(relayId, projectId)); };
}

RelayTask ServicesTask(GS::Optional<API_Guid> projectId)
{
    return [projectId](API_Guid relayId) { OpenInBrowser(ServicesAddress(relayId, projectId)); };
}

GS::Optional<API_Guid> ReportProject(const char* trigger)
{
    return korvelin::services::ProjectInfoService::GetInstance()->GetCurrentProjectId(trigger);
}

void RunSurfaceScan()
{
    korvelin::services::BuildingMaterialService::getInstance()->TriggerUpdates();
}

}  // namespace

GSErrCode MenuCommandHandler(const API_MenuParams* menuParams)
{
    switch (menuParams->menuItemRef.menuResID) {
        case kMenuImport:
            OpenWindow(PaletteIdentifiers::ImportTexture);
            return NoError;
        case kMenuConsent:
            OpenWindow(PaletteIdentifiers::DataConsent);
            RefreshConsentMark();
            return NoError;
        case kMenuSettings:
            OpenWindow(PaletteIdentifiers::Settings);
            // The settings page may have changed the language.
            TranslateMenu();
            return NoError;
        case kMenuDownloadTextures:
            StartWebsocketIfNeededAndRunTaskWithRelayId(GeneratorTask(ReportProject("OnCtaCall")));
            break;
        case kMenuServices:
            if (!ConsentGiven()) {
                OpenWindow(PaletteIdentifiers::DataConsent);
                if (!ConsentGiven()) return NoError;
            }
            RefreshConsentMark();
            StartWebsocketIfNeededAndRunTaskWithRelayId(ServicesTask(ReportProject("OnCtaCall")));
            break;
        case kMenuVerify:
            try {
                OpenWindow(PaletteIdentifiers::VerifyTextures);
            } catch (...) {
                // The one guarded item: a palette that cannot be shown leaves the menu usable.
            }
            break;
        default: break;
    }
    ACAPI_KeepInMemory(true);
    return NoError;
}

// ---- notifications ----

GSErrCode HandlerDocChanges(API_NotifyEventID notifID, Int32)
{
    switch (static_cast<UInt32>(notifID)) {
        case APINotify_New:
        case APINotify_NewAndReset:
        case APINotify_Open:
            korvelin::services::BuildingMaterialService::Reset();
            korvelin::services::ClassificationService::ResetOnDocumentChange();
            RefreshConsentMark();
            ReportProject("OnLoad");
            break;
        case APINotify_Save: ReportProject("OnSave"); break;
        case kEventSurfacesChanged: RunSurfaceScan(); break;
        default: break;
    }
    return NoError;
}

GSErrCode SelectionChangeHandler(const API_Neig* selElemNeig)
{
    const API_Neig& neig = *selElemNeig;
    if (neig.neigID == APINeig_None && !previousSelectedElement.HasValue()) return NoError;
    if (previousSelectedElement.HasValue() && previousSelectedElement.Get().neigID == neig.neigID &&
        previousSelectedElement.Get().guid == neig.guid)
        return NoError;
    if (neig.neigID != APINeig_None) previousSelectedElement = neig;
    else previousSelectedElement.Clear();
    RunSurfaceScan();
    return NoError;
}

// ---- relay tasks ----

namespace {

GS::Optional<GS::UniString> NonEmpty(const GS::Optional<GS::UniString>& text)
{
    if (!text.HasValue() || text.Get().IsEmpty()) return GS::NoValue;
    return text;
}

// The pieces are joined as they are: the value of "download" is itself an address with a query.
GS::Optional<GS::UniString> RelayPageAddress(const GS::Optional<GS::UniString>& page, const char* downloadKey,
                                             const API_Guid& relayId, const GS::Optional<API_Guid>& projectId)
{
    auto settings = ConfigurationService::get_Instance();
    const auto relay = NonEmpty(settings->getRelayUrl());
    if (!NonEmpty(page).HasValue() || !relay.HasValue()) return GS::NoValue;
    GS::UniString address = page.Get();
    address += downloadKey;
    address += relay.Get();
    address += APIGuidToString(relayId);
    address += "/?download";
    address += "&PluginVersion=";
    address += settings->get_PluginVersion();
    if (projectId.HasValue()) {
        address += "&ProjectId=";
        address += APIGuidToString(projectId.Get());
    }
    return address;
}

void TickCallback(std::shared_ptr<pemtrix::services::GsTimerTrigger> trigger)
{
    GSHandle list = nullptr;
    if (ACAPI_Goodies(APIAny_InitMDCLParameterListID, &list) != NoError) return;
    API_MDCLParameter par{};
    par.name = "Trigger";
    par.type = MDCLPar_pointer;
    // The handler does not read it; it points to the trigger, which lives as long as the timer.
    par.ptr_par = trigger.get();
    ACAPI_Goodies(APIAny_AddMDCLParameterID, list, &par);
    if (ACAPI_Command_CallFromEventLoop(&kOwnModuleId, kTriggerCommand, kCommandVersion, list, false, GenericCommandCallBackProc) != NoError)
        ACAPI_Goodies(APIAny_FreeMDCLParameterListID, &list);
}

// Calls `use` for every parameter of the list named `name`. The host's numbering of the
// parameters is its own: asking 0 and then 1 to the count reads every parameter once whether it
// counts from 0 or from 1, since the one index the list does not have fails.
template <typename Use>
void ForEachParameter(GSHandle list, const char* name, Use use)
{
    if (list == nullptr) return;
    Int32 count = 0;
    if (ACAPI_Goodies(APIAny_GetMDCLParameterNumID, list, &count) != NoError) return;
    for (Int32 index = 0; index <= count; ++index) {
        API_MDCLParameter par{};
        par.index = index;
        if (ACAPI_Goodies(APIAny_GetMDCLParameterID, list, &par) != NoError) continue;
        if (par.name != nullptr && std::string(par.name) == name) use(par);
    }
}

}  // namespace

GS::Optional<GS::UniString> GeneratorAddress(const API_Guid& relayId, const GS::Optional<API_Guid>& projectId)
{
    return RelayPageAddress(ConfigurationService::get_Instance()->get_PluginUiUrl(), "&download=", relayId, projectId);
}

GS::Optional<GS::UniString> ServicesAddress(const API_Guid& relayId, const GS::Optional<API_Guid>& projectId)
{
    const auto entry = ConfigurationService::get_Instance()->get_LanguageConfiguration();
    GS::Optional<GS::UniString> page;
    if (entry.HasValue() && entry.Get().servicesUrl.HasValue()) page = entry.Get().servicesUrl.Get();
    return RelayPageAddress(page, "?download=", relayId, projectId);
}

void StartWebsocketIfNeededAndRunTaskWithRelayId(RelayTask task)
{
    if (conn) {
        const auto id = conn->getAppId();
        if (id.HasValue()) {
            task(id.Get());
            return;
        }
        if (!conn->waitUntilEnded(std::chrono::milliseconds(0))) {
            // Still connecting: this task waits for the id instead of the earlier one, unless the
            // id came just now.
            std::unique_lock<std::mutex> guard(relayStart->lock);
            if (!relayStart->idArrived) {
                relayStart->task = std::move(task);
                return;
            }
            guard.unlock();
            task(conn->getAppId().Get());
            return;
        }
        // It ended before the relay gave an id: no page could ever send a texture back through
        // it, and a new connection may well succeed.
        conn.reset();
        relayStart.reset();
    }

    pemtrix::services::GsTimer::getInstance()->Initialise(TickCallback, pemtrix::services::AddOnTimerPeriod(kTimerSeconds));

    const auto host = NonEmpty(ConfigurationService::get_Instance()->getWebsocketUrl());
    if (!host.HasValue()) {
        DBPrintf("relay not started: the settings name no relay host (websocketUrl)");
        return;
    }
    auto start = std::make_shared<RelayStart>();
    start->task = std::move(task);
    auto onId = [start](API_Guid id) {
        RelayTask waiting;
        {
            std::lock_guard<std::mutex> guard(start->lock);
            start->idArrived = true;
            waiting = std::move(start->task);
            start->task = nullptr;
        }
        if (waiting) waiting(id);
    };
    relayStart = start;
    conn = std::make_shared<korvelin::websockets::websocketconnection>(host.Get(), "ws", RelayMessageHandler, onId);
}

bool RelayMessageHandler(const GS::UniString& address)
{
    // The command's parameter is a C string: an address holding a NUL would reach the import cut
    // short, as another address than the relay sent.
    if (address.FindFirst(GS::UniChar(0)) != MaxUIndex) return false;
    GSHandle list = nullptr;
    if (ACAPI_Goodies(APIAny_InitMDCLParameterListID, &list) != NoError) return false;
    const char* text = postedAddresses.Add(address.ToCStr().Str());
    API_MDCLParameter par{};
    par.name = "DownloadUrl";
    par.type = MDCLPar_pointer;
    par.ptr_par = const_cast<char*>(text);
    ACAPI_Goodies(APIAny_AddMDCLParameterID, list, &par);
    if (ACAPI_Command_CallFromEventLoop(&kOwnModuleId, kDownloadCommand, kCommandVersion, list, false, GenericCommandCallBackProc) != NoError) {
        ACAPI_Goodies(APIAny_FreeMDCLParameterListID, &list);
        postedAddresses.Remove(text);
        return false;
    }
    return true;
}

// ---- add-on commands ----

GSErrCode DownloadAndProcessTexture(GSHandle paramHandle, GSPtr, bool)
{
    ForEachParameter(paramHandle, "DownloadUrl", [](const API_MDCLParameter& par) {
        if (par.ptr_par == nullptr) return;
        korvelin::downloads::DownloadHandler::ProcessDownload(GS::UniString(static_cast<const char*>(par.ptr_par)));
    });
    return NoError;
}

GSErrCode SurfaceAttributeHandler(GSHandle paramHandle, GSPtr, bool)
{
    ForEachParameter(paramHandle, "Trigger", [](const API_MDCLParameter&) {
        RunSurfaceScan();
        pemtrix::services::GsTimer::getInstance()->getTrigger()->Trigger();
    });
    return NoError;
}

void GenericCommandCallBackProc(GSHandle* paramHandle, GSPtr, GSErrCode)
{
    if (paramHandle == nullptr) return;
    ForEachParameter(*paramHandle, "DownloadUrl", [](const API_MDCLParameter& par) { postedAddresses.Remove(par.ptr_par); });
    ACAPI_Goodies(APIAny_FreeMDCLParameterListID, paramHandle);
}

// ---- entry points ----

API_AddonType CheckEnvironment(API_EnvirParams* envir)
{
    const GSResModule own = ACAPI_GetOwnResModule();
    RSGetIndString(&envir->addOnInfo.name, pemtrix::pluginConfig::AddOnStrings, pemtrix::pluginConfig::AddOnNameItem, own);
    RSGetIndString(&envir->addOnInfo.description, pemtrix::pluginConfig::AddOnStrings, pemtrix::pluginConfig::VersionItem, own);
    return APIAddon_Normal;
}

GSErrCode RegisterInterface()
{
    const std::pair<short, short> menus[] = {{kMenuDownloadTextures, 32527}, {kMenuImport, 32528}, {kMenuServices, 32529},
                                             {kMenuSettings, 32530},         {kMenuVerify, 32531}, {kMenuConsent, 32533}};
    GSErrCode err = NoError;
    for (const auto& [menu, prompt] : menus) err = ACAPI_Register_Menu(menu, prompt, MenuCode_UserDef, 0);
    if (err == NoError) {
        err = ACAPI_Register_SupportedService(kDownloadCommand, kCommandVersion);
        if (err == NoError) err = ACAPI_Register_SupportedService(kTriggerCommand, kCommandVersion);
    }
    if (err != NoError) {
        DBPrintf("failed to register menu ");
        return kRegistrationFailed;
    }
    return NoError;
}

namespace {

void ConfigureWindows()
{
    pemtrix::ui::RegisterWebWindows([] { return ACAPI_GetOwnResModule(); }, GS::UniString("https://") + kGeneratorHost);
}

}  // namespace

GSErrCode Initialize()
{
    std::shared_ptr<ConfigurationService> settings;
    try {
        settings = ConfigurationService::get_Instance();
    } catch (const GS::GSException&) {
        // Without a settings folder the add-on cannot work; an exception must not reach the host.
        DBPrintf("failed to read the settings ");
        return APIERR_GENERAL;
    }

    GSErrCode err = NoError;
    for (short menu : {kMenuDownloadTextures, kMenuImport, kMenuServices, kMenuSettings, kMenuVerify, kMenuConsent})
        err = ACAPI_Install_MenuHandler(menu, MenuCommandHandler);
    err = ACAPI_Notify_CatchSelectionChange(SelectionChangeHandler);
    err = ACAPI_Notify_CatchProjectEvent(kNotifyMask, HandlerDocChanges);
    if (err != NoError) {
        DBPrintf("failed to register menu handler ");
        return kRegistrationFailed;
    }

    err = ACAPI_Install_ModulCommandHandler(kDownloadCommand, kCommandVersion, DownloadAndProcessTexture);
    if (err == NoError) err = ACAPI_Install_ModulCommandHandler(kTriggerCommand, kCommandVersion, SurfaceAttributeHandler);

    ConfigureWindows();
    settings->getAvailableLangues();
    TranslateMenu();
    RefreshConsentMark();
    ACAPI_KeepInMemory(true);
    return err;
}

GSErrCode FreeData()
{
    if (authenticationCBserver) authenticationCBserver->StopServer();
    // The connection's destructor stops the relay and joins its thread.
    conn.reset();
    relayStart.reset();
    // Once this returns the host may unmap the module's code, so no thread of the add-on may run
    // it any more: the timer is stopped and joined, and every name lookup thread is joined or,
    // when still waiting for the system's resolver, let go once the module has been kept mapped
    // for it. Should the loader refuse that, the thread may crash the host when it returns: the
    // debug log says why.
    pemtrix::services::GsTimer::DropInstance();
    if (!netlookup::prepare_for_unload().kept_mapped) DBPrintf("failed to keep the add-on loaded for its running name lookups ");
    return NoError;
}
