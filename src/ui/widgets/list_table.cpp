/*
 * Gives a list table its common look and behaviour, then hands its painting and button clicks to
 * one new ActionCellDelegate that the caller gets back to connect to.
 */
#include "ui/widgets/list_table.h"

#include "ui/delegates.h"
#include "ui/widgets/action_cell_delegate.h"

#include <QHeaderView>
#include <QTableView>

ActionCellDelegate* setup_list_table(QTableView* table, const ListTableOptions& options)
{
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    if (options.fit_width)
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setWordWrap(options.word_wrap);
    // Tab goes on to the panel's next control; the arrows move within the list.
    table->setTabKeyNavigation(false);
    auto* delegate =
        new ActionCellDelegate(table, options.button_width, options.button_height, options.button_spacing);
    // The view does not own its item delegate; the table passed as parent to the constructor keeps
    // it alive.
    table->setItemDelegate(delegate);
    install_row_hover_tracking(table, delegate);
    // The same delegate serves both hover tracking and painting, so the tint and the buttons
    // follow one state.
    delegate->attach(table);
    return delegate;
}
