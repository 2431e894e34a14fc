// Voice actors page: owed actors first and tinted, the unpaid toggle,
// search over names, phone and e-mail, row ids and selection.
#include "core/store/db.h"
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "support/builders.h"
#include "ui/delegates.h"
#include "ui/compact.h"
#include "ui/pages/actors_page.h"
#include "ui/styles.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// Overrides the two virtual actions with records of the call, so a test can check what a click
// asked for without opening a form.
class RecordingActorsPage : public VoiceActorsPage {
public:
    using VoiceActorsPage::VoiceActorsPage;
    void _open_voice_actor(qint64 id) override { opened.append(id); }
    void _create_voice_actor() override { ++created; }
    QList<qint64> opened;
    int created = 0;
};

} // namespace

// Every test builds its own actors and debts through the helpers, makes a page and then reads the
// table cells as a user would see them.
class TestActorsPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setStyleSheet(QSS); }
    // Qt Test runs init and cleanup around each test function and each of its data rows, so no row
    // sees the actors of another.
    void init();
    void cleanup();

    void owed_amount_rule_data();
    void owed_amount_rule();
    void owed_first_then_names();
    void names_in_ukrainian_order_data();
    void names_in_ukrainian_order();
    void half_unit_is_not_owed();
    void unpaid_toggle();
    void search_data();
    void search();
    void nameless_actor_shows_id();
    void clicks_open_actor();
    void saved_selects_and_deleted_refreshes();
    void rows_keep_compact_minimum();

private:
    void owe(qint64 actor_id, double fee, const QString& currency = QStringLiteral("UAH"));
    std::unique_ptr<RecordingActorsPage> make_page();
    QStringList names(VoiceActorsPage& page);
    int row_of(VoiceActorsPage& page, qint64 id);

    // repo_ works on the connection owned by studio_. It is declared second so that it is
    // destroyed first.
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    qint64 client_id_ = 0;
    // Counts how often the page asked for a panel; make_page's callback raises it.
    int panel_calls_ = 0;
};

void TestActorsPage::init()
{
    // The order matters: the repository needs an open connection, and the client needs the
    // repository. The client's id is kept because owe() puts it on each project.
    studio_ = std::make_unique<TempStudio>();
    repo_ = std::make_unique<Repo>(*studio_->conn);
    NewClient c;
    c.display_name = QStringLiteral("Client");
    client_id_ = repo_->create_client(c);
    panel_calls_ = 0;
}

void TestActorsPage::cleanup()
{
    // The repository goes before the studio whose connection it uses.
    repo_.reset();
    studio_.reset();
}

// Creates a debt through a project with one actor row and no payment, so the whole fee stays owed.
// Calling it twice for one actor with different currencies leaves a debt in each.
void TestActorsPage::owe(qint64 actor_id, double fee, const QString& currency)
{
    NewProject p;
    p.client_id = client_id_;
    p.title = QStringLiteral("P");
    p.created_date = QStringLiteral("2024-01-01");
    ActorRow row;
    row.voice_actor_id = actor_id;
    row.fee = fee;
    row.fee_currency = currency;
    p.actor_rows = QVector<ActorRow>{row};
    repo_->create_project(p);
}

std::unique_ptr<RecordingActorsPage> TestActorsPage::make_page()
{
    // Stands in for the main window's panel: it counts the request, builds the panel without a
    // parent and deletes the widget at once. It captures this, so the page must not outlive the
    // test object.
    auto page = std::make_unique<RecordingActorsPage>(*repo_, [this](const PanelBuilder& build) {
        ++panel_calls_;
        delete build(nullptr).widget;
    });
    page->resize(900, 500);
    page->show();
    // QVERIFY cannot be used here, because it returns without a value and this function returns a
    // pointer. A page that is not exposed gives only a warning.
    if (!QTest::qWaitForWindowExposed(page.get()))
        qWarning("page not exposed");
    page->refresh();
    return page;
}

// Reads the first column from top to bottom, so the result reflects the order shown as well as the
// rows present.
QStringList TestActorsPage::names(VoiceActorsPage& page)
{
    QStringList out;
    for (int r = 0; r < page.table->rowCount(); ++r)
        out << page.table->item(r, 0)->text();
    return out;
}

int TestActorsPage::row_of(VoiceActorsPage& page, qint64 id)
{
    // The id is stored under Qt::UserRole in the first column. Searching by it works wherever
    // sorting has put the row; -1 means the actor is not listed.
    for (int r = 0; r < page.table->rowCount(); ++r)
        if (page.table->item(r, 0)->data(Qt::UserRole).toLongLong() == id)
            return r;
    return -1;
}

// The amount is cut to whole units: 0.5 becomes 0 and 12.99 becomes 12. Null and text that is not
// a number count as 0.
void TestActorsPage::owed_amount_rule_data()
{
    QTest::addColumn<QVariant>("debt");
    QTest::addColumn<qint64>("owed");
    QTest::newRow("null") << QVariant() << qint64(0);
    QTest::newRow("text") << QVariant(QStringLiteral("abc")) << qint64(0);
    QTest::newRow("half") << QVariant(0.5) << qint64(0);
    QTest::newRow("one") << QVariant(1.0) << qint64(1);
    QTest::newRow("cut toward zero") << QVariant(12.99) << qint64(12);
    // Separates cutting from rounding down, which would give -4.
    QTest::newRow("negative cut toward zero") << QVariant(-3.7) << qint64(-3);
    QTest::newRow("number as text") << QVariant(QStringLiteral("7.9")) << qint64(7);
}

void TestActorsPage::owed_amount_rule()
{
    QFETCH(QVariant, debt);
    QFETCH(qint64, owed);
    QCOMPARE(VoiceActorsPage::_owed_amount(debt), owed);
}

// Bob and zed owe, so they come before alice and Carl although alice is first by name. Within each
// part capitals are ignored: a plain code comparison would put Carl before alice.
void TestActorsPage::owed_first_then_names()
{
    const qint64 zed = actor(*repo_, QStringLiteral("zed"));
    const qint64 bob = actor(*repo_, QStringLiteral("Bob"));
    actor(*repo_, QStringLiteral("alice"));
    actor(*repo_, QStringLiteral("Carl"));
    owe(zed, 1.0);
    owe(bob, 5.0, QStringLiteral("USD"));
    auto page = make_page();
    QCOMPARE(names(*page), QStringList({"Bob", "zed", "alice", "Carl"}));

    // Rows 0 and 1 are the two that owe. The tint key is set on all four cells, so the colour
    // spans the row, while bold is checked on the debt column. Right alignment holds for both
    // kinds of row.
    for (int r = 0; r < 4; ++r) {
        const bool owed = r < 2;
        for (int c = 0; c < 4; ++c)
            QCOMPARE(page->table->item(r, c)->data(RowTintDelegate::ROLE_BG_KEY).toString(),
                     owed ? QStringLiteral("green") : QStringLiteral("white"));
        QCOMPARE(page->table->item(r, 3)->font().bold(), owed);
        QVERIFY(Qt::Alignment(page->table->item(r, 3)->textAlignment()).testFlag(Qt::AlignRight));
    }
    // The debt is shown with two decimals and its own currency sign; amounts in different
    // currencies are not converted.
    QCOMPARE(page->table->item(0, 3)->text(), QStringLiteral("5.00 $"));
    QCOMPARE(page->table->item(1, 3)->text(), QStringLiteral("1.00 грн"));
    QCOMPARE(page->table->item(0, 0)->data(Qt::UserRole).toLongLong(), bob);
}

void TestActorsPage::names_in_ukrainian_order_data()
{
    // The names as entered, and as the page lists them: А Б В Г Ґ Д Е Є Ж З
    // И І Ї Й … Я, capitals and small letters alike; those owed come first,
    // in the same order among themselves.
    QTest::addColumn<QStringList>("entered");
    QTest::addColumn<QStringList>("owed");
    QTest::addColumn<QStringList>("listed");
    // By character code the small letters є, і, ї and ґ all come after я, so a plain comparison
    // would list these names last. Expected instead are Ґанна right after Гліб, Єва after Емма and
    // Їжак after Іван.
    QTest::newRow("letters after Я by their codes")
        << QStringList{"Яна", "Ґанна", "Єва", "Їжак", "Іван", "Гліб", "Емма", "Ирій", "Йосип", "Жанна"} << QStringList{}
        << QStringList{"Гліб", "Ґанна", "Емма", "Єва", "Жанна", "Ирій", "Іван", "Їжак", "Йосип", "Яна"};
    // Mixes both cases within one letter: "іван" comes before "Ірина" because в precedes р, not
    // because of the capital.
    QTest::newRow("small and capital letters alike")
        << QStringList{"яна", "Ірина", "ґанна", "Богдан", "іван", "Галина", "єва", "Ева"} << QStringList{}
        << QStringList{"Богдан", "Галина", "ґанна", "Ева", "єва", "іван", "Ірина", "яна"};
    // One name for each of the 33 letters, entered out of order. "Ьоро" is there to fix the place
    // of the soft sign, between Щ and Ю.
    QTest::newRow("the whole alphabet")
        << QStringList{"Юрій", "Щука", "Їжак", "Антон", "Ґедзь", "Устим", "Ярема", "Ілля", "Бора", "Шура", "Єлизавета",
                       "Ганна", "Вадим", "Дана", "Ельза", "Жора", "Зоя", "Инна", "Йосип", "Кирило", "Лук'ян", "Марко",
                       "Назар", "Олег", "Петро", "Роман", "Сава", "Тарас", "Федір", "Харитон", "Цвіт", "Чара", "Ьоро"}
        << QStringList{}
        << QStringList{"Антон", "Бора", "Вадим", "Ганна", "Ґедзь", "Дана", "Ельза", "Єлизавета", "Жора", "Зоя", "Инна",
                       "Ілля", "Їжак", "Йосип", "Кирило", "Лук'ян", "Марко", "Назар", "Олег", "Петро", "Роман", "Сава",
                       "Тарас", "Устим", "Федір", "Харитон", "Цвіт", "Чара", "Шура", "Щука", "Ьоро", "Юрій", "Ярема"};
    // Алла would be first by name alone but is listed fourth, after the three who owe.
    QTest::newRow("owed first, each part in order")
        << QStringList{"Яна", "Єва", "Алла", "Ґанна", "Іван"} << QStringList{"Яна", "Єва", "Іван"}
        << QStringList{"Єва", "Іван", "Яна", "Алла", "Ґанна"};
}

void TestActorsPage::names_in_ukrainian_order()
{
    QFETCH(QStringList, entered);
    QFETCH(QStringList, owed);
    QFETCH(QStringList, listed);
    for (const QString& name : entered) {
        const qint64 id = actor(*repo_, name);
        // Everyone who owes gets the same amount, so the size of the debt cannot influence the
        // order.
        if (owed.contains(name))
            owe(id, 10.0);
    }
    auto page = make_page();
    QCOMPARE(names(*page), listed);
    // A search keeps the order.
    page->search->setText(QStringLiteral("а"));
    QStringList kept;
    // Filtering the expected list keeps its order. In the first data row Гліб, Ирій and Йосип drop
    // out, and the other seven must stay in sequence.
    for (const QString& name : listed)
        if (name.contains(QStringLiteral("а"), Qt::CaseInsensitive))
            kept << name;
    QCOMPARE(names(*page), kept);
}

// A debt of 0.50 is cut to 0 whole units, so Anna is sorted, tinted and filtered as owing nothing.
// Zoryana with 1.00 comes first despite her name.
void TestActorsPage::half_unit_is_not_owed()
{
    const qint64 half = actor(*repo_, QStringLiteral("Anna"));
    const qint64 full = actor(*repo_, QStringLiteral("Zoryana"));
    owe(half, 0.5);
    owe(full, 1.0);
    auto page = make_page();
    QCOMPARE(names(*page), QStringList({"Zoryana", "Anna"}));
    const int row = row_of(*page, half);
    QCOMPARE(page->table->item(row, 0)->data(RowTintDelegate::ROLE_BG_KEY).toString(), QStringLiteral("white"));
    QVERIFY(!page->table->item(row, 3)->font().bold());
    // The cell still shows the exact sum; the cut amount is used only to decide who owes.
    QCOMPARE(page->table->item(row, 3)->text(), QStringLiteral("0.50 грн"));

    // The filter follows the same rule, so the half unit is hidden as well.
    page->btn_toggle_debtors->click();
    QCOMPARE(names(*page), QStringList{"Zoryana"});
}

void TestActorsPage::unpaid_toggle()
{
    const qint64 a = actor(*repo_, QStringLiteral("Owed One"));
    actor(*repo_, QStringLiteral("Free One"));
    owe(a, 3);
    auto page = make_page();
    // The button keeps no checked state; the mode lives in _debtors_only. Its tooltip and icon
    // name what the next click will do, not what is shown now.
    QVERIFY(!page->btn_toggle_debtors->isCheckable());
    QCOMPARE(page->btn_toggle_debtors->toolTip(), QStringLiteral("Показати неоплачених"));
    QCOMPARE(page->btn_toggle_debtors->property("kelvo_action_icon").toString(), QStringLiteral("filter"));
    QCOMPARE(page->btn_add->toolTip(), QStringLiteral("Додати підрядника"));
    QCOMPARE(page->btn_add->property("kelvo_action_icon").toString(), QStringLiteral("group_add"));
    QCOMPARE(page->search->placeholderText(), QStringLiteral("Пошук підрядника"));
    QCOMPARE(page->table->rowCount(), 2);

    page->btn_toggle_debtors->click();
    QVERIFY(page->_debtors_only);
    QCOMPARE(page->btn_toggle_debtors->toolTip(), QStringLiteral("Показати всіх"));
    QCOMPARE(page->btn_toggle_debtors->property("kelvo_action_icon").toString(), QStringLiteral("eye"));
    QCOMPARE(names(*page), QStringList{"Owed One"});

    // A second click must restore the list and the tooltip, so that the toggle can be used
    // repeatedly.
    page->btn_toggle_debtors->click();
    QVERIFY(!page->_debtors_only);
    QCOMPARE(page->btn_toggle_debtors->toolTip(), QStringLiteral("Показати неоплачених"));
    QCOMPARE(page->table->rowCount(), 2);

    page->btn_add->click();
    QCOMPARE(page->created, 1);
}

void TestActorsPage::search_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("surname from display name") << "петренко" << QStringList{"Іван Петренко"};
    // "Коваль" is only in the last_name column of this actor, whose display name is "Stage Name",
    // so a match proves the stored names are searched too.
    QTest::newRow("stored last name only") << "КОВАЛЬ" << QStringList{"Stage Name"};
    // Spaces around the search text and letter case are ignored.
    QTest::newRow("first name") << "  іван " << QStringList{"Іван Петренко"};
    // The digits match inside the number: +380501234567 contains 0501, while +380671234567 does
    // not.
    QTest::newRow("phone") << "0501" << QStringList{"Stage Name"};
    QTest::newRow("email any case") << "VOICE@" << QStringList{"Іван Петренко"};
    QTest::newRow("nothing") << "zzz" << QStringList{};
}

void TestActorsPage::search()
{
    QFETCH(QString, needle);
    QFETCH(QStringList, expected);
    actor(*repo_, QStringLiteral("Іван Петренко"), {.phone = QStringLiteral("+380671234567"),
                                                    .email = QStringLiteral("voice@ivan.test")});
    const qint64 stage = actor(*repo_, QStringLiteral("Stage Name"), {.phone = QStringLiteral("+380501234567")});
    // Written straight to the table, so that the stored first and last names differ from the
    // display name.
    exec_sql(*studio_->conn, "UPDATE voice_actors SET first_name = 'Марія', last_name = 'Коваль' WHERE id = ?", {stage});
    auto page = make_page();
    page->search->setText(needle); // refreshes at once
    QCOMPARE(names(*page), expected);
}

void TestActorsPage::nameless_actor_shows_id()
{
    const qint64 id = actor(*repo_, QStringLiteral("Temp"));
    // The actor is created with a name and blanked afterwards in the table. An actor with id 7
    // would then be listed as "ID 7".
    exec_sql(*studio_->conn, "UPDATE voice_actors SET display_name = '' WHERE id = ?", {id});
    auto page = make_page();
    QCOMPARE(names(*page), QStringList{QStringLiteral("ID %1").arg(id)});
}

void TestActorsPage::clicks_open_actor()
{
    actor(*repo_, QStringLiteral("Alpha"));
    const qint64 beta = actor(*repo_, QStringLiteral("Beta"));
    auto page = make_page();
    // Beta is in row 1, after Alpha. The click lands in the third column, so it shows that a row
    // opens from a cell other than the name. visualRect uses viewport coordinates, which is why
    // the viewport gets the click.
    const QPoint p = page->table->visualRect(page->table->model()->index(1, 2)).center();
    QTest::mouseClick(page->table->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    // Comparing the whole list also proves that one click opens the actor once, not twice.
    QCOMPARE(page->opened, QList<qint64>{beta});
    QVERIFY(!page->table->verticalHeader()->isVisible());
    QCOMPARE(page->table->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// The repository is changed first and the page told afterwards, because the handlers reload the
// table from the database.
void TestActorsPage::saved_selects_and_deleted_refreshes()
{
    actor(*repo_, QStringLiteral("Alpha"));
    const qint64 beta = actor(*repo_, QStringLiteral("Beta"));
    auto page = make_page();

    VoiceActorFields f;
    f.display_name = QStringLiteral("Aaron");
    repo_->update_voice_actor(beta, f);
    page->_on_voice_actor_saved(beta);
    // The rename moves the actor from row 1 to row 0, so the selection has to follow the id and
    // not the old position.
    QCOMPARE(names(*page), QStringList({"Aaron", "Alpha"}));
    const QModelIndexList selected = page->table->selectionModel()->selectedIndexes();
    // Four indexes in row 0 are one complete row, one for each column.
    QCOMPARE(selected.size(), 4);
    for (const QModelIndex& index : selected)
        QCOMPARE(index.row(), 0);

    repo_->delete_voice_actor(beta);
    page->_on_voice_actor_deleted(beta);
    QCOMPARE(names(*page), QStringList{"Alpha"});
    QCOMPARE(panel_calls_, 0); // the panel stays where it is
}

void TestActorsPage::rows_keep_compact_minimum()
{
    actor(*repo_, QStringLiteral("Один рядок"));
    const qint64 two = actor(*repo_, QStringLiteral("Дві валюти"));
    owe(two, 100, QStringLiteral("UAH"));
    owe(two, 50, QStringLiteral("USD"));
    // As in the main window: filled, passed through the compact pass, then shown.
    RecordingActorsPage page(*repo_, [](const PanelBuilder& build) { delete build(nullptr).widget; });
    apply_compact_ui(&page);
    page.resize(900, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The first pass checks the page as shown, the second after the refresh at the end of the
    // loop, which must not lose the row heights.
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(page.table->verticalHeader()->minimumSectionSize() >= COMPACT_MIN_ROW_HEIGHT);
        // There are two rows, so the one-line row is whichever the two-currency actor does not
        // occupy. That actor owes and is sorted to row 0, which makes the other row 1.
        const int one_row = page.table->rowHeight(row_of(page, two) == 0 ? 1 : 0);
        QVERIFY2(one_row >= COMPACT_MIN_ROW_HEIGHT, qPrintable(QString::number(one_row)));
        const int r = row_of(page, two);
        // Each currency takes its own line in the debt cell, so this row must grow to at least two
        // text lines and not stay at the minimum.
        QVERIFY(page.table->item(r, 3)->text().contains(QLatin1Char('\n')));
        QVERIFY(page.table->rowHeight(r) >= 2 * page.table->fontMetrics().lineSpacing());
        page.refresh(); // and again after a refresh
    }
}

QTEST_MAIN(TestActorsPage)
#include "test_actors_page.moc"
