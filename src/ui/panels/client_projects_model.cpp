/*
 * Turns a client's projects into the flat list of lines a table view shows: a heading per
 * non-empty group, followed by that group's projects. set_projects works out the texts, flags and
 * colour of each line once and swaps the whole list in; line and line_data then only read it. A
 * line keeps the index of its project in the Rows it was built from, which leads from a table row
 * back to the source record.
 */
#include "ui/panels/client_projects_model.h"

#include "core/store/repository.h"
#include "ui/delegates.h"
#include "ui/widgets/action_cell_delegate.h"

#include <QFileInfo>
#include <QFont>

#include <array>

namespace {

// These indexes must match the order of the headings in the constructor.
constexpr int kActionsColumn = 6;
constexpr int kAmountColumn = 5;

} // namespace

ClientProjectsModel::ClientProjectsModel(QObject* parent)
    : GroupedLinesModel({QStringLiteral("№"), QStringLiteral("Дата"), QStringLiteral("Замовник"),
                         QStringLiteral("Проєкт"), QStringLiteral("Підрядники"), QStringLiteral("Сума"),
                         QStringLiteral("Дії")},
                        12, parent)
{
}

void ClientProjectsModel::set_projects(const Rows& projects, const QString& client_name)
{
    const QString k_status = QStringLiteral("work_status"), k_paid = QStringLiteral("client_paid");
    // Collects indexes rather than rows, so nothing is copied and the projects keep their incoming
    // order within a group.
    std::array<QVector<int>, PROJECT_GROUP_COUNT> groups;
    for (int i = 0; i < projects.size(); ++i)
        groups[size_t(project_group(projects[i].value(k_status), projects[i].value(k_paid)))].append(i);

    const QString k_id = QStringLiteral("id"), k_number = QStringLiteral("project_number"),
                  k_date = QStringLiteral("created_date"), k_title = QStringLiteral("title"),
                  k_actors = QStringLiteral("actor_names"), k_amount = QStringLiteral("total_amount"),
                  k_currency = QStringLiteral("currency"), k_folder = QStringLiteral("project_folder_path"),
                  k_possible = QStringLiteral("payment_possible");
    std::vector<Line> lines;
    lines.reserve(size_t(projects.size()) + 4);
    // Groups appear in the order of their ProjectGroup values. If projects 0, 1, 2 fall into
    // groups 1, 0, 1, the lines are heading, project 1, heading, project 0, project 2; table row 4
    // then has project_index 2.
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].isEmpty())
            continue;
        Line head;
        head.group = true;
        head.texts[0] = project_group_title(ProjectGroup(g));
        lines.push_back(std::move(head));
        for (int i : groups[g]) {
            const Row& p = projects[i];
            Line l;
            l.project_index = i;
            l.project_id = p.integer(k_id);
            l.completed = project_completed(p.value(k_status));
            l.paid = project_paid(p.value(k_paid));
            l.payment_possible = p.integer(k_possible) == 1;
            const QString folder = p.text(k_folder);
            // The disk is asked once per project while building, not on each paint. A folder
            // created later shows up at the next set_projects.
            l.folder_exists = !folder.trimmed().isEmpty() && QFileInfo::exists(folder);
            l.color_key = project_group_color_key(ProjectGroup(g));
            const QString currency = p.text(k_currency).trimmed().isEmpty() ? QStringLiteral("UAH") : p.text(k_currency);
            const QString actors = p.text(k_actors);
            l.texts[0] = p.text(k_number);
            l.texts[1] = p.text(k_date);
            l.texts[2] = client_name;
            l.texts[3] = p.text(k_title);
            l.texts[4] = actors.isEmpty() ? QStringLiteral("-") : actors;
            l.texts[5] = format_money(p.value(k_amount), currency);
            lines.push_back(std::move(l));
        }
    }
    // The lines are complete before the reset starts, so views see either the old list or the new
    // one. The reset also invalidates the indexes they hold.
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

// Headings are returned too, so a caller must look at `group` before using the project fields. The
// pointer holds until the next set_projects.
const ClientProjectsModel::Line* ClientProjectsModel::line(int row) const
{
    if (row < 0 || row >= int(lines_.size()))
        return nullptr;
    return &lines_[size_t(row)];
}

QVariant ClientProjectsModel::line_data(int row, int column, int role) const
{
    // No range check here, unlike in line: `row` must be an existing line.
    const Line* l = &lines_[size_t(row)];
    switch (role) {
    case Qt::DisplayRole:
        return l->texts[column];
    case Qt::ToolTipRole:
        // A text cut to its column's width reads whole in the tooltip.
        return column == kActionsColumn || l->texts[column].isEmpty() ? QVariant() : QVariant(l->texts[column]);
    case ROLE_PROJECT_ID:
    case ActionCellDelegate::ROLE_RECORD_ID:
        return l->project_id;
    // Position in the Rows given to set_projects, which differs from the table row because of
    // headings and grouping.
    case ROLE_ROW_INDEX:
        return l->project_index;
    case RowTintDelegate::ROLE_BG_KEY:
        return l->color_key;
    case Qt::TextAlignmentRole:
        if (column == kAmountColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    // Each project has five buttons in a fixed order; the first three change with its state but
    // keep their places.
    case ActionCellDelegate::ROLE_BUTTONS: {
        if (column != kActionsColumn)
            return {};
        QVariantList buttons;
        buttons << (l->completed
                        ? ActionCellDelegate::button(QStringLiteral("↩"), QStringLiteral("Повернути проєкт у роботу"))
                        : ActionCellDelegate::button(QStringLiteral("✓"), QStringLiteral("Завершити проєкт")));
        // Paid is tested first, so a paid project offers the undo whatever payment_possible says.
        if (l->paid)
            buttons << ActionCellDelegate::button(QStringLiteral("↺"), QStringLiteral("Скасувати оплату"));
        else if (l->payment_possible)
            buttons << ActionCellDelegate::button(QStringLiteral("wallet"), QStringLiteral("Оплатити"));
        else
            buttons << ActionCellDelegate::button(QStringLiteral("wallet"), QStringLiteral("Оплатити недоступно"));
        buttons << (l->folder_exists
                        ? ActionCellDelegate::button(QStringLiteral("📂"), QStringLiteral("Відкрити папку проєкту"))
                        : ActionCellDelegate::button(QStringLiteral("📁"), QStringLiteral("Створити папку проєкту")));
        buttons << ActionCellDelegate::button(QStringLiteral("✎"), QStringLiteral("Редагувати проєкт"));
        buttons << ActionCellDelegate::button(QStringLiteral("✕"), QStringLiteral("Видалити проєкт"));
        return buttons;
    }
    default:
        return {};
    }
}
