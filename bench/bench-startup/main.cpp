// bench-startup DIR [runs]: how long the program takes from process start
// until its main window has painted, on the seeded studio in DIR and on an
// empty one. Each sample is a fresh process (this program started again in
// its child role), so SQLite starts with an empty page cache as a real start
// does. The studio is copied first: DIR is never written.
//
//   op=cold_start ms=<median> empty_ms=<median> ratio=<ms / empty_ms>
//
// The child role (bench-startup --child ROOT) goes through the start-up of
// the program: data folders, the database check and migrations, the style
// sheet and copy support, the main window; it prints "painted" at the first
// paint of the window and ends.
#include "core/store/db.h"
#include "core/paths.h"
#include "ui/copy_support.h"
#include "ui/main_window.h"
#include "ui/styles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            // After this paint has been handled: the window is on screen.
            QTimer::singleShot(0, [] {
                std::printf("painted\n");
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool done_ = false;
};

int child(int argc, char** argv, const QString& root)
{
    set_app_root_for_tests(root);
    const DataPaths paths = ensure_dirs();
    // As the program starts: the integrity check runs while the window is built.
    ConnectionPtr conn = connect(QDir(paths["db"]).filePath(DB_FILE_NAME), IntegrityCheck::InBackground);
    if (!schema_is_current(*conn))
        conn->wait_until_checked();
    init_db(*conn);
    QApplication app(argc, argv);
    app.setStyleSheet(QSS);
    app.installEventFilter(new _CopySupportFilter(&app));
    MainWindow window(conn, paths);
    FirstPaint first_paint;
    window.installEventFilter(&first_paint);
    window.showNormal();
    return app.exec();
}

// Starts the child on `root` and gives the milliseconds until it painted, or -1.
double sample(const QString& self, const QString& root)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(self, {QStringLiteral("--child"), root});
    if (!process.waitForStarted(10000))
        return -1;
    QByteArray out;
    while (!out.contains("painted")) {
        if (!process.waitForReadyRead(120000))
            return -1;
        out += process.readAllStandardOutput();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    process.waitForFinished(60000);
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return child(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench-startup DIR [runs]\n");
        return 2;
    }
    const QString source = QDir(QFileInfo(args.at(1)).absoluteFilePath()).filePath(QStringLiteral("data/db/app.sqlite"));
    const int runs = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 5;
    if (!QFileInfo::exists(source)) {
        std::fprintf(stderr, "no database at %s\n", qPrintable(source));
        return 2;
    }

    QTemporaryDir studio;
    QTemporaryDir empty;
    QDir(studio.path()).mkpath(QStringLiteral("data/db"));
    if (!QFile::copy(source, QDir(studio.path()).filePath(QStringLiteral("data/db/app.sqlite")))) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        return 2;
    }
    // The icons, as beside the real executable.
    const QString assets = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
    for (const QTemporaryDir* dir : {&studio, &empty}) {
        QDir(dir->path()).mkpath(QStringLiteral("assets/icons"));
        const QDir icons(QDir(assets).filePath(QStringLiteral("icons")));
        for (const QString& name : icons.entryList(QDir::Files))
            QFile::copy(icons.filePath(name), QDir(dir->path()).filePath(QStringLiteral("assets/icons/") + name));
    }

    const QString self = QCoreApplication::applicationFilePath();
    // One start each that is not counted: the empty studio makes its database,
    // both get their files into the system's file cache.
    sample(self, empty.path());
    sample(self, studio.path());
    std::vector<double> full, bare;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(sample(self, empty.path()));
        full.push_back(sample(self, studio.path()));
    }
    const double ms = median(full);
    const double empty_ms = median(bare);
    std::printf("op=cold_start ms=%.1f empty_ms=%.1f ratio=%.2f\n", ms, empty_ms, empty_ms > 0 ? ms / empty_ms : 0.0);
    return ms > 0 && empty_ms > 0 ? 0 : 1;
}
