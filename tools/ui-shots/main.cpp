// ui-shots DIR OUT_DIR: screenshots of every page, panel, tab and dialog of
// the program on the studio in DIR (made by seed-studio), taken of the whole
// screen as the user sees it. Meant for a virtual X server of the screen size
// to look at (scripts/screenshots); nothing is stored in DIR beyond what
// opening the panels stores.
#include "core/backup/backup_service.h"
#include "core/store/db.h"
#include "core/paths.h"
#include "core/store/repository.h"
#include "ui/copy_support.h"
#include "ui/dialogs/document_create_dialog.h"
#include "ui/dialogs/email_send_dialog.h"
#include "ui/dialogs/income_register_dialog.h"
#include "ui/dialogs/project_edit_dialog.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/dialogs/studio_settings_dialog.h"
#include "ui/dialogs/template_editor_dialog.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/debts_page.h"
#include "ui/dialogs/journal_dialog.h"
#include "ui/panels/project_detail.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/project_delete_dialog.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/styles.h"
#include "ui/studio_search_box.h"
#include "ui/widgets/shortcode_text_edit.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QScreen>
#include <QTabWidget>
#include <QThread>

#include <cstdio>

namespace {

// Saves numbered pictures of the screen into one folder. The counter gives the files their order,
// so a listing sorted by name follows the walk through the program.
class Shots {
public:
    explicit Shots(QString out) : out_(std::move(out)) {}

    // Lets the window catch up first, then grabs and saves. A picture that cannot be written is
    // reported on stderr and the run goes on; its number is spent all the same, so the following
    // files keep theirs.
    void take(const QString& name)
    {
        settle();
        // The number is padded to two digits: the first call with "projects" gives
        // 01-projects.png, the twelfth starts with 12-.
        const QString path = QDir(out_).filePath(QStringLiteral("%1-%2.png").arg(++count_, 2, 10, QLatin1Char('0')).arg(name));
        // Window 0 stands for the whole screen, so popups and dialogs, which are windows of their
        // own, get into the picture along with the main window.
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path))
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        else
            std::printf("%s\n", qPrintable(path));
    }

    // The program never enters app.exec(), so painting, layout and timers advance mainly through
    // this call. It is static because some steps need the wait without a picture.
    static void settle()
    {
        // Six rounds of 40 ms, about a quarter of a second: handling one event may post others or
        // leave a short timer running, which a single pass would miss.
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(40);
        }
    }

private:
    QString out_;
    int count_ = 0;
};

// Runs a query whose column must be named "id", hence the AS id in the callers, and returns the
// value from the first row. No rows gives 0, which callers take to mean there is no such record.
qint64 first_id(Connection& conn, const QString& sql)
{
    const Rows rows = query_rows(conn, sql);
    return rows.isEmpty() ? 0 : rows.first().integer(QStringLiteral("id"));
}

// Shows a dialog over the window as the program would, takes it, closes it.
void shoot_dialog(Shots& shots, QDialog& dialog, const QString& name)
{
    // Shown with show() and not exec(), which would block here until someone closed the dialog.
    // The caller keeps ownership; close() only takes it off the screen.
    dialog.setModal(false);
    dialog.show();
    dialog.raise();
    shots.take(name);
    dialog.close();
}

// Every tab of a panel, one shot each.
void shoot_tabs(Shots& shots, QTabWidget* tabs, const QString& prefix, const QStringList& names)
{
    // Stops at the shorter of the two: with five names and four tabs there are four pictures, and
    // a tab past the last name is left out. The names must stand in the order of the tabs.
    for (int i = 0; i < tabs->count() && i < names.size(); ++i) {
        tabs->setCurrentIndex(i);
        shots.take(prefix + names[i]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ui-shots DIR OUT_DIR\n");
        return 2;
    }
    // Has to come before ensure_dirs(), so that the folders and the database are looked up under
    // DIR.
    set_app_root_for_tests(QString::fromLocal8Bit(argv[1]));
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    QApplication app(argc, argv);
    app.setStyleSheet(QSS);
    app.installEventFilter(new _CopySupportFilter(&app));
    // Boxes the program would show are answered and recorded, not shown.
    MessageBox::set_test_mode(true);

    const DataPaths paths = ensure_dirs();
    ConnectionPtr conn = connect(QDir(paths["db"]).filePath(DB_FILE_NAME));
    init_db(*conn);
    Repo repo(*conn);
    Shots shots(out);

    // The client with the most projects fills the panels best. A tie goes to the lowest id, so the
    // same data gives the same client.
    const qint64 big_client = first_id(*conn, QStringLiteral("SELECT client_id AS id FROM projects GROUP BY client_id "
                                                           "ORDER BY COUNT(*) DESC, client_id LIMIT 1"));
    const qint64 big_actor = first_id(*conn, QStringLiteral("SELECT voice_actor_id AS id FROM project_voice_actors "
                                                          "GROUP BY voice_actor_id ORDER BY COUNT(*) DESC LIMIT 1"));
    // The project with the most voice actors, again for a well filled panel.
    const qint64 project_id = first_id(*conn, QStringLiteral("SELECT project_id AS id FROM project_voice_actors "
                                                           "GROUP BY project_id ORDER BY COUNT(*) DESC LIMIT 1"));
    std::optional<Row> project = repo.get_project(project_id);
    // A morning's edits, so that the histories and the journal have
    // something to show.
    if (project) {
        // Read before the updates: a total of 1000 becomes 1300. The changes are written to the
        // database in DIR, so another run on the same studio starts from 1300 and adds a second
        // suffix to the title.
        const double price = project->value(QStringLiteral("total_amount")).toDouble();
        repo.update_project(project_id, {.fields = {{QStringLiteral("total_amount"), price + 300.0}}});
        repo.update_project(project_id, {.fields = {{QStringLiteral("title"),
                                                     project->text(QStringLiteral("title")) + QStringLiteral(" (2 сезон)")}}});
        // The owner of this project, who need not be big_client: one is picked by the cast of a
        // project, the other by the number of projects.
        const qint64 owner = project->integer(QStringLiteral("client_id"));
        repo.add_client_payment(owner, QDate::currentDate().toString(Qt::ISODate), 500.0, QStringLiteral("USD"),
                                QStringLiteral("Передоплата"));
        repo.update_client(owner, {{QStringLiteral("phone"), QStringLiteral("+380 44 555 12 34")}});
        // Read again so that the edit dialog further down opens with the new title and total.
        project = repo.get_project(project_id);
    }
    if (big_actor)
        repo.add_voice_actor_payment(big_actor, QDate::currentDate().toString(Qt::ISODate), 1200.0,
                                     QStringLiteral("UAH"), QStringLiteral("Гонорар за березень"));

    // Built after the edits above, so its pages load data that already includes them.
    MainWindow window(conn, paths);
    window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    window.show();
    Shots::settle();
    shots.take(QStringLiteral("projects"));

    // The header's search: a name, then a query typed on the other layout.
    window.search_box->activate();
    // The queries below need the search to be ready, or the first picture could miss its results.
    window.search_box->search().wait_until_ready();
    // Gfdkj is what the keys for "Павло" give on a Latin layout: G-П, f-а, d-в, k-л, j-о.
    for (const auto& [query, name] : {std::pair{QStringLiteral("дубляж"), QStringLiteral("search")},
                                      std::pair{QStringLiteral("Gfdkj"), QStringLiteral("search-layout")}}) {
        window.search_box->setText(query);
        window.search_box->refresh_results();
        shots.take(name);
    }
    window.search_box->close_results();
    window.search_box->clear();

    window.projects_page->_open_project(project_id);
    shots.take(QStringLiteral("projects-project-panel"));
    // The cast gives null when another panel, or none, is open. The history picture is then
    // skipped and all later numbers move down by one.
    if (auto* panel = qobject_cast<ProjectDetail*>(window.current_panel())) {
        panel->tabs->setCurrentIndex(1);
        shots.take(QStringLiteral("projects-project-history"));
    }
    window.projects_page->_create_project();
    shots.take(QStringLiteral("projects-new-project"));

    // Pages are chosen by index: 1 is clients, 2 actors, 3 debts.
    window._switch_page(1);
    shots.take(QStringLiteral("clients"));
    {
        // Sorted by the debt, most first: a click on the header and another.
        QHeaderView* header = window.clients_page->table->horizontalHeader();
        // The column is found by its heading, so moving columns does no harm, but renaming this
        // one would leave the table unsorted in the picture.
        for (int c = 0; c < header->count(); ++c)
            if (window.clients_page->table->horizontalHeaderItem(c)->text() == QStringLiteral("Борг")) {
                header->sectionClicked(c);
                header->sectionClicked(c);
            }
        shots.take(QStringLiteral("clients-sorted-by-debt"));
        window.clients_page->refresh_page();
    }
    window.clients_page->_open_client(big_client);
    if (auto* panel = qobject_cast<ClientDetail*>(window.current_panel()))
        shoot_tabs(shots, panel->tabs, QStringLiteral("client-"),
                   {QStringLiteral("projects"), QStringLiteral("payments"), QStringLiteral("documents"),
                    QStringLiteral("data"), QStringLiteral("history")});
    window.clients_page->_create_client();
    shots.take(QStringLiteral("client-new"));

    window._switch_page(2);
    shots.take(QStringLiteral("actors"));
    window.actors_page->_open_voice_actor(big_actor);
    if (auto* panel = qobject_cast<VoiceActorDetail*>(window.current_panel()))
        shoot_tabs(shots, panel->tabs, QStringLiteral("actor-"),
                   {QStringLiteral("projects"), QStringLiteral("payments"), QStringLiteral("reports"),
                    QStringLiteral("data"), QStringLiteral("history")});
    window.close_right_panel();

    window._switch_page(3);
    shots.take(QStringLiteral("debts"));
    // first() needs a non-empty list. The bucket shown is the last one, for the first key in that
    // client's owed, which must hold at least one entry.
    if (!window.debts_page->ageing().clients.isEmpty()) {
        window.debts_page->_show_bucket(true, 0, window.debts_page->ageing().clients.first().owed.begin()->first,
                                        AGE_BUCKETS - 1);
        shots.take(QStringLiteral("debts-bucket"));
    }
    window.close_right_panel();

    if (project) {
        ProjectEditDialog edit(repo, *project, &window);
        shoot_dialog(shots, edit, QStringLiteral("dialog-project-edit"));
    }
    {
        JournalDialog journal(repo, {}, &window);
        shoot_dialog(shots, journal, QStringLiteral("dialog-journal"));
    }
    // This dialog and the others outside a block live until main ends. They are declared after the
    // window, so they are destroyed before it and their parent never deletes them.
    ProjectDeleteDialog remove(&window);
    shoot_dialog(shots, remove, QStringLiteral("dialog-project-delete"));
    DocumentCreateDialog invoice(repo, big_client, QStringLiteral("INVOICE"), &window);
    shoot_dialog(shots, invoice, QStringLiteral("dialog-invoice"));
    DocumentCreateDialog act(repo, big_client, QStringLiteral("ACT"), &window);
    shoot_dialog(shots, act, QStringLiteral("dialog-act"));
    {
        // Not passed to shoot_dialog, since the editor must stay open beneath its menus for the
        // second picture.
        TemplateEditorDialog editor(repo, big_client, QStringLiteral("INVOICE"), &window);
        editor.setModal(false);
        editor.show();
        shots.take(QStringLiteral("dialog-template-editor"));
        // The menu is opened with popup(), which returns at once, where exec() would wait for a
        // choice. It belongs to this block, which deletes it below.
        QMenu* menu = editor.editor()->_build_context_menu(QPoint(20, 20));
        menu->popup(editor.editor()->mapToGlobal(QPoint(20, 20)));
        // The menu must be laid out before its width is used to place the submenu at its right
        // edge.
        Shots::settle();
        if (QMenu* codes = menu->findChild<QMenu*>(QStringLiteral("ShortcodesMenu"))) {
            codes->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
            Shots::settle();
            // Direct children only, so menus nested deeper are not counted. The second one is
            // opened, which takes at least two.
            const QList<QMenu*> kinds = codes->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
            if (!kinds.isEmpty() && kinds.size() > 1)
                kinds[1]->popup(codes->mapToGlobal(QPoint(codes->width(), 0)));
        }
        shots.take(QStringLiteral("dialog-template-shortcodes"));
        // Deleting the menu takes its submenus with it, as they are its children, and clears them
        // from the screen before the editor closes.
        delete menu;
        editor.close();
    }
    ReportDialog client_report(repo, QStringLiteral("client"), big_client, &window);
    shoot_dialog(shots, client_report, QStringLiteral("dialog-report-client"));
    ReportDialog actor_report(repo, QStringLiteral("actor"), big_actor, &window);
    shoot_dialog(shots, actor_report, QStringLiteral("dialog-report-actor"));
    EmailSendDialog email(repo,
                          {.client_id = big_client,
                           .recipient_email = QStringLiteral("office@example.org"),
                           .subject = QStringLiteral("Рахунок Р-0001"),
                           .attachment_path = QDir(paths["docs"]).filePath(QStringLiteral("invoice.pdf")),
                           .document_kind = QStringLiteral("INVOICE"),
                           .document_number = QStringLiteral("Р-0001")},
                          &window);
    shoot_dialog(shots, email, QStringLiteral("dialog-email"));
    {
        // The last full year: its foreign payments have no rates, so the
        // warning and the rows without a rate show first.
        IncomeRegisterDialog income(repo, &window);
        // Set before the dialog is shown; a run in 2025 would pick 2024.
        income.choose_period(IncomeRegisterDialog::PeriodKind::Year, QDate::currentDate().year() - 1);
        shoot_dialog(shots, income, QStringLiteral("dialog-income-register"));
    }
    {
        // Declared before the dialog, which is handed a pointer to it, so it is destroyed after
        // the dialog.
        BackupService backups(conn, paths);
        StudioSettingsDialog settings(repo, &backups, &window);
        settings.setModal(false);
        settings.show();
        // Tabs are named by number, from dialog-settings-1 on, so a new tab gets its picture
        // without a list of names to extend.
        for (int i = 0; i < settings.tabs->count(); ++i) {
            settings.tabs->setCurrentIndex(i);
            shots.take(QStringLiteral("dialog-settings-%1").arg(i + 1));
        }
        settings.close();
    }
    // Hidden, not closed: closing would make the automatic archive of DIR.
    window.hide();
    return 0;
}
