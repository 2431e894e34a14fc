/*
 * Drives the email dialog through its real widgets against a local SMTP test server, then compares
 * what the server received, which message box was raised, how the dialog ended and what the
 * history table holds. Before each test a temporary directory gets a new database with one client,
 * a PDF and an invoice document, from which the default dialog arguments are filled. A sending
 * test starts a server, stores its port in the settings, builds the dialog and presses the button.
 * Message boxes are recorded instead of opened, so a click runs to its end without a person
 * answering.
 */
#include "core/credential_store.h"
#include "core/store/db.h"
#include "core/paths.h"
#include "core/store/repository.h"
#include "support/smtp_fixture.h"
#include "ui/dialogs/email_send_dialog.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// With shown false no box was raised and the other fields keep their defaults, so they mean
// something only after shown has been checked.
struct SeenBox {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

} // namespace

// The members are a fixture that init rebuilds for each test function and each data row, so no
// test sees settings, documents or history left by another.
class TestEmailSendDialog : public QObject {
    Q_OBJECT

private:
    // Holds the database and the PDF, and deletes both when it is destroyed, so it must outlive
    // conn_ and repo_.
    std::unique_ptr<QTemporaryDir> root_;
    ConnectionPtr conn_;
    // Built on the connection conn_ owns and therefore released before it.
    std::unique_ptr<Repo> repo_;
    qint64 client_id_ = 0;
    qint64 document_id_ = 0;
    QString pdf_path_;
    // Kept in memory so that the attachment decoded from the server's copy can be compared byte
    // for byte.
    QByteArray pdf_bytes_;

    // Values are stored as given, without trimming or checking, and the port is text, so tests can
    // store " " or "abc" just as a user could type them. Call it before building the dialog, as
    // the tests here do.
    void configure_smtp(const QString& host, const QString& port, const QString& sender)
    {
        repo_->set_app_setting("smtp_host", host);
        repo_->set_app_setting("smtp_port", port);
        repo_->set_app_setting("smtp_username", "");
        repo_->set_app_setting("smtp_sender_name", "Студія Кельво");
        repo_->set_app_setting("smtp_sender_email", sender);
    }

    // Counts the whole table, whoever the letter was for, so a zero shows that no row was written
    // at all and not merely none for this client.
    qint64 history_count() { return query_value(*conn_, "SELECT count(*) FROM email_send_history").toLongLong(); }

    // Describes the invoice that init created. The body and the recipient kind are not set here; a
    // test that depends on them changes its own copy of the result.
    EmailSendDialogArgs invoice_args() const
    {
        EmailSendDialogArgs args;
        args.client_id = client_id_;
        args.document_id = document_id_;
        args.recipient_email = "client@example.org";
        args.subject = "Рахунок Р-1";
        args.attachment_path = pdf_path_;
        args.document_kind = "INVOICE";
        args.recipient_name = "ТОВ Клієнт";
        args.document_number = "Р-1";
        return args;
    }

    // Presses "Надіслати" and gives the first message box it raised, if any.
    SeenBox press_send(EmailSendDialog& dialog)
    {
        // Drops the boxes recorded earlier, so that the first one found below belongs to this
        // press. An answer for the coming box is queued by the test before it calls this method.
        MessageBox::clear_shown();
        // click() runs the dialog's handler before it returns, and that handler stays until the
        // send has succeeded, failed or been cancelled. Anything meant to happen during a send
        // must be scheduled before this call.
        dialog.send_button()->click();
        SeenBox seen;
        // No box is a normal outcome: a successful send and a cancelled one both end here.
        if (MessageBox::shown().isEmpty())
            return seen;
        const MessageBox::Shown& box = MessageBox::shown().first();
        seen.shown = true;
        seen.title = box.title;
        seen.text = box.text;
        // The recorded kind is a string. One that matches none of the three names is reported as
        // Information, so a test expecting a warning still fails on it.
        seen.icon = box.kind == QLatin1String("critical") ? QMessageBox::Critical
            : box.kind == QLatin1String("warning")        ? QMessageBox::Warning
            : box.kind == QLatin1String("question")       ? QMessageBox::Question
                                                          : QMessageBox::Information;
        return seen;
    }

    // Starts the server with default options. The port can be read only after this, and the server
    // object must stay in the caller's scope until its messages have been read. QVERIFY2 returns
    // from this helper alone, not from the calling test.
    void start_server(SmtpTestServer& server)
    {
        QString error;
        QVERIFY2(server.start({}, &error), qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        // Boxes answer at once and are recorded instead of opening.
        MessageBox::set_test_mode(true);
        // Never touch the real credential store entry.
        set_credential_service_for_tests(
            QStringLiteral("kelvo-test-email-dialog-%1").arg(QCoreApplication::applicationPid()));
    }

    // Runs before each test and each data row. The order matters: the application root has to
    // point into the temporary directory before ensure_dirs creates the folders, the connection
    // needs the database folder, and the tables must exist before the repository inserts anything.
    void init()
    {
        MessageBox::reset();
        root_ = std::make_unique<QTemporaryDir>();
        QVERIFY(root_->isValid());
        set_app_root_for_tests(root_->path());
        const DataPaths paths = ensure_dirs();
        // The leading :: is needed. Inside a QObject subclass a plain connect would find
        // QObject::connect and hide the database function.
        conn_ = ::connect(paths["db"] + "/app.sqlite");
        init_db(*conn_);
        repo_ = std::make_unique<Repo>(*conn_);
        client_id_ = repo_->create_client({.display_name = "ТОВ Клієнт", .email = "client@example.org"});
        // The name has Cyrillic letters and a space, so each test that sends this file also covers
        // the encoding of attachment names.
        pdf_path_ = root_->filePath("Рахунок Р-1.pdf");
        // 9 + 4000 + 7 = 4016 bytes, or 5356 characters of base64. That is far more than one
        // encoded MIME line can hold, so the comparison of the attachment also covers wrapping.
        pdf_bytes_ = QByteArray("%PDF-1.4\n") + QByteArray(4000, 'x') + "\n%%EOF\n";
        QFile f(pdf_path_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdf_bytes_);
        // Closed here so that the bytes are on disk before a dialog reads the file.
        f.close();
        document_id_ = repo_->create_document({.doc_type = "INVOICE",
                                               .client_id = client_id_,
                                               .doc_number = "Р-1",
                                               .created_date = "14.03.2025",
                                               .file_path = pdf_path_});
    }

    // Releases in reverse order of creation: the repository uses the connection, and the
    // connection keeps a file open inside the directory, which some platforms refuse to delete
    // while it is open.
    void cleanup()
    {
        repo_.reset();
        conn_.reset();
        root_.reset();
    }

    void layout_and_texts()
    {
        EmailSendDialog dialog(*repo_, invoice_args());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Відправити на Email"));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.size(), QSize(760, 560));
        auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(4, 4, 4, 4));
        QCOMPARE(layout->spacing(), 3);

        // Top to bottom: label, field, label, field, label, editor, attachment, buttons.
        QStringList labels;
        // Labels are expected at 0, 2, 4 and 6, fields at 1, 3 and 5. An item that holds a nested
        // layout has no widget, so the cast gives null and it is skipped. Since the list is
        // compared exactly, a further label placed directly in this layout, such as the one for
        // sending, would fail the test.
        for (int i = 0; i < layout->count(); ++i) {
            if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget())) {
                QVERIFY2(label->font().bold(), qPrintable(label->text()));
                labels << label->text();
            }
        }
        QCOMPARE(labels, (QStringList{"Email одержувача", "Тема листа", "Текст листа", "Вкладення: Рахунок Р-1.pdf"}));
        QCOMPARE(layout->itemAt(1)->widget(), dialog.recipient_edit());
        QCOMPARE(layout->itemAt(3)->widget(), dialog.subject_edit());
        QCOMPARE(layout->itemAt(5)->widget(), dialog.body_edit());
        // Of the stretch factors only the editor's is pinned: it takes the spare height when the
        // dialog grows.
        QCOMPARE(layout->stretch(5), 1);
        QCOMPARE(dialog.recipient_edit()->text(), QStringLiteral("client@example.org"));
        QCOMPARE(dialog.subject_edit()->text(), QStringLiteral("Рахунок Р-1"));

        QCOMPARE(dialog.cancel_button()->text(), QStringLiteral("Скасувати"));
        QCOMPARE(dialog.send_button()->text(), QStringLiteral("Надіслати"));
        // The buttons get their final positions when the layout is applied on showing, so their
        // geometry is compared only after this.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.cancel_button()->x() < dialog.send_button()->x());
        // In a width of 760 the button's right edge must lie beyond 740, which pins it to the
        // right side without fixing an exact margin.
        QVERIFY(dialog.send_button()->geometry().right() > dialog.width() - 20);
        const QString style = dialog.send_button()->styleSheet();
        for (const char* part : {"#4FAF7A", "#459E6E", "#FFFFFF", "bold", ":hover"})
            QVERIFY2(style.contains(QLatin1String(part)), part);
    }

    void args_without_attachment_show_dash()
    {
        EmailSendDialogArgs args = invoice_args();
        args.attachment_path.clear();
        EmailSendDialog dialog(*repo_, args);
        QCOMPARE(dialog.attachment_label()->text(), QStringLiteral("Вкладення: —"));
    }

    // An actor gets actor_report whatever the document is. For a client the document decides:
    // INVOICE and ACT have templates of their own, ACTOR_REPORT still maps to actor_report, and
    // everything else, an unknown kind or none included, falls back to client_report.
    void template_key_data()
    {
        QTest::addColumn<QString>("recipient_kind");
        QTest::addColumn<QString>("document_kind");
        QTest::addColumn<QString>("key");
        QTest::newRow("actor, invoice") << "actor" << "INVOICE" << "actor_report";
        QTest::newRow("actor, empty") << "actor" << "" << "actor_report";
        QTest::newRow("actor, actor report") << "actor" << "ACTOR_REPORT" << "actor_report";
        QTest::newRow("client, invoice") << "client" << "INVOICE" << "client_invoice";
        QTest::newRow("client, act") << "client" << "ACT" << "client_act";
        QTest::newRow("client, client report") << "client" << "CLIENT_REPORT" << "client_report";
        QTest::newRow("client, actor report") << "client" << "ACTOR_REPORT" << "actor_report";
        QTest::newRow("client, report") << "client" << "REPORT" << "client_report";
        QTest::newRow("client, other") << "client" << "CONTRACT_FILE" << "client_report";
        QTest::newRow("client, empty") << "client" << "" << "client_report";
    }
    void template_key()
    {
        QFETCH(QString, recipient_kind);
        QFETCH(QString, document_kind);
        QFETCH(QString, key);
        QCOMPARE(EmailSendDialog::template_key_for(recipient_kind, document_kind), key);

        // The dialog opens with that template's text when no body is given.
        repo_->set_email_template(key, "Шаблон " + key + " для {recipient_name}: {doc_number}");
        EmailSendDialogArgs args = invoice_args();
        args.recipient_kind = recipient_kind;
        args.document_kind = document_kind;
        args.body.clear();
        EmailSendDialog dialog(*repo_, args);
        // The repository builds the reference text from the same fields, so the dialog must pass
        // on the number and the recipient's name and not just pick the key.
        const QString expected =
            repo_->build_email_body({.template_key = key, .doc_number = "Р-1", .recipient_name = "ТОВ Клієнт"});
        QCOMPARE(dialog.body_edit()->toPlainText(), expected);
        // Guards against both sides being wrong in the same way. The stored template contains its
        // own key, so for a client's ACT the text must begin with "Шаблон client_act для ТОВ
        // Клієнт: Р-1". Only the start is compared, which leaves room for text added after the
        // template.
        QVERIFY(expected.startsWith("Шаблон " + key + " для ТОВ Клієнт: Р-1"));
    }

    void given_body_is_shown_unchanged()
    {
        EmailSendDialogArgs args = invoice_args();
        // Placeholders in a given body are not filled in, and the outer blank lines survive while
        // it is shown; surrounding whitespace is removed only from what is sent.
        args.body = "\n  Власний текст {doc_number}\n\n";
        EmailSendDialog dialog(*repo_, args);
        QCOMPARE(dialog.body_edit()->toPlainText(), args.body);
    }

    // Whitespace counts as missing in each of the fields. The settings are checked before the
    // recipient, so with both host and recipient missing the user sees the settings box first. No
    // row gets as far as connecting, so port 587 is never contacted.
    void warnings_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString settings_title = "Налаштування email";
        const QString settings_text = "Заповніть SMTP-налаштування в Налаштуваннях студії.";
        QTest::newRow("no host") << "" << "587" << "o@k.example" << "a@b.example" << settings_title << settings_text;
        QTest::newRow("blank host") << "  " << "587" << "o@k.example" << "a@b.example" << settings_title << settings_text;
        QTest::newRow("blank port") << "127.0.0.1" << " " << "o@k.example" << "a@b.example" << settings_title << settings_text;
        QTest::newRow("no sender") << "127.0.0.1" << "587" << " " << "a@b.example" << settings_title << settings_text;
        QTest::newRow("settings come first") << "" << "587" << "o@k.example" << "" << settings_title << settings_text;
        QTest::newRow("no recipient") << "127.0.0.1" << "587" << "o@k.example" << "   " << "Email" << "Вкажіть email одержувача.";
    }
    void warnings()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, sender);
        QFETCH(QString, recipient);
        QFETCH(QString, title);
        QFETCH(QString, text);
        configure_smtp(host, port, sender);
        EmailSendDialog dialog(*repo_, invoice_args());
        // Must be shown first, or the later check that the dialog is still visible could not hold.
        dialog.show();
        dialog.recipient_edit()->setText(recipient);
        dialog.subject_edit()->setText("Моя тема");

        const SeenBox seen = press_send(dialog);

        QVERIFY(seen.shown);
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.text, text);
        QVERIFY(dialog.isVisible());
        // 0 is also the value of QDialog::Rejected, so this line alone cannot tell an open dialog
        // from a cancelled one; the visibility check above does that.
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(dialog.recipient_edit()->text(), recipient);
        QCOMPARE(dialog.subject_edit()->text(), QStringLiteral("Моя тема"));
        QCOMPARE(history_count(), 0);
    }

    // A successful send to a client goes out trimmed and is recorded as sent.
    void send_to_client_records_history()
    {
        SmtpTestServer server;
        start_server(server);
        // The host and the sender carry spaces on purpose. The connection succeeds and the server
        // sees a clean from address only if the dialog trims the stored settings too, not just its
        // own fields.
        configure_smtp(" 127.0.0.1 ", QString::number(server.port()), " office@kelvo.example ");
        EmailSendDialog dialog(*repo_, invoice_args());
        dialog.show();
        dialog.recipient_edit()->setText("  client@example.org ");
        dialog.subject_edit()->setText("  Рахунок Р-1 від студії  ");
        // Whitespace before the first word and after the last is to go, while the blank line
        // between the two paragraphs has to stay.
        dialog.body_edit()->setPlainText("\n\n  Добрий день!\n\nРахунок у вкладенні.  \n\n\n");

        const SeenBox seen = press_send(dialog);

        QVERIFY2(!seen.shown, qPrintable(seen.text));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QList<QJsonObject> got = server.messages();
        QCOMPARE(got.size(), 1);
        const QJsonObject m = got.first();
        QCOMPARE(m.value("rcpt_tos").toArray().first().toString(), QStringLiteral("client@example.org"));
        QCOMPARE(m.value("from_name").toString(), QStringLiteral("Студія Кельво"));
        QCOMPARE(m.value("from_address").toString(), QStringLiteral("office@kelvo.example"));
        QCOMPARE(m.value("subject").toString(), QStringLiteral("Рахунок Р-1 від студії"));
        const QString body = QStringLiteral("Добрий день!\n\nРахунок у вкладенні.");
        // Mail travels with CRLF line ends, so they are turned back into \n before the comparison.
        QCOMPARE(m.value("body").toString().replace("\r\n", "\n"), body);
        const QJsonArray attachments = m.value("attachments").toArray();
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(QByteArray::fromBase64(attachments.first().toObject().value("data_base64").toString().toLatin1()),
                 pdf_bytes_);

        // The history must hold what was sent, not what was typed: address, subject and body are
        // the trimmed versions, tied to the invoice's document id.
        const Rows history = repo_->list_client_email_history(client_id_);
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().integer("document_id"), document_id_);
        QCOMPARE(history.first().text("sent_to_email"), QStringLiteral("client@example.org"));
        QCOMPARE(history.first().text("subject_snapshot"), QStringLiteral("Рахунок Р-1 від студії"));
        QCOMPARE(history.first().text("body_snapshot"), body);
    }

    // The letter a studio sends with the text the dialog offers is signed
    // with that studio's own title, never another's.
    void several_attachments_and_missing_files_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("sent without the missing file") << true;
        QTest::newRow("not sent") << false;
    }
    // A letter without a document (a reminder) carries several files, names
    // the ones that are gone, goes out without them only when the user agrees,
    // and is recorded through its own callback.
    void several_attachments_and_missing_files()
    {
        QFETCH(bool, agree);
        SmtpTestServer server;
        start_server(server);
        configure_smtp("127.0.0.1", QString::number(server.port()), "office@kelvo.example");
        const QString second = root_->filePath("Р-2.pdf");
        QFile f(second);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("second");
        f.close();
        // Declared before the dialog, because the callback stored in the dialog's arguments writes
        // to it by reference.
        QStringList recorded;
        EmailSendDialogArgs args;
        args.client_id = client_id_;
        args.recipient_email = "client@example.org";
        args.subject = "Нагадування";
        args.body = "Текст";
        args.attachment_path = pdf_path_;
        args.more_attachment_paths = {second};
        // Missing files are passed as bare names for display, while the attachments that exist are
        // passed as full paths.
        args.missing_attachments = {"Р-3.pdf"};
        args.record_sent = [&recorded](const QString& to, const QString& subject, const QString& body) {
            recorded << to << subject << body;
        };
        EmailSendDialog dialog(*repo_, args);
        dialog.show();
        QVERIFY(dialog.attachment_label()->text().contains("Рахунок Р-1.pdf, Р-2.pdf"));
        QVERIFY(dialog.missing_label());
        QVERIFY(dialog.missing_label()->text().contains("Р-3.pdf"));

        // The answer has to be queued before the press, since the question is raised and answered
        // inside the click.
        MessageBox::set_next_answer(agree ? QMessageBox::Yes : QMessageBox::No);
        const SeenBox seen = press_send(dialog);

        QVERIFY(seen.shown);
        QVERIFY2(seen.text.contains("Р-3.pdf"), qPrintable(seen.text));
        const QList<QJsonObject> got = server.messages();
        // Declining abandons the whole letter, not just the missing file: nothing reaches the
        // server, the callback does not run and the dialog stays open for another try.
        if (!agree) {
            QCOMPARE(got.size(), 0);
            QVERIFY(recorded.isEmpty());
            QVERIFY(dialog.isVisible());
            return;
        }
        QCOMPARE(got.size(), 1);
        const QJsonArray attachments = got.first().value("attachments").toArray();
        QCOMPARE(attachments.size(), 2);
        // The order is fixed: the main attachment first, then the additional ones as listed.
        QCOMPARE(attachments.at(0).toObject().value("filename").toString(), QStringLiteral("Рахунок Р-1.pdf"));
        QCOMPARE(attachments.at(1).toObject().value("filename").toString(), QStringLiteral("Р-2.pdf"));
        QCOMPARE(QByteArray::fromBase64(attachments.at(1).toObject().value("data_base64").toString().toLatin1()),
                 QByteArray("second"));
        // Exactly three entries also means that the callback ran once; a second call would have
        // made it six.
        QCOMPARE(recorded, (QStringList{"client@example.org", "Нагадування", "Текст"}));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // No document: nothing in the documents' history.
        QCOMPARE(history_count(), 0);
    }

    void default_letter_is_signed_by_the_studio()
    {
        SmtpTestServer server;
        start_server(server);
        configure_smtp("127.0.0.1", QString::number(server.port()), "office@svitanok.example");
        // Saved before the dialog is built, because the default text, signature included, is
        // filled in when it opens. The SMTP sender name is still "Студія Кельво" from
        // configure_smtp, so the checks below show that the signature comes from the branding and
        // not from the sender's name.
        repo_->save_studio_branding(QStringLiteral("Студія Світанок"), QString());
        EmailSendDialogArgs args = invoice_args();
        args.body.clear();
        EmailSendDialog dialog(*repo_, args);
        dialog.show();

        const SeenBox seen = press_send(dialog);

        QVERIFY2(!seen.shown, qPrintable(seen.text));
        const QList<QJsonObject> got = server.messages();
        QCOMPARE(got.size(), 1);
        const QString body = got.first().value("body").toString().replace("\r\n", "\n");
        QVERIFY2(body.endsWith(QStringLiteral("\n\nЗ повагою\n\"Студія Світанок\"")), qPrintable(body));
        QVERIFY2(!body.contains(QStringLiteral("Кельво")), qPrintable(body));
    }

    // A report sent to a voice actor is recorded without a client, under
    // the actor's document, so that its history can say when it went out.
    void send_to_actor_is_recorded_without_client()
    {
        SmtpTestServer server;
        start_server(server);
        configure_smtp("127.0.0.1", QString::number(server.port()), "office@kelvo.example");
        const qint64 actor = repo_->create_voice_actor({.display_name = "Олена"});
        const qint64 report = repo_->create_document({.doc_type = "ACTOR_REPORT",
                                                      .voice_actor_id = actor,
                                                      .doc_number = "ЗА-1",
                                                      .created_date = "15.12.2026",
                                                      .file_path = pdf_path_});
        EmailSendDialogArgs args = invoice_args();
        // 0 means no client here and is stored as a null client_id, which is checked below.
        args.client_id = 0;
        args.document_id = report;
        args.recipient_kind = "actor";
        args.document_kind = "ACTOR_REPORT";
        args.recipient_email = "actor@example.org";
        EmailSendDialog dialog(*repo_, args);
        dialog.show();

        const SeenBox seen = press_send(dialog);

        QVERIFY2(!seen.shown, qPrintable(seen.text));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(server.messages().size(), 1);
        // One row in the whole table, found through the actor and absent from the client's list:
        // the letter is recorded once and on one side only.
        QCOMPARE(history_count(), 1);
        const Rows history = repo_->list_actor_email_history(actor);
        QCOMPARE(history.size(), 1);
        QVERIFY(history.first().value("client_id").isNull());
        QCOMPARE(history.first().integer("document_id"), report);
        QCOMPARE(history.first().text("sent_to_email"), QStringLiteral("actor@example.org"));
        QVERIFY(repo_->list_client_email_history(client_id_).isEmpty());
    }

    void failure_keeps_dialog_open_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("error_part");
        // Not a number at all, so the send fails over the setting itself, and the message has to
        // repeat "abc" for the user to find it.
        QTest::newRow("port not a number") << "abc" << "abc";
        // "@closed" is a marker, not a port; the test replaces it with a real number before
        // storing the settings.
        QTest::newRow("connection refused") << "@closed" << "";
    }
    void failure_keeps_dialog_open()
    {
        QFETCH(QString, port);
        QFETCH(QString, error_part);
        if (port == "@closed") {
            // Starting a server and letting it go out of scope yields a valid port that was free a
            // moment ago, with no need to guess one that is unused.
            SmtpTestServer server;
            start_server(server);
            port = QString::number(server.port());
        }  // the server is gone: nothing listens there any more
        configure_smtp("127.0.0.1", port, "office@kelvo.example");
        EmailSendDialog dialog(*repo_, invoice_args());
        dialog.show();
        // The three fields get outer whitespace, which the checks below expect to find again:
        // trimming for the send works on copies and is never written back to the fields.
        dialog.recipient_edit()->setText(" typed@example.org ");
        dialog.subject_edit()->setText(" Тема як набрано ");
        dialog.body_edit()->setPlainText("\nТекст як набрано\n");

        const SeenBox seen = press_send(dialog);

        QVERIFY(seen.shown);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.title, QStringLiteral("Помилка email"));
        QVERIFY2(seen.text.startsWith(QStringLiteral("Не вдалося надіслати лист.\n\n")), qPrintable(seen.text));
        // The fixed sentence must be followed by a reason, so the text has to be longer than the
        // prefix alone.
        QVERIFY(seen.text.size() > QStringLiteral("Не вдалося надіслати лист.\n\n").size());
        QVERIFY(seen.text.contains(error_part));
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(dialog.recipient_edit()->text(), QStringLiteral(" typed@example.org "));
        QCOMPARE(dialog.subject_edit()->text(), QStringLiteral(" Тема як набрано "));
        QCOMPARE(dialog.body_edit()->toPlainText(), QStringLiteral("\nТекст як набрано\n"));
        QCOMPARE(history_count(), 0);
    }

    // The message has gone but the history row cannot be written: the user is
    // told, and the dialog stays open.
    void history_failure_after_send()
    {
        // A letter is recorded only after the server has accepted it, so a failing record leaves
        // one delivered message and no history row. The box carries the same title and opening
        // sentence as a failed send.
        SmtpTestServer server;
        start_server(server);
        configure_smtp("127.0.0.1", QString::number(server.port()), "office@kelvo.example");
        EmailSendDialogArgs args = invoice_args();
        args.document_id = document_id_ + 1000;  // no such document
        EmailSendDialog dialog(*repo_, args);
        dialog.show();

        const SeenBox seen = press_send(dialog);

        QCOMPARE(server.messages().size(), 1);
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("Помилка email"));
        QVERIFY(seen.text.startsWith(QStringLiteral("Не вдалося надіслати лист.\n\n")));
        QVERIFY(dialog.isVisible());
        QCOMPARE(history_count(), 0);
    }

    // While the letter goes out the dialog says so, stays painted and takes
    // "Скасувати", which stops a send that a silent server holds.
    void a_send_in_progress_shows_and_can_be_cancelled()
    {
        // start_server uses default options, so the server is started directly here. This mode
        // keeps the send from finishing by itself, which leaves cancelling as the way out.
        SmtpServerOptions options;
        options.mode = QStringLiteral("stall-after-dot");
        SmtpTestServer server;
        QString error;
        QVERIFY2(server.start(options, &error), qPrintable(error));
        configure_smtp("127.0.0.1", QString::number(server.port()), "office@kelvo.example");
        EmailSendDialog dialog(*repo_, invoice_args());
        dialog.show();
        QVERIFY(!dialog.sending_bar()->isVisible());

        bool seen_sending = false, bar_shown = false, send_disabled = false, cancel_enabled = false;
        int paints = 0;
        // A local class cannot have Q_OBJECT, and this one does not need it: it overrides a
        // virtual function and declares no signals or slots.
        struct PaintCounter : QObject {
            int* count;
            explicit PaintCounter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    ++*count;
                // Returning false passes the event on, so the label is still painted while it is
                // being counted.
                return false;
            }
        } counter(&paints);
        // Both timers are set before the press, because press_send does not return until the send
        // is over; they fire only if the dialog keeps processing events meanwhile. The state is
        // copied into locals and checked later, since a failing QVERIFY inside the lambda would
        // leave only the lambda.
        QTimer::singleShot(600, &dialog, [&] {
            seen_sending = dialog.sending();
            bar_shown = dialog.sending_bar()->isVisible() && dialog.sending_label()->isVisible();
            send_disabled = !dialog.send_button()->isEnabled();
            cancel_enabled = dialog.cancel_button()->isEnabled();
            // The filter goes in once the send is under way, so earlier paints do not count.
            // update() only requests a paint, and the counter rises only if the event loop
            // delivers it.
            dialog.sending_label()->installEventFilter(&counter);
            dialog.sending_label()->update();
        });
        // Comes 600 ms after the observation at 600 ms, which gives the requested paint time to
        // arrive before the send is stopped.
        QTimer::singleShot(1200, &dialog, [&] { dialog.cancel_button()->click(); });
        QElapsedTimer clock;
        clock.start();
        const SeenBox seen = press_send(dialog);
        dialog.sending_label()->removeEventFilter(&counter);

        QVERIFY(seen_sending);
        QVERIFY(bar_shown);
        QVERIFY(send_disabled);
        QVERIFY(cancel_enabled);
        QVERIFY2(paints > 0, "the dialog was not painted while sending");
        // Cancelling is the user's own choice and must not be reported as an error.
        QVERIFY2(!seen.shown, qPrintable(seen.text));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.sending());
        // The cancel comes at about 1.2 seconds. The generous limit of 15 allows for slow
        // machines, yet still fails if the dialog waits out a long network timeout instead of
        // stopping.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(history_count(), 0);
    }

    // The server is running and the settings are valid, so a send would have succeeded; the empty
    // inbox and history are therefore due to the cancel button alone.
    void cancel_sends_nothing()
    {
        SmtpTestServer server;
        start_server(server);
        configure_smtp("127.0.0.1", QString::number(server.port()), "office@kelvo.example");
        EmailSendDialog dialog(*repo_, invoice_args());
        dialog.show();
        dialog.cancel_button()->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(server.messages().size(), 0);
        QCOMPARE(history_count(), 0);
    }
};

// The generated main runs init and cleanup around each test, and initTestCase once before them
// all.
QTEST_MAIN(TestEmailSendDialog)
#include "test_email_send_dialog.moc"
