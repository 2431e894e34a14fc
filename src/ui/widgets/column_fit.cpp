/*
 * Computes column widths for tables and keeps them applied as the tables resize. fit_column_widths
 * is plain arithmetic without widgets; StretchColumns and ViewportColumns both feed it a room in
 * pixels and write the result back with setColumnWidth. Each is a child of its table and filters
 * the viewport's events, so a Resize leads to refit. StretchColumns shares out only what the other
 * columns leave and lets the table scroll, while ViewportColumns works from wishes it asks for
 * anew.
 */
#include "ui/widgets/column_fit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <map>
#include <numeric>

std::vector<int> fit_column_widths(const std::vector<ColumnFit>& columns, int room)
{
    std::vector<int> widths;
    widths.reserve(columns.size());
    // Starting at no less than the minimum keeps every later spare (width minus minimum) at zero
    // or more.
    for (const ColumnFit& c : columns)
        widths.push_back(std::max(c.wanted, c.minimum));
    const int total = std::accumulate(widths.begin(), widths.end(), 0);

    if (total <= room) {
        int shares = 0;
        for (const ColumnFit& c : columns)
            shares += std::max(0, c.stretch);
        if (shares == 0)
            return widths;
        int spare = room - total;
        int given = 0;
        // The loop is certain to set this: shares above zero means some column has a positive
        // stretch.
        int last = -1;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].stretch <= 0)
                continue;
            // Multiplied in 64 bits, as the product can exceed int. With 31 px spare and shares 1
            // and 2 the parts are 10 and 20, and the 1 px left goes to the second column.
            const int part = int(qint64(spare) * columns[i].stretch / shares);
            widths[i] += part;
            given += part;
            last = int(i);
        }
        // What integer division left goes to the last stretching column.
        widths[size_t(last)] += spare - given;
        return widths;
    }

    int deficit = total - room;
    // std::greater makes the map run from the highest give_way down; the default order would
    // shrink the wrong columns first.
    std::map<int, std::vector<size_t>, std::greater<int>> levels;
    for (size_t i = 0; i < columns.size(); ++i)
        levels[columns[i].give_way].push_back(i);
    for (const auto& [level, members] : levels) {
        if (deficit <= 0)
            break;
        int spare = 0;
        for (size_t i : members)
            spare += widths[i] - columns[i].minimum;
        if (spare <= 0)
            continue;
        const int take = std::min(deficit, spare);
        int taken = 0;
        for (size_t i : members) {
            const int can = widths[i] - columns[i].minimum;
            // A deficit of 10 against spares of 20 and 10 gives parts 6 and 3; the missing 1 px
            // comes from the first column, so they lose 7 and 3.
            const int part = int(qint64(take) * can / spare);
            widths[i] -= part;
            taken += part;
        }
        // Rounding: the rest from whoever still can spare it.
        for (size_t i : members) {
            if (taken >= take)
                break;
            const int more = std::min(take - taken, widths[i] - columns[i].minimum);
            widths[i] -= more;
            taken += more;
        }
        deficit -= taken;
    }
    // A deficit still left here means room is below the sum of the minimums, so the widths add up
    // to more than room.
    return widths;
}

int header_text_width(const QTableView* table, const QString& text)
{
    const QHeaderView* header = table->horizontalHeader();
    QFont font = header->font();
    // The style sheet draws header sections semi-bold.
    font.setWeight(QFont::DemiBold);
    // Padding 3 px a side and the 1 px borders of the style sheet, and the
    // style's own margin around the text.
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    return QFontMetrics(font).horizontalAdvance(text) + 2 * 3 + 2 + margin;
}

StretchColumns::StretchColumns(QTableView* table, std::vector<std::pair<int, int>> minimums)
    : QObject(table), table_(table), minimums_(std::move(minimums))
{
    QHeaderView* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    for (const auto& [column, minimum] : minimums_) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        table_->setColumnWidth(column, minimum);
    }
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport_ = table_->viewport();
    viewport_->installEventFilter(this);
    // A resize of a non-stretching column queues one refit. queued_ folds a burst of resizes into
    // it, and fitting_ ignores the ones refit makes itself. The queued call runs after the header
    // has finished its own resizing, and is dropped if this object is destroyed first.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int) {
        if (fitting_ || queued_)
            return;
        // A stretching column dragged by hand keeps its width until the next refit.
        for (const auto& entry : minimums_)
            if (entry.first == section)
                return;
        queued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                queued_ = false;
                refit();
            },
            Qt::QueuedConnection);
    });
}

int StretchColumns::other_columns_width() const
{
    const int columns = table_->model() ? table_->model()->columnCount() : 0;
    int others = 0;
    for (int c = 0; c < columns; ++c) {
        if (table_->isColumnHidden(c))
            continue;
        bool stretching = false;
        for (const auto& entry : minimums_)
            stretching = stretching || entry.first == c;
        if (!stretching)
            others += table_->columnWidth(c);
    }
    return others;
}

int StretchColumns::least_width() const
{
    int width = other_columns_width() + 2 * table_->frameWidth();
    for (const auto& entry : minimums_)
        width += entry.second;
    if (table_->verticalHeader()->isVisible())
        width += table_->verticalHeader()->width();
    // The bar's width counts even while the bar is hidden, so the result does not change when
    // added rows make it appear.
    if (table_->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        width += table_->verticalScrollBar()->sizeHint().width();
    return width;
}

int least_width_without_scrolling(const QWidget* page)
{
    if (!page)
        return 0;
    int least = 0;
    for (const StretchColumns* columns : page->findChildren<StretchColumns*>()) {
        const auto* table = qobject_cast<const QTableView*>(columns->parent());
        if (!table)
            continue;
        // The page's margins on both sides, taken as those on the left.
        const int margin = table->mapTo(page, QPoint(0, 0)).x();
        least = std::max(least, columns->least_width() + 2 * margin);
    }
    return least;
}

void StretchColumns::refit()
{
    if (minimums_.empty() || !table_->model())
        return;
    const int others = other_columns_width();
    std::vector<ColumnFit> fits;
    // Wanted equals minimum, so what lies above the minimums is split evenly. A 500 px viewport
    // with 200 px of other columns and minimums 100 and 120 leaves 80 px to share, giving 140 and
    // 160.
    for (const auto& entry : minimums_)
        fits.push_back({.wanted = entry.second, .minimum = entry.second, .stretch = 1});
    const std::vector<int> widths = fit_column_widths(fits, table_->viewport()->width() - others);
    fitting_ = true;
    for (size_t i = 0; i < minimums_.size(); ++i) {
        if (table_->columnWidth(minimums_[i].first) != widths[i])
            table_->setColumnWidth(minimums_[i].first, widths[i]);
    }
    fitting_ = false;
}

bool StretchColumns::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport_ && event->type() == QEvent::Resize)
        refit();
    // The event is passed on, since returning true would keep the viewport from handling its own
    // resize.
    return QObject::eventFilter(watched, event);
}

ViewportColumns::ViewportColumns(QTableView* table, Wishes wishes)
    : QObject(table), table_(table), wishes_(std::move(wishes))
{
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setTextElideMode(Qt::ElideRight);
    viewport_ = table_->viewport();
    viewport_->installEventFilter(this);
}

void ViewportColumns::refit()
{
    // Wish number c sizes column c, so the list must follow the model's column order.
    const std::vector<ColumnFit> columns = wishes_();
    const std::vector<int> widths = fit_column_widths(columns, table_->viewport()->width());
    for (int c = 0; c < int(widths.size()); ++c) {
        if (table_->columnWidth(c) != widths[size_t(c)])
            table_->setColumnWidth(c, widths[size_t(c)]);
    }
}

bool ViewportColumns::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport_ && event->type() == QEvent::Resize)
        refit();
    return QObject::eventFilter(watched, event);
}
