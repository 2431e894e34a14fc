/*
 * Asks how a project is to be deleted and turns two opposed check boxes into one Choice. ask() is
 * the way in: it counts the call, then either hands out a queued answer in test mode or runs the
 * dialog and reads choice() once it was accepted. The queue and the counter are shared by the
 * whole program and keep their contents until reset() clears both.
 */
#include "ui/panels/project_delete_dialog.h"

#include "ui/message_box.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Returned by reference, so callers change the one queue; answers leave in the order they were
// added.
QList<ProjectDeleteDialog::Choice>& queued_choices()
{
    static QList<ProjectDeleteDialog::Choice> queue;
    return queue;
}

int& asked()
{
    static int count = 0;
    return count;
}

} // namespace

ProjectDeleteDialog::ProjectDeleteDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProjectDeleteDialog"));
    setWindowTitle(QStringLiteral("Видалення проєкту"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Оберіть варіант видалення:"), this));
    chk_with_folder = new QCheckBox(QStringLiteral("Видалити проєкт і папку з файлами проєкту"), this);
    chk_with_folder->setObjectName(QStringLiteral("DeleteWithFolder"));
    // Set before the signals are connected, so the starting state of one checked and one clear box
    // runs no handler.
    chk_with_folder->setChecked(true);
    chk_keep_files = new QCheckBox(QStringLiteral("Видалити проєкт зі списку, але залишити всі файли"), this);
    chk_keep_files->setObjectName(QStringLiteral("DeleteKeepFiles"));
    layout->addWidget(chk_with_folder);
    layout->addWidget(chk_keep_files);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btn_delete = new QPushButton(QStringLiteral("Видалити"), this);
    btn_delete->setObjectName(QStringLiteral("DeleteButton"));
    btn_delete->setDefault(true);
    btn_cancel = new QPushButton(QStringLiteral("Скасувати"), this);
    btn_cancel->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(btn_delete);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    // One box checked at any time: checking one clears the other, clearing
    // one checks the other.
    connect(chk_with_folder, &QCheckBox::toggled, this, [this](bool on) {
        // Without the blocker, setChecked() would raise toggled() on the other box and run its
        // handler in turn.
        const QSignalBlocker blocker(chk_keep_files);
        chk_keep_files->setChecked(!on);
    });
    connect(chk_keep_files, &QCheckBox::toggled, this, [this](bool on) {
        const QSignalBlocker blocker(chk_with_folder);
        chk_with_folder->setChecked(!on);
    });
    connect(btn_delete, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

ProjectDeleteDialog::Choice ProjectDeleteDialog::choice() const
{
    // One box is enough to ask, since the handlers keep the other one opposite.
    return chk_with_folder->isChecked() ? Choice::WithFolder : Choice::KeepFiles;
}

ProjectDeleteDialog::Choice ProjectDeleteDialog::ask(QWidget* parent)
{
    // Counted before the branch, so test calls and cancelled dialogs count too.
    ++asked();
    if (MessageBox::test_mode()) {
        if (queued_choices().isEmpty())
            return Choice::Cancel;
        return queued_choices().takeFirst();
    }
    ProjectDeleteDialog dialog(parent);
    // Escape and closing the window also end the dialog without acceptance, and so give Cancel.
    if (dialog.exec() != QDialog::Accepted)
        return Choice::Cancel;
    return dialog.choice();
}

void ProjectDeleteDialog::set_next_choice(Choice choice)
{
    queued_choices().append(choice);
}

int ProjectDeleteDialog::asked_count()
{
    return asked();
}

void ProjectDeleteDialog::reset()
{
    queued_choices().clear();
    asked() = 0;
}
