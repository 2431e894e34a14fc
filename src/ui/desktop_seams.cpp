/*
 * Passes path opening and modal dialogs to a handler if one is set, and otherwise to Qt. The two
 * handlers are separate process-wide values, so replacing one leaves the other as it was, and each
 * stays until it is set again.
 */
#include "ui/desktop_seams.h"

#include <QDesktopServices>
#include <QDialog>
#include <QUrl>

namespace desktop {
namespace {

std::function<bool(const QString&)>& open_handler()
{
    static std::function<bool(const QString&)> handler;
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

int run_modal(QDialog* dialog)
{
    if (modal_handler())
        return modal_handler()(dialog);
    return dialog->exec();
}

void set_open_handler(std::function<bool(const QString&)> handler) { open_handler() = std::move(handler); }
void set_modal_handler(std::function<int(QDialog*)> handler) { modal_handler() = std::move(handler); }

}  // namespace desktop
