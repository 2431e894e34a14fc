#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

// The program's few ways out to the desktop and its modal dialogs, in one
// place: opening a file with the desktop's viewer, asking for a file name to
// save to, and running a modal dialog. Tests switch the seam to test mode:
// nothing opens, opened files are recorded, save targets and dialog runs are
// answered by what the test queued.
class Desktop {
public:
    // Opens the file with the desktop's default application; false when the
    // desktop refuses.
    static bool open_file(const QString& path);
    // Opens a file or a folder with the desktop; when the desktop cannot
    // (no viewer, no file manager, the file gone), tells the user so and
    // where the file or folder is. False when nothing opened.
    static bool open_or_tell(QWidget* parent, const QString& path);
    // A save dialog; an empty text when the user cancels.
    static QString save_file_name(QWidget* parent, const QString& title, const QString& proposed_path,
                                  const QString& filter);
    // Runs a modal dialog and gives its result (QDialog::Accepted / Rejected).
    static int exec_dialog(QDialog& dialog);

    // ---- test hooks -------------------------------------------------------
    static void set_test_mode(bool on);
    static bool test_mode();
    // Files open_file was asked to open, oldest first.
    static const QStringList& opened_files();
    // Whether open_file succeeds in test mode (true until changed or reset):
    // false plays a desktop without a viewer.
    static void set_open_succeeds(bool on);
    // The answer of the next save dialog (empty: cancelled). Without one
    // queued, a save dialog in test mode is cancelled.
    static void set_next_save_file_name(const QString& path);
    // Called instead of exec() in test mode; without one a dialog is rejected.
    using DialogHandler = std::function<int(QDialog&)>;
    static void set_dialog_handler(DialogHandler handler);
    // Forgets the record, queued answers and the handler.
    static void reset();
};
