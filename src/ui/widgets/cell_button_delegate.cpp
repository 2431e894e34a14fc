/*
 * Paints buttons into table cells from model data and turns mouse events on them into
 * button_clicked signals. The tooltip role decides how many buttons a cell has; hints and tints
 * are matched to them by position. Painting, hit tests and tooltips all take their geometry from
 * button_rect, so a button reacts exactly where it is drawn. Hover needs attach first: it routes
 * the viewport's mouse moves through eventFilter to set_hovered_button, which repaints. Clicks
 * come through editorEvent, which pairs a press with a release on the same button.
 */
#include "ui/widgets/cell_button_delegate.h"

#include "ui/action_buttons.h"
#include "ui/widgets/tinted_action_button.h"

#include <QFileInfo>
#include <QHash>
#include <QHelpEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTableView>
#include <QToolTip>

namespace {

QIcon cached_icon(const QString& path)
{
    static QHash<QString, QIcon> cache;
    auto it = cache.constFind(path);
    // A path with no file is cached too, as a null icon, so the disk is asked once per path; a
    // file that appears later is not noticed while the program runs. paint draws the hint as text
    // for a null icon.
    if (it == cache.constEnd())
        it = cache.insert(path, QFileInfo::exists(path) ? QIcon(path) : QIcon());
    return it.value();
}

// One entry of a role that holds one value or a list of them.
QVariant entry(const QVariant& value, int which)
{
    // A list shorter than the number of buttons yields an empty entry rather than failing. A
    // single value belongs to button 0 alone: with two tooltips and one plain hint, the second
    // button has an empty hint.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().value(which);
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList().value(which);
    return which == 0 ? value : QVariant();
}

} // namespace

CellButtonDelegate::CellButtonDelegate(QObject* parent, int button_width, int button_height, int button_spacing)
    : RowTintDelegate(parent), button_width_(button_width), button_height_(button_height),
      button_spacing_(button_spacing)
{
}

void CellButtonDelegate::attach(QTableView* table)
{
    table_ = table;
    // Without tracking, Qt sends mouse moves only while a button is held down, and hovering would
    // go unseen. The filter sits on the viewport because that widget, not the table, receives the
    // mouse events.
    table->setMouseTracking(true);
    table->viewport()->setMouseTracking(true);
    table->viewport()->installEventFilter(this);
}

bool CellButtonDelegate::has_button(const QModelIndex& index)
{
    // Only asks whether the tooltip role is set: an empty list passes here, while button_count
    // gives 0 for it.
    return index.isValid() && index.data(ROLE_BUTTON_TOOLTIP).isValid();
}

int CellButtonDelegate::button_count(const QModelIndex& index)
{
    if (!index.isValid())
        return 0;
    const QVariant tooltips = index.data(ROLE_BUTTON_TOOLTIP);
    if (!tooltips.isValid())
        return 0;
    if (tooltips.typeId() == QMetaType::QStringList)
        return int(tooltips.toStringList().size());
    if (tooltips.typeId() == QMetaType::QVariantList)
        return int(tooltips.toList().size());
    return 1;
}

QRect CellButtonDelegate::button_rect(const QRect& cell, int count, int which) const
{
    const int w = std::min(button_width_, cell.width());
    const int h = std::min(button_height_, cell.height());
    // The buttons are centred as one group. Two buttons 26 wide and 3 apart take 55 px; in a cell
    // 100 wide at x = 0 the group starts at 22, so the buttons lie at 22 and 51.
    const int total = count * w + std::max(0, count - 1) * button_spacing_;
    const int left = cell.x() + (cell.width() - total) / 2;
    return QRect(left + which * (w + button_spacing_), cell.y() + (cell.height() - h) / 2, w, h);
}

int CellButtonDelegate::button_at(const QModelIndex& index, const QRect& cell, const QPoint& pos) const
{
    // An invalid index has no buttons and gives -1, which eventFilter relies on over the empty
    // part of the table. The gap between two buttons gives -1 as well.
    const int count = button_count(index);
    for (int which = 0; which < count; ++which) {
        if (button_rect(cell, count, which).contains(pos))
            return which;
    }
    return -1;
}

void CellButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool row_hovered = hover_row() >= 0 && index.row() == hover_row();
    // The two roles do not stand in for each other: a cell that sets only the normal background
    // gets the row's usual look while its row is hovered.
    const QVariant cell_background_role =
        index.data(row_hovered ? ROLE_CELL_HOVER_BACKGROUND : ROLE_CELL_BACKGROUND);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const int count = button_count(index);

    // A background of the cell's own replaces the row tint and the selection colour alike.
    if (cell_background_role.isValid()) {
        painter->fillRect(option.rect, cell_background_role.value<QColor>());
    } else if (count == 0) {
        // Text cells are drawn here directly: the row's tint, the key's text
        // colour (or the cell's own), the text elided to the cell. Much
        // cheaper than a styled item per cell on long tables.
        const QString key = index.data(ROLE_BG_KEY).toString();
        const bool hovered = row_hovered || option.state.testFlag(QStyle::State_MouseOver);
        painter->fillRect(option.rect, cell_background(key, selected, hovered));
        QStyleOptionViewItem opt(option);
        // Fills the copy with the model's text, font and alignment; the option passed in is const
        // and does not carry the cell's text yet.
        initStyleOption(&opt, index);
        if (opt.text.isEmpty())
            return;
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(foreground.isValid() ? foreground.value<QColor>() : text_color_for_key(key));
        // The text is elided to the same inset width it is drawn in: 92 px in a cell 100 wide.
        const QRect text_rect = option.rect.adjusted(4, 0, -4, 0);
        painter->drawText(text_rect, int(opt.displayAlignment),
                          opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, text_rect.width()));
        painter->restore();
        return;
    } else {
        RowTintDelegate::paint(painter, option, index);
    }
    if (count == 0)
        return;

    const QVariant tooltips = index.data(ROLE_BUTTON_TOOLTIP);
    const QVariant hints = index.data(ROLE_BUTTON_HINT);
    const QVariant tints = index.data(ROLE_BUTTON_TINT);
    // The validity test comes first because two invalid indexes compare equal.
    const bool cell_hovered = hovered_button_.isValid() && hovered_button_ == QPersistentModelIndex(index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    for (int which = 0; which < count; ++which) {
        const QString tooltip = entry(tooltips, which).toString();
        const QString hint = entry(hints, which).toString();
        const TintColors colors = tint_colors(ButtonTint(entry(tints, which).toInt()));
        const QString key = _icon_key(hint, tooltip);
        const QRect rect = button_rect(option.rect, count, which);
        QPainterPath path;
        // The half-pixel inset centres the 1 px border on whole pixels, so it stays sharp under
        // antialiasing and inside the button's rectangle.
        path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter->fillPath(path, cell_hovered && hovered_which_ == which ? colors.hover : colors.background);
        painter->setPen(QPen(colors.border, 1));
        painter->drawPath(path);

        const QIcon icon = cached_icon(_icon_file_path(key, _is_danger(key, tooltip)));
        if (!icon.isNull()) {
            // The icon is a square centred in the button, at least 1 px clear of its top and
            // bottom: a side of 16 in a 26 by 24 button starts 5 px in and 4 px down.
            const int side = std::min(ICON_SIZE - 2, rect.height() - 2);
            const QRect icon_rect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side,
                                  side);
            icon.paint(painter, icon_rect, Qt::AlignCenter);
        } else {
            painter->setPen(colors.text);
            painter->drawText(rect, Qt::AlignCenter, hint);
        }
    }
    painter->restore();
}

QSize CellButtonDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int count = button_count(index);
    if (count == 0)
        return RowTintDelegate::sizeHint(option, index);
    // The extra 8 px leave 4 on each side of the centred group: two buttons 26 wide and 3 apart
    // ask for 63.
    return QSize(count * button_width_ + (count - 1) * button_spacing_ + 8, button_height_);
}

bool CellButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return RowTintDelegate::editorEvent(event, model, option, index);
        const int which = button_at(index, option.rect, mouse->position().toPoint());
        if (type != QEvent::MouseButtonRelease) {
            if (which >= 0) {
                // A persistent index follows its row when the model inserts or removes rows above
                // it, so the release is still compared with the cell that was pressed.
                pressed_button_ = QPersistentModelIndex(index);
                pressed_which_ = which;
                return true;
            }
        } else {
            // Worked out before the press is cleared below. The press is cleared before the signal
            // goes out, so a slot that rebuilds the table or handles further events finds no press
            // pending, and a release on another button uses the press up.
            const bool was_pressed = pressed_button_.isValid() && pressed_button_ == QPersistentModelIndex(index) &&
                                     pressed_which_ == which;
            pressed_button_ = QPersistentModelIndex();
            pressed_which_ = -1;
            if (which >= 0 && was_pressed) {
                emit button_clicked(index, which);
                return true;
            }
        }
    }
    return RowTintDelegate::editorEvent(event, model, option, index);
}

bool CellButtonDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event && event->type() == QEvent::ToolTip && has_button(index)) {
        const int which = button_at(index, option.rect, event->pos());
        if (which >= 0) {
            QToolTip::showText(event->globalPos(), entry(index.data(ROLE_BUTTON_TOOLTIP), which).toString(), view,
                               button_rect(option.rect, button_count(index), which));
        } else {
            // Between buttons a tooltip still on screen would describe the wrong place. Returning
            // true also keeps the base class from handling the request for a cell with buttons.
            QToolTip::hideText();
        }
        return true;
    }
    return RowTintDelegate::helpEvent(event, view, option, index);
}

void CellButtonDelegate::set_hovered_button(const QPersistentModelIndex& index, int which)
{
    // Runs on every mouse move, so an unchanged hover ends here without a repaint.
    if (hovered_button_ == index && hovered_which_ == which)
        return;
    hovered_button_ = index;
    hovered_which_ = which;
    if (table_) {
        table_->viewport()->setCursor(index.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // The whole viewport is repainted because two cells can change at once: the one the mouse
        // left and the one it entered.
        table_->viewport()->update();
    }
}

bool CellButtonDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (table_ && watched == table_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex index = table_->indexAt(pos);
            const int which = button_at(index, table_->visualRect(index), pos);
            if (which >= 0)
                set_hovered_button(QPersistentModelIndex(index), which);
            else
                set_hovered_button(QPersistentModelIndex(), -1);
        } else if (event->type() == QEvent::Leave) {
            // No more moves arrive once the mouse is outside, so without this the last button
            // would keep its hover colour.
            set_hovered_button(QPersistentModelIndex(), -1);
        }
    }
    return RowTintDelegate::eventFilter(watched, event);
}

void CellButtonDelegate::reset_button_state()
{
    // With the press forgotten, a release that follows emits nothing until a button is pressed
    // anew.
    hovered_button_ = QPersistentModelIndex();
    hovered_which_ = -1;
    pressed_button_ = QPersistentModelIndex();
    pressed_which_ = -1;
}
