/*
 * Paints table cells in colours looked up from a text key in the item's data, darker when selected
 * or hovered. The paint method fills the cell itself, then lets the style draw the content with a
 * palette in which normal and selected colours are the same. The hover row is state kept in the
 * delegate: entering a cell sets it and an event filter on the viewport clears it on leaving.
 * Setting it repaints nothing, so both places also update the viewport.
 */
#include "ui/delegates.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTableView>

namespace {

struct KeyColors {
    const char* key;
    const char* background;
    const char* text;
};

const KeyColors kKeyColors[] = {
    {"green", "#D2F2DC", "#0F5132"},
    {"yellow", "#FFF5CD", "#7C2D12"},
    {"red", "#FCE8E8", "#7F1D1D"},
    {"gray", "#EBEBEB", "#374151"},
    {"blue", "#DBEAFE", "#1E3A8A"},
};

// The input is trimmed and lower-cased, so keys in the table must be lower case. An unknown or
// empty key gives null, and the callers then use their own default colour.
const KeyColors* find_key(const QString& key)
{
    const QString k = key.trimmed().toLower();
    for (const KeyColors& entry : kKeyColors) {
        if (k == QLatin1String(entry.key))
            return &entry;
    }
    return nullptr;
}

// Resets the hover row when the mouse leaves the table's viewport.
class HoverLeaveFilter : public QObject {
public:
    // The table is the parent, so the filter is deleted together with it.
    HoverLeaveFilter(QTableView* table, RowTintDelegate* delegate)
        : QObject(table), table_(table), delegate_(delegate)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Leave && table_ && delegate_ && watched == table_->viewport()) {
            delegate_->set_hover_row(-1);
            table_->viewport()->update();
        }
        return false;
    }

private:
    // The delegate may be destroyed before the table, so both are held by pointers that turn null
    // on deletion.
    QPointer<QTableView> table_;
    QPointer<RowTintDelegate> delegate_;
};

} // namespace

RowTintDelegate::RowTintDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void RowTintDelegate::set_hover_row(int row)
{
    hover_row_ = row;
}

QColor RowTintDelegate::background_for_key(const QString& key)
{
    const KeyColors* entry = find_key(key);
    return QColor(entry ? entry->background : "#FFFFFF");
}

QColor RowTintDelegate::text_color_for_key(const QString& key)
{
    const KeyColors* entry = find_key(key);
    return QColor(entry ? entry->text : "#374151");
}

QColor RowTintDelegate::cell_background(const QString& key, bool selected, bool hovered)
{
    // Selection is tested first, so a cell that is both selected and hovered gets the stronger
    // darkening, brightness divided by 1.15 instead of 1.08.
    const QColor base = background_for_key(key);
    if (selected)
        return base.darker(115);
    if (hovered)
        return base.darker(108);
    return base;
}

void RowTintDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // The stored row darkens the whole row; the style flag covers the cell under the mouse even
    // where no hover tracking is installed.
    const bool hovered = (hover_row_ >= 0 && index.row() == hover_row_) || option.state.testFlag(QStyle::State_MouseOver);
    const QString key = index.data(ROLE_BG_KEY).toString();
    const QColor background = cell_background(key, selected, hovered);
    const QColor text = text_color_for_key(key);

    painter->fillRect(option.rect, background);

    QStyleOptionViewItem opt(option);
    // Has to come before the palette changes, because it can set the text colour from the model
    // and would overwrite them.
    initStyleOption(&opt, index);
    // The style picks a group by whether the window is active and the item enabled, so all three
    // are set to keep the colours when the focus moves away.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        opt.palette.setColor(group, QPalette::Base, background);
        opt.palette.setColor(group, QPalette::Highlight, background);
        opt.palette.setColor(group, QPalette::Text, text);
        opt.palette.setColor(group, QPalette::HighlightedText, text);
    }
    // Without this the style could paint its own selection highlight over the fill.
    opt.state &= ~QStyle::State_Selected;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

void install_row_hover_tracking(QTableView* table, RowTintDelegate* delegate)
{
    if (!table || !delegate)
        return;
    // Qt emits the entered signal only while mouse tracking is on.
    table->setMouseTracking(true);
    table->viewport()->setMouseTracking(true);
    QPointer<RowTintDelegate> guard(delegate);
    QObject::connect(table, &QAbstractItemView::entered, delegate, [table, guard](const QModelIndex& index) {
        if (!guard)
            return;
        guard->set_hover_row(index.isValid() ? index.row() : -1);
        table->viewport()->update();
    });
    // Each call adds one more connection and filter, so a table needs a single call.
    table->viewport()->installEventFilter(new HoverLeaveFilter(table, delegate));
}
