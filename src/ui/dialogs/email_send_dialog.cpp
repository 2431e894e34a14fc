/*
 * Shows the letter form filled from the caller's arguments and drives one send from a button press
 * to the stored record. _send() checks the settings and the fields, hands copies to a worker
 * thread through _send_in_background(), and waits there in a nested event loop so that clicks and
 * repaints still arrive. The two threads share a cancel flag and a failure text: reject() sets the
 * flag, and the text is read once the worker has been joined. An empty failure text means the
 * letter went out, and just then is the history written and the dialog accepted.
 */
#include "ui/dialogs/email_send_dialog.h"

#include "core/mail/email_service.h"
#include "core/errors.h"
#include "ui/styles.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressBar>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include "ui/message_box.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int DEFAULT_SMTP_PORT = 587;

const char* const SEND_BUTTON_STYLE =
    "QPushButton { background: #4FAF7A; color: #FFFFFF; font-weight: bold; border: 1px solid #459E6E; }"
    "QPushButton:hover { background: #459E6E; }";

// Starts from the label's own font, so family and size stay as the application set them and the
// weight alone changes. The parent owns the label.
QLabel* bold_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The port setting as a number; an empty one counts as 587.
int parse_port(const QString& text)
{
    // Spaces around the number are tolerated: " 465 " gives 465, while "46a" leaves ok false and
    // ends in the exception, which _send() shows as a message.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return DEFAULT_SMTP_PORT;
    bool ok = false;
    const int port = trimmed.toInt(&ok);
    if (!ok)
        throw KelvoError(bad_smtp_port_text(trimmed));
    return port;
}

} // namespace

// The arguments are copied, so the caller's struct may go away; the repository is held by
// reference and must outlive the dialog.
EmailSendDialog::EmailSendDialog(Repo& repo, const EmailSendDialogArgs& args, QWidget* parent)
    : QDialog(parent), repo_(repo), args_(args)
{
    setWindowTitle(QStringLiteral("Відправити на Email"));
    setModal(true);
    resize(760, 560);
    _build_ui();
}

// The recipient is tested before the document, so "actor" with "INVOICE" still gives actor_report.
// Matching is exact and case-sensitive; "CLIENT_REPORT", "REPORT" and an empty kind all fall
// through to client_report.
QString EmailSendDialog::template_key_for(const QString& recipient_kind, const QString& document_kind)
{
    if (recipient_kind == QLatin1String("actor"))
        return QStringLiteral("actor_report");
    if (document_kind == QLatin1String("INVOICE"))
        return QStringLiteral("client_invoice");
    if (document_kind == QLatin1String("ACT"))
        return QStringLiteral("client_act");
    if (document_kind == QLatin1String("ACTOR_REPORT"))
        return QStringLiteral("actor_report");
    return QStringLiteral("client_report");
}

void EmailSendDialog::_build_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    layout->addWidget(bold_label(QStringLiteral("Email одержувача"), this));
    recipient_edit_ = new QLineEdit(args_.recipient_email, this);
    recipient_edit_->setObjectName(QStringLiteral("RecipientEdit"));
    layout->addWidget(recipient_edit_);

    layout->addWidget(bold_label(QStringLiteral("Тема листа"), this));
    subject_edit_ = new QLineEdit(args_.subject, this);
    subject_edit_->setObjectName(QStringLiteral("SubjectEdit"));
    layout->addWidget(subject_edit_);

    layout->addWidget(bold_label(QStringLiteral("Текст листа"), this));
    QString body = args_.body;
    // Text from the caller wins over the template. An explicit template_key in turn wins over the
    // one derived from recipient and document kind.
    if (body.isEmpty()) {
        const QString key = args_.template_key.isEmpty() ? template_key_for(args_.recipient_kind, args_.document_kind)
                                                          : args_.template_key;
        body = repo_.build_email_body({.template_key = key,
                                       .doc_number = args_.document_number,
                                       .recipient_name = args_.recipient_name});
    }
    body_edit_ = new QPlainTextEdit(this);
    body_edit_->setObjectName(QStringLiteral("BodyEdit"));
    body_edit_->setPlainText(body);
    layout->addWidget(body_edit_, 1);

    QStringList file_names;
    // The main attachment comes first, then the further ones. Empty paths are skipped so that they
    // leave no blank entry: "/a/inv.pdf" with "" and "/b/act.pdf" is shown as "inv.pdf, act.pdf".
    for (const QString& path : QStringList{args_.attachment_path} + args_.more_attachment_paths) {
        if (!path.isEmpty())
            file_names << QFileInfo(path).fileName();
    }
    attachment_label_ = bold_label(
        QStringLiteral("Вкладення: ") + (file_names.isEmpty() ? QStringLiteral("—") : file_names.join(QStringLiteral(", "))),
        this);
    attachment_label_->setObjectName(QStringLiteral("AttachmentLabel"));
    attachment_label_->setWordWrap(true);
    layout->addWidget(attachment_label_);
    if (!args_.missing_attachments.isEmpty()) {
        missing_label_ = new QLabel(QStringLiteral("Файлів не знайдено, їх не буде вкладено: ")
                                        + args_.missing_attachments.join(QStringLiteral(", ")),
                                    this);
        missing_label_->setObjectName(QStringLiteral("MissingAttachmentsLabel"));
        missing_label_->setWordWrap(true);
        missing_label_->setStyleSheet(QStringLiteral("color: #B91C1C;"));
        layout->addWidget(missing_label_);
    }

    // While a letter goes out: a running bar and what is happening, beside
    // the buttons; "Скасувати" then stops the send.
    auto* buttons = new QHBoxLayout();
    sending_bar_ = new QProgressBar(this);
    sending_bar_->setObjectName(QStringLiteral("SendingBar"));
    // Equal minimum and maximum make Qt draw a moving busy bar, as no percentage is known during a
    // send.
    sending_bar_->setRange(0, 0);
    sending_bar_->setTextVisible(false);
    sending_bar_->setMaximumWidth(160);
    sending_bar_->hide();
    sending_label_ = new QLabel(QStringLiteral("Лист надсилається…"), this);
    sending_label_->setObjectName(QStringLiteral("SendingLabel"));
    sending_label_->hide();
    buttons->addWidget(sending_bar_);
    buttons->addWidget(sending_label_);
    buttons->addStretch(1);
    cancel_button_ = new QPushButton(QStringLiteral("Скасувати"), this);
    // Buttons in a QDialog are auto-default otherwise, and Enter in the recipient or subject field
    // would press one of them.
    cancel_button_->setAutoDefault(false);
    send_button_ = new QPushButton(QStringLiteral("Надіслати"), this);
    send_button_->setAutoDefault(false);
    send_button_->setStyleSheet(with_disabled_look(QString::fromLatin1(SEND_BUTTON_STYLE)));
    buttons->addWidget(cancel_button_);
    buttons->addWidget(send_button_);
    layout->addLayout(buttons);

    // One button serves two purposes: reject() closes the idle dialog, but during a send it asks
    // the worker to stop.
    connect(cancel_button_, &QPushButton::clicked, this, &EmailSendDialog::reject);
    connect(send_button_, &QPushButton::clicked, this, [this] { _send(); });
}

void EmailSendDialog::_send()
{
    // The settings are read anew on each press, so a correction made after a failed attempt is
    // used by the next one.
    QMap<QString, QString> settings;
    try {
        settings = repo_.get_email_settings();
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка email"),
                              QStringLiteral("Не вдалося надіслати лист.\n\n") + error_text(e));
        return;
    }
    // Host, port and sender address are required; user name and password may stay empty.
    if (settings.value("smtp_host").trimmed().isEmpty() || settings.value("smtp_port").trimmed().isEmpty()
        || settings.value("smtp_sender_email").trimmed().isEmpty()) {
        MessageBox::warning(this, QStringLiteral("Налаштування email"),
                             QStringLiteral("Заповніть SMTP-налаштування в Налаштуваннях студії."));
        return;
    }
    const QString recipient = recipient_edit_->text().trimmed();
    if (recipient.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("Email"), QStringLiteral("Вкажіть email одержувача."));
        return;
    }
    // The question appears only when files are missing. An answer other than Yes returns to the
    // form with nothing sent.
    if (!args_.missing_attachments.isEmpty()
        && MessageBox::question(this, QStringLiteral("Вкладення"),
                                QStringLiteral("Файлів не знайдено:\n") + args_.missing_attachments.join(QLatin1Char('\n'))
                                    + QStringLiteral("\n\nНадіслати лист без них?"))
               != QMessageBox::Yes)
        return;
    // These trimmed values go both into the letter and into the history, so the snapshots match
    // what was handed to the mail code.
    const QString subject = subject_edit_->text().trimmed();
    const QString body = body_edit_->toPlainText().trimmed();

    SmtpSettings smtp;
    try {
        smtp.smtp_host = settings.value("smtp_host").trimmed();
        smtp.smtp_port = parse_port(settings.value("smtp_port"));
        smtp.smtp_username = settings.value("smtp_username").trimmed();
        // Unlike the other settings the password is not trimmed, since spaces can belong to it.
        smtp.smtp_password = settings.value("smtp_password");
        smtp.sender_name = settings.value("smtp_sender_name").trimmed();
        smtp.sender_email = settings.value("smtp_sender_email").trimmed();
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка email"),
                              QStringLiteral("Не вдалося надіслати лист.\n\n") + error_text(e));
        return;
    }
    const QString failure = _send_in_background(smtp, {.recipient_email = recipient,
                                                       .subject = subject,
                                                       .body = body,
                                                       .attachment_path = args_.attachment_path,
                                                       .more_attachment_paths = args_.more_attachment_paths});
    // Both conditions matter: a stop that came too late leaves the failure empty, and such a
    // letter must still be recorded.
    if (cancel_requested_ && !failure.isEmpty()) {
        // Stopped by the user: the dialog closes as "Скасувати" always does.
        // (A letter that went out before the stop is recorded as sent below.)
        QDialog::reject();
        return;
    }
    try {
        // Throwing sends a mail failure through the same message as a recording failure; either
        // way accept() is not reached and the dialog stays open.
        if (!failure.isEmpty())
            throw KelvoError(failure);
        if (args_.document_id > 0) {
            repo_.add_email_history({.client_id = args_.client_id,
                                     .document_id = args_.document_id,
                                     .sent_to_email = recipient,
                                     .subject_snapshot = subject,
                                     .body_snapshot = body});
        }
        // The callback is optional, and calling an empty std::function would throw. It runs in
        // addition to the history entry when both apply.
        if (args_.record_sent)
            args_.record_sent(recipient, subject, body);
    } catch (const std::exception& e) {
        MessageBox::critical(this, QStringLiteral("Помилка email"),
                              QStringLiteral("Не вдалося надіслати лист.\n\n") + error_text(e));
        return;
    }
    accept();
}

QString EmailSendDialog::_send_in_background(const SmtpSettings& smtp, const EmailMessage& message)
{
    // The window stays painted and takes "Скасувати" while the letter goes
    // out on a thread of its own; nothing else in it can be changed meanwhile.
    cancel_requested_ = false;
    // Shared between this dialog, the worker and the callback given to the mail code. It is atomic
    // because the window's thread writes it while the worker reads it.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    cancel_flag_ = cancelled;
    sending_ = true;
    // The nested event loop below still delivers clicks, so an enabled send button could start a
    // second send inside the first.
    for (QWidget* field : {static_cast<QWidget*>(recipient_edit_), static_cast<QWidget*>(subject_edit_),
                           static_cast<QWidget*>(body_edit_), static_cast<QWidget*>(send_button_)})
        field->setEnabled(false);
    sending_bar_->show();
    sending_label_->setText(QStringLiteral("Лист надсилається…"));
    sending_label_->show();
    QApplication::setOverrideCursor(Qt::BusyCursor);

    QEventLoop wait;
    QString failure;
    // Settings and message are captured by value, giving the worker its own copies. The loop and
    // the failure text are captured by reference, which holds because the thread is joined before
    // they leave scope.
    std::thread sender([&wait, &failure, smtp, message, cancelled] {
        try {
            send_email_with_attachment(smtp, message, [cancelled] { return cancelled->load(); });
        } catch (const std::exception& e) {
            // An exception leaving a thread function would terminate the program, so it is carried
            // back as text.
            failure = error_text(e);
        }
        // The quit is queued to the loop's own thread. If the send ends before exec() has started,
        // the event waits and is handled once the loop runs; a direct quit() at that moment would
        // be lost and the wait would not end.
        QMetaObject::invokeMethod(&wait, [&wait] { wait.quit(); }, Qt::QueuedConnection);
    });
    wait.exec();
    // The loop can end while the worker is still leaving its function. Joining makes the failure
    // text ready to read and is required before the thread object is destroyed.
    sender.join();

    // Override cursors form a stack, so this must pair with the one set before the send.
    QApplication::restoreOverrideCursor();
    sending_ = false;
    cancel_flag_.reset();
    sending_bar_->hide();
    sending_label_->hide();
    for (QWidget* field : {static_cast<QWidget*>(recipient_edit_), static_cast<QWidget*>(subject_edit_),
                           static_cast<QWidget*>(body_edit_), static_cast<QWidget*>(send_button_)})
        field->setEnabled(true);
    // reject() disables this button when a stop is requested. It has to work again if the dialog
    // stays open, as when the letter went out but recording it failed.
    cancel_button_->setEnabled(true);
    return failure;
}

// Qt also routes Escape and the window's close button here, so during a send they request a stop
// too, and the dialog is not destroyed under the running worker.
void EmailSendDialog::reject()
{
    if (!sending_) {
        QDialog::reject();
        return;
    }
    // During a send: stop it; the dialog closes once the send has ended.
    cancel_requested_ = true;
    // This only raises the flag and returns at once; _send_in_background() keeps waiting until the
    // mail code has ended.
    if (cancel_flag_)
        cancel_flag_->store(true);
    cancel_button_->setEnabled(false);
    sending_label_->setText(QStringLiteral("Надсилання скасовується…"));
}
