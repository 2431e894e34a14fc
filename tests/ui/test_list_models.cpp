// The item models of the lists under Qt's model checker, the group lines
// they share, and the table set-up the panels' list tabs share.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "ui/delegates.h"
#include "ui/message_box.h"
#include "ui/pages/projects_table_model.h"
#include "ui/panels/client_documents_tab.h"
#include "ui/panels/client_projects_model.h"
#include "ui/panels/client_projects_tab.h"
#include "ui/panels/voice_actor_projects_model.h"
#include "ui/panels/voice_actor_projects_tab.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/payments_tab.h"
#include "ui/panels/report_history_tab.h"
#include "ui/widgets/search_item_model.h"
#include "ui/widgets/searchable_combo_box.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// Exercises four item models and five panel tabs against hand-built data. The row builders and the
// two group-line helpers at the top serve the test slots below, which fill a model, compare the
// resulting row layout and cell roles, then refill or empty it. A model checker stays attached in
// each model test, so these later changes are checked as well as the first fill. Nothing is shared
// between slots but the message box test mode, set once before them.
Row client_project(qint64 id, const char* status, int paid, double amount = 100)
{
    return Row::from_map({{"id", id},
                          {"project_number", QString::number(id)},
                          {"created_date", "2025-01-0" + QString::number(id % 9 + 1)},
                          {"title", QStringLiteral("Проєкт %1").arg(id)},
                          {"work_status", status},
                          {"client_paid", paid},
                          {"currency", "UAH"},
                          {"total_amount", amount},
                          {"project_folder_path", ""},
                          {"actor_names", "Актор"},
                          {"payment_possible", 1}});
}

// Fee and paid flag vary apart from each other, so a project with no fee can be built while still
// marked unpaid. The date is the same for every id and gives no order between rows.
Row engagement(qint64 project_id, double fee, int paid)
{
    return Row::from_map({{"project_id", project_id},
                          {"created_date", "2025-02-01"},
                          {"title", QStringLiteral("Проєкт %1").arg(project_id)},
                          {"fee", fee},
                          {"paid_to_actor", paid},
                          {"payment_possible", 1},
                          {"currency", "UAH"},
                          {"project_folder_path", ""}});
}

// The rows of a model whose first cell is a group line.
QList<int> group_rows(const QAbstractItemModel& model)
{
    QList<int> rows;
    // Tells group lines by their flags alone, so it works on any of the models without their own
    // group query. Rows come back in ascending order, which lets callers compare against a literal
    // list.
    for (int r = 0; r < model.rowCount(); ++r)
        if (!(model.flags(model.index(r, 0)) & Qt::ItemIsSelectable))
            rows.append(r);
    return rows;
}

// A group line: its title in the first cell, bold and centred, nothing in
// the others, enabled but not selectable.
void check_group_line(const QAbstractItemModel& model, int row, const QString& title, int point_size)
{
    // A failed check returns from this helper only; the calling test slot carries on with its next
    // statement.
    const QModelIndex first = model.index(row, 0);
    QCOMPARE(first.data().toString(), title);
    // Exact equality, so any extra flag fails here, not just the selectable one.
    QCOMPARE(model.flags(first), Qt::ItemFlags(Qt::ItemIsEnabled));
    const QFont font = first.data(Qt::FontRole).value<QFont>();
    QVERIFY(font.bold());
    QCOMPARE(font.pointSize(), point_size);
    QCOMPARE(Qt::Alignment(first.data(Qt::TextAlignmentRole).toInt()), Qt::Alignment(Qt::AlignCenter));
    // Starts at 1 because the title sits in column 0. The other cells must give an invalid
    // variant: an empty string would still be valid and fail. The column number is the failure
    // message.
    for (int c = 1; c < model.columnCount(); ++c) {
        QVERIFY2(!model.index(row, c).data().isValid(), qPrintable(QString::number(c)));
        QVERIFY(!model.index(row, c).data(ActionCellDelegate::ROLE_BUTTONS).isValid());
    }
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test. A slot with the
// _data suffix feeds the slot of the same name instead of being a test itself.
class TestListModels : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test slot, so the mode is already on when any widget is built.
    void initTestCase() { MessageBox::set_test_mode(true); }

    void projects_table_model()
    {
        ProjectsTableModel model;
        // Attached while the model is empty, it follows the model's signals through every later
        // change and reports a breach as a test failure. Declared after the model, it is destroyed
        // before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.columnCount(), ProjectsTableModel::COLUMN_COUNT);
        QCOMPARE(model.headerData(ProjectsTableModel::COL_WORK, Qt::Horizontal).toString(), QStringLiteral("Статус"));

        // Sized in full at once: the row list below holds addresses of these elements, and growing
        // the vector afterwards would leave those pointers dangling.
        std::vector<ProjectsTableModel::Line> groups(2);
        groups[0].group = true;
        groups[0].texts[0] = project_group_title(ProjectGroup::InProgressUnpaid);
        groups[1].group = true;
        groups[1].texts[0] = project_group_title(ProjectGroup::CompletedPaid);
        ProjectsTableModel::Line open;
        open.project_id = 7;
        open.texts[ProjectsTableModel::COL_TITLE] = QStringLiteral("Відкритий");
        open.work_status = QStringLiteral("IN_PROGRESS");
        open.color_key = project_group_color_key(ProjectGroup::InProgressUnpaid);
        // Copies the title and changes only the id, status and colour key, so differences between
        // the two rows come from these fields.
        ProjectsTableModel::Line done = open;
        done.project_id = 8;
        done.work_status = QStringLiteral("COMPLETED");
        done.color_key = project_group_color_key(ProjectGroup::CompletedPaid);

        // Group lines and projects alternate: group, open, group, done. That puts the groups at
        // rows 0 and 2 and the projects at rows 1 and 3.
        std::vector<const ProjectsTableModel::Line*> rows = {&groups[0], &open, &groups[1], &done};
        model.set_lines(rows, groups);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(group_rows(model), (QList<int>{0, 2}));
        // The title is spelled out rather than taken from project_group_title, so a change of
        // wording shows up here. This model uses 14 points where the panel models use 12.
        check_group_line(model, 0, QStringLiteral("В роботі (неоплачені)"), 14);
        check_group_line(model, 2, QStringLiteral("Завершені (оплачені)"), 14);
        QCOMPARE(model.index(1, 0).data(ActionCellDelegate::ROLE_RECORD_ID).toLongLong(), 7);
        QCOMPARE(model.index(3, 0).data(RowTintDelegate::ROLE_BG_KEY).toString(), QStringLiteral("gray"));

        // The status cell alone carries the status button, by work status.
        auto status_tooltip = [&](int row) {
            // Gives an empty string unless the cell has exactly one button, so a missing or
            // surplus button fails the tooltip comparison too.
            const QVariantList buttons = model.index(row, ProjectsTableModel::COL_WORK)
                                             .data(ActionCellDelegate::ROLE_BUTTONS)
                                             .toList();
            return buttons.size() == 1 ? buttons[0].toMap().value(QStringLiteral("tooltip")).toString() : QString();
        };
        QCOMPARE(status_tooltip(1), QStringLiteral("Завершити проєкт"));
        QCOMPARE(status_tooltip(3), QStringLiteral("Повернути проєкт у роботу"));
        for (int c = 0; c < model.columnCount(); ++c)
            if (c != ProjectsTableModel::COL_WORK)
                QVERIFY(!model.index(1, c).data(ActionCellDelegate::ROLE_BUTTONS).isValid());

        model.set_lines({});
        QCOMPARE(model.rowCount(), 0);
        // With no rows left, asking for a line must give null, not a line of the previous fill.
        QVERIFY(!model.line(0));
    }

    void client_projects_model_data()
    {
        // Column names and types must match the QFETCH calls of the test, and each row below
        // streams its values in this order.
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("paid");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        QTest::newRow("in progress, unpaid") << "IN_PROGRESS" << 0 << "В роботі (неоплачені)" << "green";
        QTest::newRow("in progress, paid") << "IN_PROGRESS" << 1 << "В роботі (оплачені)" << "yellow";
        QTest::newRow("completed, unpaid") << "COMPLETED" << 0 << "Завершені (не оплачені)" << "red";
        QTest::newRow("completed, paid") << "COMPLETED" << 1 << "Завершені (оплачені)" << "gray";
    }
    void client_projects_model()
    {
        QFETCH(QString, status);
        QFETCH(int, paid);
        QFETCH(QString, title);
        QFETCH(QString, key);

        ClientProjectsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // One project of the case among projects of the other groups, given
        // out of group order: the model groups them.
        Rows rows = {client_project(1, "COMPLETED", 1), client_project(2, "IN_PROGRESS", 0),
                     client_project(3, "COMPLETED", 0), client_project(4, "IN_PROGRESS", 1)};
        // The text behind qPrintable lasts only to the end of this statement, which covers the
        // call.
        rows.append(client_project(5, qPrintable(status), paid));
        model.set_projects(rows, QStringLiteral("Замовник"));
        // The first four projects fill one group each, and the fifth joins one of them: with
        // IN_PROGRESS and 0 it joins project 2. Hence four group lines plus five projects, 9 rows.
        QCOMPARE(model.rowCount(), 4 + 5);
        QCOMPARE(group_rows(model).size(), 4);
        int row = -1;
        for (int r = 0; r < model.rowCount(); ++r)
            if (!model.is_group(r) && model.index(r, 0).data(ClientProjectsModel::ROLE_PROJECT_ID).toLongLong() == 5)
                row = r;
        // Above 0 rather than at least 0: -1 means project 5 was not found, and row 0 has to be a
        // group line.
        QVERIFY(row > 0);
        QCOMPARE(model.index(row, 0).data(RowTintDelegate::ROLE_BG_KEY).toString(), key);
        // The project's group line is above it, and the line above it is its group's.
        int head = row;
        // Walks up because another project of the same group may stand between project 5 and its
        // group line. Ends at -1 if there is none, which is checked before the row is used.
        while (head >= 0 && !model.is_group(head))
            --head;
        QVERIFY(head >= 0);
        check_group_line(model, head, title, 12);
        QCOMPARE(model.index(row, 6).data(ActionCellDelegate::ROLE_BUTTONS).toList().size(), 5);

        model.set_projects({}, QString());
        QCOMPARE(model.rowCount(), 0);
        // One project gives one group line and itself, 2 rows: groups without projects get no
        // line.
        model.set_projects({client_project(9, "IN_PROGRESS", 0)}, QString());
        QCOMPARE(model.rowCount(), 2);
    }

    void voice_actor_projects_model()
    {
        VoiceActorProjectsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.columnCount(), int(VoiceActorProjectsModel::COLUMN_COUNT));
        // Project 2 is unpaid by its flag but has a fee of 0, which alone puts it in the paid
        // group.
        model.set_items({engagement(1, 500, 0), engagement(2, 0, 0), engagement(3, 300, 1), engagement(4, 200, 0)});
        // "Неоплачені": 1 and 4; "Оплачені": 2 (free) and 3.
        QCOMPARE(model.rowCount(), 6);
        // The first group line is followed by two projects, so the second one lands at row 3.
        QCOMPARE(group_rows(model), (QList<int>{0, 3}));
        check_group_line(model, 0, QStringLiteral("Неоплачені"), 12);
        check_group_line(model, 3, QStringLiteral("Оплачені"), 12);
        // Projects 1 and 4 keep their input order within the group, although 2 and 3 stood between
        // them.
        QCOMPARE(model.index(1, 0).data(VoiceActorProjectsModel::ROLE_PROJECT_ID).toLongLong(), 1);
        QCOMPARE(model.index(2, 0).data(VoiceActorProjectsModel::ROLE_PROJECT_ID).toLongLong(), 4);
        // Row 4 is project 2, the first below the paid group line; its zero fee shows as free of
        // charge instead of as a payment state.
        QCOMPARE(model.index(4, VoiceActorProjectsModel::COL_PAYMENT).data().toString(), QStringLiteral("Безкоштовно"));
        QCOMPARE(model.headerData(VoiceActorProjectsModel::COL_FEE, Qt::Horizontal).toString(), QStringLiteral("Гонорар"));

        model.set_items({engagement(5, 100, 1)});
        QCOMPARE(model.rowCount(), 2);
        // The only engagement is paid, so the unpaid group line is left out and the paid one moves
        // up to row 0.
        QCOMPARE(group_rows(model), QList<int>{0});
        model.set_items({});
        QCOMPARE(model.rowCount(), 0);
    }

    void search_item_model()
    {
        SearchableComboBox combo;
        // Tests the model the combo box itself uses. The cast gives null for another model type,
        // and the check stops the test before the pointer is used.
        auto* model = qobject_cast<SearchItemModel*>(combo.model());
        QVERIFY(model);
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        combo.add_search_item(QStringLiteral("Альфа"), 1);
        combo.add_search_item(QStringLiteral("Бета"), 2, QStringLiteral("друга"));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Бета"));
        QCOMPARE(model->index(1, 0).data(Qt::UserRole).toInt(), 2);
        // Replaces the items instead of adding to them: two rows become one.
        combo.set_search_items({SearchableComboBox::make_item(QStringLiteral("Гама"), 3)});
        QCOMPARE(model->rowCount(), 1);
        combo.clear();
        QCOMPARE(model->rowCount(), 0);
    }

    // The five list tabs of the panels set their tables up alike.
    void list_tabs_share_their_table_set_up()
    {
        // Declared first and so destroyed last: the repository uses its connection, and three of
        // the tabs are given the repository.
        TempStudio studio;
        Repo repo(*studio.conn);
        ClientProjectsTab client_projects;
        VoiceActorProjectsTab actor_projects;
        // The callback returns no id, so the tab is built with no record to list; the report tab
        // gets the same.
        ClientDocumentsTab documents(repo, [] { return std::optional<qint64>(); });
        ReportHistoryTab reports(repo, QStringLiteral("actor"), [] { return std::optional<qint64>(); });
        PaymentsTab payments(repo, PaymentOwner::Client);

        struct Case {
            const char* name;
            QWidget* tab;
            bool wraps;
            bool fits_width; // no sideways scroll bar (the columns share the viewport's width)
        };
        const Case cases[] = {{"client projects", &client_projects, true, true},
                              {"actor projects", &actor_projects, false, true},
                              {"documents", &documents, true, true},
                              {"report history", &reports, false, true},
                              {"payments", &payments, true, true}};
        for (const Case& c : cases) {
            const auto tables = c.tab->findChildren<QTableView*>();
            // Exactly one table, found at any depth, so the first one taken below is the tab's
            // list and cannot be missing.
            QVERIFY2(tables.size() == 1, c.name);
            QTableView* table = tables.first();
            // The tabs are never shown, so plain isVisible would be false whatever the set-up.
            // isVisibleTo asks whether the header would show if the tab did.
            QVERIFY2(!table->verticalHeader()->isVisibleTo(c.tab), c.name);
            QVERIFY2(table->editTriggers() == QAbstractItemView::NoEditTriggers, c.name);
            QVERIFY2(table->selectionBehavior() == QAbstractItemView::SelectRows, c.name);
            QVERIFY2(table->selectionMode() == QAbstractItemView::SingleSelection, c.name);
            QVERIFY2(table->wordWrap() == c.wraps, c.name);
            // Compares two booleans, so it works both ways: a case with fits_width false would
            // require a policy other than always off.
            QVERIFY2((table->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) == c.fits_width, c.name);
            QVERIFY2(qobject_cast<ActionCellDelegate*>(table->itemDelegate()), c.name);
            // Without tracking, the viewport gets mouse moves only while a button is held, and
            // hovering over a cell would go unnoticed.
            QVERIFY2(table->viewport()->hasMouseTracking(), c.name);
        }
    }
};

// The slots build widgets, which need the application object this macro creates. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestListModels)
#include "test_list_models.moc"
