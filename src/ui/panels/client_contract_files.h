#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The contract files of clients: plain files in <app root>/documents/contracts
// named "client_{id}_{name}" plus ".pdf", ".doc" or ".docx". Files whose name
// holds "Не актуальний" are history and are never the active contract.
namespace client_contracts {

// <app root>/documents/contracts, made with its parents.
QString contracts_dir();

// "client_{id}_{name}": {id} is the id or 0; {name} is the cleaned first
// non-empty text of `company_field`, `panel_title`, "client_{id}" ("new"
// without an id), trimmed before cleaning.
QString prefix(std::optional<qint64> client_id, const QString& company_field, const QString& panel_title);

// ".pdf", ".doc", ".docx" in any case.
bool allowed_suffix(const QString& file_name);

// Every regular file directly in `dir` with an allowed suffix whose name
// without its last suffix begins with `prefix`, newest modification first.
// Empty without a client id.
QStringList contract_set(const QString& dir, std::optional<qint64> client_id, const QString& prefix);

// The first file of the set not marked "Не актуальний", or empty.
QString active_contract(const QStringList& set);

struct StoreResult {
    bool ok = false;
    QString path;  // the stored contract
    QString error; // why it failed
};

// Stores `source` as prefix + lower-case suffix in `dir` with its time
// stamps. The copy is made under a temporary name first; only once it is
// complete are the files of `old_set` removed (each failure ignored) and the
// copy renamed into place, so a failed copy leaves the old contract as it was.
StoreResult store_contract(const QString& dir, const QString& prefix, const QString& source,
                           const QStringList& old_set);

// Renames the files of the set of `old_prefix` to begin with `new_prefix`
// instead, keeping the rest of each name ("Не актуальний" marks too). A file
// that already begins with the new prefix, or whose new name is taken, or
// that cannot be renamed, stays as it is. Gives the number renamed.
int rename_prefix(const QString& dir, qint64 client_id, const QString& old_prefix, const QString& new_prefix);

} // namespace client_contracts
