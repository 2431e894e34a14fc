// Shared money widgets: money lines per currency, the payments tab for both
// owner kinds (entry row, refusals, table texts, deletion through the
// painted row button) and the painted action cell buttons.
#include "core/store/repository.h"
#include "support/temp_root.h"
#include "support/builders.h"
#include "ui/message_box.h"
#include "ui/styles.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/money_labels.h"
#include "ui/widgets/payments_tab.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

// Checks money texts and the payments tab against a store made anew for each test. The first tests
// compare plain text from money_lines() and MoneyLabel; the others fill the entry row, click the
// real buttons and then compare the store, the table and the boxes shown. Client and actor tabs
// share one class, so several tests run for both kinds and pin down where they differ. A tab needs
// its owner id before it can add or list payments, and its currencies filled before one is chosen.
// The two metatypes let the map and the form travel through QTest columns.
Q_DECLARE_METATYPE(CurrencyMap)
Q_DECLARE_METATYPE(MoneyLineForm)

class TestPaymentsTab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qApp->setStyleSheet(QSS);
        // Stays on for the whole class: a click on a button runs its handler at once, and a real
        // modal box would block the test there.
        MessageBox::set_test_mode(true);
    }
    void init()
    {
        MessageBox::reset();
        // The studio comes first, since Repo is built on its connection.
        studio_ = std::make_unique<TempStudio>();
        repo_ = std::make_unique<Repo>(*studio_->conn);
    }
    void cleanup()
    {
        // Taken down in reverse, so Repo never outlives the connection it uses.
        repo_.reset();
        studio_.reset();
    }

    void money_lines_forms_data();
    void money_lines_forms();
    void money_label_caption();
    void add_refusals_data();
    void add_refusals();
    void add_stores_and_resets_entry_row();
    void add_refused_by_store_changes_nothing();
    void table_texts_per_owner_data();
    void table_texts_per_owner();
    void delete_through_row_button();
    void currency_box_labels_per_owner();

private:
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
};

void TestPaymentsTab::money_lines_forms_data()
{
    QTest::addColumn<CurrencyMap>("map");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<MoneyLineForm>("form");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QStringList>("lines");

    const QStringList order = {"EUR", "UAH", "USD"};
    // With nothing to show there is still one line, zero in UAH, so a label is never left without
    // an amount.
    QTest::newRow("empty map") << CurrencyMap{} << order << MoneyLineForm::NonZero << false
                               << QStringList{"0.00 грн"};
    QTest::newRow("zeros skipped in store form")
        << CurrencyMap{{"UAH", 0.0}, {"USD", 12.5}} << order << MoneyLineForm::NonZero << false
        << QStringList{"12.50 $"};
    // Skipping zeros would leave no line at all here, so the same zero line steps in.
    QTest::newRow("only zeros in store form") << CurrencyMap{{"UAH", 0.0}} << order << MoneyLineForm::NonZero
                                              << false << QStringList{"0.00 грн"};
    // EUR, UAH and USD follow the given order, whatever the order of the map. GBP and PLN are not
    // in it, so they come after, sorted by code.
    QTest::newRow("order first, rest by code")
        << CurrencyMap{{"USD", 1.0}, {"PLN", 2.0}, {"UAH", 3.0}, {"GBP", 4.0}, {"EUR", 5.0}} << order
        << MoneyLineForm::NonZero << false
        << QStringList{"5.00 €", "3.00 грн", "1.00 $", "4.00 £", "2.00 zł"};
    // Only zeros are skipped; a debt below zero keeps its line and its sign.
    QTest::newRow("negative kept") << CurrencyMap{{"UAH", -40.0}} << order << MoneyLineForm::NonZero << false
                                   << QStringList{"-40.00 грн"};
    // The same kind of map as in the second row, but this form keeps the UAH zero.
    QTest::newRow("every currency keeps zeros")
        << CurrencyMap{{"UAH", 0.0}, {"USD", 7.0}} << QStringList{"UAH", "USD"} << MoneyLineForm::EveryCurrency
        << true << QStringList{"0.00 грн", "7.00 $"};
    // Plain is true, so GBP reads "1.50 GBP", while the mixed map above, with plain false, gives
    // "4.00 £". UAH leads because it is in the order; CHF and GBP follow by code.
    QTest::newRow("plain symbols use the code beyond the three")
        << CurrencyMap{{"CHF", 3.0}, {"GBP", 1.5}, {"UAH", 1500.0}} << QStringList{"UAH"}
        << MoneyLineForm::EveryCurrency << true << QStringList{"1500.00 грн", "3.00 CHF", "1.50 GBP"};
    QTest::newRow("empty map, every currency") << CurrencyMap{} << QStringList{"UAH"} << MoneyLineForm::EveryCurrency
                                            << true << QStringList{"0.00 грн"};
}

void TestPaymentsTab::money_lines_forms()
{
    QFETCH(CurrencyMap, map);
    QFETCH(QStringList, order);
    QFETCH(MoneyLineForm, form);
    QFETCH(bool, plain);
    QFETCH(QStringList, lines);
    QCOMPARE(money_lines(map, order, form, plain), lines);
}

void TestPaymentsTab::money_label_caption()
{
    MoneyLabel label(QStringLiteral("Борг"), MoneyLineForm::NonZero);
    // A new label already shows zero, before any map is given.
    QCOMPARE(label.text(), QStringLiteral("Борг:\n0.00 грн"));
    QCOMPARE(label.textFormat(), Qt::PlainText);
    QVERIFY(label.font().bold());
    label.set_map({{"UAH", 10.0}, {"USD", 2.0}}, {"UAH", "USD"});
    QCOMPARE(label.text(), QStringLiteral("Борг:\n10.00 грн\n2.00 $"));
    // Must wipe both earlier lines, not only the first.
    label.set_zero();
    QCOMPARE(label.text(), QStringLiteral("Борг:\n0.00 грн"));
}

void TestPaymentsTab::add_refusals_data()
{
    // The owner kind travels as an int and is cast back in the test, so the enum needs no metatype
    // of its own.
    QTest::addColumn<int>("owner");
    QTest::addColumn<bool>("with_id");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("text");
    // The amount is valid in the rows without an id, and the id is set in the rows with amount 0,
    // so each row has a single reason to be refused.
    QTest::newRow("client without id") << int(PaymentOwner::Client) << false << 10.0
                                       << QStringLiteral("Спочатку збережіть замовника.");
    QTest::newRow("actor without id") << int(PaymentOwner::Actor) << false << 10.0
                                      << QStringLiteral("Спочатку збережіть підрядника.");
    QTest::newRow("client amount 0") << int(PaymentOwner::Client) << true << 0.0
                                     << QStringLiteral("Вкажіть суму оплати більше нуля.");
    QTest::newRow("actor amount 0") << int(PaymentOwner::Actor) << true << 0.0
                                    << QStringLiteral("Вкажіть суму оплати більше нуля.");
}

void TestPaymentsTab::add_refusals()
{
    QFETCH(int, owner);
    QFETCH(bool, with_id);
    QFETCH(double, amount);
    QFETCH(QString, text);
    const auto kind = PaymentOwner(owner);
    // The owner is created even for the rows without an id; the tab is just not told about it. The
    // last check can then ask the store about a real owner.
    const qint64 id = kind == PaymentOwner::Client ? client(*repo_, {.company = QStringLiteral("Acme")})
                                                   : actor(*repo_, QStringLiteral("Olena"));
    PaymentsTab tab(*repo_, kind);
    if (with_id)
        tab.set_owner_id(id);
    tab.fill_currencies();
    tab.amount_edit->setValue(amount);
    int changes = 0;
    tab.on_changed = [&] { ++changes; };
    QTest::mouseClick(tab.btn_add, Qt::LeftButton);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Увага"));
    QCOMPARE(MessageBox::shown().first().text, text);
    // A refusal must not report a change, or the surrounding panel would reload for nothing.
    QCOMPARE(changes, 0);
    const Rows stored = kind == PaymentOwner::Client ? repo_->list_client_payments(id) : repo_->list_voice_actor_payments(id);
    QVERIFY(stored.isEmpty());
}

void TestPaymentsTab::add_stores_and_resets_entry_row()
{
    const qint64 id = client(*repo_, {.company = QStringLiteral("Acme")});
    PaymentsTab tab(*repo_, PaymentOwner::Client);
    tab.set_owner_id(id);
    tab.fill_currencies();
    int changes = 0;
    // The callback refills the table from inside the add handler, so the tab has to bear a refresh
    // at that point. The row count and the balance below are read after it.
    tab.on_changed = [&] {
        ++changes;
        tab.refresh();
    };
    tab.date_edit->setDate(QDate(2024, 3, 5));
    // The smallest amount of two decimals above zero: 0 is refused, 0.01 must pass.
    tab.amount_edit->setValue(0.01);
    // Chosen by the code in the item data, because the visible labels differ between clients and
    // actors.
    tab.currency_box->setCurrentIndex(tab.currency_box->findData(QStringLiteral("USD")));
    tab.comment_edit->setText(QStringLiteral("аванс"));
    QTest::mouseClick(tab.btn_add, Qt::LeftButton);

    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(changes, 1);
    const Rows stored = repo_->list_client_payments(id);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].text("payment_date"), QStringLiteral("2024-03-05"));
    QCOMPARE(stored[0].real("amount"), 0.01);
    QCOMPARE(stored[0].text("currency"), QStringLiteral("USD"));
    QCOMPARE(stored[0].text("comment"), QStringLiteral("аванс"));
    // The entry row starts over; the date stays.
    QCOMPARE(tab.amount_edit->value(), 0.0);
    QVERIFY(tab.comment_edit->text().isEmpty());
    // USD was chosen, so index 0 shows that the box went back to its first currency.
    QCOMPARE(tab.currency_box->currentIndex(), 0);
    QCOMPARE(tab.date_edit->date(), QDate(2024, 3, 5));
    QCOMPARE(tab.table->rowCount(), 1);
    // The owner's only payment is in USD, so the balance has one line and no zero line for UAH.
    QCOMPARE(tab.balance_label->text(), QStringLiteral("Баланс:\n0.01 $"));

    // An empty currency box pays in UAH.
    tab.currency_box->clear();
    tab.amount_edit->setValue(5);
    QTest::mouseClick(tab.btn_add, Qt::LeftButton);
    // The date was kept, so both payments carry 2024-03-05. Finding the UAH one first also shows
    // that among equal dates the later entry comes first.
    QCOMPARE(repo_->list_client_payments(id).first().text("currency"), QStringLiteral("UAH"));
}

void TestPaymentsTab::add_refused_by_store_changes_nothing()
{
    // An owner that is gone: the store refuses the row (foreign key).
    const qint64 id = client(*repo_, {.company = QStringLiteral("Acme")});
    PaymentsTab tab(*repo_, PaymentOwner::Client);
    tab.set_owner_id(id);
    tab.fill_currencies();
    // Deleted after the tab has taken the id. The tab still has an owner and a valid amount, so
    // its own checks pass and the refusal can only come from the store.
    repo_->delete_client(id);
    int changes = 0;
    tab.on_changed = [&] { ++changes; };
    tab.amount_edit->setValue(100);
    tab.comment_edit->setText(QStringLiteral("x"));
    QTest::mouseClick(tab.btn_add, Qt::LeftButton);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Помилка"));
    // Only the start is compared, so the test does not depend on what follows it.
    QVERIFY(MessageBox::shown().first().text.startsWith(QStringLiteral("Оплату не збережено.")));
    QCOMPARE(changes, 0);
    // Unlike after a stored payment, the entry row keeps what was typed, so the user need not
    // enter it again.
    QCOMPARE(tab.amount_edit->value(), 100.0);
    QCOMPARE(tab.comment_edit->text(), QStringLiteral("x"));
    QVERIFY(repo_->list_client_payments(id).isEmpty());
}

void TestPaymentsTab::table_texts_per_owner_data()
{
    QTest::addColumn<int>("owner");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("amount_text");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("client UAH") << int(PaymentOwner::Client) << "UAH" << "1500.00 грн" << "грн";
    // The two kinds part at GBP: a client sees the sign, an actor the code, as the last row shows.
    // For UAH and USD both see a sign.
    QTest::newRow("client GBP") << int(PaymentOwner::Client) << "GBP" << "1500.00 £" << "£";
    QTest::newRow("actor UAH") << int(PaymentOwner::Actor) << "UAH" << "1500.00 грн" << "грн";
    QTest::newRow("actor USD") << int(PaymentOwner::Actor) << "USD" << "1500.00 $" << "$";
    QTest::newRow("actor GBP") << int(PaymentOwner::Actor) << "GBP" << "1500.00 GBP" << "GBP";
}

void TestPaymentsTab::table_texts_per_owner()
{
    QFETCH(int, owner);
    QFETCH(QString, currency);
    QFETCH(QString, amount_text);
    QFETCH(QString, symbol);
    const auto kind = PaymentOwner(owner);
    const qint64 id = kind == PaymentOwner::Client ? client(*repo_, {.company = QStringLiteral("Acme")})
                                                   : actor(*repo_, QStringLiteral("Olena"));
    if (kind == PaymentOwner::Client) {
        // The payment under test has the earlier date and so lands in row 1. The later one, always
        // 10 UAH, takes row 0 and shows that the order comes from the dates.
        repo_->add_client_payment(id, "2024-01-02", 1500, currency, "перша");
        repo_->add_client_payment(id, "2024-02-01", 10, "UAH", "друга");
    } else {
        repo_->add_voice_actor_payment(id, "2024-01-02", 1500, currency, "перша");
        repo_->add_voice_actor_payment(id, "2024-02-01", 10, "UAH", "друга");
    }
    PaymentsTab tab(*repo_, kind);
    tab.set_owner_id(id);
    tab.refresh();
    QCOMPARE(tab.table->rowCount(), 2);
    // Newest payment date first.
    QCOMPARE(tab.table->item(0, PaymentsTab::COL_COMMENT)->text(), QStringLiteral("друга"));
    QCOMPARE(tab.table->item(1, PaymentsTab::COL_DATE)->text(), QStringLiteral("2024-01-02"));
    QCOMPARE(tab.table->item(1, PaymentsTab::COL_AMOUNT)->text(), amount_text);
    QCOMPARE(tab.table->item(1, PaymentsTab::COL_CURRENCY)->text(), symbol);
    // The tint is drawn cell by cell, so one column without the key would leave a gap in the
    // coloured row.
    for (int c = 0; c < PaymentsTab::COLUMN_COUNT; ++c)
        QCOMPARE(tab.table->item(1, c)->data(RowTintDelegate::ROLE_BG_KEY).toString(), QStringLiteral("blue"));
    const QVariantList buttons = tab.table->item(1, PaymentsTab::COL_DELETE)->data(ActionCellDelegate::ROLE_BUTTONS).toList();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0].toMap().value("tooltip").toString(), QStringLiteral("Видалити оплату"));
    for (int r = 0; r < 2; ++r) {
        // A band, not an exact height: the rows must stay compact, yet may vary by a few pixels.
        QVERIFY(tab.table->rowHeight(r) >= 18);
        QVERIFY(tab.table->rowHeight(r) <= 22);
    }
}

void TestPaymentsTab::delete_through_row_button()
{
    const qint64 id = client(*repo_, {.company = QStringLiteral("Acme")});
    repo_->add_client_payment(id, "2024-01-02", 100, "UAH", "a");
    // The later date puts this payment in row 0, which is the row both clicks below aim at.
    const qint64 second = repo_->add_client_payment(id, "2024-05-02", 50, "UAH", "b");
    PaymentsTab tab(*repo_, PaymentOwner::Client);
    tab.set_owner_id(id);
    tab.resize(800, 400);
    tab.show();
    // The click needs real geometry, so the tab must be on screen before any rectangle is asked
    // for.
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.refresh();
    QCOMPARE(tab.payment_id_at(0), std::optional<qint64>(second));

    // The rectangle is worked out at each call, since a deletion may rebuild the table. The cell
    // holds one button, hence count 1 and index 0.
    auto click_delete = [&](int row) {
        const QModelIndex index = tab.table->model()->index(row, PaymentsTab::COL_DELETE);
        const QRect cell = tab.table->visualRect(index);
        const QPoint at = tab.delegate->button_rect(cell, 1, 0).center();
        QTest::mouseClick(tab.table->viewport(), Qt::LeftButton, {}, at);
    };

    // "No" keeps the payment.
    MessageBox::set_next_answer(QMessageBox::No);
    click_delete(0);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, QStringLiteral("Видалення"));
    QCOMPARE(MessageBox::shown().first().text, QStringLiteral("Видалити цю оплату?"));
    QCOMPARE(repo_->list_client_payments(id).size(), 2);

    MessageBox::set_next_answer(QMessageBox::Yes);
    // No on_changed is set in this test, so the tab has to bring its own table and balance up to
    // date after a deletion.
    click_delete(0);
    const Rows left = repo_->list_client_payments(id);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().text("comment"), QStringLiteral("a"));
    QCOMPARE(tab.table->rowCount(), 1);
    // 100 + 50 = 150 before, and 100 once the payment of 50 is gone.
    QCOMPARE(tab.balance_label->text(), QStringLiteral("Баланс:\n100.00 грн"));
}

void TestPaymentsTab::currency_box_labels_per_owner()
{
    // Saved on purpose in an order other than the expected one, with GBP disabled, so a box that
    // merely repeated the input would fail.
    repo_->save_currencies({{{"code", "EUR"}, {"status", "active"}},
                            {{"code", "UAH"}, {"status", "active"}},
                            {{"code", "GBP"}, {"status", "disabled"}},
                            {{"code", "CHF"}, {"status", "active"}},
                            {{"code", "USD"}, {"status", "active"}}});
    PaymentsTab client_tab(*repo_, PaymentOwner::Client);
    client_tab.fill_currencies();
    PaymentsTab actor_tab(*repo_, PaymentOwner::Actor);
    actor_tab.fill_currencies();
    // Joins label and code, as in "$USD=USD", so one comparison covers what the user sees and what
    // would be stored.
    auto texts = [](QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i) + "=" + box->itemData(i).toString();
        return out;
    };
    // The store's order of active currencies; disabled ones are left out.
    QCOMPARE(texts(client_tab.currency_box), (QStringList{"UAH=UAH", "$USD=USD", "€EUR=EUR", "CHF=CHF"}));
    // Same codes and order as for the client; only the labels differ, with a space after the sign.
    // CHF has no sign in either box.
    QCOMPARE(texts(actor_tab.currency_box), (QStringList{"UAH=UAH", "$ USD=USD", "€ EUR=EUR", "CHF=CHF"}));
    // With nothing picked, the first entry counts as chosen.
    QCOMPARE(client_tab.chosen_currency(), QStringLiteral("UAH"));
}

QTEST_MAIN(TestPaymentsTab)
#include "test_payments_tab.moc"
