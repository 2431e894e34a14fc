/*
 * Builds the voice actor's tab once and refills its table whenever fill() is called. The model
 * turns the engagement items into rows, the delegate paints the buttons in them, and a click
 * travels back from the delegate as row and column, is matched to the project through the row's
 * first cell and leaves the tab as a signal. Nothing is paid or opened here. fill() first drops
 * the delegate's button state and the old spans, since both refer to rows that are about to be
 * replaced.
 */
#include "ui/panels/voice_actor_projects_tab.h"

#include "ui/widgets/export_action.h"

#include "ui/compact.h"
#include "ui/styles.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/list_table.h"
#include "ui/widgets/money_labels.h"
#include "ui/widgets/table_sizing.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Set row by row in fill() for group headers; other rows take kRowHeight through the default
// section size.
constexpr int kGroupHeight = 26;
constexpr int kRowHeight = 22;
constexpr int kTitleMinWidth = 260;

// The hover rule is in the enabled sheet alone, so a disabled button does not light up under the
// pointer.
QString pay_all_sheet(bool enabled)
{
    return enabled ? QStringLiteral("QPushButton { background: #FFD8A8; color: #8E6129; border: 1px solid #E5BF90;"
                                    " border-radius: 6px; padding: 2px 8px; font-weight: 600; min-height: 18px; }"
                                    "QPushButton:hover { background: #E5BF90; }")
                   : QStringLiteral("QPushButton { background: #EBEBEB; color: #6B7280; border: 1px solid #D7D7D7;"
                                    " border-radius: 6px; padding: 2px 8px; font-weight: 600; min-height: 18px; }");
}

MoneyLabel* money_label(const QString& caption, QWidget* parent)
{
    auto* label = new MoneyLabel(caption, MoneyLineForm::EveryCurrency, parent);
    label->set_plain_symbols(true);
    label->set_caption_colon(false);
    // A zero amount to start with, until real sums are set.
    label->set_map({{QStringLiteral("UAH"), 0.0}});
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

VoiceActorProjectsTab::VoiceActorProjectsTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VoiceActorProjectsTab"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    // Balance and debt 16 px apart, also after the window's compact pass.
    auto* sums = new QWidget(this);
    keep_layout_as_built(sums);
    auto* sums_layout = new QHBoxLayout(sums);
    sums_layout->setContentsMargins(0, 0, 0, 0);
    sums_layout->setSpacing(16);
    balance_label = money_label(QStringLiteral("Баланс"), sums);
    balance_label->setObjectName(QStringLiteral("ActorBalanceLabel"));
    debt_label = money_label(QStringLiteral("Борг"), sums);
    debt_label->setObjectName(QStringLiteral("ActorDebtLabel"));
    sums_layout->addWidget(balance_label, 0, Qt::AlignTop);
    sums_layout->addWidget(debt_label, 0, Qt::AlignTop);
    top->addWidget(sums, 0, Qt::AlignTop);
    top->addStretch(1);
    btn_pay_all = new QPushButton(QStringLiteral("Оплатити всі"), this);
    btn_pay_all->setObjectName(QStringLiteral("ActorPayAll"));
    top->addWidget(btn_pay_all, 0, Qt::AlignTop);
    // The lambda reads `model` when it is called: here the pointer is still null, and the model is
    // created a few steps below.
    export_action = new ExportAction(this, nullptr, [this] { return model->export_table(); });
    top->addWidget(export_action->button(), 0, Qt::AlignTop);
    layout->addLayout(top);
    set_pay_all_enabled(false);

    model = new VoiceActorProjectsModel(this);
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("ActorProjectsTable"));
    table->setModel(model);
    delegate = setup_list_table(table, {.word_wrap = false, .fit_width = true, .button_height = 20});
    QHeaderView* header = table->horizontalHeader();
    // Widths are fitted after each fill: measuring every row on every
    // resize is too slow for an actor with a long history.
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Has to follow the call for the whole header, which would set this column back to
    // Interactive.
    header->setSectionResizeMode(VoiceActorProjectsModel::COL_TITLE, QHeaderView::Stretch);
    header->setMinimumSectionSize(40);
    table->setColumnWidth(VoiceActorProjectsModel::COL_TITLE, kTitleMinWidth);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMinimumSectionSize(18);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    layout->addWidget(table, 1);

    connect(btn_pay_all, &QPushButton::clicked, this, &VoiceActorProjectsTab::pay_all_clicked);
    // Queued: the click handlers rebuild the table under the delegate.
    connect(
        delegate, &ActionCellDelegate::button_clicked, this,
        [this](int row, int column, int) {
            // The call arrives after the event loop has turned, so the table may have been
            // refilled since the click: with row 7 clicked and 5 rows left, 7 >= 5 and the click
            // is dropped.
            if (row < 0 || row >= model->rowCount() || model->is_group(row))
                return;
            const QModelIndex first = model->index(row, VoiceActorProjectsModel::COL_DATE);
            if (column == COL_PAYMENT)
                emit payment_clicked(first.data(VoiceActorProjectsModel::ROLE_PROJECT_ID).toLongLong(),
                                     first.data(VoiceActorProjectsModel::ROLE_PAID).toBool());
            else if (column == COL_FOLDER)
                emit folder_clicked(first.data(VoiceActorProjectsModel::ROLE_FOLDER).toString());
        },
        Qt::QueuedConnection);
}

// The flag and the sheet change together. While disabled, the appended :disabled rule outweighs
// the plain one: the text is #9CA3AF and not the sheet's #6B7280, while radius and padding still
// come from the sheet.
void VoiceActorProjectsTab::set_pay_all_enabled(bool enabled)
{
    btn_pay_all->setEnabled(enabled);
    btn_pay_all->setStyleSheet(with_disabled_look(pay_all_sheet(enabled)));
}

void VoiceActorProjectsTab::fill(const Rows& items)
{
    delegate->reset_button_state();
    delegate->set_hover_row(-1);
    table->clearSpans();
    model->set_items(items);
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->is_group(r)) {
            // With 3 unpaid and 2 paid engagements the headers are rows 0 and 4, each merged over
            // the 5 columns.
            table->setSpan(r, 0, 1, VoiceActorProjectsModel::COLUMN_COUNT);
            table->setRowHeight(r, kGroupHeight);
        }
    }
    // Columns of a fixed shape get their width from the font; only the fees
    // are measured.
    const QFontMetrics header_metrics = table->horizontalHeader()->fontMetrics();
    const QFontMetrics metrics = table->fontMetrics();
    QFont bold = table->font();
    bold.setBold(true);
    const QFontMetrics bold_metrics(bold);
    // The wider of content and header title, plus 16 px: content 70 and title 50 give 86.
    auto fixed = [&](int column, int content) {
        const QString header = model->headerData(column, Qt::Horizontal).toString();
        table->setColumnWidth(column, std::max(content, header_metrics.horizontalAdvance(header)) + 16);
    };
    fixed(VoiceActorProjectsModel::COL_DATE, metrics.horizontalAdvance(QStringLiteral("0000-00-00")));
    fixed(VoiceActorProjectsModel::COL_FOLDER, metrics.horizontalAdvance(QStringLiteral("Папка не створена")));
    fixed(VoiceActorProjectsModel::COL_PAYMENT, std::max(bold_metrics.horizontalAdvance(QStringLiteral("Безкоштовно")), 26));
    // Group rows are singled out because their title runs across the whole table and says nothing
    // about the width of a fee.
    fit_column(table, VoiceActorProjectsModel::COL_FEE, 40, [this](int r) { return model->is_group(r); });
}
