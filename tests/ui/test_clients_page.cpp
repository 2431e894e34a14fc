// Clients page: tints by debt and advance, footer total, debounced search,
// debtors toggle, row ids and selection, panel callbacks.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "support/builders.h"
#include "ui/copy_support.h"
#include "ui/delegates.h"
#include "ui/pages/clients_page.h"
#include "ui/styles.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QScrollBar>
#include <QtTest>

namespace {

// Replaces the page's two outgoing actions with records, so a click opens no client and creates
// none. The overrides do not call the base versions: ids are appended in click order, repeats
// included, and creations are only counted.
class RecordingClientsPage : public ClientsPage {
public:
    using ClientsPage::ClientsPage;
    void _open_client(qint64 client_id) override { opened.append(client_id); }
    void _create_client() override { ++created; }
    QList<qint64> opened;
    int created = 0;
};

// The footer is compared as one whole string, so the trailing newline counts: the amounts begin on
// the second line.
const QString kFooterHead = QStringLiteral("Загальна сума боргу з урахуванням балансу:\n");

} // namespace

// Drives a real clients page over a temporary store that is rebuilt for each test. A test first
// seeds clients, projects and payments through repo_, then calls make_page(), which shows the page
// and loads the rows; data changed later appears only after another refresh or one of the page's
// callbacks. Checks then read the table, the footer and the recorded clicks or panel calls. The
// page is a local of the test, so it is gone before cleanup() takes down the store beneath it.
class TestClientsPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Set once for the whole application, before a page exists, because several tests measure
        // styled row heights and column widths.
        qApp->setStyleSheet(QSS);
        // Installed on the application so it sees key events for every widget. The copy check in
        // modifier_clicks_extend_selection() needs it: an item view on its own copies just the
        // current cell. Its parent is qApp, which deletes it.
        qApp->installEventFilter(new _CopySupportFilter(qApp));
    }
    void init();
    void cleanup();

    void layout_and_columns();
    void colour_keys_by_debt_and_advance();
    void no_debt_shows_zero_everywhere();
    void footer_ignores_search_and_toggle();
    void typing_refreshes_once_after_pause();
    void search_fields_data();
    void search_fields();
    void debtors_toggle();
    void rows_carry_ids_and_open_clients();
    void refresh_selects_client();
    void panel_callbacks();
    void rows_show_every_currency_line();
    void modifier_clicks_extend_selection_data();
    void modifier_clicks_extend_selection();

private:
    void unpaid_project(qint64 client_id, const QString& currency, double amount);
    std::unique_ptr<RecordingClientsPage> make_page();
    int row_of(ClientsPage& page, qint64 id);
    QStringList companies(ClientsPage& page);

    std::unique_ptr<TempStudio> studio_;
    // Declared after studio_ because it works on that object's connection; members are destroyed
    // in reverse order, so the repository also goes first if cleanup() never ran.
    std::unique_ptr<Repo> repo_;
    // Widget and title of each panel the page asked for, in call order. The widgets have no
    // parent, so this list owns them until cleanup() deletes them.
    QList<QPair<QWidget*, QString>> panel_calls_;
};

// Qt Test calls this before every test function and again before every data row, so rows of
// search_fields() do not see each other's clients.
void TestClientsPage::init()
{
    studio_ = std::make_unique<TempStudio>();
    repo_ = std::make_unique<Repo>(*studio_->conn);
}

// Runs after each test, also after a failed one. The order matters: panel widgets go first, then
// the repository, and last the studio whose connection the repository uses.
void TestClientsPage::cleanup()
{
    for (const auto& call : panel_calls_)
        delete call.first;
    panel_calls_.clear();
    repo_.reset();
    studio_.reset();
}

// Adds debt to a client: a project with a total and no payment against it. An amount of 100 in UAH
// shows up as "100.00 грн" in the debt column. Calling it twice with different currencies gives
// two separate debts.
void TestClientsPage::unpaid_project(qint64 client_id, const QString& currency, double amount)
{
    NewProject args;
    args.client_id = client_id;
    args.title = QStringLiteral("P");
    args.created_date = QStringLiteral("2024-01-01");
    args.currency = currency;
    args.total_amount = amount;
    repo_->create_project(args);
}

// Builds the page, shows it and fills it. Clients must be seeded before the call, or the test has
// to refresh again. The returned page still reads from repo_, so it must not outlive the test
// function.
std::unique_ptr<RecordingClientsPage> TestClientsPage::make_page()
{
    auto page = std::make_unique<RecordingClientsPage>(
        *repo_, [this](const PanelBuilder& build) {
            // The builder runs at once instead of being handed to a main window. With a null
            // parent nothing else deletes the widget, so it is kept in panel_calls_; a spec
            // without a widget is not recorded.
            const PanelSpec built = build(nullptr);
            if (built.widget)
                panel_calls_.append({built.widget, built.title});
        });
    page->resize(1000, 600);
    page->show();
    // Only a warning, because QVERIFY expands to a plain return and cannot be used in a function
    // that returns a value.
    if (!QTest::qWaitForWindowExposed(page.get()))
        qWarning("page not exposed");
    // Called without an id, so the page starts with no row selected.
    page->refresh();
    return page;
}

// Finds a row by client id, so a test need not depend on the order of the rows. The result is -1
// when no row carries the id; passing that on to item() would give a null pointer, so check it
// where the row may be absent.
int TestClientsPage::row_of(ClientsPage& page, qint64 id)
{
    for (int r = 0; r < page.table->rowCount(); ++r)
        if (page._client_id_at(r) == id)
            return r;
    return -1;
}

// Reads the company column from top to bottom, so comparing the result checks which clients are
// listed and also their order. Every row must have an item in column 0, since the pointer is used
// unchecked.
QStringList TestClientsPage::companies(ClientsPage& page)
{
    QStringList names;
    for (int r = 0; r < page.table->rowCount(); ++r)
        names << page.table->item(r, 0)->text();
    return names;
}

void TestClientsPage::layout_and_columns()
{
    // One client is enough, but it is needed: the row height check further down measures row 0.
    client(*repo_, {.company = QStringLiteral("Acme")});
    auto page = make_page();
    const QStringList headers = {"Компанія", "Контактна особа", "Email", "Телефон", "Борг", "Баланс"};
    QCOMPARE(page->table->columnCount(), 6);
    for (int c = 0; c < 6; ++c)
        QCOMPARE(page->table->horizontalHeaderItem(c)->text(), headers[c]);
    QVERIFY(!page->table->verticalHeader()->isVisible());
    QCOMPARE(page->table->horizontalHeader()->minimumSectionSize(), 70);
    QCOMPARE(page->table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(page->table->wordWrap());
    QVERIFY(page->table->columnWidth(4) >= 80);
    QVERIFY(page->table->columnWidth(5) >= 80);
    // The four text columns share the free width but never go below their
    // minimums (the table scrolls sideways beside an open panel).
    page->resize(1000, 400);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // Lets pending resize and layout events run; column widths read before that could still belong
    // to the old size.
    QCoreApplication::processEvents();
    const QList<int> minimums = {180, 170, 150, 150};
    int sum = 0;
    for (int c = 0; c < 6; ++c)
        sum += page->table->columnWidth(c);
    // At 1000 pixels the six columns fill the viewport exactly, with no gap at the right and
    // nothing to scroll.
    QCOMPARE(sum, page->table->viewport()->width());
    // The four minimums add up to 180 + 170 + 150 + 150 = 650, more than 420 even before the two
    // money columns, so the columns must stop shrinking and the horizontal bar must gain a range.
    page->resize(420, 400);
    QCoreApplication::processEvents();
    for (int c = 0; c < 4; ++c)
        QVERIFY2(page->table->columnWidth(c) >= minimums[c], qPrintable(QString::number(c)));
    QVERIFY(page->table->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(page->search->placeholderText(), QStringLiteral("Пошук: компанія / контакт / email / телефон"));
    QCOMPARE(page->btn_new->toolTip(), QStringLiteral("Додати замовника"));
    QCOMPARE(page->btn_new->property("kelvo_action_icon").toString(), QStringLiteral("user_add"));
    // The click reaches the overridden _create_client() through the virtual call, so created goes
    // from 0 to 1.
    page->btn_new->click();
    QCOMPARE(page->created, 1);
    QVERIFY(page->footer->styleSheet().contains(QStringLiteral("#666")));
    // The range for a row with one line of text; rows_show_every_currency_line() uses the same
    // limits.
    QVERIFY(page->table->rowHeight(0) >= 18 && page->table->rowHeight(0) <= 22);
    QCOMPARE(page->_search_timer->interval(), 200);
    QVERIFY(page->_search_timer->isSingleShot());
}

// Covers three cases: debt together with an advance gives green, an advance alone gives blue, and
// neither gives white.
void TestClientsPage::colour_keys_by_debt_and_advance()
{
    const qint64 both = client(*repo_, {.company = QStringLiteral("Both")});
    unpaid_project(both, QStringLiteral("UAH"), 100);
    // The payment is in another currency than the debt, so both amounts stay visible: 100.00 грн
    // owed in column 4 and 50.00 $ of balance in column 5.
    repo_->add_client_payment(both, QStringLiteral("2024-01-02"), 50, QStringLiteral("USD"));
    const qint64 advance = client(*repo_, {.company = QStringLiteral("Advance")});
    repo_->add_client_payment(advance, QStringLiteral("2024-01-02"), 70, QStringLiteral("EUR"));
    const qint64 plain = client(*repo_, {.company = QStringLiteral("Plain")});
    auto page = make_page();

    struct Expect {
        qint64 id;
        const char* key;
    };
    for (const Expect& e : {Expect{both, "green"}, Expect{advance, "blue"}, Expect{plain, "white"}}) {
        const int row = row_of(*page, e.id);
        QVERIFY(row >= 0);
        // The key is stored on each cell, not once for the row, so one column left without it
        // would break the tint across the row.
        for (int c = 0; c < 6; ++c)
            QCOMPARE(page->table->item(row, c)->data(RowTintDelegate::ROLE_BG_KEY).toString(), QString::fromUtf8(e.key));
    }
    const int row = row_of(*page, both);
    QCOMPARE(page->table->item(row, 4)->text(), QStringLiteral("100.00 грн"));
    QCOMPARE(page->table->item(row, 5)->text(), QStringLiteral("50.00 $"));
    // The stored value may combine horizontal and vertical flags, so the right-align flag is
    // tested instead of comparing the whole value.
    QVERIFY(Qt::Alignment(page->table->item(row, 4)->textAlignment()).testFlag(Qt::AlignRight));
    QVERIFY(Qt::Alignment(page->table->item(row, 5)->textAlignment()).testFlag(Qt::AlignRight));
}

void TestClientsPage::no_debt_shows_zero_everywhere()
{
    client(*repo_, {.company = QStringLiteral("One")});
    client(*repo_, {.company = QStringLiteral("Two")});
    auto page = make_page();
    QCOMPARE(page->table->rowCount(), 2);
    for (int r = 0; r < 2; ++r)
        QCOMPARE(page->table->item(r, 4)->text(), QStringLiteral("0.00 грн"));
    QCOMPARE(page->footer->text(), kFooterHead + QStringLiteral("0.00 грн"));
}

// The footer covers all clients, whatever the table lists. Debts of 100 UAH and 30 USD stand side
// by side without conversion, and the client without debt adds nothing.
void TestClientsPage::footer_ignores_search_and_toggle()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Acme")});
    unpaid_project(a, QStringLiteral("UAH"), 100);
    const qint64 b = client(*repo_, {.company = QStringLiteral("Beta")});
    unpaid_project(b, QStringLiteral("USD"), 30);
    client(*repo_, {.company = QStringLiteral("Gamma")});
    auto page = make_page();
    const QString expected = kFooterHead + QStringLiteral("100.00 грн · 30.00 $");
    QCOMPARE(page->footer->text(), expected);

    page->search->setText(QStringLiteral("Gamma"));
    // Refreshing directly applies the search text at once instead of waiting for the timer.
    page->refresh();
    QCOMPARE(companies(*page), QStringList{"Gamma"});
    QCOMPARE(page->footer->text(), expected);

    page->search->clear();
    // The click rebuilds the list at once from the current search text, which is now empty. With
    // the old "Gamma" still applied, no debtor would be left to show.
    page->btn_debtors->click();
    QCOMPARE(companies(*page), QStringList({"Acme", "Beta"}));
    QCOMPARE(page->footer->text(), expected);
}

// The needle "aco" matches "Acorn" but neither "Acme" nor "Beta", and it is typed in lower case,
// so the match must ignore case.
void TestClientsPage::typing_refreshes_once_after_pause()
{
    client(*repo_, {.company = QStringLiteral("Acme")});
    client(*repo_, {.company = QStringLiteral("Acorn")});
    client(*repo_, {.company = QStringLiteral("Beta")});
    auto page = make_page();
    // Counts timeouts of the search timer, which stand for the refreshes caused by typing; the
    // direct refresh in make_page() is not among them.
    QSignalSpy refreshes(page->_search_timer, &QTimer::timeout);
    page->search->setFocus();
    // Sends a separate key event for each letter, so the text changes three times, as in real
    // typing.
    QTest::keyClicks(page->search, QStringLiteral("aco"));
    QCOMPARE(page->search->text(), QStringLiteral("aco"));
    // Nothing yet: the list waits for a pause in typing.
    QCOMPARE(page->table->rowCount(), 3);
    QVERIFY(page->_search_timer->isActive());
    // 120 ms is shorter than the 200 ms interval, so the full list must still be there.
    QTest::qWait(120);
    QCOMPARE(page->table->rowCount(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(page->table->rowCount(), 1, 2000);
    QCOMPARE(companies(*page), QStringList{"Acorn"});
    // Waits longer than one interval, so a second timeout left over from the earlier letters would
    // be counted.
    QTest::qWait(300);
    QCOMPARE(refreshes.count(), 1);
}

void TestClientsPage::search_fields_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("company") << "Звук" << QStringList{"Студія Звуку"};
    QTest::newRow("contact person") << "Олена" << QStringList{"Media Group"};
    QTest::newRow("email") << "@mail.test" << QStringList{"Media Group"};
    // Matches inside the number: +380671112233 contains "067", while +380501112233 does not.
    QTest::newRow("phone") << "067" << QStringList{"Студія Звуку"};
    // The blanks have to be trimmed before matching: "Media Group" has a single space before
    // "Group" and none after it, so the raw needle would find nothing.
    QTest::newRow("surrounding blanks") << "  Group  " << QStringList{"Media Group"};
}

void TestClientsPage::search_fields()
{
    QFETCH(QString, needle);
    QFETCH(QStringList, expected);
    client(*repo_, {.company = QStringLiteral("Студія Звуку"), .person = QStringLiteral("Петро"),
                    .email = QStringLiteral("s@sound.test"), .phone = QStringLiteral("+380671112233")});
    client(*repo_, {.company = QStringLiteral("Media Group"), .person = QStringLiteral("Олена"),
                    .email = QStringLiteral("m@mail.test"), .phone = QStringLiteral("+380501112233")});
    auto page = make_page();
    page->search->setText(needle);
    // Nothing calls refresh here, so the text change itself must start the timer. Polling cannot
    // succeed too early, because the page starts with two rows and each case expects one.
    QTRY_COMPARE_WITH_TIMEOUT(companies(*page), expected, 2000);
}

// The tooltip and icon describe what the next click will do, so both change with the state: "show
// debtors" while everyone is listed, "show all" once the filter is on.
void TestClientsPage::debtors_toggle()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Acme")});
    unpaid_project(a, QStringLiteral("UAH"), 10);
    client(*repo_, {.company = QStringLiteral("Beta")});
    auto page = make_page();
    QVERIFY(page->btn_debtors->isCheckable());
    QCOMPARE(page->btn_debtors->toolTip(), QStringLiteral("Показати боржників"));
    QCOMPARE(page->btn_debtors->property("kelvo_action_icon").toString(), QStringLiteral("filter"));
    QCOMPARE(page->table->rowCount(), 2);

    // The list is compared right after the click, so the toggle must refresh at once and not
    // through the search timer.
    page->btn_debtors->click();
    QVERIFY(page->_debtors_only);
    QCOMPARE(page->btn_debtors->toolTip(), QStringLiteral("Показати всіх"));
    QCOMPARE(page->btn_debtors->property("kelvo_action_icon").toString(), QStringLiteral("eye"));
    QCOMPARE(companies(*page), QStringList{"Acme"});

    page->btn_debtors->click();
    QVERIFY(!page->_debtors_only);
    QCOMPARE(page->btn_debtors->toolTip(), QStringLiteral("Показати боржників"));
    QCOMPARE(page->table->rowCount(), 2);
}

// A row's client id is kept as text in its vertical header item. The header is hidden, but clicks
// depend on it.
void TestClientsPage::rows_carry_ids_and_open_clients()
{
    const qint64 a = client(*repo_, {.company = QStringLiteral("Acme")});
    const qint64 b = client(*repo_, {.company = QStringLiteral("Beta")});
    auto page = make_page();
    QCOMPARE(page->table->verticalHeaderItem(0)->text(), QString::number(a));
    QCOMPARE(page->table->verticalHeaderItem(1)->text(), QString::number(b));

    // Aims at column 2 to show that any cell opens the client, not just the company name. The
    // rectangle is in viewport coordinates, so the click must go to the viewport.
    const QPoint cell = page->table->visualRect(page->table->model()->index(1, 2)).center();
    QTest::mouseClick(page->table->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QCOMPARE(page->opened, QList<qint64>{b});
    QCOMPARE(page->table->currentRow(), 1);
    QCOMPARE(page->table->currentColumn(), 2);

    // A row whose header item holds no number opens nothing.
    page->table->setVerticalHeaderItem(0, new QTableWidgetItem(QStringLiteral("x")));
    page->_on_cell_clicked(0, 0);
    // Taking the item passes ownership to the caller, hence the delete. Row 1 then has no header
    // item at all, the second case the click handler must ignore.
    delete page->table->takeVerticalHeaderItem(1);
    page->_on_cell_clicked(1, 0);
    QCOMPARE(page->opened, QList<qint64>{b});
}

void TestClientsPage::refresh_selects_client()
{
    client(*repo_, {.company = QStringLiteral("Acme")});
    const qint64 b = client(*repo_, {.company = QStringLiteral("Beta")});
    client(*repo_, {.company = QStringLiteral("Gamma")});
    auto page = make_page();
    page->refresh(b);
    const QModelIndexList selected = page->table->selectionModel()->selectedIndexes();
    // The whole row is selected, one index for each of the six columns.
    QCOMPARE(selected.size(), 6);
    for (const QModelIndex& index : selected)
        QCOMPARE(index.row(), 1);
    // A refresh without an id leaves nothing selected; it does not restore the earlier selection.
    page->refresh();
    QVERIFY(page->table->selectionModel()->selectedIndexes().isEmpty());
}

// Calls the page's callbacks by hand, after making the matching change in the store. An update
// reloads the rows and selects the client again without touching the panel; a deletion drops the
// row and asks for a replacement panel with an empty title.
void TestClientsPage::panel_callbacks()
{
    client(*repo_, {.company = QStringLiteral("Acme")});
    const qint64 b = client(*repo_, {.company = QStringLiteral("Beta")});
    auto page = make_page();

    // Changes only the store; the table keeps showing "Beta" until the callback reloads it.
    repo_->update_client(b, {{QStringLiteral("company_name"), QStringLiteral("Zeta")}});
    page->_on_client_updated(b);
    QCOMPARE(companies(*page), QStringList({"Acme", "Zeta"}));
    const QModelIndexList selected = page->table->selectionModel()->selectedIndexes();
    QVERIFY(!selected.isEmpty());
    QCOMPARE(selected.first().row(), 1);
    QVERIFY(panel_calls_.isEmpty());

    repo_->delete_client(b);
    page->_on_client_deleted(b);
    QCOMPARE(companies(*page), QStringList{"Acme"});
    QCOMPARE(panel_calls_.size(), 1);
    QVERIFY(panel_calls_[0].first != nullptr);
    QCOMPARE(panel_calls_[0].second, QString());
}

// Two debts and two advances, each in its own currency, give two lines in both money cells, and
// the row and columns have to grow to fit them.
void TestClientsPage::rows_show_every_currency_line()
{
    const qint64 two = client(*repo_, {.company = QStringLiteral("Дві валюти")});
    unpaid_project(two, QStringLiteral("UAH"), 110);
    unpaid_project(two, QStringLiteral("USD"), 110);
    repo_->add_client_payment(two, QStringLiteral("2024-01-02"), 5, QStringLiteral("EUR"));
    repo_->add_client_payment(two, QStringLiteral("2024-01-02"), 7, QStringLiteral("PLN"));
    const qint64 one = client(*repo_, {.company = QStringLiteral("Одна валюта")});
    unpaid_project(one, QStringLiteral("UAH"), 50);
    auto page = make_page();

    const int r = row_of(*page, two);
    // Two amounts are separated by one newline, so a count of at least one means at least two
    // lines.
    QVERIFY(page->table->item(r, 4)->text().count(QLatin1Char('\n')) >= 1);
    QVERIFY(page->table->item(r, 5)->text().count(QLatin1Char('\n')) >= 1);
    const int line = page->table->fontMetrics().lineSpacing();
    QVERIFY2(page->table->rowHeight(r) >= 2 * line, qPrintable(QString::number(page->table->rowHeight(r))));
    for (int c : {4, 5}) {
        const QModelIndex index = page->table->model()->index(r, c);
        // The size hint is what the cell needs for its full text; a smaller row or column would
        // cut off an amount.
        QVERIFY(page->table->rowHeight(r) >= page->table->sizeHintForIndex(index).height());
        QVERIFY(page->table->columnWidth(c) >= page->table->sizeHintForIndex(index).width());
    }
    // A client with one line of money keeps a one-line row.
    const int single = page->table->rowHeight(row_of(*page, one));
    QVERIFY2(single >= 18 && single <= 22, qPrintable(QString::number(single)));
}

// Both cases click (0, 0) and then (2, 2). Ctrl adds the single cell, giving two; Shift takes the
// whole 3 by 3 rectangle. Copied cells are joined by tabs within a row and newlines between rows,
// and unselected cells leave no gap: the Ctrl case has no tab and no line for the middle row.
void TestClientsPage::modifier_clicks_extend_selection_data()
{
    // Stored as a plain int, so the rows must stream an int as well; the test turns it back into
    // modifiers for the second click.
    QTest::addColumn<int>("modifier");
    QTest::addColumn<QList<QPoint>>("selected"); // (row, column)
    QTest::addColumn<QString>("copied");
    QTest::newRow("ctrl") << int(Qt::ControlModifier) << QList<QPoint>{{0, 0}, {2, 2}}
                          << QStringLiteral("Alpha\nc@x.ua");
    QTest::newRow("shift") << int(Qt::ShiftModifier) << QList<QPoint>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2},
                                                                      {2, 0}, {2, 1}, {2, 2}}
                           << QStringLiteral("Alpha\tAnna\ta@x.ua\nBeta\tBoris\tb@x.ua\nGamma\tGleb\tc@x.ua");
}

void TestClientsPage::modifier_clicks_extend_selection()
{
    QFETCH(int, modifier);
    QFETCH(QList<QPoint>, selected);
    QFETCH(QString, copied);
    client(*repo_, {.company = QStringLiteral("Alpha"), .person = QStringLiteral("Anna"),
                    .email = QStringLiteral("a@x.ua")});
    client(*repo_, {.company = QStringLiteral("Beta"), .person = QStringLiteral("Boris"),
                    .email = QStringLiteral("b@x.ua")});
    client(*repo_, {.company = QStringLiteral("Gamma"), .person = QStringLiteral("Gleb"),
                    .email = QStringLiteral("c@x.ua")});
    auto page = make_page();
    // Ctrl and Shift extend the selection this way only in this mode.
    QCOMPARE(page->table->selectionMode(), QAbstractItemView::ExtendedSelection);
    QTableWidget* table = page->table;
    auto centre = [table](int row, int column) { return table->visualItemRect(table->item(row, column)).center(); };

    // This plain click selects one cell and sets the anchor from which the Shift click spans its
    // rectangle.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, centre(0, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(modifier), centre(2, 2));
    QCOMPARE(table->currentRow(), 2);
    QCOMPARE(table->currentColumn(), 2);
    QList<QPoint> got;
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
        got << QPoint(index.row(), index.column());
    // selectedIndexes() promises no order, so the cells are sorted by row and then column to match
    // the expected lists.
    std::sort(got.begin(), got.end(), [](const QPoint& a, const QPoint& b) {
        return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y());
    });
    QCOMPARE(got, selected);
    // Both clicks opened their client.
    QCOMPARE(page->opened.size(), 2);

    // Emptied first, so text left by the previous data row cannot satisfy the comparison.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

// Creates the QApplication and runs the slots. The moc include after it is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestClientsPage)
#include "test_clients_page.moc"
