// Client panel, money: the projects table with its groups, tints and row
// buttons; status and payment toggles; "Оплатити всі" with "Оплатити всі
// можливі"; project folders; editing and deleting projects; payments; the
// refresh after every change of money.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "support/builders.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/project_edit_dialog.h"
#include "ui/message_box.h"
#include "ui/panels/client_data_tab.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/client_projects_model.h"
#include "ui/panels/client_projects_tab.h"
#include "ui/panels/project_delete_dialog.h"
#include "ui/panels/project_detail.h"
#include "ui/styles.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/money_labels.h"
#include "ui/widgets/payments_tab.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

namespace {

// A cell of a table view by role.
QVariant cell(QTableView* table, int row, int column, int role = Qt::DisplayRole)
{
    // Reads the model behind the view, so a test checks the value the view and its delegates are
    // handed and not what was painted.
    return table->model()->index(row, column).data(role);
}

} // namespace

// Each test fills a fresh store with projects and payments, opens a real client panel over it with
// panel(), and acts either through painted row buttons with click() or by calling the panel's
// slots. The outcome is then read from three places: the store through repo_, the table model
// through cell(), row_of() and button_of(), and updated_, which records the panel's change
// callback. Writes made straight to repo_ after the panel exists do not reach its table until
// _refresh_projects() runs.
class TestClientDetailMoney : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The stylesheet is in force before a panel is built, so the row heights checked in
        // groups_tints_and_cells() are measured with it.
        qApp->setStyleSheet(QSS);
        // With test mode on, boxes are recorded in MessageBox::shown() and answered from the test;
        // a modal box waiting for a user would hang the run. It is set once, so it has to survive
        // the reset() that init() makes before each test.
        MessageBox::set_test_mode(true);
    }
    void init();
    void cleanup();

    void groups_tints_and_cells();
    void no_projects_no_headers();
    void row_buttons_follow_state_data();
    void row_buttons_follow_state();
    void foreign_currency_project_cannot_be_paid();
    void pay_and_unmark_through_row_buttons();
    void status_toggle_moves_group();
    void pay_all_data();
    void pay_all();
    void project_folder_made_then_opened();
    void delete_project_data();
    void delete_project();
    void edit_project();
    void edit_dialog_saves_or_drops();
    void payments_through_the_panel();

private:
    std::unique_ptr<ClientDetail> panel();
    int row_of(ClientDetail& p, qint64 project_id);
    QVariantMap button_of(ClientDetail& p, qint64 project_id, int action);
    void click(ClientDetail& p, qint64 project_id, int action);
    // The optional is dereferenced unchecked, so the project must still exist: call this before a
    // deletion, not after it.
    bool paid(qint64 project_id) { return repo_->get_project(project_id)->real("client_paid") > 0; }

    // Declared before repo_, which is built on this object's connection. Members are destroyed in
    // reverse order, so the connection outlives the Repo even without cleanup().
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    qint64 client_ = 0;
    // Client ids in the order the panel reported them. The size counts the reports, so a test can
    // tell one refresh from two and a refused action from a done one.
    QList<qint64> updated_;
};

void TestClientDetailMoney::init()
{
    MessageBox::reset();
    // The studio comes first because it owns the connection the Repo is built on. A new one for
    // each test keeps projects and balances from leaking between tests.
    studio_ = std::make_unique<TempStudio>();
    repo_ = std::make_unique<Repo>(*studio_->conn);
    client_ = repo_->create_client({.display_name = "Acme", .company_name = "Acme"});
    updated_.clear();
    // Folders "open" and the project editor is answered through the seam.
    Desktop::set_test_mode(true);
    // The seam's records are shared by the whole process. project_folder_made_then_opened()
    // compares the complete list of opened files, so it has to start empty.
    Desktop::reset();
}

void TestClientDetailMoney::cleanup()
{
    // The Repo works on the studio's connection and must go before it. Panels are locals of the
    // tests and are gone by this point.
    repo_.reset();
    studio_.reset();
}

// Returns a shown panel without a parent, owned by the caller. Create projects and payments before
// calling it, or call _refresh_projects() afterwards. The callback writes to updated_, so the
// panel must not outlive this test object.
std::unique_ptr<ClientDetail> TestClientDetailMoney::panel()
{
    auto p = std::make_unique<ClientDetail>(*repo_, client_, nullptr, [this](qint64 id) { updated_ << id; });
    p->resize(1100, 700);
    p->show();
    // click() aims at painted rectangles, which are meaningful once the window is laid out and on
    // screen. A timeout gives just a warning, and the test carries on.
    if (!QTest::qWaitForWindowExposed(p.get()))
        qWarning("panel not exposed");
    return p;
}

// Table rows are not project numbers: group headers take rows too, and project_at() gives null for
// them. With a single project the header is row 0 and the project row 1. The result -1 means the
// project is not shown, which delete_project() uses as its proof that the row went away.
int TestClientDetailMoney::row_of(ClientDetail& p, qint64 project_id)
{
    for (int r = 0; r < p.projects_tab->model->rowCount(); ++r) {
        const Row* row = p.projects_tab->project_at(r);
        if (row && row->integer("id") == project_id)
            return r;
    }
    return -1;
}

QVariantMap TestClientDetailMoney::button_of(ClientDetail& p, qint64 project_id, int action)
{
    const int r = row_of(p, project_id);
    if (r < 0)
        return {};
    // The actions cell carries a list of maps, one for each button, and the ACT_ constants are
    // positions in that list. QList::value() gives an empty QVariant past the end, so a missing
    // button, like a missing project, yields an empty map and an empty tooltip instead of a crash.
    return cell(p.projects_tab->table, r, ClientProjectsTab::COL_ACTIONS, ActionCellDelegate::ROLE_BUTTONS)
        .toList()
        .value(action)
        .toMap();
}

void TestClientDetailMoney::click(ClientDetail& p, qint64 project_id, int action)
{
    // The projects page is brought to the front first, since a table on a hidden page has no place
    // on screen to click.
    p.tabs->setCurrentWidget(p.projects_tab);
    QTableView* table = p.projects_tab->table;
    // The row is looked up anew for each click, because paying or completing a project moves it to
    // another group and may shift its row.
    const int r = row_of(p, project_id);
    QVERIFY(r >= 0);
    const QModelIndex index = table->model()->index(r, ClientProjectsTab::COL_ACTIONS);
    // Scrolling has to come before visualRect(): that rectangle is in viewport coordinates, and
    // for a cell scrolled out of sight it would lie outside the area that takes the click.
    table->scrollTo(index);
    const QRect cell = table->visualRect(index);
    // The buttons are painted and not widgets, so the delegate is asked where the one numbered
    // `action` lies. The 5 is the number of buttons in a project row and must match the five
    // tooltips in row_buttons_follow_state_data(); another count would aim at the wrong place.
    const QPoint at = p.projects_tab->delegate->button_rect(cell, 5, action).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
}

void TestClientDetailMoney::groups_tints_and_cells()
{
    // The projects are created in a mixed order, so the expected list can come only from the
    // table's own sorting: unpaid work, paid work, completed unpaid, completed paid, and the newer
    // date first within a group.
    const qint64 done_paid = project(*repo_, client_, {.title = "Done paid", .date = "2024-01-01",
                                                       .status = "COMPLETED", .amount = 10});
    const qint64 work_new = project(*repo_, client_, {.title = "Work new", .date = "2024-03-01", .amount = 20});
    const qint64 work_old = project(*repo_, client_, {.title = "Work old", .date = "2024-02-01", .amount = 30});
    const qint64 done_unpaid = project(*repo_, client_, {.title = "Done unpaid", .date = "2024-01-05",
                                                         .status = "COMPLETED", .amount = 40, .currency = "USD"});
    const qint64 work_paid = project(*repo_, client_, {.title = "Work paid", .date = "2024-01-03", .amount = 5});
    const qint64 actor = repo_->create_voice_actor({.display_name = "Olena"});
    repo_->update_project(work_new, {.actor_rows = QVector<ActorRow>{{actor, "Olena", 5, "UAH", 0}}});
    // The 15 covers exactly the 10 and the 5 marked paid on the next lines. It has to be stored
    // first, because the store refuses a mark the balance does not cover.
    repo_->add_client_payment(client_, "2024-01-01", 15, "UAH", "");
    repo_->set_project_client_paid(done_paid, 1);
    repo_->set_project_client_paid(work_paid, 1);

    auto p = panel();
    QTableView* t = p->projects_tab->table;
    QStringList headers;
    for (int c = 0; c < t->model()->columnCount(); ++c)
        headers << t->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"№", "Дата", "Замовник", "Проєкт", "Підрядники", "Сума", "Дії"}));

    // Title column, or the group header text; key of each row.
    QStringList lines;
    // Header rows become "# text" and project rows "title/tint", for example "Work new/green". One
    // list comparison then checks the groups, their order, the order inside them and the tints
    // together.
    for (int r = 0; r < t->model()->rowCount(); ++r) {
        if (p->projects_tab->project_at(r))
            lines << cell(t, r, ClientProjectsTab::COL_TITLE).toString() + "/"
                         + cell(t, r, 0, RowTintDelegate::ROLE_BG_KEY).toString();
        else
            lines << "# " + cell(t, r, 0).toString();
    }
    QCOMPARE(lines, (QStringList{"# В роботі (неоплачені)", "Work new/green", "Work old/green", "# В роботі (оплачені)",
                                 "Work paid/yellow", "# Завершені (не оплачені)", "Done unpaid/red",
                                 "# Завершені (оплачені)", "Done paid/gray"}));
    // The header row spans the seven columns listed above, so its text has the full width of the
    // table.
    QCOMPARE(t->columnSpan(0, 0), 7);
    QCOMPARE(t->rowHeight(0), 26);
    // A header stands for no project, so it must not be selectable like a project row.
    QVERIFY(!(t->model()->index(0, 0).flags() & Qt::ItemIsSelectable));
    QVERIFY(cell(t, 0, 0, Qt::FontRole).value<QFont>().bold());
    QCOMPARE(cell(t, 0, 0, Qt::FontRole).value<QFont>().pointSize(), 12);
    const int r = row_of(*p, work_new);
    QCOMPARE(cell(t, r, ClientProjectsTab::COL_CLIENT).toString(), QStringLiteral("Acme"));
    QCOMPARE(cell(t, r, ClientProjectsTab::COL_ACTORS).toString(), QStringLiteral("Olena"));
    QCOMPARE(cell(t, r, ClientProjectsTab::COL_AMOUNT).toString(), QStringLiteral("20.00 грн"));
    QCOMPARE(cell(t, r, ClientProjectsTab::COL_DATE).toString(), QStringLiteral("2024-03-01"));
    QVERIFY(t->rowHeight(r) >= 26 && t->rowHeight(r) <= 30);
    // The tint key is stored cell by cell, so a column without it would leave a hole in the
    // coloured row.
    for (int c = 0; c < 7; ++c)
        QCOMPARE(cell(t, r, c, RowTintDelegate::ROLE_BG_KEY).toString(), QStringLiteral("green"));
    const int u = row_of(*p, done_unpaid);
    QCOMPARE(cell(t, u, ClientProjectsTab::COL_ACTORS).toString(), QStringLiteral("-"));
    QCOMPARE(cell(t, u, ClientProjectsTab::COL_AMOUNT).toString(), QStringLiteral("40.00 $"));
    // Here 15 - 10 - 5 leaves a balance of 0, yet the button is on: an unpaid project is what
    // enables it, not enough money to pay one.
    QVERIFY(p->projects_tab->btn_pay_all->isEnabled());
}

void TestClientDetailMoney::no_projects_no_headers()
{
    auto p = panel();
    QCOMPARE(p->projects_tab->model->rowCount(), 0);
    QVERIFY(!p->projects_tab->btn_pay_all->isEnabled());
    QVERIFY(p->projects_tab->btn_pay_all->styleSheet().contains("#EBEBEB"));
    // All paid: still no unpaid project, so the button stays off.
    const qint64 id = project(*repo_, client_, {.title = "P", .date = "2024-01-01", .amount = 10});
    repo_->add_client_payment(client_, "2024-01-01", 10, "UAH", "");
    repo_->set_project_client_paid(id, 1);
    // The project and the payment went straight into the store, so the panel has to be told to
    // read them again.
    p->_refresh_projects();
    // Two rows for one project: its group header and the project itself. Groups without projects
    // add no header, which is why the empty table above has 0 rows.
    QCOMPARE(p->projects_tab->model->rowCount(), 2);
    QVERIFY(!p->projects_tab->btn_pay_all->isEnabled());
    // One payable project turns it orange.
    project(*repo_, client_, {.title = "Q", .date = "2024-01-02", .amount = 5});
    repo_->add_client_payment(client_, "2024-01-01", 5, "UAH", "");
    p->_refresh_projects();
    QVERIFY(p->projects_tab->btn_pay_all->isEnabled());
    QVERIFY(p->projects_tab->btn_pay_all->styleSheet().contains("#FFD8A8"));
}

void TestClientDetailMoney::row_buttons_follow_state_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("balance");
    QTest::addColumn<bool>("mark_paid");
    QTest::addColumn<QStringList>("tooltips");
    QTest::addColumn<bool>("pay_enabled");
    // The last three tooltips are the same in each case. Joined to the first two and split at '|',
    // they give five entries in the order of the button positions.
    const QString tail = QStringLiteral("Створити папку проєкту|Редагувати проєкт|Видалити проєкт");
    QTest::newRow("in progress, unpaid, covered")
        << "IN_PROGRESS" << 100.0 << false << ("Завершити проєкт|Оплатити|" + tail).split('|') << true;
    // One hundredth short of the price of 100 already blocks the payment, while the case above
    // shows that a balance equal to the price is enough.
    QTest::newRow("in progress, unpaid, not covered")
        << "IN_PROGRESS" << 99.99 << false << ("Завершити проєкт|Оплатити недоступно|" + tail).split('|') << false;
    // The mark uses up the whole balance, 100 - 100 = 0, but the payment button stays enabled
    // because it now cancels the payment and needs no money.
    QTest::newRow("completed, paid")
        << "COMPLETED" << 100.0 << true << ("Повернути проєкт у роботу|Скасувати оплату|" + tail).split('|') << true;
}

void TestClientDetailMoney::row_buttons_follow_state()
{
    QFETCH(QString, status);
    QFETCH(double, balance);
    QFETCH(bool, mark_paid);
    QFETCH(QStringList, tooltips);
    QFETCH(bool, pay_enabled);
    const qint64 id = project(*repo_, client_, {.title = "P", .date = "2024-01-01", .status = status, .amount = 100});
    repo_->add_client_payment(client_, "2024-01-01", balance, "UAH", "");
    if (mark_paid)
        repo_->set_project_client_paid(id, 1);
    auto p = panel();
    QStringList seen;
    for (int a = 0; a < 5; ++a)
        seen << button_of(*p, id, a).value("tooltip").toString();
    QCOMPARE(seen, tooltips);
    QCOMPARE(ActionCellDelegate::button_enabled(button_of(*p, id, ClientProjectsTab::ACT_PAYMENT)), pay_enabled);
}

void TestClientDetailMoney::foreign_currency_project_cannot_be_paid()
{
    const qint64 id = project(*repo_, client_, {.title = "USD job", .date = "2024-01-01", .amount = 100,
                                                .currency = "USD"});
    // 5000 in UAH is far more than the figure 100, so the refusal can come only from the currency:
    // a USD project is not paid from a UAH balance.
    repo_->add_client_payment(client_, "2024-01-01", 5000, "UAH", "");
    auto p = panel();
    const QVariantMap pay = button_of(*p, id, ClientProjectsTab::ACT_PAYMENT);
    QCOMPARE(pay.value("tooltip").toString(), QStringLiteral("Оплатити недоступно"));
    QVERIFY(!ActionCellDelegate::button_enabled(pay));
    // A click on a disabled painted button still reaches the table, so the test checks that it is
    // swallowed: no mark, no message, no callback.
    click(*p, id, ClientProjectsTab::ACT_PAYMENT);
    QVERIFY(!paid(id));
    QVERIFY(MessageBox::shown().isEmpty());
    QVERIFY(updated_.isEmpty());
    // The store's refusal, should the row be out of date: the warning, nothing changed.
    p->_toggle_project_paid(id, false);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Недостатній баланс"));
    QCOMPARE(MessageBox::shown().first().text,
             QStringLiteral("Поточний баланс клієнта не дозволяє провести оплату цього проєкту"));
    QVERIFY(!paid(id));
}

void TestClientDetailMoney::pay_and_unmark_through_row_buttons()
{
    const qint64 id = project(*repo_, client_, {.title = "P", .date = "2024-01-01", .amount = 60});
    repo_->add_client_payment(client_, "2024-01-01", 100, "UAH", "");
    auto p = panel();
    // The payment takes 60 from 100, and both tabs must show the 40 left. Row 0 is the header of
    // the single filled group, so its text tells where the project went.
    click(*p, id, ClientProjectsTab::ACT_PAYMENT);
    QVERIFY(paid(id));
    QCOMPARE(p->projects_tab->balance_label->text(), QStringLiteral("Баланс:\n40.00 грн"));
    QCOMPARE(p->payments_tab->balance_label->text(), QStringLiteral("Баланс:\n40.00 грн"));
    QCOMPARE(cell(p->projects_tab->table, 0, 0).toString(), QStringLiteral("В роботі (оплачені)"));
    QCOMPARE(updated_, QList<qint64>{client_});

    click(*p, id, ClientProjectsTab::ACT_PAYMENT); // "Скасувати оплату"
    QVERIFY(!paid(id));
    QCOMPARE(p->projects_tab->balance_label->text(), QStringLiteral("Баланс:\n100.00 грн"));
    QCOMPARE(cell(p->projects_tab->table, 0, 0).toString(), QStringLiteral("В роботі (неоплачені)"));
    QCOMPARE(updated_.size(), 2);
}

void TestClientDetailMoney::status_toggle_moves_group()
{
    const qint64 id = project(*repo_, client_, {.title = "P", .date = "2024-01-01", .amount = 60});
    auto p = panel();
    click(*p, id, ClientProjectsTab::ACT_STATUS);
    QCOMPARE(repo_->get_project(id)->text("work_status"), QStringLiteral("COMPLETED"));
    QCOMPARE(cell(p->projects_tab->table, 0, 0).toString(), QStringLiteral("Завершені (не оплачені)"));
    QCOMPARE(button_of(*p, id, ClientProjectsTab::ACT_STATUS).value("tooltip").toString(),
             QStringLiteral("Повернути проєкт у роботу"));
    click(*p, id, ClientProjectsTab::ACT_STATUS);
    QCOMPARE(repo_->get_project(id)->text("work_status"), QStringLiteral("IN_PROGRESS"));
    // An empty status counts as in progress.
    p->_toggle_project_work_status(id, QString());
    QCOMPARE(repo_->get_project(id)->text("work_status"), QStringLiteral("COMPLETED"));
}

// The balance is 100 in every case, and projects are paid from the newer to the older until one is
// not covered. With 60/50 the first is paid, the 40 left cannot cover 50, and the box appears;
// paying what is possible then adds nothing. With 120/30 the box comes before anything is paid,
// and choice 0 skips the 120 and pays the 30. With 50/40 both fit, 10 remains, and no box is
// shown.
void TestClientDetailMoney::pay_all_data()
{
    QTest::addColumn<double>("newer");
    QTest::addColumn<double>("older");
    QTest::addColumn<int>("choice"); // -1: no box expected; 0 pay all possible; 1 close
    QTest::addColumn<bool>("newer_paid");
    QTest::addColumn<bool>("older_paid");
    QTest::newRow("60/50, pay possible pays nothing more") << 60.0 << 50.0 << 0 << true << false;
    QTest::newRow("60/50, close") << 60.0 << 50.0 << 1 << true << false;
    QTest::newRow("120/30, pay possible skips the dear one") << 120.0 << 30.0 << 0 << false << true;
    QTest::newRow("120/30, close pays nothing") << 120.0 << 30.0 << 1 << false << false;
    QTest::newRow("50/40, all covered") << 50.0 << 40.0 << -1 << true << true;
}

void TestClientDetailMoney::pay_all()
{
    QFETCH(double, newer);
    QFETCH(double, older);
    QFETCH(int, choice);
    QFETCH(bool, newer_paid);
    QFETCH(bool, older_paid);
    const qint64 a = project(*repo_, client_, {.title = "Newer", .date = "2024-02-01", .amount = newer});
    const qint64 b = project(*repo_, client_, {.title = "Older", .date = "2024-01-01", .amount = older});
    repo_->add_client_payment(client_, "2024-01-01", 100, "UAH", "");
    auto p = panel();
    // The answer has to be queued before the click, because the click returns only after the box
    // has been answered.
    if (choice >= 0)
        MessageBox::set_next_choice(choice);
    QTest::mouseClick(p->projects_tab->btn_pay_all, Qt::LeftButton);
    if (choice >= 0) {
        QCOMPARE(MessageBox::shown().size(), 1);
        const MessageBox::Shown box = MessageBox::shown().first();
        QCOMPARE(box.title, QStringLiteral("Недостатній баланс"));
        QCOMPARE(box.text, QStringLiteral("Поточний баланс клієнта не дозволяє провести оплату всіх проєктів"));
        QCOMPARE(box.buttons, (QStringList{"Оплатити всі можливі", "Закрити"}));
    } else {
        QVERIFY(MessageBox::shown().isEmpty());
    }
    QCOMPARE(paid(a), newer_paid);
    QCOMPARE(paid(b), older_paid);
    // One refresh at the end, whatever happened.
    QCOMPARE(updated_, QList<qint64>{client_});
    // The expected balance is worked out from the flags of the case: for 120/30 with choice 0 it
    // is 100 - 30 = 70, shown as "70.00 грн".
    const double left = 100 - (newer_paid ? newer : 0) - (older_paid ? older : 0);
    QCOMPARE(p->projects_tab->balance_label->text(),
             QStringLiteral("Баланс:\n%1").arg(left > 0 ? QString::number(left, 'f', 2) + " грн" : "0.00 грн"));
}

void TestClientDetailMoney::project_folder_made_then_opened()
{
    const qint64 id = project(*repo_, client_, {.title = "Рекламний ролик", .date = "2024-05-10", .amount = 10});
    auto p = panel();
    QCOMPARE(button_of(*p, id, ClientProjectsTab::ACT_FOLDER).value("tooltip").toString(),
             QStringLiteral("Створити папку проєкту"));
    // The first click makes the folder, stores its path and opens it. The tooltip then turns from
    // creating to opening, and the second click must open the same path without making another
    // folder.
    click(*p, id, ClientProjectsTab::ACT_FOLDER);
    const QString path = repo_->get_project_folder_path(id);
    QVERIFY(!path.isEmpty());
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(path.startsWith(QDir(studio_->root()).filePath("Projects")));
    QVERIFY(path.contains("Acme"));
    QCOMPARE(Desktop::opened_files(), QStringList{path});
    QCOMPARE(button_of(*p, id, ClientProjectsTab::ACT_FOLDER).value("tooltip").toString(),
             QStringLiteral("Відкрити папку проєкту"));
    click(*p, id, ClientProjectsTab::ACT_FOLDER);
    QCOMPARE(Desktop::opened_files(), (QStringList{path, path}));
    QCOMPARE(repo_->get_project_folder_path(id), path);
}

void TestClientDetailMoney::delete_project_data()
{
    QTest::addColumn<int>("choice"); // ProjectDeleteDialog::Choice
    QTest::addColumn<bool>("project_gone");
    QTest::addColumn<bool>("folder_kept");
    // The enumerators are stored as int because a test data column needs a type known to Qt's
    // meta-type system; delete_project() casts them back.
    QTest::newRow("cancel") << int(ProjectDeleteDialog::Choice::Cancel) << false << true;
    QTest::newRow("with folder") << int(ProjectDeleteDialog::Choice::WithFolder) << true << false;
    QTest::newRow("keep files") << int(ProjectDeleteDialog::Choice::KeepFiles) << true << true;
}

void TestClientDetailMoney::delete_project()
{
    QFETCH(int, choice);
    QFETCH(bool, project_gone);
    QFETCH(bool, folder_kept);
    const qint64 id = project(*repo_, client_, {.title = "P", .date = "2024-01-01", .amount = 10});
    const QString folder = QDir(studio_->root()).filePath("Projects/2024/P");
    QVERIFY(QDir().mkpath(folder));
    // A file inside the folder shows that deleting with the folder also removes content, and that
    // the other two choices leave it alone.
    write_file_bytes(QDir(folder).filePath("take1.wav"), "audio");
    repo_->set_project_folder_path(id, folder);
    auto p = panel();
    // This dialog keeps its own static record, which init() does not clear, so the count of
    // questions checked below starts from zero here.
    ProjectDeleteDialog::reset();
    ProjectDeleteDialog::set_next_choice(ProjectDeleteDialog::Choice(choice));
    click(*p, id, ClientProjectsTab::ACT_DELETE);
    QCOMPARE(ProjectDeleteDialog::asked_count(), 1);
    QCOMPARE(!repo_->get_project(id).has_value(), project_gone);
    QCOMPARE(QFileInfo::exists(QDir(folder).filePath("take1.wav")), folder_kept);
    QCOMPARE(row_of(*p, id) < 0, project_gone);
    // Cancelling must not report a change; a deletion reports exactly one.
    QCOMPARE(updated_.size(), project_gone ? 1 : 0);
}

void TestClientDetailMoney::edit_project()
{
    const qint64 id = project(*repo_, client_, {.title = "P", .date = "2024-01-01", .amount = 10});
    auto p = panel();
    QList<qint64> edited;
    // The handler stands in for the user at the editor: it notes which project was opened, renames
    // it in the store and accepts. What is tested is that the panel opens the right project and
    // redraws its row. The editor's own saving is covered by edit_dialog_saves_or_drops().
    Desktop::set_dialog_handler([&](QDialog& dialog) {
        // Another dialog, or an editor without a project, is rejected and not noted, so the
        // comparison of `edited` below fails in that case.
        auto* editor = qobject_cast<ProjectEditDialog*>(&dialog);
        if (!editor || !editor->panel->_project)
            return int(QDialog::Rejected);
        const qint64 edited_id = editor->panel->_project->integer("id");
        edited << edited_id;
        repo_->update_project(edited_id, {.fields = {{"title", "Renamed"}}});
        return int(QDialog::Accepted);
    });
    click(*p, id, ClientProjectsTab::ACT_EDIT);
    QCOMPARE(edited, QList<qint64>{id});
    QCOMPARE(cell(p->projects_tab->table, row_of(*p, id), ClientProjectsTab::COL_TITLE).toString(), QStringLiteral("Renamed"));
    QVERIFY(updated_.isEmpty()); // an edit is no change of money for this panel

    // A project that vanished meanwhile.
    repo_->delete_project(id);
    p->_edit_project_from_client_tab(id);
    // Still one entry: for a vanished project the message replaces the editor, which is not opened
    // a second time.
    QCOMPARE(edited.size(), 1);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Помилка"));
    QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Проєкт не знайдено."));
}

void TestClientDetailMoney::edit_dialog_saves_or_drops()
{
    const qint64 id = project(*repo_, client_, {.title = "Original", .date = "2024-01-01", .amount = 10});
    // Cancelling is tried first on purpose. It must leave "Original" in the store, which the
    // saving pass then needs as its starting title.
    for (const bool save : {false, true}) {
        ProjectEditDialog dialog(*repo_, *repo_->get_project(id));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Редагування проєкту"));
        QVERIFY(dialog.minimumWidth() >= 560);
        auto* title = dialog.panel->findChild<QLineEdit*>("ProjectTitle");
        QVERIFY2(title, "project title field");
        // The selection makes the typed text replace the old title instead of being added to it.
        title->selectAll();
        QTest::keyClicks(title, save ? "Saved" : "Dropped");
        QTest::qWait(800); // longer than the panel's autosave: nothing may be stored
        QCOMPARE(repo_->get_project(id)->text("title"), QStringLiteral("Original"));
        QTest::mouseClick(save ? dialog.btn_save : dialog.btn_cancel, Qt::LeftButton);
        QCOMPARE(dialog.result(), save ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(repo_->get_project(id)->text("title"), save ? QStringLiteral("Saved") : QStringLiteral("Original"));
        QCOMPARE(dialog.saved_project.has_value(), save);
    }
}

void TestClientDetailMoney::payments_through_the_panel()
{
    const qint64 id = project(*repo_, client_, {.title = "P", .date = "2024-01-01", .amount = 50});
    auto p = panel();
    p->tabs->setCurrentWidget(p->payments_tab);
    // A sum of 0 must be refused with a message and store nothing. One hundredth, tried next, is
    // the smallest sum that passes.
    p->payments_tab->amount_edit->set_amount(0);
    QTest::mouseClick(p->payments_tab->btn_add, Qt::LeftButton);
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("Вкажіть суму оплати більше нуля."));
    QVERIFY(repo_->list_client_payments(client_).isEmpty());

    p->payments_tab->amount_edit->set_amount(0.01);
    QTest::mouseClick(p->payments_tab->btn_add, Qt::LeftButton);
    QCOMPARE(repo_->list_client_payments(client_).size(), 1);
    QCOMPARE(repo_->list_client_payments(client_).first().real("amount"), 0.01);
    // A single entry after two clicks: the refused payment did not call back.
    QCOMPARE(updated_, QList<qint64>{client_});

    // 0.01 + 49.99 makes exactly the 50 the project costs, so the payment button changes from
    // unavailable to available on this very payment.
    p->payments_tab->amount_edit->set_amount(49.99);
    QTest::mouseClick(p->payments_tab->btn_add, Qt::LeftButton);
    // The projects tab saw the new balance: the project can be paid now.
    QCOMPARE(button_of(*p, id, ClientProjectsTab::ACT_PAYMENT).value("tooltip").toString(), QStringLiteral("Оплатити"));
    QCOMPARE(p->projects_tab->balance_label->text(), QStringLiteral("Баланс:\n50.00 грн"));
    QCOMPARE(p->payments_tab->table->rowCount(), 2);
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the class, or the program would not link.
QTEST_MAIN(TestClientDetailMoney)
#include "test_client_detail_money.moc"
