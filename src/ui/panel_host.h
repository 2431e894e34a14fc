#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class QWidget;

// A detail panel made ready for the right panel, with the title shown above it.
struct PanelSpec {
    QWidget* widget = nullptr; // null: nothing to show (the record is gone)
    QString title;
};

// Builds a detail panel as a child of `parent`, the window's panel area (a
// panel made elsewhere and moved there is styled a second time, all of its
// widgets). The window calls it only after the panel it shows has been
// flushed (or has refused to go), so what the builder reads from the store is
// what the user last typed.
using PanelBuilder = std::function<PanelSpec(QWidget* parent)>;

// The page's only way to show a detail panel: open_right_panel(builder).
// The builder runs inside the call, or never when the shown panel refuses.
using OpenPanelFn = std::function<void(const PanelBuilder&)>;

// What a detail panel may offer the window that hosts it. The window asks
// before it removes the panel (another panel, close, page switch) and flushes
// a change still waiting on the panel's debounce timer before the panel is
// removed, before a new panel reads anything, or before the window closes.
// The stored record a detail panel shows.
struct PanelRecord {
    enum Kind { Client, Project, VoiceActor };
    Kind kind = Client;
    qint64 id = 0;
};

class RightPanelProtocol {
public:
    virtual ~RightPanelProtocol() = default;
    // The record shown, once it is stored; the window opens it afresh when
    // the records change under the panel (an undo).
    virtual std::optional<PanelRecord> shown_record() const { return std::nullopt; }
    // false cancels the removal; the panel tells the user why.
    virtual bool can_close_panel() { return true; }
    // Writes at once what the panel's debounce timer would write later.
    virtual void flush_pending() {}
};
