#include "ui/panels/voice_actor_projects_tab.h"

#include "ui/currency_widgets.h"
#include "ui/pages/page_tables.h"
#include "ui/widgets/cell_button_delegate.h"
#include "ui/widgets/tinted_action_button.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kGroupHeight = 26;
constexpr int kRowHeight = 22;
constexpr int kTitleMinWidth = 260;

QString pay_all_sheet(bool enabled)
{
    return enabled ? QStringLiteral("QPushButton { background: #FFD8A8; color: #8E6129; border: 1px solid #E5BF90;"
                                    " border-radius: 6px; padding: 2px 8px; font-weight: 600; min-height: 18px; }"
                                    "QPushButton:hover { background: #E5BF90; }")
                   : QStringLiteral("QPushButton { background: #EBEBEB; color: #6B7280; border: 1px solid #D7D7D7;"
                                    " border-radius: 6px; padding: 2px 8px; font-weight: 600; min-height: 18px; }");
}

QLabel* money_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(_best_currency_font(11, true));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: #111827;"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

bool is_unpaid_with_fee(const Row& item)
{
    return item.real(QStringLiteral("fee")) > 0 && item.integer(QStringLiteral("paid_to_actor")) == 0;
}

} // namespace

VoiceActorProjectsTab::VoiceActorProjectsTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VoiceActorProjectsTab"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    top->setSpacing(16);
    balance_label = money_label(QStringLiteral("Баланс\n0.00 грн"), this);
    balance_label->setObjectName(QStringLiteral("ActorBalanceLabel"));
    debt_label = money_label(QStringLiteral("Борг\n0.00 грн"), this);
    debt_label->setObjectName(QStringLiteral("ActorDebtLabel"));
    top->addWidget(balance_label);
    top->addWidget(debt_label);
    top->addStretch(1);
    btn_pay_all = new QPushButton(QStringLiteral("Оплатити всі"), this);
    btn_pay_all->setObjectName(QStringLiteral("ActorPayAll"));
    top->addWidget(btn_pay_all, 0, Qt::AlignTop);
    layout->addLayout(top);
    set_pay_all_enabled(false);

    table = new QTableWidget(0, COLUMN_COUNT, this);
    table->setObjectName(QStringLiteral("ActorProjectsTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Проєкт"), QStringLiteral("Гонорар"),
                                      QStringLiteral("Папка проєкту"), QStringLiteral("Оплата")});
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setWordWrap(false);
    QHeaderView* header = table->horizontalHeader();
    // Widths are fitted after each fill: measuring every row on every
    // resize is too slow for an actor with a long history.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(COL_TITLE, QHeaderView::Stretch);
    header->setMinimumSectionSize(40);
    table->setColumnWidth(COL_TITLE, kTitleMinWidth);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMinimumSectionSize(18);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    delegate = new CellButtonDelegate(table, 26, 20);
    table->setItemDelegate(delegate);
    install_row_hover_tracking(table, delegate);
    delegate->attach(table);
    layout->addWidget(table, 1);

    connect(btn_pay_all, &QPushButton::clicked, this, &VoiceActorProjectsTab::pay_all_clicked);
    // Queued: the click handlers rebuild the table under the delegate.
    connect(
        delegate, &CellButtonDelegate::button_clicked, this,
        [this](const QModelIndex& index) {
            const QTableWidgetItem* first = table->item(index.row(), COL_DATE);
            if (!first)
                return;
            if (index.column() == COL_PAYMENT)
                emit payment_clicked(first->data(ROLE_PROJECT_ID).toLongLong(), first->data(ROLE_PAID).toBool());
            else if (index.column() == COL_FOLDER)
                emit folder_clicked(first->data(ROLE_FOLDER).toString());
        },
        Qt::QueuedConnection);
}

void VoiceActorProjectsTab::set_money_labels(const QString& balance_text, const QString& debt_text)
{
    balance_label->setText(balance_text);
    debt_label->setText(debt_text);
}

void VoiceActorProjectsTab::set_pay_all_enabled(bool enabled)
{
    btn_pay_all->setEnabled(enabled);
    btn_pay_all->setStyleSheet(pay_all_sheet(enabled));
}

void VoiceActorProjectsTab::clear()
{
    delegate->reset_button_state();
    delegate->set_hover_row(-1);
    table->clearSpans();
    table->setRowCount(0);
}

void VoiceActorProjectsTab::fill(const Rows& items)
{
    Rows unpaid, paid;
    for (const Row& item : items)
        (is_unpaid_with_fee(item) ? unpaid : paid).append(item);

    table->setUpdatesEnabled(false);
    clear();
    table->setRowCount(int(items.size()) + (unpaid.isEmpty() ? 0 : 1) + (paid.isEmpty() ? 0 : 1));
    int row = 0;
    auto add_group = [&](const QString& title, const Rows& rows, const QString& key) {
        if (rows.isEmpty())
            return;
        auto* header = new QTableWidgetItem(title);
        header->setTextAlignment(Qt::AlignCenter);
        QFont font = header->font();
        font.setBold(true);
        font.setPointSize(12);
        header->setFont(font);
        header->setFlags(Qt::ItemIsEnabled);
        header->setData(ROLE_GROUP, title);
        table->setItem(row, 0, header);
        table->setSpan(row, 0, 1, COLUMN_COUNT);
        table->setRowHeight(row, kGroupHeight);
        ++row;
        for (const Row& item : rows) {
            const double fee = item.real(QStringLiteral("fee"));
            const bool is_paid = item.integer(QStringLiteral("paid_to_actor")) != 0;
            const QString folder = item.text(QStringLiteral("project_folder_path"));

            auto* date = new QTableWidgetItem(item.text(QStringLiteral("created_date")));
            date->setData(ROLE_PROJECT_ID, item.integer(QStringLiteral("project_id")));
            date->setData(ROLE_PAID, is_paid);
            date->setData(ROLE_FOLDER, folder);
            auto* title_item = new QTableWidgetItem(item.text(QStringLiteral("title")));
            auto* fee_item = new QTableWidgetItem(QString::number(fee, 'f', 2));
            fee_item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);

            auto* folder_item = new QTableWidgetItem();
            if (!folder.trimmed().isEmpty() && QFileInfo::exists(folder)) {
                folder_item->setData(CellButtonDelegate::ROLE_BUTTON_TOOLTIP, QStringLiteral("Відкрити папку проєкту"));
                folder_item->setData(CellButtonDelegate::ROLE_BUTTON_HINT, QStringLiteral("📂"));
                folder_item->setData(CellButtonDelegate::ROLE_BUTTON_TINT, int(ButtonTint::Orange));
            } else {
                folder_item->setText(QStringLiteral("Папка не створена"));
                folder_item->setTextAlignment(Qt::AlignCenter);
                folder_item->setForeground(QColor(0x6B, 0x72, 0x80));
            }

            auto* pay_item = new QTableWidgetItem();
            if (fee <= 0) {
                pay_item->setText(QStringLiteral("Безкоштовно"));
                pay_item->setTextAlignment(Qt::AlignCenter);
                pay_item->setForeground(QColor(0x6B, 0x72, 0x80));
                QFont bold = pay_item->font();
                bold.setBold(true);
                pay_item->setFont(bold);
            } else if (is_paid) {
                pay_item->setData(CellButtonDelegate::ROLE_BUTTON_TOOLTIP, QStringLiteral("Скасувати оплату"));
                pay_item->setData(CellButtonDelegate::ROLE_BUTTON_HINT, QStringLiteral("↺"));
                pay_item->setData(CellButtonDelegate::ROLE_BUTTON_TINT, int(ButtonTint::Green));
            } else {
                const bool possible = item.integer(QStringLiteral("payment_possible")) != 0;
                pay_item->setData(CellButtonDelegate::ROLE_BUTTON_TOOLTIP,
                                  possible ? QStringLiteral("Оплатити") : QStringLiteral("Оплатити недоступно"));
                pay_item->setData(CellButtonDelegate::ROLE_BUTTON_HINT, QStringLiteral("wallet"));
                pay_item->setData(CellButtonDelegate::ROLE_BUTTON_TINT,
                                  int(possible ? ButtonTint::Orange : ButtonTint::Grey));
            }

            QTableWidgetItem* cells[COLUMN_COUNT] = {date, title_item, fee_item, folder_item, pay_item};
            for (int c = 0; c < COLUMN_COUNT; ++c) {
                cells[c]->setData(RowTintDelegate::ROLE_BG_KEY, key);
                table->setItem(row, c, cells[c]);
            }
            ++row;
        }
    };
    add_group(QStringLiteral("Неоплачені"), unpaid, QStringLiteral("green"));
    add_group(QStringLiteral("Оплачені"), paid, QStringLiteral("gray"));
    const RowSkipFn skip_groups = [this](int r) { return is_group_row(r); };
    for (int c : {int(COL_DATE), int(COL_FEE), int(COL_FOLDER), int(COL_PAYMENT)})
        fit_column(table, c, 40, skip_groups);
    table->setUpdatesEnabled(true);
}

bool VoiceActorProjectsTab::is_group_row(int row) const
{
    const QTableWidgetItem* first = table->item(row, 0);
    return first && first->data(ROLE_GROUP).isValid();
}

qint64 VoiceActorProjectsTab::project_id_at(int row) const
{
    const QTableWidgetItem* first = table->item(row, 0);
    return first && !is_group_row(row) ? first->data(ROLE_PROJECT_ID).toLongLong() : 0;
}
