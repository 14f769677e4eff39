// The page script object "ACAPI": the twelve functions through which the service's pages in the
// web windows reach the add-on (version, their window's title, size and closing, the language,
// the data-sharing decision, links, imports, the update check and the last import's result).
// The host calls them on its main thread.
#pragma once

#include "DG/JS.hpp"
#include "GSRoot/Ref.hpp"
#include "GSRoot/UniString.hpp"
#include "registry/IBrowserWindow.hpp"

namespace pemtrix::controllers {

class BrowserCallbacksJS {
public:
    BrowserCallbacksJS() = delete;

    // A new object "ACAPI" with the functions, in this order: getVersionInfo, setWindowTitle,
    // resize, close, getCurrentLanguage, setLanguage, consent_accept, consent_reject,
    // consent_view, import, update, getMessage. "getVersionInfo" answers `versionInfo`; the
    // window functions act on `window`, which the object does not own and which must outlive
    // it (the window owns the browser control that holds the object). The caller takes the
    // object into a counted reference.
    //
    // No exception leaves a function: the host's general exception, and any other, ends the call
    // with the report "failed\n <message>" and undefined to the page; what the action did before
    // stays done.
    //
    // "consent_view" hands the system opener, in the host's default code page, only an absolute
    // "http" or "https" address with a host free of blank and invisible characters (joiners and
    // every other default-ignorable code point included), or a "mailto" address, whose text holds
    // no control character and no lone surrogate (IsAddressForThePage, on its UTF-8 form), and
    // only when that code page holds every character of it unchanged; for anything else (a local
    // path, a "file", "smb" or "javascript" address) it starts no process. It answers undefined
    // either way.
    static DG::JSObject* GenerateCBObject(const GS::UniString& versionInfo, pemtrix::kwWebEngine::IBrowserWindow* window);

    // The text of a string value; the empty text for a value of any other type, for something
    // that is not a plain value, and for none.
    static GS::UniString GetStringFromJavaScriptVariable(GS::Ref<DG::JSBase, GS::Counter> value);

    template <typename T>
    static GS::Ref<DG::JSBase, GS::Counter> ConvertToJavaScriptVariable(const T& value);
};

template <>
GS::Ref<DG::JSBase, GS::Counter> BrowserCallbacksJS::ConvertToJavaScriptVariable<bool>(const bool& value);

}  // namespace pemtrix::controllers
