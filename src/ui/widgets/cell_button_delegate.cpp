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
    if (it == cache.constEnd())
        it = cache.insert(path, QFileInfo::exists(path) ? QIcon(path) : QIcon());
    return it.value();
}

} // namespace

CellButtonDelegate::CellButtonDelegate(QObject* parent, int button_width, int button_height)
    : RowTintDelegate(parent), button_width_(button_width), button_height_(button_height)
{
}

void CellButtonDelegate::attach(QTableView* table)
{
    table_ = table;
    table->setMouseTracking(true);
    table->viewport()->setMouseTracking(true);
    table->viewport()->installEventFilter(this);
}

QRect CellButtonDelegate::button_rect(const QRect& cell) const
{
    const int w = std::min(button_width_, cell.width());
    const int h = std::min(button_height_, cell.height());
    return QRect(cell.x() + (cell.width() - w) / 2, cell.y() + (cell.height() - h) / 2, w, h);
}

bool CellButtonDelegate::has_button(const QModelIndex& index)
{
    return index.isValid() && index.data(ROLE_BUTTON_TOOLTIP).isValid();
}

void CellButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (foreground.isValid() && !has_button(index)) {
        // A cell with a colour of its own (grey notes in a tinted row): the
        // row's background, the cell's text colour.
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const bool hovered = (hover_row() >= 0 && index.row() == hover_row());
        painter->fillRect(option.rect,
                          cell_background(index.data(ROLE_BG_KEY).toString(), selected, hovered));
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(foreground.value<QColor>());
        painter->drawText(option.rect.adjusted(4, 0, -4, 0), int(opt.displayAlignment),
                          opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, option.rect.width() - 8));
        painter->restore();
        return;
    }
    RowTintDelegate::paint(painter, option, index);
    if (!has_button(index))
        return;

    const QString tooltip = index.data(ROLE_BUTTON_TOOLTIP).toString();
    const QString hint = index.data(ROLE_BUTTON_HINT).toString();
    const TintColors colors = tint_colors(ButtonTint(index.data(ROLE_BUTTON_TINT).toInt()));
    const QString key = _icon_key(hint, tooltip);
    const bool hovered = hovered_button_.isValid() && hovered_button_ == QPersistentModelIndex(index);

    const QRect rect = button_rect(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->fillPath(path, hovered ? colors.hover : colors.background);
    painter->setPen(QPen(colors.border, 1));
    painter->drawPath(path);

    const QIcon icon = cached_icon(_icon_file_path(key, _is_danger(key, tooltip)));
    if (!icon.isNull()) {
        const int side = std::min(ICON_SIZE - 2, rect.height() - 2);
        const QRect icon_rect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side,
                              side);
        icon.paint(painter, icon_rect, Qt::AlignCenter);
    } else {
        painter->setPen(colors.text);
        painter->drawText(rect, Qt::AlignCenter, hint);
    }
    painter->restore();
}

QSize CellButtonDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize hint = RowTintDelegate::sizeHint(option, index);
    if (!has_button(index))
        return hint;
    return hint.expandedTo(QSize(button_width_ + 8, button_height_));
}

bool CellButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return RowTintDelegate::editorEvent(event, model, option, index);
        const bool on_button = has_button(index) && button_rect(option.rect).contains(mouse->position().toPoint());
        if (type != QEvent::MouseButtonRelease) {
            if (on_button) {
                pressed_button_ = QPersistentModelIndex(index);
                return true;
            }
        } else {
            const bool was_pressed = pressed_button_.isValid() && pressed_button_ == QPersistentModelIndex(index);
            pressed_button_ = QPersistentModelIndex();
            if (on_button && was_pressed) {
                emit button_clicked(index);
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
        if (button_rect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), index.data(ROLE_BUTTON_TOOLTIP).toString(), view,
                               button_rect(option.rect));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return RowTintDelegate::helpEvent(event, view, option, index);
}

void CellButtonDelegate::set_hovered_button(const QPersistentModelIndex& index)
{
    if (hovered_button_ == index)
        return;
    hovered_button_ = index;
    if (table_) {
        table_->viewport()->setCursor(index.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        table_->viewport()->update();
    }
}

bool CellButtonDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (table_ && watched == table_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QModelIndex index = table_->indexAt(pos);
            const bool on_button = has_button(index) && button_rect(table_->visualRect(index)).contains(pos);
            set_hovered_button(on_button ? QPersistentModelIndex(index) : QPersistentModelIndex());
        } else if (event->type() == QEvent::Leave) {
            set_hovered_button(QPersistentModelIndex());
        }
    }
    return RowTintDelegate::eventFilter(watched, event);
}

void CellButtonDelegate::reset_button_state()
{
    hovered_button_ = QPersistentModelIndex();
    pressed_button_ = QPersistentModelIndex();
}
