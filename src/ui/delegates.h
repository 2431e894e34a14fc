#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QTableView;

// Colours whole table rows by the colour key each item carries under
// ROLE_BG_KEY, darkens the row under the mouse and the selected cells.
class RowTintDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int ROLE_BG_KEY = Qt::UserRole + 11;

    explicit RowTintDelegate(QObject* parent = nullptr);

    // The row under the mouse; -1 when none.
    void set_hover_row(int row);
    int hover_row() const { return hover_row_; }

    // Colours of a key ("green", "yellow", "red", "gray", "blue"; anything
    // else paints white), compared in lower case.
    static QColor background_for_key(const QString& key);
    static QColor text_color_for_key(const QString& key);

    // The background a cell gets: the key's colour, darkened for a selected
    // cell (115) or else for a hovered one (108).
    static QColor cell_background(const QString& key, bool selected, bool hovered);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int hover_row_ = -1;
};

// Row hover tracking for a table that uses `delegate`: mouse tracking on, the
// entered cell's row becomes the hover row (and the viewport repaints), and
// leaving the viewport resets the hover row to -1.
void install_row_hover_tracking(QTableView* table, RowTintDelegate* delegate);
