/*
 * Puts up Qt's file and folder dialogs, or answers in their place from a queue so that tests need
 * no window. The three choosers offer their request to `answered` first and open the Qt dialog
 * only when it returns false. The mode, the queued paths and the recorded requests live in one
 * static `State` shared by all callers.
 */
#include "ui/file_chooser.h"

#include <QFileDialog>
#include <QList>

#include <deque>

namespace {

struct State {
    bool test_mode = false;
    std::deque<QString> paths;
    QList<FileChooser::Asked> asked;
};

State& state()
{
    static State s;
    return s;
}

// In test mode (or with an answer queued) the request is recorded and
// answered from the queue; true when it was.
bool answered(const char* kind, const QString& title, const QString& dir, const QString& filter, QString* out)
{
    State& s = state();
    // A queued path is served even with test mode off. Test mode adds that an empty queue answers
    // as well, so no dialog can block a test.
    if (!s.test_mode && s.paths.empty())
        return false;
    s.asked.append({QString::fromLatin1(kind), title, dir, filter});
    // With nothing queued the result is an empty string, which is also what Qt's dialogs return on
    // Cancel.
    if (!s.paths.empty()) {
        *out = s.paths.front();
        s.paths.pop_front();
    } else {
        *out = QString();
    }
    return true;
}

} // namespace

QString FileChooser::open_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter)
{
    QString path;
    if (answered("open", title, dir, filter, &path))
        return path;
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString FileChooser::save_file(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)
{
    QString path;
    if (answered("save", title, proposed, filter, &path))
        return path;
    return QFileDialog::getSaveFileName(parent, title, proposed, filter);
}

QString FileChooser::directory(QWidget* parent, const QString& title, const QString& dir)
{
    QString path;
    if (answered("directory", title, dir, QString(), &path))
        return path;
    return QFileDialog::getExistingDirectory(parent, title, dir);
}

void FileChooser::set_test_mode(bool on) { state().test_mode = on; }

void FileChooser::set_next_path(const QString& path) { state().paths.push_back(path); }

const QList<FileChooser::Asked>& FileChooser::asked() { return state().asked; }

// Test mode stays as it was; only the queue and the record are emptied.
void FileChooser::reset()
{
    state().paths.clear();
    state().asked.clear();
}
