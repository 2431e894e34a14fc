#pragma once

class ActionCellDelegate;
class QTableView;

// How a panel tab's list table behaves beyond the common set-up.
struct ListTableOptions {
    // Long texts wrap onto more lines (the tab fits the row heights).
    bool word_wrap = true;
    // The columns share the viewport's width: no horizontal scroll bar.
    bool fit_width = false;
    // The size of the painted buttons and the room between them.
    int button_width = 26;
    int button_height = 24;
    int button_spacing = 3;
};

// The set-up the panels' list tabs share: no row numbers, nothing edited in
// place, one whole row selected at a time, rows tinted and their buttons
// painted by an ActionCellDelegate that follows the mouse. Returns the
// delegate (a child of `table`).
ActionCellDelegate* setup_list_table(QTableView* table, const ListTableOptions& options = {});
