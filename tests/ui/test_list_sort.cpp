// Sorting the lists by a click on a column's header: names in the Ukrainian
// order, money within each currency, dates and numbers as such, a second
// click reversing, F5 bringing the page's own order back, and exports
// going out in the order shown.
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/temp_root.h"
#include "ui/message_box.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/pages/projects_table_model.h"
#include "ui/widgets/export_action.h"
#include "ui/widgets/list_sort.h"

#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// A cell of a sort case: "text", or "CUR:amount" for money ("" is empty).
SortValue value_of(SortKind kind, const QString& cell)
{
    SortValue value;
    if (kind != SortKind::Money) {
        value.text = cell;
        return value;
    }
    if (cell.isEmpty())
        return value;
    value.currency = cell.section(':', 0, 0);
    value.cents = qRound64(cell.section(':', 1).toDouble() * 100);
    return value;
}

// A click on a column's header, as the user makes it.
void click_header(QHeaderView* header, int column)
{
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

QStringList column_texts(QAbstractItemModel* model, int column)
{
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->index(r, column).data().toString();
    return texts;
}

} // namespace

class TestListSort : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageBox::set_test_mode(true); }

    void init()
    {
        studio_ = std::make_unique<TempStudio>();
        repo_ = std::make_unique<Repo>(*studio_->conn);
    }

    void cleanup()
    {
        repo_.reset();
        studio_.reset();
    }

    void sorted_rows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("expected");
        const int text = int(SortKind::Text), number = int(SortKind::Number), date = int(SortKind::Date),
                  money = int(SortKind::Money);
        // Г before Ґ, Е before Є, И before І before Ї, without regard to case.
        QTest::newRow("Ukrainian letters")
            << text << QStringList{"Яна", "їжак", "Іра", "Ирій", "Єва", "ера", "Ґава", "Гена"} << false
            << QStringList{"Гена", "Ґава", "ера", "Єва", "Ирій", "Іра", "їжак", "Яна"};
        QTest::newRow("Ukrainian letters, reversed")
            << text << QStringList{"Іра", "Ирій", "Єва", "Ера"} << true << QStringList{"Іра", "Ирій", "Єва", "Ера"};
        // The three apostrophes do not count: "Мар'яна" stands as "Маряна".
        QTest::newRow("apostrophes")
            << text << QStringList{"Мар'яна", "Марина", "Марʼян", "Марія", "Д’яченко", "Дьяков", "Дюк"} << false
            << QStringList{"Дьяков", "Дюк", "Д’яченко", "Марина", "Марія", "Марʼян", "Мар'яна"};
        QTest::newRow("empty names last, both ways")
            << text << QStringList{"", "Борис", " ", "Алла"} << true << QStringList{"Борис", "Алла", "", " "};
        QTest::newRow("numbers as numbers")
            << number << QStringList{"10", "9", "", "100", "2", "Б-7"} << false
            << QStringList{"2", "9", "10", "100", "Б-7", ""};
        QTest::newRow("numbers reversed") << number << QStringList{"10", "9", "100", "1 500,5"} << true
                                          << QStringList{"1 500,5", "100", "10", "9"};
        QTest::newRow("dates as dates") << date << QStringList{"2024-03-01", "01.02.2024", "", "2023-12-31"} << false
                                        << QStringList{"2023-12-31", "01.02.2024", "2024-03-01", ""};
        QTest::newRow("dates reversed") << date << QStringList{"2024-03-01", "2024-11-30", "2024-02-29"} << true
                                        << QStringList{"2024-11-30", "2024-03-01", "2024-02-29"};
        // Never compared across: the currencies stand in the catalogue's order.
        QTest::newRow("money within each currency")
            << money << QStringList{"EUR:5", "UAH:1500", "USD:20", "", "UAH:200", "USD:3", "UAH:0"} << false
            << QStringList{"UAH:0", "UAH:200", "UAH:1500", "USD:3", "USD:20", "EUR:5", ""};
        // Reversed, the biggest amounts of each currency lead it; the
        // currencies keep their order, the hryvnia first.
        QTest::newRow("money reversed")
            << money << QStringList{"UAH:1500", "USD:20", "", "UAH:200.01", "USD:3", "UAH:200"} << true
            << QStringList{"UAH:1500", "UAH:200.01", "UAH:200", "USD:20", "USD:3", ""};
        QTest::newRow("money outside the catalogue after it")
            << money << QStringList{"XYZ:1", "UAH:5", "ABC:9"} << false << QStringList{"UAH:5", "ABC:9", "XYZ:1"};
    }

    void sorted_rows()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, cells);
        QFETCH(bool, descending);
        QFETCH(QStringList, expected);
        std::vector<SortValue> values;
        for (const QString& cell : cells)
            values.push_back(value_of(SortKind(kind), cell));
        QStringList got;
        for (int i : ::sorted_rows(SortKind(kind), values, descending ? Qt::DescendingOrder : Qt::AscendingOrder))
            got << cells[i];
        QCOMPARE(got, expected);
    }

    // The clients page: a click sorts, a second reverses, F5 gives the
    // store's order back; the export follows what is shown.
    void clients_sort_by_header()
    {
        const QStringList companies = {"Яблуко", "Їжачок", "Іскра", "Ирій", "Єва Продакшн", "Ера", "Ґрунт", "Гармонія"};
        const QStringList emails = {"b@x", "h@x", "a@x", "g@x", "c@x", "f@x", "e@x", "d@x"};
        for (int i = 0; i < companies.size(); ++i)
            client(*repo_, {.company = companies[i], .email = emails[i]});
        ClientsPage page(*repo_, {});
        page.resize(1200, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QHeaderView* header = page.table->horizontalHeader();
        const QStringList store_order = column_texts(page.table->model(), 0);

        click_header(header, 2); // "Email"
        QCOMPARE(column_texts(page.table->model(), 2), QStringList({"a@x", "b@x", "c@x", "d@x", "e@x", "f@x", "g@x", "h@x"}));
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        click_header(header, 2);
        QCOMPARE(column_texts(page.table->model(), 2), QStringList({"h@x", "g@x", "f@x", "e@x", "d@x", "c@x", "b@x", "a@x"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // Each row keeps its own client: the row opens and exports that one.
        QCOMPARE(page.table->item(0, 0)->text(), QString("Їжачок"));
        const ExportTable shown = page.export_table();
        QCOMPARE(shown.rows.first().first().toString(), QString("Їжачок"));
        QCOMPARE(shown.rows.last().first().toString(), QString("Іскра"));

        click_header(header, 0); // "Компанія"
        QCOMPARE(column_texts(page.table->model(), 0),
                 QStringList({"Гармонія", "Ґрунт", "Ера", "Єва Продакшн", "Ирій", "Іскра", "Їжачок", "Яблуко"}));
        click_header(header, 0);
        QCOMPARE(column_texts(page.table->model(), 0).first(), QString("Яблуко"));

        // A refresh after an edit keeps the sort; F5 gives the store's order back.
        page.refresh();
        QCOMPARE(column_texts(page.table->model(), 0).first(), QString("Яблуко"));
        page.refresh_page();
        QCOMPARE(column_texts(page.table->model(), 0), store_order);
        QCOMPARE(header->sortIndicatorSection(), -1);
    }

    // Debts and balances: by amount within each currency; a client without
    // any stands last.
    void clients_sort_money_within_currency()
    {
        const qint64 a = client(*repo_, {.company = "А"});
        const qint64 b = client(*repo_, {.company = "Б"});
        const qint64 c = client(*repo_, {.company = "В"});
        const qint64 d = client(*repo_, {.company = "Г"});
        client(*repo_, {.company = "Ґ"});
        project(*repo_, a, 50, "USD");
        project(*repo_, b, 1500, "UAH");
        project(*repo_, c, 200, "UAH");
        project(*repo_, d, 7, "USD");
        ClientsPage page(*repo_, {});
        page.resize(1200, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        click_header(page.table->horizontalHeader(), 4); // "Борг"
        QCOMPARE(column_texts(page.table->model(), 0), QStringList({"В", "Б", "Г", "А", "Ґ"}));
        click_header(page.table->horizontalHeader(), 4);
        QCOMPARE(column_texts(page.table->model(), 0), QStringList({"Б", "В", "А", "Г", "Ґ"}));
    }

    // The actors page: by name in the Ukrainian order and by what is owed.
    void actors_sort_by_header()
    {
        const qint64 owner = client(*repo_, "Замовник");
        const QStringList names = {"Ярина", "Ігор", "Ирина", "Євген", "Едуард"};
        const double fees[] = {300, 0, 1200, 50, 0};
        for (int i = 0; i < names.size(); ++i) {
            const qint64 id = actor(*repo_, names[i]);
            if (fees[i] > 0)
                project(*repo_, owner,
                        {.title = "П" + QString::number(i), .amount = 10000,
                         .actors = QVector<ActorRow>{{.voice_actor_id = id, .voice_actor_name_snapshot = names[i], .fee = fees[i]}}});
        }
        VoiceActorsPage page(*repo_, {});
        page.resize(1000, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QHeaderView* header = page.table->horizontalHeader();
        click_header(header, 0);
        QCOMPARE(column_texts(page.table->model(), 0), QStringList({"Едуард", "Євген", "Ирина", "Ігор", "Ярина"}));
        click_header(header, 3); // "Борг"
        QCOMPARE(column_texts(page.table->model(), 0).mid(0, 3), QStringList({"Євген", "Ярина", "Ирина"}));
        click_header(header, 3);
        QCOMPARE(column_texts(page.table->model(), 0).mid(0, 3), QStringList({"Ирина", "Ярина", "Євген"}));
        QCOMPARE(page.export_table().rows.first().first().toString(), QString("Ирина"));
        page.refresh_page();
        // The page's own order: those owed first.
        QCOMPARE(column_texts(page.table->model(), 0).mid(0, 3), QStringList({"Євген", "Ирина", "Ярина"}));
    }

    // The projects page sorts within each of its groups, the group lines
    // stay, and the whole list is sorted even while its first screenful is
    // all that has been read.
    void projects_sort_within_groups()
    {
        const qint64 owner = client(*repo_, {.company = "Студія"});
        const int count = ProjectsPage::FIRST_SCREENFUL * 3;
        for (int i = 0; i < count; ++i) {
            const bool completed = i % 3 == 0;
            project(*repo_, owner,
                    {.title = QString("Проєкт %1").arg(i),
                     .date = QDate(2020, 1, 1).addDays((i * 37) % 1500).toString(Qt::ISODate),
                     .status = completed ? "COMPLETED" : "IN_PROGRESS", .amount = double((i * 7919) % 5000),
                     .currency = i % 5 == 0 ? "USD" : "UAH"});
        }
        ProjectsPage page(*repo_, {}, nullptr, FirstFill::FirstScreenful);
        page.resize(1200, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QHeaderView* header = page.table->horizontalHeader();
        click_header(header, ProjectsPage::COL_AMOUNT);
        QVERIFY(!page.filling());

        // Within each group: UAH by amount, then USD by amount (reversed:
        // the amounts go down, the currencies keep their order).
        const auto check_groups = [&](bool descending) {
            ProjectsTableModel* model = page.model;
            int projects = 0;
            int groups = 0;
            QString last_currency;
            qint64 last_cents = 0;
            bool first_in_group = true;
            for (int r = 0; r < model->rowCount(); ++r) {
                if (model->is_group(r)) {
                    ++groups;
                    first_in_group = true;
                    continue;
                }
                ++projects;
                const std::optional<Row> p = repo_->get_project(model->line(r)->project_id);
                const QString currency = p->text("currency");
                const qint64 cents = qRound64(p->value("total_amount").toDouble() * 100);
                if (!first_in_group) {
                    const int rank = currency == "UAH" ? 0 : 1;
                    const int last_rank = last_currency == "UAH" ? 0 : 1;
                    if (rank == last_rank) {
                        if (descending ? cents > last_cents : cents < last_cents)
                            return false;
                    } else if (rank < last_rank) {
                        return false; // the hryvnia first either way
                    }
                }
                first_in_group = false;
                last_currency = currency;
                last_cents = cents;
            }
            return projects == count && groups == 2;
        };
        QVERIFY(check_groups(false));
        click_header(header, ProjectsPage::COL_AMOUNT);
        QVERIFY(check_groups(true));

        // Dates as dates, and the export goes out as shown.
        click_header(header, ProjectsPage::COL_DATE);
        const QStringList dates = column_texts(page.model, ProjectsPage::COL_DATE);
        const ExportTable exported = page.export_table();
        QCOMPARE(exported.rows.size(), count);
        int row = 0;
        QString last;
        for (int r = 0; r < page.model->rowCount(); ++r) {
            if (page.model->is_group(r)) {
                last.clear();
                continue;
            }
            QVERIFY2(last.isEmpty() || dates[r] >= last, qPrintable(last + " > " + dates[r]));
            last = dates[r];
            QCOMPARE(exported.rows[row++][3].toString(), page.model->line(r)->texts[ProjectsPage::COL_TITLE]);
        }

        // A column without a sort changes nothing.
        const QStringList before = column_texts(page.model, ProjectsPage::COL_TITLE);
        click_header(header, ProjectsPage::COL_WORK);
        QCOMPARE(column_texts(page.model, ProjectsPage::COL_TITLE), before);
        QCOMPARE(header->sortIndicatorSection(), int(ProjectsPage::COL_DATE));

        // F5: the store's order (newest first within each group) and no arrow.
        page.refresh_page();
        QCOMPARE(header->sortIndicatorSection(), -1);
        QVERIFY(column_texts(page.model, ProjectsPage::COL_DATE) != dates);
    }

private:
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
};

QTEST_MAIN(TestListSort)
#include "test_list_sort.moc"
