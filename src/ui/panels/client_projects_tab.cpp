/*
 * Shows a client's projects in a grouped table and reports clicks on the row buttons by project
 * id. fill() stores the rows, lets the model turn them into lines, then shares out the column
 * widths and after that sets the row heights. Lines carry an index into projects_, and both
 * project_at() and export_table() go back to the stored rows through it, so model and rows must
 * come from the same fill. column_wishes() and fit_rows() measure texts with the same widths_
 * object and the same padding, which keeps column widths and wrapping in agreement.
 */
#include "ui/panels/client_projects_tab.h"

#include "ui/widgets/export_action.h"

#include "ui/action_buttons.h"
#include "ui/panels/client_projects_model.h"
#include "ui/styles.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/list_table.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/money_labels.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kHeaderRowHeight = 26;
// Bounds of a project row's height. Both the one-line and the two-line height are clamped into
// them, so a large font cannot push a row past 30 px.
constexpr int kMinRow = 26;
constexpr int kMaxRow = 30;
constexpr int kMinColumn = 56;
constexpr int kPadding = 14; // cell text margins and the grid line
// Text columns show this much of a long text before they wrap and elide it.
constexpr int kClientCap = 150;
constexpr int kTitleCap = 240;
constexpr int kActorsCap = 180;

const QString kPayAllActive = QStringLiteral(
    "QPushButton { background: #FFD8A8; color: #8E6129; border: 1px solid #E5BF90; border-radius: 6px;"
    " padding: 2px 3px; font-weight: 600; min-height: 18px; }"
    " QPushButton:hover { background: #E5BF90; }");
const QString kPayAllGrey = QStringLiteral(
    "QPushButton { background: #EBEBEB; color: #6B7280; border: 1px solid #D7D7D7; border-radius: 6px;"
    " padding: 2px 3px; font-weight: 600; min-height: 18px; }");

} // namespace

ClientProjectsTab::ClientProjectsTab(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    balance_label = new MoneyLabel(QStringLiteral("Баланс"), MoneyLineForm::NonZero, this);
    balance_label->setObjectName(QStringLiteral("projects_balance_label"));
    debt_label = new MoneyLabel(QStringLiteral("Борг"), MoneyLineForm::NonZero, this);
    debt_label->setObjectName(QStringLiteral("projects_debt_label"));
    top->addWidget(balance_label);
    top->addSpacing(16);
    top->addWidget(debt_label);
    top->addStretch(1);
    btn_pay_all = new QPushButton(QStringLiteral("Оплатити всі"), this);
    btn_pay_all->setObjectName(QStringLiteral("pay_all"));
    btn_pay_all->setMinimumHeight(18);
    // Grey and disabled until the first fill(), which decides both colour and state from the
    // lines.
    btn_pay_all->setStyleSheet(with_disabled_look(kPayAllGrey));
    btn_pay_all->setEnabled(false);
    top->addWidget(btn_pay_all, 0, Qt::AlignTop);
    // The table is put together when the action asks for it, so it holds the lines of the latest
    // fill.
    export_action = new ExportAction(this, nullptr, [this] { return export_table(); });
    top->addWidget(export_action->button(), 0, Qt::AlignTop);
    layout->addLayout(top);

    table = new QTableView(this);
    table->setObjectName(QStringLiteral("client_projects_table"));
    // The table is the parent because setModel() does not take ownership of a model.
    model = new ClientProjectsModel(table);
    table->setModel(model);
    delegate = setup_list_table(table, {.fit_width = true});
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(kMinColumn);
    // The columns share the viewport's width: the row buttons always stay
    // in view and the text columns give way.
    columns_ = new ViewportColumns(table, [this] { return column_wishes(); });
    // Gives 18, which is below kMinRow. A header bounds resizeSection() by its minimum, so a
    // larger one would override the heights fit_rows() asks for.
    table->verticalHeader()->setMinimumSectionSize(std::min(kHeaderRowHeight, 18));
    layout->addWidget(table, 1);

    connect(delegate, &ActionCellDelegate::button_clicked, this, [this](int row, int column, int button) {
        if (column != COL_ACTIONS)
            return;
        // The delegate knows table rows, not ids. A header line gives null here and emits nothing.
        if (const Row* project = project_at(row))
            emit action_clicked(project->integer(QStringLiteral("id")), button);
    });
    // The free width of "Проєкт" and "Підрядники" decides which rows wrap.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int) {
        if ((section != COL_TITLE && section != COL_ACTORS) || refit_queued_)
            return;
        refit_queued_ = true;
        // One layout pass may resize both columns, with a signal for each. The zero timer runs
        // back in the event loop, when the new widths are in place, and the flag folds the signals
        // into one run. It is cleared before fit_rows() so that a later resize can queue again.
        QTimer::singleShot(0, this, [this] {
            refit_queued_ = false;
            fit_rows();
        });
    });
}

bool ClientProjectsTab::is_paid(const Row& project)
{
    return project_paid(project.value(QStringLiteral("client_paid")));
}

// The pointer leads into projects_ and holds until the next fill() replaces the rows. Null also
// covers a row without a line and an index outside the stored rows.
const Row* ClientProjectsTab::project_at(int table_row) const
{
    const ClientProjectsModel::Line* l = model->line(table_row);
    if (!l || l->group)
        return nullptr;
    return l->project_index >= 0 && l->project_index < projects_.size() ? &projects_[l->project_index] : nullptr;
}

void ClientProjectsTab::fill(const Rows& projects, const QString& client_name)
{
    projects_ = projects;
    client_name_ = client_name;
    delegate->reset_button_state();
    // Spans are set by row number, and the new lines may put a project where a group title stood.
    table->clearSpans();
    // Rows come into being one line high; only the others are resized below.
    table->verticalHeader()->setDefaultSectionSize(one_line_height());
    model->set_projects(projects_, client_name);

    const auto& lines = model->lines();
    // Two separate questions: one unpaid project enables the button, one that can also be paid
    // turns it orange. With three unpaid projects of which none can be paid, the button is enabled
    // but grey.
    bool any_unpaid = false;
    bool any_payable = false;
    for (size_t r = 0; r < lines.size(); ++r) {
        const ClientProjectsModel::Line& l = lines[r];
        if (l.group) {
            table->setSpan(int(r), 0, 1, COLUMN_COUNT);
            continue;
        }
        if (!l.paid) {
            any_unpaid = true;
            any_payable = any_payable || l.payment_possible;
        }
    }
    // Widths come before heights: fit_rows() reads the column widths to decide which rows need two
    // lines.
    columns_->refit();
    fit_rows();

    btn_pay_all->setEnabled(any_unpaid);
    btn_pay_all->setStyleSheet(with_disabled_look(any_payable ? kPayAllActive : kPayAllGrey));
}

// Returns one wish per column, in column order, measured from the current lines. The minimum is
// the larger of the header text and 56 px: a header of 80 px gives 80, one of 30 px gives 56.
std::vector<ColumnFit> ClientProjectsTab::column_wishes()
{
    widths_.set_font(table->font());
    const auto& lines = model->lines();
    std::vector<ColumnFit> columns(COLUMN_COUNT);
    for (int c = 0; c < COLUMN_COUNT; ++c) {
        const int header = header_text_width(table, model->headerData(c, Qt::Horizontal).toString());
        ColumnFit& fit = columns[size_t(c)];
        fit.minimum = std::max(kMinColumn, header);
        if (c == COL_ACTIONS) {
            // Five buttons, the four gaps of 3 px between them and the padding. Wanted and minimum
            // are equal, so this column has no width to give up.
            fit.wanted = fit.minimum = std::max(kMinColumn, 5 * DEFAULT_W + 4 * 3 + kPadding);
            continue;
        }
        QStringList texts;
        texts.reserve(qsizetype(lines.size()));
        for (const ClientProjectsModel::Line& l : lines) {
            // A group title sits in texts[0] but spans the whole table; measured here it would
            // widen the number column.
            if (!l.group)
                texts.append(l.texts[c]);
        }
        fit.wanted = widths_.widest(texts) + kPadding;
        switch (c) {
        case COL_CLIENT:
            // The panel's own client on every row: the first to give way.
            fit.wanted = std::min(fit.wanted, kClientCap);
            // The larger number gives way earlier: the client with 3, then title and actors with
            // 2, then the rest with 1.
            fit.give_way = 3;
            break;
        case COL_TITLE:
            // The cap applies to the padded width: a title of 300 px wants min(314, 240) = 240 px.
            fit.wanted = std::min(fit.wanted, kTitleCap);
            fit.stretch = 2;
            fit.give_way = 2;
            break;
        case COL_ACTORS:
            fit.wanted = std::min(fit.wanted, kActorsCap);
            fit.stretch = 1;
            fit.give_way = 2;
            break;
        default:
            fit.give_way = 1;
            break;
        }
    }
    return columns;
}

int ClientProjectsTab::one_line_height() const
{
    // One line of text in a cell, or the row's buttons, whichever is taller.
    const QFontMetrics fm(table->font());
    // With a font 15 px high the text needs 23 px; unless the buttons need more, the clamp lifts
    // that to 26.
    return std::clamp(std::max(fm.height() + 8, DEFAULT_H + 2), kMinRow, kMaxRow);
}

void ClientProjectsTab::fit_rows()
{
    const auto& lines = model->lines();
    if (lines.empty())
        return;
    const QFontMetrics fm(table->font());
    widths_.set_font(table->font());
    const int one_line = one_line_height();
    // With a line spacing of 17 px this is 42, cut to 30. The upper bound takes effect for any
    // spacing above 11, as 2 * 11 + 8 is 30.
    const int two_lines = std::clamp(2 * fm.lineSpacing() + 8, kMinRow, kMaxRow);
    // Takes off the padding that column_wishes() added, so a text that got its full wish fits on
    // one line.
    const int title_room = table->columnWidth(COL_TITLE) - kPadding;
    const int actors_room = table->columnWidth(COL_ACTORS) - kPadding;
    QHeaderView* rows = table->verticalHeader();
    for (size_t r = 0; r < lines.size(); ++r) {
        const ClientProjectsModel::Line& l = lines[r];
        int height = kHeaderRowHeight;
        if (!l.group) {
            const bool one = widths_.fits(l.texts[COL_TITLE], title_room) && widths_.fits(l.texts[COL_ACTORS], actors_room);
            height = one ? one_line : two_lines;
        }
        // Rows that already have the right height are left alone, which spares the header a resize
        // for most calls after the first.
        if (rows->sectionSize(int(r)) != height)
            rows->resizeSection(int(r), height);
    }
}

void ClientProjectsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window's compact pass may set one height for every row; refit.
    fit_rows();
}

ExportTable ClientProjectsTab::export_table() const
{
    using Kind = ExportColumn::Kind;
    ExportTable table;
    table.name = client_name_.trimmed().isEmpty() ? QStringLiteral("Проєкти")
                                                   : QStringLiteral("Проєкти — ") + client_name_.trimmed();
    table.columns = {{QStringLiteral("Група")},   {QStringLiteral("№"), Kind::Integer},
                     {QStringLiteral("Дата"), Kind::Date}, {QStringLiteral("Замовник")},
                     {QStringLiteral("Проєкт")},  {QStringLiteral("Актори")},
                     {QStringLiteral("Сума"), Kind::Money}, {QStringLiteral("Валюта")}};
    // Counted from zero in the list above: "Валюта" is the eighth column. It has to move along
    // when columns are added or reordered.
    table.currency_column = 7;
    QString group;
    for (const ClientProjectsModel::Line& l : model->lines()) {
        if (l.group) {
            // The title is kept and repeated in the first cell of the projects below it, which
            // relies on the model placing a title before its projects.
            group = l.texts[0];
            continue;
        }
        if (l.project_index < 0 || l.project_index >= projects_.size())
            continue;
        const Row& p = projects_.at(l.project_index);
        // A blank currency is exported as UAH.
        const QString currency = p.text(QStringLiteral("currency")).trimmed().isEmpty()
                                     ? QStringLiteral("UAH")
                                     : p.text(QStringLiteral("currency")).trimmed();
        // The cells follow the order of table.columns. Actors and amount come from the stored row
        // instead of the line's texts, so the amount goes out as the stored value.
        table.rows.append({group, export_cell::number_or_text(l.texts[0]), export_cell::date(l.texts[1]), l.texts[2],
                           l.texts[3], p.text(QStringLiteral("actor_names")),
                           export_cell::money(p.value(QStringLiteral("total_amount"))), currency});
    }
    return table;
}
