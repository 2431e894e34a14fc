// The main window: pages, navigation and the right-panel protocol.
#include "core/backup/backup_settings.h"
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "support/builders.h"
#include "ui/main_window.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/debts_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panel_host.h"
#include "ui/panels/client_data_tab.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/project_detail.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/studio_events.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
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
    // The timer is single-shot, so one pause in editing gives one write. The lambda is connected
    // with the panel as context, and the timer is a member, so a destroyed panel can't save any
    // more. The Repo is borrowed and has to outlive the panel.
    FakePanel(Repo* repo, bool refuse) : repo_(repo), refuse_(refuse)
    {
        timer_.setSingleShot(true);
        timer_.setInterval(600);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { save(); });
    }
    // Refused requests are counted too, which lets a test prove that the window asked at all and
    // did not just leave the panel alone.
    bool can_close_panel() override
    {
        ++asked;
        return !refuse_;
    }
    // Only an edit still waiting on the timer is written. A panel never edited, or already saved,
    // stores nothing here, and stopping the timer first keeps the same value from being written a
    // second time.
    void flush_pending() override
    {
        if (timer_.isActive()) {
            timer_.stop();
            save();
        }
    }
    // Each call replaces the waiting value and starts the 600 ms again, so several quick edits end
    // in one write of the last value.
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

// A button on which the property was never set gives an invalid QVariant, which reads as false, so
// it counts as not active.
bool is_active(QPushButton* b) { return b->property("active").toBool(); }

// Types text key by key, letters outside ASCII included.
void type_text(QWidget* widget, const QString& text)
{
    // The letter travels in the event's text, which is what a line edit inserts. The key code
    // stays Key_unknown, so no Cyrillic letter has to be mapped to a key.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The pages of the window by their place in the sidebar.
enum Page { ProjectsPg = 0, ClientsPg = 1, ActorsPg = 2 };

// How long a page's panel may hold an edit before writing it. Projects and actors take the panel's
// own constant; the 300 for clients is a plain number here and has to be kept in step with that
// panel by hand.
int save_delay_ms(int page)
{
    if (page == ProjectsPg)
        return ProjectDetail::AUTOSAVE_MS;
    return page == ClientsPg ? 300 : VoiceActorDetail::SAVE_DELAY_MS;
}
} // namespace

// Each test makes its own TempStudio and its own window, so none relies on records left by
// another. The static helpers take a page number from Page and hide how the three pages differ,
// which lets one data-driven test run the same steps on projects, clients and actors. In these
// helpers a number that is neither ProjectsPg nor ClientsPg means the actors page.
class TestMainWindow : public QObject {
    Q_OBJECT

    // What reaches into the pages and panels lives here: the test is their
    // friend.

    // The table cell that opens a record on a page, or an invalid index.
    static QModelIndex record_cell(MainWindow& w, int page, qint64 id)
    {
        // The projects page has a model of its own: the id is kept under UserRole in column 0,
        // while the cell handed back is the one in the title column of the same row.
        if (page == ProjectsPg) {
            QAbstractItemModel* model = w.projects_page->model;
            for (int r = 0; r < model->rowCount(); ++r)
                if (model->index(r, 0).data(Qt::UserRole).toLongLong() == id)
                    return model->index(r, ProjectsPage::COL_TITLE);
            return {};
        }
        QTableWidget* table = page == ClientsPg ? w.clients_page->table : w.actors_page->table;
        for (int r = 0; r < table->rowCount(); ++r) {
            // A client row may have no id; it then counts as -1 and is passed over, where reading
            // the empty optional would not be allowed.
            const qint64 row_id = page == ClientsPg ? w.clients_page->_client_id_at(r).value_or(-1)
                                                    : table->item(r, 0)->data(Qt::UserRole).toLongLong();
            if (row_id == id)
                return table->model()->index(r, 0);
        }
        // The invalid index is also an answer in itself:
        // a_project_change_refreshes_the_other_pages uses it to show that a list has not been read
        // again yet.
        return {};
    }

    static QAbstractItemView* page_table(MainWindow& w, int page)
    {
        if (page == ProjectsPg)
            return w.projects_page->table;
        return page == ClientsPg ? static_cast<QAbstractItemView*>(w.clients_page->table) : w.actors_page->table;
    }

    // A click on the record's row, as a user makes it.
    static bool click_record(MainWindow& w, int page, qint64 id)
    {
        // The row is looked up by id at the moment of the click, so a list that was refreshed or
        // sorted differently since the last click does no harm.
        const QModelIndex cell = record_cell(w, page, id);
        if (!cell.isValid())
            return false;
        QAbstractItemView* table = page_table(w, page);
        // visualRect gives viewport coordinates, and for a row scrolled out of sight they lie
        // outside the visible area, where the click would miss. Hence the scroll comes first. The
        // click goes to the viewport because that is the widget in which an item view receives the
        // mouse.
        table->scrollTo(cell);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(cell).center());
        return true;
    }

    static QPushButton* add_button(MainWindow& w, int page)
    {
        if (page == ProjectsPg)
            return w.projects_page->btn_add;
        return page == ClientsPg ? w.clients_page->btn_new : w.actors_page->btn_add;
    }

    // The field each page's test types into: a project's title, a client's
    // company name, an actor's phone.
    static QLineEdit* typed_field(QWidget* panel)
    {
        if (auto* p = qobject_cast<ProjectDetail*>(panel))
            return p->title_edit;
        if (auto* c = qobject_cast<ClientDetail*>(panel)) {
            // The company field sits on one tab of several. That tab is brought to the front so
            // the field can take focus and keys, which means that calling this helper may change
            // the tab shown.
            c->tabs->setCurrentWidget(c->data_tab);
            return c->data_tab->company_edit;
        }
        if (auto* a = qobject_cast<VoiceActorDetail*>(panel))
            return a->phone_edit;
        // Also reached when no panel is open, since qobject_cast of a null pointer gives null.
        // Callers check for it before using the field.
        return nullptr;
    }

    // Reads what the database holds, not what a panel shows. The id has to belong to a stored
    // record, because the project and the actor are dereferenced without a check.
    static QString stored_value(Repo& repo, int page, qint64 id)
    {
        if (page == ProjectsPg)
            return repo.get_project(id)->text("title");
        if (page == ClientsPg)
            return repo.get_client(id).text("company_name");
        return repo.get_voice_actor(id)->text("phone");
    }

    // Whether the panel is that of a record not stored yet.
    static bool is_new_record_panel(QWidget* panel)
    {
        // Both halves are needed: a panel whose typed record has not been saved yet has no id
        // either, and only the empty field tells it from a fresh one.
        if (auto* p = qobject_cast<ProjectDetail*>(panel))
            return !p->_project && p->title_edit->text().isEmpty();
        if (auto* c = qobject_cast<ClientDetail*>(panel))
            return !c->client_id && c->data_tab->company_edit->text().isEmpty();
        if (auto* a = qobject_cast<VoiceActorDetail*>(panel))
            return !a->voice_actor_id && a->name_edit->text().isEmpty();
        return false;
    }


private slots:
    void starts_on_projects_with_the_panel_closed()
    {
        TempStudio studio;
        MainWindow w(studio.conn, studio.paths);
        QCOMPARE(w.pages->currentIndex(), 0);
        QCOMPARE(w.nav_buttons.size(), 4);
        QCOMPARE(w.nav_buttons[0]->text(), QString("Проєкти"));
        QCOMPARE(w.nav_buttons[1]->text(), QString("Замовники"));
        QCOMPARE(w.nav_buttons[2]->text(), QString("Підрядники"));
        QCOMPARE(w.nav_buttons[3]->text(), QString("Борги"));
        QVERIFY(is_active(w.nav_buttons[0]));
        QVERIFY(!is_active(w.nav_buttons[1]));
        QCOMPARE(w.nav_buttons[0]->objectName(), QString("NavButton"));
        // The window is not shown in this test, and isVisible would be false for every child of
        // it. isHidden tells whether the panel itself was hidden.
        QVERIFY(w.right_panel->isHidden());
        QCOMPARE(w.right_title->text(), QString(""));
        QCOMPARE(w.size(), QSize(1280, 760));
        QCOMPARE(w.minimumSize(), QSize(1180, 720));
        QCOMPARE(w.windowTitle(), QString("Kelvo Studio Manager"));
        QCOMPARE(w.header_title->text(), QString("Kelvo Studio Manager"));
        // The order in the stack is what the Page values and the nav button indexes stand on, so
        // moving a page breaks the tests that switch by number.
        QVERIFY(w.pages->widget(0) == static_cast<QWidget*>(w.projects_page));
        QVERIFY(w.pages->widget(1) == static_cast<QWidget*>(w.clients_page));
        QVERIFY(w.pages->widget(2) == static_cast<QWidget*>(w.actors_page));
        QVERIFY(w.pages->widget(3) == static_cast<QWidget*>(w.debts_page));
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
        // One client and one actor are stored already, so zero rows means that the list was not
        // read, not that there was nothing to read.
        QCOMPARE(w.clients_page->table->rowCount(), 0);
        QCOMPARE(w.actors_page->table->rowCount(), 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Showing the window must not fill the hidden pages either; only the page's own turn does.
        QCOMPARE(w.clients_page->table->rowCount(), 0);

        w.nav_buttons[1]->click();
        QCOMPARE(w.clients_page->table->rowCount(), 1);
        QCOMPARE(w.clients_page->table->item(0, 0)->text(), QStringLiteral("Альфа"));
        w.nav_buttons[2]->click();
        QCOMPARE(w.actors_page->table->rowCount(), 1);
        // Shown without a refresh of its own, a page reads its list after the show.
        MainWindow other(studio.conn, studio.paths);
        // The index is set on the stack directly, past the nav button, so nothing refreshes the
        // page on the way. The reading comes later from the event loop, which is why the row count
        // is awaited here and compared at once above.
        other.show();
        other.pages->setCurrentIndex(1);
        QTRY_COMPARE(other.clients_page->table->rowCount(), 1);
    }

    // A write announced by a page or panel in the window makes the other
    // pages read their lists again; the one that announced it is not read.
    void a_project_change_refreshes_the_other_pages()
    {
        TempStudio studio;
        MainWindow w(studio.conn, studio.paths);
        // Both lists are read while the studio is still empty. From here on a row can appear in
        // them only through another reading, which is what the announcements below have to cause.
        w.clients_page->refresh();
        w.actors_page->refresh();
        Repo& repo = *w.repo;
        const qint64 alfa = client(repo, {.company = QStringLiteral("Альфа")});
        const qint64 first = project(repo, alfa, {.title = QStringLiteral("Перший"),
                                                  .date = QStringLiteral("2025-03-01")});
        const qint64 actor = repo.create_voice_actor({.display_name = QStringLiteral("Остап")});
        // The records were written straight through the Repo and nothing was announced, so all
        // three lists are still out of date.
        QVERIFY(!record_cell(w, ClientsPg, alfa).isValid());
        QVERIFY(!record_cell(w, ProjectsPg, first).isValid());
        QVERIFY(!record_cell(w, ActorsPg, actor).isValid());

        // A bare QWidget without the panel protocol is enough: the events object is found through
        // the widget's place in the window. As this panel is none of the pages, its announcement
        // refreshes all three.
        auto* panel = new QWidget();
        w.open_right_panel(panel);
        QVERIFY(w.events);
        QCOMPARE(StudioEvents::of(panel), w.events);
        StudioEvents::announce_projects_changed(panel);
        QVERIFY(record_cell(w, ClientsPg, alfa).isValid());
        QVERIFY(record_cell(w, ProjectsPg, first).isValid());
        QVERIFY(record_cell(w, ActorsPg, actor).isValid());

        const qint64 beta = client(repo, {.company = QStringLiteral("Бета")});
        const qint64 second = project(repo, beta, {.title = QStringLiteral("Другий"),
                                                   .date = QStringLiteral("2025-03-02")});
        // With the clients page as the sender, the new client Бета stays missing from its list
        // while the projects page picks up Другий. A page that announces a write has to bring its
        // own list up to date.
        StudioEvents::announce_projects_changed(w.clients_page);
        QVERIFY(!record_cell(w, ClientsPg, beta).isValid());
        QVERIFY(record_cell(w, ProjectsPg, second).isValid());

        // A widget outside such a window finds no events object and
        // announces nothing.
        QWidget alone;
        QVERIFY(!StudioEvents::of(&alone));
        StudioEvents::announce_projects_changed(&alone);
        QVERIFY(!record_cell(w, ClientsPg, beta).isValid());
    }

    void branding_shows_title_and_drops_a_missing_logo()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        const QString logo = QDir(studio.root()).filePath("logo.png");
        // Twice as wide as high, so the width is the side that reaches the limit: 64 by 32 has to
        // come down to a width of 26, with the height within 26 as well.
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
        // Only the file goes. The stored path stays, so the next window meets a logo setting with
        // nothing behind it and has to show no picture instead of failing.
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
        // QPointer turns null when the widget is deleted, which is how the test sees that the
        // window took ownership and destroyed the panel it replaced.
        QPointer<QWidget> first = new QLabel("first");
        w.open_right_panel(first, "Перший");
        QVERIFY(w.right_panel->isVisible());
        QCOMPARE(w.right_title->text(), QString("Перший"));
        QCOMPARE(w.right_panel->minimumWidth(), 640);
        QCOMPARE(w.current_panel(), first.data());
        QVERIFY(!first->isWindow());
        // Index 0 is the list, index 1 the panel. With at most 1280 pixels to share and the handle
        // taking some of them, two equal halves would each be under 640, so the panel's minimum
        // decides the split.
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

        // Closing both hides the container and sets its maximum width to 0, so opening a panel
        // again has to lift that limit.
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
        // The projects page is the current one, so the click changes no page and only closes the
        // panel. The click on another page below moves both the page and the marking.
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

        // The panel has to be asked before anything changes. If the button were marked first, a
        // refusal would leave the marking on one page and the content on another.
        QTest::mouseClick(w.nav_buttons[1], Qt::LeftButton);
        QCOMPARE(w.pages->currentIndex(), 0);
        QVERIFY(is_active(w.nav_buttons[0]));
        QVERIFY(!is_active(w.nav_buttons[1]));
        QCOMPARE(w.current_panel(), panel);

        // The window owns the widget from the moment of the call, even when the current panel
        // refuses to go. The caller must not use or delete it afterwards.
        QPointer<QWidget> rejected = new QLabel("other");
        w.open_right_panel(rejected, "Інший");
        QCOMPARE(w.current_panel(), panel);
        QCOMPARE(w.right_title->text(), QString("Новий"));
        QTRY_VERIFY(rejected.isNull()); // the refused widget is discarded

        w.close_right_panel();
        QCOMPARE(w.current_panel(), panel);
        QVERIFY(w.right_panel->isVisible() || !w.isVisible());
        // Three attempts were made: a page switch, a replacement and a close. Each has to ask at
        // least once; asking more often is allowed.
        QVERIFY(panel->asked >= 3);

        // The same click now goes through, which shows that the refusal alone had held the page
        // back.
        panel->set_refuse(false);
        QTest::mouseClick(w.nav_buttons[1], Qt::LeftButton);
        QCOMPARE(w.pages->currentIndex(), 1);
        QCOMPARE(w.current_panel(), nullptr);
    }

    // Each row is one way in which a panel loses its place. The text "window" has no branch of its
    // own in the test and falls to the last else.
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
            // The edit has only started the timer, and no events are processed between here and
            // the check after the removal. The timeout therefore can't do the writing; only
            // flush_pending can. That check also runs while the window still exists, so its
            // destructor can't be what saved the value.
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

    // Typed, then within the panel's save delay the record is opened again
    // (or another panel, a page, the window takes its place): the edit is
    // stored, and the panel that comes next shows it.
    void a_record_reopened_within_its_save_delay_shows_the_edit_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("how");
        const std::pair<int, const char*> pages[] = {
            {ProjectsPg, "project title"}, {ClientsPg, "client company"}, {ActorsPg, "actor phone"}};
        // Three pages times five ways give fifteen rows. The texts have to match the comparisons
        // in the test, where "window close" is the case left for the final else.
        for (const auto& [page, name] : pages) {
            for (const char* how : {"same row", "another row", "+", "page switch", "window close"})
                QTest::addRow("%s, %s", name, how) << page << QString::fromLatin1(how);
        }
    }
    void a_record_reopened_within_its_save_delay_shows_the_edit()
    {
        QFETCH(int, page);
        QFETCH(QString, how);
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 alpha_id = client(repo, {.company = QStringLiteral("Альфа")});
        const qint64 beta_id = client(repo, {.company = QStringLiteral("Бета")});
        const qint64 first_project = project(repo, alpha_id, {.title = QStringLiteral("Серіал"),
                                                              .date = QStringLiteral("2024-01-01")});
        const qint64 second_project = project(repo, alpha_id, {.title = QStringLiteral("Фільм"),
                                                               .date = QStringLiteral("2024-02-01")});
        VoiceActorFields olena;
        olena.display_name = QStringLiteral("Олена");
        olena.phone = QStringLiteral("111");
        const qint64 olena_id = repo.create_voice_actor(olena);
        VoiceActorFields bohdan;
        bohdan.display_name = QStringLiteral("Богдан");
        const qint64 bohdan_id = repo.create_voice_actor(bohdan);

        // The target is the record that is edited and opened again; the other one serves only as
        // the row clicked in between.
        const qint64 target = page == ProjectsPg ? first_project : page == ClientsPg ? alpha_id : olena_id;
        const qint64 other = page == ProjectsPg ? second_project : page == ClientsPg ? beta_id : bohdan_id;
        const QString before = stored_value(repo, page, target);
        const QString typed = before + QStringLiteral(" нове");

        // Held by pointer because the "window close" case puts a second window in its place
        // halfway through, on the same database.
        auto w = std::make_unique<MainWindow>(studio.conn, studio.paths);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->_switch_page(page);
        QVERIFY(click_record(*w, page, target));
        QLineEdit* field = typed_field(w->current_panel());
        QVERIFY(field);
        field->setFocus();
        // Puts the cursor at the end with nothing selected, so the typed letters are appended and
        // do not replace the old text. For the actor's phone, 111 becomes "111 нове".
        field->end(false);
        type_text(field, QStringLiteral(" нове"));
        QCOMPARE(field->text(), typed);
        QCOMPARE(stored_value(repo, page, target), before); // still waiting on the panel's timer

        if (how == "same row") {
            // The row is already the selected one, so the selection does not change. The click
            // alone has to store the edit and build the panel anew.
            QVERIFY(click_record(*w, page, target));
        } else if (how == "another row") {
            QVERIFY(click_record(*w, page, other));
        } else if (how == "+") {
            QTest::mouseClick(add_button(*w, page), Qt::LeftButton);
            QVERIFY(is_new_record_panel(w->current_panel()));
        } else if (how == "page switch") {
            // The remainder keeps to the three pages with a record panel: projects go to clients,
            // clients to actors, and actors back to projects.
            w->_switch_page((page + 1) % 3);
            w->_switch_page(page);
        } else {
            w->close();
            // The new window is built before the assignment destroys the old one, so for a moment
            // both use the same connection. The edit has to be stored by close, since the new
            // window may read its lists at once.
            w = std::make_unique<MainWindow>(studio.conn, studio.paths);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            w->_switch_page(page);
        }
        QCOMPARE(stored_value(repo, page, target), typed);

        // In the "same row" case the click above has already opened the record again; the other
        // ways left something else, or nothing, in the panel.
        if (how != "same row")
            QVERIFY(click_record(*w, page, target));
        QLineEdit* shown = typed_field(w->current_panel());
        // The old field may be destroyed by now, so only its address is compared and nothing is
        // read through it.
        QVERIFY(shown && shown != field);
        QCOMPARE(shown->text(), typed);
        // The edited text is the heading of a project or a client. For an actor it is the phone,
        // which the heading is not expected to show.
        if (page != ActorsPg)
            QCOMPARE(w->right_title->text(), typed);
        // Nothing writes the old value back later.
        QTest::qWait(save_delay_ms(page) + 150);
        QCOMPARE(stored_value(repo, page, target), typed);
        QCOMPARE(shown->text(), typed);
    }

    // A new record typed, then "+" within the save delay: the record is
    // stored and the new panel is empty; a new project shows the next free
    // number, not the one just taken.
    void plus_within_the_save_delay_stores_the_new_record_data()
    {
        QTest::addColumn<int>("page");
        // The column is declared as int and QTest checks the type of each value against it, so the
        // enum has to be cast.
        QTest::newRow("project") << int(ProjectsPg);
        QTest::newRow("client") << int(ClientsPg);
        QTest::newRow("actor") << int(ActorsPg);
    }
    void plus_within_the_save_delay_stores_the_new_record()
    {
        QFETCH(int, page);
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 alpha_id = client(repo, {.company = QStringLiteral("Альфа")});
        project(repo, alpha_id, {.title = QStringLiteral("Серіал"), .date = QStringLiteral("2024-01-01")});

        MainWindow w(studio.conn, studio.paths);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w._switch_page(page);
        QTest::mouseClick(add_button(w, page), Qt::LeftButton);
        QWidget* panel = w.current_panel();
        QVERIFY(is_new_record_panel(panel));
        if (auto* project = qobject_cast<ProjectDetail*>(panel)) {
            // One project is stored, so the fresh panel offers 2. Once the typed project has taken
            // 2, the panel opened by the second "+" has to offer 3, which is checked further down.
            // If the number were read before the save, it would show 2 again.
            QCOMPARE(project->number_label->text(), QString("2"));
            project->client_combo->setCurrentIndex(project->client_combo->index_of_data(alpha_id));
        }
        // For an actor typed_field gives the phone, while a new actor is recognised below by its
        // name, so the name field is taken directly.
        QLineEdit* name = page == ActorsPg ? qobject_cast<VoiceActorDetail*>(panel)->name_edit : typed_field(panel);
        name->setFocus();
        type_text(name, QStringLiteral("Нове"));
        // Pressed right after typing, with no wait, so the record is still held by the panel and
        // this click has to get it stored.
        QTest::mouseClick(add_button(w, page), Qt::LeftButton);

        QVERIFY(w.current_panel() != panel);
        QVERIFY(is_new_record_panel(w.current_panel()));
        if (page == ProjectsPg) {
            // Listed with show_all so that no filter can hide a project from the count. Exactly
            // two, Серіал and Нове, also proves that the typed one was not stored twice, once by
            // the flush and once by the timer.
            const Rows projects = repo.list_projects({.show_all = true});
            QCOMPARE(projects.size(), 2);
            QStringList titles;
            for (const Row& p : projects)
                titles << p.text("title");
            QVERIFY2(titles.contains("Нове"), qPrintable(titles.join(", ")));
            QCOMPARE(qobject_cast<ProjectDetail*>(w.current_panel())->number_label->text(), QString("3"));
        } else if (page == ClientsPg) {
            // The client made at the start plus the typed one. No actor was made beforehand, so
            // the actors' list below has to hold one.
            QCOMPARE(repo.list_clients().size(), 2);
        } else {
            const Rows actors = repo.list_voice_actors();
            QCOMPARE(actors.size(), 1);
            QCOMPARE(actors.first().text("display_name"), QString("Нове"));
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
        // The archive of the first window is removed, so the count after the second window starts
        // from zero.
        for (const QString& name : backups.entryList({"kelvo_autobackup_*.zip"}, QDir::Files))
            QVERIFY(QFile::remove(backups.filePath(name)));
        {
            MainWindow w(studio.conn, studio.paths);
            // Has to be called before close, because closing is when the window decides whether to
            // make the automatic archive.
            w.mark_database_restored();
            w.close();
        }
        QCOMPARE(backups.entryList({"kelvo_autobackup_*.zip"}, QDir::Files).size(), 0);
    }

    // The header's line: no verified archive yet (a warning with its button),
    // one made now (the time and place), the second folder missing for days.
    void the_header_tells_how_the_backups_stand()
    {
        TempStudio studio;
        MainWindow w(studio.conn, studio.paths);
        w.show();
        // The keeper works in the background. Without this wait the label could still be in its
        // state from before the folder was read.
        w.backup_keeper->wait(); // the first reading of the backup folder
        QVERIFY2(w.backup_status_label->text().startsWith("Перевіреної резервної копії ще немає"),
                 qPrintable(w.backup_status_label->text()));
        QVERIFY(w.backup_status_label->styleSheet().contains("#B91C1C"));
        QVERIFY(w.backup_now_button->isVisible());

        QTest::mouseClick(w.backup_now_button, Qt::LeftButton);
        // The running state, the text and the hidden button are checked straight after the click,
        // so the window has to switch them at once and not when the work ends.
        QVERIFY(w.backup_keeper->running());
        QCOMPARE(w.backup_status_label->text(), QString("Створюється резервна копія…"));
        QVERIFY(!w.backup_now_button->isVisible());
        // Returns as soon as the keeper stops; the 60 seconds are only the limit for a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(!w.backup_keeper->running(), 60000);
        const QString backups = w.backup_service->get_backup_dir();
        // The expected time comes from the archive itself, not from the clock, so a minute that
        // passes while the archive is made does not break the comparison.
        const QString line = "Остання перевірена копія: сьогодні "
            + BackupService::read_archive_info(w.backup_service->list_backups().first()).made.toString("HH:mm") + ", "
            + backups;
        // A long folder is shortened in the line; the tooltip has it whole.
        QCOMPARE(w.backup_status_label->toolTip().section('\n', 0, 0), line);
        const QString shown = w.backup_status_label->text();
        // 0x2026 is the ellipsis. The words before the time take 35 characters and HH:mm another
        // 5, so the first 40 hold everything up to the folder: shortening may touch the path but
        // never the time.
        QVERIFY2(shown == line || (shown.contains(QChar(0x2026)) && shown.startsWith(line.left(40))), qPrintable(shown));
        QVERIFY(!w.backup_status_label->styleSheet().contains("#B91C1C"));
        QVERIFY(!w.backup_now_button->isVisible());

        // A second folder that has been missing for four days.
        QTemporaryDir parent;
        BackupSettings settings = read_backup_settings(*studio.conn);
        // The parent folder exists, but "usb" inside it is never created, so the second folder is
        // truly missing. The temporary parent removes itself at the end of the test.
        settings.second_dir = QDir(parent.path()).filePath("usb");
        write_backup_settings(*studio.conn, settings);
        // The moment since when the folder is missing is written straight into the settings, four
        // days back, so the test does not depend on real days passing.
        set_setting(*studio.conn, BACKUP_SECOND_MISSING_KEY,
                    QDateTime::currentDateTime().addDays(-4).toString(Qt::ISODate));
        // The settings were changed behind the keeper's back, so it has to be told to read them
        // again. The header is compared right after the call, with no wait.
        w.backup_keeper->reload_settings();
        QVERIFY2(w.backup_status_label->text().startsWith("Друга папка резервних копій недоступна"),
                 qPrintable(w.backup_status_label->text()));
        QVERIFY(w.backup_now_button->isVisible());
    }
};

// Supplies main with an application object and runs the private slots. The moc file has to be
// included below, because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
