/*
 * Shows one engagement as three inputs and turns it back into a map. set_data fills the inputs
 * with filling_ set, which keeps _changed from reporting; later edits reach on_change_ through
 * _changed, and a change of actor first settles the paid mark in _on_actor_changed. data reads the
 * inputs, or kept_row_ when the stored actor was not found in the list. No input shows the paid
 * mark, so paid_, filled_paid_ and paid_actor_id_ carry it from set_data to data.
 */
#include "ui/panels/actor_row.h"

#include "ui/compact.h"
#include "ui/currency_widgets.h"
#include "ui/widgets/amount_field.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

#include <utility>

namespace ui {

namespace {

const QString kUah = QStringLiteral("UAH");

// Makes " usd " and "USD" the same code. A null or blank value gives an empty string, which the
// callers take as "no code" and go on to their next fallback.
QString upper_code(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString().trimmed().toUpper();
}

} // namespace

ActorRow::ActorRow(const QVector<SearchItem>& actors, const Rows& currencies, std::function<void()> on_change,
                   QWidget* parent)
    : QFrame(parent), on_change_(std::move(on_change))
{
    setObjectName(QStringLiteral("ActorRow"));
    keep_layout_as_built(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);

    actor_combo = new SearchableComboBox(this);
    actor_combo->setObjectName(QStringLiteral("ActorCombo"));
    actor_combo->setMinimumWidth(170);
    actor_combo->setMaximumWidth(220);
    actor_combo->set_placeholder(QStringLiteral("Пошук підрядника..."));
    actor_combo->set_search_items(actors);

    fee_edit = new AmountField(this);
    fee_edit->setObjectName(QStringLiteral("FeeEdit"));
    fee_edit->setMinimumWidth(110);
    fee_edit->setMaximumWidth(160);

    currency_combo = new QComboBox(this);
    currency_combo->setObjectName(QStringLiteral("FeeCurrencyCombo"));
    currency_combo->setMinimumWidth(90);
    currency_combo->setMaximumWidth(110);
    for (const Row& cur : currencies)
        currency_combo->addItem(currency_look::_currency_label_for_combo(cur), cur.text(QStringLiteral("code")));
    if (currency_combo->count() == 0)
        currency_combo->addItem(kUah, kUah);

    layout->addWidget(actor_combo);
    layout->addWidget(fee_edit);
    layout->addWidget(currency_combo);
    layout->addStretch(1);

    // Connected after the currencies are added: the first item added to an empty combo box changes
    // its current index, which would run on_change_ while the row is still being built.
    connect(actor_combo, &QComboBox::currentIndexChanged, this, [this] { _on_actor_changed(); });
    connect(fee_edit, &QDoubleSpinBox::valueChanged, this, [this] { _changed(); });
    connect(currency_combo, &QComboBox::currentIndexChanged, this, [this] { _changed(); });
}

void ActorRow::set_data(const QVariantMap& row)
{
    filling_ = true;
    const QVariant actor_id = row.value(QStringLiteral("voice_actor_id"));
    const int index = actor_combo->index_of_data(actor_id);
    actor_combo->setCurrentIndex(index);
    actor_combo->lineEdit()->setCursorPosition(0); // a long name shows its beginning
    fee_edit->set_amount(row.value(QStringLiteral("fee")).toDouble());

    QString code = upper_code(row.value(QStringLiteral("fee_currency")));
    if (code.isEmpty())
        code = upper_code(row.value(QStringLiteral("currency")));
    if (code.isEmpty())
        code = kUah;
    _select_currency(code);

    // Set after the actor box: its index change runs _on_actor_changed even while filling, and
    // that would clear or restore the mark by the previous actor. Any positive amount counts as
    // paid, so 250 gives 1.
    paid_ = row.value(QStringLiteral("paid_to_actor")).toDouble() > 0 ? 1 : 0;
    filled_paid_ = paid_ != 0;
    paid_actor_id_ = index >= 0 ? actor_combo->currentData() : QVariant();

    // An actor missing from the list: keep the stored engagement as it is.
    kept_ = index < 0 && !is_blank(actor_id);
    if (kept_) {
        kept_row_ = row;
        QString name = row.value(QStringLiteral("voice_actor_name")).toString().trimmed();
        if (name.isEmpty())
            name = row.value(QStringLiteral("voice_actor_name_snapshot")).toString().trimmed();
        actor_combo->lineEdit()->setText(name);
        setToolTip(QStringLiteral("Підрядника видалено: рядок збережено без змін"));
        actor_combo->setEnabled(false);
        fee_edit->setEnabled(false);
        currency_combo->setEnabled(false);
    }
    filling_ = false;
}

// A code missing from the list is added to it. Otherwise no item would be current, and data would
// fall back to "UAH": a fee of 100 USD would come back as 100 UAH.
void ActorRow::_select_currency(const QString& code)
{
    int i = currency_combo->findData(code);
    if (i < 0) {
        currency_combo->addItem(code, code);
        i = currency_combo->count() - 1;
    }
    currency_combo->setCurrentIndex(i);
}

QVariantMap ActorRow::data() const
{
    QVariantMap out;
    // A kept row has no current actor item, so its values come from the stored map; reading the
    // actor box would give a null id and lose the engagement.
    if (kept_) {
        out.insert(QStringLiteral("voice_actor_id"), kept_row_.value(QStringLiteral("voice_actor_id")));
        out.insert(QStringLiteral("voice_actor_name_snapshot"),
                   kept_row_.value(QStringLiteral("voice_actor_name_snapshot")).toString());
        out.insert(QStringLiteral("fee"), kept_row_.value(QStringLiteral("fee")).toDouble());
        QString code = upper_code(kept_row_.value(QStringLiteral("fee_currency")));
        out.insert(QStringLiteral("fee_currency"), code.isEmpty() ? kUah : code);
        out.insert(QStringLiteral("paid_to_actor"), paid_);
        return out;
    }
    const QVariant actor_id = actor_combo->currentData();
    out.insert(QStringLiteral("voice_actor_id"), actor_id);
    out.insert(QStringLiteral("voice_actor_name_snapshot"),
               actor_id.isNull() ? QString() : actor_combo->currentText().trimmed());
    out.insert(QStringLiteral("fee"), fee_edit->amount());
    QString code = upper_code(currency_combo->currentData());
    if (code.isEmpty())
        code = currency_combo->currentText().trimmed();
    out.insert(QStringLiteral("fee_currency"), code.isEmpty() ? kUah : code);
    out.insert(QStringLiteral("paid_to_actor"), paid_);
    return out;
}

bool ActorRow::has_actor() const
{
    return kept_ || !actor_combo->currentData().isNull();
}

// Example: a row filled with paid actor 7 drops to 0 when actor 9 is chosen. Back at 7,
// filled_paid_ lets the mark return as 1 if the check agrees or none is set. A row filled unpaid
// never gains a mark here.
void ActorRow::_on_actor_changed()
{
    // The paid mark belongs to the actor it was made for.
    if (actor_combo->currentData() != paid_actor_id_)
        paid_ = 0;
    else if (filled_paid_ && !paid_)
        paid_ = !paid_check_ || paid_check_(*this) ? 1 : 0;
    _changed();
}

void ActorRow::_changed()
{
    if (filling_)
        return;
    if (on_change_)
        on_change_();
}

} // namespace ui
