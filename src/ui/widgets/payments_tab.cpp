/*
 * Shows the payments of one client or voice actor: a balance caption, a row for entering a payment
 * and a table with a delete button per row. The owner kind given at construction decides which
 * repository calls, currency symbols and wording are used. set_owner_id() just stores the id;
 * refresh() then reads the payments, keeps them in shown_ and rebuilds the table. Adding and
 * deleting write to the repository first and then call on_changed, or refresh() when no callback
 * is set. The export reads shown_, so it holds the rows of the last refresh.
 */
#include "ui/widgets/payments_tab.h"

#include "core/errors.h"
#include "core/money/cents.h"
#include "ui/action_buttons.h"
#include "ui/currency_widgets.h"
#include "ui/message_box.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/list_table.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/export_action.h"
#include "ui/widgets/money_labels.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kCurrencyFontStyle = QStringLiteral("font-family:\"Segoe UI\",\"Arial\";");

// The codes are trimmed and upper-cased and keep the repository's order, which becomes the order
// of the balance lines.
QStringList active_codes(Repo& repo)
{
    QStringList codes;
    for (const Row& row : repo.get_active_currencies())
        codes.append(row.text(QStringLiteral("code")).trimmed().toUpper());
    return codes;
}

} // namespace

// Builds the widgets without loading data: the currency box and the table stay empty until
// fill_currencies() and refresh() are called.
PaymentsTab::PaymentsTab(Repo& repo_, PaymentOwner owner_, QWidget* parent)
    : QWidget(parent), repo(repo_), owner(owner_)
{
    const bool actor = owner == PaymentOwner::Actor;
    auto* layout = new QVBoxLayout(this);

    // An actor's balance lists every currency in its map, zero ones too; a client's lists just the
    // non-zero ones.
    balance_label = new MoneyLabel(QStringLiteral("Баланс"),
                                   actor ? MoneyLineForm::EveryCurrency : MoneyLineForm::NonZero, this);
    // Keeps the caption in step with symbol_of(), which for an actor also writes currencies other
    // than UAH, USD and EUR as their code.
    balance_label->set_plain_symbols(actor);
    balance_label->setObjectName(QStringLiteral("payments_balance_label"));
    layout->addWidget(balance_label);

    auto* entry = new QHBoxLayout();
    auto bold_label = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setStyleSheet(QStringLiteral("font-weight: bold; color: #111827;"));
        return label;
    };
    entry->addWidget(bold_label(QStringLiteral("Дата:")));
    date_edit = new DateField(this);
    date_edit->setObjectName(QStringLiteral("payment_date"));
    date_edit->setMinimumWidth(120);
    entry->addWidget(date_edit);

    entry->addWidget(bold_label(QStringLiteral("Сума:")));
    amount_edit = new AmountField(this);
    amount_edit->setObjectName(QStringLiteral("payment_amount"));
    amount_edit->setMinimumWidth(130);
    entry->addWidget(amount_edit);

    currency_box = new QComboBox(this);
    currency_box->setObjectName(QStringLiteral("payment_currency"));
    currency_box->setMinimumWidth(90);
    entry->addWidget(currency_box);

    comment_edit = new QLineEdit(this);
    comment_edit->setObjectName(QStringLiteral("payment_comment"));
    comment_edit->setPlaceholderText(QStringLiteral("Коментар до оплати (необов’язково)"));
    entry->addWidget(comment_edit, 1);

    btn_add = new QPushButton(this);
    btn_add->setObjectName(QStringLiteral("payment_add"));
    set_action_button(btn_add, QStringLiteral("💳+"), QStringLiteral("Внести оплату"), 28, 24);
    entry->addWidget(btn_add);
    // The export gets a callback and not a finished table, so the rows are those in shown_ at the
    // moment it runs.
    export_action = new ExportAction(this, &repo, [this] { return export_table(); });
    entry->addWidget(export_action->button());
    layout->addLayout(entry);

    table = new QTableWidget(0, COLUMN_COUNT, this);
    table->setObjectName(QStringLiteral("payments_table"));
    table->setHorizontalHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Сума"), QStringLiteral("Валюта"),
                                      QStringLiteral("Коментар"), QStringLiteral("Видалити")});
    delegate = setup_list_table(table, {.fit_width = true, .button_width = DEFAULT_W, .button_height = actor ? 20 : DEFAULT_H});
    QHeaderView* header = table->horizontalHeader();
    // The comment column stretches over the free width. The others are interactive, so refresh()
    // can set their widths and the user can drag them.
    for (int c = 0; c < COLUMN_COUNT; ++c)
        header->setSectionResizeMode(c, c == COL_COMMENT ? QHeaderView::Stretch : QHeaderView::Interactive);
    layout->addWidget(table, 1);

    const QFont money_font = currency_look::_best_currency_font();
    for (QWidget* w : {static_cast<QWidget*>(amount_edit), static_cast<QWidget*>(currency_box),
                       static_cast<QWidget*>(table)}) {
        w->setFont(money_font);
        w->setStyleSheet(kCurrencyFontStyle);
    }
    // The drop-down list is a widget of its own, so it is given the font separately from the box.
    currency_box->view()->setFont(money_font);

    // The amount shows no prefix or suffix whatever the currency.
    connect(currency_box, &QComboBox::currentIndexChanged, amount_edit, [this] {
        amount_edit->setPrefix(QString());
        amount_edit->setSuffix(QString());
    });
    connect(btn_add, &QPushButton::clicked, this, [this] { _add_payment(); });
    // Enter in the entry row's amount or comment adds the payment, as the button does.
    connect(amount_edit->edit(), &QLineEdit::returnPressed, this, [this] { _add_payment(); });
    connect(comment_edit, &QLineEdit::returnPressed, this, [this] { _add_payment(); });
    // Each row has a single button, so the row alone tells what to delete. A row without a
    // readable id is ignored.
    connect(delegate, &ActionCellDelegate::button_clicked, this, [this](int row, int, int) {
        if (const auto id = payment_id_at(row))
            _delete_payment(*id);
    });
}

// The table, shown_ and the balance still belong to the previous owner until refresh() runs. An
// empty id stands for an owner that is not saved yet: nothing is listed and payments cannot be
// added.
void PaymentsTab::set_owner_id(std::optional<qint64> id)
{
    owner_id_ = id;
}

// Each item carries its upper-case code as data beside the label, and chosen_currency() reads that
// code back. Refilling drops the user's choice and selects the first currency.
void PaymentsTab::fill_currencies()
{
    const CurrencyLabelForm form = owner == PaymentOwner::Actor ? CurrencyLabelForm::Spaced : CurrencyLabelForm::Joined;
    currency_box->clear();
    for (const Row& row : repo.get_active_currencies())
        currency_box->addItem(currency_look::_currency_label_for_combo(row, form), row.text(QStringLiteral("code")).trimmed().toUpper());
    if (currency_box->count() > 0)
        currency_box->setCurrentIndex(0);
}

// Falls back step by step: the item's code, then its label if the code is blank, then UAH. With
// nothing selected, as in an empty box, the answer is UAH as well.
QString PaymentsTab::chosen_currency() const
{
    const int i = currency_box->currentIndex();
    if (i < 0)
        return QStringLiteral("UAH");
    const QString code = currency_box->itemData(i).toString().trimmed();
    if (!code.isEmpty())
        return code;
    const QString text = currency_box->itemText(i).trimmed();
    return text.isEmpty() ? QStringLiteral("UAH") : text;
}

// A blank code counts as UAH. For an actor " eur " becomes "EUR" and gives "€", while "pln" has no
// symbol here and gives "PLN". A client's symbols come from the repository.
QString PaymentsTab::symbol_of(const QString& raw_code) const
{
    const QString code = raw_code.trimmed().isEmpty() ? QStringLiteral("UAH") : raw_code.trimmed().toUpper();
    if (owner == PaymentOwner::Client)
        return Repo::get_currency_symbol(code);
    if (code == QLatin1String("UAH"))
        return QStringLiteral("грн");
    if (code == QLatin1String("USD"))
        return QStringLiteral("$");
    if (code == QLatin1String("EUR"))
        return QStringLiteral("€");
    return code;
}

// For an actor, 20 in USD reads "20.00 $" and 20 in PLN reads "20.00 PLN". The amount goes through
// whole cents before it is written out.
QString PaymentsTab::amount_text(double amount, const QString& code) const
{
    if (owner == PaymentOwner::Client)
        return format_money(amount, code.trimmed().isEmpty() ? QStringLiteral("UAH") : code);
    // The store's money form with the panel's own symbols.
    return money::cents_text(money::to_cents(amount)) + QLatin1Char(' ') + symbol_of(code);
}

// Without an owner id the repository is not asked and the caption shows zero.
void PaymentsTab::update_balance_label()
{
    if (!owner_id_) {
        balance_label->set_zero();
        return;
    }
    const CurrencyMap map = owner == PaymentOwner::Client ? repo.get_client_balance_map(*owner_id_)
                                                          : repo.get_voice_actor_balance_map(*owner_id_);
    balance_label->set_map(map, active_codes(repo));
}

// Rebuilds the table from the repository, so it must run after the owner or its payments change.
// The balance comes first, then the rows, their column widths and last the row heights, which
// depend on the width of the comment column.
void PaymentsTab::refresh()
{
    // The callback replaces the tab's own balance update and does not add to it, so it has to take
    // care of balance_label too.
    if (on_refresh_labels)
        on_refresh_labels();
    else
        update_balance_label();

    // Stays empty without an owner id, which clears the rows of the owner shown before.
    Rows payments;
    if (owner_id_) {
        payments = owner == PaymentOwner::Client ? repo.list_client_payments(*owner_id_)
                                                 : repo.list_voice_actor_payments(*owner_id_);
    }
    shown_ = payments;
    delegate->reset_button_state();
    // Painting is off while the cells are replaced and comes back on in the last line. A return
    // added in between would leave the table frozen.
    table->setUpdatesEnabled(false);
    table->clearContents();
    table->setRowCount(0);
    // Every row is one line high, or the upper bound when its comment wraps:
    // set the common height before the rows exist so that only wrapping rows
    // need a height of their own.
    const QFontMetrics fm(table->font());
    constexpr int kMinRow = 18, kMaxRow = 22, kPadding = 14;
    // The height is the font's plus 6, held between 18 and 22: a font 14 px high gives 20, one of
    // 10 gives 18 and one of 20 gives 22.
    const int one_line = std::clamp(fm.height() + 6, kMinRow, kMaxRow);
    table->verticalHeader()->setMinimumSectionSize(kMinRow);
    table->verticalHeader()->setDefaultSectionSize(one_line);
    table->setRowCount(int(payments.size()));
    const QString blue = QStringLiteral("blue");
    const QVariantList delete_button = {ActionCellDelegate::button(QStringLiteral("✕"), QStringLiteral("Видалити оплату"))};
    widths_.set_font(table->font());
    int widths[COLUMN_COUNT] = {};
    // The header may use another font than the cells, so its captions are measured with their own
    // metrics. They set the least width of each column.
    const QFontMetrics header_fm(table->horizontalHeader()->font());
    for (int c = 0; c < COLUMN_COUNT; ++c)
        widths[c] = header_fm.horizontalAdvance(table->horizontalHeaderItem(c)->text());
    // Asks the delegate where it would paint the button in a sample cell of 1000 by 100. Just the
    // width is used, so the column has room for the button even when its caption is narrower.
    widths[COL_DELETE] = std::max(widths[COL_DELETE], delegate->button_rect(QRect(0, 0, 1000, 100), 1, 0).width());
    QStringList column_texts[COLUMN_COUNT];
    for (int r = 0; r < int(payments.size()); ++r) {
        const Row& p = payments[r];
        // A payment stored without a currency counts as UAH; export_table() applies the same rule.
        const QString currency = p.is_null(QStringLiteral("currency")) ? QStringLiteral("UAH") : p.text(QStringLiteral("currency"));
        const QString texts[COLUMN_COUNT] = {p.text(QStringLiteral("payment_date")),
                                             amount_text(p.real(QStringLiteral("amount")), currency), symbol_of(currency),
                                             p.text(QStringLiteral("comment")), QString()};
        for (int c = 0; c < COLUMN_COUNT; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setData(RowTintDelegate::ROLE_BG_KEY, blue);
            if (c == COL_AMOUNT)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            else if (c == COL_CURRENCY)
                item->setTextAlignment(Qt::AlignCenter);
            // payment_id_at() reads the id from this cell, so a deletion depends on it being set
            // here.
            if (c == COL_DATE)
                item->setData(Qt::UserRole, p.integer(QStringLiteral("id")));
            if (c == COL_DELETE) {
                ActionCellDelegate::set_buttons(item, delete_button);
                // The delegate's own role holds the id as well; the tab's delete handler does not
                // read it.
                item->setData(ActionCellDelegate::ROLE_RECORD_ID, p.integer(QStringLiteral("id")));
            }
            // The table takes ownership of the item and deletes it when the cells are cleared.
            table->setItem(r, c, item);
            // Every pass adds one text per column, so the index in the list is also the row
            // number. The height loop below relies on that.
            column_texts[c].append(texts[c]);
        }
    }
    // These columns grow to their longest text but never shrink below the caption. The comment is
    // left out because long comments wrap.
    for (int c : {int(COL_DATE), int(COL_AMOUNT), int(COL_CURRENCY)})
        widths[c] = std::max(widths[c], widths_.widest(column_texts[c]));
    for (int c = 0; c < COLUMN_COUNT; ++c) {
        // The padding is added to the measured text: 60 px of text makes a column of 74.
        if (c != COL_COMMENT)
            table->setColumnWidth(c, widths[c] + kPadding);
    }
    if (owner == PaymentOwner::Actor) {
        // "Коментар" takes the free width; keep at least 260 px free for it.
        int others = 0;
        for (int c = 0; c < COLUMN_COUNT; ++c) {
            if (c != COL_COMMENT)
                others += table->columnWidth(c);
        }
        // With other columns of 300 px in total, a 1 px frame and a 17 px scroll bar, the least
        // width is 300 + 260 + 2 + 17 = 579. The scroll bar is counted even when it is hidden, so
        // its appearance does not eat into the comment's room.
        table->setMinimumWidth(others + 260 + table->frameWidth() * 2 + table->verticalScrollBar()->sizeHint().width());
    }
    // Takes off the same padding that the other columns were given: a column of 300 px leaves 286
    // for the text.
    const int comment_room = table->columnWidth(COL_COMMENT) - kPadding;
    for (int r = 0; r < int(payments.size()); ++r) {
        if (!widths_.fits(column_texts[COL_COMMENT][r], comment_room))
            table->setRowHeight(r, kMaxRow);
    }
    table->setUpdatesEnabled(true);
}

// Gives nothing for a row outside the table or a cell without a numeric id, so callers must check
// before they use it.
std::optional<qint64> PaymentsTab::payment_id_at(int row) const
{
    const QTableWidgetItem* item = table->item(row, COL_DATE);
    if (!item)
        return std::nullopt;
    bool ok = false;
    const qint64 id = item->data(Qt::UserRole).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Checks the owner first and the amount second, so nothing is written for an unsaved owner or for
// zero and negative amounts. The payment is stored before any field is cleared.
void PaymentsTab::_add_payment()
{
    if (!owner_id_) {
        MessageBox::warning(this, QStringLiteral("Увага"),
                            owner == PaymentOwner::Client ? QStringLiteral("Спочатку збережіть замовника.")
                                                          : QStringLiteral("Спочатку збережіть підрядника."));
        return;
    }
    const double amount = amount_edit->amount();
    if (amount <= 0) {
        MessageBox::warning(this, QStringLiteral("Увага"), QStringLiteral("Вкажіть суму оплати більше нуля."));
        return;
    }
    const QString date = date_edit->iso_text();
    try {
        if (owner == PaymentOwner::Client)
            repo.add_client_payment(*owner_id_, date, amount, chosen_currency(), comment_edit->text());
        else
            repo.add_voice_actor_payment(*owner_id_, date, amount, chosen_currency(), comment_edit->text());
    } catch (const std::exception& e) {
        // The entry row keeps what was typed so the user can correct it.
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            MessageBox::with_error(QStringLiteral("Оплату не збережено."), error_text(e)));
        return;
    }
    // Only a stored payment gets this far. The amount, comment and currency go back to their
    // starting state, while the date stays for the next entry.
    amount_edit->set_amount(0);
    comment_edit->clear();
    if (currency_box->count() > 0)
        currency_box->setCurrentIndex(0);
    // When on_changed is set the tab does not refresh itself; the new payment appears once the
    // callback's owner calls refresh().
    if (on_changed)
        on_changed();
    else
        refresh();
}

// Asks first, with "No" as the default button, and any answer other than "Yes" leaves the payment
// alone. The payment's id is all the repository gets, so it must come from a row of this tab's own
// owner kind.
void PaymentsTab::_delete_payment(qint64 payment_id)
{
    if (MessageBox::question(this, QStringLiteral("Видалення"), QStringLiteral("Видалити цю оплату?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        if (owner == PaymentOwner::Client)
            repo.delete_client_payment(payment_id);
        else
            repo.delete_voice_actor_payment(payment_id);
    } catch (const std::exception& e) {
        MessageBox::warning(this, QStringLiteral("Помилка"),
                            MessageBox::with_error(QStringLiteral("Оплату не видалено."), error_text(e)));
        // Nothing is redrawn after a failure: the row stays in the table and on_changed is not
        // called.
        return;
    }
    if (on_changed)
        on_changed();
    else
        refresh();
}

// Builds the export from the stored rows and not from the cells, leaving out the delete column.
// The local table hides the widget of the same name inside this method.
ExportTable PaymentsTab::export_table() const
{
    using Kind = ExportColumn::Kind;
    ExportTable table;
    table.name = QStringLiteral("Оплати");
    table.columns = {{QStringLiteral("Дата"), Kind::Date},
                     {QStringLiteral("Сума"), Kind::Money},
                     {QStringLiteral("Валюта")},
                     {QStringLiteral("Коментар")}};
    // Counted from zero, this is the "Валюта" column, so it has to move along if the columns above
    // are reordered.
    table.currency_column = 2;
    for (const Row& p : shown_) {
        const QString currency =
            p.is_null(QStringLiteral("currency")) ? QStringLiteral("UAH") : p.text(QStringLiteral("currency"));
        // The cells must follow the order of the columns above. The amount is passed as the stored
        // value, without a symbol, and the currency as its code where the screen shows a symbol.
        table.rows.append({export_cell::date(p.text(QStringLiteral("payment_date"))),
                           export_cell::money(p.value(QStringLiteral("amount"))), currency,
                           p.text(QStringLiteral("comment"))});
    }
    return table;
}
