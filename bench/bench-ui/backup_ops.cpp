// op=keystroke_during_backup keys=<n> backup_ms=<ms> max_ms=<worst> ms=<median>
//
// Starts the archive the window makes during work (in the background, as the
// header's button does) and types into a field of the window while it runs,
// a write to the store every tenth key. Each key is timed from its press to
// the end of the events it caused; the worst key is what the user would feel.
#include "bench_ui.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void keystroke_during_backup(BenchContext& context)
{
    MainWindow& window = context.window;
    auto* field = new QLineEdit(&window);
    field->move(10, 60);
    field->show();
    field->setFocus();
    QCoreApplication::processEvents();

    std::vector<double> keys;
    QElapsedTimer backup_clock;
    backup_clock.start();
    window.backup_keeper->archive_now();
    if (!window.backup_keeper->running()) {
        std::fprintf(stderr, "keystroke_during_backup: no archive started: %s\n",
                     qPrintable(window.backup_keeper->last_failure()));
        delete field;
        return;
    }
    int typed = 0;
    while (window.backup_keeper->running()) {
        const QChar c = QChar(u'а' + typed % 32);
        QElapsedTimer key;
        key.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
        if (typed % 10 == 9)
            context.repo.set_app_setting(QStringLiteral("bench_keystroke_note"), field->text().right(20));
        QCoreApplication::processEvents();
        keys.push_back(double(key.nsecsElapsed()) / 1e6);
        ++typed;
        QThread::msleep(15); // a fast typist: about 60 keys a second
        QCoreApplication::processEvents();
    }
    const double backup_ms = double(backup_clock.elapsed());
    delete field;
    if (keys.empty())
        return;
    std::vector<double> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    std::printf("op=keystroke_during_backup keys=%d backup_ms=%.0f max_ms=%.1f ms=%.2f\n", int(keys.size()),
                backup_ms, sorted.back(), sorted[sorted.size() / 2]);
    std::fflush(stdout);
}

BENCH_UI_OP("keystroke_during_backup", keystroke_during_backup);

} // namespace
