#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

// The places where the program hands control to the desktop or to a modal
// dialog: opening a file or folder with the default application and running a
// dialog of our own (file choosers live in ui/file_chooser.h). Each has a hook so a test can stand
// in for the user (and for the desktop) without opening real windows.
namespace desktop {

// Opens a local file or folder with the desktop's default application.
// Returns false when the desktop refused.
bool open_local_path(const QString& path);

// Runs a modal dialog and gives its result (QDialog::Accepted / Rejected).
int run_modal(QDialog* dialog);

// ---- test hooks (null restores the real behaviour) ----
void set_open_handler(std::function<bool(const QString& path)> handler);
void set_modal_handler(std::function<int(QDialog* dialog)> handler);

}  // namespace desktop
