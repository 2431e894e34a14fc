#pragma once

#include "ui/delegates.h"

#include <QPointer>
#include <QPersistentModelIndex>
#include <QRect>
#include <QVariant>
#include <QVariantList>

class QAbstractItemModel;
class QTableView;
class QTableWidgetItem;

// Row tinting plus buttons painted in table cells, in the look
// `set_action_button` gives a real button with the same hint and tooltip:
// hover and pressed colours, the tooltip, a pointing-hand cursor. Painting
// instead of one widget per cell keeps tables of a thousand rows quick to fill.
// Each cell lists its own buttons: its ROLE_BUTTONS data holds a list of
// button maps (empty or missing: a plain cell). The buttons of a cell sit
// side by side, centred, `spacing` px apart.
//
// A button map: "hint" (QString), "tooltip" (QString), and optionally
// "enabled" (bool; default: not enabled when the tooltip says the action is
// unavailable, as `set_action_button` does) and "tint" (a ButtonTint: fixed
// colours instead of the look the tooltip chooses), and "label" (bool: the
// hint is a word painted as the button's text, never swapped for an icon;
// the delegate's button width must hold it). A map with "spacer" true
// keeps a button's place empty: nothing is painted there and nothing reacts.
//
// A button acts once per press and release of the left mouse button on the
// same button of the same record. The record is what the cell gives under
// ROLE_RECORD_ID (the row's id), so a table rebuilt under the mouse never
// hands the release to another record; a rebuild of the model between press
// and release cancels the press, and a double-click event never counts as a
// press (a quick second click would otherwise act again on whatever row the
// first click's rebuild moved under the mouse).
//
// A cell may also carry a background of its own (ROLE_CELL_BACKGROUND, and
// ROLE_CELL_HOVER_BACKGROUND while its row is the hover row), and a text cell
// with Qt::ForegroundRole keeps that text colour inside a tinted row.
class ActionCellDelegate : public RowTintDelegate {
    Q_OBJECT
public:
    static constexpr int ROLE_BUTTONS = Qt::UserRole + 30;
    static constexpr int ROLE_CELL_BACKGROUND = Qt::UserRole + 31;
    static constexpr int ROLE_CELL_HOVER_BACKGROUND = Qt::UserRole + 32;
    // The id of the record a row shows (on every cell with buttons).
    static constexpr int ROLE_RECORD_ID = Qt::UserRole + 33;

    explicit ActionCellDelegate(QObject* parent = nullptr, int button_width = 26, int button_height = 24,
                                   int spacing = 3);

    // Mouse tracking and the hover look on the table's viewport.
    void attach(QTableView* table);

    // The button map list helper: {"hint", "tooltip"} (+ "enabled" when given).
    static QVariantMap button(const QString& hint, const QString& tooltip);
    static QVariantMap button(const QString& hint, const QString& tooltip, bool enabled);
    // A button that shows `text` as its caption.
    static QVariantMap text_button(const QString& text, const QString& tooltip, bool enabled);
    // A button in fixed colours (see ButtonTint).
    static QVariantMap tinted_button(const QString& hint, const QString& tooltip, int tint, bool enabled = true);
    static bool button_enabled(const QVariantMap& button);
    // An empty place of a button's size.
    static QVariantMap spacer();
    static bool is_spacer(const QVariantMap& button);
    // What a screen reader says of a cell with these buttons: their tooltips.
    static QString accessible_name(const QVariantList& buttons);
    // Gives an item its buttons (ROLE_BUTTONS) and their accessible name.
    static void set_buttons(QTableWidgetItem* item, const QVariantList& buttons);

    // The button maps of a cell (ROLE_BUTTONS; empty: a plain cell).
    QVariantList buttons_of(const QModelIndex& index) const;
    // The record a cell belongs to (ROLE_RECORD_ID).
    QVariant record_of(const QModelIndex& index) const;

    // The rectangle of button `i` of `count` in `cell`.
    QRect button_rect(const QRect& cell, int count, int i) const;
    // The button under `pos` in the cell of `index`, or -1.
    int button_at(const QModelIndex& index, const QRect& cell, const QPoint& pos) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Forget pressed and hovered buttons (call before the model is rebuilt).
    void reset_button_state();

signals:
    // An enabled button was clicked (pressed and released on it).
    void button_clicked(int row, int column, int button);

private:
    void set_hovered(const QPersistentModelIndex& index, int button);
    void cancel_press();
    // Cancels a press whenever `model` rebuilds or moves its rows.
    void watch(QAbstractItemModel* model);

    int w_;
    int h_;
    int spacing_;
    QTableView* table_ = nullptr;
    // The table's viewport, kept apart from the table: it is destroyed (and
    // still sends events) while the table is half-way through its own destructor.
    QPointer<QWidget> viewport_;
    QPointer<QAbstractItemModel> watched_;
    QPersistentModelIndex hovered_index_;
    int hovered_button_ = -1;
    QPersistentModelIndex pressed_index_;
    int pressed_button_ = -1;
    QVariant pressed_record_;
    // The viewport's last button press came as a double-click: until the next
    // plain press nothing counts as a press.
    bool in_double_click_ = false;
};
