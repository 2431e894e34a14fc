#pragma once

#include <QString>

#include <functional>
#include <vector>

class QTableView;

// Sizing helpers shared by the list pages and the panels' tables. They give
// the same result as fitting every row and column to its contents but stay
// fast on tens of thousands of rows: only rows whose text can need more than
// one line are measured one by one.

// Rows for which `skip` answers true keep their height.
using RowSkipFn = std::function<bool(int row)>;

// Fits each row's height to its contents, clamped to [min_height, max_height].
void fit_row_heights(QTableView* table, int min_height, int max_height, const RowSkipFn& skip = {});

// The width that fits the header and the contents of `column`; rows for
// which `skip` answers true (group lines spanning the table) do not count.
int content_width(QTableView* table, int column, const RowSkipFn& skip = {});

// The width that fits the header and the cells of `column` in `rows` (the
// rows that can be the widest; a caller that knows them saves reading every
// row). Cells that differ only in text are measured once per text.
int content_width_of_rows(QTableView* table, int column, const std::vector<int>& rows);

// How many leading rows, and rows about as long as the longest, are measured.
inline constexpr int CONTENT_WIDTH_SAMPLE = 300;

// Sets the column to its content width, widened to at least min_width.
void fit_column(QTableView* table, int column, int min_width, const RowSkipFn& skip = {});
