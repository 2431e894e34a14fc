#pragma once

#include "core/store/row.h"
#include "ui/widgets/searchable_combo_box.h"

#include <QFrame>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

#include <functional>

class QComboBox;
class AmountField;

namespace ui {

// One engagement line of the project panel: the voice actor, the fee and the
// fee's currency. Lives in namespace ui because the store already has an
// engagement record type of the same name.
//
// The row also holds, unseen, the paid mark of the engagement it was filled
// from. The mark belongs to that actor: choosing another actor in the row
// drops it, so a payment to one actor never passes to another. Choosing the
// original actor again brings the mark back when the check set with
// set_paid_check (the actor's balance) still allows it.
//
// An engagement whose actor is no longer in the actor list (a deleted actor)
// is kept as it was stored: the row shows the stored name, cannot be edited,
// and its value is the stored engagement, so a save never drops it.
class ActorRow : public QFrame {
    Q_OBJECT
public:
    // `actors`: the actor items (shared, not copied); `currencies`: currency
    // rows (code, symbol) for the fee currency box, an empty list giving a
    // single "UAH"; `on_change` runs on every change of the actor, the fee or
    // the fee currency.
    ActorRow(const QVector<SearchItem>& actors, const Rows& currencies, std::function<void()> on_change,
             QWidget* parent = nullptr);

    // Fills the row from an engagement map (voice_actor_id,
    // voice_actor_name_snapshot, voice_actor_name, fee, fee_currency or
    // currency, paid_to_actor) without counting as a change.
    void set_data(const QVariantMap& row);

    // voice_actor_id (null when none), voice_actor_name_snapshot, fee,
    // fee_currency, paid_to_actor.
    QVariantMap data() const;

    // An actor is chosen (or the row keeps an engagement of a deleted actor).
    bool has_actor() const;
    // The row keeps an engagement whose actor is not in the list.
    bool is_kept_engagement() const { return kept_; }
    // The paid mark the row holds.
    int paid_to_actor() const { return paid_; }

    // Whether the paid mark may come back for the row as it now stands (its
    // original actor chosen again); without a check it always may.
    using PaidCheck = std::function<bool(const ActorRow& row)>;
    void set_paid_check(PaidCheck check) { paid_check_ = std::move(check); }

    SearchableComboBox* actor_combo = nullptr;
    AmountField* fee_edit = nullptr;
    QComboBox* currency_combo = nullptr;

private:
    void _select_currency(const QString& code);
    void _on_actor_changed();
    void _changed();

    std::function<void()> on_change_;
    bool filling_ = false;
    int paid_ = 0;
    bool filled_paid_ = false; // the engagement the row was filled from was paid
    QVariant paid_actor_id_;   // the actor the paid mark belongs to
    PaidCheck paid_check_;
    bool kept_ = false;
    QVariantMap kept_row_;
};

} // namespace ui
