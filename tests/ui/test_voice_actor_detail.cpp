// Voice actor panel: tabs, autosave and its 600 ms quiet period, closing a
// new actor without a name, flushing before the panel goes, engagements in
// their groups, paying one and all, payments, money lines in every currency
// held, reports from the panel, and deletion.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/actors_page.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/panels/voice_actor_projects_tab.h"
#include "ui/styles.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/money_labels.h"
#include "ui/widgets/payments_tab.h"
#include "ui/panels/report_history_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

// Allows CurrencyMap to be a column type in money_lines_data() and to be read back by QFETCH in
// money_lines(). The macro specialises a Qt template, so it has to stand at global scope, outside
// the unnamed namespace below.
Q_DECLARE_METATYPE(CurrencyMap)

namespace {

QVariant cell(QTableView* t, int row, int column, int role = Qt::DisplayRole)
{
    return t->model()->index(row, column).data(role);
}

// The tooltips of the painted buttons of a cell.
QStringList button_tooltips(QTableView* t, int row, int column)
{
    QStringList out;
    // The buttons are painted, not real widgets, so they can only be read from the model: a list
    // of maps under ROLE_BUTTONS. A cell without that role yields an empty list, which is how the
    // free engagement test proves that there is nothing to click.
    for (const QVariant& b : cell(t, row, column, ActionCellDelegate::ROLE_BUTTONS).toList())
        out << b.toMap().value("tooltip").toString();
    return out;
}

} // namespace

// Drives the panel as a user would, with keys, clicks and prepared answers, then checks both what
// the repository stored and what the labels and tables show. Each test starts from a fresh studio
// with one client and one actor, made in init(). Panels come from panel(), which records their
// callbacks in saved_ and deleted_, or from a MainWindow on the same connection. Slots ending in
// _data only supply rows to the slot of the same name without that ending.
class TestVoiceActorDetail : public QObject {
    Q_OBJECT

private slots:
    // Set once before any panel is built, so the row height checks measure tables under the
    // application's style sheet.
    void initTestCase() { qApp->setStyleSheet(QSS); }
    void init();
    void cleanup();

    void tabs_and_first_tab();
    void autosave_creates_then_updates();
    void name_cleared_within_delay_saves_nothing();
    void close_refused_for_text_without_name_data();
    void close_refused_for_text_without_name();
    void flush_writes_waiting_change();
    void change_before_page_switch_is_stored();
    void engagements_groups_and_cells();
    void free_engagement_shows_free_in_paid_group();
    void pay_one_and_refusal();
    void click_on_painted_payment_button();
    void pay_all_data();
    void pay_all();
    void payment_refusals_data();
    void payment_refusals();
    void payment_added_in_chosen_currency_and_deleted();
    void new_actor_currency_box_filled_after_first_save();
    void money_lines_data();
    void money_lines();
    void pln_balance_and_debt_shown();
    void report_from_panel_refreshes_history();
    void delete_actor();
    void walk_from_new_actor_to_deleted_report();

private:
    qint64 engage(const QString& title, const QString& date, double fee, const QString& currency = "UAH",
                  const QString& folder = QString());
    std::unique_ptr<VoiceActorDetail> panel(std::optional<qint64> id);
    void set_active(const QStringList& codes);
    QStringList paid_titles();
    int actor_count() { return int(repo_->list_voice_actors(true).size()); }

    // repo_ is built on the connection held by studio_, so it is declared after it: members are
    // destroyed in reverse order, and the repository goes before its connection.
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    qint64 client_id_ = 0;
    qint64 actor_id_ = 0;
    // Ids reported by the panel's two callbacks, in order and with repeats kept. The length of
    // saved_ therefore counts the notifications, and tests use it to prove that several edits or
    // payments gave just one.
    QList<qint64> saved_;
    QList<qint64> deleted_;
};

// Runs before every test and before every data row, so no row sees the actors, payments or
// messages of the one before it. The recorded boxes and opened files are dropped first, because
// tests compare their exact number.
void TestVoiceActorDetail::init()
{
    MessageBox::set_test_mode(true);
    MessageBox::reset();
    Desktop::set_test_mode(true);
    Desktop::reset();
    studio_ = std::make_unique<TempStudio>();
    repo_ = std::make_unique<Repo>(*studio_->conn);
    client_id_ = repo_->create_client({.display_name = "Клієнт"});
    // The phone number matters to change_before_page_switch_is_stored(): a 9 typed behind this 123
    // must be stored as 1239.
    actor_id_ = repo_->create_voice_actor({.display_name = "Олена", .phone = "123"});
    saved_.clear();
    deleted_.clear();
}

// The repository is released before the studio, since it works on the studio's connection.
void TestVoiceActorDetail::cleanup()
{
    repo_.reset();
    studio_.reset();
}

// Stores a project with the test actor as its only participant and returns the project id, which
// the calls that mark it paid or unpaid need. The project total stays at 1000 throughout; only the
// actor's fee and its currency vary, as the balance and debt checks depend on those alone.
qint64 TestVoiceActorDetail::engage(const QString& title, const QString& date, double fee, const QString& currency,
                                    const QString& folder)
{
    NewProject p;
    p.client_id = client_id_;
    p.title = title;
    p.created_date = date;
    p.total_amount = 1000;
    p.actor_rows = QVector<ActorRow>{ActorRow{.voice_actor_id = actor_id_, .fee = fee, .fee_currency = currency}};
    const qint64 id = repo_->create_project(p);
    // Without a folder the path is left unset, and the table then shows a text in place of the
    // button that opens the folder.
    if (!folder.isEmpty())
        repo_->set_project_folder_path(id, folder);
    return id;
}

// An empty id opens the panel for a new actor. The callbacks capture this fixture, so a panel must
// not outlive it; tests hold the result in a local variable, which is destroyed before cleanup()
// releases the repository the panel refers to.
std::unique_ptr<VoiceActorDetail> TestVoiceActorDetail::panel(std::optional<qint64> id)
{
    return std::make_unique<VoiceActorDetail>(
        *repo_, id, [this](qint64 v) { saved_.append(v); }, [this](qint64 v) { deleted_.append(v); });
}

// Writes a status for the whole catalogue: the given codes are active, in the given order, and the
// others follow as disabled. The order carries meaning, as the payment currency box is expected to
// list UAH, USD and CHF just as they were passed.
void TestVoiceActorDetail::set_active(const QStringList& codes)
{
    QVector<QVariantMap> rows;
    for (const QString& code : codes)
        rows.append({{"code", code}, {"status", "active"}});
    for (const CurrencyInfo& info : CURRENCY_CATALOG) {
        // A code already written as active is skipped, so it does not get a second, disabled row.
        if (!codes.contains(info.code))
            rows.append({{"code", info.code}, {"status", "disabled"}});
    }
    repo_->save_currencies(rows);
}

// Reads the paid marks from the repository and not from the table, so a test that uses it proves
// that the payment was stored. Sorting makes the comparison independent of the order in which the
// engagements are listed.
QStringList TestVoiceActorDetail::paid_titles()
{
    QStringList out;
    for (const Row& item : repo_->list_voice_actor_project_items(actor_id_)) {
        if (item.integer("paid_to_actor") != 0)
            out << item.text("title");
    }
    out.sort();
    return out;
}

// ------------------------------------------------------------ data and autosave

void TestVoiceActorDetail::tabs_and_first_tab()
{
    auto existing = panel(actor_id_);
    QStringList names;
    for (int i = 0; i < existing->tabs->count(); ++i)
        names << existing->tabs->tabText(i);
    QCOMPARE(names, (QStringList{"Проєкти", "Оплати", "Звіти", "Дані підрядника", "Історія"}));
    QCOMPARE(existing->tabs->currentIndex(), 0);
    QCOMPARE(existing->name_edit->text(), QString("Олена"));
    QCOMPARE(existing->phone_edit->text(), QString("123"));
    QVERIFY(existing->btn_delete->isEnabled());
    QVERIFY(!existing->_dirty);
    QCOMPARE(existing->payments_tab->currency_box->itemText(0), QString("UAH"));

    // A new actor opens on the fourth tab, the one with the contractor's data, because it has to
    // get a name before anything else can be stored. There is nothing to delete or to pay yet.
    auto fresh = panel(std::nullopt);
    QCOMPARE(fresh->tabs->currentIndex(), 3);
    QVERIFY(!fresh->btn_delete->isEnabled());
    QCOMPARE(fresh->projects_tab->balance_label->text(), QString("Баланс\n0.00 грн"));
    QVERIFY(!fresh->projects_tab->btn_pay_all->isEnabled());

    // An id that matches no actor must still give a usable, empty panel. It must not be dirty
    // either, or a later flush would have something to write for an actor that does not exist.
    auto gone = panel(987654);
    QVERIFY(!gone->btn_delete->isEnabled());
    QCOMPARE(gone->projects_tab->table->model()->rowCount(), 0);
    QVERIFY(!gone->_dirty);
}

void TestVoiceActorDetail::autosave_creates_then_updates()
{
    auto p = panel(std::nullopt);
    const int before = actor_count();
    // The phone goes in first, while there is still no name, to show that text typed before the
    // name is kept and stored along with it.
    QTest::keyClicks(p->phone_edit, "555");
    QTest::keyClicks(p->name_edit, "  Nova Aktrysa ");
    QVERIFY(p->_dirty);
    // Half of the 600 ms quiet period, so a record found now would mean that the panel saves on
    // each key and not after a pause.
    QTest::qWait(300);
    QCOMPARE(actor_count(), before); // still within the quiet period
    QTRY_COMPARE(actor_count(), before + 1);
    QVERIFY(p->voice_actor_id.has_value());
    const Row actor = *repo_->get_voice_actor(*p->voice_actor_id);
    // The name was typed with blanks on both sides and is stored trimmed.
    QCOMPARE(actor.text("display_name"), QString("Nova Aktrysa"));
    QCOMPARE(actor.text("phone"), QString("555"));
    // Eighteen keystrokes in two fields led to a single notification, since each new change
    // postpones the save.
    QCOMPARE(saved_, QList<qint64>{*p->voice_actor_id});
    QVERIFY(p->btn_delete->isEnabled());
    QVERIFY(!p->_dirty);

    // The panel now holds an id, so the second save has to update that actor. The unchanged actor
    // count rules out a duplicate, and the second entry in saved_ shows that updates are reported
    // too.
    QTest::keyClicks(p->notes_edit, "note");
    QTRY_COMPARE(repo_->get_voice_actor(*p->voice_actor_id)->text("notes"), QString("note"));
    QCOMPARE(actor_count(), before + 1);
    QCOMPARE(saved_.size(), 2);
}

void TestVoiceActorDetail::name_cleared_within_delay_saves_nothing()
{
    auto p = panel(std::nullopt);
    const int before = actor_count();
    QTest::keyClicks(p->name_edit, "Name");
    // Shorter than the quiet period, so the name is cleared before the first save could have run.
    QTest::qWait(200);
    p->name_edit->clear();
    // Waits past the moment at which a save would have been due. The constant is taken from the
    // panel, so the test follows if the delay is changed.
    QTest::qWait(VoiceActorDetail::SAVE_DELAY_MS + 300);
    QCOMPARE(actor_count(), before);
    QVERIFY(saved_.isEmpty());
    QVERIFY(!p->voice_actor_id);
    QVERIFY(p->_dirty); // still waiting for a name
}

void TestVoiceActorDetail::close_refused_for_text_without_name_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("closes");
    // What counts is the text present at closing, not whether something was ever typed: a phone
    // typed and removed closes freely. A name of blanks is treated as no name at all.
    QTest::newRow("phone only") << "0501234567" << "" << false;
    QTest::newRow("phone and blank name") << "0501234567" << "   " << false;
    QTest::newRow("nothing typed") << "" << "" << true;
    QTest::newRow("phone typed and removed") << "x" << "" << true;
    QTest::newRow("name present") << "0501234567" << "Name" << true;
}

void TestVoiceActorDetail::close_refused_for_text_without_name()
{
    QFETCH(QString, phone);
    QFETCH(QString, name);
    QFETCH(bool, closes);
    auto p = panel(std::nullopt);
    // A new panel already stands on tab 3. Moving away first makes the later check meaningful, as
    // it then proves that the refusal itself brought the user back to the tab with the missing
    // name.
    p->tabs->setCurrentIndex(0);
    if (!phone.isEmpty())
        QTest::keyClicks(p->phone_edit, phone);
    // Tied to the row's name in the data function. If the row were renamed there alone, the phone
    // would keep its x and closing would be refused.
    if (QTest::currentDataTag() == QByteArray("phone typed and removed"))
        p->phone_edit->clear();
    if (!name.isEmpty())
        QTest::keyClicks(p->name_edit, name);
    // This call does more than answer: on refusal it also shows the message and switches the tab,
    // which the checks below rely on.
    QCOMPARE(p->can_close_panel(), closes);
    if (!closes) {
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, QString("Помилка"));
        QCOMPARE(MessageBox::shown().first().text, QString("Ім'я підрядника є обов'язковим для заповнення"));
        QCOMPARE(p->tabs->currentIndex(), 3);
    } else {
        QVERIFY(MessageBox::shown().isEmpty());
    }
}

void TestVoiceActorDetail::flush_writes_waiting_change()
{
    auto p = panel(actor_id_);
    p->email_edit->setText("a@b.c");
    QVERIFY(p->_dirty);
    // Saves at once, without the event loop running in between, so the waiting timer cannot be
    // what wrote the address.
    p->flush_pending();
    QCOMPARE(repo_->get_voice_actor(actor_id_)->text("email"), QString("a@b.c"));
    QVERIFY(!p->_dirty);

    // A blank name is never written, not even by a flush.
    p->name_edit->setText(" ");
    p->flush_pending();
    QCOMPARE(repo_->get_voice_actor(actor_id_)->text("display_name"), QString("Олена"));
}

void TestVoiceActorDetail::change_before_page_switch_is_stored()
{
    MainWindow window(studio_->conn, studio_->paths);
    window.show();
    window.actors_page->_open_voice_actor(actor_id_);
    auto* p = qobject_cast<VoiceActorDetail*>(window.current_panel());
    QVERIFY(p);
    QCOMPARE(window.right_title->text(), QString("Олена"));
    QTest::keyClicks(p->phone_edit, "9");
    // Well within the quiet period, so the stored phone can only come from the page switch and not
    // from the autosave.
    QTest::qWait(100);
    window._switch_page(0);
    QCOMPARE(window.repo->get_voice_actor(actor_id_)->text("phone"), QString("1239"));

    // Closing the window writes a waiting change as well.
    window._switch_page(2);
    window.actors_page->_open_voice_actor(actor_id_);
    // The pointer is fetched again because the page was left in between, and the earlier panel may
    // be gone.
    p = qobject_cast<VoiceActorDetail*>(window.current_panel());
    QVERIFY(p);
    // The window is closed straight after the typing, with no wait, so closing has to write the
    // change itself.
    QTest::keyClicks(p->email_edit, "z@z.z");
    window.close();
    QCOMPARE(window.repo->get_voice_actor(actor_id_)->text("email"), QString("z@z.z"));
}

// ------------------------------------------------------------ engagements

void TestVoiceActorDetail::engagements_groups_and_cells()
{
    // A folder that really exists on disk, so its project gets a button for opening it; the other
    // projects are stored without one.
    QTemporaryDir folder;
    engage("Старий", "2025-01-01", 100);
    engage("Новий", "2025-02-01", 200, "UAH", folder.path());
    const qint64 paid = engage("Оплачений", "2025-01-15", 50);
    repo_->add_voice_actor_payment(actor_id_, "2025-01-20", 120);
    repo_->set_voice_actor_project_paid(actor_id_, paid, true);

    auto p = panel(actor_id_);
    QTableView* t = p->projects_tab->table;
    // Three engagements and two group header rows. The unpaid group comes first with its newest
    // project on top, so row 1 is the one of February and row 2 the one of January.
    QCOMPARE(t->model()->rowCount(), 5);
    QVERIFY(p->projects_tab->is_group_row(0));
    QCOMPARE(cell(t, 0, 0).toString(), QString("Неоплачені"));
    QCOMPARE(t->columnSpan(0, 0), 5);
    QCOMPARE(t->rowHeight(0), 26);
    QCOMPARE(cell(t, 1, 1).toString(), QString("Новий"));
    QCOMPARE(cell(t, 1, 2).toString(), QString("200.00 грн"));
    QCOMPARE(cell(t, 1, 0, RowTintDelegate::ROLE_BG_KEY).toString(), QString("green"));
    QCOMPARE(button_tooltips(t, 1, 3), QStringList{"Відкрити папку проєкту"});
    QCOMPARE(cell(t, 2, 1).toString(), QString("Старий"));
    QCOMPARE(cell(t, 2, 3).toString(), QString("Папка не створена"));
    // Balance 70 covers neither 200 nor 100.
    QCOMPARE(button_tooltips(t, 1, 4), QStringList{"Оплатити недоступно"});
    QCOMPARE(cell(t, 3, 0).toString(), QString("Оплачені"));
    QCOMPARE(cell(t, 4, 1).toString(), QString("Оплачений"));
    QCOMPARE(cell(t, 4, 0, RowTintDelegate::ROLE_BG_KEY).toString(), QString("gray"));
    QCOMPARE(button_tooltips(t, 4, 4), QStringList{"Скасувати оплату"});
    for (int r : {1, 2, 4})
        QVERIFY(t->rowHeight(r) >= 18 && t->rowHeight(r) <= 22);

    // Of the 120 paid in, 50 went to the paid project, which leaves 70. The unpaid fees are 100 +
    // 200 = 300, and the debt is what the balance does not cover: 300 - 70 = 230.
    QCOMPARE(p->projects_tab->balance_label->text(), QString("Баланс\n70.00 грн"));
    QCOMPARE(p->projects_tab->debt_label->text(), QString("Борг\n230.00 грн"));
    QVERIFY(p->projects_tab->btn_pay_all->isEnabled());

    // Payable once the balance covers the fee.
    repo_->add_voice_actor_payment(actor_id_, "2025-02-02", 200);
    // The payment went straight to the repository, past the panel, so the panel has to be told to
    // reload. The balance is then 70 + 200 = 270, enough for the 200 in row 1.
    p->_after_financial_change();
    QCOMPARE(button_tooltips(t, 1, 4), QStringList{"Оплатити"});
}

void TestVoiceActorDetail::free_engagement_shows_free_in_paid_group()
{
    engage("Безоплатний", "2025-01-01", 0);
    auto p = panel(actor_id_);
    QTableView* t = p->projects_tab->table;
    // One header and one project: a fee of zero leaves nothing to pay, so the engagement stands
    // among the paid ones though no step here marked it, and no unpaid group is shown.
    QCOMPARE(t->model()->rowCount(), 2);
    QCOMPARE(cell(t, 0, 0).toString(), QString("Оплачені"));
    QCOMPARE(cell(t, 1, 4).toString(), QString("Безкоштовно"));
    QVERIFY(cell(t, 1, 4, Qt::FontRole).value<QFont>().bold());
    QVERIFY(button_tooltips(t, 1, 4).isEmpty());
    QVERIFY(!p->projects_tab->btn_pay_all->isEnabled());
}

void TestVoiceActorDetail::pay_one_and_refusal()
{
    const qint64 project = engage("Проєкт", "2025-01-01", 100);
    auto p = panel(actor_id_);
    // The second argument is the present state, not the wanted one: false asks to pay, true asks
    // to undo a payment. With a balance of 0 against a fee of 100 the request is refused, nothing
    // is stored and no callback fires.
    p->_toggle_paid(project, false);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QString("Недостатній баланс"));
    QCOMPARE(MessageBox::shown().first().text,
             QString("Поточний баланс підрядника не дозволяє провести оплату цього проєкту"));
    QVERIFY(paid_titles().isEmpty());
    QVERIFY(saved_.isEmpty());

    repo_->add_voice_actor_payment(actor_id_, "2025-01-02", 100);
    p->_toggle_paid(project, false);
    QCOMPARE(paid_titles(), QStringList{"Проєкт"});
    QCOMPARE(saved_, QList<qint64>{actor_id_});
    // A balance equal to the fee is enough: 100 - 100 leaves exactly zero.
    QCOMPARE(p->projects_tab->balance_label->text(), QString("Баланс\n0.00 грн"));

    p->_toggle_paid(project, true); // unmarking is never refused
    QVERIFY(paid_titles().isEmpty());
}

void TestVoiceActorDetail::click_on_painted_payment_button()
{
    engage("Проєкт", "2025-01-01", 100);
    auto p = panel(actor_id_);
    // Painted buttons have no geometry of their own. The panel must be laid out and on screen
    // before visualRect() gives a place that a click can hit.
    p->resize(900, 600);
    p->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.get()));
    QTableView* t = p->projects_tab->table;
    // The rectangle is worked out anew for each click, as the table is refreshed between them. Row
    // 0 is the group header, so the project is in row 1.
    auto click_payment = [&] {
        const QRect cell_rect = t->visualRect(t->model()->index(1, VoiceActorProjectsTab::COL_PAYMENT));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell_rect.center());
    };

    // The grey button stays clickable and says why it cannot pay.
    QCOMPARE(button_tooltips(t, 1, VoiceActorProjectsTab::COL_PAYMENT), QStringList{"Оплатити недоступно"});
    click_payment();
    QTRY_COMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QString("Недостатній баланс"));
    QVERIFY(paid_titles().isEmpty());

    repo_->add_voice_actor_payment(actor_id_, "2025-01-02", 100);
    p->_after_financial_change();
    click_payment();
    QTRY_COMPARE(paid_titles(), QStringList{"Проєкт"});
}

void TestVoiceActorDetail::pay_all_data()
{
    QTest::addColumn<QList<double>>("fees"); // newest first
    QTest::addColumn<double>("balance");
    QTest::addColumn<int>("choice");         // -1: no question expected
    QTest::addColumn<QStringList>("paid");
    QTest::addColumn<QString>("balance_text");

    // Fees are tried from the newest on. 100 fits into 250 and leaves 150, then neither 200 nor
    // 300 fits. What was paid before the question stays paid, so this row and the next end alike
    // whatever the answer.
    QTest::newRow("250 against 100/200/300, pay what is possible")
        << QList<double>{100, 200, 300} << 250.0 << 0 << QStringList{"f100"} << "Баланс\n150.00 грн";
    QTest::newRow("250 against 100/200/300, close")
        << QList<double>{100, 200, 300} << 250.0 << 1 << QStringList{"f100"} << "Баланс\n150.00 грн";
    // Here the answer decides. 300 does not fit into 150 and raises the question at once; going on
    // skips it and pays the 100, leaving 50, while closing, in the next row, stops before the 100
    // is reached.
    QTest::newRow("a later, cheaper one paid after a refusal")
        << QList<double>{300, 100} << 150.0 << 0 << QStringList{"f100"} << "Баланс\n50.00 грн";
    QTest::newRow("close leaves the later one") << QList<double>{300, 100} << 150.0 << 1 << QStringList{}
                                                << "Баланс\n150.00 грн";
    // 100 + 200 uses up the 300 exactly, so nothing is refused and no question may appear.
    QTest::newRow("enough for all") << QList<double>{100, 200} << 300.0 << -1 << QStringList{"f100", "f200"}
                                    << "Баланс\n0.00 грн";
}

void TestVoiceActorDetail::pay_all()
{
    QFETCH(QList<double>, fees);
    QFETCH(double, balance);
    QFETCH(int, choice);
    QFETCH(QStringList, paid);
    QFETCH(QString, balance_text);
    // Newest first: the first fee gets the latest date.
    for (int i = 0; i < fees.size(); ++i)
        engage(QString("f%1").arg(fees[i]), QDate(2025, 3, 1).addDays(-i).toString("yyyy-MM-dd"), fees[i]);
    repo_->add_voice_actor_payment(actor_id_, "2025-01-01", balance);
    auto p = panel(actor_id_);
    // The answer must be in place before the click, because the question is asked while the click
    // is being handled.
    if (choice >= 0)
        MessageBox::set_next_choice(choice);
    QTest::mouseClick(p->projects_tab->btn_pay_all, Qt::LeftButton);

    if (choice >= 0) {
        // One question for the whole run, even in the first row, where both 200 and 300 fail to
        // fit.
        QCOMPARE(MessageBox::shown().size(), 1);
        const MessageBox::Shown box = MessageBox::shown().first();
        QCOMPARE(box.kind, QString("choose"));
        QCOMPARE(box.title, QString("Недостатній баланс"));
        QCOMPARE(box.text, QString("Поточний баланс підрядника не дозволяє провести оплату всіх проєктів"));
        QCOMPARE(box.buttons, (QStringList{"Оплатити всі можливі", "Закрити"}));
    } else {
        QVERIFY(MessageBox::shown().isEmpty());
    }
    QCOMPARE(paid_titles(), paid);
    QCOMPARE(p->projects_tab->balance_label->text(), balance_text);
    // One notification for the whole run, not one per project. It also comes when closing the
    // question left nothing paid.
    QCOMPARE(saved_, QList<qint64>{actor_id_});
}

// ------------------------------------------------------------ payments

void TestVoiceActorDetail::payment_refusals_data()
{
    QTest::addColumn<bool>("saved_actor");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("text");
    // Each row breaks a single condition: a stored actor with no amount, or a good amount with no
    // stored actor. The message thus shows which check refused.
    QTest::newRow("zero amount") << true << 0.0 << "Вкажіть суму оплати більше нуля.";
    QTest::newRow("actor not saved yet") << false << 10.0 << "Спочатку збережіть підрядника.";
}

void TestVoiceActorDetail::payment_refusals()
{
    QFETCH(bool, saved_actor);
    QFETCH(double, amount);
    QFETCH(QString, text);
    auto p = panel(saved_actor ? std::optional<qint64>(actor_id_) : std::nullopt);
    p->payments_tab->amount_edit->set_amount(amount);
    QTest::mouseClick(p->payments_tab->btn_add, Qt::LeftButton);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QString("Увага"));
    QCOMPARE(MessageBox::shown().first().text, text);
    QVERIFY(repo_->list_voice_actor_payments(actor_id_).isEmpty());
}

void TestVoiceActorDetail::payment_added_in_chosen_currency_and_deleted()
{
    set_active({"UAH", "USD", "CHF"});
    auto p = panel(actor_id_);
    PaymentsTab* tab = p->payments_tab;
    QStringList labels;
    for (int i = 0; i < tab->currency_box->count(); ++i)
        labels << tab->currency_box->itemText(i);
    // A currency with a sign of its own, such as the dollar, shows it before the code, while CHF
    // shows the code alone. The hryvnia too is listed by its code, though amounts carry its short
    // name.
    QCOMPARE(labels, (QStringList{"UAH", "$ USD", "CHF"}));

    tab->date_edit->set_iso_text("2025-04-05");
    tab->amount_edit->set_amount(99.5);
    tab->currency_box->setCurrentIndex(1);
    tab->comment_edit->setText("аванс");
    QTest::mouseClick(tab->btn_add, Qt::LeftButton);

    const Rows payments = repo_->list_voice_actor_payments(actor_id_);
    QCOMPARE(payments.size(), 1);
    QCOMPARE(payments.first().text("payment_date"), QString("2025-04-05"));
    QCOMPARE(payments.first().real("amount"), 99.5);
    QCOMPARE(payments.first().text("currency"), QString("USD"));
    QCOMPARE(payments.first().text("comment"), QString("аванс"));
    // After adding, the amount, currency and comment return to their starting values, but the date
    // stays, so several payments of one day can be entered in a row.
    QCOMPARE(tab->amount_edit->amount(), 0.0);
    QCOMPARE(tab->currency_box->currentIndex(), 0);
    QVERIFY(tab->comment_edit->text().isEmpty());
    QCOMPARE(tab->date_edit->iso_text(), QString("2025-04-05"));
    QCOMPARE(tab->table->model()->rowCount(), 1);
    QCOMPARE(cell(tab->table, 0, 1).toString(), QString("99.50 $"));
    QCOMPARE(cell(tab->table, 0, 2).toString(), QString("$"));
    QCOMPARE(cell(tab->table, 0, 0, RowTintDelegate::ROLE_BG_KEY).toString(), QString("blue"));
    QCOMPARE(cell(tab->table, 0, 4, ActionCellDelegate::ROLE_BUTTONS).toList().first().toMap().value("tooltip").toString(),
             QString("Видалити оплату"));
    // Only dollars are held, so no zero line in hryvnias appears beside them.
    QCOMPARE(tab->balance_label->text(), QString("Баланс\n99.50 $"));
    QCOMPARE(saved_, QList<qint64>{actor_id_});

    const qint64 payment_id = payments.first().integer("id");
    // Answers are set before the call that asks. Refusing must leave the payment in place, which
    // is why the same id can be deleted for real afterwards.
    MessageBox::set_next_answer(QMessageBox::No);
    p->payments_tab->_delete_payment(payment_id);
    QCOMPARE(MessageBox::shown().last().title, QString("Видалення"));
    QCOMPARE(MessageBox::shown().last().text, QString("Видалити цю оплату?"));
    QCOMPARE(repo_->list_voice_actor_payments(actor_id_).size(), 1);
    MessageBox::set_next_answer(QMessageBox::Yes);
    p->payments_tab->_delete_payment(payment_id);
    QVERIFY(repo_->list_voice_actor_payments(actor_id_).isEmpty());
    QCOMPARE(tab->table->model()->rowCount(), 0);
}

void TestVoiceActorDetail::new_actor_currency_box_filled_after_first_save()
{
    set_active({"EUR", "UAH"});
    auto p = panel(std::nullopt);
    // A panel without an actor offers no currencies; the box is filled by the first save, here
    // forced by the flush. Without that refill a payment entered right after naming the actor
    // would have no currency to choose.
    QCOMPARE(p->payments_tab->currency_box->count(), 0);
    QTest::keyClicks(p->name_edit, "Novyi");
    p->flush_pending();
    QVERIFY(p->voice_actor_id);
    QCOMPARE(p->payments_tab->currency_box->count(), 2);
    // Looked up by code, since the visible label may also carry a sign.
    const int eur = p->payments_tab->currency_box->findData("EUR");
    QVERIFY(eur >= 0);
    p->payments_tab->currency_box->setCurrentIndex(eur);
    p->payments_tab->amount_edit->set_amount(10);
    p->payments_tab->_add_payment();
    QCOMPARE(repo_->list_voice_actor_payments(*p->voice_actor_id).first().text("currency"), QString("EUR"));
}

void TestVoiceActorDetail::money_lines_data()
{
    QTest::addColumn<CurrencyMap>("map");
    QTest::addColumn<QStringList>("active");
    QTest::addColumn<QStringList>("lines");
    // Zero and an empty map both give one zero line in hryvnias, so the label is never blank.
    QTest::newRow("UAH 0 only") << CurrencyMap{{"UAH", 0}} << QStringList{"UAH"} << QStringList{"0.00 грн"};
    QTest::newRow("empty map") << CurrencyMap{} << QStringList{"UAH"} << QStringList{"0.00 грн"};
    QTest::newRow("three with symbols") << CurrencyMap{{"EUR", 3}, {"UAH", 1500}, {"USD", 2.5}}
                                        << QStringList{"UAH", "USD", "EUR"}
                                        << QStringList{"1500.00 грн", "2.50 $", "3.00 €"};
    // Active currencies come first in their own order: USD, then PLN. EUR is active but not held,
    // so it is left out. The held ones that are not active follow by code, CHF before UAH.
    QTest::newRow("active order, then the rest by code")
        << CurrencyMap{{"UAH", 1}, {"PLN", 2}, {"CHF", 3}, {"USD", 4}} << QStringList{"USD", "PLN", "EUR"}
        << QStringList{"4.00 $", "2.00 PLN", "3.00 CHF", "1.00 грн"};
    // Although UAH is active, no zero line is added for it once another currency has an amount.
    QTest::newRow("PLN alone") << CurrencyMap{{"PLN", 40}} << QStringList{"UAH"} << QStringList{"40.00 PLN"};
}

void TestVoiceActorDetail::money_lines()
{
    QFETCH(CurrencyMap, map);
    QFETCH(QStringList, active);
    QFETCH(QStringList, lines);
    // The leading :: is needed because this test slot has the same name as the function it tests
    // and would hide it.
    QCOMPARE(::money_lines(map, active, MoneyLineForm::EveryCurrency, true), lines);
}

void TestVoiceActorDetail::pln_balance_and_debt_shown()
{
    set_active({"UAH", "PLN"});
    engage("Польський", "2025-01-01", 300, "PLN");
    repo_->add_voice_actor_payment(actor_id_, "2025-01-02", 100, "PLN");
    auto p = panel(actor_id_);
    // Each currency is settled on its own: 100 PLN paid in against a fee of 300 PLN leaves a debt
    // of 200 PLN. Looking for a part of the text leaves open whether other currencies have lines
    // too.
    QVERIFY2(p->projects_tab->balance_label->text().contains("100.00 PLN"),
             qPrintable(p->projects_tab->balance_label->text()));
    QVERIFY2(p->projects_tab->debt_label->text().contains("200.00 PLN"),
             qPrintable(p->projects_tab->debt_label->text()));
    QVERIFY(p->payments_tab->balance_label->text().contains("100.00 PLN"));
}

// ------------------------------------------------------------ reports and deletion

void TestVoiceActorDetail::report_from_panel_refreshes_history()
{
    engage("Проєкт", QDate::currentDate().toString("yyyy-MM-dd"), 100);
    auto p = panel(actor_id_);
    QCOMPARE(p->reports_tab->table->rowCount(), 0);
    // Takes the place of the user in the modal dialog and must be set before the click that opens
    // it. A dialog of another kind is rejected, in which case the history stays empty and the row
    // count below fails.
    Desktop::set_dialog_handler([](QDialog& dialog) {
        auto* report = qobject_cast<ReportDialog*>(&dialog);
        if (!report)
            return int(QDialog::Rejected);
        report->chk_unpaid->setChecked(true);
        report->_generate();
        return report->result();
    });
    QTest::mouseClick(p->reports_tab->btn_generate, Qt::LeftButton);
    // Checked without waiting: the history has to be reloaded by the time the click returns.
    QCOMPARE(p->reports_tab->table->rowCount(), 1);
    QVERIFY(p->reports_tab->table->item(0, 1)->text().endsWith(" | Усі неоплачені"));
    QCOMPARE(Desktop::opened_files().size(), 1);

    // Nothing for an actor that has no id yet.
    auto fresh = panel(std::nullopt);
    Desktop::reset();
    // Reaching this handler ends the test program, so merely getting past the call below proves
    // that no dialog was opened. The return value is there to give the lambda the int result a
    // handler needs.
    Desktop::set_dialog_handler([](QDialog&) {
        qFatal("no dialog expected");
        return 0;
    });
    fresh->_open_report_dialog();
}

void TestVoiceActorDetail::delete_actor()
{
    engage("Проєкт", "2025-01-01", 100);
    auto p = panel(actor_id_);
    MessageBox::set_next_answer(QMessageBox::No);
    QTest::mouseClick(p->btn_delete, Qt::LeftButton);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QString("Видалити"));
    QCOMPARE(MessageBox::shown().first().text, QString("Видалити підрядника?"));
    QVERIFY(repo_->get_voice_actor(actor_id_));
    QVERIFY(deleted_.isEmpty());

    // The refusal left the actor and the button as they were, so the same click can be repeated
    // with the other answer.
    MessageBox::set_next_answer(QMessageBox::Yes);
    QTest::mouseClick(p->btn_delete, Qt::LeftButton);
    QVERIFY(!repo_->get_voice_actor(actor_id_));
    QCOMPARE(deleted_, QList<qint64>{actor_id_});
    QVERIFY(!p->btn_delete->isEnabled());
    // Soft deletion: the engagement stays with the project.
    QCOMPARE(repo_->list_voice_actor_project_items(actor_id_).size(), 1);
}

void TestVoiceActorDetail::walk_from_new_actor_to_deleted_report()
{
    // The window works on the fixture's connection, so what it stores can also be read through
    // repo_ further down.
    MainWindow window(studio_->conn, studio_->paths);
    window.show();
    window._switch_page(2);
    QTest::mouseClick(window.actors_page->btn_add, Qt::LeftButton);
    auto* p = qobject_cast<VoiceActorDetail*>(window.current_panel());
    QVERIFY(p);
    QCOMPARE(p->tabs->currentIndex(), 3);
    QTest::keyClicks(p->name_edit, "Walk Actor");
    // Nothing forces the save here; the wait lets the quiet period run out as it would for a user
    // who stops typing.
    QTRY_VERIFY(p->voice_actor_id.has_value());
    const qint64 id = *p->voice_actor_id;
    QVERIFY(!window.actors_page->table->selectedItems().isEmpty());

    // Engaged on a project of today, then opened again from the list.
    NewProject project;
    project.client_id = client_id_;
    project.title = "Walk project";
    project.created_date = QDate::currentDate().toString("yyyy-MM-dd");
    project.total_amount = 1000;
    project.actor_rows = QVector<ActorRow>{ActorRow{.voice_actor_id = id, .fee = 300, .fee_currency = "UAH"}};
    window.repo->create_project(project);
    // The project was created behind the open panel, so the actor is opened again to load it. As
    // the actor now exists, the panel starts on the projects tab and not on the data tab.
    window.actors_page->_open_voice_actor(id);
    p = qobject_cast<VoiceActorDetail*>(window.current_panel());
    QVERIFY(p);
    QCOMPARE(p->tabs->currentIndex(), 0);

    p->tabs->setCurrentWidget(p->payments_tab);
    p->payments_tab->amount_edit->set_amount(500);
    QTest::mouseClick(p->payments_tab->btn_add, Qt::LeftButton);
    QCOMPARE(p->payments_tab->balance_label->text(), QString("Баланс\n500.00 грн"));

    p->tabs->setCurrentWidget(p->projects_tab);
    QTableView* t = p->projects_tab->table;
    // A click is aimed by the cell's place on screen, so the table has to be visible after the
    // change of tab.
    QTRY_VERIFY(t->isVisible());
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                      t->visualRect(t->model()->index(1, VoiceActorProjectsTab::COL_PAYMENT)).center());
    // 500 paid in less the fee of 300. With its only project paid, the actor has no unpaid group,
    // and the paid header moves up to row 0.
    QTRY_COMPARE(p->projects_tab->balance_label->text(), QString("Баланс\n200.00 грн"));
    QCOMPARE(cell(t, 0, 0).toString(), QString("Оплачені"));

    Desktop::set_dialog_handler([](QDialog& dialog) {
        auto* report = qobject_cast<ReportDialog*>(&dialog);
        if (!report)
            return int(QDialog::Rejected);
        // Presses the dialog's real button with its default settings, where the report test above
        // calls the method directly.
        QTest::mouseClick(report->btn_generate, Qt::LeftButton);
        return report->result();
    });
    p->tabs->setCurrentWidget(p->reports_tab);
    QTest::mouseClick(p->reports_tab->btn_generate, Qt::LeftButton);
    QCOMPARE(p->reports_tab->table->rowCount(), 1);
    const QString path = repo_->list_actor_reports(id).first().text("file_path");
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(Desktop::opened_files(), QStringList{path});

    QTableWidget* reports = p->reports_tab->table;
    QTRY_VERIFY(reports->isVisible());
    QVERIFY(reports->rowHeight(0) >= 20 && reports->rowHeight(0) <= 24);
    const QRect actions = reports->visualRect(reports->model()->index(0, ReportHistoryTab::ACTIONS_COLUMN));
    // The action buttons are painted by the delegate, so the delegate is asked for each rectangle;
    // a place computed here would miss once the painting changed.
    auto click = [&](int action) {
        QTest::mouseClick(reports->viewport(), Qt::LeftButton, {},
                          p->reports_tab->delegate->button_rect(actions, 4, action).center());
    };
    click(ReportHistoryTab::ACTION_OPEN);
    // The first opening came with the generation of the report, the second from this click.
    QTRY_COMPARE(Desktop::opened_files().size(), 2);
    MessageBox::set_next_answer(QMessageBox::Yes);
    click(ReportHistoryTab::ACTION_DELETE);
    QTRY_COMPARE(p->reports_tab->table->rowCount(), 0);
    // Deleting a report removes its file from disk as well as its row.
    QVERIFY(!QFileInfo::exists(path));
    // The question before deletion is the only box of the whole walk: saving, paying and
    // generating the report went through without any message.
    QVERIFY(MessageBox::shown().size() == 1);
}

// Supplies main() with a QApplication, which the widgets need. The generated moc code is included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestVoiceActorDetail)
#include "test_voice_actor_detail.moc"
