#include "ui/widgets/action_cell_delegate.h"

ActionCellDelegate::ActionCellDelegate(QObject* parent, int button_width, int button_height, int spacing)
    : PaintedButtonDelegate(parent, button_width, button_height, spacing)
{
}

QVariantList ActionCellDelegate::buttons_of(const QModelIndex& index) const
{
    return index.data(ROLE_BUTTONS).toList();
}
