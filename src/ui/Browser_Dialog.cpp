/*
 * Runs the modal web window. The constructor makes the dialog observe its own panel and, when the
 * button is shown, that button too. InitBrowserControl stores the size and loads the page before
 * ShowIt enters the modal loop, and PanelOpened then applies the stored size to the client area,
 * control and button. A page's GoResize sizes at once, PanelResizing follows the user's drags, and
 * a button click or HideIt posts the accept close request.
 */
#include "ui/Browser_Dialog.hpp"

#include "ui/BrowserWindowLayout.hpp"

namespace pemtrix::ui {

namespace layout = pemtrix::kwWebEngine::layout;

namespace {

constexpr short BrowserItem = 1;
constexpr short ButtonItem = 2;

}  // namespace

BrowserDialog::BrowserDialog(long long resourceModule, short resourceId, long long iconModule, bool showCloseButton)
    : DG::ModalDialog(resourceModule, resourceId, iconModule),
      IBrowserWindow(false),
      DG::PanelObserver(),
      DG::ButtonItemObserver(),
      button(*this, ButtonItem),
      browser(*this, BrowserItem),
      showCloseButton(showCloseButton),
      resourceModule(resourceModule)
{
    // The destructor detaches in the reverse order and checks the same showCloseButton flag, so
    // the button is detached only when it was attached.
    Attach(*this);
    if (showCloseButton)
        button.Attach(*this);
    else
        button.SetVisibility(false);
}

BrowserDialog::~BrowserDialog()
{
    if (showCloseButton) button.Detach(*this);
    Detach(*this);
}

void BrowserDialog::RegisterACAPIJavaScriptObject()
{
    layout::RegisterScriptObject(browser, resourceModule, this);
}

void BrowserDialog::NotifySelectionChanged() {}

void BrowserDialog::InitBrowserControl(const GS::UniString& url, short newWidth, short newHeight, const GS::UniString& title)
{
    if (urlChangeHandler) browser.SetURLChangeHandler(urlChangeHandler);
    SetTitle(title);
    width = layout::NotNegative(newWidth);
    height = layout::NotNegative(newHeight);
    // Only the minimum is set here; the client size itself waits for PanelOpened, which reads the
    // stored width and height.
    SetMinClientSize(width, height);
    browser.LoadURL(url);
    RegisterACAPIJavaScriptObject();
}

void BrowserDialog::GoResize(short newWidth, short newHeight)
{
    // No room is left for the button here, shown or not.
    width = layout::NotNegative(newWidth);
    height = layout::NotNegative(newHeight);
    layout::ApplyClientSize(*this, browser, width, height);
}

void BrowserDialog::Reload(const GS::UniString& url, const GS::UniString* suffix)
{
    browser.LoadURL(layout::WithSuffix(url, suffix));
    browser.Reload();
    RegisterACAPIJavaScriptObject();
}

void BrowserDialog::SetTitle(const GS::UniString& title)
{
    DG::ModalDialog::SetTitle(title);
}

void BrowserDialog::ClearCache()
{
    browser.DeleteAllCookies();
}

void BrowserDialog::ExecuteJs(const GS::UniString& script)
{
    browser.ExecuteJS(script);
}

bool BrowserDialog::IsVisible()
{
    return isVisible;
}

bool BrowserDialog::ShowIt()
{
    // Cleared however the loop ends: a page's call may throw out of it.
    struct Showing {
        bool& flag;
        explicit Showing(bool& f) : flag(f) { flag = true; }
        ~Showing() { flag = false; }
    } showing(isVisible);
    Invoke();
    return true;
}

bool BrowserDialog::HideIt()
{
    PostCloseRequest(Accept);
    return true;
}

void BrowserDialog::PanelOpened(const DG::PanelOpenEvent&)
{
    SetClientSize(width, height, TopLeft, false);
    if (showCloseButton) {
        browser.SetSize(layout::Inner(width, layout::BrowserMargin), layout::Inner(height, layout::BrowserMarginAboveButton));
        // With the button, a 400 by 300 client gives a 396 by 274 control and puts the button at
        // (290, 280).
        button.SetPosition(static_cast<short>(width - layout::ButtonFromRight), static_cast<short>(height - layout::ButtonFromBottom));
    } else {
        browser.SetSize(layout::Inner(width, layout::BrowserMargin), layout::Inner(height, layout::BrowserMargin));
    }
}

void BrowserDialog::PanelResizing(const DG::PanelResizeEvent& event)
{
    // Both items take the same change, so the control grows with the window while the button keeps
    // its distance from the bottom right corner.
    browser.Resize(event.GetHorizontalChange(), event.GetVerticalChange());
    button.Move(event.GetHorizontalChange(), event.GetVerticalChange());
}

void BrowserDialog::ButtonClicked(const DG::ButtonClickEvent& event)
{
    // Only clicks whose source is item 2 close the dialog; an event without a source is ignored.
    if (event.GetSource() != nullptr && event.GetSource()->GetId() == ButtonItem) PostCloseRequest(Accept);
}

}  // namespace pemtrix::ui
