// The colour group of a project: the C++ rule the lists tint and group by,
// and its SQL form the store orders by, over the same cases.
#include "core/store/db.h"
#include "core/store/project_group.h"
#include "support/temp_root.h"

#include <QtTest>

// Checks that a project's work status and payment map to one of four groups, 0 to 3: completed
// adds 2 and paid adds 1. Each row goes through the C++ functions first. Rows marked as stored are
// then also run through the SQL expression in a temporary studio database, so the two forms cannot
// drift apart on values the store can hold.
class TestProjectGroup : public QObject {
    Q_OBJECT

private slots:
    void group_of_status_and_payment_data()
    {
        QTest::addColumn<QVariant>("work_status");
        QTest::addColumn<QVariant>("client_paid");
        QTest::addColumn<int>("group");
        QTest::addColumn<bool>("stored"); // a pair the schema lets the store keep

        QTest::newRow("in progress, unpaid") << QVariant("IN_PROGRESS") << QVariant(0) << 0 << true;
        QTest::newRow("in progress, paid") << QVariant("IN_PROGRESS") << QVariant(1) << 1 << true;
        QTest::newRow("completed, unpaid") << QVariant("COMPLETED") << QVariant(0) << 2 << true;
        QTest::newRow("completed, paid") << QVariant("COMPLETED") << QVariant(1) << 3 << true;
        QTest::newRow("status in any case, spaces") << QVariant(" completed ") << QVariant(1) << 3 << false;
        QTest::newRow("paid as text") << QVariant("COMPLETED") << QVariant("1") << 3 << false;
        // Half counts as paid, so the value must not be cut to a whole number before the test.
        QTest::newRow("paid a fraction") << QVariant("IN_PROGRESS") << QVariant(0.5) << 1 << false;
        QTest::newRow("payment null") << QVariant("COMPLETED") << QVariant() << 2 << false;
        QTest::newRow("payment unreadable") << QVariant("IN_PROGRESS") << QVariant("так") << 0 << false;
        // Only amounts above zero count as paid; -1 is not zero but still gives the unpaid group.
        QTest::newRow("payment negative") << QVariant("COMPLETED") << QVariant(-1) << 2 << false;
        // A missing status counts as not completed, so payment alone decides between 0 and 1.
        QTest::newRow("status null") << QVariant() << QVariant(1) << 1 << false;
        QTest::newRow("status empty") << QVariant("") << QVariant(0) << 0 << false;
    }
    void group_of_status_and_payment()
    {
        QFETCH(QVariant, work_status);
        QFETCH(QVariant, client_paid);
        QFETCH(int, group);
        QFETCH(bool, stored);

        QCOMPARE(int(project_group(work_status, client_paid)), group);
        // The group splits back into its parts: 3 means completed (3 >= 2) and paid (3 % 2 == 1).
        QCOMPARE(project_completed(work_status), group >= 2);
        QCOMPARE(project_paid(client_paid), group % 2 == 1);
        if (!stored)
            return;
        // The store's ordering expression puts the row in the same group.
        TempStudio studio;
        // The subquery gives the two bound values the column names and the alias p under which the
        // expression reads them, so no project row has to be created.
        const QVariant sql_group = query_value(
            *studio.conn,
            QStringLiteral("SELECT %1 FROM (SELECT ? AS work_status, ? AS client_paid) p").arg(QLatin1String(STATUS_GROUP_SQL)),
            {work_status, client_paid});
        QCOMPARE(sql_group.toInt(), group);
    }
};

QTEST_GUILESS_MAIN(TestProjectGroup)
#include "test_project_group.moc"
