// The busy cursor and progress dialog of long work on the interface thread.
#include "ui/busy_progress.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest>

class TestBusyProgress : public QObject {
    Q_OBJECT

private slots:
    void shows_work_and_puts_everything_back()
    {
        QWidget parent;
        parent.show();
        QVERIFY(QApplication::overrideCursor() == nullptr);
        {
            BusyProgress progress(&parent, "Створення резервної копії…");
            QVERIFY(QApplication::overrideCursor() != nullptr);
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            QProgressDialog* dialog = progress.dialog();
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->labelText(), QString("Створення резервної копії…"));
            QVERIFY(dialog->findChildren<QPushButton*>().isEmpty()); // nothing to cancel half-way
            // Until a fraction arrives the bar only says that work goes on.
            QCOMPARE(dialog->maximum(), 0);
            progress.set_fraction(0.25);
            QCOMPARE(dialog->maximum(), 1000);
            QCOMPARE(dialog->value(), 250);
            progress.set_fraction(7.0);
            QCOMPARE(dialog->value(), 1000);
            progress.set_fraction(-1.0);
            QCOMPARE(dialog->value(), 0);
        }
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(parent.findChildren<QProgressDialog*>().isEmpty());
    }
};

QTEST_MAIN(TestBusyProgress)
#include "test_busy_progress.moc"
