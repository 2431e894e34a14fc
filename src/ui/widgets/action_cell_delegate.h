#pragma once

#include "ui/widgets/painted_button_delegate.h"

// Painted buttons that each cell lists itself: a cell whose ROLE_BUTTONS data
// holds a list of button maps (see PaintedButtonDelegate) shows those buttons.
class ActionCellDelegate : public PaintedButtonDelegate {
    Q_OBJECT
public:
    static constexpr int ROLE_BUTTONS = Qt::UserRole + 30;

    explicit ActionCellDelegate(QObject* parent = nullptr, int button_width = 26, int button_height = 24,
                                int spacing = 3);

    QVariantList buttons_of(const QModelIndex& index) const override;
};
