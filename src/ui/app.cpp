#include "ui/app.h"

#include "core/backup/backup_mirror.h"
#include "core/backup/backup_service.h"
#include "core/backup/backup_settings.h"
#include "core/store/db.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/store/repository.h"
#include "ui/copy_support.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/qt_ukrainian.h"
#include "ui/single_instance.h"
#include "ui/styles.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QToolTip>
#include <QTranslator>

#include <cstdio>
#include <memory>

namespace {
// Start-up failures: a message box titled "Помилка", the same text on stderr,
// and a non-zero exit. The user's database file is never touched on the way.
int fail_start(int argc, char** argv, const QString& sentence, const QString& error)
{
    const QString text = sentence + "\n\n" + error;
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    if (!QApplication::instance()) {
        static int app_argc = argc;
        new QApplication(app_argc, argv);
    }
    app_start::_prepare_application(*qobject_cast<QApplication*>(QApplication::instance()));
    QMessageBox::critical(nullptr, QStringLiteral("Помилка"), text);
    return 1;
}
} // namespace

namespace app_start {

bool _prepare_application(QApplication& app)
{
    // Qt's own texts (standard buttons, the text fields' menu, the file
    // chooser) in Ukrainian; installed once per application object.
    static const QString name = QStringLiteral("KelvoQtTranslator");
    auto* translator = static_cast<QtUkrainianTranslator*>(app.findChild<QTranslator*>(name));
    if (!translator) {
        translator = new QtUkrainianTranslator(&app);
        translator->setObjectName(name);
        translator->load_system_catalogue();
        QCoreApplication::installTranslator(translator);
    }
    const bool translated = !translator->QTranslator::isEmpty();
    // The program's own icon on every window, not one borrowed from the
    // desktop entry.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kelvo-studio-manager.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvo-studio-manager"));
    return translated;
}

void _apply_global_tooltip_style(QApplication& app)
{
    QPalette palette = app.palette();
    palette.setColor(QPalette::ToolTipBase, QColor("#FFFFFF"));
    palette.setColor(QPalette::ToolTipText, QColor("#111827"));
    QApplication::setPalette(palette);
    QPalette tip = QToolTip::palette();
    tip.setColor(QPalette::ToolTipBase, QColor("#FFFFFF"));
    tip.setColor(QPalette::ToolTipText, QColor("#111827"));
    QToolTip::setPalette(tip);
    QToolTip::setFont(QFont("Segoe UI", 9));
}

} // namespace app_start

int run_app(int argc, char** argv)
{
    DataPaths paths;
    try {
        paths = ensure_dirs();
    } catch (const std::exception& e) {
        return fail_start(argc, argv, QStringLiteral("Не вдалося створити теки даних програми."), error_text(e));
    }

    // The process's application object; one made before (a test driving
    // the whole start) is used as it is.
    static int app_argc = argc;
    std::unique_ptr<QApplication> own_app;
    if (!QApplication::instance())
        own_app = std::make_unique<QApplication>(app_argc, argv);
    QApplication& app = *qobject_cast<QApplication*>(QApplication::instance());
    QApplication::setApplicationName(APP_TITLE);
    app_start::_prepare_application(app);

    // One copy per user and data folder, decided before the database is
    // touched: a second start wakes the first and reads nothing.
    // (Ends with this run: a test driving several starts in one process
    // leaves no socket behind.)
    const auto guard = std::make_unique<_SingleInstanceGuard>(single_instance_name(paths["root"]));
    if (!guard->start_or_activate_existing())
        return 0;

    // A restore that a previous run did not live to finish is finished (or
    // undone) before the database is opened, and what it left is removed.
    const QString interrupted = BackupService::finish_interrupted_restore(paths);

    ConnectionPtr conn;
    const QString db_path = QDir(paths["db"]).filePath(DB_FILE_NAME);
    try {
        // The integrity check of a big file runs while the window is built.
        conn = connect(db_path, IntegrityCheck::InBackground);
        // A file whose schema must be brought up to date is written at once:
        // its verdict is awaited here, so a damaged one is refused as before.
        if (!schema_is_current(*conn))
            conn->wait_until_checked();
    } catch (const std::exception& e) {
        return fail_start(argc, argv, QStringLiteral("Не вдалося відкрити базу даних."), error_text(e));
    }
    if (const QString unwritable = database_write_refusal(db_path); !unwritable.isEmpty())
        return fail_start(argc, argv, QStringLiteral("Не вдалося відкрити базу даних."), unwritable);
    try {
        init_db(*conn);
    } catch (const std::exception& e) {
        return fail_start(argc, argv, QStringLiteral("Не вдалося оновити структуру бази даних."), error_text(e));
    }
    BackupService(conn, paths).remove_unfinished_archives();
    try {
        // Copies to the second folder that a killed run left half-written.
        const QString second = read_backup_settings(*conn).second_dir;
        if (!second.isEmpty() && QFileInfo(second).isDir())
            remove_unfinished_copies(second);
    } catch (const std::exception&) {
    }

    app.setStyleSheet(QSS);
    app_start::_apply_global_tooltip_style(app);
    app.installEventFilter(new _CopySupportFilter(&app));

    MainWindow window(conn, paths);
    guard->on_activate = [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    };
    window.showNormal();
    if (!interrupted.isEmpty())
        MessageBox::information(&window, QStringLiteral("Відновлення з резервної копії"), interrupted);
    // A damaged file found while the window opened is refused as at start;
    // nothing has been written to it (every write waited for this verdict).
    // Posted to the window: once it is gone, a late verdict is dropped.
    conn->when_checked([&window, argc, argv](const QString& refusal) {
        if (refusal.isEmpty())
            return;
        QMetaObject::invokeMethod(
            &window,
            [&window, argc, argv, refusal] {
                window.hide();
                fail_start(argc, argv, QStringLiteral("Не вдалося відкрити базу даних."), refusal);
                QCoreApplication::exit(1);
            },
            Qt::QueuedConnection);
    });
    const int status = app.exec();
    conn->when_checked(nullptr);
    return status;
}
