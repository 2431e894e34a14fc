// Clients and projects: creating, changing, reading, listing with search and
// filters, deleting, numbering, folder paths, work status and the engagements
// written by a project save.
#include "core/store/repo_money_maps.h"
#include "core/store/project_group.h"

#include "core/timeutil.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace money;

namespace {

// Every column of `clients` that a caller may change (the id never changes).
const std::array<const char*, 15> CLIENT_UPDATABLE = {
    "display_name", "company_name", "responsible_person_name", "phone", "email",
    "requisites_text", "legal_block_text", "authorized_signer_name", "authorized_signer_position",
    "contract_number", "contract_date_text", "notes", "project_folder_path", "created_at", "updated_at",
};

// Every column of `projects` that a caller may change.
const std::array<const char*, 12> PROJECT_UPDATABLE = {
    "project_number", "client_id", "title", "created_date", "work_status", "client_paid",
    "currency", "total_amount", "notes", "project_folder_path", "created_at", "updated_at",
};

// Engagement arguments that update_project also takes by name.
const std::array<const char*, 6> ENGAGEMENT_ARGUMENTS = {
    "actor_rows", "voice_actor_id", "voice_actor_name_snapshot", "actor_fee", "fee_currency", "paid_to_actor",
};

template <size_t N>
const char* whitelisted(const std::array<const char*, N>& list, const QString& name)
{
    for (const char* column : list) {
        if (name == QLatin1String(column))
            return column;
    }
    return nullptr;
}

// A value a column may take: null, text, a boolean or a finite number that
// fits 64 bits. Anything else (a list, a map, a date...) would reach the
// database as some text of its own, so it is refused with the field's name.
void check_plain_value(const char* table, const QString& name, const QVariant& v)
{
    bool fits = true;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        break;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        fits = v.toULongLong() <= static_cast<quint64>(std::numeric_limits<qint64>::max());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        fits = std::isfinite(v.toDouble());
        break;
    default:
        fits = false;
        break;
    }
    if (!fits)
        throw KelvoError(QStringLiteral("Invalid value for %1 field %2: %3")
                             .arg(QLatin1String(table), name,
                                  v.metaType().name() ? QLatin1String(v.metaType().name()) : QLatin1String("?")),
                         ErrorKind::Refused);
}

// A number given as a field value (a number or numeric text); nullopt otherwise.
std::optional<double> number_of(const QVariant& v)
{
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    if (!ok || v.typeId() == QMetaType::Bool)
        return std::nullopt;
    return d;
}

// Checks the money and numbering columns of a project change.
void check_project_value(const QString& name, const QVariant& v)
{
    check_plain_value("project", name, v);
    if (name == QLatin1String("total_amount")) {
        const std::optional<double> amount = number_of(v);
        if (!amount)
            throw KelvoError(QStringLiteral("Invalid value for project field total_amount: %1").arg(v.toString()), ErrorKind::Refused);
        check_amount("total_amount", *amount);
    } else if (name == QLatin1String("project_number")) {
        // Numbering continues from the largest number, so it must stay a
        // positive whole number that the next one can follow.
        const std::optional<double> number = number_of(v);
        if (!number || *number != std::trunc(*number) || *number < 1 || *number > std::numeric_limits<int>::max())
            throw KelvoError(QStringLiteral("Invalid value for project field project_number: %1").arg(v.toString()), ErrorKind::Refused);
    }
}

// All-or-nothing for a few statements, also when the caller has a
// transaction of its own open.
// The settings keyed by a client's id (its document templates and the like)
// all begin with this prefix.
QString client_settings_prefix(qint64 client_id) { return QStringLiteral("client_%1_").arg(client_id); }

void delete_client_settings(Connection& conn, qint64 client_id)
{
    exec_sql(conn, "DELETE FROM app_settings WHERE substr(key, 1, length(?1)) = ?1", {client_settings_prefix(client_id)});
}

// The client's name as projects show it: company, else display name, else empty.
const char* const CLIENT_NAME_SQL =
    "COALESCE(NULLIF(c.company_name, ''), NULLIF(c.display_name, ''), '')";

// An engagement's actor name: the actor's current name while the row points to
// an actor (deleted or not), else the snapshot.
const char* const ACTOR_NAME_SQL = "COALESCE(va.display_name, pva.voice_actor_name_snapshot, '')";

QVariant optional_text(const std::optional<QString>& v)
{
    return v ? QVariant(v->isNull() ? QString("") : *v) : QVariant();
}

QString not_null(const QString& s) { return s.isNull() ? QString("") : s; }

// ---- engagement summaries of listed projects

struct EngagementSummary {
    QString names;
    qint64 count = 0;
    qint64 fee_cents = 0;
    double max_paid = 0.0;
    bool max_paid_is_real = false;
};

// Above this many listed projects every engagement is read in one pass;
// below it only the engagements of the listed projects are looked up.
constexpr int FULL_SCAN_THRESHOLD = 4000;

// Names by record id, from `sql` giving (id, name) rows: every record of a
// listing that shows one of them shares its string.
QHash<qint64, QString> names_by_id(Connection& conn, const QString& sql)
{
    QHash<qint64, QString> names;
    ListingStatement st(conn, sql);
    while (st.step())
        names.insert(st.integer(0), st.text(1));
    return names;
}

// Where each listed project stands in the list, by project id: a table
// indexed by id while the ids are dense (the whole list), else a hash.
class ListPositions {
public:
    explicit ListPositions(const QVector<qint64>& ids)
    {
        qint64 max_id = -1;
        bool non_negative = true;
        for (qint64 id : ids) {
            max_id = std::max(max_id, id);
            non_negative = non_negative && id >= 0;
        }
        dense_ = non_negative && max_id < 4 * qint64(ids.size()) + 1024;
        if (dense_) {
            table_.assign(size_t(max_id + 1), -1);
            for (int i = 0; i < ids.size(); ++i)
                table_[size_t(ids[i])] = i;
        } else {
            hash_.reserve(ids.size());
            for (int i = 0; i < ids.size(); ++i)
                hash_.insert(ids[i], i);
        }
    }
    int of(qint64 id) const
    {
        if (dense_)
            return id >= 0 && id < qint64(table_.size()) ? table_[size_t(id)] : -1;
        const auto it = hash_.constFind(id);
        return it == hash_.constEnd() ? -1 : it.value();
    }

private:
    bool dense_ = false;
    std::vector<int> table_;
    QHash<qint64, int> hash_;
};

// Summaries of the engagements of `rows`, aligned with them; `id_column` is the
// project id's position in the rows.
QVector<EngagementSummary> summarize_engagements(Connection& conn, const Rows& rows, int id_column)
{
    QVector<EngagementSummary> out(rows.size());
    if (rows.isEmpty())
        return out;
    QVector<qint64> ids;
    ids.reserve(rows.size());
    for (const Row& row : rows)
        ids.append(row.values()[id_column].toLongLong());
    const ListPositions position(ids);
    const bool scoped = rows.size() <= FULL_SCAN_THRESHOLD;

    // A few listed projects look their actors up by the join. The whole list
    // reads the actors' names once instead: every engagement of an actor
    // then shares its name, and no engagement looks its actor up.
    QHash<qint64, QString> actor_names;
    QString sql;
    QVector<QVariant> binds;
    if (scoped) {
        sql = QStringLiteral("SELECT pva.project_id, %1, COALESCE(pva.fee, 0), COALESCE(pva.paid_to_actor, 0), NULL "
                             "FROM project_voice_actors pva LEFT JOIN voice_actors va ON va.id = pva.voice_actor_id "
                             "WHERE pva.project_id IN (SELECT value FROM json_each(?)) ORDER BY pva.project_id, pva.id")
                  .arg(QLatin1String(ACTOR_NAME_SQL));
        binds.append(ids_json(ids));
    } else {
        actor_names = names_by_id(conn, QStringLiteral("SELECT id, display_name FROM voice_actors "
                                                       "WHERE display_name IS NOT NULL"));
        // Names join in the order of the engagements' ids; a whole-table
        // read goes in storage order, which is that order.
        sql = QStringLiteral("SELECT pva.project_id, COALESCE(pva.voice_actor_name_snapshot, ''), COALESCE(pva.fee, 0), "
                             "COALESCE(pva.paid_to_actor, 0), pva.voice_actor_id FROM project_voice_actors pva "
                             "ORDER BY pva.id");
    }
    ListingStatement st(conn, sql, binds);
    while (st.step()) {
        const int at = position.of(st.integer(0));
        if (at < 0)
            continue;
        EngagementSummary& s = out[at];
        const auto known =
            st.type(4) == SQLITE_NULL ? actor_names.constEnd() : actor_names.constFind(st.integer(4));
        const QString name = known != actor_names.constEnd() ? known.value() : st.text(1);
        if (s.count == 0) {
            s.names = name;
        } else {
            s.names += QLatin1String(", ");
            s.names += name;
        }
        s.fee_cents = add_cents(s.fee_cents, to_cents(st.real(2)));
        const double paid_value = st.real(3);
        if (s.count == 0 || paid_value > s.max_paid) {
            s.max_paid = paid_value;
            s.max_paid_is_real = st.type(3) == SQLITE_FLOAT;
        }
        ++s.count;
    }
    return out;
}

QVariant paid_mark_value(const EngagementSummary& s)
{
    if (s.max_paid_is_real)
        return s.max_paid;
    return static_cast<qint64>(s.max_paid);
}

// Fills voice_actor_name, actor_count, actor_fee and paid_to_actor of project
// rows (fields reserved by the query, so setting them copies nothing).
void add_engagement_fields(Connection& conn, Rows& rows)
{
    if (rows.isEmpty())
        return;
    static const QString name_key = QStringLiteral("voice_actor_name");
    static const QString count_key = QStringLiteral("actor_count");
    static const QString fee_key = QStringLiteral("actor_fee");
    static const QString paid_key = QStringLiteral("paid_to_actor");
    const int id_col = rows.first().columns()->index_of("id");
    const QVector<EngagementSummary> summaries = summarize_engagements(conn, rows, id_col);
    for (int i = 0; i < rows.size(); ++i) {
        const EngagementSummary& s = summaries[i];
        Row& row = rows[i];
        row.set(name_key, s.names.isNull() ? QString("") : s.names);
        row.set(count_key, s.count);
        row.set(fee_key, from_cents(s.fee_cents));
        row.set(paid_key, paid_mark_value(s));
    }
}

const QStringList PROJECT_SUMMARY_FIELDS = {"voice_actor_name", "actor_count", "actor_fee", "paid_to_actor"};

// ---- engagement writes

struct EngagementValues {
    QVariant voice_actor_id; // null: a blank row, skipped
    QString name_snapshot;
    double fee = 0.0;
    QString fee_currency;
    QVariant paid; // the paid mark: the fee it pays, or 0
};

EngagementValues engagement_from(const ActorRow& row)
{
    check_amount("fee", row.fee);
    EngagementValues e;
    if (row.voice_actor_id)
        e.voice_actor_id = *row.voice_actor_id;
    e.name_snapshot = not_null(row.voice_actor_name_snapshot.trimmed());
    e.fee = row.fee;
    e.fee_currency = row.fee_currency.isEmpty() ? QStringLiteral("UAH") : row.fee_currency.toUpper();
    // A paid row keeps its mark in the form marking gives it: the fee itself,
    // hundredths and all (so a paid 0.50 stays paid through a save); only the
    // sign of the mark that comes in counts. A fee of 0 stays unpaid.
    e.paid = row.paid_to_actor > 0 && row.fee > 0 ? QVariant(row.fee) : QVariant(qint64(0));
    return e;
}

void insert_engagements(Connection& conn, qint64 project_id, const QVector<ActorRow>& rows, const QString& stamp)
{
    for (const ActorRow& row : rows) {
        if (!row.voice_actor_id)
            continue;
        const EngagementValues e = engagement_from(row);
        exec_sql(conn,
                 "INSERT INTO project_voice_actors (project_id, voice_actor_id, voice_actor_name_snapshot, fee, "
                 "fee_currency, paid_to_actor, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 {project_id, e.voice_actor_id, e.name_snapshot, e.fee, e.fee_currency, e.paid, stamp, stamp});
    }
}

// Puts `rows` in place of the project's engagements. A save that brings the
// engagements as they are (the panel saves the whole project on each edit)
// leaves the rows alone, so their ids stay and the journal records nothing.
void replace_engagements(Connection& conn, qint64 project_id, const QVector<ActorRow>& rows, const QString& stamp)
{
    QVector<EngagementValues> wanted;
    for (const ActorRow& row : rows)
        if (row.voice_actor_id)
            wanted.append(engagement_from(row));
    ListingStatement st(conn,
                        "SELECT voice_actor_id, voice_actor_name_snapshot, fee, fee_currency, paid_to_actor "
                        "FROM project_voice_actors WHERE project_id = ? ORDER BY id",
                        {project_id});
    int i = 0;
    bool same = true;
    while (same && st.step()) {
        if (i >= wanted.size()) {
            same = false;
            break;
        }
        const EngagementValues& e = wanted[i++];
        same = st.type(0) == SQLITE_INTEGER && st.integer(0) == e.voice_actor_id.toLongLong()
            && st.text(1) == e.name_snapshot && st.real(2) == e.fee && st.text(3) == e.fee_currency
            && st.real(4) == e.paid.toDouble();
    }
    if (same && i == wanted.size())
        return;
    exec_sql(conn, "DELETE FROM project_voice_actors WHERE project_id = ?", {project_id});
    insert_engagements(conn, project_id, rows, stamp);
}

// An actor id given as a field value: null, empty text or blank is "no actor".
std::optional<qint64> actor_id_from(const QVariant& v)
{
    if (is_blank(v))
        return std::nullopt;
    bool ok = false;
    const qint64 id = v.toLongLong(&ok);
    if (!ok)
        throw KelvoError(QStringLiteral("Invalid voice_actor_id: %1").arg(v.toString()), ErrorKind::Refused);
    return id;
}

QVector<ActorRow> actor_rows_from(const QVariant& v)
{
    QVector<ActorRow> rows;
    for (const QVariant& item : v.toList()) {
        const QVariantMap m = item.toMap();
        ActorRow r;
        r.voice_actor_id = actor_id_from(m.value("voice_actor_id"));
        r.voice_actor_name_snapshot = m.value("voice_actor_name_snapshot").toString();
        r.fee = m.value("fee").toDouble();
        r.fee_currency = m.value("fee_currency").toString();
        r.paid_to_actor = m.value("paid_to_actor").toDouble();
        rows.append(r);
    }
    return rows;
}

} // namespace

// ------------------------------------------------------------ clients

qint64 Repo::create_client(const NewClient& args)
{
    JournalAction action(conn, "create_client");
    const QString now = now_iso();
    QString display_name = not_null(args.display_name);
    std::optional<QString> company_name = args.company_name;
    if (display_name.trimmed().isEmpty())
        display_name = company_name ? not_null(*company_name) : QString("");
    if (!company_name || company_name->trimmed().isEmpty())
        company_name = display_name;
    exec_sql(conn,
             "INSERT INTO clients (display_name, company_name, responsible_person_name, phone, email, "
             "requisites_text, legal_block_text, authorized_signer_name, authorized_signer_position, "
             "contract_number, contract_date_text, notes, created_at, updated_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {display_name, optional_text(company_name), optional_text(args.responsible_person_name),
              optional_text(args.phone), optional_text(args.email), not_null(args.requisites_text),
              not_null(args.legal_block_text), not_null(args.authorized_signer_name),
              not_null(args.authorized_signer_position), optional_text(args.contract_number),
              optional_text(args.contract_date_text), optional_text(args.notes), now, now});
    const qint64 id = last_insert_id(conn);
    // Ids are reused once the newest client is deleted: a new client starts
    // from the defaults, never from settings an earlier client left under its
    // id (files written before deleting a client removed them).
    delete_client_settings(conn, id);
    action.commit();
    return id;
}

void Repo::update_client(qint64 client_id, const QVariantMap& fields)
{
    if (fields.isEmpty())
        return;
    QString sql = QStringLiteral("UPDATE clients SET ");
    QVector<QVariant> binds;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const char* column = whitelisted(CLIENT_UPDATABLE, it.key());
        if (!column)
            throw KelvoError(QStringLiteral("Unknown client field: %1").arg(it.key()), ErrorKind::Refused);
        if (it.key() == QLatin1String("updated_at"))
            continue; // always the time of this change
        check_plain_value("client", it.key(), it.value());
        sql += QLatin1String(column) + QLatin1String(" = ?, ");
        binds.append(it.value());
    }
    sql += QLatin1String("updated_at = ? WHERE id = ?");
    binds.append(now_iso());
    binds.append(client_id);
    JournalAction action(conn, "update_client");
    exec_sql(conn, sql, binds);
    action.commit();
}

Row Repo::get_client(qint64 client_id)
{
    const Rows rows = query_rows(conn, "SELECT * FROM clients WHERE id = ?", {client_id});
    if (rows.isEmpty())
        throw KelvoError(QStringLiteral("Client not found: %1").arg(client_id), ErrorKind::NotFound);
    return rows.first();
}

void Repo::delete_client(qint64 client_id)
{
    // Its settings (document templates and the like) go with it.
    JournalAction action(conn, "delete_client");
    exec_sql(conn, "DELETE FROM clients WHERE id = ?", {client_id});
    delete_client_settings(conn, client_id);
    action.commit();
}

Rows Repo::list_clients(const QString& search, bool debtors_only)
{
    const QString term = search.trimmed();
    QString sql = QStringLiteral("SELECT * FROM clients");
    QVector<QVariant> binds;
    if (!term.isEmpty()) {
        sql += QLatin1String(" WHERE display_name LIKE ?1 OR company_name LIKE ?1 OR responsible_person_name LIKE ?1 "
                             "OR email LIKE ?1 OR phone LIKE ?1");
        binds.append(QLatin1Char('%') + term + QLatin1Char('%'));
    }
    Rows rows = query_rows(conn, sql, binds,
                           {"balance_map", "debt_map", "balance", "debt", "balance_display", "debt_display"});
    if (rows.isEmpty())
        return rows;
    // By company name (display name when there is none), Ukrainian order without regard to case.
    sort_rows_ukr(rows, [](const Row& r) {
        const QVariant company = r.value(QStringLiteral("company_name"));
        return company.isNull() ? r.text(QStringLiteral("display_name")) : company.toString();
    });

    const RowColumnsPtr columns = rows.first().columns();
    const int id_col = columns->index_of("id");
    QHash<qint64, OwnerSums> sums;
    if (term.isEmpty()) {
        sums = client_sums(conn);
    } else {
        QVector<qint64> ids;
        ids.reserve(rows.size());
        for (const Row& r : rows)
            ids.append(r.values()[id_col].toLongLong());
        sums = client_sums_in(conn, ids);
    }

    static const QString balance_map_key = QStringLiteral("balance_map");
    static const QString debt_map_key = QStringLiteral("debt_map");
    static const QString balance_key = QStringLiteral("balance");
    static const QString debt_key = QStringLiteral("debt");
    static const QString balance_display_key = QStringLiteral("balance_display");
    static const QString debt_display_key = QStringLiteral("debt_display");
    Rows out;
    out.reserve(rows.size());
    for (Row& row : rows) {
        const OwnerSums s = sums.value(row.values()[id_col].toLongLong());
        const CentsMap balance = balance_of(s);
        const CentsMap debt = debt_of(s.unpaid, balance);
        if (debtors_only && !has_debt(debt))
            continue;
        row.set(balance_map_key, to_variant(balance));
        row.set(debt_map_key, to_variant(debt));
        row.set(balance_key, from_cents(total_of(balance)));
        row.set(debt_key, from_cents(total_of(debt)));
        row.set(balance_display_key, format_currency_map(to_amounts(balance)));
        row.set(debt_display_key, format_currency_map(to_amounts(debt)));
        out.append(std::move(row));
    }
    return out;
}

Rows Repo::list_client_projects(qint64 client_id)
{
    Rows rows = query_rows(conn,
                           QStringLiteral("SELECT p.id, p.project_number, p.created_date, p.title, p.work_status, "
                                          "p.client_paid, p.currency, p.total_amount, "
                                          "COALESCE(p.project_folder_path, '') AS project_folder_path "
                                          "FROM projects p WHERE p.client_id = ? ORDER BY %1, p.created_date DESC, p.id DESC")
                               .arg(QLatin1String(STATUS_GROUP_SQL)),
                           {client_id}, {"actor_names", "payment_possible"});
    if (rows.isEmpty())
        return rows;
    static const QString names_key = QStringLiteral("actor_names");
    static const QString possible_key = QStringLiteral("payment_possible");
    const RowColumnsPtr columns = rows.first().columns();
    const int paid_col = columns->index_of("client_paid");
    const int currency_col = columns->index_of("currency");
    const int amount_col = columns->index_of("total_amount");
    const CentsMap balance = balance_of(client_sums_of(conn, client_id)); // once for the whole list
    const QVector<EngagementSummary> summaries = summarize_engagements(conn, rows, columns->index_of("id"));
    for (int i = 0; i < rows.size(); ++i) {
        Row& row = rows[i];
        const QVector<QVariant>& values = row.values();
        bool possible = values[paid_col].toDouble() == 1.0;
        if (!possible) {
            const QString currency = values[currency_col].isNull() ? QStringLiteral("UAH") : values[currency_col].toString();
            possible = balance.value(currency, 0) >= to_cents(values[amount_col].toDouble());
        }
        row.set(names_key, summaries[i].names.isNull() ? QString("") : summaries[i].names);
        row.set(possible_key, qint64(possible ? 1 : 0));
    }
    return rows;
}

// ------------------------------------------------------------ projects

int Repo::get_next_project_number() { return ::get_next_project_number(conn); }

qint64 Repo::create_project(const NewProject& args)
{
    check_amount("total_amount", args.total_amount);
    JournalAction action(conn, "create_project");
    const QString now = now_iso();
    const int number = ::get_next_project_number(conn);
    exec_sql(conn,
             "INSERT INTO projects (project_number, client_id, title, created_date, work_status, client_paid, "
             "currency, total_amount, notes, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {number, args.client_id, not_null(args.title), not_null(args.created_date), not_null(args.work_status),
              args.client_paid, not_null(args.currency), args.total_amount, optional_text(args.notes), now, now});
    const qint64 project_id = last_insert_id(conn);

    QVector<ActorRow> engagements;
    if (args.actor_rows) {
        engagements = *args.actor_rows;
    } else if (args.voice_actor_id) {
        ActorRow single;
        single.voice_actor_id = args.voice_actor_id;
        single.voice_actor_name_snapshot = args.voice_actor_name_snapshot;
        single.fee = args.actor_fee;
        single.fee_currency = QStringLiteral("UAH");
        single.paid_to_actor = 0;
        engagements.append(single);
    }
    insert_engagements(conn, project_id, engagements, now);
    action.commit();
    return project_id;
}

void Repo::update_project(qint64 project_id, const ProjectUpdate& update)
{
    // Engagement arguments may come as members or, by name, among the fields.
    std::optional<QVector<ActorRow>> actor_rows = update.actor_rows;
    std::optional<std::optional<qint64>> voice_actor_id = update.voice_actor_id;
    std::optional<QString> name_snapshot = update.voice_actor_name_snapshot;
    std::optional<double> actor_fee = update.actor_fee;
    std::optional<QString> fee_currency = update.fee_currency;
    std::optional<double> paid_to_actor = update.paid_to_actor;

    QString sql = QStringLiteral("UPDATE projects SET ");
    QVector<QVariant> binds;
    for (auto it = update.fields.begin(); it != update.fields.end(); ++it) {
        const QString& name = it.key();
        if (const char* column = whitelisted(PROJECT_UPDATABLE, name)) {
            if (name == QLatin1String("updated_at"))
                continue; // always the time of this change
            check_project_value(name, it.value());
            sql += QLatin1String(column) + QLatin1String(" = ?, ");
            binds.append(it.value());
            continue;
        }
        if (!whitelisted(ENGAGEMENT_ARGUMENTS, name))
            throw KelvoError(QStringLiteral("Unknown project field: %1").arg(name), ErrorKind::Refused);
        const QVariant& v = it.value();
        if (name == QLatin1String("actor_rows")) {
            if (!actor_rows)
                actor_rows = actor_rows_from(v);
        } else if (name == QLatin1String("voice_actor_id")) {
            if (!voice_actor_id)
                voice_actor_id = actor_id_from(v);
        } else if (name == QLatin1String("voice_actor_name_snapshot")) {
            if (!name_snapshot)
                name_snapshot = v.toString();
        } else if (name == QLatin1String("actor_fee")) {
            if (!actor_fee)
                actor_fee = v.toDouble();
        } else if (name == QLatin1String("fee_currency")) {
            if (!fee_currency)
                fee_currency = v.toString();
        } else if (name == QLatin1String("paid_to_actor")) {
            if (!paid_to_actor)
                paid_to_actor = v.toDouble();
        }
    }
    const bool has_columns = !binds.isEmpty() || update.fields.contains(QStringLiteral("updated_at"));
    const bool single_engagement = voice_actor_id || name_snapshot || actor_fee || fee_currency || paid_to_actor;
    if (!has_columns && !actor_rows && !single_engagement)
        return;

    JournalAction action(conn, "update_project");
    const QString now = now_iso();
    if (has_columns) {
        sql += QLatin1String("updated_at = ? WHERE id = ?");
        binds.append(now);
        binds.append(project_id);
        exec_sql(conn, sql, binds);
    }
    if (actor_rows) {
        replace_engagements(conn, project_id, *actor_rows, now);
    } else if (single_engagement) {
        QVector<ActorRow> rows;
        if (voice_actor_id && *voice_actor_id) {
            ActorRow single;
            single.voice_actor_id = *voice_actor_id;
            single.voice_actor_name_snapshot = name_snapshot.value_or(QString());
            single.fee = actor_fee.value_or(0.0);
            single.fee_currency = fee_currency.value_or(QString());
            single.paid_to_actor = paid_to_actor.value_or(0.0);
            rows.append(single);
        }
        replace_engagements(conn, project_id, rows, now);
    }
    action.commit();
}

void Repo::delete_project(qint64 project_id)
{
    JournalAction action(conn, "delete_project");
    exec_sql(conn, "DELETE FROM projects WHERE id = ?", {project_id});
    action.commit();
}

std::optional<Row> Repo::get_project(qint64 project_id)
{
    QStringList extra = PROJECT_SUMMARY_FIELDS;
    extra.append("actor_rows");
    Rows rows = query_rows(conn,
                           QStringLiteral("SELECT p.*, %1 AS client_name FROM projects p "
                                          "LEFT JOIN clients c ON c.id = p.client_id WHERE p.id = ?")
                               .arg(QLatin1String(CLIENT_NAME_SQL)),
                           {project_id}, extra);
    if (rows.isEmpty())
        return std::nullopt;
    add_engagement_fields(conn, rows);
    Row row = rows.first();
    QVariantList actor_rows;
    for (const Row& r : get_project_actor_rows(project_id))
        actor_rows.append(r.to_map());
    row.set("actor_rows", actor_rows);
    return row;
}

Rows Repo::get_project_actor_rows(qint64 project_id)
{
    return query_rows(conn,
                      QStringLiteral("SELECT pva.*, %1 AS voice_actor_name FROM project_voice_actors pva "
                                     "LEFT JOIN voice_actors va ON va.id = pva.voice_actor_id "
                                     "WHERE pva.project_id = ? ORDER BY pva.id")
                          .arg(QLatin1String(ACTOR_NAME_SQL)),
                      {project_id});
}

namespace {
// The statement of the projects list: `columns` of `p` (and client_name when
// the clients are joined), filtered and in the list's order; `binds` gets the
// search term. A search looks at the clients' names, and the first screenful
// is read along the list's index in one statement: both join the clients.
// The whole list takes the names from one read of the clients instead, so
// that the projects of one client share its name.
QString project_list_sql(const ListProjectsOptions& options, QLatin1String columns, bool join_clients,
                         QVector<QVariant>& binds)
{
    const QString term = options.search.trimmed();
    QString sql = join_clients ? QStringLiteral("SELECT %1, %2 AS client_name FROM projects p "
                                                "LEFT JOIN clients c ON c.id = p.client_id WHERE 1 = 1")
                                     .arg(columns, QLatin1String(CLIENT_NAME_SQL))
                               : QStringLiteral("SELECT %1 FROM projects p WHERE 1 = 1").arg(columns);
    if (!term.isEmpty()) {
        sql += QLatin1String(" AND (CAST(p.project_number AS TEXT) LIKE ?1 OR p.title LIKE ?1 "
                             "OR p.created_date LIKE ?1 OR c.display_name LIKE ?1 OR c.company_name LIKE ?1)");
        binds.append(QLatin1Char('%') + term + QLatin1Char('%'));
    }
    if (!options.show_all)
        sql += QLatin1String(" AND (p.work_status = 'IN_PROGRESS' OR (p.work_status = 'COMPLETED' AND p.client_paid = 0))");
    if (options.show_debtors_only)
        sql += QLatin1String(" AND p.client_paid = 0");
    sql += QStringLiteral(" ORDER BY %1, p.created_date DESC, p.project_number DESC").arg(QLatin1String(STATUS_GROUP_SQL));
    if (options.limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(options.limit);
    return sql;
}

bool lists_join_clients(const ListProjectsOptions& options)
{
    return !options.search.trimmed().isEmpty() || options.limit > 0;
}

// Every client's name as projects show it.
QHash<qint64, QString> client_names(Connection& conn)
{
    return names_by_id(conn, QStringLiteral("SELECT c.id, %1 FROM clients c").arg(QLatin1String(CLIENT_NAME_SQL)));
}
} // namespace

Rows Repo::list_projects(const ListProjectsOptions& options)
{
    const bool join_clients = lists_join_clients(options);
    QVector<QVariant> binds;
    const QString sql = project_list_sql(options, QLatin1String("p.*"), join_clients, binds);
    QStringList extra;
    if (!join_clients)
        extra.append(QStringLiteral("client_name"));
    extra.append(PROJECT_SUMMARY_FIELDS);
    Rows rows = query_rows(conn, sql, binds, extra);
    if (!join_clients && !rows.isEmpty()) {
        const QHash<qint64, QString> names = client_names(conn);
        const int client_col = rows.first().columns()->index_of(QStringLiteral("client_id"));
        static const QString name_key = QStringLiteral("client_name");
        const QString none = QStringLiteral("");
        for (Row& row : rows) {
            const QVariant id = row.values()[client_col];
            row.set(name_key, id.isNull() ? none : names.value(id.toLongLong(), none));
        }
    }
    add_engagement_fields(conn, rows);
    return rows;
}

std::vector<ListedProject> Repo::list_project_lines(const ListProjectsOptions& options)
{
    enum Column { ID, NUMBER, DATE, TITLE, CLIENT, STATUS, PAID, CURRENCY, AMOUNT, CLIENT_NAME };
    const bool join_clients = lists_join_clients(options);
    QVector<QVariant> binds;
    const QString sql = project_list_sql(
        options,
        QLatin1String("p.id, p.project_number, p.created_date, p.title, p.client_id, p.work_status, p.client_paid, "
                      "p.currency, p.total_amount"),
        join_clients, binds);
    QHash<qint64, QString> names;
    if (!join_clients)
        names = client_names(conn);
    const QString none = QStringLiteral("");

    // Dates, statuses and currencies repeat down the list: each shares the
    // string of the one above when it is the same.
    TextAbove date, status, currency;
    std::vector<ListedProject> lines;
    ListingStatement st(conn, sql, binds);
    while (st.step()) {
        ListedProject& line = lines.emplace_back();
        line.id = st.integer(ID);
        line.project_number = st.value(NUMBER);
        line.created_date = st.text(DATE, date);
        line.title = st.text(TITLE);
        if (st.type(CLIENT) != SQLITE_NULL) {
            const qint64 client = st.integer(CLIENT);
            line.client_id = client;
            if (join_clients) {
                auto known = names.constFind(client);
                if (known == names.constEnd())
                    known = names.insert(client, st.text(CLIENT_NAME));
                line.client_name = known.value();
            } else {
                line.client_name = names.value(client, none);
            }
        } else {
            line.client_name = join_clients ? st.text(CLIENT_NAME) : none;
        }
        line.work_status = st.text(STATUS, status);
        line.client_paid = st.value(PAID);
        line.currency = st.type(CURRENCY) == SQLITE_NULL ? QString() : st.text(CURRENCY, currency);
        line.total_amount = st.value(AMOUNT);
    }
    return lines;
}

Rows Repo::list_projects_for_ids(const QVector<std::optional<qint64>>& project_ids, std::optional<qint64> client_id)
{
    QVector<qint64> ids;
    for (const auto& id : project_ids) {
        if (id)
            ids.append(*id);
    }
    if (ids.isEmpty())
        return {};
    QString sql = QStringLiteral("SELECT id, project_number, created_date, title, work_status, client_paid, currency, "
                                 "total_amount FROM projects WHERE id IN (SELECT value FROM json_each(?))");
    QVector<QVariant> binds{ids_json(ids)};
    if (client_id) {
        sql += QLatin1String(" AND client_id = ?");
        binds.append(*client_id);
    }
    sql += QLatin1String(" ORDER BY created_date ASC, project_number ASC");
    return query_rows(conn, sql, binds);
}

QString Repo::get_project_folder_path(qint64 project_id)
{
    const QVariant v = query_value(conn, "SELECT project_folder_path FROM projects WHERE id = ?", {project_id});
    return v.isNull() ? QString("") : v.toString();
}

void Repo::set_project_folder_path(qint64 project_id, const QString& folder_path)
{
    JournalAction action(conn, "set_project_folder_path");
    exec_sql(conn, "UPDATE projects SET project_folder_path = ?, updated_at = ? WHERE id = ?",
             {not_null(folder_path), now_iso(), project_id});
    action.commit();
}

void Repo::set_project_work_status(qint64 project_id, const QString& work_status)
{
    QString status = work_status.trimmed().toUpper();
    if (status != QLatin1String("IN_PROGRESS") && status != QLatin1String("COMPLETED"))
        status = QStringLiteral("IN_PROGRESS");
    ProjectUpdate update;
    update.fields.insert(QStringLiteral("work_status"), status);
    JournalAction action(conn, "set_project_work_status");
    update_project(project_id, update);
    action.commit();
}

Rows Repo::list_unpaid_project_sums()
{
    // One pass over the table: "+client_id" keeps SQLite from walking the
    // client index and looking up every project from there.
    return query_rows(conn,
                      "SELECT client_id, currency, SUM(total_amount) AS total_amount FROM projects "
                      "WHERE client_paid IS NULL OR NOT (client_paid > 0) GROUP BY +client_id, currency");
}

int Repo::count_debtor_clients()
{
    int count = 0;
    const QHash<qint64, OwnerSums> all = client_sums(conn);
    for (const OwnerSums& s : all) {
        if (has_debt(debt_of(s))) // debts are never negative: the same as a total above 0
            ++count;
    }
    return count;
}
