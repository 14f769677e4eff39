// The add-on's face towards the host: the four entry points (declared in ACAPI/APIAddOn.hpp),
// the menu, project-event and selection handlers, the relay tasks that open the generator and
// services pages in the user's browser, and the two add-on commands that carry work from the
// relay and timer threads to the main thread: PX01 imports a package address, PX02 runs one
// building-material scan and releases the timer.
#pragma once

#include <functional>

#include "ACAPI/APIAddOn.hpp"
#include "ACAPI/APICommands.hpp"
#include "ACAPI/APIGuid.hpp"
#include "ACAPI/APIMenus.hpp"
#include "ACAPI/APINotify.hpp"
#include "GSRoot/GSRoot.hpp"

// The add-on's own module id; the resource file's [mdid] block holds the same two numbers.
constexpr API_ModulID kOwnModuleId{0x4B52, 0x5442};
constexpr GSType kDownloadCommand = FourCC("PX01");
constexpr GSType kTriggerCommand = FourCC("PX02");
constexpr Int32 kCommandVersion = 1;

// Menus and their prompts, by string resource id.
constexpr short kMenuDownloadTextures = 32501;
constexpr short kMenuImport = 32502;
constexpr short kMenuServices = 32503;
constexpr short kMenuSettings = 32504;
constexpr short kMenuVerify = 32505;
constexpr short kMenuConsent = 32512;

// The texture-generator web service whose pages the web windows show.
constexpr const char* kGeneratorHost = "generator.example.com";

// Handlers that Initialize installs; each returns 0.
GSErrCode MenuCommandHandler(const API_MenuParams* menuParams);
GSErrCode HandlerDocChanges(API_NotifyEventID notifID, Int32 param);
GSErrCode SelectionChangeHandler(const API_Neig* selElemNeig);

// Sets the six menu texts and the titles of the open web windows from the current language
// entry. A text the entry lacks (or a missing entry) leaves the text as it was.
void TranslateMenu();
void TranslateMenuItem(short menuResID, short itemIndex, const GS::UniString& text);
void CheckUncheckMenuItem(short menuResID, short itemIndex, bool checked);

// A relay task: given the relay id, opens a page that sends its texture back through the relay.
using RelayTask = std::function<void(API_Guid)>;

// Main thread. Runs the task with the relay id: at once when the relay connection has one;
// otherwise starts the surface timer and the relay connection (once per connection) and the task
// runs on the relay thread as soon as the relay has sent its id. While a connection still waits
// for its id, a later task takes the earlier one's place; a connection that ended before it got
// an id is replaced by a new one. Without a relay host in the settings nothing starts.
void StartWebsocketIfNeededAndRunTaskWithRelayId(RelayTask task);

// The browser addresses of the two tasks; no value when the settings lack the page address or
// the relay address, since such a page could not send its texture back.
GS::Optional<GS::UniString> GeneratorAddress(const API_Guid& relayId, const GS::Optional<API_Guid>& projectId);
GS::Optional<GS::UniString> ServicesAddress(const API_Guid& relayId, const GS::Optional<API_Guid>& projectId);

// Relay thread: posts PX01 with the address; true when the command was queued.
bool RelayMessageHandler(const GS::UniString& address);

// The command handlers and the completion callback of every post.
GSErrCode DownloadAndProcessTexture(GSHandle paramHandle, GSPtr resultData, bool silentMode);
GSErrCode SurfaceAttributeHandler(GSHandle paramHandle, GSPtr resultData, bool silentMode);
void GenericCommandCallBackProc(GSHandle* paramHandle, GSPtr resultData, GSErrCode returnCode);
