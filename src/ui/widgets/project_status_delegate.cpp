/*
 * Gives project rows a painted button in one column and passes a click on it as status_clicked
 * with the row alone.
 */
#include "ui/widgets/project_status_delegate.h"

#include "ui/action_buttons.h"

ProjectStatusDelegate::ProjectStatusDelegate(int status_column, QObject* parent)
    : PaintedButtonDelegate(parent, DEFAULT_W, DEFAULT_H), status_column_(status_column)
{
    connect(this, &PaintedButtonDelegate::button_clicked, this, [this](int row, int, int) { emit status_clicked(row); });
}

bool ProjectStatusDelegate::has_button(const QModelIndex& index) const
{
    // The tooltip role decides alone: a cell with a tooltip but no hint still has a button, made
    // with an empty hint string.
    return index.isValid() && index.column() == status_column_ && index.data(ROLE_STATUS_TOOLTIP).isValid();
}

QVariantList ProjectStatusDelegate::buttons_of(const QModelIndex& index) const
{
    if (!has_button(index))
        return {};
    return {button(index.data(ROLE_STATUS_HINT).toString(), index.data(ROLE_STATUS_TOOLTIP).toString())};
}
