#pragma once

#include "ui/widgets/painted_button_delegate.h"

// The status button of each project row of the projects list, painted in its
// status cell: "Завершити проєкт" or "Повернути проєкт у роботу", from the
// cell's ROLE_STATUS_TOOLTIP and ROLE_STATUS_HINT.
class ProjectStatusDelegate : public PaintedButtonDelegate {
    Q_OBJECT
public:
    static constexpr int ROLE_STATUS_TOOLTIP = Qt::UserRole + 20;
    static constexpr int ROLE_STATUS_HINT = Qt::UserRole + 21;

    ProjectStatusDelegate(int status_column, QObject* parent = nullptr);

    // Whether the index shows a status button.
    bool has_button(const QModelIndex& index) const;

    QVariantList buttons_of(const QModelIndex& index) const override;

signals:
    void status_clicked(int row);

private:
    int status_column_;
};
