#pragma once

// Internals shared by the money, client and voice actor operations of the
// store: the per-currency sums of one owner (a client or an actor), in whole
// hundredths, read for one owner or for all owners at once.

#include "core/money/cents.h"
#include "core/money/sums.h"
#include "core/store/repository.h"

#include <QHash>
#include <QVariant>
#include <QVector>

#include <deque>
#include <optional>
#include <utility>

namespace money {

// The few currency codes of a scan, made into QString once each.
class CurrencyTexts {
public:
    const QString& of(const ListingStatement& st, int index)
    {
        const QByteArrayView text = st.utf8(index);
        for (const auto& [raw, code] : seen_) {
            if (raw == text)
                return code;
        }
        seen_.push_back({text.toByteArray(), QString::fromUtf8(text)});
        return seen_.back().second;
    }

private:
    std::deque<std::pair<QByteArray, QString>> seen_;
};

// The three stored sums of one owner, in hundredths; the balance and the debt
// derive from them.
struct OwnerSums {
    CentsMap payments;  // P: one key per currency of the payments
    CentsMap allocated; // A: prices of the items marked paid
    CentsMap unpaid;    // U: prices of the items not marked paid
};

// B = P - A, keys of P and A.
CentsMap balance_of(const OwnerSums& s);
// D = max(0, U - B), keys of U and B.
CentsMap debt_of(const OwnerSums& s);
// D from U and an already computed B.
CentsMap debt_of(const CentsMap& unpaid, const CentsMap& balance);

// True when some currency of the debt holds at least one hundredth.
bool has_debt(const CentsMap& debt);

// A currency map as a row value: a QVariantMap from code to double.
QVariant to_variant(const CentsMap& map);

// Client side: P from client_payments; A and U from projects (paid mark
// client_paid = 1). With an id, only that client is read.
QHash<qint64, OwnerSums> client_sums(Connection& conn, std::optional<qint64> client_id = std::nullopt);
// The same for the clients of a list of ids.
QHash<qint64, OwnerSums> client_sums_in(Connection& conn, const QVector<qint64>& client_ids);

// Actor side: P from voice_actor_payments; A and U from the engagements (paid
// mark paid_to_actor > 0), both with a key for every fee currency.
QHash<qint64, OwnerSums> actor_sums(Connection& conn, std::optional<qint64> voice_actor_id = std::nullopt);

// The sums of one owner (empty maps when it has no money rows).
OwnerSums client_sums_of(Connection& conn, qint64 client_id);
OwnerSums actor_sums_of(Connection& conn, qint64 voice_actor_id);

// P of every client or every actor alone (allocated and unpaid left empty),
// for callers that read the priced items themselves.
enum class Side { Clients, Actors };
QHash<qint64, OwnerSums> all_payment_sums(Connection& conn, Side side);

// P of one actor alone, for callers that already hold its engagements.
CentsMap actor_payments_of(Connection& conn, qint64 voice_actor_id);
// Adds one engagement to A or U of an actor (a key in both for its currency).
void add_engagement(OwnerSums& s, const QString& currency, bool paid, double fee);

// One engagement of an actor as marking sees it.
struct EngagementFee {
    double fee = 0;    // 0 when null
    bool paid = false; // paid_to_actor above 0
    QString currency;  // "UAH" when null
};

// What marking a set of engagements paid takes from the balance, per
// currency: the fees above 0 of those not yet paid.
CentsMap fees_to_mark(const QVector<EngagementFee>& engagements);

// True when the balance holds at least the need in every currency of the need.
bool covers(const CentsMap& balance, const CentsMap& need);

// Refuses an amount that cannot be stored: "Amount out of range: {field} = {value}".
void check_amount(const char* field, double amount);

} // namespace money
