// Voice actors: creating, changing, reading, listing and soft deletion, and
// one actor's engagements across all projects.
#include "core/store/repo_money_maps.h"

#include <QRegularExpression>

using namespace money;

// Stores the actor with every text field trimmed and returns the id of the new row. Only
// display_name is required; first_name and last_name are derived from it.
qint64 Repo::create_voice_actor(const VoiceActorFields& args)
{
    const QString display_name = args.display_name.trimmed();
    // Tested after trimming, so a name of spaces alone is refused too, and before the journal
    // action opens, so a refusal writes nothing.
    if (display_name.isEmpty())
        throw KelvoError(QStringLiteral("display_name is required"), ErrorKind::Refused);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // The first word becomes first_name and the rest last_name: "Anna Maria Kovach" gives "Anna"
    // and "Maria Kovach". A one-word name leaves nothing to join, and the insert swaps the
    // resulting null QString for a non-null one.
    const QStringList words = display_name.split(blanks, Qt::SkipEmptyParts);
    const QString first_name = words.value(0);
    const QString last_name = words.mid(1).join(QLatin1Char(' '));
    JournalAction action(conn, "create_voice_actor");
    exec_sql(conn,
             "INSERT INTO voice_actors (first_name, last_name, display_name, phone, email, payment_details_text, "
             "notes, is_active, created_at, updated_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
             {first_name, last_name.isNull() ? QString("") : last_name, display_name, args.phone.trimmed(),
              args.email.trimmed(), args.payment_details.trimmed(), args.notes.trimmed(), args.is_active ? 1 : 0});
    // Must directly follow the insert: another insert on this connection in between would change
    // the id returned.
    const qint64 id = last_insert_id(conn);
    action.commit();
    return id;
}

// Replaces all the listed columns at once. VoiceActorFields cannot mark a field as not given, so a
// caller must fill in the current values too: a phone left out is stored blank, and is_active left
// out makes the actor active. A deleted actor matches no row.
void Repo::update_voice_actor(qint64 voice_actor_id, const VoiceActorFields& args)
{
    JournalAction action(conn, "update_voice_actor");
    exec_sql(conn,
             "UPDATE voice_actors SET display_name = ?, phone = ?, email = ?, payment_details_text = ?, notes = ?, "
             "is_active = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ? AND deleted_at IS NULL",
             {args.display_name.trimmed(), args.phone.trimmed(), args.email.trimmed(), args.payment_details.trimmed(),
              args.notes.trimmed(), args.is_active ? 1 : 0, voice_actor_id});
    action.commit();
}

void Repo::delete_voice_actor(qint64 voice_actor_id)
{
    // Soft deletion: engagements, payments and reports keep the row.
    JournalAction action(conn, "delete_voice_actor");
    exec_sql(conn,
             "UPDATE voice_actors SET deleted_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
             {voice_actor_id});
    action.commit();
}

// An unknown id and a deleted actor both give nullopt; an inactive actor is still returned.
std::optional<Row> Repo::get_voice_actor(qint64 voice_actor_id)
{
    const Rows rows = query_rows(conn, "SELECT * FROM voice_actors WHERE id = ? AND deleted_at IS NULL",
                                 {voice_actor_id});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

Rows Repo::list_voice_actors(bool include_inactive)
{
    QString sql = QStringLiteral("SELECT * FROM voice_actors WHERE deleted_at IS NULL");
    if (!include_inactive)
        sql += QLatin1String(" AND is_active = 1");
    // The five extra names are not selected by the SQL; they are the columns the loop below fills
    // in for each row.
    Rows rows = query_rows(conn, sql, {},
                           {"debt_to_actor", "debt_map", "balance_map", "debt_display", "balance_display"});
    if (rows.isEmpty())
        return rows;
    sort_rows_ukr(rows, [](const Row& r) { return r.text(QStringLiteral("display_name")); });
    // Sums for all actors are fetched once, ahead of the loop, instead of per row.
    const QHash<qint64, OwnerSums> sums = actor_sums(conn);
    static const QString debt_total_key = QStringLiteral("debt_to_actor");
    static const QString debt_map_key = QStringLiteral("debt_map");
    static const QString balance_map_key = QStringLiteral("balance_map");
    static const QString debt_display_key = QStringLiteral("debt_display");
    static const QString balance_display_key = QStringLiteral("balance_display");
    const int id_col = rows.first().columns()->index_of("id");
    for (Row& row : rows) {
        // An actor without an entry gets a default OwnerSums.
        const OwnerSums s = sums.value(row.values()[id_col].toLongLong());
        const CentsMap balance = balance_of(s);
        // Debt needs the balance first, per currency: payments of 1000 and paid fees of 600 leave
        // 400, so unpaid fees of 700 make a debt of 300.
        const CentsMap debt = debt_of(s.unpaid, balance);
        row.set(debt_total_key, from_cents(total_of(debt)));
        row.set(debt_map_key, to_variant(debt));
        row.set(balance_map_key, to_variant(balance));
        row.set(debt_display_key, format_currency_map(to_amounts(debt)));
        row.set(balance_display_key, format_currency_map(to_amounts(balance)));
    }
    return rows;
}

// Does not look at voice_actors, so a deleted actor's engagements are still listed.
Rows Repo::list_voice_actor_project_items(qint64 voice_actor_id)
{
    // ORDER BY 7 means the seventh selected column, the 0/1 paid mark, so unpaid items come first.
    // Inserting a column before it would change the sort.
    Rows rows = query_rows(conn,
                           "SELECT p.id AS project_id, p.created_date, p.title, "
                           "COALESCE(pva.fee_currency, 'UAH') AS currency, "
                           "COALESCE(p.project_folder_path, '') AS project_folder_path, "
                           "COALESCE(pva.fee, 0) AS fee, "
                           "CASE WHEN COALESCE(pva.paid_to_actor, 0) > 0 THEN 1 ELSE 0 END AS paid_to_actor "
                           "FROM project_voice_actors pva JOIN projects p ON p.id = pva.project_id "
                           "WHERE pva.voice_actor_id = ? "
                           "ORDER BY 7 ASC, p.created_date DESC, p.id DESC, pva.id ASC",
                           {voice_actor_id}, {"payment_possible"});
    if (rows.isEmpty())
        return rows;
    const RowColumnsPtr columns = rows.first().columns();
    const int project_col = columns->index_of("project_id");
    const int currency_col = columns->index_of("currency");
    const int fee_col = columns->index_of("fee");
    const int paid_col = columns->index_of("paid_to_actor");

    // Marking pays every engagement of the actor on a project at once, so an
    // unpaid item is payable when what is left of the payments (the paid fees
    // taken out) covers the unpaid fees of its project, in each currency:
    // exactly what set_voice_actor_project_paid would accept.
    // The items are all of the actor's engagements, so its sums come from them
    // and its payments alone.
    OwnerSums sums;
    sums.payments = actor_payments_of(conn, voice_actor_id);
    QHash<qint64, QVector<EngagementFee>> by_project;
    for (const Row& row : rows) {
        const QVector<QVariant>& v = row.values();
        const EngagementFee e{v[fee_col].toDouble(), v[paid_col].toLongLong() == 1, v[currency_col].toString()};
        add_engagement(sums, e.currency, e.paid, e.fee);
        by_project[v[project_col].toLongLong()].append(e);
    }
    // Taken only after the loop, since every paid fee has to be in the sums.
    const CentsMap available = balance_of(sums);
    QHash<qint64, bool> payable;
    // Each project is tested alone against the same balance. With 600 available, projects owing
    // 500 and 550 are both payable, though not together, so the flags hold only until one is
    // marked.
    for (auto it = by_project.begin(); it != by_project.end(); ++it)
        payable.insert(it.key(), covers(available, fees_to_mark(it.value())));

    static const QString possible_key = QStringLiteral("payment_possible");
    for (Row& row : rows) {
        const QVector<QVariant>& values = row.values();
        // An item already paid gets 1 whatever the balance.
        const bool possible = values[paid_col].toLongLong() == 1 || payable.value(values[project_col].toLongLong());
        row.set(possible_key, qint64(possible ? 1 : 0));
    }
    return rows;
}
