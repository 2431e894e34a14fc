#pragma once

#include "ui/delegates.h"

#include <QPersistentModelIndex>
#include <QPointer>

class QTableView;

// Row tint plus an action button painted in every cell that asks for one:
// the cell's ROLE_BUTTON_TOOLTIP holds the tooltip, ROLE_BUTTON_HINT the
// hint (the icon follows the action button rules), ROLE_BUTTON_TINT the
// colour (a ButtonTint). The button shows its tooltip, a pointing hand, its
// hover colour, and a click on it emits button_clicked. Painted instead of
// real buttons, a table of thousands of rows fills in milliseconds.
class CellButtonDelegate : public RowTintDelegate {
    Q_OBJECT
public:
    static constexpr int ROLE_BUTTON_TOOLTIP = Qt::UserRole + 21;
    static constexpr int ROLE_BUTTON_HINT = Qt::UserRole + 22;
    static constexpr int ROLE_BUTTON_TINT = Qt::UserRole + 23;

    explicit CellButtonDelegate(QObject* parent = nullptr, int button_width = 26, int button_height = 20);

    // Watches the table's viewport for hover, cursor and leaving.
    void attach(QTableView* table);

    // The button's rectangle, centred in a cell rectangle.
    QRect button_rect(const QRect& cell) const;
    static bool has_button(const QModelIndex& index);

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
    void button_clicked(const QModelIndex& index);

private:
    void set_hovered_button(const QPersistentModelIndex& index);

    int button_width_;
    int button_height_;
    QPointer<QTableView> table_;
    QPersistentModelIndex hovered_button_;
    QPersistentModelIndex pressed_button_;
};
