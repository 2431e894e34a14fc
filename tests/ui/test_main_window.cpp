// The main window: pages, navigation and the right-panel protocol.
#include "core/repository.h"
#include "support/temp_root.h"
#include "ui/main_window.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panel_host.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {
// A panel that may refuse to be removed, and that may hold a change still
// waiting on its debounce timer (written by flush_pending or by the timer).
class FakePanel : public QWidget, public RightPanelProtocol {
public:
    FakePanel(Repo* repo, bool refuse) : repo_(repo), refuse_(refuse)
    {
        timer_.setSingleShot(true);
        timer_.setInterval(600);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { save(); });
    }
    bool can_close_panel() override
    {
        ++asked;
        return !refuse_;
    }
    void flush_pending() override
    {
        if (timer_.isActive()) {
            timer_.stop();
            save();
        }
    }
    void edit(const QString& value)
    {
        pending_ = value;
        timer_.start();
    }
    void set_refuse(bool refuse) { refuse_ = refuse; }
    int asked = 0;

private:
    void save() { repo_->set_app_setting("panel_value", pending_); }
    Repo* repo_;
    bool refuse_;
    QString pending_;
    QTimer timer_;
};

bool is_active(QPushButton* b) { return b->property("active").toBool(); }
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void starts_on_projects_with_the_panel_closed()
    {
        TempStudio studio;
        MainWindow w(studio.conn, studio.paths);
        QCOMPARE(w.pages->currentIndex(), 0);
        QCOMPARE(w.nav_buttons.size(), 3);
        QCOMPARE(w.nav_buttons[0]->text(), QString("Проєкти"));
        QCOMPARE(w.nav_buttons[1]->text(), QString("Замовники"));
        QCOMPARE(w.nav_buttons[2]->text(), QString("Підрядники"));
        QVERIFY(is_active(w.nav_buttons[0]));
        QVERIFY(!is_active(w.nav_buttons[1]));
        QCOMPARE(w.nav_buttons[0]->objectName(), QString("NavButton"));
        QVERIFY(w.right_panel->isHidden());
        QCOMPARE(w.right_title->text(), QString(""));
        QCOMPARE(w.size(), QSize(1280, 760));
        QCOMPARE(w.minimumSize(), QSize(1180, 720));
        QCOMPARE(w.windowTitle(), QString("Kelvo Studio Manager"));
        QCOMPARE(w.header_title->text(), QString("Kelvo Studio Manager"));
        QVERIFY(w.pages->widget(0) == static_cast<QWidget*>(w.projects_page));
        QVERIFY(w.pages->widget(1) == static_cast<QWidget*>(w.clients_page));
        QVERIFY(w.pages->widget(2) == static_cast<QWidget*>(w.actors_page));
    }

    void hidden_pages_read_their_lists_when_first_shown()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        NewClient client;
        client.display_name = QStringLiteral("Альфа");
        const qint64 client_id = repo.create_client(client);
        NewProject project;
        project.client_id = client_id;
        project.title = QStringLiteral("Проєкт");
        project.created_date = QStringLiteral("2024-01-01");
        repo.create_project(project);
        VoiceActorFields actor;
        actor.display_name = QStringLiteral("Борис");
        repo.create_voice_actor(actor);

        MainWindow w(studio.conn, studio.paths);
        // The page shown at start is filled; the others wait until shown.
        QVERIFY(w.projects_page->model->rowCount() > 0);
        QCOMPARE(w.clients_page->table->rowCount(), 0);
        QCOMPARE(w.actors_page->table->rowCount(), 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.clients_page->table->rowCount(), 0);

        w.nav_buttons[1]->click();
        QCOMPARE(w.clients_page->table->rowCount(), 1);
        QCOMPARE(w.clients_page->table->item(0, 0)->text(), QStringLiteral("Альфа"));
        w.nav_buttons[2]->click();
        QCOMPARE(w.actors_page->table->rowCount(), 1);
        // Shown without a refresh of its own, a page reads its list after the show.
        MainWindow other(studio.conn, studio.paths);
        other.show();
        other.pages->setCurrentIndex(1);
        QTRY_COMPARE(other.clients_page->table->rowCount(), 1);
    }

    void branding_shows_title_and_drops_a_missing_logo()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        const QString logo = QDir(studio.root()).filePath("logo.png");
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(logo));
        repo.save_studio_branding("Студія Кельво", logo);
        {
            MainWindow w(studio.conn, studio.paths);
            QCOMPARE(w.header_title->text(), QString("Студія Кельво"));
            QCOMPARE(w.windowTitle(), QString("Студія Кельво"));
            const QPixmap shown = w.header_logo->pixmap();
            QVERIFY(!shown.isNull());
            QVERIFY(shown.width() <= 26 && shown.height() <= 26);
            QCOMPARE(shown.width(), 26);
        }
        QFile::remove(logo);
        repo.set_app_setting("studio_title", "");
        MainWindow w(studio.conn, studio.paths);
        QCOMPARE(w.header_title->text(), QString("Kelvo Studio Manager"));
        QVERIFY(w.header_logo->pixmap().isNull());
    }

    void opening_shares_the_width_and_replaces_the_panel()
    {
        TempStudio studio;
        MainWindow w(studio.conn, studio.paths);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPointer<QWidget> first = new QLabel("first");
        w.open_right_panel(first, "Перший");
        QVERIFY(w.right_panel->isVisible());
        QCOMPARE(w.right_title->text(), QString("Перший"));
        QCOMPARE(w.right_panel->minimumWidth(), 640);
        QCOMPARE(w.current_panel(), first.data());
        QVERIFY(!first->isWindow());
        const QList<int> sizes = w.main_split->sizes();
        QCOMPARE(sizes.size(), 2);
        // The list gets about half the room, but never so much that the panel
        // goes below 640: at 1280 pixels the panel gets the larger share, and
        // both sides fit the splitter.
        QVERIFY2(sizes[1] > sizes[0], qPrintable(QString("%1 %2").arg(sizes[0]).arg(sizes[1])));
        QVERIFY2(sizes[0] >= w.pages->minimumWidth(), qPrintable(QString::number(sizes[0])));
        QVERIFY(sizes[1] >= 640);
        // The panel ends inside the splitter, not cut off at the window's edge.
        QVERIFY2(w.right_panel->geometry().right() < w.main_split->width(),
                 qPrintable(QString("%1 %2").arg(w.right_panel->geometry().right()).arg(w.main_split->width())));

        QPointer<QWidget> second = new QLabel("second");
        w.open_right_panel(second, QString());
        QCOMPARE(w.right_title->text(), QString(""));
        QCOMPARE(w.current_panel(), second.data());
        QTRY_VERIFY(first.isNull()); // the old panel is destroyed by the event loop

        w.close_right_panel();
        QVERIFY(w.right_panel->isHidden());
        QCOMPARE(w.right_panel->maximumWidth(), 0);
        QCOMPARE(w.current_panel(), nullptr);
        QTRY_VERIFY(second.isNull());
    }

    void clicking_the_current_page_closes_the_panel()
    {
        TempStudio studio;
        MainWindow w(studio.conn, studio.paths);
        w.open_right_panel(new QLabel("x"), "X");
        QTest::mouseClick(w.nav_buttons[0], Qt::LeftButton);
        QVERIFY(w.right_panel->isHidden());
        QCOMPARE(w.pages->currentIndex(), 0);
        QTest::mouseClick(w.nav_buttons[2], Qt::LeftButton);
        QCOMPARE(w.pages->currentIndex(), 2);
        QVERIFY(is_active(w.nav_buttons[2]));
        QVERIFY(!is_active(w.nav_buttons[0]));
    }

    void a_refusing_panel_keeps_page_panel_and_marking()
    {
        TempStudio studio;
        MainWindow w(studio.conn, studio.paths);
        auto* panel = new FakePanel(w.repo.get(), true);
        w.open_right_panel(panel, "Новий");

        QTest::mouseClick(w.nav_buttons[1], Qt::LeftButton);
        QCOMPARE(w.pages->currentIndex(), 0);
        QVERIFY(is_active(w.nav_buttons[0]));
        QVERIFY(!is_active(w.nav_buttons[1]));
        QCOMPARE(w.current_panel(), panel);

        QPointer<QWidget> rejected = new QLabel("other");
        w.open_right_panel(rejected, "Інший");
        QCOMPARE(w.current_panel(), panel);
        QCOMPARE(w.right_title->text(), QString("Новий"));
        QTRY_VERIFY(rejected.isNull()); // the refused widget is discarded

        w.close_right_panel();
        QCOMPARE(w.current_panel(), panel);
        QVERIFY(w.right_panel->isVisible() || !w.isVisible());
        QVERIFY(panel->asked >= 3);

        panel->set_refuse(false);
        QTest::mouseClick(w.nav_buttons[1], Qt::LeftButton);
        QCOMPARE(w.pages->currentIndex(), 1);
        QCOMPARE(w.current_panel(), nullptr);
    }

    void pending_changes_are_written_before_removal_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("replaced") << "replace";
        QTest::newRow("closed") << "close";
        QTest::newRow("page switch") << "switch";
        QTest::newRow("window closed") << "window";
    }
    void pending_changes_are_written_before_removal()
    {
        QFETCH(QString, how);
        TempStudio studio;
        Repo repo(*studio.conn);
        {
            MainWindow w(studio.conn, studio.paths);
            auto* panel = new FakePanel(w.repo.get(), false);
            w.open_right_panel(panel, "Панель");
            panel->edit("typed just now");
            QCOMPARE(repo.get_app_setting("panel_value", "none"), QString("none"));
            if (how == "replace")
                w.open_right_panel(new QLabel("next"), "Next");
            else if (how == "close")
                w.close_right_panel();
            else if (how == "switch")
                w._switch_page(2);
            else
                w.close();
            // Written at once, not when a timer would have fired.
            QCOMPARE(repo.get_app_setting("panel_value", "none"), QString("typed just now"));
        }
    }

    void closing_makes_one_automatic_backup_unless_restored()
    {
        TempStudio studio;
        {
            MainWindow w(studio.conn, studio.paths);
            w.show();
            w.close();
        }
        const QDir backups(studio.paths.value("backups"));
        QCOMPARE(backups.entryList({"kelvo_autobackup_*.zip"}, QDir::Files).size(), 1);
        for (const QString& name : backups.entryList({"kelvo_autobackup_*.zip"}, QDir::Files))
            QVERIFY(QFile::remove(backups.filePath(name)));
        {
            MainWindow w(studio.conn, studio.paths);
            w.mark_database_restored();
            w.close();
        }
        QCOMPARE(backups.entryList({"kelvo_autobackup_*.zip"}, QDir::Files).size(), 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
