// op=settings_dialog_open: making and showing the studio settings dialog
// (every tab loaded: branding, requisites, SMTP, templates, currencies with
// the used codes, the backup list).
//
// op=settings_backup_progress: the same archive (documents and media
// included, written to a temporary folder) made plainly and with the settings
// dialog's busy cursor and progress bar attached, runs interleaved; the
// difference is what the progress display costs.
//
// With KELVO_UI_SHOTS=DIR set, each tab is also saved as DIR/settings_tab_N.png
// for a look at the screens.
#include "bench_ui.h"
#include "core/backup/backup_service.h"
#include "ui/busy_progress.h"
#include "ui/dialogs/studio_settings_dialog.h"
#include "ui/main_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <vector>

namespace {

// This thread's processor time in ms: on a busy machine it shows the work
// itself, apart from the time spent waiting for a core.
double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void settings_dialog_open(BenchContext& context)
{
    std::vector<double> cpu;
    const double ms = median_ms(context.runs, [&] {
        const double start = thread_cpu_ms();
        StudioSettingsDialog dialog(context.repo, context.window.backup_service.get(), &context.window);
        dialog.show();
        QCoreApplication::processEvents();
        cpu.push_back(thread_cpu_ms() - start);
    });
    std::sort(cpu.begin(), cpu.end());
    print_op("settings_dialog_open", QStringLiteral("cpu_ms=%1").arg(cpu[cpu.size() / 2], 0, 'f', 1), ms);

    const QString shots = qEnvironmentVariable("KELVO_UI_SHOTS");
    if (shots.isEmpty())
        return;
    QDir().mkpath(shots);
    StudioSettingsDialog dialog(context.repo, context.window.backup_service.get(), &context.window);
    dialog.show();
    for (int i = 0; i < dialog.tabs->count(); ++i) {
        dialog.tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
        dialog.grab().save(QDir(shots).filePath(QStringLiteral("settings_tab_%1.png").arg(i)));
    }
}

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void settings_backup_progress(BenchContext& context)
{
    BackupService& service = *context.window.backup_service;
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("bench.zip"));
    std::vector<double> plain;
    std::vector<double> shown;
    int updates = 0;
    for (int i = 0; i < context.runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        service.create_backup(target, true, true);
        plain.push_back(double(timer.nsecsElapsed()) / 1e6);

        timer.restart();
        {
            BusyProgress progress(&context.window, QStringLiteral("Створення резервної копії…"));
            service.set_progress_handler([&](double fraction) {
                ++updates;
                progress.set_fraction(fraction);
            });
            service.create_backup(target, true, true);
            service.set_progress_handler(nullptr);
        }
        shown.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double base = median_of(plain);
    const double with_progress = median_of(shown);
    print_op("backup_plain", QString(), base);
    print_op("backup_with_progress_dialog",
             QStringLiteral("updates_per_run=%1 overhead_pct=%2")
                 .arg(updates / std::max(1, context.runs))
                 .arg(base > 0 ? (with_progress - base) * 100.0 / base : 0.0, 0, 'f', 1),
             with_progress);
}

} // namespace

BENCH_UI_OP("settings_dialog_open", settings_dialog_open);
BENCH_UI_OP("settings_backup_progress", settings_backup_progress);
