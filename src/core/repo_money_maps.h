#pragma once

// Internals shared by the money, client and voice actor operations of the
// store: the per-currency sums of one owner (a client or an actor), read for
// one owner or for all owners at once with a few grouped queries.

#include "core/repository.h"

#include <QHash>
#include <QVariant>
#include <QVector>

#include <optional>

namespace money {

// Tolerance added to a balance before it is compared with a price.
inline constexpr double BALANCE_TOLERANCE = 1e-9;

// The three stored sums of one owner; the balance and the debt derive from them.
struct OwnerSums {
    CurrencyMap payments;  // P: one key per currency of the payments
    CurrencyMap allocated; // A: prices of the items marked paid
    CurrencyMap unpaid;    // U: prices of the items not marked paid
};

// B = P - A, keys of P and A.
CurrencyMap balance_of(const OwnerSums& s);
// D = max(0, U - B), keys of U and B.
CurrencyMap debt_of(const OwnerSums& s);
// D from U and an already computed B.
CurrencyMap debt_of(const CurrencyMap& unpaid, const CurrencyMap& balance);

// The plain sum of a map's values, whatever the currencies.
double total_of(const CurrencyMap& map);

// True when some value of the map has an absolute size of at least 1e-9.
bool has_debt(const CurrencyMap& debt);

// A currency map as a row value: a QVariantMap from code to double.
QVariant to_variant(const CurrencyMap& map);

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

} // namespace money
