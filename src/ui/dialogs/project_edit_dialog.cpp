/*
 * Puts the project panel into a modal dialog that stores only on request. The panel reports a
 * stored project through a callback that copies it into saved_project, where the caller finds it
 * after the dialog closes. The save button runs _on_save(), which closes the dialog only when the
 * panel agrees.
 */
#include "ui/dialogs/project_edit_dialog.h"

#include "ui/panels/project_detail.h"
#include "ui/styles.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

ProjectEditDialog::ProjectEditDialog(Repo& repo, const Row& project, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Редагування проєкту"));
    setModal(true);
    setMinimumWidth(560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    // Autosave has to stay off here, or edits would be stored before the user could cancel them.
    // The second callback does nothing on purpose.
    panel = new ProjectDetail(
        repo, project, [this](const Row& saved) { saved_project = saved; }, [](qint64) {}, this,
        /*autosave_enabled=*/false, /*show_delete=*/false);
    layout->addWidget(panel, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btn_save = new QPushButton(QStringLiteral("Зберегти"), this);
    btn_save->setObjectName(QStringLiteral("Primary"));
    btn_save->setStyleSheet(with_disabled_look(QStringLiteral(
        "QPushButton { background: #4FAF7A; color: white; border: 1px solid #459E6E; border-radius: 4px;"
        " padding: 2px 3px; font-weight: 600; } QPushButton:hover { background: #459E6E; }")));
    btn_cancel = new QPushButton(QStringLiteral("Скасувати"), this);
    btn_cancel->setObjectName(QStringLiteral("project_edit_cancel"));
    btn_cancel->setStyleSheet(with_disabled_look(QStringLiteral(
        "QPushButton { background: #EBEBEB; color: #374151; border: 1px solid #CFCFCF; border-radius: 4px;"
        " padding: 2px 3px; font-weight: 600; } QPushButton:hover { background: #DADADA; }")));
    buttons->addWidget(btn_save);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    connect(btn_save, &QPushButton::clicked, this, &ProjectEditDialog::_on_save);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ProjectEditDialog::_on_save()
{
    // On false the dialog stays open with the edits still in the panel, so the user can correct
    // them and try again.
    if (panel->save_changes())
        accept();
}
