// The host's window items: a numbered item of a window resource with its place and size in the
// window's client area, and the push button with its click observer.
#pragma once

#include "DG/Panel.hpp"

namespace DG {

// Item `itemId` (counted from 1) of the panel's resource. The panel must outlive the item.
class Item {
public:
    Item(const Panel& panel, short itemId);
    virtual ~Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    short GetId() const { return itemId; }
    int GetPanelHostId() const { return panelId; }

    void SetSize(short width, short height);
    // Grows the item by the changes (negative: shrinks); it never becomes smaller than 0 x 0.
    void Resize(short horizontalChange, short verticalChange);
    void SetPosition(short x, short y);
    void Move(short horizontalChange, short verticalChange);
    short GetX() const;
    short GetY() const;
    short GetWidth() const;
    short GetHeight() const;

    void SetVisibility(bool visible);
    bool IsVisible() const;

protected:
    // Checked when an item of another kind is made from this resource item.
    enum class ExpectedKind { Any, Button, Browser };
    Item(const Panel& panel, short itemId, ExpectedKind kind);

private:
    int panelId = 0;
    short itemId = 0;
};

class Button;

struct ButtonClickEvent {
    Button* source = nullptr;
    Button* GetSource() const { return source; }
};

class ButtonItemObserver {
public:
    virtual ~ButtonItemObserver() = default;
    virtual void ButtonClicked(const ButtonClickEvent&) {}
};

class Button : public Item {
public:
    Button(const Panel& panel, short itemId);
    ~Button() override;

    // A click reaches the attached observers only while the button is visible.
    void Attach(ButtonItemObserver& observer);
    void Detach(ButtonItemObserver& observer);
};

}  // namespace DG
