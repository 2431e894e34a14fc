#include "ui/desktop_seam.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QUrl>

#include <deque>

namespace {

struct State {
    bool test_mode = false;
    QStringList opened;
    std::deque<QString> save_names;
    Desktop::DialogHandler handler;
};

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
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString Desktop::save_file_name(QWidget* parent, const QString& title, const QString& proposed_path,
                                const QString& filter)
{
    State& s = state();
    if (s.test_mode) {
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
    if (s.test_mode)
        return s.handler ? s.handler(dialog) : int(QDialog::Rejected);
    return dialog.exec();
}

void Desktop::set_test_mode(bool on) { state().test_mode = on; }
bool Desktop::test_mode() { return state().test_mode; }
const QStringList& Desktop::opened_files() { return state().opened; }
void Desktop::set_next_save_file_name(const QString& path) { state().save_names.push_back(path); }
void Desktop::set_dialog_handler(DialogHandler handler) { state().handler = std::move(handler); }

void Desktop::reset()
{
    State& s = state();
    s.opened.clear();
    s.save_names.clear();
    s.handler = nullptr;
}
