// A studio's day through the real window: settings, a client with a contract,
// two voice actors, three projects, payments, documents sent by e-mail, a
// changed invoice template, an actor's report, a backup restored, and the
// archive written on close. Everything is driven the way a person would:
// clicks on buttons found by their text or tooltip, typing, and dialogs
// answered by filling their fields and pressing their buttons. The mail goes
// to the loopback SMTP fixture and the SMTP password to the throw-away
// credential store of the test session.
//
// Screenshots of the main screens are written to the folder named by
// KELVO_STUDIO_DAY_SHOTS, else to the test's temporary folder.
#include "core/backup/backup_service.h"
#include "core/credential_store.h"
#include "core/store/db.h"
#include "core/store/repository.h"
#include "support/pdf_tools.h"
#include "support/smtp_fixture.h"
#include "support/temp_root.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/document_create_dialog.h"
#include "ui/dialogs/email_send_dialog.h"
#include "ui/dialogs/report_dialog.h"
#include "ui/dialogs/studio_settings_dialog.h"
#include "ui/dialogs/table_insert_dialog.h"
#include "ui/dialogs/template_editor_dialog.h"
#include "ui/file_chooser.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/actor_row.h"
#include "ui/panels/client_data_tab.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/client_documents_tab.h"
#include "ui/panels/client_projects_tab.h"
#include "ui/panels/project_detail.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/panels/voice_actor_projects_tab.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/money_labels.h"
#include "ui/widgets/payments_tab.h"
#include "ui/panels/report_history_tab.h"
#include "ui/widgets/searchable_combo_box.h"
#include "ui/widgets/shortcode_text_edit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QToolButton>
#include <QtTest>

#include <deque>
#include <functional>

namespace {

// ---------------------------------------------------------------- a person's hands

// The visible button under `root` whose text or tooltip is `label`.
QAbstractButton* button(QWidget* root, const QString& label)
{
    // A button on a tab page that is not in front does not count, since isVisibleTo asks whether
    // it would show if `root` did. `root` itself need not be on the screen. Where several buttons
    // carry the same label, the first found is taken.
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (b->isVisibleTo(root) && (b->text() == label || b->toolTip() == label))
            return b;
    }
    // Null is an answer too: the restore step uses it to show that the settings button is gone
    // from the window.
    return nullptr;
}

// True means that an enabled button was found and pressed, not that the press had the wished
// effect. The dialog answers mostly drop this result and let the dialog's result and the checks
// after it tell.
bool click(QWidget* root, const QString& label)
{
    QAbstractButton* b = button(root, label);
    // A disabled button is refused here, because a mouse event sent to it would be dropped by Qt
    // without a word.
    if (!b || !b->isEnabled())
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// Types characters one by one, as a keyboard in any layout would.
void type_text(QWidget* widget, const QString& text)
{
    // The letter travels as the text of the key event, with no key code. Cyrillic has no Latin-1
    // code, so QTest::keyClicks, which works with such codes, could not type the names used in
    // this walk.
    for (const QChar c : text) {
        // A line break has to be a real Return key. In a multi-line field it starts a new
        // paragraph, which reads back as "\n", and that is how the two-line requisites are
        // compared later.
        if (c == QLatin1Char('\n'))
            QTest::keyClick(widget, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Clicks into a field, selects what it holds and types over it.
void type_over(QWidget* field, const QString& text)
{
    // The focus is set directly, without a mouse press, so the field's tab has to be in front
    // first. Callers use choose_tab before they type.
    field->setFocus();
    // The selection is what makes the typing replace the old value. A widget of another kind, such
    // as a QTextEdit, gets no selection here, and the text would go in at its cursor.
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->selectAll();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field)) {
        // In a spin box this selects the number without its prefix and suffix, so typing replaces
        // the digits alone.
        spin->selectAll();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        plain->selectAll();
    }
    // A spin box edits through a line edit of its own, and that child gets the keys. For other
    // fields the widget itself is the target.
    QWidget* target = field;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        target = spin->findChild<QLineEdit*>();
    type_text(target, text);
}

// The QFAIL at the end leaves this helper and not the step that called it. The step is marked as
// failed all the same, and cleanup() then stops the walk.
void choose_tab(QTabWidget* tabs, const QString& title)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title) {
            // tabRect() speaks in the tab bar's coordinates, so the click goes to the bar and not
            // to the tab widget around it.
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no tab ") + title));
}

// Scrolling comes first, because visualRect() is measured against the viewport as it stands and a
// row below its edge could not be hit. The events go to the viewport, which is the widget that
// takes the mouse in an item view.
void click_cell(QAbstractItemView* view, const QModelIndex& index)
{
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Clicks the painted action button of a cell found by its tooltip.
bool click_action(QAbstractItemView* view, ActionCellDelegate* delegate, const QModelIndex& index,
                  const QString& tooltip)
{
    // These buttons are painted, not widgets, so findChildren cannot see them. The model hands
    // them out as a list of maps, and the position in that list is the number the delegate needs
    // to work out the button's place.
    const QVariantList buttons = index.data(ActionCellDelegate::ROLE_BUTTONS).toList();
    int at = -1;
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons[i].toMap().value(QStringLiteral("tooltip")).toString() == tooltip)
            at = i;
    }
    if (at < 0)
        return false;
    // The scroll and the events it leaves behind have to be done before visualRect() is asked, or
    // the rectangle could belong to the old scroll position.
    view->scrollTo(index);
    QCoreApplication::processEvents();
    // The delegate lays out the buttons from the cell's rectangle, their count and the wanted
    // position. Asking it for the rectangle keeps the click on the spot it paints, whatever the
    // cell's width.
    const QRect rect = delegate->button_rect(view->visualRect(index), int(buttons.size()), at);
    QTest::mouseMove(view->viewport(), rect.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

// Presses Tab once; true when the keyboard is then in `field` (or in its line edit).
bool tab_to(QWidget* field)
{
    QCoreApplication::processEvents();  // a person's keystrokes are never all at once
    // The key goes to whatever holds the keyboard now, so the caller must already be in the field
    // before `field`, in an active window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    // A composite field may pass the focus to an inner editor. Being an ancestor of the focused
    // widget therefore counts as having arrived.
    const bool there = now && (now == field || field->isAncestorOf(now));
    // The QVERIFY around this call would say just that it was false; the warning names the widget
    // the focus really reached.
    if (!there)
        qWarning() << "Tab went to" << now << "instead of" << field;
    return there;
}

// Types into the searchable box that has the keyboard and takes the first
// entry the pop-up offers with the arrow and Enter keys.
void pick_with_keys(SearchableComboBox* combo, const QString& query)
{
    // The box must already have the keyboard, which the callers see to with tab_to(). The query
    // may be a part of the name in other letter case, such as "хвиля" for "ТОВ Медіа Хвиля".
    type_text(QApplication::focusWidget(), query);
    // The pop-up need not be there right after the last letter, so its showing is polled for. On a
    // timeout the macro leaves this helper, and no arrow or Enter key is sent.
    QTRY_VERIFY(combo->search_popup_visible());
    QAbstractItemView* popup = combo->search_completer()->popup();
    // Down puts the highlight on the first entry and Return takes it. Both go to the pop-up list,
    // not to the line edit the query was typed into.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
}

// The text must match the whole cell, and the first such row wins. The answer is -1 when there is
// none, so callers can wait on ">= 0" while the list is still being filled.
int row_of(const QTableWidget* table, int column, const QString& text)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        // item() is null for a cell that was never given one, and such a cell is passed over.
        if (table->item(r, column) && table->item(r, column)->text() == text)
            return r;
    }
    return -1;
}

// One blank out of a PDF's text: runs of spaces and line breaks become one.
QString squeezed(const QString& text) { return text.simplified(); }

// Looks through all boxes recorded since the last clear_shown() or reset(). A step that must not
// be satisfied by an older box of the same kind and title clears the list before it acts.
bool has_box(const QString& kind, const QString& title)
{
    for (const MessageBox::Shown& s : MessageBox::shown()) {
        if (s.kind == kind && s.title == title)
            return true;
    }
    return false;
}

// One line for each recorded box, as "kind: title / text". It serves as the message of failed
// checks, so the log shows what the program told the user instead.
QString boxes_text()
{
    QStringList lines;
    for (const MessageBox::Shown& s : MessageBox::shown())
        lines << s.kind + QStringLiteral(": ") + s.title + QStringLiteral(" / ") + s.text;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// One long walk cut into steps. Qt Test runs the slots in the order they are declared, and each
// step uses the ids, the open panel and the stored data left by the ones before it. A step can
// therefore be neither moved nor run alone, and a new one has to be declared at its place in the
// day.
class TestStudioDay : public QObject {
    Q_OBJECT

private:
    // The order of these three matters: members are destroyed from the last to the first, so the
    // window goes before the repository, and both go before the studio whose connection they were
    // built on.
    std::unique_ptr<TempStudio> studio;
    std::unique_ptr<Repo> repo;
    std::unique_ptr<MainWindow> window;
    // The server picks its port when it starts; the first step types that port into the settings
    // dialog.
    SmtpTestServer smtp;
    QString shots_dir;
    // Holds the contract that gets attached and, unless the environment names a folder, the
    // screenshots. It is deleted together with the test object.
    QTemporaryDir files;
    QElapsedTimer clock;
    // The dialogs the person will meet next, answered in this order.
    std::deque<std::function<int(QDialog&)>> dialogs;
    // Counts the dialogs that came up, expected or not. The first step uses it to see that one
    // press opened exactly one.
    int dialogs_met = 0;
    // Titles of the dialogs that came up while none was awaited. cleanup() turns them into a
    // failure of the step they appeared in.
    QStringList unexpected_dialogs;

    // The ids stay 0 until the step that creates the record has read them from its panel. Later
    // steps use them to ask the store directly.
    qint64 client_id = 0;
    qint64 actor_a = 0;
    qint64 actor_b = 0;
    QList<qint64> projects;  // two in UAH, then the USD one
    // Set in the invoice step and read again twice: to show that a new template leaves the
    // finished PDF alone, and that the file is there after the restore.
    QString first_invoice_pdf;

    // The person will meet this dialog next and answer it like this.
    void expect_dialog(std::function<int(QDialog&)> answer) { dialogs.push_back(std::move(answer)); }

    void shot(QWidget* widget, const QString& name)
    {
        // Pending layout and paint events are worked off first, so the picture shows the state the
        // step has just checked.
        QCoreApplication::processEvents();
        const QString path = QDir(shots_dir).filePath(name + QStringLiteral(".png"));
        QVERIFY2(widget->grab().save(path), qPrintable(path));
    }

    // A dialog shown on the screen as it would be, so that it can be looked at.
    void show_dialog(QDialog& dialog)
    {
        // show() returns at once, unlike exec(), so the answer can go on clicking and typing in
        // the dialog. The wait makes sure it is laid out on the screen before any position in it
        // is measured.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }

    // Gives null when no panel or one of another kind is open, which is why the steps verify the
    // pointer before they use it.
    template <class T> T* panel() { return qobject_cast<T*>(window->current_panel()); }

    void go_to(const QString& page)
    {
        QVERIFY2(click(window.get(), page), qPrintable(page));
    }

    // Each step builds on the one before: after a failure the rest is skipped.
    bool walk_broken = false;

private slots:
    // Runs before each step. A skip here keeps the step's body from running, so one early failure
    // is not followed by a row of misleading ones.
    void init()
    {
        if (walk_broken)
            QSKIP("an earlier step of the walk failed");
    }
    // Runs after each step, also after a failed one, and clears the queue. An answer left over
    // would otherwise meet a dialog of the next step, and it would refer to local variables that
    // no longer exist.
    void cleanup()
    {
        // Every dialog the step expected came up, and no other.
        const bool all_met = dialogs.empty() && unexpected_dialogs.isEmpty();
        // The titles are joined before the lists are cleared, because the failure message below
        // still needs them.
        const QString unexpected = unexpected_dialogs.join(QStringLiteral(", "));
        dialogs.clear();
        unexpected_dialogs.clear();
        // A step that has already failed often leaves dialogs unanswered as a mere consequence, so
        // no second failure is reported for it.
        if (!all_met && !QTest::currentTestFailed()) {
            // Set before QFAIL, since that macro returns from the function and the lines after it
            // are not reached.
            walk_broken = true;
            QFAIL(qPrintable(QStringLiteral("dialogs not met as expected; unexpected: ") + unexpected));
        }
        if (QTest::currentTestFailed())
            walk_broken = true;
    }
    void initTestCase();
    void first_start_settings();
    void client_with_contract();
    void two_voice_actors();
    void three_projects();
    void client_payments();
    void invoice_act_and_email();
    void changed_invoice_template();
    void actor_payments_and_report();
    void backup_change_restore();
    void closing_writes_the_archive();
    void cleanupTestCase();
};

void TestStudioDay::initTestCase()
{
    clock.start();
    QVERIFY(files.isValid());
    // A folder named in the environment lies outside the temporary one, so its pictures outlast
    // the run.
    shots_dir = qEnvironmentVariable("KELVO_STUDIO_DAY_SHOTS");
    if (shots_dir.isEmpty())
        shots_dir = files.filePath(QStringLiteral("shots"));
    // mkpath also succeeds when the folder is already there, so the same picture folder can be
    // used for run after run.
    QVERIFY(QDir().mkpath(shots_dir));

    // The three seams are switched before the window is built, so that no box, file chooser or
    // opened document waits for a real person from the start.
    MessageBox::set_test_mode(true);
    Desktop::set_test_mode(true);
    FileChooser::set_test_mode(true);
    // All the dialogs of the walk come through here. The handler takes the next answer from the
    // queue, lets it drive the dialog, hides the dialog and passes on the answer's result as the
    // dialog's own.
    Desktop::set_dialog_handler([this](QDialog& dialog) {
        ++dialogs_met;
        // A dialog that nobody awaited is turned down, so the program can go on, and its title is
        // kept for cleanup() to report.
        if (dialogs.empty()) {
            unexpected_dialogs << dialog.windowTitle();
            return int(QDialog::Rejected);
        }
        // The answer is moved out and taken off the queue before it runs. If a further dialog
        // opens meanwhile, it meets the next answer and not this one again, and the running
        // function stays alive in the local variable.
        auto answer = std::move(dialogs.front());
        dialogs.pop_front();
        const int result = answer(dialog);
        // As when a modal dialog closes: the window it covered is active again.
        dialog.hide();
        // The window may be missing or closed at this point, hence the first two conditions.
        // Without an active window QApplication::focusWidget() is null, and the steps that type
        // through it would have nowhere to send their keys.
        if (window && window->isVisible() && QApplication::activeWindow() != window.get()) {
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window.get()))
                qWarning("the window did not become active again");
        }
        return result;
    });

    // The walk's own entry in the throw-away credential store.
    set_credential_service_for_tests(QStringLiteral("Kelvo Studio Day %1").arg(QCoreApplication::applicationPid()));

    QString error;
    // The error text has to be passed in to learn why the server did not start; the return value
    // alone says just that it failed.
    QVERIFY2(smtp.start({}, &error), qPrintable(error));

    // The repository and the window share the studio's one connection. What the steps read through
    // `repo` is thus what the window has written, with no second connection in between.
    studio = std::make_unique<TempStudio>();
    repo = std::make_unique<Repo>(*studio->conn);
    window = std::make_unique<MainWindow>(studio->conn, studio->paths);
    window->show();
    window->activateWindow();
    // Being shown is not enough: the next steps type into the widget that has the focus, and there
    // is none until the window is active.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

// 1. First start on an empty studio: the studio's own settings, and a test
// letter that reaches the mail server.
void TestStudioDay::first_start_settings()
{
    QCOMPARE(window->header_title->text(), QStringLiteral("Kelvo Studio Manager"));
    QCOMPARE(window->projects_page->model->rowCount(), 0);
    shot(window.get(), QStringLiteral("01-empty-studio"));

    // Declared outside the answer because the answer runs while the button is being pressed,
    // further down, and reports back through this variable. The other steps pass their findings
    // out of a dialog in the same way.
    bool letter_seen = false;
    expect_dialog([&](QDialog& d) {
        auto* dialog = qobject_cast<StudioSettingsDialog*>(&d);
        // A dialog of another kind is turned down untouched. The answer is used up by then, so it
        // is the checks after the press that show the step went wrong.
        if (!dialog)
            return int(QDialog::Rejected);
        show_dialog(*dialog);
        // The page is brought to the front before its fields are typed into, since a field on a
        // hidden page cannot take the keyboard.
        choose_tab(dialog->tabs, QStringLiteral("Лого та назва"));
        type_over(dialog->title_edit, QStringLiteral("Студія Кельво"));
        choose_tab(dialog->tabs, QStringLiteral("Реквізити"));
        type_over(dialog->requisites_edit, QStringLiteral("ФОП Кельво О. І.\nIBAN UA213223130000026007233566001"));
        choose_tab(dialog->tabs, QStringLiteral("SMTP / Email"));
        type_over(dialog->smtp_host_edit, QStringLiteral("127.0.0.1"));
        // The port is not fixed: it is known once the fixture runs, so it is asked for here and
        // again when the saved setting is checked.
        type_over(dialog->smtp_port_edit, QString::number(smtp.port()));
        type_over(dialog->smtp_sender_name_edit, QStringLiteral("Студія Кельво"));
        type_over(dialog->smtp_sender_email_edit, QStringLiteral("office@kelvo.example"));
        // Kept for the day a login is needed; this server asks for none.
        type_over(dialog->smtp_password_edit, QStringLiteral("day-pass-7Q"));
        shot(dialog, QStringLiteral("02-settings-smtp"));
        // The letter is sent before the save button is pressed, so the values just typed have to
        // be enough to reach the server.
        click(dialog, QStringLiteral("Надіслати тестовий лист"));
        letter_seen = has_box(QStringLiteral("information"), QStringLiteral("Тестовий лист"));
        click(dialog, QStringLiteral("Зберегти"));
        // The result is what the presses left behind: Accepted after a save that closed the
        // dialog, 0 (Rejected) if it is still open. That is why the result of click() can be
        // dropped above.
        return dialog->result();
    });
    // The dialog is answered in full during this press. When click() returns, the settings are
    // saved and the checks below can run without waiting.
    QVERIFY(click(window.get(), QStringLiteral("Налаштування")));
    QCOMPARE(dialogs_met, 1);
    QVERIFY2(letter_seen, qPrintable(boxes_text()));
    // Exactly one letter is wanted, so a test letter sent twice would fail here as well. The
    // e-mail step later counts from this number on.
    const QList<QJsonObject> received = smtp.messages();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].value("subject").toString(), QStringLiteral("Тестовий лист"));
    QCOMPARE(received[0].value("from_address").toString(), QStringLiteral("office@kelvo.example"));

    // What the user sees: the studio's title in the header and the window's title.
    QCOMPARE(window->header_title->text(), QStringLiteral("Студія Кельво"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Студія Кельво"));
    // Read through the store and not from the dialog: the Return typed between the two lines has
    // to come back as one "\n".
    QCOMPARE(repo->get_studio_profile().text("supplier_requisites_text"),
             QStringLiteral("ФОП Кельво О. І.\nIBAN UA213223130000026007233566001"));
    QCOMPARE(repo->get_email_settings().value("smtp_port"), QString::number(smtp.port()));
    // The password went to the credential store, and nowhere else.
    QVERIFY2(!has_box(QStringLiteral("warning"), QStringLiteral("SMTP / Email")), qPrintable(boxes_text()));
    const CredentialRead stored = credential_read(SMTP_PASSWORD_KEY);
    // Checked before `found`, so that a store that could not be reached fails with its own error
    // and is not taken for a missing password.
    QVERIFY2(stored.reachable, qPrintable(stored.error));
    QVERIFY(stored.found);
    QCOMPARE(stored.value, QStringLiteral("day-pass-7Q"));
    // The raw bytes of the database file are searched, so the password would be noticed in
    // whatever table or setting it had been written in clear.
    QVERIFY(!read_file_bytes(studio->db_path()).contains("day-pass-7Q"));
}

// 2. A client with company, contact person, e-mail and requisites, and the
// contract attached.
void TestStudioDay::client_with_contract()
{
    go_to(QStringLiteral("Замовники"));
    // QCOMPARE wants the same type on both sides, hence the cast of the page to QWidget*. The same
    // is done for the focus checks below.
    QCOMPARE(window->pages->currentWidget(), static_cast<QWidget*>(window->clients_page));
    QVERIFY(click(window->clients_page, QStringLiteral("Додати замовника")));
    auto* detail = panel<ClientDetail>();
    QVERIFY(detail);
    ClientDataTab* data = detail->data_tab;
    // A new client opens on its data tab, with the keyboard in the first field. An existing one
    // opens on its projects tab, which the payment step checks.
    QCOMPARE(detail->tabs->currentWidget(), static_cast<QWidget*>(data));
    // The company is typed at once; Tab goes on through the fields in their order.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(data->company_edit));
    type_text(QApplication::focusWidget(), QStringLiteral("ТОВ Медіа Хвиля"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(data->person_edit));
    type_text(QApplication::focusWidget(), QStringLiteral("Ірина Коваль"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Two Tabs in a row: there is one field between the contact person and the e-mail, and it is
    // left blank.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(data->email_edit));
    type_text(QApplication::focusWidget(), QStringLiteral("iryna@media-hvylia.example"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(data->requisites_edit));
    type_text(QApplication::focusWidget(), QStringLiteral("ТОВ «Медіа Хвиля»\nЄДРПОУ 12345678"));
    // The typed client is written shortly after the typing stops and shows in the list.
    QTRY_VERIFY(detail->client_id.has_value());
    // Kept for the rest of the day. The projects, payments, documents and templates of the later
    // steps are all looked up by this id.
    client_id = *detail->client_id;
    QTRY_VERIFY(row_of(window->clients_page->table, 0, QStringLiteral("ТОВ Медіа Хвиля")) >= 0);
    const Row stored = repo->get_client(client_id);
    QCOMPARE(stored.text("responsible_person_name"), QStringLiteral("Ірина Коваль"));
    QCOMPARE(stored.text("email"), QStringLiteral("iryna@media-hvylia.example"));
    QCOMPARE(stored.text("requisites_text"), QStringLiteral("ТОВ «Медіа Хвиля»\nЄДРПОУ 12345678"));

    const QString contract = files.filePath(QStringLiteral("Договір 17.pdf"));
    // A header and a comment line are enough here, because the contract is compared byte by byte
    // and its pages are not read.
    write_file_bytes(contract, QByteArray("%PDF-1.4\n% a signed contract\n"));
    // The path has to be waiting before the button is pressed, since the press itself asks the
    // file chooser for it.
    FileChooser::set_next_path(contract);
    QVERIFY(click(data, QStringLiteral("Додати договір")));
    // The one button changes its role: with a contract attached it offers to remove it. A second
    // press on it would therefore not add another.
    QCOMPARE(data->btn_contract->text(), QStringLiteral("Видалити договір"));
    QVERIFY(data->btn_open_contract->isEnabled());
    QVERIFY(click(data, QStringLiteral("Відкрити договір")));
    QCOMPARE(Desktop::opened_files().size(), 1);
    // The contents are compared, not the paths, so the check holds wherever the opened copy of the
    // contract lies.
    QCOMPARE(read_file_bytes(Desktop::opened_files().last()), read_file_bytes(contract));
    shot(window.get(), QStringLiteral("03-client"));
}

// 3. Two voice actors.
void TestStudioDay::two_voice_actors()
{
    go_to(QStringLiteral("Підрядники"));
    const QStringList names = {QStringLiteral("Олена Дорош"), QStringLiteral("Богдан Ярош")};
    for (const QString& name : names) {
        QVERIFY(click(window->actors_page, QStringLiteral("Додати підрядника")));
        auto* detail = panel<VoiceActorDetail>();
        QVERIFY(detail);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(detail->name_edit));
        type_text(QApplication::focusWidget(), name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The second Tab passes over the field between name and e-mail, which stays blank.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(detail->email_edit));
        type_text(QApplication::focusWidget(), name == names[0] ? QStringLiteral("olena@voices.example")
                                                                : QStringLiteral("bohdan@voices.example"));
        QTRY_VERIFY(detail->voice_actor_id.has_value());
        (name == names[0] ? actor_a : actor_b) = *detail->voice_actor_id;
        // The row is waited for before the next actor is begun, so that the saved panel and the
        // list agree when the add button is pressed again.
        QTRY_VERIFY(row_of(window->actors_page->table, 0, name) >= 0);
    }
    // Exactly two: the repeated saving while name and e-mail were typed has not made a second row
    // for the same actor.
    QCOMPARE(window->actors_page->table->rowCount(), 2);
    shot(window.get(), QStringLiteral("04-actors"));
}

// 4. Three projects of the client: two in UAH with both actors, one in USD.
void TestStudioDay::three_projects()
{
    go_to(QStringLiteral("Проєкти"));
    // Amounts are kept as text, just as they are typed, and turned into numbers for the comparison
    // with the store. An empty fee_a stands for a project with no actors at all.
    struct Plan {
        QString title;
        QString amount;
        QString currency;
        QString fee_a;
        QString fee_b;
    };
    // Later steps rest on these sums. The client owes 10000 + 6000 = 16000 UAH and 500 USD; the
    // first actor is due 3000 + 1500 = 4500 UAH, the second 2000 + 1000 = 3000 UAH. Whoever
    // changes a number here has to change the payments, the sum in words and the debts checked
    // below too.
    const QList<Plan> plans = {
        {QStringLiteral("Рекламний ролик «Весна»"), QStringLiteral("10000"), QStringLiteral("UAH"),
         QStringLiteral("3000"), QStringLiteral("2000")},
        {QStringLiteral("Аудіокнига «Тиша»"), QStringLiteral("6000"), QStringLiteral("UAH"), QStringLiteral("1500"),
         QStringLiteral("1000")},
        {QStringLiteral("Трейлер для Європи"), QStringLiteral("500"), QStringLiteral("USD"), QString(), QString()},
    };
    for (const Plan& plan : plans) {
        QVERIFY(click(window->projects_page, QStringLiteral("Створити проєкт")));
        auto* detail = panel<ProjectDetail>();
        QVERIFY(detail);
        // Typed from the keyboard: the title, then Tab from field to field.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(detail->title_edit));
        type_text(QApplication::focusWidget(), plan.title);
        QVERIFY(tab_to(detail->client_combo));
        pick_with_keys(detail->client_combo, QStringLiteral("хвиля"));
        // Shows that the entry taken from the pop-up really is this client, and not just one whose
        // name looks like it.
        QCOMPARE(detail->client_combo->currentData().toLongLong(), client_id);
        QVERIFY(tab_to(detail->amount_edit));
        type_text(QApplication::focusWidget(), plan.amount);
        QVERIFY(tab_to(detail->currency_combo));
        // Presses Down until the wanted currency is current. The count limits the presses, so a
        // currency missing from the box ends the loop and fails in the comparison below.
        for (int i = 0; i < detail->currency_combo->count() && detail->currency_combo->currentData() != plan.currency; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(detail->currency_combo->currentData().toString(), plan.currency);
        if (!plan.fee_a.isEmpty()) {
            QVERIFY(tab_to(detail->_actor_rows[0]->actor_combo));
            pick_with_keys(detail->_actor_rows[0]->actor_combo, QStringLiteral("олена"));
            QVERIFY(tab_to(detail->_actor_rows[0]->fee_edit));
            type_text(QApplication::focusWidget(), plan.fee_a);
            // The second row appeared by itself once the first was filled in; nothing was pressed
            // to add it.
            QCOMPARE(detail->_actor_rows.size(), 2);
            // The fee's currency is passed over with Tab and keeps its preset value. The check of
            // the stored rows expects that to be UAH.
            QVERIFY(tab_to(detail->_actor_rows[0]->currency_combo));
            QVERIFY(tab_to(detail->_actor_rows[1]->actor_combo));
            pick_with_keys(detail->_actor_rows[1]->actor_combo, QStringLiteral("богдан"));
            QVERIFY(tab_to(detail->_actor_rows[1]->fee_edit));
            type_text(QApplication::focusWidget(), plan.fee_b);
        }
        // The project is written shortly after the typing stops.
        QTRY_VERIFY(detail->_project.has_value());
        const qint64 id = detail->_project->integer("id");
        // The project may be written for the first time before the amount is complete, so having
        // an id is not enough. The stored amount is polled until it is the one typed.
        QTRY_COMPARE(repo->get_project(id)->real("total_amount"), plan.amount.toDouble());
        projects.append(id);
    }
    // Opening the list again writes what the last panel still held.
    go_to(QStringLiteral("Проєкти"));
    for (int i = 0; i < plans.size(); ++i) {
        // The ids were appended in the order of the plans, so the same position in both lists
        // means the same project.
        const std::optional<Row> stored = repo->get_project(projects[i]);
        QVERIFY(stored);
        QCOMPARE(stored->text("title"), plans[i].title);
        QCOMPARE(stored->text("currency"), plans[i].currency);
        const QVariantList engagements = stored->value("actor_rows").toList();
        QCOMPARE(engagements.size(), plans[i].fee_a.isEmpty() ? 0 : 2);
        for (const QVariant& e : engagements) {
            const QVariantMap m = e.toMap();
            // The stored rows are told apart by the actor's id and not by their position, so the
            // check does not depend on the order the store returns them in.
            const bool is_a = m.value("voice_actor_id").toLongLong() == actor_a;
            QCOMPARE(m.value("fee").toDouble(), (is_a ? plans[i].fee_a : plans[i].fee_b).toDouble());
            QCOMPARE(m.value("fee_currency").toString(), QStringLiteral("UAH"));
        }
        // The list shows each one.
        QCOMPARE(window->projects_page->model
                     ->match(window->projects_page->model->index(0, ProjectsPage::COL_TITLE), Qt::DisplayRole,
                             plans[i].title, -1, Qt::MatchExactly)
                     .size(),
                 1);
    }
    shot(window.get(), QStringLiteral("05-projects"));
}
// 5. A payment of part of the total, then "Оплатити всі" with "Оплатити всі
// можливі": the panel, the clients page and the projects page agree with
// the store.
void TestStudioDay::client_payments()
{
    go_to(QStringLiteral("Замовники"));
    const int row = row_of(window->clients_page->table, 0, QStringLiteral("ТОВ Медіа Хвиля"));
    QVERIFY(row >= 0);
    click_cell(window->clients_page->table, window->clients_page->table->model()->index(row, 0));
    auto* detail = panel<ClientDetail>();
    QVERIFY(detail);
    QCOMPARE(detail->client_id, std::optional<qint64>(client_id));
    QCOMPARE(detail->tabs->currentWidget(), static_cast<QWidget*>(detail->projects_tab));
    // Every cell is searched for the title, so the check does not care in which column the tab
    // shows it.
    QAbstractItemModel* listed = detail->projects_tab->table->model();
    for (qint64 id : projects) {
        const QString title = repo->get_project(id)->text("title");
        bool shown = false;
        for (int r = 0; r < listed->rowCount(); ++r) {
            for (int c = 0; c < listed->columnCount(); ++c)
                shown = shown || listed->index(r, c).data().toString() == title;
        }
        QVERIFY2(shown, qPrintable(title));
    }

    choose_tab(detail->tabs, QStringLiteral("Оплати"));
    PaymentsTab* payments = detail->payments_tab;
    QCOMPARE(payments->currency_box->currentData().toString(), QStringLiteral("UAH"));
    // 12000 is chosen to fall between the two: it covers either UAH project, but not both, which
    // need 16000.
    type_over(payments->amount_edit, QStringLiteral("12000"));
    type_over(payments->comment_edit, QStringLiteral("Аванс"));
    QVERIFY(click(payments, QStringLiteral("Внести оплату")));
    QCOMPARE(payments->table->rowCount(), 1);
    // No project has been settled yet, so the whole payment still stands as the client's balance.
    QCOMPARE(repo->get_client_balance_map(client_id).value(QStringLiteral("UAH")), 12000.0);
    QVERIFY2(payments->balance_label->text().contains(format_money(12000, QStringLiteral("UAH"))),
             qPrintable(payments->balance_label->text()));

    choose_tab(detail->tabs, QStringLiteral("Проєкти"));
    // Emptied so that the checks below see the boxes of this press and none from the earlier
    // steps.
    MessageBox::clear_shown();
    // The choice is laid ready before the press. It is a position in the list of buttons, and the
    // check of that list below shows that 0 is the wanted one.
    MessageBox::set_next_choice(0);  // "Оплатити всі можливі"
    QVERIFY(click(detail->projects_tab, QStringLiteral("Оплатити всі")));
    QVERIFY2(has_box(QStringLiteral("choose"), QStringLiteral("Недостатній баланс")), qPrintable(boxes_text()));
    QCOMPARE(MessageBox::shown().last().buttons,
             (QStringList{QStringLiteral("Оплатити всі можливі"), QStringLiteral("Закрити")}));

    // What the store says now.
    QList<qint64> paid;
    // Which of the two UAH projects gets paid is left open. Paying the first leaves 2000, short of
    // 6000; paying the second leaves 6000, short of 10000. One is paid in either case, and the
    // checks below follow whichever it was.
    QList<qint64> unpaid;
    for (qint64 id : projects)
        (repo->get_project(id)->integer("client_paid") ? paid : unpaid).append(id);
    QVERIFY2(!paid.isEmpty() && !unpaid.isEmpty(), "the balance covers some projects, not all");
    QVERIFY(unpaid.contains(projects[2]));  // nothing was paid in dollars
    const CurrencyMap balance = repo->get_client_balance_map(client_id);
    const CurrencyMap debt = repo->get_client_debt_map(client_id);
    double paid_uah = 0;
    for (qint64 id : paid)
        paid_uah += repo->get_project(id)->real("total_amount");
    // With the first project paid this is 12000 - 10000 = 2000, with the second 12000 - 6000 =
    // 6000.
    QCOMPARE(balance.value(QStringLiteral("UAH")), 12000.0 - paid_uah);
    QVERIFY(debt.value(QStringLiteral("USD")) == 500.0);

    // The panel shows it.
    const QString balance_text = format_money(balance.value(QStringLiteral("UAH")), QStringLiteral("UAH"));
    QVERIFY2(detail->projects_tab->balance_label->text().contains(balance_text),
             qPrintable(detail->projects_tab->balance_label->text()));
    for (auto it = debt.cbegin(); it != debt.cend(); ++it) {
        // The map may hold a currency whose debt is nil. The label need not mention it, so it is
        // passed over.
        if (it.value() > 0)
            QVERIFY2(detail->projects_tab->debt_label->text().contains(format_money(it.value(), it.key())),
                     qPrintable(detail->projects_tab->debt_label->text()));
    }
    // The clients page beside the panel shows it without being opened again.
    QTableWidget* clients = window->clients_page->table;
    // The row is looked up anew, because the list may have been filled or sorted again since it
    // was clicked.
    const int client_row = row_of(clients, 0, QStringLiteral("ТОВ Медіа Хвиля"));
    QVERIFY(client_row >= 0);
    for (auto it = debt.cbegin(); it != debt.cend(); ++it) {
        // Column 4 holds the debts and column 5, checked below, the balance.
        if (it.value() > 0)
            QVERIFY2(clients->item(client_row, 4)->text().contains(format_money(it.value(), it.key())),
                     qPrintable(clients->item(client_row, 4)->text()));
    }
    QVERIFY2(clients->item(client_row, 5)->text().contains(balance_text), qPrintable(clients->item(client_row, 5)->text()));
    shot(window.get(), QStringLiteral("06-client-paid"));

    // The projects page puts each project in the group of its payment.
    go_to(QStringLiteral("Проєкти"));
    ProjectsTableModel* model = window->projects_page->model;
    QString group;
    QMap<QString, QString> group_of;
    // Group headings are rows of the same model and stand above the projects they cover. The last
    // heading passed is therefore the group of the projects that follow it.
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->is_group(r))
            group = model->index(r, 0).data().toString();
        else
            group_of.insert(model->index(r, ProjectsPage::COL_TITLE).data().toString(), group);
    }
    for (qint64 id : projects) {
        const QString title = repo->get_project(id)->text("title");
        const QString expected = paid.contains(id) ? QStringLiteral("В роботі (оплачені)")
                                                   : QStringLiteral("В роботі (неоплачені)");
        QCOMPARE(group_of.value(title), expected);
    }
    // Its summary counts the unpaid projects as the store has them.
    CurrencyMap unpaid_total;
    // The totals are added up for each currency by itself: hryvnias and dollars are not mixed into
    // one sum.
    for (qint64 id : unpaid) {
        const std::optional<Row> p = repo->get_project(id);
        unpaid_total[p->text("currency")] += p->real("total_amount");
    }
    const QString summary = window->projects_page->summary->text();
    // Two projects are unpaid, one in UAH and the one in USD, yet the count is 1, because both
    // belong to the same client.
    QVERIFY2(summary.startsWith(QStringLiteral("Боржників: 1\n")), qPrintable(summary));
    for (auto it = unpaid_total.cbegin(); it != unpaid_total.cend(); ++it)
        QVERIFY2(summary.contains(format_money(it.value(), it.key())), qPrintable(summary));
    shot(window.get(), QStringLiteral("07-projects-grouped"));
}

// 6. An invoice over the two UAH projects, an act over it, and the act sent
// to the client by e-mail.
void TestStudioDay::invoice_act_and_email()
{
    go_to(QStringLiteral("Замовники"));
    click_cell(window->clients_page->table, window->clients_page->table->model()->index(
                                                row_of(window->clients_page->table, 0, QStringLiteral("ТОВ Медіа Хвиля")), 0));
    auto* detail = panel<ClientDetail>();
    QVERIFY(detail);
    choose_tab(detail->tabs, QStringLiteral("Документи"));
    ClientDocumentsTab* docs = detail->documents_tab;
    const QString title_a = repo->get_project(projects[0])->text("title");
    const QString title_b = repo->get_project(projects[1])->text("title");

    // Ticks the entries that contain one of the texts, with the mouse and the space bar.
    auto tick = [](DocumentCreateDialog& dialog, const QStringList& needles) {
        // The needles are looked for inside the entry's text, as an entry can show more than the
        // bare title or number.
        for (int i = 0; i < dialog.list->count(); ++i) {
            QListWidgetItem* item = dialog.list->item(i);
            bool wanted = false;
            for (const QString& n : needles)
                wanted = wanted || item->text().contains(n);
            if (!wanted)
                continue;
            // The click makes the row current, and Space then ticks its box. If the key had no
            // effect by way of the viewport, it goes to the list itself. The check in between
            // matters, as a second Space on a ticked entry would untick it.
            click_cell(dialog.list, dialog.list->model()->index(i, 0));
            QTest::keyClick(dialog.list->viewport(), Qt::Key_Space);
            if (item->checkState() != Qt::Checked)
                QTest::keyClick(dialog.list, Qt::Key_Space);
        }
    };
    // -1 means that the dialog was never answered, which no number of ticked rows could be
    // mistaken for.
    int ticked = -1;
    expect_dialog([&](QDialog& d) {
        auto* dialog = qobject_cast<DocumentCreateDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        show_dialog(*dialog);
        tick(*dialog, {title_a, title_b});
        // Counted before the PDF button is pressed, while the dialog still holds the choice as the
        // person made it.
        ticked = int(dialog->chosen_rows().size());
        shot(dialog, QStringLiteral("08-invoice-dialog"));
        click(dialog, QStringLiteral("Згенерувати PDF"));
        return dialog->result();
    });
    QVERIFY(click(docs, QStringLiteral("Створити рахунок")));
    QCOMPARE(ticked, 2);
    QVERIFY2(!has_box(QStringLiteral("critical"), QStringLiteral("Помилка")), qPrintable(boxes_text()));
    QCOMPARE(docs->table->rowCount(), 1);
    // The table has just been found to hold a single document, so whatever the loop ends with is
    // the new invoice.
    Row invoice;
    for (const Row& d : repo->list_client_documents(client_id))
        invoice = d;
    QCOMPARE(invoice.text("doc_type").toUpper(), QStringLiteral("INVOICE"));
    first_invoice_pdf = invoice.text("file_path");
    QVERIFY(QFileInfo::exists(first_invoice_pdf));
    // The new invoice is opened for the user to look at.
    QVERIFY(!Desktop::opened_files().isEmpty());
    QCOMPARE(Desktop::opened_files().last(), first_invoice_pdf);
    // Long titles may be broken over lines in the PDF. Squeezing the blanks lets each one be found
    // as a whole.
    const QString text = squeezed(pdf_text(first_invoice_pdf));
    QVERIFY2(text.contains(invoice.text("doc_number")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Медіа Хвиля")), qPrintable(text));
    QVERIFY2(text.contains(title_a) && text.contains(title_b), qPrintable(text));
    QVERIFY2(!text.contains(repo->get_project(projects[2])->text("title")), qPrintable(text));
    // The sum in words of both projects, 10000 + 6000 = 16000. The text is put in lower case
    // because a sum in words may begin with a capital.
    QVERIFY2(text.toLower().contains(QStringLiteral("шістнадцять тисяч гривень")), qPrintable(text));
    // This line was typed into the studio's settings in the first step; here it has to have
    // reached the printed invoice.
    QVERIFY2(text.contains(QStringLiteral("IBAN UA213223130000026007233566001")), qPrintable(text));

    // The act over that invoice.
    expect_dialog([&](QDialog& d) {
        auto* dialog = qobject_cast<DocumentCreateDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        show_dialog(*dialog);
        // The list for an act offers invoices and not projects, so the entry is found by the
        // invoice's number.
        tick(*dialog, {invoice.text("doc_number")});
        ticked = int(dialog->chosen_rows().size());
        click(dialog, QStringLiteral("Згенерувати PDF"));
        return dialog->result();
    });
    QVERIFY(click(docs, QStringLiteral("Створити акт")));
    QCOMPARE(ticked, 1);
    QCOMPARE(docs->table->rowCount(), 2);
    Row act;
    for (const Row& d : repo->list_client_documents(client_id)) {
        // There are two documents now, so the act is picked by its type and not by its place in
        // the list.
        if (d.text("doc_type").toUpper() == QStringLiteral("ACT"))
            act = d;
    }
    QVERIFY(QFileInfo::exists(act.text("file_path")));
    const QString act_text = squeezed(pdf_text(act.text("file_path")));
    QVERIFY2(act_text.contains(act.text("doc_number")) && act_text.contains(QStringLiteral("Медіа Хвиля")),
             qPrintable(act_text));
    shot(window.get(), QStringLiteral("09-documents"));

    // Sent by e-mail to the client.
    int act_row = -1;
    for (int r = 0; r < docs->table->rowCount(); ++r) {
        // rows() runs parallel to the table: its entry r describes table row r. The act is found
        // by id, and the row number is then good for the click on its action button.
        if (docs->rows().at(r).integer("id") == act.integer("id"))
            act_row = r;
    }
    QVERIFY(act_row >= 0);
    QString recipient;
    expect_dialog([&](QDialog& d) {
        auto* dialog = qobject_cast<EmailSendDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        show_dialog(*dialog);
        // Read before sending and never typed, so it shows that the dialog took the address from
        // the client's data.
        recipient = dialog->recipient_edit()->text();
        shot(dialog, QStringLiteral("10-email-dialog"));
        click(dialog, QStringLiteral("Надіслати"));
        return dialog->result();
    });
    // The server still holds the test letter of the first step, so the new letter is counted from
    // here and not from nil.
    const int before = int(smtp.messages().size());
    QVERIFY(click_action(docs->table, docs->delegate, docs->table->model()->index(act_row, ClientDocumentsTab::COL_ACTIONS),
                         QStringLiteral("Надіслати документ на Email")));
    QCOMPARE(recipient, QStringLiteral("iryna@media-hvylia.example"));
    QVERIFY2(!has_box(QStringLiteral("critical"), QStringLiteral("Помилка")), qPrintable(boxes_text()));
    const QList<QJsonObject> received = smtp.messages();
    QCOMPARE(int(received.size()), before + 1);
    const QJsonObject letter = received.last();
    QVERIFY2(letter.value("subject").toString().contains(act.text("doc_number")),
             qPrintable(letter.value("subject").toString()));
    QCOMPARE(letter.value("from_address").toString(), QStringLiteral("office@kelvo.example"));
    QVERIFY(letter.value("to").toString().contains(QStringLiteral("iryna@media-hvylia.example")));
    const QJsonArray attachments = letter.value("attachments").toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments[0].toObject().value("filename").toString(), QFileInfo(act.text("file_path")).fileName());
    // The attachment is decoded and compared byte by byte with the file on disk: the client gets
    // exactly the act that was made.
    QCOMPARE(QByteArray::fromBase64(attachments[0].toObject().value("data_base64").toString().toLatin1()),
             read_file_bytes(act.text("file_path")));
    const Rows history = repo->list_client_email_history(client_id);
    QCOMPARE(history.size(), 1);
    // The history has to name the document by id, so that the sending can be tied to the act and
    // not just to the address.
    QCOMPARE(history[0].integer("document_id"), act.integer("id"));
    QCOMPARE(history[0].text("sent_to_email"), QStringLiteral("iryna@media-hvylia.example"));
}

// 7. The invoice template gets a bold heading and a table; the next invoice
// shows both.
void TestStudioDay::changed_invoice_template()
{
    // The client's panel is still open on its documents from the step before, so there is no way
    // to it to walk again.
    auto* detail = panel<ClientDetail>();
    QVERIFY(detail);
    ClientDocumentsTab* docs = detail->documents_tab;
    expect_dialog([&](QDialog& d) {
        auto* dialog = qobject_cast<TemplateEditorDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        show_dialog(*dialog);
        QTextEdit* editor = dialog->editor();
        editor->setFocus();
        // Ctrl+Home goes to the very start of the template, and the line break at the end of the
        // typed heading pushes the old first line down.
        QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
        type_text(editor, QStringLiteral("Рахунок студії Кельво\n"));
        // Back to the start, then Shift+End selects the heading's line alone. The bold button thus
        // changes the heading and leaves the template's own text as it was.
        QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_End, Qt::ShiftModifier);
        click(dialog, QStringLiteral("Жирний"));
        // The table goes to the end of the template, in a new paragraph of its own, away from the
        // heading.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Return);
        // The answer of the table dialog is set before the button that asks for it. It does not
        // use the queue of expected dialogs, so one entry there is enough for the whole editor.
        TableInsertDialog::set_next_answer_for_tests(QVariantMap{{"rows", 1},
                                                                 {"cols", 2},
                                                                 {"width_percent", 100},
                                                                 {"alignment", "left"},
                                                                 {"borders_visible", true}});
        click(dialog, QStringLiteral("Вставити таблицю"));
        type_text(editor, QStringLiteral("Умови оплати"));
        // Inside the table Tab moves from the first cell to the second; it does not leave the
        // editor.
        QTest::keyClick(editor, Qt::Key_Tab);
        type_text(editor, QStringLiteral("Протягом п'яти днів"));
        shot(dialog, QStringLiteral("11-template-editor"));
        // The label is taken from the button itself, so the press works in whatever language the
        // standard button is shown.
        click(dialog->buttons(), dialog->buttons()->button(QDialogButtonBox::Save)->text());
        return dialog->result();
    });
    QVERIFY(click(docs, QStringLiteral("Шаблон рахунку")));
    const QString html = repo->get_client_document_template(client_id, QStringLiteral("INVOICE"));
    QVERIFY2(html.contains(QStringLiteral("Рахунок студії Кельво")) && html.contains(QStringLiteral("<table")),
             qPrintable(html));
    // The HTML is loaded into a document again, because bold can be written in more than one way
    // and a search for one tag would depend on the spelling.
    QTextDocument stored;
    stored.setHtml(html);
    QTextCursor heading(&stored);
    // charFormat() describes the character before the cursor, so the cursor has to pass the first
    // letter for its weight to be read.
    heading.movePosition(QTextCursor::NextCharacter);
    QVERIFY(heading.charFormat().fontWeight() >= QFont::Bold);
    QCOMPARE(heading.block().text(), QStringLiteral("Рахунок студії Кельво"));

    // The dollar project has not been invoiced yet, and its title tells the second invoice from
    // the first one.
    const QString usd_title = repo->get_project(projects[2])->text("title");
    expect_dialog([&](QDialog& d) {
        auto* dialog = qobject_cast<DocumentCreateDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        show_dialog(*dialog);
        for (int i = 0; i < dialog->list->count(); ++i) {
            if (dialog->list->item(i)->text().contains(usd_title)) {
                click_cell(dialog->list, dialog->list->model()->index(i, 0));
                QTest::keyClick(dialog->list->viewport(), Qt::Key_Space);
            }
        }
        click(dialog, QStringLiteral("Згенерувати PDF"));
        return dialog->result();
    });
    QVERIFY(click(docs, QStringLiteral("Створити рахунок")));
    // Three documents by now: the first invoice, the act and this invoice.
    QCOMPARE(docs->table->rowCount(), 3);
    Row second;
    for (const Row& d : repo->list_client_documents(client_id)) {
        // Both invoices have the same type; the one whose file is not the first PDF is the new
        // one.
        if (d.text("doc_type").toUpper() == QStringLiteral("INVOICE") && d.text("file_path") != first_invoice_pdf)
            second = d;
    }
    QVERIFY(QFileInfo::exists(second.text("file_path")));
    const QString text = squeezed(pdf_text(second.text("file_path")));
    QVERIFY2(text.contains(QStringLiteral("Рахунок студії Кельво")), qPrintable(text));
    // The two cells stand side by side in one row, so their texts follow each other once the
    // blanks are squeezed.
    QVERIFY2(text.contains(QStringLiteral("Умови оплати Протягом п'яти днів")), qPrintable(text));
    QVERIFY2(text.contains(usd_title), qPrintable(text));
    QVERIFY2(!squeezed(pdf_text(first_invoice_pdf)).contains(QStringLiteral("Рахунок студії Кельво")),
             "the first invoice stays as it was made");
    // The heading is set in a bold face in the PDF.
    QProcess fonts;
    // The text of a PDF does not tell its weight, so the fonts used in it are listed with the
    // pdffonts tool. It has to be installed: if it cannot be started, the wait below fails.
    fonts.start(QStringLiteral("pdffonts"), {second.text("file_path")});
    QVERIFY(fonts.waitForFinished(20000));
    QVERIFY2(QString::fromUtf8(fonts.readAllStandardOutput()).contains(QStringLiteral("Bold")), "no bold face");
    shot(window.get(), QStringLiteral("12-second-invoice"));
}

// 8. The first actor: a payment, the engagements paid, a report for the
// period opened from the "Звіти" tab.
void TestStudioDay::actor_payments_and_report()
{
    go_to(QStringLiteral("Підрядники"));
    const int row = row_of(window->actors_page->table, 0, QStringLiteral("Олена Дорош"));
    QVERIFY(row >= 0);
    click_cell(window->actors_page->table, window->actors_page->table->model()->index(row, 0));
    auto* detail = panel<VoiceActorDetail>();
    QVERIFY(detail);
    QCOMPARE(detail->voice_actor_id, std::optional<qint64>(actor_a));

    choose_tab(detail->tabs, QStringLiteral("Оплати"));
    // Exactly the first actor's two fees, 3000 + 1500, so that everything can be settled and
    // nothing is left over.
    type_over(detail->payments_tab->amount_edit, QStringLiteral("4500"));
    QVERIFY(click(detail->payments_tab, QStringLiteral("Внести оплату")));
    QCOMPARE(detail->payments_tab->table->rowCount(), 1);

    choose_tab(detail->tabs, QStringLiteral("Проєкти"));
    MessageBox::clear_shown();
    QVERIFY(click(detail->projects_tab, QStringLiteral("Оплатити всі")));
    // The balance covers all the fees, so no box about a missing sum may appear, unlike in the
    // client's case.
    QVERIFY2(MessageBox::shown().isEmpty(), qPrintable(boxes_text()));
    for (qint64 id : {projects[0], projects[1]}) {
        for (const QVariant& e : repo->get_project(id)->value("actor_rows").toList()) {
            const QVariantMap m = e.toMap();
            const bool is_a = m.value("voice_actor_id").toLongLong() == actor_a;
            // For the first actor the paid sum has to equal the fee; for the second it stays 0,
            // although both work on the same projects.
            QCOMPARE(m.value("paid_to_actor").toDouble(), is_a ? m.value("fee").toDouble() : 0.0);
        }
    }
    const CurrencyMap actor_debt = repo->get_voice_actor_debt_map(actor_a);
    QCOMPARE(actor_debt.value(QStringLiteral("UAH")), 0.0);
    // The actors page beside the panel shows the debts as the store has them.
    QTableWidget* actors = window->actors_page->table;
    const QString debt_a = actors->item(row_of(actors, 0, QStringLiteral("Олена Дорош")), 3)->text();
    const QString debt_b = actors->item(row_of(actors, 0, QStringLiteral("Богдан Ярош")), 3)->text();
    // 4500 was the whole debt before the payment, so that figure must be gone from the row.
    QVERIFY2(!debt_a.contains(format_money(4500, QStringLiteral("UAH"))), qPrintable(debt_a));
    // Nothing was paid to the second actor, so 2000 + 1000 = 3000 is still owed.
    QCOMPARE(repo->get_voice_actor_debt_map(actor_b).value(QStringLiteral("UAH")), 3000.0);
    QVERIFY2(debt_b.contains(format_money(3000, QStringLiteral("UAH"))), qPrintable(debt_b));
    shot(window.get(), QStringLiteral("13-actor-paid"));

    choose_tab(detail->tabs, QStringLiteral("Звіти"));
    ReportHistoryTab* reports = detail->reports_tab;
    bool period_ends_today = false;
    expect_dialog([&](QDialog& d) {
        auto* dialog = qobject_cast<ReportDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        show_dialog(*dialog);
        // The period is this month; the projects are dated today.
        period_ends_today = dialog->date_to->date() == QDate::currentDate();
        click(dialog, QStringLiteral("Згенерувати"));
        return dialog->result();
    });
    QVERIFY(click(reports, QStringLiteral("Згенерувати звіт")));
    QVERIFY(period_ends_today);
    QCOMPARE(reports->table->rowCount(), 1);
    // Invoices and other documents were opened before, so the report is recognised as the one that
    // comes on top of this count.
    const int opened = int(Desktop::opened_files().size());
    QVERIFY(click_action(reports->table, reports->delegate,
                         reports->table->model()->index(0, ReportHistoryTab::ACTIONS_COLUMN), QStringLiteral("Відкрити звіт")));
    // The opening is waited for, as it need not have happened by the time the click returns.
    QTRY_COMPARE(int(Desktop::opened_files().size()), opened + 1);
    const QString report = Desktop::opened_files().last();
    const QString text = squeezed(pdf_text(report));
    QVERIFY2(text.contains(QStringLiteral("Олена Дорош")), qPrintable(text));
    QVERIFY2(text.contains(repo->get_project(projects[0])->text("title")), qPrintable(text));
    // The second actor shares both projects, yet a report for the first must not name them.
    QVERIFY2(!text.contains(QStringLiteral("Богдан Ярош")), qPrintable(text));
    shot(window.get(), QStringLiteral("14-actor-report"));
}
// 9. A backup with documents, a project changed after it, the backup
// restored: the window asks for a restart and touches nothing; a fresh window
// over the restored data shows the project as it was.
void TestStudioDay::backup_change_restore()
{
    const QString original_title = repo->get_project(projects[0])->text("title");
    // The backup's path is picked up inside the dialog and used twice: to see that the file
    // exists, and to find the same backup in the list when restoring.
    QString archive;
    expect_dialog([&](QDialog& d) {
        auto* dialog = qobject_cast<StudioSettingsDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        show_dialog(*dialog);
        choose_tab(dialog->tabs, QStringLiteral("Резервні копії"));
        // Clicked just when it is not ticked yet, since a click on a ticked box would leave the
        // documents out of the backup.
        if (!dialog->include_documents_box->isChecked())
            QTest::mouseClick(dialog->include_documents_box, Qt::LeftButton);
        click(dialog, QStringLiteral("Створити резервну копію"));
        // One backup is expected in the list. With any other number the path stays unset, and the
        // check for the file below fails.
        if (dialog->backups_list->rowCount() == 1)
            archive = dialog->backups_list->item(0, 0)->data(Qt::UserRole).toString();
        shot(dialog, QStringLiteral("15-settings-backup"));
        // The dialog is left with Cancel: the backup has been written by then and does not hang on
        // saving the settings.
        click(dialog, QStringLiteral("Скасувати"));
        return dialog->result();
    });
    QVERIFY(click(window.get(), QStringLiteral("Налаштування")));
    QVERIFY2(has_box(QStringLiteral("information"), QStringLiteral("Резервна копія")), qPrintable(boxes_text()));
    QVERIFY2(QFileInfo::exists(archive), qPrintable(archive));

    // The project changes after the backup.
    go_to(QStringLiteral("Проєкти"));
    // A limit of 1 is enough here, since the index found is what gets clicked. It lies in the
    // title column of the very model the table shows.
    const QModelIndexList found = window->projects_page->model->match(
        window->projects_page->model->index(0, ProjectsPage::COL_TITLE), Qt::DisplayRole, original_title, 1,
        Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    click_cell(window->projects_page->table, found.first());
    auto* detail = panel<ProjectDetail>();
    QVERIFY(detail);
    QCOMPARE(detail->title_edit->text(), original_title);
    type_over(detail->title_edit, QStringLiteral("Рекламний ролик «Літо»"));
    // Opening the list makes the panel write what was typed. That is why the store is compared at
    // once, with no waiting.
    go_to(QStringLiteral("Проєкти"));
    QCOMPARE(repo->get_project(projects[0])->text("title"), QStringLiteral("Рекламний ролик «Літо»"));

    MessageBox::clear_shown();
    expect_dialog([&](QDialog& d) {
        auto* dialog = qobject_cast<StudioSettingsDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        show_dialog(*dialog);
        choose_tab(dialog->tabs, QStringLiteral("Резервні копії"));
        for (int i = 0; i < dialog->backups_list->rowCount(); ++i) {
            // The backup is known by the path stored with its row and not by its position, so
            // further backups in the list would do no harm.
            if (dialog->backups_list->item(i, 0)->data(Qt::UserRole).toString() == archive)
                click_cell(dialog->backups_list, dialog->backups_list->model()->index(i, 0));
        }
        // The question whether to restore is asked during the press that follows, so the Yes has
        // to be ready before it.
        MessageBox::set_next_answer(QMessageBox::Yes);
        click(dialog, QStringLiteral("Відновити з резервної копії"));
        return dialog->result();
    });
    QVERIFY(click(window.get(), QStringLiteral("Налаштування")));
    QVERIFY2(has_box(QStringLiteral("question"), QStringLiteral("Відновлення")), qPrintable(boxes_text()));
    QVERIFY2(has_box(QStringLiteral("information"), QStringLiteral("Відновлення завершено")), qPrintable(boxes_text()));

    // The window says what to do and takes no more input.
    QVERIFY(window->database_restored());
    QVERIFY(window->restart_notice->isVisible());
    QCOMPARE(window->restart_notice->text(),
             QStringLiteral("Дані відновлено з резервної копії. Щоб працювати далі, перезапустіть програму."));
    QVERIFY(button(window.get(), QStringLiteral("Перезапустити")));
    // button() finds nothing that is hidden, so this shows that the settings can no longer be
    // reached, while the restart button has come up.
    QVERIFY(!button(window.get(), QStringLiteral("Налаштування")));
    QVERIFY(!window->pages->isEnabled());
    QVERIFY(window->right_panel->isHidden());
    // Along with the pages and the panel the navigation is shut off too. Nothing typed into the
    // old window can then reach the restored data.
    for (QPushButton* nav : window->nav_buttons)
        QVERIFY(!nav->isEnabled());
    shot(window.get(), QStringLiteral("16-restored"));
}

// 10. Closing: no archive after the restore; the fresh window writes one.
void TestStudioDay::closing_writes_the_archive()
{
    // The window of the step before is still open and in its restored state; the first half of
    // this step is about closing exactly that window.
    QVERIFY(window && window->database_restored());
    const QString db_path = studio->db_path();
    // Taken before closing, so that the comparison shows whether the old window writes anything
    // over the restored file on its way out.
    const QByteArray restored_db = read_file_bytes(db_path);
    // Lists the zip files in all folders below the studio's root, so the check does not depend on
    // where the program keeps its archives. It is run anew at each call.
    auto archives = [this] {
        QStringList found;
        QDirIterator it(studio->root(), {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };
    const QStringList before = archives();
    // close() is false if the window refuses to close. The two checks after it then have a window
    // that has really gone through its closing.
    QVERIFY(window->close());
    QCOMPARE(archives(), before);
    QCOMPARE(read_file_bytes(db_path), restored_db);
    // The old window and repository go before the connection is replaced, as both were built on
    // the old one.
    window.reset();
    repo.reset();

    // A fresh start over the restored data.
    studio->conn = ::connect(db_path);
    // The same preparation a freshly opened database gets, done before the repository and the
    // window read from it.
    init_db(*studio->conn);
    repo = std::make_unique<Repo>(*studio->conn);
    window = std::make_unique<MainWindow>(studio->conn, studio->paths);
    window->show();
    // Being on the screen is enough this time: from here on there are clicks but no typing, so the
    // window need not be the active one.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->header_title->text(), QStringLiteral("Студія Кельво"));
    ProjectsTableModel* model = window->projects_page->model;
    const QModelIndexList found = model->match(model->index(0, ProjectsPage::COL_TITLE), Qt::DisplayRole,
                                               QStringLiteral("Рекламний ролик «Весна»"), 1, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // Finding the old title is not enough: the one given after the backup must be gone, or the
    // restore would have mixed both states.
    QVERIFY(model->match(model->index(0, ProjectsPage::COL_TITLE), Qt::DisplayRole,
                         QStringLiteral("Рекламний ролик «Літо»"), 1, Qt::MatchExactly)
                .isEmpty());
    click_cell(window->projects_page->table, found.first());
    auto* detail = panel<ProjectDetail>();
    QVERIFY(detail);
    QCOMPARE(detail->title_edit->text(), QStringLiteral("Рекламний ролик «Весна»"));
    // The documents came back with the data.
    QVERIFY(QFileInfo::exists(first_invoice_pdf));
    shot(window.get(), QStringLiteral("17-fresh-window"));

    QVERIFY(window->close());
    const QStringList after = archives();
    // One archive more than before, no matter how many there were: this window has had no restore,
    // so its closing writes one.
    QCOMPARE(after.size(), before.size() + 1);
    // The program notes the path of its last automatic archive. It has to be among the files
    // found, which ties the note to a real file.
    const QString written = repo->get_app_setting(QString::fromLatin1(LAST_AUTO_BACKUP_KEY));
    QVERIFY2(after.contains(written), qPrintable(written));
}

void TestStudioDay::cleanupTestCase()
{
    // Printed in a passing run as well, so the log holds the boxes recorded since the list was
    // last cleared.
    qInfo().noquote() << "BOXES" << boxes_text();
    // The window goes first, then the repository, and the studio with its connection last.
    // Resetting a pointer that is still null does nothing, so this also works after a start that
    // failed halfway.
    window.reset();
    repo.reset();
    studio.reset();
    smtp.stop();
    // The entry is deleted while the test's own service name is still set. The other way round the
    // deletion would go to the entry under the normal name.
    credential_delete(SMTP_PASSWORD_KEY);
    set_credential_service_for_tests(QString());
    Desktop::reset();
    Desktop::set_test_mode(false);
    FileChooser::reset();
    MessageBox::reset();
    // qint64 is not the same type on every platform; the cast makes it fit the %lld of the format.
    qInfo("the walk took %lld ms", static_cast<long long>(clock.elapsed()));
}

// Makes the application object and runs the slots of the class. The moc output is included below
// because a class with Q_OBJECT that is defined in a .cpp file needs it in the same unit.
QTEST_MAIN(TestStudioDay)
#include "test_studio_day.moc"
