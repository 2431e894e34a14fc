/*
 * Fits the rows and columns of a table view to its model's texts while asking the view for as few
 * size hints as possible. Row fitting splits the rows into those that fit one line, which share
 * one measured height, and those that may need more, which are measured singly. Column fitting
 * reads text lengths first, picks candidate rows and passes them to the function that measures
 * cells. Nothing is kept between calls: the results go into the view's headers.
 */
#include "ui/widgets/table_sizing.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace {

// Padding the item view style puts around the text of a cell.
int text_padding(const QTableView* table)
{
    // The margin is counted on both sides of the text, and a shown grid takes one more pixel. With
    // a frame margin of 2 the result is 2 * 3 + 1 = 7.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    return 2 * margin + (table->showGrid() ? 1 : 0);
}

} // namespace

void fit_row_heights(QTableView* table, int min_height, int max_height, const RowSkipFn& skip)
{
    if (!table || !table->model())
        return;
    QAbstractItemModel* model = table->model();
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    if (rows == 0)
        return;

    QHeaderView* header = table->verticalHeader();
    const QAbstractItemView* view = table;

    // When an ordinary row already reaches the upper bound, every row does:
    // more lines only make a row taller.
    int first_row = -1;
    // Skipped rows cannot stand for the others, so the first row that is not skipped is looked
    // for; when there is none, the header stays untouched.
    for (int r = 0; r < rows && first_row < 0; ++r)
        if (!(skip && skip(r)))
            first_row = r;
    if (first_row < 0)
        return;
    if (view->sizeHintForRow(first_row) >= max_height) {
        // The header holds sections to its minimum size, so the minimum has to come down before a
        // smaller height can take effect. At least 1 is set even if min_height is zero.
        if (header->minimumSectionSize() > max_height)
            header->setMinimumSectionSize(std::max(1, min_height));
        header->setDefaultSectionSize(max_height);
        for (int r = 0; r < rows; ++r)
            if (!(skip && skip(r)) && header->sectionSize(r) != max_height)
                header->resizeSection(r, max_height);
        return;
    }

    const QFontMetrics fm(table->font());
    // The widest glyph gives a cheap upper estimate of a text's width; at least 1 keeps the
    // estimate from dropping to zero.
    const int max_char = std::max(1, fm.maxWidth());
    const int padding = text_padding(table);
    const bool wrap = table->wordWrap();
    std::vector<int> widths(columns);
    // Room left for text: a column of 100 pixels with a padding of 7 leaves 93. A column narrower
    // than its padding gives a negative room, which no text fits when wrapping.
    for (int c = 0; c < columns; ++c)
        widths[c] = table->columnWidth(c) - padding;

    // Which rows may need more than one line: a line feed, or (with word wrap)
    // a text wider than its column. Widths are measured once per distinct text.
    QHash<QString, int> measured;
    std::vector<char> multi(rows, 0);
    int single_row = -1;
    for (int r = 0; r < rows; ++r) {
        if (skip && skip(r))
            continue;
        bool many = false;
        // The first cell that may need more lines settles the row, so its other cells are not
        // read.
        for (int c = 0; c < columns && !many; ++c) {
            const QModelIndex index = model->index(r, c);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            if (text.contains(QLatin1Char('\n'))) {
                many = true;
                break;
            }
            const QVariant font_value = index.data(Qt::FontRole);
            if (font_value.isValid()) {
                // A font of its own: a different size is measured exactly,
                // a different weight only for its width.
                const QFont font = font_value.value<QFont>().resolve(table->font());
                // The shared one-line height holds for the table's own font size only, so a cell
                // of another size sends its row to be measured singly.
                if (font.pointSizeF() != table->font().pointSizeF() || font.pixelSize() != table->font().pixelSize()) {
                    many = true;
                    break;
                }
                if (wrap && QFontMetrics(font).horizontalAdvance(text) > widths[c])
                    many = true;
                // The width cache below holds widths in the table's font, so a cell with its own
                // font must not reach it.
                continue;
            }
            // Example: with a widest glyph of 12 and a room of 93, 7 characters need at most 84
            // and are not measured; 10 could need 120 and are.
            if (!wrap || qsizetype(text.size()) * max_char <= widths[c])
                continue;
            auto it = measured.constFind(text);
            if (it == measured.constEnd())
                it = measured.insert(text, fm.horizontalAdvance(text));
            if (it.value() > widths[c])
                many = true;
        }
        multi[r] = many ? 1 : 0;
        // The first row found to fit one line is measured for all such rows.
        if (!many && single_row < 0)
            single_row = r;
    }

    int single_height = min_height;
    // std::clamp needs min_height to be no greater than max_height. Without any one-line row,
    // min_height is the default.
    if (single_row >= 0)
        single_height = std::clamp(view->sizeHintForRow(single_row), min_height, max_height);
    if (header->minimumSectionSize() > single_height)
        header->setMinimumSectionSize(std::max(1, min_height));
    header->setDefaultSectionSize(single_height);
    for (int r = 0; r < rows; ++r) {
        if (skip && skip(r))
            continue;
        const int height = multi[r] ? std::clamp(view->sizeHintForRow(r), min_height, max_height) : single_height;
        // Rows that already have their height are left alone, which saves a header update for
        // each.
        if (header->sectionSize(r) != height)
            header->resizeSection(r, height);
    }
}

int content_width(QTableView* table, int column, const RowSkipFn& skip)
{
    if (!table || !table->model())
        return 0;
    QAbstractItemModel* model = table->model();
    const int rows = model->rowCount();
    // Starting from the header's own width means a table without rows still gets room for its
    // title.
    int width = table->horizontalHeader()->sectionSizeHint(column);

    // The first rows, then every row whose text is about as long as the
    // longest one: those are the widest in practice.
    constexpr int kSample = CONTENT_WIDTH_SAMPLE;
    std::vector<int> candidates;
    qsizetype longest = 0;
    // The value -1 marks a skipped row, so the second pass can tell it from an empty text of
    // length 0.
    std::vector<qsizetype> lengths(rows, -1);
    for (int r = 0; r < rows; ++r) {
        if (skip && skip(r))
            continue;
        const QString text = model->index(r, column).data(Qt::DisplayRole).toString();
        qsizetype len = 0;
        // A text counts by its longest line: "ab\nabcd" has length 4.
        for (const QStringView line : QStringView(text).split(QLatin1Char('\n')))
            len = std::max(len, line.size());
        lengths[r] = len;
        longest = std::max(longest, len);
        if (int(candidates.size()) < kSample)
            candidates.push_back(r);
    }
    int extra = 0;
    for (int r = 0; r < rows && extra < kSample; ++r) {
        // Takes rows within one character of the longest: with a longest of 20, lengths 19 and 20.
        // Rows before the sample limit are candidates already. A later row may be listed twice if
        // earlier ones were skipped, which cannot change the maximum.
        if (lengths[r] >= 0 && lengths[r] + 1 >= longest && r >= kSample) {
            candidates.push_back(r);
            ++extra;
        }
    }
    return std::max(width, content_width_of_rows(table, column, candidates));
}

int content_width_of_rows(QTableView* table, int column, const std::vector<int>& rows)
{
    if (!table || !table->model())
        return 0;
    QAbstractItemModel* model = table->model();
    int width = table->horizontalHeader()->sectionSizeHint(column);
    QHash<QString, int> measured;
    const int grid = table->showGrid() ? 1 : 0;
    for (int r : rows) {
        const QModelIndex index = model->index(r, column);
        // A font of its own can make an equal text wider, so such cells are measured without the
        // lookup.
        const bool plain = !index.data(Qt::FontRole).isValid();
        const QString text = index.data(Qt::DisplayRole).toString();
        if (plain) {
            auto it = measured.constFind(text);
            if (it != measured.constEnd())
                continue;
            // Only the key matters here; the 0 is not a width.
            measured.insert(text, 0);
        }
        width = std::max(width, table->sizeHintForIndex(index).width() + grid);
    }
    return width;
}

void fit_column(QTableView* table, int column, int min_width, const RowSkipFn& skip)
{
    if (!table)
        return;
    // Without a model the content width is 0, so min_width decides.
    table->setColumnWidth(column, std::max(content_width(table, column, skip), min_width));
}
