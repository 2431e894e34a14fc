/*
 * Arranges an actor's engagements in two groups, unpaid fees first and everything else after them,
 * each under its own heading line. set_items does all the sorting, formatting and folder checks
 * once, and line_data then only reads the prepared lines while the table is painted. The export
 * walks the same lines but returns to the kept source rows for the raw fee and currency. For that
 * reason items_ and lines_ must be replaced together.
 */
#include "ui/panels/voice_actor_projects_model.h"

#include "ui/widgets/export_action.h"

#include "core/store/repository.h"
#include "ui/delegates.h"
#include "ui/widgets/action_cell_delegate.h"
#include "ui/widgets/button_tints.h"

#include <QColor>
#include <QFileInfo>

namespace {

const QColor kGreyText(0x6B, 0x72, 0x80);

} // namespace

VoiceActorProjectsModel::VoiceActorProjectsModel(QObject* parent)
    : GroupedLinesModel({QStringLiteral("Дата"), QStringLiteral("Проєкт"), QStringLiteral("Гонорар"),
                         QStringLiteral("Папка проєкту"), QStringLiteral("Оплата")},
                        12, parent)
{
    // Prepared once here, as line_data hands it out for each free engagement it paints.
    bold_font_.setBold(true);
}

// Fees of 500 unpaid, 0 and 300 paid give five lines: the unpaid heading, the 500, the paid
// heading, the 0 and the 300. Inside a group the items keep their incoming order.
void VoiceActorProjectsModel::set_items(const Rows& items)
{
    beginResetModel();
    // The rows are kept because item_index of each line points into them.
    items_ = items;
    lines_.clear();
    // The two extra places are for the headings.
    lines_.reserve(size_t(items.size()) + 2);
    const QString k_fee = QStringLiteral("fee");
    const QString k_paid = QStringLiteral("paid_to_actor");
    const QString k_possible = QStringLiteral("payment_possible");
    const QString k_folder = QStringLiteral("project_folder_path");
    const QString k_date = QStringLiteral("created_date");
    const QString k_title = QStringLiteral("title");
    const QString k_project = QStringLiteral("project_id");
    // One pass over all items per group; true comes first, which puts the unpaid group on top.
    for (const bool unpaid_group : {true, false}) {
        bool header_added = false;
        for (int index = 0; index < items.size(); ++index) {
            const Row& item = items[index];
            const double fee = item.real(k_fee);
            const bool paid = item.integer(k_paid) != 0;
            // Only a positive fee without the paid mark is unpaid. A fee of 0 gives false even
            // when unmarked, so it is skipped in the first pass and lands in the second group.
            if ((fee > 0 && !paid) != unpaid_group)
                continue;
            // The heading waits for the first matching item, so a group without items shows no
            // heading.
            if (!header_added) {
                Line header;
                header.group = true;
                header.unpaid_group = unpaid_group;
                header.date_or_group = unpaid_group ? QStringLiteral("Неоплачені") : QStringLiteral("Оплачені");
                lines_.push_back(std::move(header));
                header_added = true;
            }
            Line line;
            line.unpaid_group = unpaid_group;
            line.date_or_group = item.text(k_date);
            line.title = item.text(k_title);
            // The fee in its own currency: an actor is paid in several.
            const QString currency = item.text(QStringLiteral("currency")).trimmed();
            line.fee = format_money(fee, currency.isEmpty() ? QStringLiteral("UAH") : currency);
            line.folder = item.text(k_folder);
            // The disk is asked here and the answer is stored, which keeps file access out of
            // painting. A folder created later shows up only after the next set_items. A path of
            // nothing but spaces counts as no folder.
            line.folder_exists = !line.folder.trimmed().isEmpty() && QFileInfo::exists(line.folder);
            line.paid = paid;
            line.project_id = item.integer(k_project);
            line.item_index = index;
            // The fee is tested before the paid mark, so a free engagement marked as paid still
            // shows as free. For an unpaid fee the source row's payment_possible flag picks
            // between the two remaining states.
            if (fee <= 0)
                line.payment = Payment::Free;
            else if (paid)
                line.payment = Payment::Paid;
            else
                line.payment = item.integer(k_possible) != 0 ? Payment::Possible : Payment::Unavailable;
            lines_.push_back(std::move(line));
        }
    }
    endResetModel();
}

// The row indexes lines_ without a check, so callers must pass an existing one.
QVariant VoiceActorProjectsModel::line_data(int row, int column, int role) const
{
    const Line& line = lines_[size_t(row)];
    // The tint follows the group and not the payment state: a free engagement is gray like the
    // paid ones around it.
    if (role == RowTintDelegate::ROLE_BG_KEY)
        return line.unpaid_group ? QStringLiteral("green") : QStringLiteral("gray");
    // Answered for every column, so a click in the folder cell and one in the payment cell lead to
    // the same project.
    if (role == ActionCellDelegate::ROLE_RECORD_ID)
        return line.project_id;

    switch (column) {
    case COL_DATE:
        if (role == Qt::DisplayRole)
            return line.date_or_group;
        // The paid mark and the folder path, like this id, are available from the date column
        // alone.
        if (role == ROLE_PROJECT_ID)
            return line.project_id;
        if (role == ROLE_PAID)
            return line.paid;
        if (role == ROLE_FOLDER)
            return line.folder;
        break;
    case COL_TITLE:
        if (role == Qt::DisplayRole)
            return line.title;
        break;
    case COL_FEE:
        if (role == Qt::DisplayRole)
            return line.fee;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case COL_FOLDER:
        // The cell holds either a button or a text: an existing folder gets no display text, and a
        // missing one gets no button.
        if (line.folder_exists) {
            if (role == ActionCellDelegate::ROLE_BUTTONS)
                return QVariantList{ActionCellDelegate::tinted_button(
                    QStringLiteral("📂"), QStringLiteral("Відкрити папку проєкту"), int(ButtonTint::Orange))};
        } else {
            if (role == Qt::DisplayRole)
                return QStringLiteral("Папка не створена");
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignCenter);
            if (role == Qt::ForegroundRole)
                return kGreyText;
        }
        break;
    case COL_PAYMENT:
        // A free engagement leaves the switch here, before the buttons, so it never offers a
        // payment or its reversal.
        if (line.payment == Payment::Free) {
            if (role == Qt::DisplayRole)
                return QStringLiteral("Безкоштовно");
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignCenter);
            if (role == Qt::ForegroundRole)
                return kGreyText;
            if (role == Qt::FontRole)
                return bold_font_;
            break;
        }
        if (role == ActionCellDelegate::ROLE_BUTTONS) {
            // The grey button of an unpaid fee the balance does not cover
            // stays clickable: the click explains why it cannot be paid.
            switch (line.payment) {
            case Payment::Paid:
                return QVariantList{ActionCellDelegate::tinted_button(
                    QStringLiteral("↺"), QStringLiteral("Скасувати оплату"), int(ButtonTint::Green))};
            case Payment::Possible:
                return QVariantList{ActionCellDelegate::tinted_button(
                    QStringLiteral("wallet"), QStringLiteral("Оплатити"), int(ButtonTint::Orange))};
            // Of the states set_items assigns, only Unavailable arrives here, as Free has already
            // left above.
            default:
                return QVariantList{ActionCellDelegate::tinted_button(
                    QStringLiteral("wallet"), QStringLiteral("Оплатити недоступно"), int(ButtonTint::Grey), true)};
            }
        }
        break;
    default:
        break;
    }
    return QVariant();
}

// Writes one row per engagement in the order shown. Headings become the value of the first column,
// so the grouping survives in a flat table, and the fee is taken from the source row instead of
// the formatted text, with its currency in a separate column.
ExportTable VoiceActorProjectsModel::export_table() const
{
    using Kind = ExportColumn::Kind;
    ExportTable table;
    table.name = QStringLiteral("Проєкти актора");
    table.columns = {{QStringLiteral("Група")},
                     {QStringLiteral("Дата"), Kind::Date},
                     {QStringLiteral("Проєкт")},
                     {QStringLiteral("Гонорар"), Kind::Money},
                     {QStringLiteral("Валюта")}};
    // Counted from zero, this is the last column; it has to move along when columns are added
    // before it.
    table.currency_column = 4;
    QString group;
    for (const Line& line : lines_) {
        // A heading stands before its items in lines_, so the remembered name holds for the lines
        // up to the next heading.
        if (line.group) {
            group = line.date_or_group;
            continue;
        }
        // Fee and currency come from the source row, so a line that points to none is left out.
        if (line.item_index < 0 || line.item_index >= items_.size())
            continue;
        const Row& item = items_.at(line.item_index);
        const QString currency = item.text(QStringLiteral("currency")).trimmed();
        table.rows.append({group, export_cell::date(line.date_or_group), line.title,
                           export_cell::money(item.value(QStringLiteral("fee"))),
                           currency.isEmpty() ? QStringLiteral("UAH") : currency});
    }
    return table;
}
