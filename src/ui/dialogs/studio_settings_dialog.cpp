/*
 * Loads the studio's branding, requisites, mail settings, letter templates, currencies and backup
 * settings from the repository into a tabbed dialog and writes the edits back when the user saves.
 * The constructor builds the tabs and then fills them through _load; _save checks the mail fields,
 * stores section after section, and closes the dialog only when that succeeds. The mail check is
 * shared with the test letter, which sends from the values on screen, saved or not. The letter
 * goes out on a second thread while a local event loop keeps the window painting.
 */
#include "ui/dialogs/studio_settings_dialog.h"

#include "core/mail/email_service.h"
#include "core/errors.h"
#include "core/documents/studio_logo.h"
#include "ui/busy_progress.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/income_register_dialog.h"
#include "ui/message_box.h"

#include <QEventLoop>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

namespace {

// Index of the SMTP page in the order of the addTab calls in the constructor (branding 0,
// requisites 1, SMTP 2). Putting a page before it means changing this number, or a refused field
// will open the wrong page.
constexpr int SMTP_TAB = 2;
const QString SMTP_TITLE = QStringLiteral("SMTP / Email");

// One entry of the status list: text is UTF-8 and shown to the user, status is the plain ASCII
// word kept as the combo item's data and sent to the repository.
struct StatusChoice {
    const char* text;
    const char* status;
};
// The order matters: the first entry is also the one chosen when a currency carries a status that
// is not listed here.
const StatusChoice STATUS_CHOICES[] = {
    {"Активна", "active"},
    {"Архівна", "archived"},
    {"Вимкнена", "disabled"},
};

// Trailing blanks and line breaks removed, the start kept as typed.
QString chop_trailing_blanks(const QString& text)
{
    // Walks back from the end, so "Hello\n \n" becomes "Hello" while "  Hello" keeps its indent;
    // text made only of blanks ends as an empty string.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

// Counts line breaks and tabs as blanks too. Callers trim first, so only a blank between other
// characters is reported: " a.b " passes after trimming, "a b" does not.
bool has_blank_inside(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// Looser than has_blank_inside: ordinary spaces are allowed, as a sender name such as "Studio One"
// needs them, and only CR or LF is reported.
bool has_line_break(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

// The keys under which letter templates are read and stored. _load and _save both look up an
// editor in template_edits by these keys and use it without a null check, so a key added here
// needs an editor as well.
const QStringList StudioSettingsDialog::TEMPLATE_KEYS = {
    QStringLiteral("client_invoice"), QStringLiteral("client_act"), QStringLiteral("client_report"),
    QStringLiteral("actor_report"), QStringLiteral("client_reminder")};

StudioSettingsDialog::StudioSettingsDialog(Repo& repo, BackupService* backup_service, QWidget* parent)
    : QDialog(parent), repo_(repo), backup_service_(backup_service)
{
    setObjectName(QStringLiteral("StudioSettingsDialog"));
    setWindowTitle(QStringLiteral("Налаштування студії"));
    setModal(true);
    resize(760, 560);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto* heading = new QLabel(QStringLiteral("Налаштування студії"), this);
    heading->setObjectName(QStringLiteral("SettingsHeading"));
    heading->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: 700;"));
    layout->addWidget(heading);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("SettingsTabs"));
    tabs->addTab(_build_branding_tab(), QStringLiteral("Лого та назва"));
    tabs->addTab(_build_requisites_tab(), QStringLiteral("Реквізити"));
    tabs->addTab(_build_smtp_tab(), QStringLiteral("SMTP / Email"));
    tabs->addTab(_build_templates_tab(), QStringLiteral("Шаблони листів"));
    tabs->addTab(_build_currencies_tab(), QStringLiteral("Валюти"));
    tabs->addTab(_build_backups_tab(), QStringLiteral("Резервні копії"));
    layout->addWidget(tabs, 1);

    auto* buttons = new QHBoxLayout();
    auto* income_button = new QPushButton(QStringLiteral("Книга доходів"), this);
    income_button->setObjectName(QStringLiteral("IncomeRegisterButton"));
    income_button->setToolTip(QStringLiteral("Книга обліку доходів: платежі клієнтів у гривнях за курсом НБУ"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
    // would then press one. It is turned off on the three buttons of this row, so Enter there
    // neither opens the register nor saves or cancels.
    income_button->setAutoDefault(false);
    buttons->addWidget(income_button);
    connect(income_button, &QPushButton::clicked, this, [this] {
        IncomeRegisterDialog dialog(repo_, this);
        Desktop::exec_dialog(dialog);
    });
    buttons->addStretch(1);
    cancel_button = new QPushButton(QStringLiteral("Скасувати"), this);
    cancel_button->setObjectName(QStringLiteral("CancelButton"));
    cancel_button->setAutoDefault(false);
    save_button = new QPushButton(QStringLiteral("Зберегти"), this);
    save_button->setObjectName(QStringLiteral("Primary"));
    save_button->setAutoDefault(false);
    buttons->addWidget(cancel_button);
    buttons->addWidget(save_button);
    layout->addLayout(buttons);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button, &QPushButton::clicked, this, [this] { _save(); });

    // Comes after the tabs are built because it writes straight into their editors.
    _load();
}

void StudioSettingsDialog::set_smtp_test_options(const QString& ca_file, int timeout_seconds)
{
    // Both values are only remembered here and are read when a test letter is sent, so they must
    // be set before that. They take no part in saving.
    smtp_test_ca_file_ = ca_file;
    smtp_test_timeout_ = timeout_seconds;
}

// ---------------------------------------------------------------- loading

void StudioSettingsDialog::_load()
{
    const QMap<QString, QString> branding = repo_.get_studio_branding();
    title_edit->setText(branding.value(QStringLiteral("studio_title")));
    _preview_logo(branding.value(QStringLiteral("studio_logo_path")));

    // The requisites column may be null in the profile row; that is shown as an empty editor.
    const Row profile = repo_.get_studio_profile();
    requisites_edit->setPlainText(profile.is_null(QStringLiteral("supplier_requisites_text"))
                                      ? QString()
                                      : profile.text(QStringLiteral("supplier_requisites_text")));

    const QMap<QString, QString> smtp = repo_.get_email_settings();
    smtp_host_edit->setText(smtp.value(QStringLiteral("smtp_host")));
    // 587 appears only when the setting is missing altogether. A port stored as an empty string
    // stays empty in the field.
    smtp_port_edit->setText(smtp.value(QStringLiteral("smtp_port"), QStringLiteral("587")));
    smtp_username_edit->setText(smtp.value(QStringLiteral("smtp_username")));
    smtp_password_edit->setText(smtp.value(QStringLiteral("smtp_password")));
    smtp_sender_name_edit->setText(smtp.value(QStringLiteral("smtp_sender_name")));
    smtp_sender_email_edit->setText(smtp.value(QStringLiteral("smtp_sender_email")));

    for (const QString& key : TEMPLATE_KEYS)
        template_edits.value(key)->setPlainText(repo_.get_email_template(key));

    _rebuild_currencies(repo_.get_currencies());
    _load_backup_settings();
    _load_journal_setting();
    _reload_backups();
}

void StudioSettingsDialog::_preview_logo(const QString& path)
{
    // A path is kept as it is: a file name may end in a blank.
    const QString kept = path.trimmed().isEmpty() ? QString() : path;
    // The path goes into the field even if the picture cannot be shown, and _save later reads it
    // from there; the preview has no say in what is stored.
    logo_path_edit->setText(kept);
    QPixmap pixmap;
    // Only a picture fit to be the logo is decoded for the preview.
    if (!kept.isEmpty() && studio_logo_refusal(kept).isEmpty() && pixmap.load(kept) && !pixmap.isNull()) {
        logo_preview->setText(QString());
        // Fits the picture in an 88 by 88 box without distorting it: 400 by 200 becomes 88 by 44.
        logo_preview->setPixmap(pixmap.scaled(88, 88, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        logo_preview->setPixmap(QPixmap());
        logo_preview->setText(QStringLiteral("Лого"));
    }
}

void StudioSettingsDialog::_rebuild_currencies(const Rows& currencies)
{
    // Sizing to contents is done once the rows are in, not for every cell.
    QHeaderView* header = currencies_table->horizontalHeader();
    // The modes are remembered so that they can be put back after the fill; the literal 4 below
    // has to match the number of columns.
    const QList<QHeaderView::ResizeMode> modes = {header->sectionResizeMode(0), header->sectionResizeMode(1),
                                                  header->sectionResizeMode(2), header->sectionResizeMode(3)};
    for (int column = 0; column < 4; ++column)
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    currencies_table->setUpdatesEnabled(false);
    // Going through zero drops the old items and status combos, so a second call starts from an
    // empty table.
    currencies_table->setRowCount(0);
    currencies_table->setRowCount(static_cast<int>(currencies.size()));
    int row = 0;
    for (const Row& currency : currencies) {
        const QString code = currency.text(QStringLiteral("code"));
        currencies_table->setItem(row, 0, new QTableWidgetItem(code));
        currencies_table->setItem(row, 1, new QTableWidgetItem(currency.text(QStringLiteral("symbol"))));
        currencies_table->setItem(row, 2, new QTableWidgetItem(currency.text(QStringLiteral("name"))));
        // Made in its final place: moving a widget into the table later
        // styles it a second time.
        auto* combo = new QComboBox(currencies_table->viewport());
        combo->setObjectName(QStringLiteral("CurrencyStatus_") + code);
        for (const StatusChoice& choice : STATUS_CHOICES)
            combo->addItem(QString::fromUtf8(choice.text), QString::fromLatin1(choice.status));
        // A currency with no status of its own falls back to its default one.
        QString status = currency.text(QStringLiteral("status"));
        if (status.isEmpty())
            status = currency.text(QStringLiteral("default_status"));
        // findData gives -1 for an unknown status, and max turns that into 0, the active entry;
        // "archived" is found at 1 and stays 1.
        combo->setCurrentIndex(std::max(0, combo->findData(status)));
        currencies_table->setCellWidget(row, 3, combo);
        ++row;
    }
    for (int column = 0; column < 4; ++column)
        header->setSectionResizeMode(column, modes[column]);
    currencies_table->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------- saving

bool StudioSettingsDialog::_check_smtp_fields(bool for_sending)
{
    // Shows the page before giving focus, since the field may sit on a hidden tab. Returns false
    // so that each check can refuse in a single return statement.
    auto refuse = [this](QLineEdit* field, const QString& text) {
        tabs->setCurrentIndex(SMTP_TAB);
        field->setFocus();
        MessageBox::warning(this, SMTP_TITLE, text);
        return false;
    };
    const QString host = smtp_host_edit->text().trimmed();
    const QString port = smtp_port_edit->text().trimmed();
    const QString sender = smtp_sender_email_edit->text().trimmed();
    if (has_blank_inside(host))
        return refuse(smtp_host_edit, QStringLiteral("SMTP сервер не може містити пробілів чи розривів рядка."));
    // An empty port is accepted, both for saving and for sending, where 587 takes its place.
    if (!port.isEmpty()) {
        bool ok = false;
        const int number = port.toInt(&ok);
        // "58a" fails the conversion, while 70000 converts but falls outside the range; both get
        // the same message.
        if (!ok || number < 1 || number > 65535)
            return refuse(smtp_port_edit, QStringLiteral("SMTP порт має бути числом від 1 до 65535."));
    }
    if (has_line_break(smtp_username_edit->text()))
        return refuse(smtp_username_edit, QStringLiteral("SMTP логін не може містити розривів рядка."));
    if (has_line_break(smtp_sender_name_edit->text()))
        return refuse(smtp_sender_name_edit, QStringLiteral("Ім'я відправника не може містити розривів рядка."));
    if (has_blank_inside(sender))
        return refuse(smtp_sender_email_edit,
                      QStringLiteral("Email відправника не може містити пробілів чи розривів рядка."));
    // Host and sender may be left empty when saving, so the other settings can be stored before
    // mail is set up. Only sending requires them.
    if (for_sending && host.isEmpty())
        return refuse(smtp_host_edit, QStringLiteral("Вкажіть SMTP сервер, щоб надіслати тестовий лист."));
    if (for_sending && sender.isEmpty())
        return refuse(smtp_sender_email_edit,
                      QStringLiteral("Вкажіть Email відправника: на нього надсилається тестовий лист."));
    return true;
}

void StudioSettingsDialog::_save()
{
    if (!_check_smtp_fields(false))
        return;

    // Declared outside the try block because both are needed after it: the result for the password
    // warning, the codes for the note on archived currencies.
    CredentialStoreResult password_result;
    QStringList disabled_codes;
    try {
        // The logo is kept in the data folder; a file that is no image is
        // stored as it was picked and shows no logo.
        QString logo = logo_path_edit->text().trimmed().isEmpty() ? QString() : logo_path_edit->text();
        if (!logo.isEmpty() && QImageReader(logo).canRead()) {
            try {
                // From here on logo holds the path of the kept copy, and that is what gets stored.
                // If copying fails the method leaves before anything has been written to the
                // repository, with the branding tab in front.
                logo = keep_studio_logo(logo);
            } catch (const std::exception& e) {
                tabs->setCurrentIndex(0);
                MessageBox::critical(this, QStringLiteral("Лого студії"),
                                     QStringLiteral("Не вдалося зберегти копію лого в папці даних:\n")
                                         + error_text(e));
                return;
            }
        }
        repo_.save_studio_branding(title_edit->text().trimmed(), logo);
        // Called after the new path is stored, and given that same path.
        prune_studio_logos(logo);

        repo_.update_studio_profile(requisites_edit->toPlainText().trimmed());

        QMap<QString, QString> smtp;
        smtp.insert(QStringLiteral("smtp_host"), smtp_host_edit->text().trimmed());
        smtp.insert(QStringLiteral("smtp_port"), smtp_port_edit->text().trimmed());
        smtp.insert(QStringLiteral("smtp_username"), smtp_username_edit->text().trimmed());
        // Unlike its neighbours the password is not trimmed, as a blank at either end may belong
        // to it.
        smtp.insert(QStringLiteral("smtp_password"), smtp_password_edit->text());
        smtp.insert(QStringLiteral("smtp_sender_name"), smtp_sender_name_edit->text().trimmed());
        smtp.insert(QStringLiteral("smtp_sender_email"), smtp_sender_email_edit->text().trimmed());
        password_result = repo_.save_email_settings(smtp);

        for (const QString& key : TEMPLATE_KEYS)
            repo_.set_email_template(key, chop_trailing_blanks(template_edits.value(key)->toPlainText()));

        QVector<QVariantMap> rows;
        for (int row = 0; row < currencies_table->rowCount(); ++row) {
            const QTableWidgetItem* code_item = currencies_table->item(row, 0);
            const QString code = code_item ? code_item->text() : QString();
            const auto* combo = qobject_cast<QComboBox*>(currencies_table->cellWidget(row, 3));
            // A row without a combo counts as disabled.
            const QString status = combo ? combo->currentData().toString() : QStringLiteral("disabled");
            rows.append({{QStringLiteral("code"), code}, {QStringLiteral("status"), status}});
            // Codes are trimmed and put in upper case for the comparison with the used codes
            // further down, so " usd" is looked up as "USD". The row passed to the repository
            // keeps the code as the table shows it.
            if (status == QLatin1String("disabled"))
                disabled_codes.append(code.trimmed().toUpper());
        }
        repo_.save_currencies(rows);
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Налаштування студії"),
                             QStringLiteral("Не вдалося зберегти налаштування:\n") + error_text(e));
        // The dialog stays open with the edits still in the fields, so the user can try again.
        return;
    }

    // An empty password gives no warning, since there was nothing to keep. The warning does not
    // stop the save: the other settings are already stored by now.
    if (!password_result.stored && !smtp_password_edit->text().isEmpty()) {
        MessageBox::warning(this, SMTP_TITLE,
                            QStringLiteral("Пароль не вдалося зберегти у сховищі облікових даних системи: він "
                                           "діятиме лише до закриття програми.\n\n")
                                + password_result.error);
    }

    QStringList archived;
    try {
        // Picks the codes the user set to disabled that are already in use, each listed once. With
        // USD and EUR disabled and only EUR in use, the note names EUR alone.
        const QSet<QString> used = repo_.get_used_currency_codes();
        for (const QString& code : disabled_codes) {
            if (used.contains(code) && !archived.contains(code))
                archived.append(code);
        }
    } catch (const std::exception&) {
        // The statuses are saved; only the note about them is lost.
    }
    std::sort(archived.begin(), archived.end());
    if (!archived.isEmpty()) {
        MessageBox::information(this, QStringLiteral("Валюти"),
                                QStringLiteral("Валюти, які вже використовуються в проєктах, оплатах або "
                                               "документах, не можуть бути повністю вимкнені. Для них "
                                               "автоматично встановлено статус «Архівна»:\n")
                                    + archived.join(QStringLiteral(", ")));
    }
    accept();
}

// ---------------------------------------------------------------- test letter

void StudioSettingsDialog::_send_test_letter()
{
    if (!_check_smtp_fields(true))
        return;
    // Filled from the fields rather than the repository, so settings can be tried before they are
    // saved.
    SmtpSettings smtp;
    smtp.smtp_host = smtp_host_edit->text().trimmed();
    const QString port = smtp_port_edit->text().trimmed();
    smtp.smtp_port = port.isEmpty() ? 587 : port.toInt();
    smtp.smtp_username = smtp_username_edit->text().trimmed();
    smtp.smtp_password = smtp_password_edit->text();
    smtp.sender_name = smtp_sender_name_edit->text().trimmed();
    smtp.sender_email = smtp_sender_email_edit->text().trimmed();
    smtp.ca_file_for_tests = smtp_test_ca_file_;
    // Zero or a negative value leaves the time-out that SmtpSettings starts with.
    if (smtp_test_timeout_ > 0)
        smtp.timeout_seconds = smtp_test_timeout_;

    EmailMessage message;
    // The letter goes to the sender's own address, which is why the check above insists on one.
    message.recipient_email = smtp.sender_email;
    message.subject = QStringLiteral("Тестовий лист");
    message.body = QStringLiteral("Це тестовий лист із програми Kelvo Studio Manager.\n"
                                  "Якщо ви його отримали, налаштування SMTP працюють.");
    // The exchange with the server may take up to its time-out: it runs
    // beside the interface thread, which keeps painting and shows that it works.
    QString failure;
    {
        BusyProgress progress(this, QStringLiteral("Надсилання тестового листа…"));
        QEventLoop wait;
        // The thread borrows these locals by reference, so it has to be joined before they go out
        // of scope. An exception leaving a thread function would end the program, so a failed send
        // is turned into text here.
        std::thread worker([&smtp, &message, &failure, &wait] {
            try {
                send_email_with_attachment(smtp, message);
            } catch (const std::exception& e) {
                failure = error_text(e);
                // An empty failure means success after the join, so an error without a message
                // must still get some text.
                if (failure.isEmpty())
                    failure = QStringLiteral("Невідома помилка");
            }
            // Queued, so the quit runs in the thread that owns the loop. If the letter is done
            // before exec starts, the event waits in the queue and still ends the loop; a direct
            // call made that early would have no effect.
            QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // User input is held back while waiting, so clicks and keys cannot close the dialog or
        // start a second letter in the middle of the exchange.
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        // Joining also makes it right to read failure without a lock, as the worker has finished
        // writing. The block then ends and takes the progress display away before a message box
        // opens.
        worker.join();
    }
    if (!failure.isEmpty()) {
        MessageBox::critical(this, QStringLiteral("Тестовий лист"),
                             QStringLiteral("Не вдалося надіслати тестовий лист.\n\n") + failure);
        return;
    }
    MessageBox::information(this, QStringLiteral("Тестовий лист"),
                            QStringLiteral("Тестовий лист надіслано на адресу ") + smtp.sender_email + ".");
}
