#pragma once

// Ukrainian names, companies, titles and requisites for the demo studio.

#include "seed_rng.h"

#include <QString>
#include <QStringList>

struct PersonName {
    QString first;
    QString last;
    QString patronymic;
    bool female = false;

    QString first_last() const { return first + QLatin1Char(' ') + last; }
    QString last_first() const { return last + QLatin1Char(' ') + first; }
    QString full() const { return last + QLatin1Char(' ') + first + QLatin1Char(' ') + patronymic; }
    // "Коваленко О. П."
    QString initials() const;
};

// One kind of studio work: how its titles read and what it costs.
struct ProjectKind {
    QString title_pattern; // %1: a name in «», %2: an episode number
    double min_uah;        // price range in 2016 hryvnias
    double max_uah;
    double weight;         // how often the studio takes it
    double cast_weight;    // how likely it takes more than one voice
};

namespace vocab {

PersonName person(SeedRng& rng);

// A brand such as "Оріон Медіа".
QString brand(SeedRng& rng);

// A creative name such as "Зимова казка" (without quotes).
QString creative_name(SeedRng& rng);

QString city(SeedRng& rng);
QString street(SeedRng& rng);
QString bank(SeedRng& rng);
QString phone(SeedRng& rng);
QString digits(SeedRng& rng, int count);
QString iban(SeedRng& rng);

// Latin transliteration (lower case, letters and digits only) for e-mail addresses.
QString translit(const QString& text);

QString mail_domain(SeedRng& rng);

const QVector<ProjectKind>& project_kinds();

// Short free-text notes.
QString client_note(SeedRng& rng);
QString actor_note(SeedRng& rng);
QString project_note(SeedRng& rng);

} // namespace vocab
