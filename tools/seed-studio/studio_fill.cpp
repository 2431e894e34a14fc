/*
 * Replays a finished studio plan into the database through Repo and reports the elapsed time after
 * each phase. The plan points to clients, actors, projects and invoices by their index in its
 * lists, so each creating phase keeps the ids it gets back in the same order, and later phases
 * turn an index into an id through them. Clients and actors must therefore exist before the
 * history is replayed, and the history before the documents, which quote project ids and numbers.
 * Actors are deleted only after the records that refer to them are written. Document paths are
 * composed as text, without a look at the disk.
 */
#include "studio_fill.h"

#include "core/store/db.h"
#include "core/store/repository.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// Used for stored dates, payment dates and report periods; the created_date of a document is the
// exception and uses dd.MM.yyyy.
const QString DAY = QStringLiteral("yyyy-MM-dd");

// An empty plan string becomes nullopt, so the record says "no value" instead of holding an empty
// text. Fields assigned without this helper, such as requisites_text, pass the empty string on.
std::optional<QString> optional_text(const QString& s)
{
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

// Serves one run per object: the id lists and the sets of used paths and numbers start empty and
// only grow. The repository and the plan are held by reference and must outlive the object.
class Filler {
public:
    Filler(Repo& repo, const StudioPlan& plan, const QString& root, const SeedProgress& progress)
        : repo_(repo), plan_(plan), root_(root), progress_(progress)
    {
        // Started once and not restarted between phases, so each reported time counts from
        // construction, not from the previous message.
        timer_.start();
    }

    void run()
    {
        create_clients();
        create_actors();
        run_history();
        register_documents();
        delete_actors();
        save_settings();
    }

private:
    void report(const QString& what)
    {
        // The default progress argument is an empty std::function, and calling one throws
        // std::bad_function_call, hence the test. An elapsed time of 2340 ms is shown as "2.3 s".
        if (progress_)
            progress_(QStringLiteral("%1 (%2 s)").arg(what).arg(timer_.elapsed() / 1000.0, 0, 'f', 1));
    }

    void create_clients()
    {
        for (const PlanClient& c : plan_.clients) {
            NewClient args;
            args.display_name = c.display_name;
            args.company_name = optional_text(c.company_name);
            args.responsible_person_name = optional_text(c.responsible_person_name);
            args.phone = optional_text(c.phone);
            args.email = optional_text(c.email);
            args.requisites_text = c.requisites_text;
            args.legal_block_text = c.legal_block_text;
            args.authorized_signer_name = c.authorized_signer_name;
            args.authorized_signer_position = c.authorized_signer_position;
            args.contract_number = optional_text(c.contract_number);
            args.contract_date_text = optional_text(c.contract_date_text);
            args.notes = optional_text(c.notes);
            // Appending in plan order makes client_ids_[i] the id of plan_.clients[i]; skipping a
            // client here would shift the ids of all that follow.
            client_ids_.append(repo_.create_client(args));
        }
        report(QStringLiteral("clients: %1").arg(client_ids_.size()));
    }

    void create_actors()
    {
        for (const PlanActor& a : plan_.actors) {
            VoiceActorFields args;
            args.display_name = a.display_name;
            args.phone = a.phone;
            args.email = a.email;
            args.payment_details = a.payment_details;
            args.notes = a.notes;
            // Actors that the plan marks as deleted are created active too, because the history
            // still has to cast and pay them. delete_actors removes them at the end.
            args.is_active = true;
            actor_ids_.append(repo_.create_voice_actor(args));
        }
        report(QStringLiteral("voice actors: %1").arg(actor_ids_.size()));
    }

    // Turns the plan's client and actor indices into store ids, so create_clients and
    // create_actors must have run before.
    qint64 create_project(const PlanProject& p)
    {
        NewProject args;
        args.client_id = client_ids_[p.client];
        args.title = p.title;
        args.created_date = p.date.toString(DAY);
        // Work finished in the last year went through "in progress" first.
        args.work_status = p.completed && !p.completed_later ? QStringLiteral("COMPLETED") : QStringLiteral("IN_PROGRESS");
        // Nothing is paid at creation, neither by the client nor to the actors. run_history sets
        // both kinds of marks when it reaches the payment that covers the project.
        args.client_paid = 0;
        args.currency = p.currency;
        args.total_amount = p.amount;
        args.notes = optional_text(p.notes);
        QVector<ActorRow> rows;
        for (const PlanEngagement& e : p.engagements) {
            ActorRow row;
            row.voice_actor_id = actor_ids_[e.actor];
            row.voice_actor_name_snapshot = plan_.actors[e.actor].display_name;
            row.fee = e.fee;
            row.fee_currency = e.currency;
            row.paid_to_actor = 0;
            rows.append(row);
        }
        args.actor_rows = rows;
        return repo_.create_project(args);
    }

    // The studio's days in order: new projects, finished work, client payments
    // with the projects they pay for, actor payments with the engagements they
    // pay for. Every payment comes after the projects it pays for.
    void run_history()
    {
        const auto& projects = plan_.projects;
        const auto& cp = plan_.client_payments;
        const auto& ap = plan_.actor_payments;
        // Sized in advance because the merge below writes it by plan index. An entry stays 0 until
        // its project has been created.
        project_ids_.fill(0, projects.size());

        // Work finished after creation is marked completed ten days on.
        QVector<QPair<QDate, int>> completions;
        // A project of 1 March is completed on 11 March; one created less than ten days before
        // SEED_LAST_DAY is completed on that last day, so no event falls after the end of the
        // plan.
        for (int i = 0; i < projects.size(); ++i) {
            if (projects[i].completed_later)
                completions.append({std::min(projects[i].date.addDays(10), SEED_LAST_DAY), i});
        }
        // The merge needs ascending dates. The stable sort keeps projects that are completed on
        // the same day in plan order.
        std::stable_sort(completions.begin(), completions.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        int pi = 0, wi = 0, ci = 0, ai = 0;
        int engagements = 0, client_marks = 0, actor_marks = 0;
        // Stands for the next date of a list that has run out. It is later than the plan's dates,
        // so min() passes over that list while another still has entries.
        const QDate never(9999, 12, 31);
        // Merges four lists, each already sorted by date, and handles one event per turn. The plan
        // must deliver projects and payments in date order, or ids would be looked up before they
        // exist.
        while (pi < projects.size() || wi < completions.size() || ci < cp.size() || ai < ap.size()) {
            const QDate next_project = pi < projects.size() ? projects[pi].date : never;
            const QDate next_completion = wi < completions.size() ? completions[wi].first : never;
            const QDate next_client = ci < cp.size() ? cp[ci].date : never;
            const QDate next_actor = ai < ap.size() ? ap[ai].date : never;
            const QDate day = std::min({next_project, next_completion, next_client, next_actor});
            // On equal dates the order of these tests decides: projects, completions, client
            // payments, actor payments. A payment made on the day its project was created thus
            // finds the project id already set.
            if (next_project == day) {
                project_ids_[pi] = create_project(projects[pi]);
                engagements += static_cast<int>(projects[pi].engagements.size());
                ++pi;
            } else if (next_completion == day) {
                repo_.set_project_work_status(project_ids_[completions[wi].second], QStringLiteral("COMPLETED"));
                ++wi;
            } else if (next_client == day) {
                const PlanPayment& pay = cp[ci++];
                repo_.add_client_payment(client_ids_[pay.owner], pay.date.toString(DAY), pay.amount, pay.currency,
                                         pay.comment);
                // An advance has no marks: its money is recorded, but no project becomes paid
                // through it.
                for (int p : pay.marks) {
                    repo_.set_project_client_paid(project_ids_[p], 1);
                    ++client_marks;
                }
            } else {
                const PlanPayment& pay = ap[ai++];
                const qint64 actor_id = actor_ids_[pay.owner];
                repo_.add_voice_actor_payment(actor_id, pay.date.toString(DAY), pay.amount, pay.currency, pay.comment);
                for (int p : pay.marks) {
                    // The mark needs both ids, because a project can have several voices and each
                    // is paid separately.
                    repo_.set_voice_actor_project_paid(actor_id, project_ids_[p], true);
                    ++actor_marks;
                }
            }
        }
        // The numbers the store gave, for the document snapshots.
        const Rows numbers = query_rows(repo_.conn, QStringLiteral("SELECT id, project_number FROM projects"));
        // The project numbers are read with one query after the merge, when all projects exist,
        // rather than once per created project.
        for (const Row& r : numbers)
            project_numbers_.insert(r.integer("id"), r.integer("project_number"));
        report(QStringLiteral("projects: %1 (%2 completed after creation), engagements: %3")
                   .arg(projects.size())
                   .arg(completions.size())
                   .arg(engagements));
        report(QStringLiteral("client payments: %1 (%2 projects paid), actor payments: %3 (%4 engagements paid)")
                   .arg(cp.size())
                   .arg(client_marks)
                   .arg(ap.size())
                   .arg(actor_marks));
    }

    // Private persons have no company name in the plan, so their display name goes into the file
    // name.
    QString client_file_name(int client) const
    {
        const PlanClient& c = plan_.clients[client];
        return c.company_name.isEmpty() ? c.display_name : c.company_name;
    }

    // The path a document would be written to, with _1, _2 ... when taken.
    QString document_path(const QString& dir, const QString& stem)
    {
        const QDir base(QDir(root_).filePath(QStringLiteral("documents/") + dir));
        QString path = base.filePath(stem + QStringLiteral(".pdf"));
        // A repeated stem gives x.pdf, then x_1.pdf, then x_2.pdf. Only paths handed out in this
        // run count as taken.
        for (int n = 1; used_paths_.contains(path); ++n)
            path = base.filePath(QStringLiteral("%1_%2.pdf").arg(stem).arg(n));
        used_paths_.insert(path);
        return path;
    }

    // Р or А, the time HHMMSS and the date DDMMYYYY; a taken number moves one second on.
    QString timed_number(const QString& prefix, const QDate& date, const QTime& time)
    {
        // For 4 May 2021 at 10:15:30 the digits are 10153004052021; if that number is taken,
        // 10153104052021 is tried next. Stepping a QDateTime instead of a QTime carries a step
        // over midnight into the date as well.
        QDateTime at(date, time);
        QString number;
        do {
            number = prefix + at.toString(QStringLiteral("HHmmss")) + at.toString(QStringLiteral("ddMMyyyy"));
            at = at.addSecs(1);
        } while (used_numbers_.contains(number));
        used_numbers_.insert(number);
        return number;
    }

    // Filtered reports are named after the filter and lose their period in the file name, though
    // the period still goes into the note. When both flags are set, "all_free" wins.
    static QString period_suffix(const PlanDocument& d)
    {
        if (d.free_only)
            return QStringLiteral("all_free");
        if (d.unpaid_only)
            return QStringLiteral("all_unpaid");
        return d.period_start.toString(DAY) + QLatin1Char('_') + d.period_end.toString(DAY);
    }

    // Amount and currency come from the caller, because an actor report shows the actor's fee
    // where the other documents show the project price. The project number is known only after
    // run_history.
    Row project_map(int index, double amount, const QString& currency) const
    {
        const PlanProject& p = plan_.projects[index];
        const qint64 id = project_ids_[index];
        QVariantMap m;
        m["id"] = id;
        m["project_number"] = project_numbers_.value(id);
        m["title"] = p.title;
        m["created_date"] = p.date.toString(DAY);
        m["total_amount"] = amount;
        m["currency"] = currency;
        return Row::from_map(m);
    }

    void register_documents()
    {
        // Ids by position in plan_.documents, for documents of all types. An act finds its
        // invoices here, so the plan must place invoices before the acts that name them.
        QVector<qint64> doc_ids;
        int client_reports = 0;
        int actor_reports = 0;
        QHash<QString, int> per_type;
        for (const PlanDocument& d : plan_.documents) {
            NewDocument args;
            args.doc_type = d.doc_type;
            args.created_date = d.date.toString(QStringLiteral("dd.MM.yyyy"));
            args.with_contract = false;
            QSet<QString> currencies;
            double total = 0;
            for (int p : d.projects) {
                // The project price is the starting value; for an actor report it is replaced by
                // the fee of the engagement that belongs to d.actor.
                double amount = plan_.projects[p].amount;
                QString currency = plan_.projects[p].currency;
                if (d.doc_type == QLatin1String("ACTOR_REPORT")) {
                    // An actor's report lists the actor's fee on each project.
                    for (const PlanEngagement& e : plan_.projects[p].engagements) {
                        if (e.actor == d.actor) {
                            amount = e.fee;
                            currency = e.currency;
                            break;
                        }
                    }
                }
                args.projects.append(project_map(p, amount, currency));
                currencies.insert(currency);
                total += amount;
            }
            args.total_amount = total;
            // One shared currency is stored under its own code, and amounts in several currencies
            // are labelled "MULTI".
            args.currency = currencies.size() == 1 ? *currencies.begin() : QStringLiteral("MULTI");

            if (d.doc_type == QLatin1String("INVOICE") || d.doc_type == QLatin1String("ACT")) {
                const bool invoice = d.doc_type == QLatin1String("INVOICE");
                args.client_id = client_ids_[d.client];
                args.doc_number = timed_number(invoice ? QStringLiteral("Р") : QStringLiteral("А"), d.date, d.time);
                args.file_path = document_path(invoice ? QStringLiteral("invoices") : QStringLiteral("acts"),
                                               (invoice ? QStringLiteral("invoice_") : QStringLiteral("act_")) +
                                                   seed_file_name_part(args.doc_number) + QLatin1Char('_') +
                                                   seed_file_name_part(client_file_name(d.client)));
                if (!invoice) {
                    QStringList ids;
                    for (int inv : d.invoices)
                        ids << QString::number(doc_ids[inv]);
                    // Two invoices with ids 12 and 15 give "[invoice_ids:12,15]". The single
                    // related_invoice_id can hold just one, so it is set only for an act made from
                    // one invoice.
                    args.notes = QStringLiteral("[invoice_ids:") + ids.join(QLatin1Char(',')) + QLatin1Char(']');
                    if (d.invoices.size() == 1)
                        args.related_invoice_id = doc_ids[d.invoices.first()];
                }
            } else if (d.doc_type == QLatin1String("CLIENT_REPORT")) {
                args.client_id = client_ids_[d.client];
                // Client and actor reports count separately from 1, padded to four digits:
                // CRPT-0001, ARPT-0001. From 10000 on the number simply grows wider.
                args.doc_number = QStringLiteral("CRPT-%1").arg(++client_reports, 4, 10, QLatin1Char('0'));
                args.file_path = document_path(QStringLiteral("reports/clients"),
                                               QStringLiteral("client_report_") +
                                                   seed_file_name_part(client_file_name(d.client)) +
                                                   QLatin1Char('_') + seed_file_name_part(period_suffix(d)));
                args.notes = Repo::_report_period_note(d.period_start.toString(DAY), d.period_end.toString(DAY),
                                                       d.unpaid_only, false);
            } else {
                args.voice_actor_id = actor_ids_[d.actor];
                args.doc_number = QStringLiteral("ARPT-%1").arg(++actor_reports, 4, 10, QLatin1Char('0'));
                args.file_path = document_path(QStringLiteral("reports/actors"),
                                               QStringLiteral("actor_report_") +
                                                   seed_file_name_part(plan_.actors[d.actor].display_name) +
                                                   QLatin1Char('_') + seed_file_name_part(period_suffix(d)));
                args.notes = Repo::_report_period_note(d.period_start.toString(DAY), d.period_end.toString(DAY),
                                                       d.unpaid_only, d.free_only);
            }
            doc_ids.append(repo_.create_document(args));
            per_type[d.doc_type] += 1;
        }
        report(QStringLiteral("documents: %1 (invoices %2, acts %3, client reports %4, actor reports %5)")
                   .arg(doc_ids.size())
                   .arg(per_type.value("INVOICE"))
                   .arg(per_type.value("ACT"))
                   .arg(per_type.value("CLIENT_REPORT"))
                   .arg(per_type.value("ACTOR_REPORT")));
    }

    void delete_actors()
    {
        int deleted = 0;
        for (int i = 0; i < plan_.actors.size(); ++i) {
            if (plan_.actors[i].deleted) {
                repo_.delete_voice_actor(actor_ids_[i]);
                ++deleted;
            }
        }
        report(QStringLiteral("voice actors deleted: %1").arg(deleted));
    }

    void save_settings()
    {
        // UAH, USD and EUR in use; PLN and GBP kept for old records only.
        QVector<QVariantMap> rows;
        // Each currency of the catalog gets a row, so those not named below are stored as disabled
        // rather than left out.
        for (const CurrencyInfo& info : CURRENCY_CATALOG) {
            QString status = QStringLiteral("disabled");
            if (info.code == "UAH" || info.code == "USD" || info.code == "EUR")
                status = QStringLiteral("active");
            else if (info.code == "PLN" || info.code == "GBP")
                status = QStringLiteral("archived");
            rows.append(QVariantMap{{"code", info.code}, {"status", status}});
        }
        repo_.save_currencies(rows);
        repo_.update_studio_profile(QStringLiteral(
            "ТОВ «Кельво Продакшн»\nКод ЄДРПОУ 43817265\nIBAN UA21 3052 9900 0002 6007 0160 1234 5\n"
            "Банк: АТ КБ «ПриватБанк»\nАдреса: 04071, м. Київ, вул. Нижній Вал, 17/8\n"
            "Тел.: +380 44 377 12 34"));
        report(QStringLiteral("currencies and studio requisites saved"));
    }

    Repo& repo_;
    const StudioPlan& plan_;
    QString root_;
    SeedProgress progress_;
    QElapsedTimer timer_;
    // This list and the next two run parallel to the client, actor and project lists of the plan.
    QVector<qint64> client_ids_;
    QVector<qint64> actor_ids_;
    QVector<qint64> project_ids_;
    // Keyed by the store's project id, not by the plan index.
    QHash<qint64, qint64> project_numbers_;
    QSet<QString> used_paths_;
    QSet<QString> used_numbers_;
};

} // namespace

QString seed_file_name_part(const QString& value)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString s = value;
    // For example "  A/B::C   D " becomes "A_B_C D": the slash and the run of colons each turn
    // into one underscore, then the blanks are merged and the ends trimmed.
    s.replace(forbidden, QStringLiteral("_"));
    s.replace(blanks, QStringLiteral(" "));
    s = s.trimmed().left(80);
    return s.isEmpty() ? QStringLiteral("document") : s;
}

void fill_studio(Repo& repo, const StudioPlan& plan, const QString& root, const SeedProgress& progress)
{
    // The temporary lives until the end of this statement, so the references it holds stay valid
    // for the whole run.
    Filler(repo, plan, root, progress).run();
}
