/*
 * Builds the demo studio's whole history in memory, from a scale factor and a seed, without
 * touching a database. Clients and actors come first, then projects that choose among those active
 * on the day, then the payments, which write paid dates back into the projects, and last the
 * documents, which read those dates. Records point to each other by list index, so a list must not
 * be reordered once something refers to it. The client payments also hand over batches of projects
 * from which the invoices are made. Within a phase the results depend on the order of the random
 * draws, so an added draw changes what follows it.
 */
#include "studio_plan.h"

#include "seed_rng.h"
#include "seed_vocabulary.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Rounds to the nearest whole number but never below 1: a base of 2000 at factor 0.01 gives 20,
// and a base of 500 at factor 0.0001 gives 1 instead of 0.
int scaled(double base, double factor)
{
    return std::max(1, static_cast<int>(std::llround(base * factor)));
}

// Dates made by adding random days can run past either end of the simulated period; this pulls
// them back to the nearest end.
QDate clamp_day(const QDate& d)
{
    if (d < SEED_FIRST_DAY)
        return SEED_FIRST_DAY;
    if (d > SEED_LAST_DAY)
        return SEED_LAST_DAY;
    return d;
}

// Counts the steps between the two days, so SEED_FIRST_DAY plus this number is exactly
// SEED_LAST_DAY.
int span_days() { return static_cast<int>(SEED_FIRST_DAY.daysTo(SEED_LAST_DAY)); }

// Hryvnias for one unit of the currency in a year (rough yearly averages).
double uah_per_unit(const QString& currency, int year)
{
    // Dollar rates for 2016 to 2026, one entry per year; years outside the table use the nearest
    // end. The other currencies are derived from the dollar: in 2021 it stands at 27.3, which
    // makes the zloty 27.3 / 3.9 = 7.0.
    static const double usd[] = {25.5, 26.6, 27.2, 25.8, 27.0, 27.3, 32.3, 36.6, 40.1, 41.5, 42.0};
    const double u = usd[std::clamp(year - 2016, 0, 10)];
    if (currency == "USD")
        return u;
    if (currency == "EUR")
        return u * 1.10;
    if (currency == "GBP")
        return u * 1.27;
    if (currency == "PLN")
        return u / 3.9;
    // The hryvnia itself, and any code not named above, counts one to one.
    return 1.0;
}

// Prices are whole numbers on a round step, so every sum stays exact.
double money_step(const QString& currency)
{
    if (currency == "UAH")
        return 50;
    if (currency == "PLN")
        return 10;
    return 5;
}

double round_money(double value, const QString& currency)
{
    const double step = money_step(currency);
    // With a step of 50, 1234 becomes 25 steps, 1250. A value that rounds to zero is raised to one
    // step, so this never returns 0, and free work has to be set to 0 by the caller.
    return std::max(step, std::round(value / step) * step);
}

// Adds plain amounts without conversion, so the indices must belong to projects in one currency.
double sum_amounts(const QVector<PlanProject>& projects, const QVector<int>& indices)
{
    double s = 0;
    for (int i : indices)
        s += projects[i].amount;
    return s;
}

// Splits `total` over the weights so that the parts are whole and add up
// exactly (largest remainder; ties go to the lower index).
QVector<int> apportion(int total, const QVector<double>& weights)
{
    QVector<int> parts(weights.size(), 0);
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    // Nothing to share out, or no weight at all, leaves all parts at zero and avoids the division
    // by zero below.
    if (total <= 0 || sum <= 0)
        return parts;
    QVector<QPair<double, int>> remainders;
    int given = 0;
    for (int i = 0; i < weights.size(); ++i) {
        const double exact = total * weights[i] / sum;
        // Splitting 5 over weights 1, 1, 2 gives exact shares 1.25, 1.25 and 2.5. The floors 1, 1,
        // 2 add up to 4, and the missing one goes to the largest remainder, so the parts are 1, 1,
        // 3.
        parts[i] = static_cast<int>(std::floor(exact));
        given += parts[i];
        remainders.append({exact - parts[i], i});
    }
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // Flooring normally leaves fewer units over than there are parts. The modulo keeps the index
    // in range even if floating-point rounding makes the gap larger.
    for (int k = 0; given < total; ++k, ++given)
        parts[remainders[k % remainders.size()].second] += 1;
    return parts;
}

// Cuts `count` items into `batches` consecutive runs at random places.
QVector<QPair<int, int>> random_runs(SeedRng& rng, int count, int batches)
{
    // Holds the possible cut positions 1 to count - 1. For 5 items in 3 batches, the cuts 1 and 3
    // give the runs [0,1), [1,3) and [3,5). The cuts are distinct, so no run is empty, provided
    // that batches lies between 1 and count.
    QVector<int> gaps;
    for (int i = 1; i < count; ++i)
        gaps.append(i);
    rng.shuffle(gaps);
    QVector<int> cuts = gaps.mid(0, batches - 1);
    std::sort(cuts.begin(), cuts.end());
    cuts.append(count);
    QVector<QPair<int, int>> runs;
    int start = 0;
    for (int cut : cuts) {
        runs.append({start, cut});
        start = cut;
    }
    return runs;
}

// ------------------------------------------------------------ clients

QVector<PlanClient> make_clients(SeedRng& rng, int count)
{
    QVector<PlanClient> clients;
    QSet<QString> names;
    const int span = span_days();
    for (int i = 0; i < count; ++i) {
        PlanClient c;
        // One roll fixes the legal form: 45% ТОВ, 25% sole traders, 10% ПП, 5% ПрАТ, 5% ГО and the
        // remaining 10% private persons.
        const double roll = rng.real();
        const PersonName person = vocab::person(rng);
        QString legal_form;
        bool individual = false;
        bool fop = false;
        if (roll < 0.45)
            legal_form = "ТОВ";
        else if (roll < 0.70)
            fop = true;
        else if (roll < 0.80)
            legal_form = "ПП";
        else if (roll < 0.85)
            legal_form = "ПрАТ";
        else if (roll < 0.90)
            legal_form = "ГО";
        else
            individual = true;

        QString brand;
        if (fop) {
            c.display_name = person.last_first();
            c.company_name = "ФОП " + person.full();
            c.responsible_person_name = person.full();
            c.authorized_signer_name = person.initials();
            c.authorized_signer_position = "Фізична особа-підприємець";
        } else if (individual) {
            c.display_name = person.first_last();
            c.responsible_person_name = person.full();
        } else {
            brand = vocab::brand(rng);
            c.display_name = brand;
            c.company_name = legal_form + " «" + brand + "»";
            // For an organisation the person drawn at the top becomes the authorized signer, and a
            // second draw supplies the contact person.
            const PersonName manager = vocab::person(rng);
            c.responsible_person_name = manager.full();
            c.authorized_signer_name = person.initials();
            if (legal_form == "ПрАТ")
                c.authorized_signer_position = "Голова правління";
            else if (legal_form == "ГО")
                c.authorized_signer_position = "Голова";
            else
                c.authorized_signer_position = rng.chance(0.7) ? "Директор" : "Генеральний директор";
        }
        // Two clients never share a display name: a town, then a number, tells them apart.
        const QString city = vocab::city(rng);
        // A second client of the same name becomes "name (town)", and further ones in that town
        // "name (town, 2)", "name (town, 3)" and so on, until the name is free.
        if (names.contains(c.display_name)) {
            QString candidate = c.display_name + " (" + city + ")";
            for (int n = 2; names.contains(candidate); ++n)
                candidate = c.display_name + " (" + city + ", " + QString::number(n) + ")";
            c.display_name = candidate;
            // The legal name follows the change, so that two organisations with one brand stay
            // apart. A sole trader's legal name is the person's full name and is left as it is.
            if (!c.company_name.isEmpty() && !fop)
                c.company_name = legal_form + " «" + brand + "» (" + city + ")";
        }
        names.insert(c.display_name);

        if (rng.chance(0.95))
            c.phone = vocab::phone(rng);
        if (rng.chance(0.9)) {
            // Sole traders and private persons have no brand, so their address is built from the
            // person's name at a drawn mail domain. Organisations get a domain made from their
            // brand.
            if (brand.isEmpty())
                c.email = vocab::translit(person.first) + "." + vocab::translit(person.last) + "@" +
                          vocab::mail_domain(rng);
            else
                c.email = QString(rng.chance(0.5) ? "office@" : "info@") + vocab::translit(brand) +
                          (rng.chance(0.5) ? ".com.ua" : ".ua");
        }

        // Private persons keep empty requisites and an empty legal block.
        if (!individual) {
            QStringList lines;
            lines << (c.company_name.isEmpty() ? c.display_name : c.company_name);
            lines << (fop ? "РНОКПП " + vocab::digits(rng, 10) : "Код ЄДРПОУ " + vocab::digits(rng, 8));
            lines << "IBAN " + vocab::iban(rng);
            lines << "Банк: " + vocab::bank(rng);
            // The form of arg() with several strings fills all places in one pass, so a percent
            // sign inside a street or town could not be taken for another place marker.
            lines << QStringLiteral("Адреса: 0%1, м. %2, %3, %4")
                         .arg(vocab::digits(rng, 4), city, vocab::street(rng), QString::number(rng.range(1, 140)));
            c.requisites_text = lines.join('\n');
            if (fop)
                c.legal_block_text = "Платник єдиного податку 3 групи";
            else if (rng.chance(0.6))
                c.legal_block_text = "Платник ПДВ, ІПН " + vocab::digits(rng, 12);
            else
                c.legal_block_text = "Платник податку на прибуток на загальних підставах";
        }

        // Dates: the studio gains clients all the time; about a third of them leave.
        c.since = SEED_FIRST_DAY.addDays(static_cast<int>(span * std::pow(rng.real(), 1.25)));
        // The first thirtieth of the clients, 66 of 2000 and at least one, arrive within the first
        // 60 days, so that early projects have somebody to belong to. The rule for PLN and GBP
        // below can still move such a client.
        if (i < std::max(1, count / 30))
            c.since = SEED_FIRST_DAY.addDays(rng.range(0, 60));
        c.until = SEED_LAST_DAY;
        // About a third get an end date 180 to 2000 days after arrival. An end beyond the
        // simulated period is clamped to its last day, which makes the client one that never left.
        if (rng.chance(0.35))
            c.until = clamp_day(c.since.addDays(rng.range(180, 2000)));

        // Main currencies: 84% UAH, 8% USD, 5% EUR and 1.5% each for PLN and GBP.
        const double cur = rng.real();
        if (cur < 0.84)
            c.main_currency = "UAH";
        else if (cur < 0.92)
            c.main_currency = "USD";
        else if (cur < 0.97)
            c.main_currency = "EUR";
        else
            c.main_currency = cur < 0.985 ? "PLN" : "GBP";
        if (c.main_currency == "PLN" || c.main_currency == "GBP") {
            // Currencies the studio no longer takes: only old clients used them.
            c.since = SEED_FIRST_DAY.addDays(rng.range(0, 1100));
            // The relation ends by the close of 2020 at the latest, but the next lines guarantee
            // at least 200 days, so even a client who came late in the range has time for some
            // projects.
            c.until = std::min(c.since.addDays(rng.range(400, 1400)), QDate(2020, 12, 31));
            if (c.until < c.since.addDays(200))
                c.until = c.since.addDays(200);
            c.second_currency = "EUR";
            c.second_share = 0.2;
        } else if (rng.chance(0.12)) {
            // The second currency always differs from the main one: hryvnia clients get USD or
            // EUR, dollar clients UAH or EUR, euro clients UAH or USD.
            if (c.main_currency == "UAH")
                c.second_currency = rng.chance(0.6) ? "USD" : "EUR";
            else
                c.second_currency = rng.chance(0.6) ? "UAH" : (c.main_currency == "USD" ? "EUR" : "USD");
            c.second_share = rng.real(0.15, 0.35);
        }

        // 40% of sole traders and 85% of organisations want documents, private persons never.
        // plan_documents prefers these clients for invoices and gives them more reports.
        c.wants_documents = fop ? rng.chance(0.4) : (!individual && rng.chance(0.85));
        if (c.wants_documents && rng.chance(0.7)) {
            // The contract is signed up to 20 days before the client's first day, but not before
            // the studio's. The 17th contract of 2021 would read "17/21".
            const QDate signed_on = std::max(SEED_FIRST_DAY, c.since.addDays(-rng.range(0, 20)));
            c.contract_number = QStringLiteral("%1/%2").arg(rng.range(1, 150)).arg(signed_on.year() % 100, 2, 10, QChar('0'));
            c.contract_date_text = signed_on.toString("dd.MM.yyyy");
        }
        if (rng.chance(0.15))
            c.notes = vocab::client_note(rng);

        // The exponential keeps the weight positive and skews it: a draw of 1 gives about 3.5 and
        // a draw of -1 about 0.29. A few clients thus bring much of the work.
        double weight = std::exp(1.25 * rng.normal());
        if (individual)
            weight *= 0.3;
        else if (fop)
            weight *= 0.7;
        c.weight = weight;
        clients.append(c);
    }
    // Clients are recorded in the order the studio met them.
    std::stable_sort(clients.begin(), clients.end(),
                     [](const PlanClient& a, const PlanClient& b) { return a.since < b.since; });
    // Sorting is possible here because nothing refers to a client by index yet. After this point
    // the order is fixed, and index 0 is the earliest client, on which make_projects falls back.
    return clients;
}

// ------------------------------------------------------------ voice actors

QVector<PlanActor> make_actors(SeedRng& rng, int count, int deleted)
{
    QVector<PlanActor> actors;
    QSet<QString> names;
    const int span = span_days();
    for (int i = 0; i < count; ++i) {
        PlanActor a;
        PersonName person = vocab::person(rng);
        // Names are redrawn up to 50 times. If the vocabulary is too small for the number of
        // actors, the list number is added below, so the loop cannot run forever.
        for (int attempt = 0; names.contains(person.first_last()) && attempt < 50; ++attempt)
            person = vocab::person(rng);
        a.display_name = person.first_last();
        if (names.contains(a.display_name))
            a.display_name += " " + QString::number(i + 1);
        names.insert(a.display_name);
        if (rng.chance(0.95))
            a.phone = vocab::phone(rng);
        if (rng.chance(0.8))
            a.email = vocab::translit(person.first) + "." + vocab::translit(person.last) + "@" + vocab::mail_domain(rng);
        // 70% are paid to a bank account and 20% to a card; the last 10% have no payment details.
        const double pay = rng.real();
        if (pay < 0.7)
            a.payment_details = "IBAN " + vocab::iban(rng) + ", " + vocab::bank(rng);
        else if (pay < 0.9)
            a.payment_details = QStringLiteral("Картка 5168 %1 %2 %3")
                                    .arg(vocab::digits(rng, 4), vocab::digits(rng, 4), vocab::digits(rng, 4));
        if (rng.chance(0.3))
            a.notes = vocab::actor_note(rng);
        a.since = rng.chance(0.4) ? SEED_FIRST_DAY.addDays(rng.range(0, 180))
                                  : SEED_FIRST_DAY.addDays(static_cast<int>(span * std::pow(rng.real(), 0.9)));
        a.until = SEED_LAST_DAY;
        a.weight = std::exp(0.7 * rng.normal());
        // For 8% of the actors, most fees are later agreed in dollars or euros, whatever the
        // currency of the project.
        a.foreign_fees = rng.chance(0.08);
        actors.append(a);
    }
    // The deleted ones left the studio years ago; prefer actors who came early.
    QVector<int> early;
    QVector<int> late;
    // Splits the actors at the start of 2022. Both groups are shuffled and joined with the early
    // ones in front, so late arrivals are marked as deleted only when there are too few early
    // ones.
    for (int i = 0; i < actors.size(); ++i)
        (actors[i].since < QDate(2022, 1, 1) ? early : late).append(i);
    rng.shuffle(early);
    rng.shuffle(late);
    const QVector<int> order = early + late;
    for (int k = 0; k < deleted && k < order.size(); ++k) {
        PlanActor& a = actors[order[k]];
        a.deleted = true;
        // Ends the work 365 to 2200 days after the start and no later than June 2025. The 120-day
        // minimum that follows takes precedence over that limit.
        a.until = std::min(a.since.addDays(rng.range(365, 2200)), QDate(2025, 6, 30));
        if (a.until < a.since.addDays(120))
            a.until = a.since.addDays(120);
    }
    return actors;
}

// ------------------------------------------------------------ projects

QVector<PlanProject> make_projects(SeedRng& rng, const SeedCounts& counts, const QVector<PlanClient>& clients,
                                   const QVector<PlanActor>& actors)
{
    const int span = span_days();
    QVector<QDate> dates;
    dates.reserve(counts.projects);
    // The exponent 1 / 1.6 pushes dates towards the end: a draw of 0.5 lands at about 65% of the
    // span, so the second half of the period gets more projects than the first.
    for (int i = 0; i < counts.projects; ++i) {
        // The studio grows: more work every year.
        QDate d = SEED_FIRST_DAY.addDays(static_cast<int>(std::lround(span * std::pow(rng.real(), 1.0 / 1.6))));
        // Seven in ten Saturdays move back to Friday and seven in ten Sundays on to Monday; the
        // rest stay as weekend work. The clamp afterwards catches a shift over the edge of the
        // period.
        if (d.dayOfWeek() == 6 && rng.chance(0.7))
            d = d.addDays(-1);
        else if (d.dayOfWeek() == 7 && rng.chance(0.7))
            d = d.addDays(1);
        dates.append(clamp_day(d));
    }
    // From here on, project index order is date order. Episode numbers, the runs of projects
    // covered by one payment and the replay into the database all rely on it.
    std::sort(dates.begin(), dates.end());

    const auto& kinds = vocab::project_kinds();
    // Running totals of the weights, the form that pick_cumulative takes. The kinds do not change,
    // so one list serves all projects.
    QVector<double> kind_cumulative;
    double acc = 0;
    for (const auto& k : kinds)
        kind_cumulative.append(acc += k.weight);

    QVector<PlanProject> projects;
    projects.reserve(counts.projects);
    QVector<double> cast_weights;
    QHash<int, QVector<QPair<QString, int>>> series; // client -> (series name, next episode)

    QDate weights_day;
    QVector<double> client_cumulative;
    QVector<int> client_ids;
    for (const QDate& date : dates) {
        // The dates are sorted, so the list of active clients is rebuilt only when the day
        // changes. weights_day starts as a null date, which differs from any valid one, so the
        // first project always builds it.
        if (date != weights_day) {
            weights_day = date;
            client_cumulative.clear();
            client_ids.clear();
            double sum = 0;
            for (int c = 0; c < clients.size(); ++c) {
                if (clients[c].since <= date && date <= clients[c].until) {
                    client_cumulative.append(sum += clients[c].weight);
                    client_ids.append(c);
                }
            }
            if (client_ids.isEmpty()) {
                // Before the first client arrived: the earliest client takes the work.
                client_ids.append(0);
                client_cumulative.append(1.0);
            }
        }
        PlanProject p;
        p.date = date;
        // The pick returns a position in the list of active clients, and client_ids turns it into
        // an index into clients.
        p.client = client_ids[rng.pick_cumulative(client_cumulative)];
        const PlanClient& client = clients[p.client];
        const int kind_index = rng.pick_cumulative(kind_cumulative);
        const ProjectKind& kind = kinds[kind_index];
        if (kind.title_pattern.contains("%2")) {
            auto& own = series[p.client];
            // A client's first serial work, and 30% of the later ones, opens a new series at
            // episode 1. Otherwise one of the client's series continues with its next number, and
            // because projects are made in date order the episodes also rise with time.
            if (own.isEmpty() || rng.chance(0.3))
                own.append({vocab::creative_name(rng), 1});
            auto& current = own[rng.range(0, static_cast<int>(own.size()) - 1)];
            p.title = kind.title_pattern.arg(current.first).arg(current.second);
            current.second += 1;
        } else {
            p.title = kind.title_pattern.arg(vocab::creative_name(rng));
        }
        if (rng.chance(0.08))
            p.notes = vocab::project_note(rng);
        p.currency = (!client.second_currency.isEmpty() && rng.chance(client.second_share)) ? client.second_currency
                                                                                             : client.main_currency;
        // The 2016 price range grows by 9% of its base a year. A draw of 10000 in 2021 becomes
        // 14500 UAH; for a dollar client that is 14500 / 27.3, about 531, rounded to 530.
        const double uah = rng.real(kind.min_uah, kind.max_uah) * (1.0 + 0.09 * (date.year() - 2016));
        p.amount = round_money(uah / uah_per_unit(p.currency, date.year()), p.currency);

        const qint64 age = date.daysTo(SEED_LAST_DAY);
        double in_progress = 0.004;
        // Of the projects from the last 45 days 85% are still open, up to 180 days 12%, and before
        // that 0.4%.
        if (age <= 45)
            in_progress = 0.85;
        else if (age <= 180)
            in_progress = 0.12;
        p.completed = !rng.chance(in_progress);
        // Completed work of the last 365 days is entered as in progress and completed by a later
        // event in the replay; older work is entered as completed at once.
        p.completed_later = p.completed && age <= 365;
        projects.append(p);
        cast_weights.append(kind.cast_weight);
    }

    // How many voices each project engages: exactly the planned total.
    const int cap = std::min(6, static_cast<int>(actors.size()));
    QVector<int> voices(projects.size(), 0);
    // When there are enough engagements, each project first gets one voice, and only the surplus
    // is spread by the cast weight of its kind.
    if (counts.engagements >= projects.size()) {
        voices.fill(1);
        QVector<double> cumulative;
        double sum = 0;
        for (double w : cast_weights)
            cumulative.append(sum += w);
        int extra = counts.engagements - static_cast<int>(projects.size());
        // The places left when each project takes at most cap voices: 50000 projects with a cap of
        // 6 have 250000. A surplus beyond that is dropped, which also guarantees that the loop
        // below finds room and ends.
        const int room = static_cast<int>(projects.size()) * (cap - 1);
        extra = std::min(extra, room);
        int scan = 0;
        while (extra > 0) {
            int i = rng.pick_cumulative(cumulative);
            // After 20 redraws that hit only full projects, the scan below walks on in order. It
            // remembers its place, so a crowded plan is not searched from the start for each
            // voice.
            for (int attempt = 0; voices[i] >= cap && attempt < 20; ++attempt)
                i = rng.pick_cumulative(cumulative);
            while (voices[i] >= cap) // crowded: the next project with room
                i = scan = (scan + 1) % projects.size();
            voices[i] += 1;
            --extra;
        }
    } else {
        // With fewer engagements than projects, a random selection gets one voice each and the
        // others stay without a cast.
        QVector<int> order(projects.size());
        std::iota(order.begin(), order.end(), 0);
        rng.shuffle(order);
        for (int k = 0; k < counts.engagements; ++k)
            voices[order[k]] = 1;
    }

    QDate actor_day;
    QVector<double> actor_cumulative;
    QVector<int> actor_ids;
    for (int i = 0; i < projects.size(); ++i) {
        PlanProject& p = projects[i];
        if (p.date != actor_day) {
            actor_day = p.date;
            actor_cumulative.clear();
            actor_ids.clear();
            double sum = 0;
            for (int a = 0; a < actors.size(); ++a) {
                if (actors[a].since <= p.date && p.date <= actors[a].until) {
                    actor_cumulative.append(sum += actors[a].weight);
                    actor_ids.append(a);
                }
            }
        }
        QVector<int> cast;
        for (int v = 0; v < voices[i]; ++v) {
            int chosen = -1;
            // Tries to find an active actor who is not yet in this cast. Thirty tries can fail
            // when few actors are active on the day or one of them has nearly all the weight.
            for (int attempt = 0; attempt < 30 && !actor_ids.isEmpty(); ++attempt) {
                const int a = actor_ids[rng.pick_cumulative(actor_cumulative)];
                if (!cast.contains(a)) {
                    chosen = a;
                    break;
                }
            }
            // The fallback takes the first actor not yet cast, active that day or not. The cap on
            // voices never exceeds the number of actors, so one is always left and chosen cannot
            // stay -1.
            for (int a = 0; chosen < 0 && a < actors.size(); ++a) {
                if (!cast.contains(a))
                    chosen = a;
            }
            cast.append(chosen);
        }
        const double amount_uah = p.amount * uah_per_unit(p.currency, p.date.year());
        // The cast shares 18% to 40% of the price. For 10000 UAH and a pool of 3000, shares of 1.0
        // and 0.5 give fees of 2000 and 1000; the first voice always has the largest share.
        const double pool = amount_uah * rng.real(0.18, 0.4);
        QVector<double> shares;
        for (int v = 0; v < cast.size(); ++v)
            shares.append(v == 0 ? 1.0 : rng.real(0.3, 0.8));
        const double share_sum = std::accumulate(shares.begin(), shares.end(), 0.0);
        for (int v = 0; v < cast.size(); ++v) {
            PlanEngagement e;
            e.actor = cast[v];
            if (actors[e.actor].foreign_fees && rng.chance(0.6))
                e.currency = rng.chance(0.7) ? "USD" : "EUR";
            else if ((p.currency == "USD" || p.currency == "EUR") && rng.chance(0.2))
                e.currency = p.currency;
            else
                e.currency = "UAH";
            const double fee_uah = pool * shares[v] / share_sum;
            // One fee in a hundred is zero, for free work. It is set directly because round_money
            // would raise it to a full step.
            e.fee = rng.chance(0.01) ? 0.0 : round_money(fee_uah / uah_per_unit(e.currency, p.date.year()), e.currency);
            p.engagements.append(e);
        }
    }
    return projects;
}

// ------------------------------------------------------------ payments

struct Batch {
    // Index into the client list. The projects of a batch all belong to this client and are priced
    // in the one currency below.
    int owner = 0;
    QString currency;
    QVector<int> projects;
    QDate invoice_date;
};

// All payments of one client or actor in one currency form a stream, so a payment never mixes
// currencies. The ordering lets QMap list the streams in a fixed order, which keeps the random
// draws repeatable.
struct StreamKey {
    int owner;
    QString currency;
    bool operator<(const StreamKey& o) const { return owner != o.owner ? owner < o.owner : currency < o.currency; }
};

// Payment counts per stream: one each where there is something to pay, the
// rest in proportion to what there is to pay.
QVector<int> payment_quota(int total, const QVector<int>& payable)
{
    QVector<int> quota(payable.size(), 0);
    QVector<int> live;
    for (int i = 0; i < payable.size(); ++i) {
        if (payable[i] > 0)
            live.append(i);
    }
    if (live.isEmpty())
        return quota;
    // Too few payments for all streams: those with the most payable items get one each, the others
    // none, and their items stay unpaid.
    if (total < live.size()) {
        std::stable_sort(live.begin(), live.end(), [&](int a, int b) { return payable[a] > payable[b]; });
        for (int k = 0; k < total; ++k)
            quota[live[k]] = 1;
        return quota;
    }
    QVector<double> weights;
    for (int i : live)
        weights.append(payable[i]);
    // Ten payments for streams with 0, 2 and 6 payable items: two are given out first, the other
    // eight are split 2 and 6, and the quota is 0, 3, 7. A quota may exceed the number of items;
    // the planners then add part payments and advances.
    const QVector<int> rest = apportion(total - static_cast<int>(live.size()), weights);
    for (int k = 0; k < live.size(); ++k)
        quota[live[k]] = 1 + rest[k];
    return quota;
}

// Decides which projects get paid, spreads the planned number of payments over the streams and
// fills paid_on in the projects. What it appends to batches becomes the source of the invoices, so
// it has to run before plan_documents.
void plan_client_payments(SeedRng& rng, StudioPlan& plan, QVector<Batch>& batches)
{
    auto& projects = plan.projects;
    const auto& clients = plan.clients;
    // The last two projects of every client, for clients that left owing money.
    QHash<int, QVector<int>> by_client;
    // Filled in project order, which is date order, so the last two entries of a client are its
    // most recent projects.
    for (int i = 0; i < projects.size(); ++i)
        by_client[projects[i].client].append(i);

    QMap<StreamKey, QVector<int>> payable;
    for (int i = 0; i < projects.size(); ++i) {
        const PlanProject& p = projects[i];
        const StreamKey key{p.client, p.currency};
        payable[key]; // every stream exists, also one with nothing to pay
        bool pays;
        if (!p.completed) {
            pays = rng.chance(0.25); // paid in advance while the work goes on
        } else {
            const qint64 age = p.date.daysTo(SEED_LAST_DAY);
            // Finished work of the last 30 days is unpaid in half of the cases, up to 90 days in
            // 15%, up to 240 days in 4% and before that in 0.8%.
            double unpaid = 0.008;
            if (age <= 30)
                unpaid = 0.5;
            else if (age <= 90)
                unpaid = 0.15;
            else if (age <= 240)
                unpaid = 0.04;
            const PlanClient& c = clients[p.client];
            const auto& own = by_client[p.client];
            const bool among_last = own.size() >= 1 && (own.last() == i || (own.size() >= 2 && own[own.size() - 2] == i));
            // A client who left more than 30 days before the end owes each of its last two
            // projects with a chance of at least 20%.
            if (c.until < SEED_LAST_DAY.addDays(-30) && among_last)
                unpaid = std::max(unpaid, 0.2);
            pays = !rng.chance(unpaid);
        }
        if (pays)
            payable[key].append(i);
    }

    const QList<StreamKey> keys = payable.keys();
    QVector<int> sizes;
    for (const auto& k : keys)
        sizes.append(static_cast<int>(payable[k].size()));
    const QVector<int> quota = payment_quota(plan.counts.client_payments, sizes);
    int planned = std::accumulate(quota.begin(), quota.end(), 0);

    static const QVector<QString> comments = {"Оплата згідно з рахунком", "Оплата за проєкти",
                                              "Безготівковий розрахунок", "Оплата за послуги озвучення"};
    // Besides appending the payment, this writes its clamped date into the marked projects.
    // Reports later compare that date with their own, so a project must be marked only by the
    // payment that settles it.
    auto add_payment = [&](int owner, const QString& cur, QDate date, double amount, const QString& comment,
                           const QVector<int>& marks) {
        PlanPayment pay;
        pay.owner = owner;
        pay.currency = cur;
        pay.date = clamp_day(date);
        pay.amount = amount;
        pay.comment = comment;
        pay.marks = marks;
        for (int m : marks)
            projects[m].paid_on = pay.date;
        plan.client_payments.append(pay);
    };

    for (int s = 0; s < keys.size(); ++s) {
        const int m = quota[s];
        const QVector<int>& items = payable[keys[s]];
        const int owner = keys[s].owner;
        const QString& cur = keys[s].currency;
        const int k = static_cast<int>(items.size());
        if (m == 0)
            continue;
        // No more payments than projects: the projects are cut into m consecutive runs and one
        // payment settles each run.
        if (m <= k) {
            for (const auto& run : random_runs(rng, k, m)) {
                QVector<int> batch = items.mid(run.first, run.second - run.first);
                // Keeps the full run for the invoice, because a partial payment below takes the
                // last project out of batch.
                const QVector<int> invoiced = batch;
                QDate last;
                bool all_open = true;
                for (int i : batch) {
                    // A default QDate is null and compares lower than any valid date, so the first
                    // project sets the value.
                    last = std::max(last, projects[i].date);
                    all_open = all_open && !projects[i].completed;
                }
                // A run of unfinished work only is prepaid within 5 days; otherwise the money
                // comes 3 to 35 days after the latest project. Counting from the latest one keeps
                // the payment from preceding any project it covers.
                const QDate date = clamp_day(last.addDays(all_open ? rng.range(0, 5) : rng.range(3, 35)));
                double amount = sum_amounts(projects, batch);
                QString comment = all_open ? "Передоплата" : (rng.chance(0.6) ? QString() : rng.pick(comments));
                const double roll = rng.real();
                if (roll < 0.035) {
                    // The client pays ahead: the rest stays on the balance.
                    const double unit = cur == "UAH" ? 1000 : 50;
                    // Adds 20% to 100% of the sum, rounded to whole units and at least one unit:
                    // for 12000 UAH a factor of 0.3 gives 3600, which becomes 4000 on top.
                    amount += std::max(unit, std::round(amount * rng.real(0.2, 1.0) / unit) * unit);
                    comment = "Оплата з авансом";
                } else if (roll < 0.065 && batch.size() >= 2) {
                    // Part of the last project only: it stays unpaid.
                    const int held = batch.last();
                    // Projects of 2000 and 1250 make 3250. Of the last one only 40% is paid, 500,
                    // so the payment is 2500. The project leaves the batch and gets no paid date,
                    // but stays on the invoice.
                    const double part = std::floor(projects[held].amount * 0.4);
                    if (part > 0 && part < projects[held].amount) {
                        amount = amount - projects[held].amount + part;
                        batch.removeLast();
                        comment = "Часткова оплата";
                    }
                }
                batches.append({owner, cur, invoiced, clamp_day(last.addDays(rng.range(0, 2)))});
                add_payment(owner, cur, date, amount, comment, batch);
            }
        } else {
            // More payments than projects: each project gets a payment of its own, and the surplus
            // is used first for splitting some of them in two, then for advances. Two projects and
            // five payments give two splits and one advance.
            int extra = m - k;
            QVector<int> order(k);
            std::iota(order.begin(), order.end(), 0);
            rng.shuffle(order);
            QSet<int> split;
            for (int q = 0; q < k && q < extra; ++q)
                split.insert(order[q]);
            for (int q = 0; q < k; ++q) {
                const int i = items[q];
                const PlanProject& p = projects[i];
                // An amount of 755 is split into 377 and 378. The second part is the difference,
                // so both add up to the price exactly, and only that second payment marks the
                // project as paid.
                const double first = std::floor(p.amount / 2);
                const QDate paid = p.date.addDays(rng.range(3, 35));
                if (split.contains(q) && first > 0) {
                    add_payment(owner, cur, p.date.addDays(rng.range(0, 3)), first, "Передоплата 50%", {});
                    add_payment(owner, cur, paid, p.amount - first, "Остаточний розрахунок", {i});
                    --extra;
                } else {
                    add_payment(owner, cur, paid, p.amount, QString(), {i});
                }
                batches.append({owner, cur, {i}, clamp_day(p.date.addDays(rng.range(0, 2)))});
            }
            // What is left once all projects are split becomes advances without marks, each sized
            // after a randomly chosen project and rounded to whole units.
            for (; extra > 0; --extra) {
                const PlanProject& p = projects[items[rng.range(0, k - 1)]];
                const double unit = cur == "UAH" ? 500 : 20;
                add_payment(owner, cur, p.date.addDays(rng.range(0, 20)),
                            std::max(unit, std::round(p.amount * rng.real(0.3, 1.0) / unit) * unit), "Аванс", {});
            }
        }
    }
    // Nothing payable anywhere (a tiny studio): the payments are advances of the first client.
    for (; planned < plan.counts.client_payments; ++planned) {
        const PlanClient& c = clients[0];
        add_payment(0, c.main_currency, c.since.addDays(rng.range(0, 300)), c.main_currency == "UAH" ? 5000 : 200,
                    "Аванс", {});
    }
    // The payments were made stream by stream, while the replay needs them by date. Reordering
    // does no harm, since nothing refers to a payment by its index.
    std::stable_sort(plan.client_payments.begin(), plan.client_payments.end(),
                     [](const PlanPayment& a, const PlanPayment& b) { return a.date < b.date; });
}

// Follows the client payments in outline, but works on single engagements: the streams are keyed
// by actor and fee currency, and the paid date goes into the engagement. There are no partial
// payments and no batches to hand on.
void plan_actor_payments(SeedRng& rng, StudioPlan& plan)
{
    auto& projects = plan.projects;
    // (actor, fee currency) -> (project, engagement) pairs in project order
    QMap<StreamKey, QVector<QPair<int, int>>> payable;
    for (int i = 0; i < projects.size(); ++i) {
        const PlanProject& p = projects[i];
        for (int e = 0; e < p.engagements.size(); ++e) {
            const PlanEngagement& g = p.engagements[e];
            const StreamKey key{g.actor, g.currency};
            payable[key];
            if (g.fee <= 0)
                continue; // free work is never paid
            const qint64 age = p.date.daysTo(SEED_LAST_DAY);
            double chance;
            // Finished work older than 45 days is paid in 98.5% of cases, newer work in 30%. For
            // unfinished projects the chance is 50% after 120 days and 10% before.
            if (p.completed)
                chance = age <= 45 ? 0.3 : 0.985;
            else
                chance = age > 120 ? 0.5 : 0.1;
            if (rng.chance(chance))
                payable[key].append({i, e});
        }
    }
    const QList<StreamKey> keys = payable.keys();
    QVector<int> sizes;
    for (const auto& k : keys)
        sizes.append(static_cast<int>(payable[k].size()));
    const QVector<int> quota = payment_quota(plan.counts.actor_payments, sizes);
    int planned = std::accumulate(quota.begin(), quota.end(), 0);

    static const QVector<QString> comments = {"Гонорар", "Оплата за озвучення", "Гонорар за записи",
                                              "Оплата за дубляж"};
    auto add_payment = [&](int owner, const QString& cur, QDate date, double amount, const QString& comment,
                           const QVector<QPair<int, int>>& marks) {
        PlanPayment pay;
        pay.owner = owner;
        pay.currency = cur;
        pay.date = clamp_day(date);
        pay.amount = amount;
        pay.comment = comment;
        for (const auto& mark : marks) {
            // The payment keeps only the project index, because its owner already names the actor;
            // the engagement index is needed just to set the paid date here.
            pay.marks.append(mark.first);
            projects[mark.first].engagements[mark.second].paid_on = pay.date;
        }
        plan.actor_payments.append(pay);
    };

    for (int s = 0; s < keys.size(); ++s) {
        const int m = quota[s];
        const auto& items = payable[keys[s]];
        const int k = static_cast<int>(items.size());
        const int owner = keys[s].owner;
        const QString& cur = keys[s].currency;
        if (m == 0)
            continue;
        auto fee_of = [&](const QPair<int, int>& it) { return projects[it.first].engagements[it.second].fee; };
        if (m <= k) {
            for (const auto& run : random_runs(rng, k, m)) {
                const auto batch = items.mid(run.first, run.second - run.first);
                QDate last;
                double amount = 0;
                for (const auto& it : batch) {
                    last = std::max(last, projects[it.first].date);
                    amount += fee_of(it);
                }
                QString comment = rng.chance(0.5) ? QString() : rng.pick(comments);
                // In 2% of cases the actor gets 10% to 50% more than the fees due, rounded to
                // whole units, and the surplus is an advance.
                if (rng.chance(0.02)) {
                    const double unit = cur == "UAH" ? 500 : 20;
                    amount += std::max(unit, std::round(amount * rng.real(0.1, 0.5) / unit) * unit);
                    comment = "Аванс";
                }
                add_payment(owner, cur, last.addDays(rng.range(5, 45)), amount, comment, batch);
            }
        } else {
            for (const auto& it : items)
                add_payment(owner, cur, projects[it.first].date.addDays(rng.range(5, 45)), fee_of(it), QString(), {it});
            // Surplus payments are advances of about half a fee: for 1850 UAH the half is 925,
            // rounded to the 500 step as 1000. They mark nothing.
            for (int extra = m - k; extra > 0; --extra) {
                const auto& it = items[rng.range(0, k - 1)];
                const double unit = cur == "UAH" ? 500 : 20;
                add_payment(owner, cur, projects[it.first].date.addDays(rng.range(0, 10)),
                            std::max(unit, std::round(fee_of(it) * 0.5 / unit) * unit), "Аванс", {});
            }
        }
    }
    // This runs only when no fee is payable at all, because payment_quota otherwise gives out the
    // full number. Advances to the first actor then make up the planned count.
    for (; planned < plan.counts.actor_payments; ++planned) {
        const PlanActor& a = plan.actors[0];
        add_payment(0, "UAH", a.since.addDays(rng.range(0, 300)), 1000, "Аванс", {});
    }
    std::stable_sort(plan.actor_payments.begin(), plan.actor_payments.end(),
                     [](const PlanPayment& a, const PlanPayment& b) { return a.date < b.date; });
}

// ------------------------------------------------------------ documents

QTime office_time(SeedRng& rng) { return QTime(rng.range(9, 18), rng.range(0, 59), rng.range(0, 59)); }

QDate month_start(const QDate& d) { return QDate(d.year(), d.month(), 1); }

// Picks the period around the anchor date, so the anchor always lies within it: a month in 50% of
// cases, a quarter in 35% and a year in 15%. When years are not allowed, quarters take their
// share.
void report_period(SeedRng& rng, const QDate& anchor, bool allow_year, QDate& start, QDate& end)
{
    const double roll = rng.real();
    if (roll < 0.5) {
        start = month_start(anchor);
        // The day before the first of the next month is the month's last day, whatever its length.
        end = start.addMonths(1).addDays(-1);
    } else if (roll < 0.85 || !allow_year) {
        // Integer division finds the quarter: for May (5 - 1) / 3 is 1, and 1 * 3 + 1 gives April,
        // so the period runs from 1 April to 30 June.
        start = QDate(anchor.year(), ((anchor.month() - 1) / 3) * 3 + 1, 1);
        end = start.addMonths(3).addDays(-1);
    } else {
        start = QDate(anchor.year(), 1, 1);
        end = QDate(anchor.year(), 12, 31);
    }
}

// Makes invoices first, then acts from those invoices, then both kinds of reports, and finally
// puts all of them in date order. It needs the paid dates set by both payment phases. Until the
// last step, docs is in creation order and acts refer to invoices by position in it.
void plan_documents(SeedRng& rng, StudioPlan& plan, const QVector<Batch>& batches)
{
    const auto& projects = plan.projects;
    const auto& clients = plan.clients;
    const SeedCounts& counts = plan.counts;
    QVector<PlanDocument> docs;

    // Invoices: mostly the batches that clients then paid, some for work still owed.
    QVector<Batch> wanted;
    QVector<Batch> others;
    for (const Batch& b : batches) {
        if (b.projects.isEmpty())
            continue;
        // Batches of clients who want documents, invoiced from March 2017 on, come first; the
        // others only fill up the count when these run short.
        if (clients[b.owner].wants_documents && b.invoice_date >= QDate(2017, 3, 1))
            wanted.append(b);
        else
            others.append(b);
    }
    for (int i = 0; i < projects.size(); ++i) {
        const PlanProject& p = projects[i];
        // Adds invoices for projects without a paid date: finished ones always, unfinished ones in
        // 30% of cases.
        if (p.paid_on.isValid() || !clients[p.client].wants_documents)
            continue;
        if (p.completed || rng.chance(0.3))
            wanted.append({p.client, p.currency, {i}, clamp_day(p.date.addDays(rng.range(1, 7)))});
    }
    rng.shuffle(wanted);
    rng.shuffle(others);
    QVector<Batch> chosen = wanted.mid(0, counts.invoices);
    for (int k = 0; chosen.size() < counts.invoices && k < others.size(); ++k)
        chosen.append(others[k]);
    // Without any batch or open project to invoice, each project offers an invoice of its own, so
    // the repetition below has something to copy.
    if (chosen.isEmpty()) {
        for (int i = 0; i < projects.size(); ++i)
            chosen.append({projects[i].client, projects[i].currency, {i}, projects[i].date});
    }
    // A tiny studio has fewer batches than invoices: some invoices are issued again.
    for (int k = 0; chosen.size() < counts.invoices; ++k)
        chosen.append(chosen[k]);
    chosen.resize(counts.invoices);
    // Brings the invoices into date order, on which make_groups depends when it compares
    // neighbouring invoices of a client.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Batch& a, const Batch& b) { return a.invoice_date < b.invoice_date; });
    for (const Batch& b : chosen) {
        PlanDocument d;
        d.doc_type = "INVOICE";
        d.client = b.owner;
        d.date = b.invoice_date;
        d.time = office_time(rng);
        d.projects = b.projects;
        docs.append(d);
    }

    // Acts: for invoices whose work is done, one invoice or two of one client at a time.
    auto all_done = [&](const PlanDocument& d) {
        for (int p : d.projects) {
            if (!projects[p].completed)
                return false;
        }
        return true;
    };
    // Reads docs while it holds nothing but invoices, so it must be called before the first act is
    // appended. The indices in the groups are positions in docs.
    auto make_groups = [&](double pair_chance) {
        QVector<QVector<int>> groups;
        QHash<int, QVector<int>> per_client;
        for (int i = 0; i < docs.size(); ++i) {
            if (all_done(docs[i]))
                per_client[docs[i].client].append(i);
        }
        QList<int> owners = per_client.keys();
        // The key order of a QHash is not fixed. Sorting the clients makes the draws below fall on
        // the same invoices in each run.
        std::sort(owners.begin(), owners.end());
        for (int owner : owners) {
            const auto& list = per_client[owner];
            for (int k = 0; k < list.size(); ++k) {
                // Two successive invoices of one client, at most 90 days apart, share an act with
                // the given chance. The extra step of k skips the partner, so no invoice ends up
                // in two groups.
                if (k + 1 < list.size() && docs[list[k]].date.daysTo(docs[list[k + 1]].date) <= 90 &&
                    rng.chance(pair_chance)) {
                    groups.append(QVector<int>{list[k], list[k + 1]});
                    ++k;
                } else {
                    groups.append(QVector<int>{list[k]});
                }
            }
        }
        return groups;
    };
    QVector<QVector<int>> groups = make_groups(0.25);
    // Pairs lower the number of groups. If too few remain for the planned acts, the grouping is
    // repeated with one invoice per group, which gives the most groups possible.
    if (groups.size() < counts.acts)
        groups = make_groups(0.0);
    rng.shuffle(groups);
    // When no invoice has all its work done, each invoice becomes a group, so that the planned
    // number of acts can still be reached.
    if (groups.isEmpty()) {
        for (int i = 0; i < docs.size(); ++i)
            groups.append(QVector<int>{i});
    }
    for (int k = 0; groups.size() < counts.acts; ++k)
        groups.append(groups[k]);
    groups.resize(counts.acts);
    for (const auto& g : groups) {
        PlanDocument d;
        d.doc_type = "ACT";
        d.client = docs[g.first()].client;
        d.invoices = g;
        QDate last;
        QVector<int> covered;
        for (int inv : g) {
            last = std::max(last, docs[inv].date);
            for (int p : docs[inv].projects) {
                // Two invoices of one group can contain the same project; the act lists it once.
                if (!covered.contains(p))
                    covered.append(p);
            }
        }
        std::sort(covered.begin(), covered.end()); // project order is date, then number
        d.projects = covered;
        // Counting from the later invoice keeps the act from being dated before any invoice it
        // covers. On the last day of the plan both can share a date, and the type order below
        // settles that case.
        d.date = clamp_day(last.addDays(rng.range(1, 25)));
        d.time = office_time(rng);
        docs.append(d);
    }

    // Client reports over a month, a quarter or a year.
    QHash<int, QVector<int>> client_projects;
    for (int i = 0; i < projects.size(); ++i)
        client_projects[projects[i].client].append(i);
    QVector<int> report_clients;
    QVector<double> report_cumulative;
    {
        double sum = 0;
        for (int c = 0; c < clients.size(); ++c) {
            if (client_projects.contains(c)) {
                report_clients.append(c);
                // Clients are drawn by their number of projects, tripled for those who want
                // documents: eight projects weigh 24 instead of 8.
                report_cumulative.append(sum += client_projects[c].size() * (clients[c].wants_documents ? 3 : 1));
            }
        }
    }
    for (int r = 0; r < counts.client_reports; ++r) {
        PlanDocument d;
        d.doc_type = "CLIENT_REPORT";
        // Redraws client, period and filter until the report has content. The last ten tries leave
        // out the filter, and then the anchor project itself always qualifies, so the loop does
        // not end with an empty report.
        for (int attempt = 0; attempt < 40; ++attempt) {
            d.client = report_clients[rng.pick_cumulative(report_cumulative)];
            const auto& own = client_projects[d.client];
            const QDate anchor = projects[own[rng.range(0, static_cast<int>(own.size()) - 1)]].date;
            report_period(rng, anchor, true, d.period_start, d.period_end);
            d.unpaid_only = attempt < 30 && rng.chance(0.2);
            d.date = clamp_day(d.period_end.addDays(rng.range(1, 10)));
            d.projects.clear();
            for (int p : own) {
                const PlanProject& pr = projects[p];
                if (pr.date < d.period_start || pr.date > d.period_end || pr.date > d.date)
                    continue;
                // What counts is the state on the report's date: a project paid after that day
                // still appears as unpaid.
                if (d.unpaid_only && pr.paid_on.isValid() && pr.paid_on <= d.date)
                    continue;
                d.projects.append(p);
            }
            if (!d.projects.isEmpty())
                break;
        }
        docs.append(d);
    }

    // Voice actor reports.
    QHash<int, QVector<QPair<int, int>>> actor_items;
    for (int i = 0; i < projects.size(); ++i) {
        // Collects for each actor the pairs of project and engagement index in date order, so the
        // fee and the paid date can be read directly.
        for (int e = 0; e < projects[i].engagements.size(); ++e)
            actor_items[projects[i].engagements[e].actor].append({i, e});
    }
    QVector<int> report_actors;
    QVector<double> actor_cumulative;
    {
        double sum = 0;
        for (int a = 0; a < plan.actors.size(); ++a) {
            if (actor_items.contains(a)) {
                report_actors.append(a);
                actor_cumulative.append(sum += actor_items[a].size());
            }
        }
    }
    for (int r = 0; r < counts.actor_reports && !report_actors.isEmpty(); ++r) {
        PlanDocument d;
        d.doc_type = "ACTOR_REPORT";
        for (int attempt = 0; attempt < 40; ++attempt) {
            d.actor = report_actors[rng.pick_cumulative(actor_cumulative)];
            const PlanActor& actor = plan.actors[d.actor];
            const auto& own = actor_items[d.actor];
            const QDate anchor = projects[own[rng.range(0, static_cast<int>(own.size()) - 1)].first].date;
            report_period(rng, anchor, false, d.period_start, d.period_end);
            const bool flags = attempt < 30;
            d.unpaid_only = flags && rng.chance(0.15);
            d.free_only = flags && rng.chance(0.05);
            // The report is not dated after the actor's last working day, unless the anchor
            // project is later, which the casting fallback makes possible. Taking the later of the
            // two keeps the anchor project in the report.
            d.date = std::min(clamp_day(d.period_end.addDays(rng.range(1, 10))), std::max(anchor, actor.until));
            d.projects.clear();
            for (const auto& it : own) {
                const PlanProject& pr = projects[it.first];
                const PlanEngagement& g = pr.engagements[it.second];
                if (pr.date < d.period_start || pr.date > d.period_end || pr.date > d.date)
                    continue;
                if (d.unpaid_only || d.free_only) {
                    const bool free = std::abs(g.fee) <= 0.000001;
                    const bool unpaid = !free && !(g.paid_on.isValid() && g.paid_on <= d.date);
                    // With both filters set, a project qualifies by either one. Free work is not
                    // counted as unpaid, so the unpaid filter alone leaves it out.
                    if (!((d.unpaid_only && unpaid) || (d.free_only && free)))
                        continue;
                }
                d.projects.append(it.first);
            }
            if (!d.projects.isEmpty())
                break;
        }
        docs.append(d);
    }

    // Creation order: by date; on one day invoices before the acts made from them.
    static const QHash<QString, int> type_order = {
        {"INVOICE", 0}, {"ACT", 1}, {"CLIENT_REPORT", 2}, {"ACTOR_REPORT", 3}};
    QVector<int> order(docs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (docs[a].date != docs[b].date)
            return docs[a].date < docs[b].date;
        return type_order.value(docs[a].doc_type) < type_order.value(docs[b].doc_type);
    });
    // The reverse of order: if the document at old place 3 comes seventh from the start,
    // position[3] is 6.
    QVector<int> position(docs.size());
    for (int k = 0; k < order.size(); ++k)
        position[order[k]] = k;
    plan.documents.reserve(docs.size());
    for (int k : order) {
        PlanDocument d = docs[k];
        // Rewrites the invoice references of acts from old to new places. An act is never dated
        // before its invoices, and on the same day invoices sort first, so each reference points
        // backwards, as the replay requires.
        for (int& inv : d.invoices)
            inv = position[inv];
        plan.documents.append(d);
    }
}

} // namespace

// Factor 1 stands for the full studio, with 2000 clients and 50000 projects; 0.01 gives 20 and
// 500. Since scaled never returns 0, even a tiny factor leaves at least one record of each kind.
SeedCounts SeedCounts::for_factor(double factor)
{
    SeedCounts c;
    c.clients = scaled(2000, factor);
    // At least two actors, because one is marked as deleted even in the smallest studio and the
    // next line makes sure that one remains.
    c.voice_actors = std::max(2, scaled(500, factor));
    c.deleted_voice_actors = std::min(c.voice_actors - 1, scaled(20, factor));
    c.projects = scaled(50000, factor);
    c.engagements = scaled(100000, factor);
    c.client_payments = scaled(30000, factor);
    c.actor_payments = scaled(20000, factor);
    c.invoices = scaled(5500, factor);
    c.acts = scaled(3000, factor);
    c.client_reports = scaled(1000, factor);
    c.actor_reports = scaled(500, factor);
    return c;
}

StudioPlan make_studio_plan(double factor, quint32 seed)
{
    StudioPlan plan;
    plan.counts = SeedCounts::for_factor(factor);
    // One stream per phase: changing one phase leaves the others as they were.
    SeedRng client_rng(seed);
    SeedRng actor_rng(seed + 1);
    SeedRng project_rng(seed + 2);
    SeedRng client_money_rng(seed + 3);
    SeedRng actor_money_rng(seed + 4);
    SeedRng document_rng(seed + 5);

    plan.clients = make_clients(client_rng, plan.counts.clients);
    plan.actors = make_actors(actor_rng, plan.counts.voice_actors, plan.counts.deleted_voice_actors);
    plan.projects = make_projects(project_rng, plan.counts, plan.clients, plan.actors);
    // Carries the invoiced project runs from the client payments to the documents; it is not part
    // of the returned plan.
    QVector<Batch> batches;
    plan_client_payments(client_money_rng, plan, batches);
    plan_actor_payments(actor_money_rng, plan);
    plan_documents(document_rng, plan, batches);
    return plan;
}
