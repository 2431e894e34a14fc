#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

// The places where the program hands control to the desktop or to a modal
// dialog: opening a file or folder with the default application, asking for a
// file name, running a dialog of our own. Each has a hook so a test can stand
// in for the user (and for the desktop) without opening real windows.
namespace desktop {

// Opens a local file or folder with the desktop's default application.
// Returns false when the desktop refused.
bool open_local_path(const QString& path);

// A save-file dialog; empty when cancelled.
QString ask_save_path(QWidget* parent, const QString& title, const QString& proposed_path,
                      const QString& filter);
// An open-file dialog; empty when cancelled.
QString ask_open_path(QWidget* parent, const QString& title, const QString& start_dir, const QString& filter);

// Runs a modal dialog and gives its result (QDialog::Accepted / Rejected).
int run_modal(QDialog* dialog);

// ---- test hooks (null restores the real behaviour) ----
void set_open_handler(std::function<bool(const QString& path)> handler);
void set_save_path_handler(std::function<QString(const QString& title, const QString& proposed)> handler);
void set_open_path_handler(std::function<QString(const QString& title, const QString& start_dir)> handler);
void set_modal_handler(std::function<int(QDialog* dialog)> handler);

}  // namespace desktop
