// The "Борги" page on a real store: every bucket and total of both sides
// against sums made here from the raw rows, the reminder through a test SMTP
// server with its attachments and its record, and the page following changes
// made elsewhere.
#include "core/money/cents.h"
#include "core/money/currency.h"
#include "core/store/db.h"
#include "core/store/debts.h"
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/smtp_fixture.h"
#include "support/temp_root.h"
#include "ui/desktop_seam.h"
#include "ui/dialogs/email_send_dialog.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/debts_page.h"
#include "ui/studio_events.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/date_field.h"

#include <QAbstractAxis>
#include <QBarSeries>
#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QBarSet>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace {

using Key = std::pair<qint64, QString>; // whose, which currency
using Expected = std::map<Key, AgedCents>;

// The upper limits belong to the younger bucket: 30 days give 0, 31 and 60 give 1, 61 and 90 give
// 2, 91 gives 3. A negative count falls under the first test.
int bucket_of(const QDate& from, const QDate& as_of)
{
    const qint64 days = from.daysTo(as_of);
    if (days <= 30)
        return 0; // a date after the "as of" date counts as new
    if (days <= 60)
        return 1;
    if (days <= 90)
        return 2;
    return 3;
}

// A project's own date, else the day it was made.
QDate project_own_date(Connection& conn, qint64 project_id)
{
    // The project must exist, since first() is taken without a check.
    const Row p = query_rows(conn, "SELECT created_date, created_at FROM projects WHERE id = ?", {project_id}).first();
    const QString own = p.text("created_date").trimmed();
    // The first ten characters are the date; a time after it is cut off.
    if (!own.isEmpty())
        return QDate::fromString(own.left(10), Qt::ISODate);
    return QDate::fromString(p.text("created_at").left(10), Qt::ISODate);
}

// The date a project ages from, read from the raw rows: its earliest
// invoice, else its own date, else the day it was made.
QDate project_start(Connection& conn, qint64 project_id)
{
    // ISO dates sort as text in the order of time, so MIN finds the earliest. With no invoice the
    // value is null and becomes an empty string.
    const QString invoice = query_value(conn,
                                        "SELECT MIN(d.created_date) FROM documents d JOIN document_projects dp "
                                        "ON dp.document_id = d.id WHERE d.doc_type = 'INVOICE' AND dp.project_id = ?",
                                        {project_id})
                                .toString();
    if (!invoice.isEmpty())
        return QDate::fromString(invoice.left(10), Qt::ISODate);
    return project_own_date(conn, project_id);
}

// One priced item of an owner in a currency, as the raw rows have it.
struct RawItem {
    QDate from;
    // The client side leaves engagement_id at 0; there the project id is enough to tell items
    // apart.
    qint64 project_id = 0, engagement_id = 0;
    qint64 cents = 0;
    // Marked as paid in its own row. Such items stay in the sum and are merely the last to carry
    // debt.
    bool marked = false;
};

// The rule, written out: per owner and currency the debt is what all prices
// exceed the payments by; the payments pay the oldest first, so the debt sits
// on the newest unpaid items, then on the newest of those marked paid.
Expected lay_out(const std::map<Key, std::vector<RawItem>>& items, const std::map<Key, qint64>& payments,
                 const QDate& as_of)
{
    Expected out;
    // `list` is a copy, so sorting it leaves the caller's map as it was.
    for (auto [key, list] : items) {
        qint64 prices = 0;
        for (const RawItem& i : list)
            prices += i.cents;
        const auto paid = payments.find(key);
        // Marked items count among the prices because their payments count too. Leaving them out
        // would let a payment made for one project wipe out the debt of another.
        qint64 debt = prices - (paid == payments.end() ? 0 : paid->second);
        // An owner who is settled or has paid in advance gets no entry, which means no line is
        // expected in the table.
        if (debt <= 0)
            continue;
        // Unmarked items come first, and within each group the newest. Equal dates are settled by
        // the higher project id, then the higher engagement id, so the result does not depend on
        // the order of the rows.
        std::sort(list.begin(), list.end(), [](const RawItem& a, const RawItem& b) {
            if (a.marked != b.marked)
                return !a.marked;
            return std::tie(a.from, a.project_id, a.engagement_id) > std::tie(b.from, b.project_id, b.engagement_id);
        });
        AgedCents& buckets = out[key];
        for (const RawItem& i : list) {
            // With an old item of 100, a new one of 50 and payments of 30, the debt is 120: the
            // new item takes 50 and the old one the remaining 70. Once the debt is used up,
            // further items add 0.
            const qint64 part = std::min(debt, i.cents);
            buckets[size_t(bucket_of(i.from, as_of))] += part;
            debt -= part;
        }
    }
    return out;
}

// The query has to name its columns owner, currency and amount. Each amount becomes cents before
// it is added, so the sum gathers no floating-point error.
std::map<Key, qint64> raw_payments(Connection& conn, const char* sql)
{
    std::map<Key, qint64> out;
    for (const Row& r : query_rows(conn, sql))
        out[{r.integer("owner"), r.text("currency")}] += money::to_cents(r.real("amount"));
    return out;
}

Expected expected_clients(Connection& conn, const QDate& as_of)
{
    // Projects marked paid are read as well; lay_out needs their prices to set against the
    // payments made for them.
    std::map<Key, std::vector<RawItem>> items;
    for (const Row& p : query_rows(conn, "SELECT id, client_id, currency, total_amount, client_paid FROM projects "
                                         "WHERE total_amount > 0"))
        items[{p.integer("client_id"), p.text("currency")}].push_back(
            {.from = project_start(conn, p.integer("id")),
             .project_id = p.integer("id"),
             .cents = money::to_cents(p.real("total_amount")),
             .marked = p.integer("client_paid") == 1});
    return lay_out(items, raw_payments(conn, "SELECT client_id AS owner, currency, amount FROM client_payments"), as_of);
}

Expected expected_actors(Connection& conn, const QDate& as_of)
{
    // An engagement ages from the project's own date, not from an invoice as on the client side.
    // Something paid to the actor, even a part of the fee, marks it. Rows without an actor have no
    // owner and are left out.
    std::map<Key, std::vector<RawItem>> items;
    for (const Row& e : query_rows(conn, "SELECT id, project_id, voice_actor_id, fee_currency, fee, paid_to_actor "
                                         "FROM project_voice_actors WHERE fee > 0 AND voice_actor_id IS NOT NULL"))
        items[{e.integer("voice_actor_id"), e.text("fee_currency")}].push_back(
            {.from = project_own_date(conn, e.integer("project_id")),
             .project_id = e.integer("project_id"),
             .engagement_id = e.integer("id"),
             .cents = money::to_cents(e.real("fee")),
             .marked = e.real("paid_to_actor") > 0});
    return lay_out(items, raw_payments(conn, "SELECT voice_actor_id AS owner, currency, amount FROM voice_actor_payments"),
                   as_of);
}

// Adds up over owners, but keeps currencies apart, as the total lines of the table do.
std::map<QString, AgedCents> totals_of(const Expected& expected)
{
    std::map<QString, AgedCents> totals;
    for (const auto& [key, buckets] : expected)
        for (int b = 0; b < AGE_BUCKETS; ++b)
            totals[key.second][size_t(b)] += buckets[size_t(b)];
    return totals;
}

QString money_text(qint64 cents, const QString& currency)
{
    return format_money(money::from_cents(cents), currency);
}

// Every line of a table: (id, currency) -> the texts of the bucket and total
// columns; total lines under id 0.
std::map<Key, QStringList> table_lines(QTableWidget* table)
{
    std::map<Key, QStringList> lines;
    for (int r = 0; r < table->rowCount(); ++r) {
        // A row without an item in the currency column is not a debt line and is skipped.
        const QTableWidgetItem* first = table->item(r, DebtsPage::CURRENCY_COLUMN);
        if (!first)
            continue;
        // A negative index marks a total line. It gets id 0, so that totals and owners fit in one
        // map without clashing.
        const qint64 id = first->data(DebtsPage::ROLE_INDEX).toInt() < 0 ? 0 : first->data(DebtsPage::ROLE_ID).toLongLong();
        QStringList texts;
        for (int c = DebtsPage::BUCKET_COLUMN0; c <= DebtsPage::TOTAL_COLUMN; ++c)
            texts << table->item(r, c)->text();
        // Two lines with the same owner and currency would fall together here, so a comparison of
        // texts alone does not show a doubled line.
        lines[{id, first->text()}] = texts;
    }
    return lines;
}

// Owner lines show a dash for an empty bucket, total lines a formatted zero. The sum at the end is
// written as money in both.
QStringList expected_texts(const AgedCents& buckets, const QString& currency, bool dash_for_zero)
{
    QStringList texts;
    qint64 total = 0;
    for (qint64 c : buckets) {
        texts << (c == 0 && dash_for_zero ? QStringLiteral("—") : money_text(c, currency));
        total += c;
    }
    texts << money_text(total, currency);
    return texts;
}

} // namespace

// Each test writes clients, projects and payments through a repository on a fresh temporary store,
// builds the page and reads its tables, chart or mail. The expected figures come from the helpers
// above, which read the raw rows with their own SQL and do not call the ageing code under test.
class TestDebtsPage : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    // Fixed, so that ages counted back from it do not change with the day the tests run.
    const QDate as_of_ = QDate(2026, 6, 30);

    // Makes a project dated `days_before` days before the "as of" date; a negative number puts it
    // after that date. Gives back the project id.
    qint64 dated(qint64 client_id, double amount, const QString& currency, int days_before,
                 const std::optional<QVector<ActorRow>>& actors = std::nullopt, int paid = 0)
    {
        return project(*repo_, client_id,
                       {.date = as_of_.addDays(-days_before).toString(Qt::ISODate),
                        .paid = paid,
                        .amount = amount,
                        .currency = currency,
                        .actors = actors});
    }

    qint64 invoice(qint64 client_id, qint64 project_id, const QDate& date, const QString& number, const QString& file)
    {
        // The project must exist. The invoice takes its currency and total from it, so the two
        // cannot disagree.
        const Row p = *repo_->get_project(project_id);
        return repo_->create_document({.doc_type = QStringLiteral("INVOICE"),
                                       .client_id = client_id,
                                       .doc_number = number,
                                       .currency = p.text("currency"),
                                       .total_amount = p.real("total_amount"),
                                       .created_date = date.toString(Qt::ISODate),
                                       // A file that was never written, unless given.
                                       .file_path = file.isEmpty() ? QDir(studio_->root()).filePath(number + ".pdf") : file,
                                       .projects = {p}});
    }

    // Gives the button's description from the cell's data. An empty map stands for no item, no
    // button or more than one, so a check on its fields fails in those cases.
    static QVariantMap remind_button(DebtsPage& page, int row)
    {
        const QTableWidgetItem* item = page.clients_table->item(row, DebtsPage::REMIND_BUTTON_COLUMN);
        if (!item)
            return {};
        const QVariantList buttons = item->data(ActionCellDelegate::ROLE_BUTTONS).toList();
        return buttons.size() == 1 ? buttons.first().toMap() : QVariantMap();
    }

    // Presses and releases the mouse on the painted "Нагадати" of a row.
    static void click_remind(DebtsPage& page, int row)
    {
        // The page is shown at a size that leaves room for the columns, since visualRect gives
        // usable positions only for a table that is laid out.
        page.resize(1400, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTableWidget* table = page.clients_table;
        const QModelIndex cell = table->model()->index(row, DebtsPage::REMIND_BUTTON_COLUMN);
        // Has to come before visualRect: the click goes to the viewport, and a cell scrolled out
        // of it cannot be hit.
        table->scrollTo(cell);
        // The button is painted by the delegate and is no widget of its own, so its place is asked
        // from the delegate and the click is sent to the viewport.
        const QRect button = page.remind_delegate->button_rect(table->visualRect(cell), 1, 0);
        QVERIFY(!button.isEmpty());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    }

    std::unique_ptr<DebtsPage> make_page()
    {
        // Made with an empty panel function, so it suits tests that open no panel;
        // bucket_click_lists_its_projects builds its own page.
        auto page = std::make_unique<DebtsPage>(*repo_, OpenPanelFn{});
        page->as_of_edit->setDate(as_of_);
        page->refresh();
        return page;
    }

private slots:
    void initTestCase()
    {
        MessageBox::set_test_mode(true);
        Desktop::set_test_mode(true);
    }

    void init()
    {
        studio_ = std::make_unique<TempStudio>();
        // The repository works on the studio's connection, so the studio is made first here and
        // let go last in cleanup().
        repo_ = std::make_unique<Repo>(*studio_->conn);
        MessageBox::reset();
        MessageBox::set_test_mode(true);
        Desktop::reset();
        Desktop::set_test_mode(true);
    }

    void cleanup()
    {
        // Before the studio, whose connection it still refers to.
        repo_.reset();
        studio_.reset();
    }

    // Both sides, several currencies, dates on both sides of every boundary,
    // an invoice that moves a project to a newer bucket, a project after the
    // "as of" date, one without a date, and paid rows that count nowhere.
    void buckets_and_totals_match_the_raw_rows()
    {
        const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа"), .email = QStringLiteral("a@x.example")});
        const qint64 b = client(*repo_, {.company = QStringLiteral("Бета")});
        const qint64 olena = actor(*repo_, QStringLiteral("Олена"));
        const qint64 ivan = actor(*repo_, QStringLiteral("Іван"));
        // Short form for an actor's row; without the last argument nothing has been paid.
        const auto fee = [](qint64 who, double amount, const QString& currency, double paid = 0) {
            return ActorRow{.voice_actor_id = who, .voice_actor_name_snapshot = QStringLiteral("x"), .fee = amount,
                            .fee_currency = currency, .paid_to_actor = paid};
        };
        int k = 0;
        // One project before the "as of" date's far side, then both sides of the 30, 60 and 90 day
        // limits, and one far past them.
        for (int days : {-5, 0, 30, 31, 60, 61, 90, 91, 400}) {
            ++k;
            // Each amount differs with k, so a project put in the wrong bucket changes the sums.
            // Odd and even k switch Ivan's currency, which spreads his fees over two lines.
            dated(a, 1000.10 + k, QStringLiteral("UAH"), days,
                  QVector<ActorRow>{fee(olena, 100.01 * k, QStringLiteral("UAH")),
                                    fee(ivan, 10.5 * k, k % 2 ? QStringLiteral("EUR") : QStringLiteral("UAH"))});
            dated(b, 20.25 * k, k % 2 ? QStringLiteral("USD") : QStringLiteral("EUR"), days);
        }
        // Paid and backed by a payment: nowhere.
        dated(a, 777, QStringLiteral("UAH"), 45, QVector<ActorRow>{fee(olena, 55, QStringLiteral("UAH"), 55)}, 1);
        // Exactly the price of the project above, so the pair leaves nothing owed. Had the project
        // been left out of the prices, these 777 would pay off others.
        repo_->add_client_payment(a, as_of_.addDays(-44).toString(Qt::ISODate), 777, QStringLiteral("UAH"));
        repo_->add_voice_actor_payment(olena, as_of_.addDays(-44).toString(Qt::ISODate), 55, QStringLiteral("UAH"));
        // An advance pays the oldest first: 500 of the 400-day-old project,
        // 30 EUR of Ivan's oldest fees.
        repo_->add_client_payment(a, as_of_.addDays(-3).toString(Qt::ISODate), 500, QStringLiteral("UAH"));
        // His oldest EUR fee is 10.5 * 9 = 94.50, at 400 days. The 30 come off it, and 64.50 stay
        // in the last bucket.
        repo_->add_voice_actor_payment(ivan, as_of_.addDays(-3).toString(Qt::ISODate), 30, QStringLiteral("EUR"));
        // Marked paid, but the payment behind it was deleted: owed again,
        // after every unpaid project of the client in that currency.
        dated(b, 44.44, QStringLiteral("USD"), 75, std::nullopt, 1);
        // A 100-day-old project invoiced 20 days ago ages from the invoice.
        const qint64 invoiced = dated(a, 333.33, QStringLiteral("USD"), 100);
        // Without the invoice the 333.33 would stand in the last bucket; with it they belong in
        // the first.
        invoice(a, invoiced, as_of_.addDays(-20), QStringLiteral("Р-7"), QString());
        // No date: from the day it was made (today, after the "as of" date).
        const qint64 undated = dated(b, 55.55, QStringLiteral("UAH"), 200);
        // The helper writes a date, so it is blanked afterwards to force the fallback to
        // created_at.
        exec_sql(*studio_->conn, "UPDATE projects SET created_date = '' WHERE id = ?", {undated});

        auto page = make_page();
        const Expected clients = expected_clients(*studio_->conn, as_of_);
        const Expected actors = expected_actors(*studio_->conn, as_of_);
        // Guards against a comparison of empty maps. Альфа owes in UAH and USD, Бета in USD, EUR
        // and UAH, which makes five.
        QVERIFY(clients.size() >= 5);
        // Олена is owed in UAH, Іван in EUR and UAH, which makes three.
        QVERIFY(actors.size() >= 3);
        // The invoice moved its project out of "over 90 days".
        QCOMPARE(clients.at({a, QStringLiteral("USD")})[0], money::to_cents(333.33));
        // The advance took 500 off the oldest project: 1008.10 + (1009.10 - 500).
        QCOMPARE(clients.at({a, QStringLiteral("UAH")})[3], qint64(151720));

        // Looks for each expected owner line and total line, then compares the number of lines, so
        // that a line too many fails as well.
        const auto check_side = [](QTableWidget* table, const Expected& expected) {
            const std::map<Key, QStringList> lines = table_lines(table);
            for (const auto& [key, buckets] : expected) {
                // Checked before at(), which throws on a missing key and would hide which line is
                // absent.
                QVERIFY2(lines.count(key), qPrintable(QString::number(key.first) + key.second));
                QCOMPARE(lines.at(key), expected_texts(buckets, key.second, true));
            }
            for (const auto& [currency, buckets] : totals_of(expected))
                QCOMPARE(lines.at({0, currency}), expected_texts(buckets, currency, false));
            // For the clients this is 5 owner lines and 3 totals, for the actors 3 and 2.
            QCOMPARE(lines.size(), expected.size() + totals_of(expected).size());
        };
        check_side(page->clients_table, clients);
        check_side(page->actors_table, actors);

        // The ageing itself, to the hundredth.
        for (const ClientAgeing& c : page->ageing().clients)
            for (const auto& [currency, buckets] : c.owed)
                QCOMPARE(buckets, clients.at({c.client_id, currency}));
        for (const ActorAgeing& x : page->ageing().actors)
            for (const auto& [currency, buckets] : x.owed)
                QCOMPARE(buckets, actors.at({x.actor_id, currency}));
        // A client with debts in several currencies is named once.
        QCOMPARE(page->clients_table->findItems(QStringLiteral("Альфа"), Qt::MatchExactly).size(), 1);
    }

    void bucket_click_lists_its_projects()
    {
        const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
        const qint64 old = dated(a, 500, QStringLiteral("UAH"), 120);
        dated(a, 300, QStringLiteral("UAH"), 10);
        // Moves the old project from 120 days to 95, which is still over 90, and gives it a number
        // to look for in the list.
        invoice(a, old, as_of_.addDays(-95), QStringLiteral("Р-12"), QString());
        QList<QWidget*> panels;
        // Stands in for the window's side panel. The widgets are built without a parent, so the
        // test owns them and deletes them at the end.
        DebtsPage page(*repo_, [&panels](const PanelBuilder& build) { panels << build(nullptr).widget; });
        page.as_of_edit->setDate(as_of_);
        page.refresh();
        // The row is looked up by name, so the test does not rest on the order of the lines; -1
        // means it was not found.
        int row = -1;
        for (int r = 0; r < page.clients_table->rowCount(); ++r)
            if (page.clients_table->item(r, DebtsPage::NAME_COLUMN)->text() == QStringLiteral("Альфа"))
                row = r;
        QVERIFY(row >= 0);
        // The signal is emitted directly, because this test is about what a click on a bucket
        // opens, not about hitting the cell.
        emit page.clients_table->cellClicked(row, DebtsPage::bucket_column(3));
        QCOMPARE(panels.size(), 1);
        auto* list = qobject_cast<QTableWidget*>(panels.first());
        QVERIFY(list);
        // The project of 10 days belongs to another bucket and must not be listed.
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 3)->text(), money_text(50000, QStringLiteral("UAH")));
        QCOMPARE(list->item(0, 5)->text(), QStringLiteral("Р-12"));
        qDeleteAll(panels);
    }

    void remind_is_disabled_without_an_address()
    {
        const qint64 a = client(*repo_, {.company = QStringLiteral("Без пошти")});
        // The one client in the store, so its line is row 0.
        dated(a, 100, QStringLiteral("UAH"), 5);
        auto page = make_page();
        const QVariantMap button = remind_button(*page, 0);
        QCOMPARE(button.value("hint").toString(), QStringLiteral("Нагадати"));
        QVERIFY(!ActionCellDelegate::button_enabled(button));
        QCOMPARE(button.value("tooltip").toString(), QStringLiteral("У замовника не вказано email"));
        // A click on it opens nothing.
        bool opened = false;
        // Notes any dialog that reaches the handler and rejects it, so a wrongly opened one cannot
        // hold up the test.
        Desktop::set_dialog_handler([&opened](QDialog&) {
            opened = true;
            return int(QDialog::Rejected);
        });
        // Clicks the painted button itself: its look as disabled and its reaction to the mouse are
        // separate things to check.
        click_remind(*page, 0);
        QVERIFY(!opened);
    }

    // The reminder goes out only on "Надіслати", carries the invoice that is
    // there, names the one that is not and asks first; it is recorded and
    // the client is then marked as reminded.
    void reminder_reaches_the_server_with_its_invoices_and_is_recorded_data()
    {
        QTest::addColumn<bool>("send_without_missing");
        QTest::newRow("agrees to send without the missing file") << true;
        QTest::newRow("refuses") << false;
    }
    void reminder_reaches_the_server_with_its_invoices_and_is_recorded()
    {
        QFETCH(bool, send_without_missing);
        SmtpTestServer server;
        QString error;
        QVERIFY2(server.start({}, &error), qPrintable(error));
        repo_->set_app_setting("smtp_host", "127.0.0.1");
        // The server picks the port when it starts, so the settings are written after that.
        repo_->set_app_setting("smtp_port", QString::number(server.port()));
        repo_->set_app_setting("smtp_username", "");
        repo_->set_app_setting("smtp_sender_email", "office@kelvo.example");

        const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа"), .email = QStringLiteral("pay@alpha.example")});
        const qint64 p1 = dated(a, 1200, QStringLiteral("UAH"), 40);
        const qint64 p2 = dated(a, 80, QStringLiteral("USD"), 70);
        const QString pdf = QDir(studio_->root()).filePath("Р-1.pdf");
        // Of the two invoice files only this one is written; the path of Р-2 is stored but leads
        // nowhere, which makes it the missing attachment.
        write_file_bytes(pdf, QByteArray("%PDF-1.4 invoice one"));
        invoice(a, p1, as_of_.addDays(-35), QStringLiteral("Р-1"), pdf);
        invoice(a, p2, as_of_.addDays(-65), QStringLiteral("Р-2"), QDir(studio_->root()).filePath("Р-2.pdf"));

        auto page = make_page();
        QString shown_body;
        // Has to be set before the click, since the dialog is dealt with while the click is being
        // handled. It plays the user: reads the letter, checks the warning and presses send.
        Desktop::set_dialog_handler([&](QDialog& dialog) {
            auto* email = qobject_cast<EmailSendDialog*>(&dialog);
            if (!email)
                return int(QDialog::Rejected);
            shown_body = email->body_edit()->toPlainText();
            // If the missing file is not named, the dialog is rejected and nothing is sent, so the
            // row that agrees to send fails on the message count.
            if (!email->missing_label() || !email->missing_label()->text().contains(QStringLiteral("Р-2.pdf")))
                return int(QDialog::Rejected);
            // The question comes up while send_button is being clicked, so the answer must be
            // ready beforehand.
            MessageBox::set_next_answer(send_without_missing ? QMessageBox::Yes : QMessageBox::No);
            email->send_button()->click();
            return email->result();
        });
        QVERIFY(ActionCellDelegate::button_enabled(remind_button(*page, 0)));
        click_remind(*page, 0);

        // The sum may be written with or without a space between the thousands.
        QVERIFY(shown_body.contains(QStringLiteral("1 200")) || shown_body.contains(QStringLiteral("1200")));
        const QList<QJsonObject> got = server.messages();
        // Reads the ageing again, so that last_reminder comes from what was recorded.
        page->refresh();
        const ClientAgeing& c = page->ageing().clients.first();
        // After a refusal nothing may have reached the server, and the client must not count as
        // reminded.
        if (!send_without_missing) {
            QCOMPARE(got.size(), 0);
            QVERIFY(!c.last_reminder);
            return;
        }
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().value("to").toString(), QStringLiteral("pay@alpha.example"));
        const QJsonArray attachments = got.first().value("attachments").toArray();
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.first().toObject().value("filename").toString(), QStringLiteral("Р-1.pdf"));
        // The file's bytes are compared after decoding, so an attachment with the right name but
        // other content fails.
        QCOMPARE(QByteArray::fromBase64(attachments.first().toObject().value("data_base64").toString().toLatin1()),
                 QByteArray("%PDF-1.4 invoice one"));
        QVERIFY(c.last_reminder);
        // Turned into local time first; near midnight the stored moment can fall on another day.
        QCOMPARE(c.last_reminder->toLocalTime().date(), QDate::currentDate());
        // Shown as the local day it was sent, and marked: reminded this week.
        QCOMPARE(page->clients_table->item(0, DebtsPage::REMINDER_COLUMN)->text(),
                 QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" ●"));
    }

    // A change made elsewhere shows when the page is next shown.
    void follows_changes_made_elsewhere()
    {
        const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
        dated(a, 100, QStringLiteral("UAH"), 5);
        MainWindow w(studio_->conn, studio_->paths);
        w.show();
        w._switch_page(3);
        w.debts_page->as_of_edit->setDate(QDate::currentDate());
        // One line for the client in UAH and one for the UAH total.
        QCOMPARE(table_lines(w.debts_page->clients_table).size(), size_t(2));
        w._switch_page(1);
        // Written while another page is in front, so the debts page has to catch up later.
        project(*repo_, a, {.date = QDate::currentDate().toString(Qt::ISODate), .amount = 50, .currency = "EUR"});
        // The write goes through the repository directly, so the test itself sends the signal for
        // it, with the clients page as the source.
        emit StudioEvents::of(w.clients_page)->projects_changed(w.clients_page);
        // Turns the stack directly, without _switch_page, so that showing the page is enough to
        // bring it up to date.
        w.pages->setCurrentIndex(3);
        // A second currency adds a client line and a total line, which makes four. The refresh may
        // come a moment later, so the check is repeated until it holds or times out.
        QTRY_COMPARE(table_lines(w.debts_page->clients_table).size(), size_t(4));
    }

    // One set per side and currency, never added across currencies.
    void chart_keeps_currencies_apart()
    {
        const qint64 a = client(*repo_, {.company = QStringLiteral("Альфа")});
        dated(a, 100, QStringLiteral("UAH"), 5);
        repo_->add_client_payment(a, as_of_.addDays(-3).toString(Qt::ISODate), 40, QStringLiteral("UAH"));
        // There is no project in USD; money received in a currency still has to get a set of its
        // own.
        repo_->add_client_payment(a, as_of_.addDays(-3).toString(Qt::ISODate), 7, QStringLiteral("USD"));
        auto page = make_page();
        // Twelve months, the last being that of the "as of" date. The payments, dated 27 June
        // 2026, therefore stand at index 11.
        QCOMPARE(page->months().size(), 12);
        QStringList labels;
        for (QBarSet* set : page->chart_series->barSets())
            labels << set->label();
        QVERIFY2(labels.contains(QStringLiteral("Отримано, UAH")), qPrintable(labels.join('|')));
        QVERIFY2(labels.contains(QStringLiteral("Отримано, USD")), qPrintable(labels.join('|')));
        for (QBarSet* set : page->chart_series->barSets()) {
            if (set->label() == QStringLiteral("Отримано, UAH"))
                QCOMPARE(set->at(11), 40.0);
            if (set->label() == QStringLiteral("Отримано, USD"))
                QCOMPARE(set->at(11), 7.0);
        }
        // The hover text must name both sums, 4000 cents as 40 UAH and 700 cents as 7 USD, each in
        // its own currency.
        const QString hover = page->_month_summary(11);
        QVERIFY2(hover.contains(money_text(4000, QStringLiteral("UAH"))) && hover.contains(money_text(700, QStringLiteral("USD"))),
                 qPrintable(hover));
    }

    // Narrowed beside a panel, the chart drops its legend and stands the
    // months upright; widened again, both come back.
    void narrow_chart_drops_its_legend()
    {
        auto page = make_page();
        QChart* chart = page->chart_view->chart();
        // Asks the chart for its axis on each call, so that no pointer is kept in case the axes
        // are rebuilt.
        const auto months_angle = [chart] { return chart->axes(Qt::Horizontal).first()->labelsAngle(); };
        page->resize(1400, 800);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QVERIFY(chart->legend()->isVisible());
        QCOMPARE(months_angle(), 0);
        page->resize(500, 800);
        // The layout may follow the resize a little later, so this waits. The angle is then read
        // at once: legend and labels have to change together.
        QTRY_VERIFY(!chart->legend()->isVisible());
        QCOMPARE(months_angle(), -90);
        page->resize(1400, 800);
        QTRY_VERIFY(chart->legend()->isVisible());
        QCOMPARE(months_angle(), 0);
    }
};

// Runs the slots in the order they are declared, with init() and cleanup() around each test and
// each of its data rows.
QTEST_MAIN(TestDebtsPage)
#include "test_debts_page.moc"
