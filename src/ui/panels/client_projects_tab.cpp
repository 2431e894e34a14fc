#include "ui/panels/client_projects_tab.h"

#include "core/repository.h"
#include "ui/pages/page_tables.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/money_labels.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace {

const QString kCompleted = QStringLiteral("COMPLETED");
const QString kInProgress = QStringLiteral("IN_PROGRESS");
constexpr int kHeaderRowHeight = 26;

const std::array<const char16_t*, 4> kGroupTitles = {
    u"В роботі (неоплачені)",
    u"В роботі (оплачені)",
    u"Завершені (не оплачені)",
    u"Завершені (оплачені)",
};

const QString kPayAllActive = QStringLiteral(
    "QPushButton { background: #FFD8A8; color: #8E6129; border: 1px solid #E5BF90; border-radius: 6px;"
    " padding: 2px 3px; font-weight: 600; min-height: 18px; }"
    " QPushButton:hover { background: #E5BF90; }");
const QString kPayAllGrey = QStringLiteral(
    "QPushButton { background: #EBEBEB; color: #6B7280; border: 1px solid #D7D7D7; border-radius: 6px;"
    " padding: 2px 3px; font-weight: 600; min-height: 18px; }");

// The group of a project row: 0..3 in the order of the titles.
int group_of(const Row& project)
{
    const bool completed = ClientProjectsTab::is_completed(project);
    const bool paid = ClientProjectsTab::is_paid(project);
    return (completed ? 2 : 0) + (paid ? 1 : 0);
}

} // namespace

ClientProjectsTab::ClientProjectsTab(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    balance_label = new MoneyLabel(QStringLiteral("Баланс"), MoneyLineForm::AmountSymbol, this);
    balance_label->setObjectName(QStringLiteral("projects_balance_label"));
    debt_label = new MoneyLabel(QStringLiteral("Борг"), MoneyLineForm::AmountSymbol, this);
    debt_label->setObjectName(QStringLiteral("projects_debt_label"));
    top->addWidget(balance_label);
    top->addSpacing(16);
    top->addWidget(debt_label);
    top->addStretch(1);
    btn_pay_all = new QPushButton(QStringLiteral("Оплатити всі"), this);
    btn_pay_all->setObjectName(QStringLiteral("pay_all"));
    btn_pay_all->setMinimumHeight(18);
    btn_pay_all->setStyleSheet(kPayAllGrey);
    btn_pay_all->setEnabled(false);
    top->addWidget(btn_pay_all, 0, Qt::AlignTop);
    layout->addLayout(top);

    table = new QTableWidget(0, COLUMN_COUNT, this);
    table->setObjectName(QStringLiteral("client_projects_table"));
    table->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Дата"), QStringLiteral("Замовник"),
                                      QStringLiteral("Проєкт"), QStringLiteral("Підрядники"), QStringLiteral("Сума"),
                                      QStringLiteral("Дії")});
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setWordWrap(true);
    table->setMouseTracking(true);
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(56);
    for (int c = 0; c < COLUMN_COUNT; ++c) {
        const bool stretch = c == COL_TITLE || c == COL_ACTORS;
        header->setSectionResizeMode(c, stretch ? QHeaderView::Stretch : QHeaderView::Interactive);
    }
    delegate = new ActionCellDelegate(table);
    table->setItemDelegate(delegate);
    install_row_hover_tracking(table, delegate);
    delegate->attach(table);
    layout->addWidget(table, 1);

    connect(delegate, &ActionCellDelegate::button_clicked, this, [this](int row, int column, int button) {
        if (column != COL_ACTIONS)
            return;
        if (const Row* project = project_at(row))
            emit action_clicked(project->integer(QStringLiteral("id")), button);
    });
}

bool ClientProjectsTab::is_paid(const Row& project)
{
    return project.real(QStringLiteral("client_paid")) > 0;
}

bool ClientProjectsTab::is_completed(const Row& project)
{
    return project.text(QStringLiteral("work_status")).trimmed().toUpper() == kCompleted;
}

QString ClientProjectsTab::color_key(const Row& project)
{
    const QString status = project.text(QStringLiteral("work_status")).trimmed().toUpper();
    const bool paid = is_paid(project);
    if (status == kInProgress)
        return paid ? QStringLiteral("yellow") : QStringLiteral("green");
    if (status == kCompleted && !paid)
        return QStringLiteral("red");
    return QStringLiteral("gray");
}

const Row* ClientProjectsTab::project_at(int table_row) const
{
    const QTableWidgetItem* item = table->item(table_row, COL_NUM);
    if (!item)
        return nullptr;
    const QVariant index = item->data(ROLE_ROW_INDEX);
    if (!index.isValid())
        return nullptr;
    const int i = index.toInt();
    return i >= 0 && i < projects_.size() ? &projects_[i] : nullptr;
}

void ClientProjectsTab::fill(const Rows& projects, const QString& client_name)
{
    projects_ = projects;
    delegate->reset_button_state();
    table->setUpdatesEnabled(false);
    table->clearSpans();
    table->clearContents();

    // Group rows by their state; the store's order holds inside each group.
    std::array<QVector<int>, 4> groups;
    for (int i = 0; i < projects_.size(); ++i)
        groups[size_t(group_of(projects_[i]))].append(i);
    int rows = 0;
    for (const auto& g : groups)
        rows += g.isEmpty() ? 0 : int(g.size()) + 1;
    table->setRowCount(rows);

    QFont header_font = table->font();
    header_font.setPointSize(12);
    header_font.setBold(true);
    const QString k_id = QStringLiteral("id"), k_number = QStringLiteral("project_number"),
                  k_date = QStringLiteral("created_date"), k_title = QStringLiteral("title"),
                  k_actors = QStringLiteral("actor_names"), k_amount = QStringLiteral("total_amount"),
                  k_currency = QStringLiteral("currency"), k_folder = QStringLiteral("project_folder_path"),
                  k_possible = QStringLiteral("payment_possible");
    QVector<int> header_rows;
    bool any_unpaid = false;
    bool any_payable = false;
    int r = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].isEmpty())
            continue;
        auto* head = new QTableWidgetItem(QString::fromUtf16(kGroupTitles[g]));
        head->setTextAlignment(Qt::AlignCenter);
        head->setFont(header_font);
        head->setFlags(Qt::ItemIsEnabled);
        table->setItem(r, 0, head);
        table->setSpan(r, 0, 1, COLUMN_COUNT);
        header_rows.append(r);
        ++r;
        for (int i : groups[g]) {
            const Row& p = projects_[i];
            const bool paid = is_paid(p);
            const bool possible = p.integer(k_possible) == 1;
            if (!paid) {
                any_unpaid = true;
                any_payable = any_payable || possible;
            }
            const QString currency = p.text(k_currency).trimmed().isEmpty() ? QStringLiteral("UAH") : p.text(k_currency);
            const QString actors = p.text(k_actors);
            const QString folder = p.text(k_folder);
            const bool folder_exists = !folder.trimmed().isEmpty() && QFileInfo::exists(folder);
            const QString key = color_key(p);
            const QString texts[COLUMN_COUNT] = {
                p.text(k_number), p.text(k_date), client_name, p.text(k_title),
                actors.isEmpty() ? QStringLiteral("-") : actors, Repo::format_money(p.value(k_amount), currency),
                QString()};
            for (int c = 0; c < COLUMN_COUNT; ++c) {
                auto* item = new QTableWidgetItem(texts[c]);
                item->setData(RowTintDelegate::ROLE_BG_KEY, key);
                if (c == COL_AMOUNT)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (c == COL_NUM) {
                    item->setData(ROLE_ROW_INDEX, i);
                    item->setData(Qt::UserRole, p.integer(k_id));
                }
                if (c == COL_ACTIONS) {
                    QVariantList buttons;
                    buttons << (is_completed(p)
                                    ? ActionCellDelegate::button(QStringLiteral("↩"), QStringLiteral("Повернути проєкт у роботу"))
                                    : ActionCellDelegate::button(QStringLiteral("✓"), QStringLiteral("Завершити проєкт")));
                    if (paid)
                        buttons << ActionCellDelegate::button(QStringLiteral("↺"), QStringLiteral("Скасувати оплату"));
                    else if (possible)
                        buttons << ActionCellDelegate::button(QStringLiteral("wallet"), QStringLiteral("Оплатити"));
                    else
                        buttons << ActionCellDelegate::button(QStringLiteral("wallet"), QStringLiteral("Оплатити недоступно"));
                    buttons << (folder_exists
                                    ? ActionCellDelegate::button(QStringLiteral("📂"), QStringLiteral("Відкрити папку проєкту"))
                                    : ActionCellDelegate::button(QStringLiteral("📁"), QStringLiteral("Створити папку проєкту")));
                    buttons << ActionCellDelegate::button(QStringLiteral("✎"), QStringLiteral("Редагувати проєкт"));
                    buttons << ActionCellDelegate::button(QStringLiteral("✕"), QStringLiteral("Видалити проєкт"));
                    item->setData(ActionCellDelegate::ROLE_BUTTONS, buttons);
                }
                table->setItem(r, c, item);
            }
            ++r;
        }
    }

    auto is_header = [&header_rows](int row) { return header_rows.contains(row); };
    for (int c = 0; c < COLUMN_COUNT; ++c) {
        if (c != COL_TITLE && c != COL_ACTORS)
            fit_column(table, c, 56, is_header);
    }
    fit_row_heights(table, 26, 30, is_header);
    for (int row : header_rows)
        table->setRowHeight(row, kHeaderRowHeight);
    table->setUpdatesEnabled(true);

    btn_pay_all->setEnabled(any_unpaid);
    btn_pay_all->setStyleSheet(any_payable ? kPayAllActive : kPayAllGrey);
}
