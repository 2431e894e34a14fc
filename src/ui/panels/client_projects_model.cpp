#include "ui/panels/client_projects_model.h"

#include "core/repository.h"
#include "ui/delegates.h"
#include "ui/widgets/action_cell_delegate.h"

#include <QFileInfo>
#include <QFont>

#include <array>

namespace {

const QString kCompleted = QStringLiteral("COMPLETED");
const QString kInProgress = QStringLiteral("IN_PROGRESS");
constexpr int kColumns = 7;
constexpr int kActionsColumn = 6;
constexpr int kAmountColumn = 5;

const std::array<const char16_t*, 4> kGroupTitles = {
    u"В роботі (неоплачені)",
    u"В роботі (оплачені)",
    u"Завершені (не оплачені)",
    u"Завершені (оплачені)",
};
const std::array<const char16_t*, kColumns> kHeaders = {u"№",          u"Дата", u"Замовник", u"Проєкт",
                                                        u"Підрядники", u"Сума", u"Дії"};

} // namespace

ClientProjectsModel::ClientProjectsModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

bool ClientProjectsModel::is_paid(const Row& project)
{
    return project.real(QStringLiteral("client_paid")) > 0;
}

bool ClientProjectsModel::is_completed(const Row& project)
{
    return project.text(QStringLiteral("work_status")).trimmed().toUpper() == kCompleted;
}

QString ClientProjectsModel::color_key(const Row& project)
{
    const QString status = project.text(QStringLiteral("work_status")).trimmed().toUpper();
    const bool paid = is_paid(project);
    if (status == kInProgress)
        return paid ? QStringLiteral("yellow") : QStringLiteral("green");
    if (status == kCompleted && !paid)
        return QStringLiteral("red");
    return QStringLiteral("gray");
}

void ClientProjectsModel::set_projects(const Rows& projects, const QString& client_name)
{
    std::array<QVector<int>, 4> groups;
    for (int i = 0; i < projects.size(); ++i)
        groups[size_t((is_completed(projects[i]) ? 2 : 0) + (is_paid(projects[i]) ? 1 : 0))].append(i);

    const QString k_id = QStringLiteral("id"), k_number = QStringLiteral("project_number"),
                  k_date = QStringLiteral("created_date"), k_title = QStringLiteral("title"),
                  k_actors = QStringLiteral("actor_names"), k_amount = QStringLiteral("total_amount"),
                  k_currency = QStringLiteral("currency"), k_folder = QStringLiteral("project_folder_path"),
                  k_possible = QStringLiteral("payment_possible");
    std::vector<Line> lines;
    lines.reserve(size_t(projects.size()) + 4);
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].isEmpty())
            continue;
        Line head;
        head.group = true;
        head.texts[0] = QString::fromUtf16(kGroupTitles[g]);
        lines.push_back(std::move(head));
        for (int i : groups[g]) {
            const Row& p = projects[i];
            Line l;
            l.project_index = i;
            l.project_id = p.integer(k_id);
            l.completed = is_completed(p);
            l.paid = is_paid(p);
            l.payment_possible = p.integer(k_possible) == 1;
            const QString folder = p.text(k_folder);
            l.folder_exists = !folder.trimmed().isEmpty() && QFileInfo::exists(folder);
            l.color_key = color_key(p);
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
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

const ClientProjectsModel::Line* ClientProjectsModel::line(int row) const
{
    if (row < 0 || row >= int(lines_.size()))
        return nullptr;
    return &lines_[size_t(row)];
}

bool ClientProjectsModel::is_group(int row) const
{
    const Line* l = line(row);
    return l && l->group;
}

int ClientProjectsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(lines_.size());
}

int ClientProjectsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant ClientProjectsModel::data(const QModelIndex& index, int role) const
{
    const Line* l = index.isValid() ? line(index.row()) : nullptr;
    if (!l)
        return {};
    const int column = index.column();
    if (l->group) {
        switch (role) {
        case Qt::DisplayRole:
            return column == 0 ? QVariant(l->texts[0]) : QVariant();
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        case Qt::FontRole: {
            QFont font;
            font.setPointSize(12);
            font.setBold(true);
            return font;
        }
        default:
            return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
        return l->texts[column];
    case Qt::ToolTipRole:
        // A text cut to its column's width reads whole in the tooltip.
        return column == kActionsColumn || l->texts[column].isEmpty() ? QVariant() : QVariant(l->texts[column]);
    case ROLE_PROJECT_ID:
    case ActionCellDelegate::ROLE_RECORD_ID:
        return l->project_id;
    case ROLE_ROW_INDEX:
        return l->project_index;
    case RowTintDelegate::ROLE_BG_KEY:
        return l->color_key;
    case Qt::TextAlignmentRole:
        if (column == kAmountColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    case ActionCellDelegate::ROLE_BUTTONS: {
        if (column != kActionsColumn)
            return {};
        QVariantList buttons;
        buttons << (l->completed
                        ? ActionCellDelegate::button(QStringLiteral("↩"), QStringLiteral("Повернути проєкт у роботу"))
                        : ActionCellDelegate::button(QStringLiteral("✓"), QStringLiteral("Завершити проєкт")));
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

QVariant ClientProjectsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < kColumns ? QVariant(QString::fromUtf16(kHeaders[size_t(section)])) : QVariant();
    return section + 1;
}

Qt::ItemFlags ClientProjectsModel::flags(const QModelIndex& index) const
{
    const Line* l = index.isValid() ? line(index.row()) : nullptr;
    if (!l)
        return Qt::NoItemFlags;
    if (l->group)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
