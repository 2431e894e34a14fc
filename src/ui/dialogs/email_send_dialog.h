#pragma once

#include "core/mail/email_service.h"
#include "core/store/repository.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// What the caller puts into the dialog (named arguments:
// EmailSendDialog(repo, {.client_id = 5, .recipient_email = "a@b", ...})).
struct EmailSendDialogArgs {
    qint64 client_id = 0;  // 0 when the recipient is a voice actor
    qint64 document_id = 0;  // the send is recorded in the history when there is one
    QString recipient_email;
    QString subject;
    QString body;  // empty: the default text of the template
    QString attachment_path;
    QString document_kind;  // "INVOICE", "ACT", "CLIENT_REPORT", "ACTOR_REPORT", "REPORT" or empty
    QString recipient_kind = QStringLiteral("client");  // "client" or "actor"
    QString recipient_name;
    QString document_number;
    // Further files after attachment_path (a reminder carries one per invoice).
    QStringList more_attachment_paths;
    // Files that should have gone with the letter but are not there: the
    // dialog names them, and "Надіслати" asks before sending without them.
    QStringList missing_attachments;
    // The e-mail template of the default text, when not the document's own.
    QString template_key;
    // Records a letter that went out and has no document (a reminder); a
    // failure of it is shown as the send's failure.
    std::function<void(const QString& to, const QString& subject, const QString& body)> record_sent;
};

// The modal dialog in which the user checks the recipient, subject and text
// of a document's e-mail before it goes out. Accepted after a successful
// send, rejected on cancel; on failure it stays open with everything as typed.
// While the letter goes out the dialog shows it, stays painted, and
// "Скасувати" (or closing it) stops the send.
class EmailSendDialog : public QDialog {
    Q_OBJECT
public:
    EmailSendDialog(Repo& repo, const EmailSendDialogArgs& args, QWidget* parent = nullptr);

    // The e-mail template key of the default text.
    static QString template_key_for(const QString& recipient_kind, const QString& document_kind);

    QLineEdit* recipient_edit() const { return recipient_edit_; }
    QLineEdit* subject_edit() const { return subject_edit_; }
    QPlainTextEdit* body_edit() const { return body_edit_; }
    QLabel* attachment_label() const { return attachment_label_; }
    QLabel* missing_label() const { return missing_label_; }
    QPushButton* send_button() const { return send_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QProgressBar* sending_bar() const { return sending_bar_; }
    QLabel* sending_label() const { return sending_label_; }
    bool sending() const { return sending_; }

public slots:
    void reject() override;

private:
    void _build_ui();
    void _send();
    // Sends on another thread while this one keeps the window alive; gives
    // the failure text (empty on success).
    QString _send_in_background(const SmtpSettings& smtp, const EmailMessage& message);

    Repo& repo_;
    EmailSendDialogArgs args_;
    QLineEdit* recipient_edit_ = nullptr;
    QLineEdit* subject_edit_ = nullptr;
    QPlainTextEdit* body_edit_ = nullptr;
    QLabel* attachment_label_ = nullptr;
    QLabel* missing_label_ = nullptr;
    QPushButton* send_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QProgressBar* sending_bar_ = nullptr;
    QLabel* sending_label_ = nullptr;
    bool sending_ = false;
    bool cancel_requested_ = false;
    std::shared_ptr<std::atomic<bool>> cancel_flag_;
};
