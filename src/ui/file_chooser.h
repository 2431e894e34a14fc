#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every file and folder chooser of the program goes through here: the same
// arguments as QFileDialog's static functions. Tests queue the paths the
// user would pick with `FileChooser::set_next_path` (an empty text means the
// chooser was cancelled); in test mode a chooser with nothing queued returns
// the empty text at once instead of opening, and every request is recorded.
class FileChooser {
public:
    static QString open_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter);
    static QString save_file(QWidget* parent, const QString& title, const QString& proposed,
                             const QString& filter);
    static QString directory(QWidget* parent, const QString& title, const QString& dir);

    // ---- test hooks -------------------------------------------------------
    struct Asked {
        QString kind;  // "open", "save", "directory"
        QString title;
        QString dir;   // start folder or proposed file
        QString filter;
    };
    static void set_test_mode(bool on);
    static void set_next_path(const QString& path);
    static const QList<Asked>& asked();
    // Forgets queued paths and the record of requests.
    static void reset();
};
