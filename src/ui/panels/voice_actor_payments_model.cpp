/*
 * Turns the payment rows of one actor into finished display strings once, in set_payments, and
 * answers the table's queries from that snapshot. The view therefore shows nothing new until
 * set_payments runs again, which resets the whole model. Cells are read-only, and the payment's id
 * travels beside the date text in the first column.
 */
#include "ui/panels/voice_actor_payments_model.h"

#include "ui/delegates.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/widgets/cell_button_delegate.h"
#include "ui/widgets/tinted_action_button.h"

VoiceActorPaymentsModel::VoiceActorPaymentsModel(QObject* parent) : QAbstractTableModel(parent) {}

// Rows keep the order they arrive in. A code such as " usd " becomes "USD" and a blank one counts
// as UAH before its symbol is looked up; an amount of 1234.5 is stored as the symbol, a space and
// "1234.50".
void VoiceActorPaymentsModel::set_payments(const Rows& payments)
{
    // lines_ may change only between the begin and end calls, because the view drops its old
    // indexes and row count there.
    beginResetModel();
    lines_.clear();
    lines_.reserve(size_t(payments.size()));
    for (const Row& payment : payments) {
        QString code = payment.text(QStringLiteral("currency")).trimmed().toUpper();
        if (code.isEmpty())
            code = QStringLiteral("UAH");
        Line line;
        line.id = payment.integer(QStringLiteral("id"));
        line.date = payment.text(QStringLiteral("payment_date"));
        line.symbol = VoiceActorDetail::_symbol(code);
        line.amount =
            line.symbol + QLatin1Char(' ') + QString::number(payment.real(QStringLiteral("amount")), 'f', 2);
        line.comment = payment.text(QStringLiteral("comment"));
        lines_.push_back(std::move(line));
    }
    endResetModel();
}

int VoiceActorPaymentsModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent must report zero.
    return parent.isValid() ? 0 : int(lines_.size());
}

int VoiceActorPaymentsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant VoiceActorPaymentsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles follow the order of the Column enum; a new column needs its title at the same
    // position.
    static const char16_t* const headers[COLUMN_COUNT] = {u"Дата", u"Сума", u"Валюта", u"Коментар", u"Видалити"};
    return section >= 0 && section < COLUMN_COUNT ? QString::fromUtf16(headers[section]) : QVariant();
}

Qt::ItemFlags VoiceActorPaymentsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant VoiceActorPaymentsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(lines_.size()))
        return QVariant();
    const Line& line = lines_[size_t(index.row())];
    // Answered before the column switch, so the whole row gets one tint.
    if (role == RowTintDelegate::ROLE_BG_KEY)
        return QStringLiteral("blue");
    switch (index.column()) {
    case COL_DATE:
        if (role == Qt::DisplayRole)
            return line.date;
        // No other column answers this role, so code holding a different cell must first go to
        // COL_DATE of that row.
        if (role == ROLE_PAYMENT_ID)
            return line.id;
        break;
    case COL_AMOUNT:
        if (role == Qt::DisplayRole)
            return line.amount;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case COL_CURRENCY:
        if (role == Qt::DisplayRole)
            return line.symbol;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        break;
    case COL_COMMENT:
        if (role == Qt::DisplayRole)
            return line.comment;
        break;
    // This column has no display text; its cell is described solely through the button roles.
    case COL_DELETE:
        if (role == CellButtonDelegate::ROLE_BUTTON_TOOLTIP)
            return QStringLiteral("Видалити оплату");
        if (role == CellButtonDelegate::ROLE_BUTTON_HINT)
            return QStringLiteral("✕");
        if (role == CellButtonDelegate::ROLE_BUTTON_TINT)
            return int(ButtonTint::Red);
        break;
    default:
        break;
    }
    return QVariant();
}
