// The studio settings dialog on a real database and real archives, and the
// main window around it (settings button, the state after a restore).
//
// The case without any credential store runs in a child process whose D-Bus
// address points at nothing.
#include "core/backup/backup_service.h"
#include "core/backup/backup_settings.h"
#include "core/credential_store.h"
#include "core/store/repository.h"
#include "core/documents/studio_logo.h"
#include "support/builders.h"
#include "support/no_credential_store.h"
#include "support/smtp_fixture.h"
#include "support/temp_root.h"
#include "ui/dialogs/studio_settings_dialog.h"
#include "ui/desktop_seam.h"
#include "ui/file_chooser.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/restart.h"
#include "ui/single_instance.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalServer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <SQLiteCpp/Database.h>

#include <algorithm>

#include <zip.h>

namespace {

// Marks the child process. the_password_store_failure_is_told_after_saving puts the variable in
// the child's environment, and main reads it to choose which test class to run. main only asks
// whether it is set, so the value "1" carries no meaning.
const char* const CHILD_ENV = "KELVO_SETTINGS_NO_STORE_CHILD";

// Looks the combo box up by its object name, so "EUR" finds CurrencyStatus_EUR. The result is null
// when the dialog has no such row; choose_status checks for that, while the tests that call this
// directly count on the code being in the table.
QComboBox* status_box(StudioSettingsDialog& dialog, const QString& code)
{
    return dialog.findChild<QComboBox*>(QStringLiteral("CurrencyStatus_") + code);
}

// Sets a status the way the dialog holds it before saving. Nothing reaches the store until the
// save button is clicked. A failed check here marks the test as failed but returns only from this
// helper, so the calling test runs on.
void choose_status(StudioSettingsDialog& dialog, const QString& code, const QString& status)
{
    QComboBox* box = status_box(dialog, code);
    QVERIFY2(box, qPrintable(code));
    // The lookup goes by the entry's data, so callers pass stored codes such as "archived" and not
    // the Ukrainian label. findData gives -1 for a code the box does not offer.
    const int index = box->findData(status);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
}

// Reads a currency's status back through the repository and not from the dialog, so a test sees
// what was really saved. An unknown code gives a null string, which matches none of the statuses
// the tests expect.
QString stored_status(Repo& repo, const QString& code)
{
    for (const Row& row : repo.get_currencies()) {
        if (row.text("code") == code)
            return row.text("status");
    }
    return QString();
}

// The entry names of a ZIP archive.
QStringList zip_entries(const QString& path)
{
    // The list also stays empty when the archive cannot be opened, so a comparison with the
    // expected names fails then too and needs no separate error check.
    QStringList names;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        names.append(QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0)));
    // The archive was opened only for reading, so it is let go without writing anything. The names
    // were copied into QStrings before, because libzip's own name pointers end with the archive.
    zip_discard(archive);
    // Sorted so that the expected lists in the tests do not depend on the order in which the
    // entries were added to the archive.
    names.sort();
    return names;
}

// A ZIP archive with the given entries.
bool write_zip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    // Writes entry names exactly as given, including ones like "../../escaped.txt" that an
    // ordinary archive would not hold. Returns false if opening, adding or the final write fails.
    // ZIP_TRUNCATE empties a file that already exists at the path.
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    // libzip does not copy the buffers: with the last argument 0 it neither copies nor frees them,
    // and it reads them only in zip_close. This list keeps the bytes alive until then. Growing the
    // list moves the QByteArray handles but not the data they point to, so earlier pointers stay
    // valid.
    QList<QByteArray> keep;
    for (const auto& [name, bytes] : entries) {
        keep.append(bytes);
        zip_source_t* source = zip_source_buffer(archive, keep.last().constData(), zip_uint64_t(bytes.size()), 0);
        // zip_file_add returns the new entry's index, or -1 on failure, hence the test for a
        // negative number. Discarding the archive drops the entries added so far, and no file is
        // written.
        if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(archive);
            return false;
        }
    }
    // The file is written here and not while entries are added, so a full disk or a bad path can
    // still show up as a failure at this point.
    return zip_close(archive) == 0;
}

// Makes a plain picture whose format follows the file suffix. Returns the path so that a test can
// make and use the image in one line, or a null string when it could not be saved.
QString make_image(const QString& path, int w = 64, int h = 32)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image.save(path) ? path : QString();
}

// Kind and title must match exactly, the text only at its start. That lets a test check a message
// whose end varies, such as a path or an error text from the system. The search covers the boxes
// recorded since the last reset or clear_shown.
bool has_box(const QString& kind, const QString& title, const QString& text_start)
{
    for (const MessageBox::Shown& box : MessageBox::shown()) {
        if (box.kind == kind && box.title == title && box.text.startsWith(text_start))
            return true;
    }
    return false;
}

// Gives every recorded box on a line of its own as the failure message of a QVERIFY2, so that a
// failed check shows which error the dialog reported instead.
QString shown_list()
{
    QStringList lines;
    for (const MessageBox::Shown& box : MessageBox::shown())
        lines.append(box.kind + " | " + box.title + " | " + box.text);
    return lines.join("\n");
}

// Many tests use this number as the sign of which data is live: a client is added after an archive
// is made, so 2 means the data was left alone and 1 means the archive was restored.
int count_clients(Repo& repo) { return int(repo.list_clients().size()); }

// Records how far each progress dialog of long work had come when it closed.
class ProgressWatcher : public QObject {
public:
    // A filter on the application object sees the events of every object in the main thread. This
    // is needed because the progress dialog is made inside the call under test, where the test has
    // no pointer to it.
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }
    QList<QPair<int, int>> closed; // value, maximum

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The values are read while the dialog is being hidden, the last moment at which it surely
        // still exists. Other widgets that hide are left out by the object name, and the cast
        // guards against a different type with the same name.
        if (event->type() == QEvent::Hide && watched->objectName() == "BusyProgress") {
            if (auto* dialog = qobject_cast<QProgressDialog*>(watched))
                closed.append({dialog->value(), dialog->maximum()});
        }
        // Returning false lets the event go on to its receiver, so watching does not change how
        // the dialog behaves.
        return false;
    }
};

// Works the settings dialog that the window opens, once it is shown (its
// construction may run the credential store's own event loop first). When
// the action leaves the dialog open, the dialog is cancelled so that the test
// never hangs.
class DialogDriver : public QObject {
public:
    // Must exist before the click that opens the dialog. That click returns only when the modal
    // dialog has closed, so the test cannot work the dialog after it; the action has to run from
    // inside the dialog's own event loop.
    explicit DialogDriver(std::function<void(StudioSettingsDialog&)> action) : action_(std::move(action))
    {
        qApp->installEventFilter(this);
    }
    ~DialogDriver() override { qApp->removeEventFilter(this); }
    // Set when the first settings dialog is shown, and it also keeps later show events from
    // starting the action again. A test can read it afterwards to make sure that its action had a
    // dialog to work on.
    bool ran = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !ran) {
            if (auto* dialog = qobject_cast<StudioSettingsDialog*>(watched)) {
                ran = true;
                // The action runs later than this event, and the dialog could be gone by then. The
                // QPointer turns null when the dialog is destroyed, which the timer checks before
                // and again after the action.
                QPointer<StudioSettingsDialog> guarded(dialog);
                // A zero timer puts the action off until control is back in the event loop, so it
                // does not run in the middle of showing the dialog. Passing this as the context
                // drops the call if the driver is destroyed first.
                QTimer::singleShot(0, this, [this, guarded] {
                    if (!guarded)
                        return;
                    action_(*guarded);
                    // The action often closes the dialog itself by saving or restoring, so both
                    // its existence and its visibility are checked before it is cancelled.
                    if (guarded && guarded->isVisible())
                        guarded->reject();
                });
            }
        }
        return false;
    }

private:
    std::function<void(StudioSettingsDialog&)> action_;
};

} // namespace

// QtTest runs the slots in the order of their declaration, with init and cleanup around each test
// and each data row. Every test makes its own TempStudio, but the recorded message boxes, the
// queued chooser answers, the desktop seam and the credential store are shared by the whole
// process and must be reset between tests.
class TestStudioSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The process id in the name keeps two runs at the same time from reading or deleting each
        // other's passwords. It has to be set before the first test touches the credential store.
        set_credential_service_for_tests(
            QStringLiteral("kelvo-test-settings-dialog-%1").arg(QCoreApplication::applicationPid()));
        // From here on message boxes and file choosers are recorded and answered from values the
        // tests set in advance. A real one would wait for a user and block the run.
        MessageBox::set_test_mode(true);
        FileChooser::set_test_mode(true);
    }

    void init()
    {
        // Several tests expect exactly one recorded box or none at all, so whatever the test
        // before left behind has to go first. Unused answers are dropped in the same way.
        MessageBox::reset();
        FileChooser::reset();
        // The window's tests run the settings dialog for real: the desktop
        // seam is in test mode only where a test puts it there.
        Desktop::set_test_mode(false);
        Desktop::reset();
    }

    void cleanup()
    {
        // Runs after each test, also a failed one, so a saved SMTP password does not show up in
        // the next dialog. Without a session bus address the store is not touched. The backup
        // password is not covered here: tests that write it delete it themselves.
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            credential_delete(SMTP_PASSWORD_KEY);
    }

    // Checks the dialog as it stands right after construction, without showing it. The null second
    // argument means that there is no backup service, which the last part of the test relies on.
    void builds_six_tabs_and_loads_the_stored_values()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        repo.save_studio_branding("Студія Кельво", "");
        repo.update_studio_profile("ТОВ «Кельво»\nЄДРПОУ 12345678");
        repo.set_email_template("client_act", "Акт {doc_number}");
        // The stored list names only two of the currencies and gives one of them a status that
        // does not exist. The checks below expect all thirteen rows anyway, so the table follows
        // the catalog and the stored list only supplies statuses.
        repo.set_app_setting("currencies_config", R"([{"code":"CAD","status":"active"},{"code":"USD","status":"odd"}])");

        StudioSettingsDialog dialog(repo, nullptr);
        QCOMPARE(dialog.windowTitle(), QString("Налаштування студії"));
        QCOMPARE(dialog.size(), QSize(760, 560));
        const QStringList titles = {"Лого та назва", "Реквізити", "SMTP / Email", "Шаблони листів", "Валюти",
                                    "Резервні копії"};
        QCOMPARE(dialog.tabs->count(), titles.size());
        for (int i = 0; i < titles.size(); ++i)
            QCOMPARE(dialog.tabs->tabText(i), titles[i]);
        QCOMPARE(dialog.tabs->currentIndex(), 0);
        QCOMPARE(dialog.save_button->text(), QString("Зберегти"));
        QCOMPARE(dialog.save_button->objectName(), QString("Primary"));
        QCOMPARE(dialog.cancel_button->text(), QString("Скасувати"));

        QCOMPARE(dialog.title_edit->text(), QString("Студія Кельво"));
        QCOMPARE(dialog.logo_path_edit->text(), QString(""));
        QCOMPARE(dialog.logo_preview->text(), QString("Лого"));
        QCOMPARE(dialog.requisites_edit->toPlainText(), QString("ТОВ «Кельво»\nЄДРПОУ 12345678"));
        // No SMTP settings were stored, so 587 is the default port, while the host has no default
        // and stays empty.
        QCOMPARE(dialog.smtp_port_edit->text(), QString("587"));
        QCOMPARE(dialog.smtp_host_edit->text(), QString(""));
        QCOMPARE(dialog.template_edits.value("client_act")->toPlainText(), QString("Акт {doc_number}"));
        // This template was not set above, so the field has to show the repository's built-in
        // text. Comparing with the repository instead of a literal keeps the test valid when that
        // wording changes.
        QCOMPARE(dialog.template_edits.value("client_invoice")->toPlainText(),
                 repo.get_email_template("client_invoice"));
        // The reminder's letter is edited beside the others.
        QVERIFY(StudioSettingsDialog::TEMPLATE_KEYS.contains("client_reminder"));
        auto* template_tabs = dialog.findChild<QTabWidget*>("TemplateTabs");
        QVERIFY(template_tabs);
        QCOMPARE(template_tabs->tabText(template_tabs->count() - 1), QString("Нагадування замовнику"));
        QVERIFY(dialog.template_edits.value("client_reminder"));

        // Thirteen rows in catalog order; a status outside the three shows the first entry.
        QCOMPARE(dialog.currencies_table->rowCount(), 13);
        QCOMPARE(dialog.currencies_table->item(0, 0)->text(), QString("UAH"));
        QCOMPARE(dialog.currencies_table->item(0, 1)->text(), QString("грн"));
        QCOMPARE(dialog.currencies_table->item(0, 2)->text(), QString("Українська гривня"));
        QCOMPARE(status_box(dialog, "UAH")->currentText(), QString("Активна"));
        QCOMPARE(status_box(dialog, "CAD")->currentText(), QString("Активна"));
        // GBP is missing from the stored list and falls back to disabled, while UAH, equally
        // missing, falls back to active. The default therefore depends on the currency.
        QCOMPARE(status_box(dialog, "GBP")->currentText(), QString("Вимкнена"));
        QCOMPARE(status_box(dialog, "USD")->currentIndex(), 0);

        // Without a backup service the backup tab is inert.
        QCOMPARE(dialog.backup_dir_label->text(), QString("—"));
        for (QPushButton* b : {dialog.choose_dir_button, dialog.create_backup_button, dialog.export_button,
                               dialog.restore_button, dialog.open_dir_button})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        QVERIFY(dialog.include_documents_box->isChecked());
        QVERIFY(dialog.include_media_box->isChecked());
    }

    // Each kind of field has its own rule for blanks: single-line SMTP fields and the requisites
    // are trimmed at both ends, letter templates only at the end, and the password not at all.
    void saving_trims_what_the_store_expects()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        // A title other than the default is stored first. Otherwise the check further down could
        // not tell a blank title replaced by the default from a blank title that was ignored.
        repo.save_studio_branding("Стара назва", "");
        {
            // The block destroys this dialog before the checks, so the second dialog below can get
            // its values only from the store.
            StudioSettingsDialog dialog(repo, nullptr);
            dialog.title_edit->setText("   ");
            dialog.requisites_edit->setPlainText("\n  ФОП Коваль  \n\n");
            dialog.smtp_host_edit->setText("  smtp.kelvo.example  ");
            dialog.smtp_port_edit->setText(" 465 ");
            dialog.smtp_username_edit->setText(" studio ");
            dialog.smtp_password_edit->setText("  pass word  ");
            dialog.smtp_sender_name_edit->setText(" Кельво ");
            dialog.smtp_sender_email_edit->setText(" office@kelvo.example ");
            dialog.template_edits.value("actor_report")->setPlainText("  Звіт {doc_number}  \n\n \t");
            dialog.template_edits.value("client_reminder")->setPlainText("Нагадуємо про оплату.\n\n");
            dialog.save_button->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        // Three blanks count as no title, and the default name is stored in place of "Стара
        // назва".
        QCOMPARE(repo.get_studio_branding().value("studio_title"), QString("Kelvo Studio Manager"));
        QCOMPARE(repo.get_studio_profile().text("supplier_requisites_text"), QString("ФОП Коваль"));
        const QMap<QString, QString> smtp = repo.get_email_settings();
        QCOMPARE(smtp.value("smtp_host"), QString("smtp.kelvo.example"));
        QCOMPARE(smtp.value("smtp_port"), QString("465"));
        QCOMPARE(smtp.value("smtp_username"), QString("studio"));
        // Blanks may be part of a password, so it has to come back exactly as typed, two at the
        // front and two at the end.
        QCOMPARE(smtp.value("smtp_password"), QString("  pass word  "));
        QCOMPARE(smtp.value("smtp_sender_name"), QString("Кельво"));
        QCOMPARE(smtp.value("smtp_sender_email"), QString("office@kelvo.example"));
        // The two leading blanks stay, as they may be a wanted indent. The trailing blanks, line
        // breaks and tab go, so "  Звіт {doc_number}  \n\n \t" becomes "  Звіт {doc_number}".
        QCOMPARE(repo.get_email_template("actor_report"), QString("  Звіт {doc_number}"));
        QCOMPARE(repo.get_email_template("client_reminder"), QString("Нагадуємо про оплату."));
        // No currency was in use and none was disabled by hand: no box.
        QVERIFY2(MessageBox::shown().isEmpty() || !has_box("information", "Валюти", ""), qPrintable(shown_list()));

        StudioSettingsDialog again(repo, nullptr);
        QCOMPARE(again.title_edit->text(), QString("Kelvo Studio Manager"));
        QCOMPARE(again.smtp_password_edit->text(), QString("  pass word  "));
    }

    // Changes one text field and one currency status, as the two are saved to different places,
    // and expects both to keep their defaults.
    void cancel_writes_nothing()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        StudioSettingsDialog dialog(repo, nullptr);
        dialog.title_edit->setText("Не збережеться");
        choose_status(dialog, "EUR", "archived");
        dialog.cancel_button->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(repo.get_studio_branding().value("studio_title"), QString("Kelvo Studio Manager"));
        QCOMPARE(stored_status(repo, "EUR"), QString("active"));
    }

    // For each row, "stored" is the status found after asking for "disabled", and "box" says
    // whether the user is told about a change. A currency in use is archived with a message; an
    // unused one is disabled silently.
    void disabling_currencies_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("in_use");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("box");
        QTest::newRow("UAH used by a project") << "UAH" << true << "archived" << true;
        QTest::newRow("EUR used by a project") << "EUR" << true << "archived" << true;
        QTest::newRow("USD unused") << "USD" << false << "disabled" << false;
    }

    void disabling_currencies()
    {
        QFETCH(QString, code);
        QFETCH(bool, in_use);
        QFETCH(QString, stored);
        QFETCH(bool, box);
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 client = repo.create_client({.display_name = "ТОВ Клієнт"});
        // One project in the currency is enough to count as use. Its own status or payments play
        // no part in this test.
        if (in_use)
            repo.create_project({.client_id = client, .title = "Реклама", .created_date = "01.03.2025",
                                 .currency = code, .total_amount = 1500});

        StudioSettingsDialog dialog(repo, nullptr);
        choose_status(dialog, code, "disabled");
        choose_status(dialog, "GBP", "disabled"); // default already, never in use: silent
        dialog.save_button->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(stored_status(repo, code), stored);
        QCOMPARE(stored_status(repo, "GBP"), QString("disabled"));
        // The list at the end must hold only the code of this row. GBP is set to disabled in the
        // same save, so it would show up here if unused currencies were listed as well.
        const QString text = "Валюти, які вже використовуються в проєктах, оплатах або документах, не можуть бути "
                             "повністю вимкнені. Для них автоматично встановлено статус «Архівна»:\n"
                             + code;
        // Looks only at boxes with this title, as saving may also report on other matters, such as
        // the password store. The flag is compared with the expected value at the end, so both a
        // missing box and an unwanted one fail the test.
        bool seen = false;
        for (const MessageBox::Shown& shown : MessageBox::shown()) {
            if (shown.title == "Валюти") {
                QCOMPARE(shown.kind, QString("information"));
                QCOMPARE(shown.text, text);
                seen = true;
            }
        }
        QCOMPARE(seen, box);
    }

    // Projects are created and statuses chosen in the order USD, UAH, EUR, and the catalog starts
    // with UAH. The expected "EUR, UAH, USD" therefore matches neither order and can only come
    // from sorting.
    void used_codes_are_listed_in_ascending_order()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        const qint64 client = repo.create_client({.display_name = "ТОВ Клієнт"});
        for (const char* code : {"USD", "UAH", "EUR"})
            repo.create_project({.client_id = client, .title = code, .created_date = "01.03.2025",
                                 .currency = code, .total_amount = 10});
        StudioSettingsDialog dialog(repo, nullptr);
        for (const char* code : {"USD", "UAH", "EUR"})
            choose_status(dialog, code, "disabled");
        dialog.save_button->click();
        QVERIFY(has_box("information", "Валюти", "Валюти, які вже"));
        // Checks the end of the text, so a further code after USD would fail too. It also needs
        // the currency message to be the last box of the save.
        QVERIFY(MessageBox::shown().last().text.endsWith("«Архівна»:\nEUR, UAH, USD"));
    }

    void the_logo_is_kept_in_the_data_folder()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        QTemporaryDir elsewhere;
        // The name holds a blank and Cyrillic letters, so the path also has to survive the
        // chooser, the copy and the database unchanged. The 2:1 shape makes a stretched preview
        // easy to notice.
        const QString original = make_image(elsewhere.filePath("мій логотип.png"), 200, 100);
        QVERIFY(!original.isEmpty());

        StudioSettingsDialog dialog(repo, nullptr);
        FileChooser::set_next_path(original);
        dialog.logo_load_button->click();
        QCOMPARE(FileChooser::asked().last().title, QString("Оберіть лого"));
        QCOMPARE(FileChooser::asked().last().filter, QString("Images (*.png *.jpg *.jpeg *.webp *.bmp)"));
        QCOMPARE(dialog.logo_path_edit->text(), original);
        const QPixmap preview = dialog.logo_preview->pixmap();
        // The picture is fitted into 88 by 88 with its shape kept: 200 x 100 scaled by 0.44 gives
        // 88 x 44. The label around it stays at 96 x 96.
        QCOMPARE(preview.size(), QSize(88, 44));
        QCOMPARE(dialog.logo_preview->size(), QSize(96, 96));
        // Nothing is copied before "Зберегти".
        QVERIFY(QDir(studio_logo_dir()).entryList(QDir::Files).isEmpty());
        dialog.save_button->click();

        const QString stored = repo.get_studio_branding().value("studio_logo_path");
        // After saving, the database holds the path of the copy and not the path the user chose.
        QCOMPARE(QFileInfo(stored).absolutePath(), QFileInfo(studio_logo_dir()).absoluteFilePath());
        QVERIFY(stored.startsWith(studio.paths.value("media")));
        // Equal bytes show that the file is copied as it is and not decoded and saved again as a
        // new image.
        QCOMPARE(read_file_bytes(stored), read_file_bytes(original));
        // With the original gone, the preview of the next dialog can only come from the copy in
        // the data folder.
        QVERIFY(QFile::remove(original));

        // The copy survives the original; picking another logo replaces the copy.
        StudioSettingsDialog again(repo, nullptr);
        QCOMPARE(again.logo_path_edit->text(), stored);
        QVERIFY(!again.logo_preview->pixmap().isNull());
        const QString second = make_image(elsewhere.filePath("second.png"), 40, 40);
        FileChooser::set_next_path(second);
        again.logo_load_button->click();
        again.save_button->click();
        const QString replaced = repo.get_studio_branding().value("studio_logo_path");
        // The new logo gets another path than the old one, so a path read earlier never silently
        // shows a different picture. The count below shows that the old copy was removed and not
        // left beside it.
        QVERIFY(replaced != stored);
        QVERIFY(QFileInfo::exists(replaced));
        QCOMPARE(QDir(studio_logo_dir()).entryList(QDir::Files).size(), 1);
    }

    // The file has an image suffix but holds text, so it is the content that decides whether there
    // is a preview.
    void a_logo_that_is_no_image_or_is_cleared_shows_the_placeholder()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        QTemporaryDir elsewhere;
        const QString not_image = elsewhere.filePath("logo.png");
        write_file_bytes(not_image, "this is not a picture");

        StudioSettingsDialog dialog(repo, nullptr);
        FileChooser::set_next_path(not_image);
        dialog.logo_load_button->click();
        QCOMPARE(dialog.logo_preview->text(), QString("Лого"));
        QVERIFY(dialog.logo_preview->pixmap().isNull());
        dialog.save_button->click();
        // A file that cannot be read as an image is not copied. Its original path is stored
        // instead, which is why the next dialog still shows that path.
        QCOMPARE(repo.get_studio_branding().value("studio_logo_path"), not_image);
        // Both states are fine: the logo folder may not have been made at all, or it may exist
        // without files.
        QVERIFY(!QDir(studio_logo_dir()).exists() || QDir(studio_logo_dir()).entryList(QDir::Files).isEmpty());

        // A cancelled chooser changes nothing; "Очистити" empties the path.
        StudioSettingsDialog again(repo, nullptr);
        // A null path stands for a chooser closed without a choice.
        FileChooser::set_next_path(QString());
        again.logo_load_button->click();
        QCOMPARE(again.logo_path_edit->text(), not_image);
        again.logo_clear_button->click();
        QCOMPARE(again.logo_path_edit->text(), QString(""));
        QCOMPARE(again.logo_preview->text(), QString("Лого"));
        again.save_button->click();
        QCOMPARE(repo.get_studio_branding().value("studio_logo_path"), QString(""));
    }

    // Each row names a line edit by its object name, gives a value for it and the exact message
    // expected. The ports 0 and 65536 lie just outside the allowed range of 1 to 65535.
    void bad_smtp_fields_are_refused_before_saving_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("port letters") << "SmtpPortEdit" << "smtp" << "SMTP порт має бути числом від 1 до 65535.";
        QTest::newRow("port zero") << "SmtpPortEdit" << "0" << "SMTP порт має бути числом від 1 до 65535.";
        QTest::newRow("port too big") << "SmtpPortEdit" << "65536" << "SMTP порт має бути числом від 1 до 65535.";
        QTest::newRow("host with blank") << "SmtpHostEdit" << "smtp kelvo.example"
                                         << "SMTP сервер не може містити пробілів чи розривів рядка.";
        // Line breaks end commands and headers in SMTP, so a value that holds one would add a line
        // of its own to the conversation or the letter. That is why these fields are refused and
        // not quietly shortened.
        QTest::newRow("host with line break") << "SmtpHostEdit" << "smtp.example\r\nRCPT TO:<x@y>"
                                              << "SMTP сервер не може містити пробілів чи розривів рядка.";
        QTest::newRow("sender with blank") << "SmtpSenderEmailEdit" << "office @kelvo.example"
                                           << "Email відправника не може містити пробілів чи розривів рядка.";
        QTest::newRow("sender name with line break") << "SmtpSenderNameEdit" << "Кельво\nBcc: x@y"
                                                     << "Ім'я відправника не може містити розривів рядка.";
    }

    // Shows that the SMTP fields are checked before the first write: the title changed here
    // belongs to an earlier tab and still must not be stored when a later field is bad.
    void bad_smtp_fields_are_refused_before_saving()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        TempStudio studio;
        Repo repo(*studio.conn);
        StudioSettingsDialog dialog(repo, nullptr);
        dialog.title_edit->setText("Нова назва");
        auto* edit = dialog.findChild<QLineEdit*>(field);
        QVERIFY(edit);
        edit->setText(value);
        // Makes sure that the line edit kept the value, line breaks included. If it had altered
        // the text, the test would check something other than what the row describes.
        QCOMPARE(edit->text(), value);
        dialog.save_button->click();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().kind, QString("warning"));
        QCOMPARE(MessageBox::shown().first().title, QString("SMTP / Email"));
        QCOMPARE(MessageBox::shown().first().text, message);
        // The dialog stays open and moves to the SMTP tab, the third one, so that the user sees
        // the field the message is about.
        QCOMPARE(dialog.tabs->currentIndex(), 2);
        QVERIFY(dialog.result() != QDialog::Accepted);
        // Nothing was written, not even the fields before it.
        QCOMPARE(repo.get_studio_branding().value("studio_title"), QString("Kelvo Studio Manager"));
    }

    void backups_are_made_listed_and_exported()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        BackupService service(studio.conn, studio.paths);
        // One file in each folder, so that the archive's list of entries shows both what is packed
        // and under which folder name.
        write_file_bytes(QDir(studio.paths.value("docs")).filePath("act.pdf"), "%PDF-1.4 act");
        write_file_bytes(QDir(studio.paths.value("media")).filePath("voice_actors/a.png"), "png");

        StudioSettingsDialog dialog(repo, &service);
        QCOMPARE(dialog.backup_dir_label->text(), service.get_backup_dir());
        QCOMPARE(dialog.backups_list->rowCount(), 0);

        // Installed only now, just before the first backup, so the number of closed progress
        // dialogs below belongs to that click.
        ProgressWatcher watcher;
        dialog.create_backup_button->click();
        // The work showed a progress bar that ran to its end, and the cursor is back.
        QCOMPARE(watcher.closed.size(), 1);
        QCOMPARE(watcher.closed.first(), qMakePair(1000, 1000));
        // Long work puts a waiting cursor over the whole application. A null override cursor shows
        // that each one set was taken off again.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(dialog.backups_list->rowCount(), 1);
        // The row keeps the archive's full path as data of its first cell. The table can thus show
        // a short date while the path stays available for later use.
        const QString full = dialog.backups_list->item(0, 0)->data(Qt::UserRole).toString();
        QCOMPARE(dialog.backups_list->item(0, 0)->toolTip(), full);
        // Date, kind, size and the verified mark of the archive.
        QCOMPARE(dialog.backups_list->item(0, 1)->text(), QString("вручну"));
        QVERIFY(dialog.backups_list->item(0, 2)->text().endsWith(" КБ"));
        QVERIFY(dialog.backups_list->item(0, 3)->text().startsWith("✓ так"));
        QVERIFY(has_box("information", "Резервна копія", "Резервну копію створено:\n" + full));
        QCOMPARE(zip_entries(full), QStringList({"db/app.sqlite", "docs/act.pdf", "kelvo_manifest.json",
                                                 "media/voice_actors/a.png"}));

        QTest::qWait(1100); // the next archive's name carries the next second
        dialog.include_documents_box->setChecked(false);
        dialog.include_media_box->setChecked(false);
        dialog.create_backup_button->click();
        QCOMPARE(dialog.backups_list->rowCount(), 2);
        const QString lean = dialog.backups_list->item(0, 0)->data(Qt::UserRole).toString();
        // The paths differ only in the time within the file name, so comparing them as text also
        // compares their age.
        QVERIFY(lean > full); // newest first
        // With both boxes off, the documents and media are left out, but the database and the
        // manifest are still packed.
        QCOMPARE(zip_entries(lean), QStringList({"db/app.sqlite", "kelvo_manifest.json"}));

        // Export: the proposal is in data/backups, the file is a database.
        const QString target = QDir(studio.root()).filePath("export/база.sqlite");
        FileChooser::set_next_path(target);
        dialog.export_button->click();
        const FileChooser::Asked asked = FileChooser::asked().last();
        QCOMPARE(asked.kind, QString("save"));
        QCOMPARE(asked.title, QString("Експорт бази даних"));
        // The chooser opens with a ready name in the data's own backup folder, although the test
        // then picks a different place.
        QCOMPARE(asked.dir, QDir(studio.paths.value("backups")).filePath("kelvo_database_export.sqlite"));
        QCOMPARE(asked.filter, QString("SQLite база (*.sqlite *.db);;Усі файли (*)"));
        QVERIFY(has_box("information", "Експорт бази", "Базу даних експортовано:\n"));
        // Every SQLite 3 database file begins with this text, so the check tells a real database
        // from an empty or half-written file without opening it.
        QVERIFY(read_file_bytes(target).startsWith("SQLite format 3"));

        // Only now does the desktop seam record instead of opening a real file manager. If a check
        // fails before it is switched off again below, init does so for the next test.
        Desktop::set_test_mode(true);
        dialog.open_dir_button->click();
        QCOMPARE(Desktop::opened_files(), QStringList{service.get_backup_dir()});
        Desktop::set_test_mode(false);
        QVERIFY2(!has_box("critical", "Резервна копія", "") && !has_box("critical", "Експорт бази", ""),
                 qPrintable(shown_list()));
    }

    // Chooses the database file that is open right now as the export target. The export has to end
    // with an error message, with the client still readable and the file at its old size.
    void export_never_writes_over_the_live_database()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        repo.create_client({.display_name = "Лишиться"});
        BackupService service(studio.conn, studio.paths);
        StudioSettingsDialog dialog(repo, &service);
        const QByteArray before = read_file_bytes(studio.db_path());
        FileChooser::set_next_path(studio.db_path());
        dialog.export_button->click();
        QVERIFY2(has_box("critical", "Експорт бази", "Не вдалося експортувати базу:\n"), qPrintable(shown_list()));
        QCOMPARE(count_clients(repo), 1);
        QCOMPARE(read_file_bytes(studio.db_path()).size(), before.size());
    }

    void a_backup_folder_that_cannot_be_made_changes_nothing()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        BackupService service(studio.conn, studio.paths);
        const QString before = service.get_backup_dir();
        // A plain file stands where a folder would be needed. No folder can be created below a
        // file, so this fails on every system and does not depend on permissions.
        const QString blocker = QDir(studio.root()).filePath("a-file");
        write_file_bytes(blocker, "x");

        StudioSettingsDialog dialog(repo, &service);
        FileChooser::set_next_path(blocker + "/backups");
        dialog.choose_dir_button->click();
        QCOMPARE(FileChooser::asked().last().title, QString("Оберіть папку для резервних копій"));
        QCOMPARE(FileChooser::asked().last().dir, before);
        QVERIFY2(has_box("critical", "Резервна копія", "Не вдалося змінити папку резервних копій:\n"),
                 qPrintable(shown_list()));
        // The service and the label must agree after the failure. A label showing the refused
        // folder would tell the user that backups go where they do not.
        QCOMPARE(service.get_backup_dir(), before);
        QCOMPARE(dialog.backup_dir_label->text(), before);

        // A folder that can be made becomes the backup folder at once.
        const QString fresh = QDir(studio.root()).filePath("archives/new");
        FileChooser::set_next_path(fresh);
        dialog.choose_dir_button->click();
        // Nothing was saved in between: the choice of folder takes effect when the chooser
        // returns, not with the save button.
        QCOMPARE(service.get_backup_dir(), fresh);
        QCOMPARE(dialog.backup_dir_label->text(), fresh);
    }

    void restoring_through_the_dialog_replaces_the_data()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        BackupService service(studio.conn, studio.paths);
        // The data up to the archive is one client, two projects and one actor. The second client
        // comes after it, so the live data and the archive can be told apart by their counts.
        const qint64 before = repo.create_client({.display_name = "До копії"});
        for (const char* title : {"Ролик", "Серіал"})
            project(repo, before, {.title = title});
        actor(repo, "Голос");
        const QString archive = service.create_backup();
        repo.create_client({.display_name = "Після копії"});

        StudioSettingsDialog dialog(repo, &service);
        // The archive was made through the service before the dialog was built, so the list is
        // already filled during construction.
        QCOMPARE(dialog.backups_list->rowCount(), 1);

        // "No" leaves everything as it was.
        dialog.backups_list->selectRow(0);
        MessageBox::set_next_answer(QMessageBox::No);
        dialog.restore_button->click();
        QVERIFY(!service.restored());
        QCOMPARE(count_clients(repo), 2);
        QCOMPARE(MessageBox::shown().last().kind, QString("question"));
        QCOMPARE(MessageBox::shown().last().title, QString("Відновлення"));
        // Before the question: what the archive holds, as it recorded itself.
        const QString asked = MessageBox::shown().last().text;
        const QStringList lines = asked.split('\n');
        QCOMPARE(lines.value(0), "Резервна копія: " + QFileInfo(archive).fileName());
        QVERIFY2(lines.value(1).startsWith("Створено: " + QDate::currentDate().toString("dd.MM.yyyy")), qPrintable(asked));
        QVERIFY2(lines.value(1).contains(" програмою версії "), qPrintable(asked));
        // The numbers come from the archive: it says one client, although the live database holds
        // two at this moment.
        QCOMPARE(lines.value(2), QString("Замовників: 1, проєктів: 2, підрядників: 1, документів: 0"));
        QVERIFY2(lines.value(3).contains("перевірена після створення"), qPrintable(asked));
        QVERIFY(asked.endsWith("Програма відновить дані з резервної копії. Після відновлення програму потрібно буде "
                               "закрити й запустити знову. Продовжити?"));

        // The answer is queued before the click, as the question is asked and answered within it.
        MessageBox::set_next_answer(QMessageBox::Yes);
        dialog.restore_button->click();
        QVERIFY2(service.restored(), qPrintable(shown_list()));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(has_box("information", "Відновлення завершено", "Дані відновлено. Програму потрібно запустити знову."));

        // The restore replaced the database file, so the result is read over a new connection and
        // not through the earlier repository. The leading :: is needed because inside a QObject
        // class a plain connect would mean QObject::connect.
        ConnectionPtr reopened = ::connect(studio.db_path());
        Repo fresh(*reopened);
        QCOMPARE(count_clients(fresh), 1);
        QCOMPARE(fresh.list_clients().first().text("display_name"), QString("До копії"));
        Q_UNUSED(archive);
    }

    void an_encrypted_archive_asks_for_its_password()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        BackupService service(studio.conn, studio.paths);
        repo.create_client({.display_name = "До копії"});
        service.set_archive_password("сховане слово");
        const QString archive = service.create_backup();
        // The password is taken away from both the service and the credential store. If either
        // still had it, the restore could open the archive without asking, and the prompt would
        // not be tested.
        service.set_archive_password(QString());
        QVERIFY(credential_delete(BACKUP_PASSWORD_KEY).stored);
        repo.create_client({.display_name = "Після копії"});

        StudioSettingsDialog dialog(repo, &service);
        QCOMPARE(dialog.backups_list->rowCount(), 1);
        QVERIFY(dialog.backups_list->item(0, 3)->text().contains("зашифр."));
        dialog.backups_list->selectRow(0);

        // Cancelled: nothing asked further, nothing changed.
        MessageBox::set_next_password(std::nullopt);
        dialog.restore_button->click();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().last().kind, QString("password"));
        // A wrong one: told so, and nothing changed.
        MessageBox::set_next_password(QString("не те"));
        dialog.restore_button->click();
        QVERIFY(has_box("critical", "Відновлення", "Неправильний пароль резервної копії. Дані не змінено."));
        QVERIFY(!service.restored());
        QCOMPARE(count_clients(repo), 2);
        // The password is tested before the user is asked to confirm, so a wrong one ends the
        // attempt without a question about replacing the data.
        QVERIFY(std::none_of(MessageBox::shown().begin(), MessageBox::shown().end(),
                             [](const MessageBox::Shown& box) { return box.kind == "question"; }));

        // The stored password opens it without a question about it.
        QVERIFY(credential_write(BACKUP_PASSWORD_KEY, "сховане слово").stored);
        // Clears only what was recorded so far, so the single box counted below belongs to the
        // next click.
        MessageBox::clear_shown();
        MessageBox::set_next_answer(QMessageBox::No);
        dialog.restore_button->click();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().last().kind, QString("question"));
        QVERIFY(MessageBox::shown().last().text.contains("; зашифрована"));

        // Typed right, it restores.
        QVERIFY(credential_delete(BACKUP_PASSWORD_KEY).stored);
        // Two answers are queued for one click: first the password box takes its text, then the
        // question takes its yes.
        MessageBox::set_next_password(QString("сховане слово"));
        MessageBox::set_next_answer(QMessageBox::Yes);
        dialog.restore_button->click();
        QVERIFY2(service.restored(), qPrintable(shown_list()));
        ConnectionPtr reopened = ::connect(studio.db_path());
        Repo fresh(*reopened);
        QCOMPARE(count_clients(fresh), 1);
    }

    void encryption_is_switched_on_with_a_password_in_the_credential_store()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        BackupService service(studio.conn, studio.paths);
        // The box must start unchecked and without a stored password, so anything left in the
        // store by an earlier test is removed first.
        QVERIFY(credential_delete(BACKUP_PASSWORD_KEY).stored);
        StudioSettingsDialog dialog(repo, &service);
        QVERIFY(!dialog.encrypt_box->isChecked());
        QVERIFY(!dialog.change_password_button->isEnabled());

        // Two different passwords: refused, still off.
        MessageBox::set_next_password(QString("перший"));
        MessageBox::set_next_password(QString("другий"));
        dialog.encrypt_box->click();
        QVERIFY(has_box("warning", "Резервна копія", "Паролі не збігаються."));
        QVERIFY(!dialog.encrypt_box->isChecked());
        // Neither half of the change may stay behind. Encryption on without a password, or a
        // password saved from a refused attempt, would both leave the setting and the store out of
        // step.
        QVERIFY(!read_backup_settings(*studio.conn).encrypt);
        QVERIFY(!credential_read(BACKUP_PASSWORD_KEY).found);

        MessageBox::set_next_password(QString("таємниця-42"));
        MessageBox::set_next_password(QString("таємниця-42"));
        dialog.encrypt_box->click();
        QVERIFY(dialog.encrypt_box->isChecked());
        QVERIFY(read_backup_settings(*studio.conn).encrypt);
        QCOMPARE(credential_read(BACKUP_PASSWORD_KEY).value, QString("таємниця-42"));
        QVERIFY(dialog.change_password_button->isEnabled());
        // The password is nowhere in the database.
        studio.conn->db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        QVERIFY(!read_file_bytes(studio.db_path()).contains(QString("таємниця-42").toUtf8()));

        // Off again keeps the password for the archives made with it.
        dialog.encrypt_box->click();
        // Only the setting is switched off. Older archives still need the password, so removing it
        // here would leave the user to remember it.
        QVERIFY(!read_backup_settings(*studio.conn).encrypt);
        QCOMPARE(credential_read(BACKUP_PASSWORD_KEY).value, QString("таємниця-42"));
        // cleanup deletes only the SMTP password, so the backup password is removed here for the
        // tests that follow.
        QVERIFY(credential_delete(BACKUP_PASSWORD_KEY).stored);
    }

    void the_backup_choices_are_kept_at_once()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        BackupService service(studio.conn, studio.paths);
        QTemporaryDir usb;
        {
            StudioSettingsDialog dialog(repo, &service);
            // Nothing has been chosen yet, so these are the defaults: at most every 30 minutes,
            // and 7 daily, 4 weekly and 12 monthly archives kept.
            QCOMPARE(dialog.backup_interval_combo->currentData().toInt(), 30);
            QCOMPARE(dialog.keep_daily_spin->value(), 7);
            QCOMPARE(dialog.keep_weekly_spin->value(), 4);
            QCOMPARE(dialog.keep_monthly_spin->value(), 12);
            QCOMPARE(dialog.second_dir_label->text(), QString("не задано"));

            // A folder that is not there, and the first folder itself, are refused.
            FileChooser::set_next_path(QDir(usb.path()).filePath("немає"));
            dialog.choose_second_dir_button->click();
            QVERIFY(has_box("warning", "Резервна копія", "Цю папку не можна взяти другою:\nПапки не існує"));
            FileChooser::set_next_path(service.get_backup_dir());
            dialog.choose_second_dir_button->click();
            QVERIFY(has_box("warning", "Резервна копія", "Цю папку не можна взяти другою:\nЦе та сама папка"));
            // Two refusals in a row must leave no trace in the settings, even though the reason
            // differed each time.
            QVERIFY(read_backup_settings(*studio.conn).second_dir.isEmpty());

            FileChooser::set_next_path(usb.path());
            dialog.choose_second_dir_button->click();
            dialog.backup_interval_combo->setCurrentIndex(dialog.backup_interval_combo->findData(15));
            // A combo box sends activated only when the user picks an entry, not when code sets
            // the index, so the test sends the signal itself. The same goes for editingFinished of
            // the spin boxes below.
            emit dialog.backup_interval_combo->activated(dialog.backup_interval_combo->currentIndex());
            dialog.keep_daily_spin->setValue(3);
            emit dialog.keep_daily_spin->editingFinished();
            dialog.keep_monthly_spin->setValue(24);
            emit dialog.keep_monthly_spin->editingFinished();
            dialog.reject(); // taken at once: "Скасувати" does not undo them
        }
        const BackupSettings kept = read_backup_settings(*studio.conn);
        // The path is stored in its cleaned form, so the expected value goes through the same
        // function.
        QCOMPARE(kept.second_dir, QDir::cleanPath(usb.path()));
        QCOMPARE(kept.interval_minutes, 15);
        QCOMPARE(kept.retention.daily, 3);
        // The weekly number was not touched and keeps its default of 4, so saving one of the three
        // does not disturb the others.
        QCOMPARE(kept.retention.weekly, 4);
        QCOMPARE(kept.retention.monthly, 24);

        StudioSettingsDialog again(repo, &service);
        QCOMPARE(again.second_dir_label->text(), QDir::cleanPath(usb.path()));
        QCOMPARE(again.backup_interval_combo->currentText(), QString("не частіше ніж кожні 15 хв"));
        // Clearing also works at once. The database is checked before any dialog is closed.
        again.clear_second_dir_button->click();
        QVERIFY(read_backup_settings(*studio.conn).second_dir.isEmpty());
        QCOMPARE(again.second_dir_label->text(), QString("не задано"));
    }

    // With no row selected, the restore button asks for a file and starts in the backup folder.
    // Cancelling that chooser ends the attempt without a message, as nothing went wrong.
    void restoring_a_chosen_archive_when_none_is_selected()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        BackupService service(studio.conn, studio.paths);
        StudioSettingsDialog dialog(repo, &service);
        FileChooser::set_next_path(QString()); // cancelled
        dialog.restore_button->click();
        QCOMPARE(FileChooser::asked().last().title, QString("Оберіть резервну копію"));
        QCOMPARE(FileChooser::asked().last().filter, QString("ZIP архів (*.zip)"));
        QCOMPARE(FileChooser::asked().last().dir, service.get_backup_dir());
        QVERIFY(MessageBox::shown().isEmpty());
        QVERIFY(!service.restored());
    }

    // Each kind fails at a different point: the file is no archive, an entry's path leaves the
    // target folder, the database is missing, or the database entry holds bytes that are no
    // database.
    void a_hostile_or_broken_archive_leaves_the_data_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a zip") << "garbage";
        QTest::newRow("entry climbing out") << "climb";
        QTest::newRow("no database") << "nodb";
        QTest::newRow("database that is not one") << "baddb";
    }

    void a_hostile_or_broken_archive_leaves_the_data()
    {
        QFETCH(QString, kind);
        TempStudio studio;
        Repo repo(*studio.conn);
        BackupService service(studio.conn, studio.paths);
        repo.create_client({.display_name = "Лишиться"});
        const QString archive = QDir(studio.root()).filePath("hostile.zip");
        if (kind == "garbage")
            write_file_bytes(archive, QByteArray(3000, 'z'));
        else if (kind == "climb")
            QVERIFY(write_zip(archive, {{"db/app.sqlite", read_file_bytes(studio.db_path())},
                                        {"../../escaped.txt", "boo"}}));
        else if (kind == "nodb")
            QVERIFY(write_zip(archive, {{"docs/a.txt", "a"}}));
        else
            QVERIFY(write_zip(archive, {{"db/app.sqlite", QByteArray(8192, 'q')}}));

        StudioSettingsDialog dialog(repo, &service);
        FileChooser::set_next_path(archive);
        // A yes is ready in case the question comes, so the restore cannot stop merely because the
        // user declined.
        MessageBox::set_next_answer(QMessageBox::Yes);
        dialog.restore_button->click();
        QVERIFY2(has_box("critical", "Відновлення", "Не вдалося відновити резервну копію:\n"),
                 qPrintable(shown_list()));
        QVERIFY(!service.restored());
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(count_clients(repo), 1);
        // Looks for the stray file in two places, the studio's root and its data folder, as the
        // folder that "../.." leads to depends on where the archive is unpacked.
        QVERIFY(!QFileInfo::exists(QDir(studio.root()).filePath("escaped.txt")));
        QVERIFY(!QFileInfo::exists(QDir(studio.paths.value("data")).filePath("escaped.txt")));
        // Still fully working: the store writes, the tab makes archives.
        repo.create_client({.display_name = "Ще один"});
        QCOMPARE(count_clients(repo), 2);
        MessageBox::clear_shown();
        dialog.create_backup_button->click();
        QVERIFY2(has_box("information", "Резервна копія", "Резервну копію створено:\n"), qPrintable(shown_list()));
    }

    // Sends a real letter over a local connection to a test server, which keeps what it receives.
    // The fields are filled in but not saved, so the values can only come from the dialog itself.
    void the_test_letter_goes_with_the_values_as_typed()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        SmtpTestServer server;
        QString error;
        QVERIFY2(server.start({}, &error), qPrintable(error));

        StudioSettingsDialog dialog(repo, nullptr);
        dialog.set_smtp_test_options(QString(), 10);
        // The blanks around the address show that the test letter trims the host in the same way
        // as saving does.
        dialog.smtp_host_edit->setText(" 127.0.0.1 ");
        dialog.smtp_port_edit->setText(QString::number(server.port()));
        dialog.smtp_sender_name_edit->setText("Студія Кельво");
        dialog.smtp_sender_email_edit->setText("office@kelvo.example");
        dialog.test_letter_button->click();

        QVERIFY2(has_box("information", "Тестовий лист", "Тестовий лист надіслано на адресу office@kelvo.example"),
                 qPrintable(shown_list()));
        const QList<QJsonObject> received = server.messages();
        QCOMPARE(received.size(), 1);
        // The dialog has no field for a receiver: the letter goes to the sender's own address, so
        // both addresses are the same.
        QCOMPARE(received[0].value("to").toString(), QString("office@kelvo.example"));
        QCOMPARE(received[0].value("from_address").toString(), QString("office@kelvo.example"));
        QCOMPARE(received[0].value("subject").toString(), QString("Тестовий лист"));
        // Typed, not saved.
        QCOMPARE(repo.get_email_settings().value("smtp_host"), QString(""));
        QVERIFY(dialog.result() != QDialog::Accepted);
    }

    void the_test_letter_shows_the_server_error()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        QTemporaryDir pki_dir;
        TestPki pki;
        QString error;
        // Makes certificates for this test alone. The server presents one of them, and the dialog
        // gets the matching CA file below, so the encrypted connection succeeds and the login is
        // what fails.
        QVERIFY2(pki.make(pki_dir.path(), &error), qPrintable(error));
        SmtpTestServer server;
        QVERIFY2(server.start({"starttls", pki.server_cert, pki.server_key, "studio", "right-password"}, &error),
                 qPrintable(error));

        StudioSettingsDialog dialog(repo, nullptr);
        dialog.set_smtp_test_options(pki.ca_file, 10);
        dialog.smtp_host_edit->setText("127.0.0.1");
        dialog.smtp_port_edit->setText(QString::number(server.port()));
        dialog.smtp_username_edit->setText("studio");
        dialog.smtp_password_edit->setText("wrong-password");
        dialog.smtp_sender_email_edit->setText("office@kelvo.example");
        dialog.test_letter_button->click();

        QCOMPARE(MessageBox::shown().size(), 1);
        const MessageBox::Shown box = MessageBox::shown().first();
        QCOMPARE(box.kind, QString("critical"));
        QCOMPARE(box.title, QString("Тестовий лист"));
        // The fixed beginning is 37 characters long, so more than 40 means that a reason follows
        // it and the message does not end after the general sentence.
        QVERIFY2(box.text.startsWith("Не вдалося надіслати тестовий лист.\n\n") && box.text.size() > 40,
                 qPrintable(box.text));
        QVERIFY(server.messages().isEmpty());
        // The error text shown to the user must not repeat the password that was tried.
        QVERIFY(!box.text.contains("wrong-password"));

        // Without a server or a sender the letter is not even tried.
        MessageBox::clear_shown();
        // Everything but the sender is still filled in, so the warning is about the missing
        // address. The server's empty list confirms that no letter arrived.
        dialog.smtp_sender_email_edit->clear();
        dialog.test_letter_button->click();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().kind, QString("warning"));
        QVERIFY(server.messages().isEmpty());
    }

    // A process of its own is needed because the session bus address comes from the environment,
    // and the tests in this process need a working one. The child runs the same executable, and
    // CHILD_ENV makes main take the other test class.
    void the_password_store_failure_is_told_after_saving()
    {
        QTemporaryDir sandbox;
        QVERIFY(sandbox.isValid());
        QProcessEnvironment env = no_credential_store_environment(sandbox.path());
        QVERIFY(!env.isEmpty());
        // The child draws to memory and needs no screen.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert(CHILD_ENV, "1");
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Started without arguments, so options given to this run, such as the name of a single
        // test, do not reach the child and filter its tests away.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // Waits up to 300 seconds, given in milliseconds. The limit turns a child that hangs into
        // a failed test.
        QVERIFY2(child.waitForFinished(300 * 1000), "the child process did not end");
        const QString output = QString::fromUtf8(child.readAll());
        // After a crash the exit code means nothing, so the kind of exit is checked first. QtTest
        // returns the number of failed tests, so 0 means that none failed.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        // An exit code of 0 would also come from a run in which the test was skipped. The totals
        // line must therefore show at least one pass and no skips.
        QVERIFY2(output.contains(QRegularExpression("Totals: [1-9][0-9]* passed, 0 failed, 0 skipped")),
                 qPrintable(output));
    }

    // ---------------------------------------------------------------- the window

    void the_settings_button_opens_the_dialog_and_the_header_follows()
    {
        TempStudio studio;
        MainWindow w(studio.conn, studio.paths);
        QCOMPARE(w.settings_button->text(), QString("Налаштування"));
        QVERIFY(w.restart_button->isHidden());
        bool seen = false;
        // The click below returns only once the dialog is closed, so the driver has to be in place
        // before it. The findings are kept in seen, which stays false if no dialog appears.
        DialogDriver driver([&](StudioSettingsDialog& dialog) {
            seen = dialog.isModal() && dialog.tabs->currentIndex() == 0;
            dialog.title_edit->setText("Студія Кельво");
            dialog.save_button->click();
        });
        w.settings_button->click();
        QVERIFY(seen);
        // The window takes over the new title as soon as the dialog closes, both in its header and
        // in the title bar, without a restart.
        QCOMPARE(w.header_title->text(), QString("Студія Кельво"));
        QCOMPARE(w.windowTitle(), QString("Студія Кельво"));
        QVERIFY(w.settings_button->isEnabled());
        QVERIFY(!w.database_restored());
    }

    // Once the database file is replaced, anything the window still holds belongs to the old data.
    // The test checks that the window locks its controls and that neither switching pages nor
    // closing writes to the restored file.
    void after_a_restore_the_window_touches_nothing()
    {
        TempStudio studio;
        Repo repo(*studio.conn);
        repo.create_client({.display_name = "До копії"});
        const QDir backups(studio.paths.value("backups"));
        QString db_after_restore;
        {
            // The window lives in this block only, so it is closed and destroyed before the last
            // comparison, and a write from its destructor would be noticed as well.
            MainWindow w(studio.conn, studio.paths);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.backup_service->create_backup();
            repo.create_client({.display_name = "Після копії"});
            w._switch_page(1);
            // An open side panel is part of the state that has to go: it could still show or save
            // data from before the restore.
            auto* panel = new QWidget;
            w.open_right_panel(panel, "Панель");
            QVERIFY(!w.right_panel->isHidden());

            DialogDriver driver([](StudioSettingsDialog& dialog) {
                dialog.tabs->setCurrentIndex(5);
                // Row 0 is the newest archive, the one made above while there was only one client.
                dialog.backups_list->selectRow(0);
                MessageBox::set_next_answer(QMessageBox::Yes);
                dialog.restore_button->click();
            });
            w.settings_button->click();
            QVERIFY(driver.ran);
            QVERIFY2(w.database_restored(), qPrintable(shown_list()));
            QVERIFY(w.backup_service->restored());
            QVERIFY(has_box("information", "Відновлення завершено", "Дані відновлено."));

            QVERIFY(w.right_panel->isHidden());
            QVERIFY(w.current_panel() == nullptr);
            QVERIFY(!w.pages->isEnabled());
            for (QPushButton* nav : w.nav_buttons)
                QVERIFY(!nav->isEnabled());
            QVERIFY(!w.settings_button->isEnabled());
            QVERIFY(!w.restart_notice->isHidden());
            QVERIFY(!w.restart_button->isHidden());
            QCOMPARE(w.restart_button->text(), QString("Перезапустити"));
            // The branding is not read again; a page switch reads nothing.
            w._switch_page(0);

            // The whole file is kept as Base64 text, so the two states can be compared byte for
            // byte as plain strings.
            db_after_restore = QString::fromLatin1(read_file_bytes(studio.db_path()).toBase64());
            // Counted before closing, as closing must not add an archive. An automatic backup made
            // at this point would come from a window that still belongs to the old data.
            const int archives = backups.entryList({"*.zip"}, QDir::Files).size();
            w.close();
            QCOMPARE(backups.entryList({"kelvo_autobackup_*.zip"}, QDir::Files).size(), 0);
            QCOMPARE(backups.entryList({"*.zip"}, QDir::Files).size(), archives);
        }
        // Nothing was written after the restore.
        QCOMPARE(QString::fromLatin1(read_file_bytes(studio.db_path()).toBase64()), db_after_restore);
        ConnectionPtr reopened = ::connect(studio.db_path());
        Repo fresh(*reopened);
        QCOMPARE(count_clients(fresh), 1);
    }

    void restart_hands_the_single_instance_over()
    {
        TempStudio studio;
        // The process id makes the name unique, so neither a running copy of the program nor a
        // second test run answers in place of this guard.
        const QString name = QStringLiteral("kelvo_settings_test_%1").arg(QCoreApplication::applicationPid());
        auto* guard = new _SingleInstanceGuard(name, qApp);
        const auto previous_launcher = restart_launcher;
        // Runs at the end of the test, also when a check fails and returns early. The launcher is
        // global and the one set below refers to local variables of this test, so it must not stay
        // in place. Being declared before the window, the cleanup runs after the window is gone.
        const auto tidy = qScopeGuard([guard, previous_launcher] {
            restart_launcher = previous_launcher;
            delete guard;
        });
        QVERIFY(guard->start_or_activate_existing());
        QVERIFY(guard->server->isListening());

        QStringList launched;
        // Starts as true, so the check after the first click can pass only if the launcher was
        // really called and found the server closed.
        bool listening_at_launch = true;
        bool launch_ok = false;
        // Stands in for starting the program. It notes the command and whether the old instance
        // still held its name at that moment, and returns the result the test has chosen.
        restart_launcher = [&](const QString& program, const QStringList& arguments) {
            launched.append(program);
            launched.append(arguments);
            listening_at_launch = guard->server->isListening();
            return launch_ok;
        };

        MainWindow w(studio.conn, studio.paths);
        w.show();
        // Brings up the restart button without doing a real restore.
        w.mark_database_restored();

        // A launch that fails: the instance answers again and the window stays.
        w.restart_button->click();
        QCOMPARE(launched.value(0), QCoreApplication::applicationFilePath());
        // The order matters: the old instance gives up its name before the launch. Otherwise the
        // new process would find it still answering, hand over to it and end.
        QVERIFY(!listening_at_launch);
        // After a failed launch this is still the only instance, so it has to take its name back
        // and go on answering.
        QVERIFY(guard->server->isListening());
        QVERIFY(w.isVisible());
        QVERIFY(has_box("critical", "Перезапуск", "Не вдалося запустити програму знову:\n"));

        launched.clear();
        launch_ok = true;
        w.restart_button->click();
        QCOMPARE(launched.value(0), QCoreApplication::applicationFilePath());
        QVERIFY(!listening_at_launch);
        // This time the name stays free and the window closes, as the new process is to take both
        // over.
        QVERIFY(!guard->server->isListening());
        QVERIFY(!w.isVisible());
        // The new instance finds nobody and takes the name.
        _SingleInstanceGuard next(name);
        QVERIFY(next.start_or_activate_existing());
    }

private:
};

// ---------------------------------------------------------------- child: no store at all

class NoStoreSettingsChild : public QObject {
    Q_OBJECT

private slots:
    // Needs the environment without a credential store, so it runs only in the child process.
    // Everything but the password must still be saved, and the user has to learn that the password
    // was not.
    void saving_tells_that_the_password_was_not_stored()
    {
        // This class has no initTestCase, so it switches the message boxes to recording itself.
        // The later reset clears the recorded boxes.
        MessageBox::set_test_mode(true);
        TempStudio studio;
        Repo repo(*studio.conn);
        StudioSettingsDialog dialog(repo, nullptr);
        dialog.smtp_host_edit->setText("smtp.kelvo.example");
        dialog.smtp_password_edit->setText("only-here-7Q");
        dialog.save_button->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The dialog is accepted and the host is stored, so the failure of the password store does
        // not hold back the other settings.
        QCOMPARE(repo.get_app_setting("smtp_host"), QString("smtp.kelvo.example"));
        const QString sentence = "Пароль не вдалося зберегти у сховищі облікових даних системи: він діятиме лише "
                                 "до закриття програми.\n\n";
        QCOMPARE(MessageBox::shown().size(), 1);
        const MessageBox::Shown box = MessageBox::shown().first();
        QCOMPARE(box.kind, QString("warning"));
        QVERIFY2(box.text.startsWith(sentence), qPrintable(box.text));
        // After the fixed sentence the store's own error has to follow, so that the user can find
        // out why saving failed.
        QVERIFY2(box.text.size() > sentence.size(), "the store's own error is missing");

        // An empty password has nothing to lose: no message.
        MessageBox::reset();
        StudioSettingsDialog again(repo, nullptr);
        again.smtp_password_edit->clear();
        again.save_button->click();
        QVERIFY(MessageBox::shown().isEmpty());
    }
};

int main(int argc, char** argv)
{
    // Has to come first: the tests build widgets, and the event filters are installed on qApp.
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(CHILD_ENV)) {
        NoStoreSettingsChild child;
        // The number of failed tests becomes the exit code, which the parent process reads.
        return QTest::qExec(&child, argc, argv);
    }
    TestStudioSettingsDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_studio_settings_dialog.moc"
