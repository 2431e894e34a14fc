#pragma once

#include "ui/delegates.h"

#include <QPersistentModelIndex>
#include <QPointer>

class QTableView;

// Row tint plus action buttons painted in every cell that asks for them: the
// cell's ROLE_BUTTON_TOOLTIP holds the tooltip (a QStringList for several
// buttons side by side), ROLE_BUTTON_HINT the hints (the icon follows the
// action button rules), ROLE_BUTTON_TINT the colours (ButtonTint values).
// A cell may also ask for a background of its own (ROLE_CELL_BACKGROUND, and
// ROLE_CELL_HOVER_BACKGROUND while the mouse is over its row). Each button
// shows its tooltip, a pointing hand, its hover colour, and a click on it
// emits button_clicked. Painted instead of real buttons, a table of
// thousands of rows fills in milliseconds.
class CellButtonDelegate : public RowTintDelegate {
    Q_OBJECT
public:
    static constexpr int ROLE_BUTTON_TOOLTIP = Qt::UserRole + 21;
    static constexpr int ROLE_BUTTON_HINT = Qt::UserRole + 22;
    static constexpr int ROLE_BUTTON_TINT = Qt::UserRole + 23;
    static constexpr int ROLE_CELL_BACKGROUND = Qt::UserRole + 24;
    static constexpr int ROLE_CELL_HOVER_BACKGROUND = Qt::UserRole + 25;

    explicit CellButtonDelegate(QObject* parent = nullptr, int button_width = 26, int button_height = 20,
                                int button_spacing = 4);

    // Watches the table's viewport for hover, cursor and leaving.
    void attach(QTableView* table);

    static bool has_button(const QModelIndex& index);
    static int button_count(const QModelIndex& index);
    // The rectangle of button `which` of a cell, the buttons centred as a row.
    QRect button_rect(const QRect& cell, int count, int which) const;
    QRect button_rect(const QRect& cell) const { return button_rect(cell, 1, 0); }
    // The button of `index` under `pos` (viewport coordinates), or -1.
    int button_at(const QModelIndex& index, const QRect& cell, const QPoint& pos) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Forgets hover and press marks (the table is rebuilt).
    void reset_button_state();

signals:
    // `which` counts the buttons of the cell from the left, from 0.
    void button_clicked(const QModelIndex& index, int which);

private:
    void set_hovered_button(const QPersistentModelIndex& index, int which);

    int button_width_;
    int button_height_;
    int button_spacing_;
    QPointer<QTableView> table_;
    QPersistentModelIndex hovered_button_;
    int hovered_which_ = -1;
    QPersistentModelIndex pressed_button_;
    int pressed_which_ = -1;
};
