// The message the SMTP sender hands over, read back by an independent MIME
// reader (Python's email package): Ukrainian headers decode to what was
// typed, the body keeps its lines, the attachment keeps its name and bytes.
#include "core/mail/mime_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimeZone>
#include <QtTest>

namespace {

// Reads a message on stdin, prints what a mail reader makes of it as JSON.
const char* const READER = R"(
import base64, email, email.policy, json, sys
msg = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
sender = msg['from'].addresses[0]
out = {
    'subject': str(msg['subject']),
    'from_name': sender.display_name,
    'from_address': sender.addr_spec,
    'to': [a.addr_spec for a in msg['to'].addresses],
    'date': int(msg['date'].datetime.timestamp()),
    'message_id': str(msg['message-id']),
    'multipart': msg.is_multipart(),
    'body': msg.get_body(('plain',)).get_content(),
    'defects': len(msg.defects) + sum(len(p.defects) for p in msg.walk()),
    'attachments': [{'name': p.get_filename(), 'type': p.get_content_type(),
                     'data': base64.b64encode(p.get_payload(decode=True)).decode()} for p in msg.iter_attachments()],
}
print(json.dumps(out))
)";

// Pipes the message through the READER script in a python3 process and parses the JSON it prints.
// An interpreter that does not start gives an empty object, and so does output that is no JSON
// object. A caller has to test for that first, because a missing key reads as 0 or as an empty
// string.
QJsonObject read_back(const QByteArray& message)
{
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(READER)});
    if (!python.waitForStarted(10000))
        return {};
    python.write(message);
    // The script reads its input to the end before it parses anything, so it needs this end of
    // input; with the channel left open it would wait until the 30 seconds run out.
    python.closeWriteChannel();
    python.waitForFinished(30000);
    // Puts the Python traceback into the test log, since the empty result alone would not tell why
    // the reading failed.
    if (python.exitCode() != 0)
        qWarning().noquote() << python.readAllStandardError();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

// Each test builds a message, passes it through read_back and compares the JSON with what was put
// in. The reader shares no code with the builder, so an encoding mistake cannot cancel itself out
// on the way back.
class TestMimeMessage : public QObject {
    Q_OBJECT

private slots:
    // An empty attachment name stands for a letter without a file: the test then passes no bytes
    // and expects a message that is not multipart. The type is never passed in, so the builder has
    // to derive it from the name's extension.
    void read_back_as_written_data()
    {
        QTest::addColumn<QString>("sender_name");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected_body"); // line ends go as CRLF
        QTest::addColumn<QString>("attachment_name");
        QTest::addColumn<QString>("attachment_type");

        QTest::newRow("Ukrainian subject, lines of the body")
            << QStringLiteral("Студія Кельво") << QStringLiteral("Рахунок № 12 від 16.12.2026")
            << QStringLiteral("Добрий день!\nНадсилаємо рахунок.\n\nЗ повагою") //
            << QStringLiteral("Добрий день!\r\nНадсилаємо рахунок.\r\n\r\nЗ повагою") << QString() << QString();
        QTest::newRow("ASCII subject, Cyrillic attachment name")
            << QString() << QStringLiteral("Invoice 12") << QStringLiteral("See the attachment.")
            << QStringLiteral("See the attachment.") << QStringLiteral("Рахунок №12 (ТОВ «Ранок»).pdf")
            << QStringLiteral("application/pdf");
        // Quotes and a comma have a meaning in an address header and must come back as plain text.
        // The subject is 82 characters long, more than a header line may hold, so it has to be
        // folded and joined again unchanged. In the body a lone CR counts as a line end too.
        QTest::newRow("long subject and name, mixed line ends")
            << QStringLiteral("Студія \"Кельво\", ТОВ")
            << QStringLiteral("Акт виконаних робіт з озвучення серіалу «Довга дорога додому» за грудень 2026 року")
            << QStringLiteral("Рядок один\r\nрядок два\rрядок три\nкінець")
            << QStringLiteral("Рядок один\r\nрядок два\r\nрядок три\r\nкінець")
            << QStringLiteral("Акт виконаних робіт з озвучення серіалу «Довга дорога додому» грудень 2026.pdf")
            << QStringLiteral("application/pdf");
        // The subject is plain ASCII but has the opening of an encoded word; sent as it stands, a
        // mail reader could try to decode it. An extension without a known type falls back to
        // application/octet-stream.
        QTest::newRow("unknown extension, subject that looks encoded")
            << QStringLiteral("Kelvo") << QStringLiteral("=?UTF-8?B?not really?=") << QStringLiteral("x")
            << QStringLiteral("x") << QStringLiteral("дані.kelvo-unknown")
            << QStringLiteral("application/octet-stream");
    }

    void read_back_as_written()
    {
        QFETCH(QString, sender_name);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, expected_body);
        QFETCH(QString, attachment_name);
        QFETCH(QString, attachment_type);
        // The length is given because the data holds a NUL, where a plain C string would end: 8
        // characters of "%PDF-1.4", then the bytes 00 and ff, then CR and LF, 12 in all. The last
        // two show that line end conversion leaves attachments alone.
        const QByteArray attachment = attachment_name.isEmpty() ? QByteArray() : QByteArray("%PDF-1.4\x00\xff\r\n", 12);
        const QDateTime date(QDate(2026, 12, 16), QTime(10, 30, 5), QTimeZone::utc());

        const QByteArray message = build_mime_message({.sender_name = sender_name,
                                                       .sender_address = QStringLiteral("studio@kelvo.example"),
                                                       .sender_domain = QStringLiteral("kelvo.example"),
                                                       .recipients = {QStringLiteral("a@client.example"),
                                                                      QStringLiteral("b@client.example")},
                                                       .subject = subject,
                                                       .body = body,
                                                       .attachment_name = attachment_name,
                                                       .attachment = attachment,
                                                       .date = date});

        // Every line ends in CRLF and the header lines stay within 76 characters.
        QVERIFY(message.endsWith("\r\n"));
        // Line ends converted twice would leave "\r\r\n", which the first test catches. For the
        // second, a copy loses its CRLF pairs, as replace changes the array in place, and an LF
        // that is still there had no CR before it.
        QVERIFY(!message.contains("\r\r") && !QByteArray(message).replace("\r\n", "").contains('\n'));
        // The header ends at the first blank line, so the length limit is checked for the
        // message's own header and not for the headers of its parts.
        const QByteArray head = message.left(message.indexOf("\r\n\r\n"));
        for (const QByteArray& line : head.split('\n'))
            QVERIFY2(line.size() <= 77, line.constData()); // 76 and the CR

        const QJsonObject read = read_back(message);
        // Has to come before the comparisons: with an empty object the defect count below would
        // read as 0 and pass.
        QVERIFY(!read.isEmpty());
        QCOMPARE(read.value("defects").toInt(), 0);
        QCOMPARE(read.value("subject").toString(), subject);
        QCOMPARE(read.value("from_name").toString(), sender_name);
        QCOMPARE(read.value("from_address").toString(), QStringLiteral("studio@kelvo.example"));
        QCOMPARE(read.value("to").toArray(), (QJsonArray{"a@client.example", "b@client.example"}));
        // Compared as seconds since the epoch, so the time zone in which the header writes the
        // date makes no difference.
        QCOMPARE(read.value("date").toInteger(), date.toSecsSinceEpoch());
        QVERIFY(read.value("message_id").toString().endsWith(QStringLiteral("@kelvo.example>")));
        QCOMPARE(read.value("body").toString(), expected_body);
        QCOMPARE(read.value("multipart").toBool(), !attachment_name.isEmpty());
        const QJsonArray attachments = read.value("attachments").toArray();
        if (attachment_name.isEmpty()) {
            QVERIFY(attachments.isEmpty());
        } else {
            QCOMPARE(attachments.size(), 1);
            const QJsonObject a = attachments.at(0).toObject();
            QCOMPARE(a.value("name").toString(), attachment_name);
            QCOMPARE(a.value("type").toString(), attachment_type);
            QCOMPARE(QByteArray::fromBase64(a.value("data").toString().toLatin1()), attachment);
        }
    }

    // An attachment may be an empty file; it is still sent, by its name.
    void empty_attachment_is_kept()
    {
        // No attachment bytes are given, only a name, so it is the name that decides whether a
        // file is sent. The sender name is left out as well and must read back empty.
        const QByteArray message = build_mime_message({.sender_address = QStringLiteral("s@kelvo.example"),
                                                       .sender_domain = QStringLiteral("kelvo.example"),
                                                       .recipients = {QStringLiteral("a@client.example")},
                                                       .subject = QStringLiteral("Порожній файл"),
                                                       .body = QStringLiteral("Тіло"),
                                                       .attachment_name = QStringLiteral("порожній.txt")});
        const QJsonObject read = read_back(message);
        const QJsonArray attachments = read.value("attachments").toArray();
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.at(0).toObject().value("name").toString(), QStringLiteral("порожній.txt"));
        QCOMPARE(attachments.at(0).toObject().value("data").toString(), QString());
        QCOMPARE(read.value("from_name").toString(), QString());
    }

    // A letter may carry several files (a reminder: one per invoice); each
    // arrives whole, by its name, in the order given.
    void several_attachments_arrive_in_order()
    {
        // The first file travels in the single attachment fields, the rest in more_attachments. Of
        // the four given, the one without a name is dropped even though it has bytes, while
        // "Р-3.pdf" stays although it has none, so three arrive.
        const QByteArray message = build_mime_message(
            {.sender_address = QStringLiteral("s@kelvo.example"),
             .sender_domain = QStringLiteral("kelvo.example"),
             .recipients = {QStringLiteral("a@client.example")},
             .subject = QStringLiteral("Нагадування"),
             .body = QStringLiteral("Тіло"),
             .attachment_name = QStringLiteral("Р-1.pdf"),
             .attachment = QByteArray("first"),
             .more_attachments = {{QStringLiteral("Р-2.pdf"), QByteArray("second\0x", 8)},
                                  {QString(), QByteArray("nameless is none")},
                                  {QStringLiteral("Р-3.pdf"), QByteArray()}}});
        const QJsonObject read = read_back(message);
        QCOMPARE(read.value("defects").toInt(), 0);
        QCOMPARE(read.value("body").toString(), QStringLiteral("Тіло"));
        const QJsonArray attachments = read.value("attachments").toArray();
        QCOMPARE(attachments.size(), 3);
        const QStringList names = {QStringLiteral("Р-1.pdf"), QStringLiteral("Р-2.pdf"), QStringLiteral("Р-3.pdf")};
        // The length 8 covers "second", the NUL and the "x"; without it the expected data would
        // end at the NUL.
        const QList<QByteArray> data = {QByteArray("first"), QByteArray("second\0x", 8), QByteArray()};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(attachments.at(i).toObject().value("name").toString(), names[i]);
            QCOMPARE(QByteArray::fromBase64(attachments.at(i).toObject().value("data").toString().toLatin1()), data[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestMimeMessage)
#include "test_mime_message.moc"
