// The one seam for the boxes the program shows: queued answers, defaults in
// test mode, the record of what the user would have read.
#include "ui/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QtTest>

// Runs the message boxes both ways. In test mode a call returns at once, with a queued answer or a
// default, and leaves a record to inspect; outside it a real modal box opens and waits for a
// click. Mode, queue and record sit behind static calls and outlive a test, so init() clears them
// and turns test mode on before each test and data row, and cleanup() undoes that. Only the last
// test leaves test mode, and it must press the button itself.
class TestMessageBox : public QObject {
    Q_OBJECT

private slots:
    void init() { MessageBox::reset(); MessageBox::set_test_mode(true); }
    void cleanup() { MessageBox::reset(); MessageBox::set_test_mode(false); }

    void defaults_in_test_mode_data();
    void defaults_in_test_mode();
    void queued_answers_in_order();
    void choose_returns_index();
    void real_box_without_test_mode();
};

void TestMessageBox::defaults_in_test_mode_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");
    QTest::newRow("information answers Ok") << "information" << int(QMessageBox::Ok);
    QTest::newRow("warning answers Ok") << "warning" << int(QMessageBox::Ok);
    QTest::newRow("critical answers Ok") << "critical" << int(QMessageBox::Ok);
    QTest::newRow("question answers No") << "question" << int(QMessageBox::No);
}

void TestMessageBox::defaults_in_test_mode()
{
    QFETCH(QString, kind);
    QFETCH(int, expected);
    MessageBox::Button answer = QMessageBox::NoButton;
    const QString title = QStringLiteral("Увага");
    // with_error() joins the message and its detail with an empty line between them; the last
    // comparison below spells the result out.
    const QString text = MessageBox::with_error(QStringLiteral("Не вдалося."), QStringLiteral("disk full"));
    // The kind picks the call and is also the name expected in the record. A row with an unknown
    // kind would keep NoButton and fail.
    if (kind == "information") answer = MessageBox::information(nullptr, title, text);
    if (kind == "warning") answer = MessageBox::warning(nullptr, title, text);
    if (kind == "critical") answer = MessageBox::critical(nullptr, title, text);
    if (kind == "question") answer = MessageBox::question(nullptr, title, text);
    QCOMPARE(int(answer), expected);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().kind, kind);
    QCOMPARE(MessageBox::shown().first().title, title);
    QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Не вдалося.\n\ndisk full"));
}

void TestMessageBox::queued_answers_in_order()
{
    MessageBox::set_next_answer(QMessageBox::Yes);
    MessageBox::set_next_answer(QMessageBox::Cancel);
    QCOMPARE(MessageBox::question(nullptr, "Видалення", "a?"), QMessageBox::Yes);
    QCOMPARE(MessageBox::question(nullptr, "Видалення", "b?",
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
             QMessageBox::Cancel);
    // Queue empty again: the default.
    QCOMPARE(MessageBox::question(nullptr, "Видалення", "c?"), QMessageBox::No);
    QCOMPARE(MessageBox::shown().size(), 3);
    QCOMPARE(MessageBox::shown().at(1).text, QStringLiteral("b?"));
}

void TestMessageBox::choose_returns_index()
{
    const QStringList buttons{"Оплатити всі можливі", "Скасувати"};
    // Nothing is queued, so 1 comes from the trailing arguments. The next call has the same
    // arguments and a queued 0, so only the queue can change its result.
    QCOMPARE(MessageBox::choose(nullptr, QMessageBox::Warning, "Недостатній баланс", "x", buttons, 1, 1), 1);
    MessageBox::set_next_choice(0);
    QCOMPARE(MessageBox::choose(nullptr, QMessageBox::Warning, "Недостатній баланс", "y", buttons, 1, 1), 0);
    QCOMPARE(MessageBox::shown().size(), 2);
    QCOMPARE(MessageBox::shown().at(1).buttons, buttons);
    QCOMPARE(MessageBox::shown().at(1).kind, QStringLiteral("choose"));
}

void TestMessageBox::real_box_without_test_mode()
{
    // Outside test mode a real modal box opens; pressing its button answers.
    MessageBox::set_test_mode(false);
    QString seen_title;
    // The timer is set before choose() blocks; it fires inside the event loop of the open box,
    // while the captured locals are still alive.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        seen_title = box->windowTitle();
        QAbstractButton* second = box->buttons().size() == 2 ? box->buttons().at(1) : nullptr;
        for (QAbstractButton* b : box->buttons()) {
            // A match by text wins over the position taken above.
            if (b->text() == QStringLiteral("Друга")) second = b;
        }
        QVERIFY(second);
        second->click();
    });
    // The click must give 1, which differs from both trailing arguments, 0 and -1.
    const int index = MessageBox::choose(nullptr, QMessageBox::Question, "Вибір", "?", {"Перша", "Друга"}, 0, -1);
    QCOMPARE(index, 1);
    QCOMPARE(seen_title, QStringLiteral("Вибір"));
    QVERIFY(MessageBox::shown().isEmpty());
}

QTEST_MAIN(TestMessageBox)
#include "test_message_box.moc"
