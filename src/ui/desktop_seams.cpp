#include "ui/desktop_seams.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QUrl>

namespace desktop {
namespace {

std::function<bool(const QString&)>& open_handler()
{
    static std::function<bool(const QString&)> handler;
    return handler;
}

std::function<QString(const QString&, const QString&)>& save_handler()
{
    static std::function<QString(const QString&, const QString&)> handler;
    return handler;
}

std::function<QString(const QString&, const QString&)>& open_path_handler()
{
    static std::function<QString(const QString&, const QString&)> handler;
    return handler;
}

std::function<int(QDialog*)>& modal_handler()
{
    static std::function<int(QDialog*)> handler;
    return handler;
}

}  // namespace

bool open_local_path(const QString& path)
{
    if (open_handler())
        return open_handler()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString ask_save_path(QWidget* parent, const QString& title, const QString& proposed_path, const QString& filter)
{
    if (save_handler())
        return save_handler()(title, proposed_path);
    return QFileDialog::getSaveFileName(parent, title, proposed_path, filter);
}

QString ask_open_path(QWidget* parent, const QString& title, const QString& start_dir, const QString& filter)
{
    if (open_path_handler())
        return open_path_handler()(title, start_dir);
    return QFileDialog::getOpenFileName(parent, title, start_dir, filter);
}

int run_modal(QDialog* dialog)
{
    if (modal_handler())
        return modal_handler()(dialog);
    return dialog->exec();
}

void set_open_handler(std::function<bool(const QString&)> handler) { open_handler() = std::move(handler); }
void set_save_path_handler(std::function<QString(const QString&, const QString&)> handler)
{
    save_handler() = std::move(handler);
}
void set_open_path_handler(std::function<QString(const QString&, const QString&)> handler)
{
    open_path_handler() = std::move(handler);
}
void set_modal_handler(std::function<int(QDialog*)> handler) { modal_handler() = std::move(handler); }

}  // namespace desktop
