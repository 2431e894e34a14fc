#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QEvent;
class QTableView;
class QWidget;

// One column of a table whose columns share the viewport's width.
struct ColumnFit {
    // The width it shows its content with (text width plus the cell padding).
    int wanted = 0;
    // Below this its header would be cut; it never gets less.
    int minimum = 0;
    // Shares of the width left over once every column has `wanted`; 0: never
    // wider than `wanted`.
    int stretch = 0;
    // Which columns give way first when the room is short: the highest level
    // shrinks to its minimum before the next level gives anything.
    int give_way = 0;
};

// Widths that fill `room` exactly when the columns fit it: each column gets
// `wanted`, the rest goes to the stretching columns by their shares. When the
// room is short, columns give way level by level (within one level in
// proportion to what each can spare) down to their minimums; below the sum of
// the minimums every column stays at its minimum.
std::vector<int> fit_column_widths(const std::vector<ColumnFit>& columns, int room);

// The width a header needs to show `text` whole in its own font, style
// sheet padding and sort indicator room included.
int header_text_width(const QTableView* table, const QString& text);

// Columns that share the width the table's other columns leave, each kept
// at its minimum at least: a table narrower than that scrolls sideways
// rather than cutting the columns (QHeaderView's own stretching would
// squeeze them to the header's smallest section). It refits when the
// viewport or another column changes width.
class StretchColumns : public QObject {
    Q_OBJECT
public:
    // `minimums`: column index and its smallest width, for each column that stretches.
    StretchColumns(QTableView* table, std::vector<std::pair<int, int>> minimums);

    void refit();

    // The table's width at which no column is cut and nothing scrolls
    // sideways: the other columns as they are, the stretching ones at their
    // minimums, the frame and the vertical scroll bar.
    int least_width() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int other_columns_width() const;

    QTableView* table_;
    // Kept, not asked of the table: the filter still sees the viewport's
    // events while the table is half destroyed.
    QWidget* viewport_;
    std::vector<std::pair<int, int>> minimums_;
    bool fitting_ = false;
    bool queued_ = false;
};

// The width `page` needs for the tables in it (those sized by
// StretchColumns) to show every column without scrolling sideways, its own
// margins included; 0 when it has no such table.
int least_width_without_scrolling(const QWidget* page);

// Keeps every column of a table fitted to its viewport's width with
// fit_column_widths: the table never needs a horizontal scroll bar and its
// last columns (the row buttons) stay in view. `wishes` gives the columns'
// wishes, one per column; it is asked again on every refit.
class ViewportColumns : public QObject {
    Q_OBJECT
public:
    using Wishes = std::function<std::vector<ColumnFit>()>;
    ViewportColumns(QTableView* table, Wishes wishes);

    // After the content changed; the viewport's resizes refit by themselves.
    void refit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* table_;
    // Kept, not asked of the table: the filter still sees the viewport's
    // events while the table is half destroyed.
    QWidget* viewport_;
    Wishes wishes_;
};
