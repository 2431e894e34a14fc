// Project detail panel, driven through its widgets over a real database:
// autosave, the actor rows, choosing clients, currencies, the folder button,
// deletion, and writes before the panel goes.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "support/builders.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/actor_row.h"
#include "ui/panels/project_delete_dialog.h"
#include "ui/panels/project_detail.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/date_field.h"

#include <SQLiteCpp/Database.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

namespace {

// Types text key by key, letters outside ASCII included.
void type_text(QWidget* widget, const QString& text)
{
    // Sent as a key event with no key code, only the character as its text, so "ї" and "x" take
    // the same way into the widget and no keyboard layout is needed. A character outside the basic
    // plane would arrive as two events, one for each half of its surrogate pair.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A click at the end of a field, then typing.
void type_at_end(QLineEdit* edit, const QString& text)
{
    // Focus comes first because gaining it may move the cursor or select text. end(false) then
    // puts the cursor last without selecting; a stored title opens with the cursor at 0, so
    // without this step the new text would land in front of the old.
    edit->setFocus();
    edit->end(false);
    type_text(edit, text);
}

// Builds the store's ActorRow, not the widget ui::ActorRow that the panel shows. The other fields
// keep their defaults, so the tests make a paid mark separately, through
// set_voice_actor_project_paid().
ActorRow engagement(qint64 actor_id, const QString& name, double fee, const QString& currency = "UAH")
{
    ActorRow e;
    e.voice_actor_id = actor_id;
    e.voice_actor_name_snapshot = name;
    e.fee = fee;
    e.fee_currency = currency;
    return e;
}

// Counts through the list query with empty search text and the debtors filter off, so that a
// project stored by mistake, or stored twice, shows up in the number.
int count_projects(Repo& repo)
{
    return static_cast<int>(repo.list_projects({.search = QString(), .show_all = true, .show_debtors_only = false}).size());
}

// A studio with a panel on it; the panel's callbacks are counted.
struct Fixture {
    // The studio must stay declared before the repository: members are built in this order, and
    // repo dereferences studio.conn. They are destroyed in reverse, so the connection outlives the
    // repository.
    TempStudio studio;
    Repo repo{*studio.conn};
    // Raised once for each save callback. The tests compare it with an exact number to prove that
    // a save happened once, or not at all.
    int saved = 0;
    Row last_saved;
    QList<qint64> deleted;

    // Passing nullopt gives the panel of a new project, a Row the panel of a stored one. The
    // callbacks capture this fixture, so it must outlive the panel; the tests declare the fixture
    // first, which makes the panel go first.
    std::unique_ptr<ProjectDetail> open(std::optional<Row> project, bool autosave = true, bool show_delete = true)
    {
        // The parent is null, so the unique_ptr is the sole owner and no Qt parent deletes the
        // panel a second time.
        auto panel = std::make_unique<ProjectDetail>(
            repo, std::move(project),
            [this](const Row& p) {
                ++saved;
                last_saved = p;
            },
            [this](qint64 id) { deleted.append(id); }, nullptr, autosave, show_delete);
        // The panel is really shown because isVisible() is false for children of a hidden widget,
        // and the checks on the delete button would then prove nothing.
        panel->resize(700, 500);
        panel->show();
        return panel;
    }

    // A project of client "Студія А" whose one engagement, of `actor` for
    // `fee`, is marked paid from a payment of the same amount.
    qint64 paid_project(qint64 actor, const QString& name, double fee)
    {
        // The payment comes before the mark, because the mark is covered by the actor's free
        // balance. With a fee of 200, the payment gives a balance of 200 and the mark uses it up,
        // leaving balance 0 and debt 0.
        const qint64 id = project(repo, ::client(repo, {.company = "Студія А"}),
                                  {.title = "Серіал",
                                   .date = "2024-03-05",
                                   .amount = 1500,
                                   .actors = QVector<ActorRow>{engagement(actor, name, fee)}});
        repo.add_voice_actor_payment(actor, "2024-03-06", fee);
        repo.set_voice_actor_project_paid(actor, id, true);
        return id;
    }

    // Reads the row from the database at this moment. Whatever a test writes through the
    // repository afterwards is unknown to the panel, which some tests rely on.
    std::unique_ptr<ProjectDetail> open_stored(qint64 id, bool autosave = true)
    {
        return open(repo.get_project(id), autosave);
    }
};

// Chooses a client by typing into the combo and picking the pop-up entry
// `entry` (0 = first) with the keyboard.
void pick_in_popup(SearchableComboBox* combo, const QString& query, int entry)
{
    // The current text is selected so that the query replaces it. Without that, a second pick in
    // the same combo would search for the old name with the query added.
    combo->setFocus();
    combo->lineEdit()->selectAll();
    type_text(combo->lineEdit(), query);
    // The pop-up may come some time after the last key, so the check polls. On failure the macro
    // returns from this helper only, and the calling test goes on to its own checks.
    QTRY_VERIFY(combo->search_popup_visible());
    QAbstractItemView* popup = combo->search_completer()->popup();
    // The first Down moves from no selection to the first entry, so entry n needs n + 1 presses:
    // entry 1 sends two.
    for (int i = 0; i <= entry; ++i)
        QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
}

} // namespace

// Qt Test runs the private slots as tests, with init() before each test and each data row; a slot
// ending in _data fills the table for the slot of the same name without the suffix. Tests also
// reach into the panel's members directly, so renaming one of those breaks this class.
class TestProjectDetail : public QObject {
    Q_OBJECT
public slots:
    // Called by name through the meta-object system, so it must remain a slot that takes a single
    // QUrl. It stands in for the desktop: the URL is noted and nothing is opened.
    void open_url(const QUrl& url) { opened_urls.append(url); }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void new_panel_shows_next_number_and_empty_form();
    void nothing_stored_until_title_and_client_then_one_save();
    void burst_of_keys_gives_one_save_after_the_last();
    void trailing_empty_row_follows_actor_choices();
    void typed_text_keeps_chosen_actor_and_snapshot_is_shown_text();
    void second_of_two_same_named_clients_is_saved();
    void client_found_by_contact_person();
    void archived_fee_currency_stays_selected();
    void opening_stores_nothing();
    void stored_project_edit_is_saved_with_engagements();
    void paid_engagement_survives_title_edit();
    void paid_mark_dropped_when_actor_changes();
    void paid_mark_comes_back_with_the_original_actor_data();
    void paid_mark_comes_back_with_the_original_actor();
    void untouched_amounts_are_kept_data();
    void untouched_amounts_are_kept();
    void deleted_actor_engagement_is_kept();
    void status_set_elsewhere_is_not_undone();
    void autosave_off_stores_only_on_folder_click_or_save_changes();
    void save_changes_tells_missing_fields_data();
    void save_changes_tells_missing_fields();
    void refused_save_is_told_once_and_retried();
    void folder_button_states();
    void folder_click_makes_then_opens_folder();
    void delete_options_data();
    void delete_options();
    void delete_cancelled_keeps_project();
    void delete_dialog_keeps_one_box_checked();
    void texts_stored_as_typed_data();
    void texts_stored_as_typed();
    void amounts_stay_in_range();
    void change_before_page_switch_or_close_is_stored_data();
    void change_before_page_switch_or_close_is_stored();
    void projects_page_opens_and_creates_panels();

private:
    // URLs in the order they were asked for, emptied by init(), so a test can compare the whole
    // list with what its own clicks caused.
    QList<QUrl> opened_urls;
};

void TestProjectDetail::initTestCase()
{
    // The tests read the boxes back from MessageBox::shown(). A modal box waiting for a click
    // would stop the run, since no test clicks one.
    MessageBox::set_test_mode(true);
    // Routes openUrl() for the file scheme to the slot above, so that a click on the folder button
    // starts no file manager and its target can be checked.
    QDesktopServices::setUrlHandler("file", this, "open_url");
}

void TestProjectDetail::init()
{
    // The state of both dialogs is static and outlives a test. A box shown or an answer prepared
    // by one test would otherwise be counted or used up by the next.
    MessageBox::reset();
    ProjectDeleteDialog::reset();
    opened_urls.clear();
}

void TestProjectDetail::cleanupTestCase()
{
    // The handler points at this object, so it is removed before the object goes.
    QDesktopServices::unsetUrlHandler("file");
}

void TestProjectDetail::new_panel_shows_next_number_and_empty_form()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    project(f.repo, client, {.title = "Перший", .date = "2024-03-05", .amount = 1500});
    project(f.repo, client, {.title = "Другий", .date = "2024-03-05", .amount = 1500});
    auto panel = f.open(std::nullopt);
    QCOMPARE(panel->number_label->text(), QString::number(f.repo.get_next_project_number()));
    // The literal is checked besides the repository's answer, so that a wrong number is noticed
    // even when the panel and the repository agree on it. Two projects are stored, so the next
    // number is 3.
    QCOMPARE(panel->number_label->text(), QString("3"));
    QCOMPARE(panel->date_edit->date(), QDate::currentDate());
    // No client may be preselected. A default choice would let the autosave store the project
    // under a client nobody picked as soon as a title is typed.
    QVERIFY(panel->client_combo->currentData().isNull());
    QCOMPARE(panel->client_combo->currentText(), QString());
    QCOMPARE(panel->amount_edit->edit()->text(), QString());
    QCOMPARE(panel->currency_combo->currentData().toString(), QString("UAH"));
    // The panel keeps one row without an actor at the end of the list, so a new project starts
    // with exactly that row.
    QCOMPARE(panel->_actor_rows.size(), 1);
    QVERIFY(!panel->_actor_rows[0]->has_actor());
    // Hidden although open() asks for the button by default: an unsaved project has nothing to
    // delete.
    QVERIFY(!panel->btn_delete->isVisible());
    QVERIFY(!panel->btn_folder->isEnabled());
    QCOMPARE(panel->btn_folder->toolTip(), QString("Папку проєкту неможливо створити"));
    // Filling in the date, the currency and the empty row while the panel is built must not count
    // as a change by the user.
    QVERIFY(!panel->_dirty);
}

void TestProjectDetail::nothing_stored_until_title_and_client_then_one_save()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    auto panel = f.open(std::nullopt);
    panel->title_edit->setFocus();
    type_at_end(panel->title_edit, "Нова серія");
    // 900 ms is longer than the autosave delay, so the timer has run out here and the save was
    // held back only by the missing client.
    QTest::qWait(900);
    QCOMPARE(count_projects(f.repo), 0);
    QCOMPARE(f.saved, 0);
    // The skipped save leaves the change marked as pending, so the title is still stored once a
    // client is chosen.
    QVERIFY(panel->_dirty);

    panel->client_combo->setCurrentIndex(panel->client_combo->index_of_data(client));
    // Checked straight after the choice, before events are processed: the handler of the choice
    // only starts the delay and writes nothing itself.
    QCOMPARE(count_projects(f.repo), 0);
    QTRY_COMPARE(f.saved, 1);
    QCOMPARE(count_projects(f.repo), 1);
    const Row stored = f.last_saved;
    QCOMPARE(stored.text("title"), QString("Нова серія"));
    QCOMPARE(stored.integer("client_id"), client);
    // The form has no field for these values, so they are the defaults that a new project gets.
    QCOMPARE(stored.text("work_status"), QString("IN_PROGRESS"));
    QCOMPARE(stored.integer("client_paid"), qint64(0));
    QCOMPARE(stored.text("created_date"), QDate::currentDate().toString("yyyy-MM-dd"));
    // Until now the label showed the number expected to come next; after the save it must agree
    // with the number really stored.
    QCOMPARE(panel->number_label->text(), stored.text("project_number"));
    QVERIFY(panel->btn_delete->isVisible());
    QVERIFY(!panel->_dirty);
    // Showing the stored data in the panel must not look like another edit. If it did, this second
    // wait would bring another save, or even a second project.
    QTest::qWait(800);
    QCOMPARE(f.saved, 1);
    QCOMPARE(count_projects(f.repo), 1);
}

// Shows that the delay starts anew with each key. A timer that ran from the first key would fire
// in the middle of the typing and fail the check inside the loop.
void TestProjectDetail::burst_of_keys_gives_one_save_after_the_last()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 id = project(f.repo, client, {.title = "Назва", .date = "2024-03-05", .amount = 1500});
    auto panel = f.open_stored(id);
    panel->title_edit->setFocus();
    panel->title_edit->end(false);
    // Two seconds of typing, a key every 100 ms.
    QElapsedTimer burst;
    burst.start();
    QElapsedTimer since_last;
    // About twenty keys, each followed by 100 ms in which events run and a due timer could fire.
    while (burst.elapsed() < 2000) {
        type_at_end(panel->title_edit, "x");
        // Restarted after each key, so that after the loop it holds the time since the last one.
        since_last.start();
        QTest::qWait(100);
        QCOMPARE(f.saved, 0);
    }
    QTRY_COMPARE(f.saved, 1);
    // The lower bound is measured from the last key and not from the start of the burst. The
    // measured time is printed on failure.
    QVERIFY2(since_last.elapsed() >= 600, qPrintable(QString::number(since_last.elapsed())));
    // Just five letters are checked here because the number of keys sent in two seconds depends on
    // the speed of the machine. The next line compares the full text.
    QVERIFY(f.repo.get_project(id)->text("title").startsWith("Назваxxxxx"));
    QCOMPARE(f.repo.get_project(id)->text("title"), panel->title_edit->text());
    QTest::qWait(800);
    QCOMPARE(f.saved, 1);
}

void TestProjectDetail::trailing_empty_row_follows_actor_choices()
{
    Fixture f;
    ::client(f.repo, {.company = "Студія А"});
    const qint64 a1 = ::actor(f.repo, "Олена");
    const qint64 a2 = ::actor(f.repo, "Богдан");
    auto panel = f.open(std::nullopt);
    QCOMPARE(panel->_actor_rows.size(), 1);

    ui::ActorRow* first = panel->_actor_rows[0];
    // index_of_data() turns an actor id into the combo's index. Choosing from code must add the
    // next empty row just as picking in the pop-up does further down.
    first->actor_combo->setCurrentIndex(first->actor_combo->index_of_data(a1));
    QCOMPARE(panel->_actor_rows.size(), 2);
    QVERIFY(!panel->_actor_rows.last()->has_actor());

    // A fee typed in the empty row adds nothing.
    panel->_actor_rows[1]->fee_edit->set_amount(10);
    QCOMPARE(panel->_actor_rows.size(), 2);

    ui::ActorRow* second = panel->_actor_rows[1];
    // The query is in lower case while the name begins with a capital, so the search has to ignore
    // case for Cyrillic too. Entry 0 is the first match.
    pick_in_popup(second->actor_combo, "богд", 0);
    QCOMPARE(second->actor_combo->currentData().toLongLong(), a2);
    // The row that was empty now has an actor, so a new one follows it: two filled rows and one
    // empty.
    QCOMPARE(panel->_actor_rows.size(), 3);
    QVERIFY(!panel->_actor_rows.last()->has_actor());

    // Changing an actor in a middle row adds no row.
    first->actor_combo->setCurrentIndex(first->actor_combo->index_of_data(a2));
    // Both filled rows now name the same actor, and the panel neither merges nor removes them. The
    // last row was empty before the change, so there is no need for another.
    QCOMPARE(panel->_actor_rows.size(), 3);
}

// The actor's id and the text shown in the combo are stored independently: the id comes from the
// last choice, the snapshot from whatever the field says at the time of the save.
void TestProjectDetail::typed_text_keeps_chosen_actor_and_snapshot_is_shown_text()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 actor = ::actor(f.repo, "Олена Коваль");
    ::actor(f.repo, "Богдан");
    auto panel = f.open(std::nullopt);
    panel->title_edit->setText("Проєкт");
    panel->client_combo->setCurrentIndex(panel->client_combo->index_of_data(client));
    ui::ActorRow* row = panel->_actor_rows[0];
    pick_in_popup(row->actor_combo, "олена", 0);
    QCOMPARE(row->actor_combo->currentData().toLongLong(), actor);

    // Typing another actor's name leaves the choice; the text is the snapshot.
    row->actor_combo->lineEdit()->selectAll();
    type_text(row->actor_combo->lineEdit(), "Богдан");
    // The pop-up is closed first, so that Return acts on the typed text and does not accept the
    // entry offered for it.
    row->actor_combo->search_completer()->popup()->hide();
    QTest::keyClick(row->actor_combo->lineEdit(), Qt::Key_Return);
    // Moving the focus away ends the editing, the other moment at which the combo could match the
    // text to an actor and replace the choice.
    panel->title_edit->setFocus();
    QCOMPARE(row->actor_combo->currentData().toLongLong(), actor);
    // save_changes() stores at once, so there is no wait for the timer before reading the project
    // back.
    QVERIFY(panel->save_changes());
    const QVariantList rows = f.repo.get_project(f.last_saved.integer("id"))->value("actor_rows").toList();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].toMap().value("voice_actor_id").toLongLong(), actor);
    // The row keeps the id of the first actor under the other one's name, because the typed text
    // was never picked as a choice.
    QCOMPARE(rows[0].toMap().value("voice_actor_name_snapshot").toString(), QString("Богдан"));
}

// Both clients show the same text, so a lookup by text could only ever find one of them. The
// choice has to travel as the entry's id.
void TestProjectDetail::second_of_two_same_named_clients_is_saved()
{
    Fixture f;
    const qint64 first = ::client(f.repo, {.company = "Медіа Груп", .person = "Іван Петренко"});
    const qint64 second = ::client(f.repo, {.company = "Медіа Груп", .person = "Ольга Шевчук"});
    auto panel = f.open(std::nullopt);
    panel->title_edit->setText("Реклама");
    // Both entries match the query; entry 1 is reached with two presses of Down and stands for the
    // client created second.
    pick_in_popup(panel->client_combo, "медіа", 1);
    QCOMPARE(panel->client_combo->currentData().toLongLong(), second);
    QTRY_COMPARE(f.saved, 1);
    QCOMPARE(f.last_saved.integer("client_id"), second);

    // And back to the first one.
    pick_in_popup(panel->client_combo, "медіа", 0);
    // The counter goes from 1 to 2 because the second pick is a change of its own, although the
    // visible text is the same as before.
    QTRY_COMPARE(f.saved, 2);
    QCOMPARE(f.repo.get_project(f.last_saved.integer("id"))->integer("client_id"), first);
}

void TestProjectDetail::client_found_by_contact_person()
{
    Fixture f;
    ::client(f.repo, {.company = "Альфа", .person = "Іван Петренко"});
    const qint64 beta = ::client(f.repo, {.company = "Бета", .person = "Ольга Шевчук"});
    NewClient nameless;
    // A client with an empty display name must still be possible to pick, so the list offers it as
    // "ID" and its number.
    nameless.display_name = "";
    const qint64 nameless_id = f.repo.create_client(nameless);
    auto panel = f.open(std::nullopt);
    // The query matches the contact person, yet the result is the name of the client, which is
    // what the list shows.
    QCOMPARE(panel->client_combo->_matches("шевч"), QStringList{"Бета"});
    QVERIFY(panel->client_combo->_matches("").contains(QString("ID %1").arg(nameless_id)));
    // The same query in capitals has to find the same client.
    pick_in_popup(panel->client_combo, "ШЕВЧ", 0);
    QCOMPARE(panel->client_combo->currentData().toLongLong(), beta);
    // After the pick, the field shows the client's name in place of the typed query.
    QCOMPARE(panel->client_combo->currentText(), QString("Бета"));
}

void TestProjectDetail::archived_fee_currency_stays_selected()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 actor = ::actor(f.repo, "Олена");
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500,
                                               .currency = "EUR",
                                               .actors = QVector<ActorRow>{engagement(actor, "Олена", 200, "USD")}});
    // USD and EUR no longer offered for new choices.
    f.repo.set_app_setting("currencies_config",
                           R"([{"code":"USD","status":"archived"},{"code":"EUR","status":"disabled"}])");
    // Opened after the setting was changed, since the currency lists are filled when the panel is
    // built. The project was stored while both currencies could still be used.
    auto panel = f.open_stored(id);
    QCOMPARE(panel->currency_combo->currentData().toString(), QString("EUR"));
    ui::ActorRow* row = panel->_actor_rows[0];
    QCOMPARE(row->currency_combo->currentData().toString(), QString("USD"));
    QCOMPARE(row->currency_combo->currentText(), QString("$USD"));
    // The empty row offers only active currencies.
    QCOMPARE(panel->_actor_rows[1]->currency_combo->findData("USD"), -1);
    // The title is changed only to cause a save. The currencies are stored along with it, so a
    // combo that had lost its currency would now overwrite EUR or USD with another one.
    panel->title_edit->setText("Серіал 2");
    QTRY_COMPARE(f.saved, 1);
    const Row stored = *f.repo.get_project(id);
    QCOMPARE(stored.text("currency"), QString("EUR"));
    QCOMPARE(stored.value("actor_rows").toList()[0].toMap().value("fee_currency").toString(), QString("USD"));
}

void TestProjectDetail::opening_stores_nothing()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 actor = ::actor(f.repo, "Олена");
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500,
                                               .actors = QVector<ActorRow>{engagement(actor, "Олена", 200)}});
    const Row before = *f.repo.get_project(id);
    auto panel = f.open_stored(id);
    // Waits past the autosave delay, in case filling in the form had started the timer.
    QTest::qWait(900);
    QCOMPARE(f.saved, 0);
    QVERIFY(!panel->_dirty);
    // With nothing pending, the flush must leave the database alone; it is the call that runs when
    // a panel is left.
    panel->flush_pending();
    const Row after = *f.repo.get_project(id);
    QCOMPARE(after.text("updated_at"), before.text("updated_at"));
    // The id is compared as well, so that an engagement deleted and inserted again with the same
    // contents is noticed even if the timestamps happen to be equal.
    QCOMPARE(after.value("actor_rows").toList()[0].toMap().value("id"),
             before.value("actor_rows").toList()[0].toMap().value("id"));
}

void TestProjectDetail::stored_project_edit_is_saved_with_engagements()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 other_client = ::client(f.repo, {.company = "Студія Б"});
    const qint64 a1 = ::actor(f.repo, "Олена");
    const qint64 a2 = ::actor(f.repo, "Богдан");
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500,
                                               .actors = QVector<ActorRow>{engagement(a1, "Олена", 200)}});
    auto panel = f.open_stored(id);
    QCOMPARE(panel->number_label->text(), f.repo.get_project(id)->text("project_number"));
    QCOMPARE(panel->date_edit->iso_text(), QString("2024-03-05"));
    QCOMPARE(panel->title_edit->text(), QString("Серіал"));
    QCOMPARE(panel->title_edit->cursorPosition(), 0); // a long title shows its beginning
    QCOMPARE(panel->client_combo->currentData().toLongLong(), client);
    QCOMPARE(panel->amount_edit->amount(), 1500.0);
    // One stored engagement and the empty row after it.
    QCOMPARE(panel->_actor_rows.size(), 2);
    QCOMPARE(panel->_actor_rows[0]->fee_edit->amount(), 200.0);
    QVERIFY(panel->btn_delete->isVisible());

    panel->client_combo->setCurrentIndex(panel->client_combo->index_of_data(other_client));
    panel->date_edit->setDate(QDate(2025, 1, 31));
    panel->amount_edit->set_amount(2750.5);
    panel->currency_combo->setCurrentIndex(panel->currency_combo->findData("USD"));
    // Row 1 is the empty row at the end. Its pointer is taken before the choice, because
    // afterwards a new empty row is the last one; the widget itself stays in place and goes on
    // being filled in.
    ui::ActorRow* added = panel->_actor_rows[1];
    added->actor_combo->setCurrentIndex(added->actor_combo->index_of_data(a2));
    added->fee_edit->set_amount(99.99);
    added->currency_combo->setCurrentIndex(added->currency_combo->findData("EUR"));
    // All the changes above fall within one delay and therefore share a single save.
    QTRY_COMPARE(f.saved, 1);
    const Row stored = *f.repo.get_project(id);
    QCOMPARE(stored.integer("client_id"), other_client);
    QCOMPARE(stored.text("created_date"), QString("2025-01-31"));
    QCOMPARE(stored.real("total_amount"), 2750.5);
    QCOMPARE(stored.text("currency"), QString("USD"));
    const QVariantList rows = stored.value("actor_rows").toList();
    // The panel has three rows by now, but the empty one at the end is not stored as an
    // engagement.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].toMap().value("voice_actor_id").toLongLong(), a1);
    QCOMPARE(rows[1].toMap().value("voice_actor_id").toLongLong(), a2);
    QCOMPARE(rows[1].toMap().value("fee").toDouble(), 99.99);
    QCOMPARE(rows[1].toMap().value("fee_currency").toString(), QString("EUR"));
    QCOMPARE(panel->_actor_rows.size(), 3);
}

void TestProjectDetail::paid_engagement_survives_title_edit()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 actor = ::actor(f.repo, "Олена");
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500,
                                               .actors = QVector<ActorRow>{engagement(actor, "Олена", 200)}});
    f.repo.add_voice_actor_payment(actor, "2024-03-06", 200);
    f.repo.set_voice_actor_project_paid(actor, id, true);
    auto panel = f.open_stored(id);
    // In the panel the mark is a flag of 0 or 1, while the database holds the amount paid, here
    // 200. The two must not be compared with each other directly.
    QCOMPARE(panel->_actor_rows[0]->paid_to_actor(), 1);
    type_at_end(panel->title_edit, " (фінал)");
    QTRY_COMPARE(f.saved, 1);
    const QVariantList rows = f.repo.get_project(id)->value("actor_rows").toList();
    QCOMPARE(rows.size(), 1);
    // The stored mark is the fee it pays.
    QCOMPARE(rows[0].toMap().value("paid_to_actor").toDouble(), 200.0);
    // Writing the engagements again must not lose the mark: the fee of 200 is still covered by the
    // payment of 200, so no debt appears.
    QCOMPARE(f.repo.get_voice_actor_money(actor).debt.value("UAH"), 0.0);
}

void TestProjectDetail::paid_mark_dropped_when_actor_changes()
{
    Fixture f;
    const qint64 paid_actor = ::actor(f.repo, "Олена");
    const qint64 other = ::actor(f.repo, "Богдан");
    const qint64 id = f.paid_project(paid_actor, "Олена", 200);
    auto panel = f.open_stored(id);
    ui::ActorRow* row = panel->_actor_rows[0];
    row->actor_combo->setCurrentIndex(row->actor_combo->index_of_data(other));
    // data() is what the row hands over for saving, so the mark is gone from it as soon as the
    // actor changes: the payment was made to somebody else.
    QCOMPARE(row->data().value("paid_to_actor").toInt(), 0);
    // Going back to the first actor and away again leaves the mark dropped.
    row->actor_combo->setCurrentIndex(row->actor_combo->index_of_data(paid_actor));
    row->actor_combo->setCurrentIndex(row->actor_combo->index_of_data(other));
    // All three choices are made within one delay, so just the last actor reaches the database.
    QTRY_COMPARE(f.saved, 1);
    const QVariantList rows = f.repo.get_project(id)->value("actor_rows").toList();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].toMap().value("voice_actor_id").toLongLong(), other);
    QCOMPARE(rows[0].toMap().value("paid_to_actor").toInt(), 0);
    // The fee of 200 is now owed to the new actor, who has been paid nothing.
    QCOMPARE(f.repo.get_voice_actor_money(other).debt.value("UAH"), 200.0);
    // The payment to the first actor still exists but no longer covers any fee, so the full 200 is
    // free balance again.
    QCOMPARE(f.repo.get_voice_actor_money(paid_actor).balance.value("UAH"), 200.0);
}

void TestProjectDetail::paid_mark_comes_back_with_the_original_actor_data()
{
    QTest::addColumn<bool>("saved_between");
    QTest::addColumn<bool>("balance_spent");
    QTest::addColumn<bool>("paid");
    QTest::newRow("back before any save") << false << false << true;
    QTest::newRow("back after a save") << true << false << true;
    // Saving the other actor frees 200, and a second project then uses 150 of it. The remaining 50
    // cannot cover the fee of 200, so the mark must stay off.
    QTest::newRow("balance spent meanwhile") << true << true << false;
}

void TestProjectDetail::paid_mark_comes_back_with_the_original_actor()
{
    QFETCH(bool, saved_between);
    QFETCH(bool, balance_spent);
    QFETCH(bool, paid);
    Fixture f;
    const qint64 olena = ::actor(f.repo, "Олена");
    const qint64 bohdan = ::actor(f.repo, "Богдан");
    const qint64 id = f.paid_project(olena, "Олена", 200);
    auto panel = f.open_stored(id);
    ui::ActorRow* row = panel->_actor_rows[0];
    row->actor_combo->setCurrentIndex(row->actor_combo->index_of_data(bohdan));
    QCOMPARE(row->paid_to_actor(), 0);
    if (saved_between) {
        // Stores the changed actor now, which releases the payment in the database. In the first
        // data row this is skipped, and the database keeps the mark all along.
        panel->flush_pending();
        QCOMPARE(f.repo.get_voice_actor_money(olena).balance.value("UAH"), 200.0); // the fee is free balance again
    }
    if (balance_spent) {
        const qint64 client = f.repo.get_project(id)->integer("client_id");
        const qint64 other = project(f.repo, client, {.title = "Фільм", .date = "2024-03-05", .amount = 1500,
                                                      .actors = QVector<ActorRow>{engagement(olena, "Олена", 150)}});
        // Marks the second engagement of 150 as paid from the freed balance, behind the back of
        // the open panel.
        f.repo.set_voice_actor_project_paid(olena, other, true);
    }
    row->actor_combo->setCurrentIndex(row->actor_combo->index_of_data(olena));
    // The mark may return only while the payment is still there to cover it: the free 200 is
    // enough for the fee of 200, the remaining 50 is not.
    QCOMPARE(row->paid_to_actor(), paid ? 1 : 0);

    QVERIFY(panel->save_changes());
    const QVariantMap stored = f.repo.get_project(id)->value("actor_rows").toList()[0].toMap();
    QCOMPARE(stored.value("voice_actor_id").toLongLong(), olena);
    QCOMPARE(stored.value("paid_to_actor").toDouble(), paid ? 200.0 : 0.0);
    // When the mark is back, it uses the whole 200 and leaves 0. When 150 went to the other
    // project, 200 - 150 leaves 50.
    QCOMPARE(f.repo.get_voice_actor_money(olena).balance.value("UAH"), balance_spent ? 50.0 : 0.0);
    QCOMPARE(f.repo.get_voice_actor_money(olena).debt.value("UAH"), paid ? 0.0 : 150.0); // 200 unpaid, 50 free
}

// Amounts which the form's fields cannot hold exactly. They are created through the repository, so
// the fields show something else than what is stored.
void TestProjectDetail::untouched_amounts_are_kept_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("fee");
    QTest::addColumn<bool>("paid");
    QTest::addColumn<bool>("type_price");
    QTest::newRow("price above the field") << 2e9 << 100.0 << false << false;
    // A field with two decimals would show these rounded, and saving what it shows would change
    // the stored price and fee.
    QTest::newRow("three decimals") << 1234.567 << 1.005 << false << false;
    QTest::newRow("fee above the field") << 1500.0 << 5e9 << false << false;
    // 0.4 cut to a whole number is 0, so a paid mark handled as an integer would be lost for this
    // fee.
    QTest::newRow("paid fee under one") << 1500.0 << 0.4 << true << false;
    // Typing in one field must replace just that amount; the other one in the same form still
    // keeps its stored value.
    QTest::newRow("price typed, fee kept") << 2e9 << 1.005 << false << true;
}

void TestProjectDetail::untouched_amounts_are_kept()
{
    QFETCH(double, price);
    QFETCH(double, fee);
    QFETCH(bool, paid);
    QFETCH(bool, type_price);
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 actor = ::actor(f.repo, "Олена");
    NewProject p;
    p.client_id = client;
    p.title = "Серіал";
    p.created_date = "2024-03-05";
    p.total_amount = price;
    p.actor_rows = QVector<ActorRow>{engagement(actor, "Олена", fee)};
    const qint64 id = f.repo.create_project(p);
    if (paid) {
        f.repo.add_voice_actor_payment(actor, "2024-03-06", fee);
        f.repo.set_voice_actor_project_paid(actor, id, true);
    }
    auto panel = f.open_stored(id);
    // Only the title is touched, so the save has to write back the amounts it was opened with and
    // not the ones the fields display.
    type_at_end(panel->title_edit, " (фінал)");
    if (type_price) {
        panel->amount_edit->setFocus();
        // Selected so that the typed digit replaces the amount instead of being added to it.
        panel->amount_edit->edit()->selectAll();
        type_text(panel->amount_edit, "5");
        // Turns the typed text into the field's value at once, without waiting for the focus to
        // leave the field.
        panel->amount_edit->interpretText();
    }
    QVERIFY(panel->save_changes());
    const Row stored = *f.repo.get_project(id);
    QCOMPARE(stored.text("title"), QString("Серіал (фінал)"));
    // A typed price wins: 5 is stored in place of 2e9. In the other data rows the stored price
    // must come through unchanged.
    QCOMPARE(stored.real("total_amount"), type_price ? 5.0 : price);
    const QVariantMap e = stored.value("actor_rows").toList()[0].toMap();
    QCOMPARE(e.value("fee").toDouble(), fee);
    // Compared with zero as a real number, so that a mark of 0.4 counts as paid.
    QCOMPARE(e.value("paid_to_actor").toDouble() > 0, paid);
}

void TestProjectDetail::deleted_actor_engagement_is_kept()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 gone = ::actor(f.repo, "Олена");
    const qint64 stays = ::actor(f.repo, "Богдан");
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500,
                                               .actors = QVector<ActorRow>{engagement(gone, "Олена", 300, "EUR"),
                                                                           engagement(stays, "Богдан", 100)}});
    f.repo.add_voice_actor_payment(gone, "2024-03-06", 300, "EUR");
    f.repo.set_voice_actor_project_paid(gone, id, true);
    // The actor is deleted after the engagement was stored and paid. The project keeps the id, the
    // name snapshot, the fee and the mark, and the panel has to carry them through a save.
    f.repo.delete_voice_actor(gone);

    auto panel = f.open_stored(id);
    // Two engagements, the deleted actor's included, and the empty row at the end.
    QCOMPARE(panel->_actor_rows.size(), 3);
    ui::ActorRow* kept = panel->_actor_rows[0];
    QVERIFY(kept->is_kept_engagement());
    QVERIFY(kept->has_actor());
    // The row is locked, since its actor is no longer in the list and could not be chosen again
    // once changed.
    QVERIFY(!kept->actor_combo->isEnabled());
    QVERIFY(!kept->fee_edit->isEnabled());
    QCOMPARE(kept->actor_combo->currentText(), QString("Олена"));
    // The list has no entry for this id, so the name shown comes from the snapshot, and a save
    // that took the id from the combo's current data would lose it.
    QCOMPARE(kept->actor_combo->findData(gone), -1);

    type_at_end(panel->title_edit, "!");
    QTRY_COMPARE(f.saved, 1);
    const QVariantList rows = f.repo.get_project(id)->value("actor_rows").toList();
    QCOMPARE(rows.size(), 2);
    const QVariantMap e = rows[0].toMap();
    QCOMPARE(e.value("voice_actor_id").toLongLong(), gone);
    QCOMPARE(e.value("voice_actor_name_snapshot").toString(), QString("Олена"));
    QCOMPARE(e.value("fee").toDouble(), 300.0);
    QCOMPARE(e.value("fee_currency").toString(), QString("EUR"));
    // Both the amount and its currency survive: 300 EUR paid for a fee of 300 EUR.
    QCOMPARE(e.value("paid_to_actor").toDouble(), 300.0);
    QCOMPARE(rows[1].toMap().value("voice_actor_id").toLongLong(), stays);
}

void TestProjectDetail::status_set_elsewhere_is_not_undone()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500});
    // The panel reads the project here, before the status and the payment below are written, so
    // its own copy is out of date from then on.
    auto panel = f.open_stored(id);
    // The projects list completes the project while the panel shows it.
    f.repo.set_project_work_status(id, "COMPLETED");
    // The client's payment of 1500 comes before the mark and covers the full price.
    f.repo.add_client_payment(client, "2024-03-06", 1500);
    f.repo.set_project_client_paid(id, 1);
    type_at_end(panel->title_edit, "!");
    QTRY_COMPARE(f.saved, 1);
    const Row stored = *f.repo.get_project(id);
    QCOMPARE(stored.text("title"), QString("Серіал!"));
    // A save that wrote back the panel's whole row would reset the status and the client's mark to
    // what they were at opening.
    QCOMPARE(stored.text("work_status"), QString("COMPLETED"));
    QCOMPARE(stored.integer("client_paid"), qint64(1));
}

void TestProjectDetail::autosave_off_stores_only_on_folder_click_or_save_changes()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500});
    {
        // The inner block destroys this panel before the next one is opened, so two panels never
        // edit the project at once.
        auto panel = f.open_stored(id, false);
        type_at_end(panel->title_edit, " 1");
        QTest::qWait(900);
        // With autosave off, the flush is no way around it: a host that embeds the panel decides
        // by itself when to store.
        panel->flush_pending();
        QCOMPARE(f.repo.get_project(id)->text("title"), QString("Серіал"));
        QCOMPARE(f.saved, 0);
        QTest::mouseClick(panel->btn_folder, Qt::LeftButton);
        // The click stores the pending title first and then makes the folder, so the new folder
        // belongs to the project as it is shown in the form.
        QCOMPARE(f.repo.get_project(id)->text("title"), QString("Серіал 1"));
        QCOMPARE(f.saved, 1);
        QVERIFY(QFileInfo(f.repo.get_project_folder_path(id)).isDir());
    }
    {
        auto panel = f.open_stored(id, false);
        type_at_end(panel->title_edit, "2");
        QTest::qWait(900);
        QCOMPARE(f.repo.get_project(id)->text("title"), QString("Серіал 1"));
        QVERIFY(panel->save_changes());
        QCOMPARE(f.repo.get_project(id)->text("title"), QString("Серіал 12"));
        // Saved also when nothing changed.
        QVERIFY(panel->save_changes());
        // One callback from the folder click in the first block and one for each of the two calls
        // of save_changes() in this one.
        QCOMPARE(f.saved, 3);
    }
    // None of these ways of saving, nor the silent skipping of the autosave, may show a box.
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestProjectDetail::save_changes_tells_missing_fields_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("with_client");
    QTest::addColumn<QString>("message");
    QTest::newRow("no title") << "" << true << "Вкажіть назву проєкту.";
    // A title made of spaces only counts as missing, the same as an empty one.
    QTest::newRow("blank title") << "   " << true << "Вкажіть назву проєкту.";
    QTest::newRow("no client") << "Серіал" << false << "Оберіть замовника.";
}

void TestProjectDetail::save_changes_tells_missing_fields()
{
    QFETCH(QString, title);
    QFETCH(bool, with_client);
    QFETCH(QString, message);
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    // Autosave and the delete button are both off, so that save_changes() is the only thing that
    // can store the project or show a box.
    auto panel = f.open(std::nullopt, false, false);
    panel->title_edit->setText(title);
    if (with_client)
        panel->client_combo->setCurrentIndex(panel->client_combo->index_of_data(client));
    QVERIFY(!panel->save_changes());
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].kind, QString("warning"));
    QCOMPARE(MessageBox::shown()[0].title, QString("Помилка"));
    QCOMPARE(MessageBox::shown()[0].text, message);
    QCOMPARE(count_projects(f.repo), 0);
    // The autosave waits silently for the same reason.
    MessageBox::clear_shown();
    // Set directly on the same panel, which still lacks the same field. The edits after this line
    // then go through the autosave instead of save_changes().
    panel->_autosave_enabled = true;
    // Nothing is typed for the empty title. In the other data rows the added space keeps a blank
    // title blank and a real one valid, so the missing field stays the same.
    type_at_end(panel->title_edit, title.isEmpty() ? "" : " ");
    // This is the change that starts the delay in every data row, since the line above types
    // nothing when the title is empty.
    panel->date_edit->setDate(QDate(2024, 1, 1));
    QTest::qWait(800);
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(count_projects(f.repo), 0);
}

void TestProjectDetail::refused_save_is_told_once_and_retried()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500});
    // The trigger makes SQLite refuse each UPDATE of the table with a known message. The project
    // was stored before, so only the panel's save runs into it.
    f.studio.conn->db().exec("CREATE TRIGGER refuse BEFORE UPDATE ON projects BEGIN "
                             "SELECT RAISE(ABORT, 'projects are read-only'); END");
    auto panel = f.open_stored(id);
    type_at_end(panel->title_edit, "1");
    QTRY_COMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].kind, QString("warning"));
    QCOMPARE(MessageBox::shown()[0].title, QString("Помилка"));
    // The message from the database stands at the end, after an empty line. What comes before it
    // is not checked.
    QVERIFY(MessageBox::shown()[0].text.endsWith("\n\nprojects are read-only"));
    // A refused save keeps the change pending; if the flag were cleared, the edit would be lost
    // when the panel goes.
    QVERIFY(panel->_dirty);
    QCOMPARE(f.saved, 0);

    // Tried again after the next change, without a second box.
    type_at_end(panel->title_edit, "2");
    QTest::qWait(900);
    // The second attempt was refused too, yet there is no new box, because otherwise one would pop
    // up at each pause in the typing while the fault lasts.
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(f.repo.get_project(id)->text("title"), QString("Серіал"));

    f.studio.conn->db().exec("DROP TRIGGER refuse");
    type_at_end(panel->title_edit, "3");
    QTRY_COMPARE(f.saved, 1);
    // The form keeps the refused edits, so the first save that succeeds stores all three typed
    // digits at once.
    QCOMPARE(f.repo.get_project(id)->text("title"), QString("Серіал123"));
    QVERIFY(!panel->_dirty);
}

void TestProjectDetail::folder_button_states()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500});
    auto panel = f.open_stored(id);
    QCOMPARE(panel->btn_folder->toolTip(), QString("Створити папку проєкту"));
    // Icons cannot be compared by their contents here, so the button carries the icon's name in a
    // property for the check.
    QCOMPARE(panel->btn_folder->property("kelvo_action_icon").toString(), QString("folder_add"));
    QVERIFY(panel->btn_folder->isEnabled());
    QCOMPARE(panel->btn_folder->size(), QSize(28, 22));

    // Blank title: nothing may be done with the folder.
    panel->title_edit->setText("  ");
    // The state follows the text as it is edited, without waiting for a save.
    QCOMPARE(panel->btn_folder->toolTip(), QString("Папку проєкту неможливо створити"));
    QVERIFY(!panel->btn_folder->isEnabled());
    panel->title_edit->setText("Серіал");

    const QString folder = QDir(f.studio.root()).filePath("existing");
    QDir().mkpath(folder);
    // The path is written behind the first panel, so a second one is opened to show the state for
    // a project which already has a folder.
    f.repo.set_project_folder_path(id, folder);
    auto reopened = f.open_stored(id);
    QCOMPARE(reopened->btn_folder->toolTip(), QString("Відкрити папку проєкту"));
    QCOMPARE(reopened->btn_folder->property("kelvo_action_icon").toString(), QString("folder_open"));
    QVERIFY(reopened->btn_folder->isEnabled());
    reopened->title_edit->clear();
    // With a folder present, the tooltip goes on offering to open it, unlike the case above
    // without a folder; the blank title just disables the button.
    QCOMPARE(reopened->btn_folder->toolTip(), QString("Відкрити папку проєкту"));
    QVERIFY(!reopened->btn_folder->isEnabled());
}

void TestProjectDetail::folder_click_makes_then_opens_folder()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500});
    auto panel = f.open_stored(id);
    QTest::mouseClick(panel->btn_folder, Qt::LeftButton);
    const QString path = f.repo.get_project_folder_path(id);
    QVERIFY(QFileInfo(path).isDir());
    // Year and month come from the project's date, 2024-03-05, and not from today's date.
    QVERIFY(path.startsWith(QDir(f.studio.root()).filePath("Projects/2024/03")));
    QVERIFY(path.contains("Студія А"));
    // The first click both creates the folder and opens it, so one click gives one URL.
    QCOMPARE(opened_urls, QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(panel->btn_folder->toolTip(), QString("Відкрити папку проєкту"));

    QTest::mouseClick(panel->btn_folder, Qt::LeftButton);
    // The second click finds the stored folder: the path stays the same and only another opening
    // is added.
    QCOMPARE(f.repo.get_project_folder_path(id), path);
    QCOMPARE(opened_urls.size(), 2);
    QCOMPARE(opened_urls.last(), QUrl::fromLocalFile(path));
}

void TestProjectDetail::delete_options_data()
{
    // The choice is kept as an int, which needs no registration as a meta-type to serve as a test
    // column, and is cast back when it is used.
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("folder_stays");
    QTest::newRow("project and folder") << int(ProjectDeleteDialog::Choice::WithFolder) << false;
    QTest::newRow("project only") << int(ProjectDeleteDialog::Choice::KeepFiles) << true;
}

void TestProjectDetail::delete_options()
{
    QFETCH(int, choice);
    QFETCH(bool, folder_stays);
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 actor = ::actor(f.repo, "Олена");
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500,
                                               .actors = QVector<ActorRow>{engagement(actor, "Олена", 100)}});
    auto panel = f.open_stored(id);
    // Nothing has changed at this point, so the click makes the folder without a save callback;
    // the final check for zero saves depends on that.
    QTest::mouseClick(panel->btn_folder, Qt::LeftButton);
    const QString path = f.repo.get_project_folder_path(id);
    // A file inside makes sure that deletion also copes with a folder that is not empty.
    write_file_bytes(QDir(path).filePath("take1.wav"), "RIFF");
    // A change waiting on the timer must not bring the project back.
    type_at_end(panel->title_edit, "x");

    // The answer is prepared before the click, since the dialog takes it from there and no one is
    // present to press its buttons.
    ProjectDeleteDialog::set_next_choice(static_cast<ProjectDeleteDialog::Choice>(choice));
    QTest::mouseClick(panel->btn_delete, Qt::LeftButton);
    QCOMPARE(ProjectDeleteDialog::asked_count(), 1);
    QVERIFY(!f.repo.get_project(id));
    QCOMPARE(f.deleted, QList<qint64>{id});
    QCOMPARE(QFileInfo::exists(path), folder_stays);
    // Only the project's own folder may be removed; the Projects folder above it, shared with
    // other projects, must stay in both cases.
    QCOMPARE(QFileInfo::exists(QDir(f.studio.root()).filePath("Projects")), true);
    // First the delay runs out, then a flush is asked for. Neither may store the typed "x", as
    // that would bring the deleted project back.
    QTest::qWait(800);
    panel->flush_pending();
    QCOMPARE(count_projects(f.repo), 0);
    QCOMPARE(f.saved, 0);
}

void TestProjectDetail::delete_cancelled_keeps_project()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 id = project(f.repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500});
    auto panel = f.open_stored(id);
    ProjectDeleteDialog::set_next_choice(ProjectDeleteDialog::Choice::Cancel);
    QTest::mouseClick(panel->btn_delete, Qt::LeftButton);
    QCOMPARE(ProjectDeleteDialog::asked_count(), 1);
    QVERIFY(f.repo.get_project(id).has_value());
    QVERIFY(f.deleted.isEmpty());

    // Hidden for a new project and where the host asks for no delete button.
    auto fresh = f.open(std::nullopt);
    QVERIFY(!fresh->btn_delete->isVisible());
    // The project is stored, so here it is the show_delete argument alone that hides the button.
    auto embedded = f.open(f.repo.get_project(id), false, false);
    QVERIFY(!embedded->btn_delete->isVisible());
}

// One of the two boxes is checked at any time, so choice() has a definite answer whichever box the
// user clicks.
void TestProjectDetail::delete_dialog_keeps_one_box_checked()
{
    ProjectDeleteDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString("Видалення проєкту"));
    QCOMPARE(dialog.chk_with_folder->text(), QString("Видалити проєкт і папку з файлами проєкту"));
    QCOMPARE(dialog.chk_keep_files->text(), QString("Видалити проєкт зі списку, але залишити всі файли"));
    QVERIFY(dialog.chk_with_folder->isChecked());
    QVERIFY(!dialog.chk_keep_files->isChecked());
    QCOMPARE(dialog.choice(), ProjectDeleteDialog::Choice::WithFolder);

    dialog.chk_keep_files->click(); // checking one clears the other
    QVERIFY(dialog.chk_keep_files->isChecked());
    QVERIFY(!dialog.chk_with_folder->isChecked());
    QCOMPARE(dialog.choice(), ProjectDeleteDialog::Choice::KeepFiles);

    dialog.chk_keep_files->click(); // clearing one checks the other
    QVERIFY(!dialog.chk_keep_files->isChecked());
    QVERIFY(dialog.chk_with_folder->isChecked());

    // Clearing is tried from this box too, so the rule is shown to work in both directions.
    dialog.chk_with_folder->click();
    QVERIFY(dialog.chk_keep_files->isChecked());
    QVERIFY(!dialog.chk_with_folder->isChecked());
    QCOMPARE(dialog.btn_delete->text(), QString("Видалити"));
    QCOMPARE(dialog.btn_cancel->text(), QString("Скасувати"));
}

void TestProjectDetail::texts_stored_as_typed_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("quotes") << R"(Серія "Перша" і 'друга')";
    // Looks like template fields and QString::arg() places. It must pass through as plain text,
    // with nothing filled in.
    QTest::newRow("percent and brackets") << "100% [[client_name]] {doc_number} %1";
    // These characters lie outside the basic plane and take two QChars each, so cutting or
    // counting by QChar could split them.
    QTest::newRow("emoji") << "Мультфільм 🎬🦊";
    QTest::newRow("right to left") << "مشروع דוב";
    // Ten thousand letters of two UTF-8 bytes each; a length limit in the form or on the way to
    // the database would cut the text short.
    QTest::newRow("ten thousand") << QString(10000, QChar(u'ї'));
}

void TestProjectDetail::texts_stored_as_typed()
{
    QFETCH(QString, title);
    Fixture f;
    // The same text serves as client, actor and title, so one data row tries all three fields.
    const qint64 client = ::client(f.repo, {.company = title});
    const qint64 actor = ::actor(f.repo, title);
    auto panel = f.open(std::nullopt);
    panel->title_edit->setText(title);
    panel->client_combo->setCurrentIndex(panel->client_combo->index_of_data(client));
    ui::ActorRow* row = panel->_actor_rows[0];
    row->actor_combo->setCurrentIndex(row->actor_combo->index_of_data(actor));
    QTRY_COMPARE(f.saved, 1);
    const Row stored = *f.repo.get_project(f.last_saved.integer("id"));
    // No title in the table has spaces at its ends, so trimmed() changes nothing here and the
    // comparison is with the exact text.
    QCOMPARE(stored.text("title"), title.trimmed());
    QCOMPARE(stored.value("actor_rows").toList()[0].toMap().value("voice_actor_name_snapshot").toString(),
             title.trimmed());
    // Opened from the stored row, to show that the texts also come back into the form unchanged.
    auto reopened = f.open(stored);
    QCOMPARE(reopened->title_edit->text(), title.trimmed());
    QCOMPARE(reopened->client_combo->currentText(), title);
    QCOMPARE(reopened->_actor_rows[0]->actor_combo->currentText(), title);
}

void TestProjectDetail::amounts_stay_in_range()
{
    Fixture f;
    const qint64 client = ::client(f.repo, {.company = "Студія А"});
    const qint64 actor = ::actor(f.repo, "Олена");
    auto panel = f.open(std::nullopt);
    panel->title_edit->setText("Серіал");
    panel->client_combo->setCurrentIndex(panel->client_combo->index_of_data(client));
    panel->amount_edit->setFocus();
    // Typed key by key, so the field itself has to deal with the minus sign and with more digits
    // than it can hold.
    type_text(panel->amount_edit, "-99999999999");
    panel->amount_edit->interpretText();
    ui::ActorRow* row = panel->_actor_rows[0];
    row->actor_combo->setCurrentIndex(row->actor_combo->index_of_data(actor));
    // Set from code and not typed, so the lower limit must hold for that way too: -50 becomes 0.
    row->fee_edit->set_amount(-50);
    QVERIFY(panel->save_changes());
    const Row stored = *f.repo.get_project(f.last_saved.integer("id"));
    // The sign is gone and the amount stops at 999999999, nine digits of the eleven that were
    // typed.
    QCOMPARE(stored.real("total_amount"), 999999999.0);
    QCOMPARE(stored.value("actor_rows").toList()[0].toMap().value("fee").toDouble(), 0.0);
}

void TestProjectDetail::change_before_page_switch_or_close_is_stored_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("page switch") << "switch";
    QTest::newRow("another panel") << "replace";
    QTest::newRow("window close") << "close";
}

void TestProjectDetail::change_before_page_switch_or_close_is_stored()
{
    QFETCH(QString, how);
    TempStudio studio;
    Repo repo(*studio.conn);
    const qint64 client = ::client(repo, {.company = "Студія А"});
    const qint64 id = project(repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500});
    // The window works on the same connection as repo, so what its panel writes can be read here
    // at once.
    MainWindow window(studio.conn, studio.paths);
    window.show();
    window.projects_page->_open_project(id);
    auto* panel = qobject_cast<ProjectDetail*>(window.current_panel());
    QVERIFY(panel);
    type_at_end(panel->title_edit, " нова назва");
    // Much shorter than the autosave delay. The old title in the next check proves that the change
    // is still waiting when the panel is left.
    QTest::qWait(100);
    QCOMPARE(repo.get_project(id)->text("title"), QString("Серіал"));
    // Three ways to leave the panel. Afterwards the test no longer touches the panel pointer,
    // since the window may have destroyed the panel by then.
    if (how == "switch")
        window._switch_page(1);
    else if (how == "replace")
        window.projects_page->_create_project();
    else
        window.close();
    // Read without waiting, so the pending change must be stored before the call that leaves the
    // panel returns, and not by the timer later.
    QCOMPARE(repo.get_project(id)->text("title"), QString("Серіал нова назва"));
}

void TestProjectDetail::projects_page_opens_and_creates_panels()
{
    TempStudio studio;
    Repo repo(*studio.conn);
    const qint64 client = ::client(repo, {.company = "Студія А"});
    const qint64 id = project(repo, client, {.title = "Серіал", .date = "2024-03-05", .amount = 1500});
    MainWindow window(studio.conn, studio.paths);
    window.show();
    window.projects_page->_open_project(id);
    auto* panel = qobject_cast<ProjectDetail*>(window.current_panel());
    QVERIFY(panel);
    QCOMPARE(window.right_title->text(), QString("Серіал"));
    QCOMPARE(panel->title_edit->text(), QString("Серіал"));

    QTest::mouseClick(window.projects_page->btn_add, Qt::LeftButton);
    auto* fresh = qobject_cast<ProjectDetail*>(window.current_panel());
    QVERIFY(fresh);
    // A new project gets a panel of its own; reusing the old one would risk writing the new title
    // into the stored project.
    QVERIFY(fresh != panel);
    QCOMPARE(window.right_title->text(), QString(""));
    fresh->title_edit->setText("Новий проєкт");
    fresh->client_combo->setCurrentIndex(fresh->client_combo->index_of_data(client));
    // The saved project appears in the list.
    QTRY_COMPARE(window.projects_page->model->rowCount() > 0 &&
                     window.projects_page->model->match(window.projects_page->model->index(0, ProjectsPage::COL_TITLE),
                                                        Qt::DisplayRole, "Новий проєкт", 1, Qt::MatchExactly)
                             .size() == 1,
                 true);

    // Deletion leaves no panel of the deleted project.
    const qint64 new_id = fresh->_project->integer("id");
    // KeepFiles is enough here, because the test is about the panel and the list and not about the
    // folder.
    ProjectDeleteDialog::set_next_choice(ProjectDeleteDialog::Choice::KeepFiles);
    QTest::mouseClick(fresh->btn_delete, Qt::LeftButton);
    QVERIFY(!repo.get_project(new_id));
    // qobject_cast gives null both for no panel and for a panel of another type, so either is
    // accepted as long as no project panel is left.
    QVERIFY(!qobject_cast<ProjectDetail*>(window.current_panel()));
    // The search starts at row 0, which is still valid because the first project remains in the
    // list. Zero matches mean that the deletion also reached the list.
    QCOMPARE(window.projects_page->model->match(window.projects_page->model->index(0, ProjectsPage::COL_TITLE),
                                                Qt::DisplayRole, "Новий проєкт", 1, Qt::MatchExactly)
                 .size(),
             0);
}

// Creates the QApplication that widgets need and runs the tests. The moc file is included after it
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestProjectDetail)
#include "test_project_detail.moc"
