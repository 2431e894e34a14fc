// bench-store DIR [--runs N] [--cache-mb M] [--only NAME]
//
// Times the store's big listings on the database under DIR/data (made by
// seed-studio) against their floor: the fewest hand-written SQL statements
// that read the same rows and compute the same aggregates, every value of
// every row stepped through with the sqlite3 API. One line per listing:
//
//   op=<name> rows=<n> ms=<median> floor_ms=<median> ratio=<ms / floor_ms>
//
// Both sides run on the same connection (and so the same page cache); each is
// run once to warm up, then N times (default 7), alternating, and the median
// is reported. The connection is opened as the program opens it; --cache-mb
// gives it a page cache of M MiB instead of SQLite's default 2 MiB, to see
// what a larger cache would change. --only runs one listing (for profiling).
//
// Then what the journal costs, each on copies of the database in a temporary
// folder (DIR itself is never written):
//
//   op=write_burst_journal writes=<n> actions=<n> ms=<median> plain_ms=<median> ratio=<ms / plain_ms>
//     a studio day's 1,000 writes through Repo, recorded (as that many
//     journal actions), against the same writes under a JournalPause; every
//     run starts from a fresh copy of the file, the two sides alternate, N
//     runs each after one of each to warm up. A commit waits for the disk:
//     use 15 runs or more for a steady median.
//   op=journal_year_size writes=<n> actions=<n> changes=<n> journal_bytes=<n> db_bytes=<n> share=<journal / db>
//     a busy year's edits through Repo on the studio with its journal
//     emptied; journal_bytes are the pages of the two journal tables and
//     their indexes (dbstat), db_bytes the whole file.

#include "core/store/db.h"
#include "core/paths.h"
#include "core/store/debts.h"
#include "core/store/repository.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ------------------------------------------------------------ floor SQL

// Status group of a project row `p`, the first key of every project list.
#define STATUS_GROUP \
    "CASE WHEN p.work_status = 'IN_PROGRESS' AND p.client_paid = 0 THEN 0 " \
    "WHEN p.work_status = 'IN_PROGRESS' AND p.client_paid = 1 THEN 1 " \
    "WHEN p.work_status = 'COMPLETED' AND p.client_paid = 0 THEN 2 ELSE 3 END"

// Clients in list order.
const char* const CLIENTS_IN_ORDER =
    "SELECT * FROM clients ORDER BY COALESCE(company_name, display_name, '') COLLATE UKR, id";

// Per client and currency: the payments P, and the prices of the paid (A) and
// unpaid (U) projects; balance and debt per currency are P - A and
// max(0, U - P + A), a subtraction per key. A whole-table sum reads the table
// in storage order (NOT INDEXED): walking the client index instead costs a
// random row lookup per row.
const char* const CLIENT_PAYMENT_SUMS =
    "SELECT client_id, currency, SUM(amount) FROM client_payments NOT INDEXED GROUP BY client_id, currency";
const char* const CLIENT_PROJECT_SUMS =
    "SELECT client_id, COALESCE(currency, 'UAH'), "
    "  SUM(CASE WHEN client_paid = 1 THEN total_amount ELSE 0 END), "
    "  SUM(CASE WHEN client_paid = 1 THEN 0 ELSE total_amount END) "
    "FROM projects NOT INDEXED GROUP BY client_id, COALESCE(currency, 'UAH')";

// Every project with its client's name, in list order; and every engagement
// with its actor's name, fee and paid mark (in storage order: reading the raw
// rows is cheaper than SQLite's group_concat, so joining the names, counting
// and summing are left to the listing).
const char* const PROJECTS_IN_ORDER =
    "SELECT p.*, COALESCE(NULLIF(c.company_name, ''), NULLIF(c.display_name, ''), '') AS client_name "
    "FROM projects p LEFT JOIN clients c ON c.id = p.client_id "
    "ORDER BY " STATUS_GROUP ", p.created_date DESC, p.project_number DESC";
const char* const ENGAGEMENT_ROWS =
    "SELECT pva.project_id, COALESCE(va.display_name, pva.voice_actor_name_snapshot, ''), "
    "  COALESCE(pva.fee, 0), COALESCE(pva.paid_to_actor, 0) "
    "FROM project_voice_actors pva LEFT JOIN voice_actors va ON va.id = pva.voice_actor_id";

// One client's balance per currency (?1 = client). "+client_paid" keeps SQLite
// from walking the client_paid index (nearly every project is paid) instead
// of the client's own projects.
#define CLIENT_BALANCE_CTE \
    "WITH bal AS (SELECT currency, SUM(v) AS b FROM (" \
    "  SELECT currency, amount AS v FROM client_payments WHERE client_id = ?1 " \
    "  UNION ALL SELECT COALESCE(currency, 'UAH'), -total_amount FROM projects " \
    "  WHERE client_id = ?1 AND +client_paid = 1) GROUP BY currency) "

#define CLIENT_PROJECT_COLUMNS \
    "p.id, p.project_number, p.created_date, p.title, p.work_status, p.client_paid, p.currency, " \
    "p.total_amount, COALESCE(p.project_folder_path, '') AS project_folder_path, " \
    "CASE WHEN p.client_paid = 1 OR COALESCE(b.b, 0) + 1e-9 >= p.total_amount THEN 1 ELSE 0 END " \
    "  AS payment_possible "

// One client's projects in list order with payment_possible (?1 = client).
const char* const CLIENT_PROJECTS_IN_ORDER =
    CLIENT_BALANCE_CTE
    "SELECT " CLIENT_PROJECT_COLUMNS
    "FROM projects p LEFT JOIN bal b ON b.currency = COALESCE(p.currency, 'UAH') "
    "WHERE p.client_id = ?1 ORDER BY " STATUS_GROUP ", p.created_date DESC, p.id DESC";

// The engagements of one client's projects with the actors' names (?1 = client).
const char* const CLIENT_ENGAGEMENT_ROWS =
    "SELECT pva.project_id, COALESCE(va.display_name, pva.voice_actor_name_snapshot, '') "
    "FROM projects p JOIN project_voice_actors pva ON pva.project_id = p.id "
    "LEFT JOIN voice_actors va ON va.id = pva.voice_actor_id WHERE p.client_id = ?1";

// One client's projects with the newest invoice covering each, in the order
// of the invoice dialog (?1 = client).
const char* const CLIENT_INVOICE_STATE =
    CLIENT_BALANCE_CTE
    "SELECT " CLIENT_PROJECT_COLUMNS ", li.invoice_id, COALESCE(d.doc_number, '') AS invoice_number, "
    "  li.invoice_id IS NOT NULL AS has_invoice "
    "FROM projects p LEFT JOIN bal b ON b.currency = COALESCE(p.currency, 'UAH') "
    "LEFT JOIN (SELECT dp.project_id, MAX(x.id) AS invoice_id FROM document_projects dp "
    "           JOIN documents x ON x.id = dp.document_id "
    "           WHERE x.client_id = ?1 AND x.doc_type = 'INVOICE' GROUP BY dp.project_id) li "
    "  ON li.project_id = p.id "
    "LEFT JOIN documents d ON d.id = li.invoice_id "
    "WHERE p.client_id = ?1 ORDER BY has_invoice, p.created_date, p.project_number";

// Live actors in list order; per actor and currency the payments, and the
// fees of the paid and unpaid engagements.
const char* const ACTORS_IN_ORDER =
    "SELECT * FROM voice_actors WHERE deleted_at IS NULL ORDER BY display_name COLLATE UKR, id";
const char* const ACTOR_PAYMENT_SUMS =
    "SELECT voice_actor_id, currency, SUM(amount) FROM voice_actor_payments NOT INDEXED "
    "GROUP BY voice_actor_id, currency";
const char* const ACTOR_ENGAGEMENT_SUMS =
    "SELECT voice_actor_id, COALESCE(fee_currency, 'UAH'), "
    "  SUM(CASE WHEN COALESCE(paid_to_actor, 0) > 0 THEN COALESCE(fee, 0) ELSE 0 END), "
    "  SUM(CASE WHEN COALESCE(paid_to_actor, 0) > 0 THEN 0 ELSE COALESCE(fee, 0) END) "
    "FROM project_voice_actors NOT INDEXED WHERE voice_actor_id IS NOT NULL "
    "GROUP BY voice_actor_id, COALESCE(fee_currency, 'UAH')";

// One actor's engagements with their projects and whether each can be paid (?1 = actor).
const char* const FLOOR_ACTOR_ITEMS =
    "WITH bal AS (SELECT currency, SUM(v) AS b FROM ("
    "  SELECT currency, amount AS v FROM voice_actor_payments WHERE voice_actor_id = ?1 "
    "  UNION ALL SELECT COALESCE(fee_currency, 'UAH'), -COALESCE(fee, 0) FROM project_voice_actors "
    "  WHERE voice_actor_id = ?1 AND COALESCE(paid_to_actor, 0) > 0) GROUP BY currency) "
    "SELECT p.id AS project_id, p.created_date, p.title, COALESCE(pva.fee_currency, 'UAH') AS currency, "
    "  COALESCE(p.project_folder_path, '') AS project_folder_path, COALESCE(pva.fee, 0) AS fee, "
    "  CASE WHEN COALESCE(pva.paid_to_actor, 0) > 0 THEN 1 ELSE 0 END AS paid, "
    "  CASE WHEN COALESCE(pva.paid_to_actor, 0) > 0 OR COALESCE(b.b, 0) >= COALESCE(pva.fee, 0) "
    "       THEN 1 ELSE 0 END AS payment_possible "
    "FROM project_voice_actors pva JOIN projects p ON p.id = pva.project_id "
    "LEFT JOIN bal b ON b.currency = COALESCE(pva.fee_currency, 'UAH') "
    "WHERE pva.voice_actor_id = ?1 ORDER BY paid, p.created_date DESC, p.id DESC, pva.id";

// One client's documents with type label and project count, newest first by
// the calendar date (?1 = client).
// The debts by age: every project with its dates, the invoices covering
// projects, every engagement (its project's date comes from the first read),
// and both sides' payment sums.
const char* const DEBTS_PROJECT_ROWS =
    "SELECT id, client_id, currency, total_amount, client_paid, created_date, created_at FROM projects NOT INDEXED";
const char* const DEBTS_INVOICE_ROWS =
    "SELECT dp.project_id, d.id, d.doc_number, d.created_date FROM document_projects dp "
    "JOIN documents d ON d.id = dp.document_id WHERE d.doc_type = 'INVOICE'";
const char* const DEBTS_ENGAGEMENT_ROWS =
    "SELECT id, voice_actor_id, project_id, fee_currency, fee, paid_to_actor FROM project_voice_actors NOT INDEXED "
    "WHERE voice_actor_id IS NOT NULL";

const char* const FLOOR_CLIENT_DOCUMENTS =
    "SELECT d.*, CASE d.doc_type WHEN 'INVOICE' THEN 'Рахунок' WHEN 'ACT' THEN 'Акт' "
    "  WHEN 'CLIENT_REPORT' THEN 'Звіт' ELSE '' END AS doc_type_label, "
    "  (SELECT COUNT(*) FROM document_projects dp WHERE dp.document_id = d.id) AS project_count "
    "FROM documents d WHERE d.client_id = ?1 AND d.doc_type IN ('INVOICE', 'ACT', 'CLIENT_REPORT') "
    "ORDER BY substr(d.created_date, 7, 4) || substr(d.created_date, 4, 2) || substr(d.created_date, 1, 2) DESC, "
    "d.id DESC";

// ------------------------------------------------------------ running

// Steps through every row of the statement and reads every value; gives the
// number of rows. `sink` keeps the reads from being optimised away.
qint64 run_statement(sqlite3* db, const char* sql, const std::vector<qint64>& binds, quint64& sink)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("floor SQL: ") + sqlite3_errmsg(db));
    const int parameters = sqlite3_bind_parameter_count(st);
    for (int i = 0; i < parameters && i < static_cast<int>(binds.size()); ++i)
        sqlite3_bind_int64(st, i + 1, binds[i]);
    qint64 rows = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                sink += static_cast<quint64>(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                sink += static_cast<quint64>(sqlite3_column_double(st, c));
                break;
            case SQLITE_TEXT: {
                const unsigned char* text = sqlite3_column_text(st, c);
                const int bytes = sqlite3_column_bytes(st, c);
                sink += static_cast<quint64>(bytes) + (bytes > 0 ? text[bytes - 1] : 0);
                break;
            }
            default:
                sink += 1;
                break;
            }
        }
        ++rows;
    }
    const bool failed = rc != SQLITE_DONE;
    const std::string error = failed ? sqlite3_errmsg(db) : std::string();
    sqlite3_finalize(st);
    if (failed)
        throw std::runtime_error("floor SQL: " + error);
    return rows;
}

void run_floor(sqlite3* db, const std::vector<const char*>& statements, const std::vector<qint64>& binds,
               quint64& sink)
{
    for (const char* sql : statements)
        run_statement(db, sql, binds, sink);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

struct Listing {
    QString name;
    std::function<qint64()> run;        // the store's listing; gives its row count
    std::vector<const char*> floor_sql; // the floor: as few statements as the data need
    std::vector<qint64> binds;
};

qint64 pick_id(Connection& conn, const char* sql)
{
    const QVariant v = query_value(conn, sql);
    if (v.isNull())
        throw std::runtime_error(std::string("nothing to measure: ") + sql);
    return v.toLongLong();
}

// ------------------------------------------------------------ writes

// The kinds of write a studio makes through Repo. Paying a project or an
// engagement is two writes: the payment that covers it, then the mark.
enum class Write {
    UpdateClient,          // phone, e-mail or notes of a client
    UpdateRequisites,      // a client's requisites, a few lines of text
    CreateProject,         // a project with two engagements
    EditProject,           // its title, notes or status
    ChangePrice,           // its price
    ChangeFees,            // the fees of its two engagements
    ClientPayment,         // a client's payment on account
    PayProject,            // a payment of the price, then the paid mark
    UnpayProject,          // a paid mark taken back
    ActorPayment,          // a payment to an actor on account
    PayEngagement,         // a payment of the fee, then the engagement's paid mark
    UnpayEngagement,       // an engagement's paid mark taken back
    DeleteClientPayment,   // a payment entered by mistake
    DeleteActorPayment,
    DeleteProject,         // a project made by mistake, with its engagements
};

struct WriteMix {
    Write write;
    int count; // how many of them
};

// A studio day: 1,000 writes, mostly projects and money.
const std::vector<WriteMix> STUDIO_DAY = {
    {Write::UpdateClient, 80},    {Write::UpdateRequisites, 10}, {Write::CreateProject, 120},
    {Write::EditProject, 110},    {Write::ChangePrice, 90},      {Write::ChangeFees, 60},
    {Write::ClientPayment, 70},   {Write::PayProject, 80},       {Write::UnpayProject, 20},
    {Write::ActorPayment, 60},    {Write::PayEngagement, 80},    {Write::UnpayEngagement, 20},
    {Write::DeleteClientPayment, 15}, {Write::DeleteActorPayment, 15}, {Write::DeleteProject, 10},
}; // 840 steps, 1,000 writes: PayProject and PayEngagement write twice

// A busy year: 5,000 projects with two engagements each, most prices changed
// once, 5,000 payments on each side (4,000 of them pay a project or an
// engagement outright), a few hundred client updates and some deletes.
const std::vector<WriteMix> STUDIO_YEAR = {
    {Write::UpdateClient, 300},   {Write::UpdateRequisites, 60}, {Write::CreateProject, 5000},
    {Write::EditProject, 3000},   {Write::ChangePrice, 4000},    {Write::ChangeFees, 2000},
    {Write::ClientPayment, 1000}, {Write::PayProject, 4000},     {Write::UnpayProject, 100},
    {Write::ActorPayment, 1000},  {Write::PayEngagement, 4000},  {Write::UnpayEngagement, 100},
    {Write::DeleteClientPayment, 150}, {Write::DeleteActorPayment, 100}, {Write::DeleteProject, 100},
};

int writes_of(const std::vector<WriteMix>& mix)
{
    int n = 0;
    for (const WriteMix& m : mix)
        n += m.count * (m.write == Write::PayProject || m.write == Write::PayEngagement ? 2 : 1);
    return n;
}

QVector<qint64> ids(Connection& conn, const char* sql)
{
    QVector<qint64> out;
    ListingStatement st(conn, sql);
    while (st.step())
        out.append(st.integer(0));
    return out;
}

QVector<std::pair<qint64, qint64>> id_pairs(Connection& conn, const char* sql)
{
    QVector<std::pair<qint64, qint64>> out;
    ListingStatement st(conn, sql);
    while (st.step())
        out.append({st.integer(0), st.integer(1)});
    return out;
}

// What the writes pick from in the starting database. Each record a write
// uses up (a mark taken back, a payment deleted) is picked once.
struct WritePools {
    QVector<qint64> clients, actors, projects, paid_projects, unpaid_projects, client_payments, actor_payments;
    QVector<std::pair<qint64, qint64>> paid_engagements, unpaid_engagements; // actor, project

    explicit WritePools(Connection& conn)
    {
        clients = ids(conn, "SELECT id FROM clients ORDER BY id");
        actors = ids(conn, "SELECT id FROM voice_actors WHERE deleted_at IS NULL ORDER BY id");
        projects = ids(conn, "SELECT id FROM projects ORDER BY id");
        paid_projects = ids(conn, "SELECT id FROM projects WHERE client_paid = 1 ORDER BY id");
        unpaid_projects = ids(conn, "SELECT id FROM projects WHERE client_paid <> 1 AND total_amount > 0 "
                                    "AND COALESCE(currency, 'UAH') = 'UAH' ORDER BY id");
        client_payments = ids(conn, "SELECT id FROM client_payments ORDER BY id");
        actor_payments = ids(conn, "SELECT id FROM voice_actor_payments ORDER BY id");
        paid_engagements = id_pairs(conn, "SELECT DISTINCT voice_actor_id, project_id FROM project_voice_actors "
                                          "WHERE voice_actor_id IS NOT NULL AND paid_to_actor > 0 ORDER BY 2, 1");
        unpaid_engagements = id_pairs(conn, "SELECT DISTINCT voice_actor_id, project_id FROM project_voice_actors "
                                            "WHERE voice_actor_id IS NOT NULL AND COALESCE(paid_to_actor, 0) = 0 "
                                            "AND fee > 0 AND COALESCE(fee_currency, 'UAH') = 'UAH' ORDER BY 2, 1");
        if (clients.isEmpty() || actors.size() < 2 || projects.isEmpty() || unpaid_projects.isEmpty())
            throw std::runtime_error("nothing to write on: the studio needs clients, actors and projects");
    }
};

// The writes of `mix` in a fixed order (the same for every run), through
// `repo`. Every run from the same file makes the same rows.
void run_writes(Repo& repo, const WritePools& start, const std::vector<WriteMix>& mix, quint32 seed)
{
    std::vector<Write> order;
    for (const WriteMix& m : mix)
        order.insert(order.end(), m.count, m.write);
    QRandomGenerator rng(seed);
    std::shuffle(order.begin(), order.end(), rng);
    // The day starts with a few new projects, so that the writes on the
    // projects made today always find some.
    std::stable_partition(order.begin(), order.end(), [first = 3](Write w) mutable {
        return w == Write::CreateProject && first-- > 0;
    });

    WritePools pools = start;
    auto any = [&](const QVector<qint64>& v) { return v[rng.bounded(int(v.size()))]; };
    auto take = [&](auto& v, const auto& fallback) {
        if (v.isEmpty())
            return fallback;
        const int i = rng.bounded(int(v.size()));
        const auto picked = v[i];
        v.remove(i);
        return picked;
    };
    auto amount = [&](int low, int high) { return double(low + rng.bounded(high - low)) * 50; };
    const QString requisites =
        QStringLiteral("ТОВ «Медіагрупа»\nЄДРПОУ 3%1\nIBAN UA21 3223 1300 0002 6007 2335 %2\n"
                       "АТ «Банк», МФО 322313\nм. Київ, вул. Хрещатик, %3, оф. 12\nПлатник податку на прибуток");

    // The projects this run made, and their engagements, for the later writes on them.
    struct Made {
        qint64 project, client;
        double price;
        qint64 actors[2];
        double fees[2];
    };
    QVector<Made> made, unpaid_made;
    QVector<std::tuple<qint64, qint64, double>> engagements_to_pay;
    int number = 0;

    for (const Write w : order) {
        ++number;
        switch (w) {
        case Write::UpdateClient: {
            const int which = rng.bounded(3);
            const QString field = which == 0 ? "phone" : which == 1 ? "email" : "notes";
            const QString value = which == 0 ? QStringLiteral("+380 44 %1").arg(1000000 + rng.bounded(8999999))
                                : which == 1 ? QStringLiteral("office%1@example.com").arg(number)
                                             : QStringLiteral("Дзвонити після обіду, запис %1").arg(number);
            repo.update_client(any(pools.clients), {{field, value}});
            break;
        }
        case Write::UpdateRequisites:
            repo.update_client(any(pools.clients),
                               {{"requisites_text", requisites.arg(rng.bounded(1000000, 9999999))
                                                        .arg(rng.bounded(1000, 9999))
                                                        .arg(rng.bounded(1, 200))}});
            break;
        case Write::CreateProject: {
            Made m{};
            m.client = any(pools.clients);
            m.price = amount(20, 400);
            m.actors[0] = any(pools.actors);
            do
                m.actors[1] = any(pools.actors);
            while (m.actors[1] == m.actors[0]);
            QVector<ActorRow> rows;
            for (int i = 0; i < 2; ++i) {
                m.fees[i] = amount(4, 60);
                rows.append({.voice_actor_id = m.actors[i],
                             .voice_actor_name_snapshot = QStringLiteral("Актор %1").arg(m.actors[i]),
                             .fee = m.fees[i]});
            }
            m.project = repo.create_project({.client_id = m.client,
                                             .title = QStringLiteral("Дубляж серії %1").arg(number),
                                             .created_date = QDate(2026, 1, 1).addDays(number % 365).toString(Qt::ISODate),
                                             .total_amount = m.price,
                                             .actor_rows = rows});
            made.append(m);
            unpaid_made.append(m);
            for (int i = 0; i < 2; ++i)
                engagements_to_pay.append({m.actors[i], m.project, m.fees[i]});
            break;
        }
        case Write::EditProject: {
            const qint64 project = made.isEmpty() || rng.bounded(3) == 0 ? any(pools.projects)
                                                                        : made[rng.bounded(int(made.size()))].project;
            const int which = rng.bounded(3);
            ProjectUpdate u;
            if (which == 0)
                u.fields.insert("title", QStringLiteral("Озвучення ролика %1").arg(number));
            else if (which == 1)
                u.fields.insert("notes", QStringLiteral("Правки від замовника, версія %1").arg(number));
            else
                u.fields.insert("work_status", "COMPLETED");
            repo.update_project(project, u);
            break;
        }
        case Write::ChangePrice: {
            // A paid project keeps its price: the balance allotted to it stays.
            ProjectUpdate u;
            if (unpaid_made.isEmpty()) {
                u.fields.insert("total_amount", amount(20, 400));
                repo.update_project(any(pools.unpaid_projects), u);
                break;
            }
            Made& m = unpaid_made[rng.bounded(int(unpaid_made.size()))];
            m.price += amount(1, 40);
            u.fields.insert("total_amount", m.price);
            repo.update_project(m.project, u);
            break;
        }
        case Write::ChangeFees: {
            Made& m = made[rng.bounded(int(made.size()))];
            QVector<ActorRow> rows;
            for (int i = 0; i < 2; ++i) {
                m.fees[i] += amount(1, 10);
                rows.append({.voice_actor_id = m.actors[i],
                             .voice_actor_name_snapshot = QStringLiteral("Актор %1").arg(m.actors[i]),
                             .fee = m.fees[i]});
            }
            ProjectUpdate u;
            u.actor_rows = rows;
            repo.update_project(m.project, u);
            break;
        }
        case Write::ClientPayment:
            repo.add_client_payment(any(pools.clients), QStringLiteral("2026-03-14"), amount(10, 200), "UAH",
                                    QStringLiteral("Аванс"));
            break;
        case Write::PayProject: {
            // The payment covers the price whatever the balance was.
            qint64 project = 0, client = 0;
            double price = 0;
            if (!unpaid_made.isEmpty()) {
                const int i = rng.bounded(int(unpaid_made.size()));
                project = unpaid_made[i].project;
                client = unpaid_made[i].client;
                price = unpaid_made[i].price;
                unpaid_made.remove(i);
            } else {
                project = take(pools.unpaid_projects, qint64(0));
                if (!project)
                    break;
                const Row p = *repo.get_project(project);
                client = p.integer("client_id");
                price = p.real("total_amount");
            }
            const double balance = repo.get_client_money(client).balance.value("UAH", 0.0);
            repo.add_client_payment(client, QStringLiteral("2026-03-15"), price + std::max(0.0, -balance), "UAH",
                                    QString());
            repo.set_project_client_paid(project, 1);
            break;
        }
        case Write::UnpayProject:
            if (const qint64 project = take(pools.paid_projects, qint64(0)))
                repo.set_project_client_paid(project, 0);
            break;
        case Write::ActorPayment:
            repo.add_voice_actor_payment(any(pools.actors), QStringLiteral("2026-03-16"), amount(4, 60));
            break;
        case Write::PayEngagement: {
            qint64 actor = 0, project = 0;
            if (!engagements_to_pay.isEmpty()) {
                const int i = rng.bounded(int(engagements_to_pay.size()));
                actor = std::get<0>(engagements_to_pay[i]);
                project = std::get<1>(engagements_to_pay[i]);
                engagements_to_pay.remove(i);
            } else {
                std::tie(actor, project) = take(pools.unpaid_engagements, std::pair<qint64, qint64>(0, 0));
                if (!actor)
                    break;
            }
            // The fee as it stands now (a change of fees may have come between).
            const double fee = query_value(repo.conn,
                                           "SELECT COALESCE(SUM(fee), 0) FROM project_voice_actors "
                                           "WHERE project_id = ? AND voice_actor_id = ? AND COALESCE(paid_to_actor, 0) = 0",
                                           {project, actor}, 0.0)
                                   .toDouble();
            const double balance = repo.get_voice_actor_money(actor).balance.value("UAH", 0.0);
            repo.add_voice_actor_payment(actor, QStringLiteral("2026-03-17"), std::max(1.0, fee - std::min(0.0, balance)));
            repo.set_voice_actor_project_paid(actor, project, true);
            break;
        }
        case Write::UnpayEngagement: {
            const auto [actor, project] = take(pools.paid_engagements, std::pair<qint64, qint64>(0, 0));
            if (actor)
                repo.set_voice_actor_project_paid(actor, project, false);
            break;
        }
        case Write::DeleteClientPayment:
            if (const qint64 payment = take(pools.client_payments, qint64(0)))
                repo.delete_client_payment(payment);
            break;
        case Write::DeleteActorPayment:
            if (const qint64 payment = take(pools.actor_payments, qint64(0)))
                repo.delete_voice_actor_payment(payment);
            break;
        case Write::DeleteProject: {
            if (made.size() < 3) {
                if (const qint64 project = take(pools.unpaid_projects, qint64(0)))
                    repo.delete_project(project);
                break;
            }
            const int i = rng.bounded(int(made.size()));
            const qint64 project = made[i].project;
            made.remove(i);
            for (int k = 0; k < unpaid_made.size(); ++k)
                if (unpaid_made[k].project == project)
                    unpaid_made.remove(k--);
            for (int k = 0; k < engagements_to_pay.size(); ++k)
                if (std::get<1>(engagements_to_pay[k]) == project)
                    engagements_to_pay.remove(k--);
            repo.delete_project(project);
            break;
        }
        }
    }
}

// A copy of the database at `from` as DB_FILE_NAME in `folder`, any earlier
// copy there replaced.
QString copy_database(const QString& from, const QString& folder)
{
    const QString to = QDir(folder).filePath(DB_FILE_NAME);
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(to + suffix);
    if (!QFile::copy(from, to) || (QFileInfo::exists(from + "-wal") && !QFile::copy(from + "-wal", to + "-wal")))
        throw std::runtime_error("cannot copy the database into " + folder.toStdString());
    return to;
}

constexpr quint32 WRITES_SEED = 20260314u;

// The studio day on fresh copies, recorded and paused in turn.
void bench_write_burst(Connection& source, const QString& db_path, int runs, QTextStream& out)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder for the copies");
    const WritePools pools(source);
    std::vector<double> journal_ms, plain_ms;
    qint64 recorded = 0;
    for (int r = 0; r <= runs; ++r) { // run 0 warms up
        for (int side = 0; side < 2; ++side) {
            const bool journal = (side + r) % 2 == 0;
            ConnectionPtr conn = connect(copy_database(db_path, folder.path()));
            Repo repo(*conn);
            const qint64 before = query_value(*conn, "SELECT COUNT(*) FROM journal_actions").toLongLong();
            QElapsedTimer t;
            {
                std::optional<JournalPause> pause;
                if (!journal)
                    pause.emplace(*conn);
                t.start();
                run_writes(repo, pools, STUDIO_DAY, WRITES_SEED);
            }
            const double ms = t.nsecsElapsed() / 1e6;
            const qint64 actions = query_value(*conn, "SELECT COUNT(*) FROM journal_actions").toLongLong() - before;
            if (journal ? actions == 0 : actions != 0)
                throw std::runtime_error(journal ? "the journal recorded nothing" : "the paused writes were recorded");
            if (journal)
                recorded = actions;
            if (r > 0)
                (journal ? journal_ms : plain_ms).push_back(ms);
        }
    }
    const double ms = median(journal_ms);
    const double pms = median(plain_ms);
    out << "op=write_burst_journal writes=" << writes_of(STUDIO_DAY) << " actions=" << recorded
        << " ms=" << QString::number(ms, 'f', 1) << " plain_ms=" << QString::number(pms, 'f', 1)
        << " ratio=" << QString::number(pms > 0 ? ms / pms : 0.0, 'f', 3) << "\n";
    out.flush();
}

// A year of edits on a copy whose journal starts empty, then the journal's
// room beside the whole file's.
void bench_journal_year(Connection& source, const QString& db_path, QTextStream& out)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder for the copy");
    const WritePools pools(source);
    ConnectionPtr conn = connect(copy_database(db_path, folder.path()));
    Connection& c = *conn;
    // The studio as it stands the day the journal begins.
    exec_sql(c, "DELETE FROM journal_changes");
    exec_sql(c, "DELETE FROM journal_actions");
    exec_sql(c, "VACUUM");
    // The bytes do not depend on waiting for the disk at each commit.
    exec_sql(c, "PRAGMA synchronous = NORMAL");
    Repo repo(c);
    run_writes(repo, pools, STUDIO_YEAR, WRITES_SEED);
    query_value(c, "PRAGMA wal_checkpoint(TRUNCATE)");

    const qint64 actions = query_value(c, "SELECT COUNT(*) FROM journal_actions").toLongLong();
    const qint64 changes = query_value(c, "SELECT COUNT(*) FROM journal_changes").toLongLong();
    const qint64 db_bytes = query_value(c, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size")
                                .toLongLong();
    qint64 journal_bytes = 0;
    try {
        journal_bytes = query_value(c, "SELECT SUM(pgsize) FROM dbstat WHERE name IN (SELECT name FROM sqlite_master "
                                       "WHERE tbl_name IN ('journal_actions', 'journal_changes'))")
                            .toLongLong();
    } catch (const std::exception&) {
        // Without dbstat: what the file loses with the journal's rows.
        exec_sql(c, "DELETE FROM journal_changes");
        exec_sql(c, "DELETE FROM journal_actions");
        exec_sql(c, "VACUUM");
        journal_bytes = db_bytes - query_value(c, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size")
                                       .toLongLong();
    }
    out << "op=journal_year_size writes=" << writes_of(STUDIO_YEAR) << " actions=" << actions << " changes=" << changes
        << " journal_bytes=" << journal_bytes << " db_bytes=" << db_bytes
        << " share=" << QString::number(db_bytes > 0 ? double(journal_bytes) / db_bytes : 0.0, 'f', 3) << "\n";
    out.flush();
}

int usage(const QString& problem)
{
    QTextStream err(stderr);
    if (!problem.isEmpty())
        err << "bench-store: " << problem << "\n";
    err << "usage: bench-store DIR [--runs N] [--cache-mb M] [--only NAME]   (DIR as filled by seed-studio)\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString dir;
    int runs = 7;
    int cache_mb = 0;
    QString only;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--only" && i + 1 < args.size()) {
            only = args[++i];
        } else if (args[i] == "--runs" || args[i] == "--cache-mb") {
            bool ok = false;
            const int value = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
            if (!ok || value < 1)
                return usage(args[i] + " needs a whole number above 0");
            (args[i] == "--runs" ? runs : cache_mb) = value;
            ++i;
        } else if (args[i].startsWith("-") || !dir.isEmpty()) {
            return usage("unexpected argument " + args[i]);
        } else {
            dir = args[i];
        }
    }
    if (dir.isEmpty())
        return usage("DIR is required");
    const QString db_path = QDir(dir).filePath(QStringLiteral("data/db/") + DB_FILE_NAME);
    if (!QFileInfo::exists(db_path))
        return usage("no database at " + db_path);

    QTextStream out(stdout);
    try {
        set_app_root_for_tests(QDir(dir).absolutePath());
        ConnectionPtr conn = connect(db_path);
        Repo repo(*conn);
        sqlite3* raw = conn->handle();
        if (cache_mb > 0)
            exec_sql(*conn, QStringLiteral("PRAGMA cache_size = -%1").arg(cache_mb * 1024));

        const qint64 top_client = pick_id(*conn, "SELECT client_id FROM projects GROUP BY client_id "
                                                 "ORDER BY COUNT(*) DESC, client_id LIMIT 1");
        const qint64 busiest_actor = pick_id(*conn, "SELECT voice_actor_id FROM project_voice_actors "
                                                    "WHERE voice_actor_id IS NOT NULL GROUP BY voice_actor_id "
                                                    "ORDER BY COUNT(*) DESC, voice_actor_id LIMIT 1");
        const qint64 documents_client = pick_id(*conn, "SELECT client_id FROM documents WHERE client_id IS NOT NULL "
                                                       "GROUP BY client_id ORDER BY COUNT(*) DESC, client_id LIMIT 1");

        const std::vector<Listing> listings = {
            {"list_clients", [&] { return qint64(repo.list_clients().size()); },
             {CLIENTS_IN_ORDER, CLIENT_PAYMENT_SUMS, CLIENT_PROJECT_SUMS}, {}},
            {"list_clients_debtors", [&] { return qint64(repo.list_clients(QString(), true).size()); },
             // Telling debtors apart needs every client's sums: the same reads.
             {CLIENTS_IN_ORDER, CLIENT_PAYMENT_SUMS, CLIENT_PROJECT_SUMS}, {}},
            {"list_projects_all",
             [&] {
                 ListProjectsOptions o;
                 o.show_all = true;
                 return qint64(repo.list_projects(o).size());
             },
             {PROJECTS_IN_ORDER, ENGAGEMENT_ROWS}, {}},
            {"list_client_projects", [&] { return qint64(repo.list_client_projects(top_client).size()); },
             {CLIENT_PROJECTS_IN_ORDER, CLIENT_ENGAGEMENT_ROWS}, {top_client}},
            {"list_voice_actors", [&] { return qint64(repo.list_voice_actors().size()); },
             {ACTORS_IN_ORDER, ACTOR_PAYMENT_SUMS, ACTOR_ENGAGEMENT_SUMS}, {}},
            {"list_voice_actor_project_items",
             [&] { return qint64(repo.list_voice_actor_project_items(busiest_actor).size()); }, {FLOOR_ACTOR_ITEMS},
             {busiest_actor}},
            {"list_client_documents_grouped",
             [&] { return qint64(repo.list_client_documents_grouped(documents_client).size()); },
             {FLOOR_CLIENT_DOCUMENTS}, {documents_client}},
            {"get_invoice_projects_state",
             [&] { return qint64(repo.get_invoice_projects_state(documents_client).size()); }, {CLIENT_INVOICE_STATE, CLIENT_ENGAGEMENT_ROWS},
             {documents_client}},
            {"get_total_clients_debt_map", [&] { return qint64(repo.get_total_clients_debt_map().size()); },
             {CLIENT_PAYMENT_SUMS, CLIENT_PROJECT_SUMS}, {}},
            {"debts_ageing",
             [&] {
                 const DebtsAgeing a = debts_ageing(repo, QDate::currentDate());
                 return qint64(a.clients.size() + a.actors.size());
             },
             {DEBTS_PROJECT_ROWS, DEBTS_INVOICE_ROWS, CLIENT_PAYMENT_SUMS, DEBTS_ENGAGEMENT_ROWS, ACTOR_PAYMENT_SUMS},
             {}},
        };

        quint64 sink = 0;
        for (const Listing& l : listings) {
            if (!only.isEmpty() && l.name != only)
                continue;
            qint64 rows = l.run(); // warm-up
            run_floor(raw, l.floor_sql, l.binds, sink);
            std::vector<double> store_ms;
            std::vector<double> floor_ms;
            for (int r = 0; r < runs; ++r) {
                QElapsedTimer t;
                t.start();
                rows = l.run();
                store_ms.push_back(t.nsecsElapsed() / 1e6);
                t.restart();
                run_floor(raw, l.floor_sql, l.binds, sink);
                floor_ms.push_back(t.nsecsElapsed() / 1e6);
            }
            const double ms = median(store_ms);
            const double fms = median(floor_ms);
            out << "op=" << l.name << " rows=" << rows << " ms=" << QString::number(ms, 'f', 2)
                << " floor_ms=" << QString::number(fms, 'f', 2)
                << " ratio=" << QString::number(fms > 0 ? ms / fms : 0.0, 'f', 2) << "\n";
            out.flush();
        }
        if (only.isEmpty() || only == "write_burst_journal")
            bench_write_burst(*conn, db_path, runs, out);
        if (only.isEmpty() || only == "journal_year_size")
            bench_journal_year(*conn, db_path, out);
        static volatile quint64 keep = 0; // keeps the floor reads from being optimised away
        keep = sink;
    } catch (const std::exception& e) {
        out.flush();
        std::fprintf(stderr, "bench-store: %s\n", e.what());
        return 1;
    }
    return 0;
}
