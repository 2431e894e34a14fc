#pragma once

#include <QString>

#include <functional>

class QWidget;

// The page's only way to show a detail panel: open_right_panel(widget, title).
using OpenPanelFn = std::function<void(QWidget*, const QString&)>;

// What a detail panel may offer the window that hosts it. The window asks
// before it removes the panel (another panel, close, page switch) and flushes
// a change still waiting on the panel's debounce timer before the panel is
// removed or the window closes.
class RightPanelProtocol {
public:
    virtual ~RightPanelProtocol() = default;
    // false cancels the removal; the panel tells the user why.
    virtual bool can_close_panel() { return true; }
    // Writes at once what the panel's debounce timer would write later.
    virtual void flush_pending() {}
};
