// op=settings_dialog_open: making and showing the studio settings dialog
// (every tab loaded: branding, requisites, SMTP, templates, currencies with
// the used codes, the backup list).
//
// With KELVO_UI_SHOTS=DIR set, each tab is also saved as DIR/settings_tab_N.png
// for a look at the screens.
#include "bench_ui.h"
#include "ui/dialogs/studio_settings_dialog.h"
#include "ui/main_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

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

} // namespace

BENCH_UI_OP("settings_dialog_open", settings_dialog_open);
