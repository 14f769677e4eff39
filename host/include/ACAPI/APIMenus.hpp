// Menus of an add-on: registering a menu from the add-on's menu and prompt string resources,
// installing its handler, and reading or changing the text and flags of one of its items through
// ACAPI_Interface. Every call here belongs to the main thread.
#pragma once

#include "ACAPI/APITypes.hpp"
#include "GSRoot/UniString.hpp"

// Where the host puts a registered menu; the stand-in keeps the code and does not place menus.
using APIMenuCodeID = Int32;
constexpr APIMenuCodeID MenuCode_UserDef = 0;

// One item of a registered menu: the menu's string resource id and the item's index, from 1.
// Callers start from an all-zero record.
struct API_MenuItemRef {
    short menuResID;
    Int32 itemIndex;
    Int32 reserved[2];
};

struct API_MenuParams {
    API_MenuItemRef menuItemRef;
};

using APIMenuCommandProc = GSErrCode(const API_MenuParams* menuParams);

// Registers the menu of string resource `menuStrResID` with the prompts of `promptStrResID`, both
// from the add-on's own resource module; the items start with the resource's texts and no flags.
// Fails with APIERR_BADID when the module has no such menu resource.
GSErrCode ACAPI_Register_Menu(short menuStrResID, short promptStrResID, APIMenuCodeID menuPosCode, Int32 menuFlags);

// Makes `handlerProc` the handler of a registered menu; a later call replaces it. APIERR_BADID
// for a menu that was not registered.
GSErrCode ACAPI_Install_MenuHandler(short menuStrResID, APIMenuCommandProc* handlerProc);

// Flags of a menu item.
constexpr Int32 API_MenuItemDisabled = 0x1;
constexpr Int32 API_MenuItemChecked = 0x2;

using API_InterfaceID = GSType;

// par1 const API_MenuItemRef*; par2 const char*: the new text as bytes in the default code page,
// or null; par3 const GS::UniString*: the new text, used when par2 is null.
constexpr API_InterfaceID APIIo_SetMenuItemTextID = FourCC("SMIT");
// par1 const API_MenuItemRef*; par2 Int32*: receives the item's flags.
constexpr API_InterfaceID APIIo_GetMenuItemFlagsID = FourCC("GMIF");
// par1 const API_MenuItemRef*; par2 Int32*: the item's new flags.
constexpr API_InterfaceID APIIo_SetMenuItemFlagsID = FourCC("SMIF");

// Runs one interface request on an item of one of the add-on's registered menus: APIERR_BADID
// for an unknown menu, APIERR_BADINDEX for an item it does not have, APIERR_NOTSUPPORTED for
// other codes. Every request passes the fault point "ACAPI_Interface/<code>".
GSErrCode ACAPI_Interface(API_InterfaceID code, void* par1 = nullptr, void* par2 = nullptr, void* par3 = nullptr);
