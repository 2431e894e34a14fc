/*
 * Routes file opening, the save chooser and modal dialogs to Qt or, in test mode, to answers held
 * in one process-wide state. The three entry points check the test flag first, so none of them
 * opens a real window then. open_or_tell builds on open_file and adds the messages, which lets a
 * test play a failing desktop through it. The state outlives a single test, so reset belongs
 * between cases; it leaves the test mode flag as it was.
 */
#include "ui/desktop_seam.h"

#include "ui/message_box.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QDialog>
#include <QFileDialog>
#include <QUrl>

#include <deque>

namespace {

struct State {
    bool test_mode = false;
    bool open_succeeds = true;
    QStringList opened;
    std::deque<QString> save_names;
    Desktop::DialogHandler handler;
};

// Created on first use, so the state is ready even for calls made during static initialisation.
State& state()
{
    static State s;
    return s;
}

} // namespace

bool Desktop::open_file(const QString& path)
{
    State& s = state();
    if (s.test_mode) {
        s.opened.append(path);
        return s.open_succeeds;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool Desktop::open_or_tell(QWidget* parent, const QString& path)
{
    const QFileInfo info(path);
    const bool folder = info.isDir();
    // The disk is checked in test mode too, so a test needs a real file here. A missing path never
    // reaches open_file and is not recorded.
    if (path.trimmed().isEmpty() || !info.exists()) {
        MessageBox::warning(parent, QStringLiteral("Не вдалося відкрити"),
                            QStringLiteral("Файл не знайдено:\n") + QDir::toNativeSeparators(path));
        return false;
    }
    if (open_file(path))
        return true;
    const QString text = folder ? QStringLiteral("Система не змогла відкрити папку: не знайдено програми для "
                                                 "перегляду папок.\n\nПапка: ")
                                : QStringLiteral("Система не змогла відкрити файл: не знайдено програми для його "
                                                 "перегляду.\n\nФайл: ");
    MessageBox::warning(parent, QStringLiteral("Не вдалося відкрити"), text + QDir::toNativeSeparators(path));
    return false;
}

QString Desktop::save_file_name(QWidget* parent, const QString& title, const QString& proposed_path,
                                const QString& filter)
{
    State& s = state();
    if (s.test_mode) {
        // One queued name answers one call, in the order queued; an empty queued name reads as a
        // cancelled dialog too.
        if (s.save_names.empty())
            return QString();
        const QString name = s.save_names.front();
        s.save_names.pop_front();
        return name;
    }
    return QFileDialog::getSaveFileName(parent, title, proposed_path, filter);
}

int Desktop::exec_dialog(QDialog& dialog)
{
    State& s = state();
    // Rejecting without a handler keeps a test from waiting on a dialog nobody can close.
    if (s.test_mode)
        return s.handler ? s.handler(dialog) : int(QDialog::Rejected);
    return dialog.exec();
}

void Desktop::set_test_mode(bool on) { state().test_mode = on; }
void Desktop::set_open_succeeds(bool on) { state().open_succeeds = on; }
bool Desktop::test_mode() { return state().test_mode; }
const QStringList& Desktop::opened_files() { return state().opened; }
void Desktop::set_next_save_file_name(const QString& path) { state().save_names.push_back(path); }
void Desktop::set_dialog_handler(DialogHandler handler) { state().handler = std::move(handler); }

void Desktop::reset()
{
    State& s = state();
    s.opened.clear();
    s.open_succeeds = true;
    s.save_names.clear();
    s.handler = nullptr;
}
