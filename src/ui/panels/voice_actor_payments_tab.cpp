/*
 * Builds the payments page and keeps its table and entry row in step with what the owner passes
 * in. It stores nothing itself: a click on the add button or on a row's delete button only leaves
 * as a signal, and the owner answers by calling fill, set_balance_text or reset_entry. The table
 * is fed through the model, while one delegate handles the hover state and the delete buttons, so
 * fill has to refresh both.
 */
#include "ui/panels/voice_actor_payments_tab.h"

#include "ui/action_buttons.h"
#include "ui/currency_widgets.h"
#include "ui/pages/page_tables.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/cell_button_delegate.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/tinted_action_button.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// font() returns a copy, so the bold version has to be set back on the label to take effect.
QLabel* bold_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #111827;"));
    return label;
}

} // namespace

VoiceActorPaymentsTab::VoiceActorPaymentsTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VoiceActorPaymentsTab"));
    auto* layout = new QVBoxLayout(this);

    balance_label = new QLabel(QStringLiteral("Баланс\n0.00 грн"), this);
    balance_label->setObjectName(QStringLiteral("ActorPaymentsBalanceLabel"));
    balance_label->setFont(_best_currency_font(11, true));
    // Plain text keeps the line break of the balance and stops Qt from reading its content as
    // markup.
    balance_label->setTextFormat(Qt::PlainText);
    balance_label->setStyleSheet(QStringLiteral("color: #111827;"));
    layout->addWidget(balance_label);

    auto* entry = new QHBoxLayout();
    entry->addWidget(bold_label(QStringLiteral("Дата:"), this));
    date_field = new DateField(this);
    date_field->setObjectName(QStringLiteral("ActorPaymentDate"));
    date_field->setMinimumWidth(120);
    entry->addWidget(date_field);
    entry->addWidget(bold_label(QStringLiteral("Сума:"), this));
    amount_field = new AmountField(this);
    amount_field->setObjectName(QStringLiteral("ActorPaymentAmount"));
    amount_field->setMinimumWidth(130);
    amount_field->setFont(_best_currency_font());
    entry->addWidget(amount_field);
    currency_box = new QComboBox(this);
    currency_box->setObjectName(QStringLiteral("ActorPaymentCurrency"));
    currency_box->setMinimumWidth(90);
    currency_box->setFont(_best_currency_font());
    entry->addWidget(currency_box);
    comment_edit = new QLineEdit(this);
    comment_edit->setObjectName(QStringLiteral("ActorPaymentComment"));
    comment_edit->setPlaceholderText(QStringLiteral("Коментар до оплати (необов’язково)"));
    entry->addWidget(comment_edit, 1);
    btn_add = new QPushButton(this);
    btn_add->setObjectName(QStringLiteral("ActorPaymentAdd"));
    set_action_button(btn_add, QStringLiteral("💳+"), QStringLiteral("Внести оплату"), 28, 24);
    entry->addWidget(btn_add);
    layout->addLayout(entry);

    model = new VoiceActorPaymentsModel(this);
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("ActorPaymentsTable"));
    // The model is set before the header is configured, since a resize mode for a single column
    // needs that column to exist.
    table->setModel(model);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFont(_best_currency_font());
    QHeaderView* header = table->horizontalHeader();
    // The order matters: the call without a column applies to all of them and would undo the
    // stretch of the comment column if it came second. The comment takes the width the others
    // leave, which suits a table without a horizontal scroll bar.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(VoiceActorPaymentsModel::COL_COMMENT, QHeaderView::Stretch);
    table->setColumnWidth(VoiceActorPaymentsModel::COL_COMMENT, 260);
    // Rows have a fixed height, so long comments do not make them taller.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMinimumSectionSize(18);
    table->verticalHeader()->setDefaultSectionSize(22);
    delegate = new CellButtonDelegate(table, 26, 20);
    table->setItemDelegate(delegate);
    install_row_hover_tracking(table, delegate);
    delegate->attach(table);
    layout->addWidget(table, 1);

    connect(btn_add, &QPushButton::clicked, this, &VoiceActorPaymentsTab::add_clicked);
    // The queued connection runs this after the delegate has finished handling the click, so a
    // listener may refill the table without resetting the model in the middle of that handling.
    // The id is read from the date column of the clicked row, as the delete cell does not carry
    // it.
    connect(
        delegate, &CellButtonDelegate::button_clicked, this,
        [this](const QModelIndex& index, int) {
            if (index.isValid() && index.column() == COL_DELETE)
                emit delete_clicked(model->index(index.row(), VoiceActorPaymentsModel::COL_DATE)
                                        .data(VoiceActorPaymentsModel::ROLE_PAYMENT_ID)
                                        .toLongLong());
        },
        Qt::QueuedConnection);
}

// Each entry shows a label and keeps the bare code as its data, which chosen_currency reads. An
// empty list still leaves one UAH entry, so a payment can be entered without any configured
// currency.
void VoiceActorPaymentsTab::set_currencies(const Rows& currencies)
{
    currency_box->clear();
    for (const Row& currency : currencies)
        currency_box->addItem(_currency_label_for_combo(currency, CurrencyLabelForm::Spaced),
                              currency.text(QStringLiteral("code")));
    if (currency_box->count() == 0)
        currency_box->addItem(QStringLiteral("UAH"), QStringLiteral("UAH"));
    currency_box->setCurrentIndex(0);
}

QString VoiceActorPaymentsTab::chosen_currency() const
{
    // An empty box yields an invalid variant, which becomes an empty string and then falls back to
    // UAH, as does an entry with a blank code.
    const QString code = currency_box->currentData().toString().trimmed();
    return code.isEmpty() ? QStringLiteral("UAH") : code;
}

void VoiceActorPaymentsTab::reset_entry()
{
    amount_field->set_amount(0);
    if (currency_box->count() > 0)
        currency_box->setCurrentIndex(0);
    comment_edit->clear();
}

void VoiceActorPaymentsTab::set_balance_text(const QString& text)
{
    balance_label->setText(text);
}

// Replaces the shown payments and then sizes the columns, in that order, because the amount and
// symbol widths depend on the new rows.
void VoiceActorPaymentsTab::fill(const Rows& payments)
{
    // The button state and the hovered row refer to the old rows, so both are cleared before the
    // model changes; -1 stands for no row.
    delegate->reset_button_state();
    delegate->set_hover_row(-1);
    model->set_payments(payments);
    // Dates and the delete button have a fixed shape; amounts and symbols
    // are measured.
    const QFontMetrics header_metrics = table->horizontalHeader()->fontMetrics();
    // Takes the wider of content and header title and adds 16 pixels of room: content of 26 under
    // a title of 60 gives 76.
    auto fixed = [&](int column, int content) {
        const QString header = model->headerData(column, Qt::Horizontal).toString();
        table->setColumnWidth(column, std::max(content, header_metrics.horizontalAdvance(header)) + 16);
    };
    // The sample text stands in for a date of this shape, so no row has to be scanned.
    fixed(VoiceActorPaymentsModel::COL_DATE, table->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")));
    fixed(VoiceActorPaymentsModel::COL_DELETE, 26);
    fit_column(table, VoiceActorPaymentsModel::COL_AMOUNT, 40);
    fit_column(table, VoiceActorPaymentsModel::COL_CURRENCY, 40);
}
