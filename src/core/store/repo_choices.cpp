// Light lists of clients and voice actors for the drop-downs of the editors:
// the same records in the same order as the list pages read them, without
// the balances and debts those compute for every row.
#include "core/store/repository.h"

Rows Repo::list_client_choices()
{
    Rows rows = query_rows(conn, QStringLiteral("SELECT id, display_name, company_name, responsible_person_name "
                                                "FROM clients"));
    sort_rows_ukr(rows, [](const Row& r) {
        const QVariant company = r.value(QStringLiteral("company_name"));
        return company.isNull() ? r.text(QStringLiteral("display_name")) : company.toString();
    });
    return rows;
}

Rows Repo::list_voice_actor_choices(bool include_inactive)
{
    QString sql = QStringLiteral("SELECT id, display_name, is_active FROM voice_actors WHERE deleted_at IS NULL");
    if (!include_inactive)
        sql += QLatin1String(" AND is_active = 1");
    Rows rows = query_rows(conn, sql);
    sort_rows_ukr(rows, [](const Row& r) { return r.text(QStringLiteral("display_name")); });
    return rows;
}
