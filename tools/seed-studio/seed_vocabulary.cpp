/*
 * Supplies the Ukrainian names, brands, titles, addresses, bank details and notes for the demo
 * studio. The word lists are private to this file, and the functions in vocab draw from them with
 * the SeedRng they are given, keeping grammatical gender consistent where words are combined.
 * Apart from the lists there is no state: the generator belongs to the caller, and each draw
 * advances it. Adding or reordering words, or changing how many numbers a function draws,
 * therefore changes the data made from the same seed. A list must not be empty, because
 * SeedRng::pick would then index past its end. The transliteration and the table of project kinds
 * use no random numbers.
 */
#include "seed_vocabulary.h"

#include <QHash>

namespace {

// First names are kept in two lists because person chooses the list by gender; a name in the wrong
// one would be paired with a surname and patronymic of the other gender.
const QVector<QString> MALE_FIRST = {
    "Олександр", "Андрій", "Сергій", "Дмитро", "Іван", "Михайло", "Володимир", "Юрій", "Олег",
    "Тарас", "Богдан", "Василь", "Максим", "Артем", "Віталій", "Роман", "Ярослав", "Остап",
    "Петро", "Назар", "Денис", "Євген", "Ігор", "Павло", "Степан", "Микола", "Григорій", "Ілля",
};

const QVector<QString> FEMALE_FIRST = {
    "Олена", "Наталія", "Ірина", "Оксана", "Тетяна", "Юлія", "Марія", "Анна", "Катерина",
    "Світлана", "Людмила", "Галина", "Вікторія", "Софія", "Ольга", "Дарина", "Христина",
    "Соломія", "Леся", "Ганна", "Аліна", "Надія", "Вероніка", "Мар'яна", "Зоряна",
};

// Patronymics: male and female forms of one father's name.
const QVector<QPair<QString, QString>> PATRONYMICS = {
    {"Олександрович", "Олександрівна"}, {"Андрійович", "Андріївна"}, {"Сергійович", "Сергіївна"},
    {"Іванович", "Іванівна"}, {"Петрович", "Петрівна"}, {"Миколайович", "Миколаївна"},
    {"Васильович", "Василівна"}, {"Володимирович", "Володимирівна"}, {"Михайлович", "Михайлівна"},
    {"Юрійович", "Юріївна"}, {"Степанович", "Степанівна"}, {"Богданович", "Богданівна"},
    {"Олегович", "Олегівна"}, {"Віталійович", "Віталіївна"}, {"Павлович", "Павлівна"},
    {"Григорович", "Григорівна"}, {"Романович", "Романівна"}, {"Ярославович", "Ярославівна"},
};

// Surnames that read the same for men and women.
const QVector<QString> SURNAMES = {
    "Коваленко", "Шевченко", "Бондаренко", "Ткаченко", "Кравченко", "Олійник", "Шевчук", "Поліщук",
    "Бойко", "Ткачук", "Савчук", "Мельник", "Кравчук", "Литвиненко", "Руденко", "Марченко", "Мороз",
    "Лисенко", "Петренко", "Клименко", "Павленко", "Савченко", "Романюк", "Гончаренко", "Кузьменко",
    "Левченко", "Костенко", "Тимошенко", "Федоренко", "Яковенко", "Гнатюк", "Мартинюк", "Козак",
    "Карпенко", "Симоненко", "Приходько", "Вакуленко", "Діденко", "Сидоренко", "Нестеренко",
    "Гуменюк", "Ковальчук", "Захарченко", "Данилюк", "Білик", "Стасюк", "Процик", "Дячук",
    "Остапчук", "Панченко", "Юрченко", "Зінченко", "Галушко", "Скрипник", "Палій", "Гордієнко",
};

// Surnames with a male and a female form.
const QVector<QPair<QString, QString>> GENDERED_SURNAMES = {
    {"Ковальський", "Ковальська"}, {"Вишневський", "Вишневська"}, {"Яворський", "Яворська"},
    {"Левицький", "Левицька"}, {"Грушевський", "Грушевська"}, {"Зарицький", "Зарицька"},
    {"Сокольський", "Сокольська"}, {"Білецький", "Білецька"},
};

// Combined freely with the suffixes below: 45 bases and 22 suffixes make 990 different brands.
const QVector<QString> BRAND_BASES = {
    "Оріон", "Карпати", "Дніпро", "Поділля", "Таврія", "Волинь", "Либідь", "Говерла", "Світанок",
    "Обрій", "Крок", "Ритм", "Пульс", "Гармонія", "Мелодія", "Експрес", "Прайм", "Сигнал",
    "Резонанс", "Вектор", "Альфа", "Дельта", "Зоря", "Грань", "Лан", "Сварог", "Ятрань", "Смерека",
    "Чумак", "Берегиня", "Лелека", "Калина", "Еней", "Перун", "Кобзар", "Синевир", "Десна",
    "Черемош", "Полісся", "Галичина", "Буковина", "Слобода", "Сокіл", "Яр", "Ластівка",
};

const QVector<QString> BRAND_SUFFIXES = {
    "Медіа", "Груп", "Продакшн", "Маркетинг", "Фільм", "Студія", "Ком", "Трейд", "Софт", "Інвест",
    "Агро", "Фарм", "Буд", "Тех", "Лайн", "Плюс", "Принт", "ТВ", "Радіо", "Геймс", "Освіта", "Бренд",
};

// Adjective stems with hard endings: -ий, -а, -е.
const QVector<QString> ADJECTIVES = {
    "Зимов", "Весел", "Золот", "Нов", "Чист", "Тих", "Сміл", "Дик", "Швидк", "Яскрав", "Рідн",
    "Велик", "Мал", "Зорян", "Сонячн", "Морськ", "Лісов", "Кришталев", "Срібн", "Тепл", "Ранков",
    "Нічн", "Перш", "Чарівн", "Степов", "Далек", "Гірськ", "Смачн", "Щаслив", "Таємн",
};

// Sorted by grammatical gender, not by ending: "осінь" and "подорож" end in a consonant but are
// feminine and need the ending -а on the adjective. A noun in the wrong list gives a title that
// does not agree.
const QVector<QString> NOUNS_F = {
    "казка", "мрія", "дорога", "хвиля", "зірка", "історія", "родина", "планета", "країна", "пригода",
    "весна", "ріка", "осінь", "сила", "легенда", "подорож", "кава", "мандрівка", "таємниця",
};
const QVector<QString> NOUNS_M = {
    "ліс", "шлях", "вітер", "острів", "світ", "день", "сад", "код", "горизонт", "берег", "сезон",
    "міст", "вогонь", "птах", "герой", "експрес", "хліб", "ранок",
};
// This list has 13 words against 19 and 18 in the other two, and creative_name picks the gender
// first with equal chances, so a single neuter noun turns up more often than a feminine or
// masculine one.
const QVector<QString> NOUNS_N = {
    "місто", "літо", "серце", "море", "поле", "небо", "джерело", "сонце", "озеро", "свято", "життя",
    "королівство", "майбутнє",
};

const QVector<QString> CITIES = {
    "Київ", "Львів", "Харків", "Одеса", "Дніпро", "Запоріжжя", "Вінниця", "Полтава", "Чернігів",
    "Івано-Франківськ", "Тернопіль", "Ужгород", "Луцьк", "Рівне", "Житомир", "Черкаси", "Суми",
    "Хмельницький", "Чернівці", "Миколаїв",
};

// An entry carries its own prefix for street, avenue or boulevard, so nothing has to be put in
// front of it.
const QVector<QString> STREETS = {
    "вул. Хрещатик", "вул. Шевченка", "вул. Івана Франка", "вул. Лесі Українки", "вул. Грушевського",
    "вул. Соборна", "просп. Незалежності", "вул. Саксаганського", "вул. Велика Васильківська",
    "вул. Городоцька", "вул. Сумська", "вул. Дерибасівська", "просп. Перемоги", "вул. Богдана Хмельницького",
    "бульв. Лесі Українки", "вул. Січових Стрільців",
};

const QVector<QString> BANKS = {
    "АТ КБ «ПриватБанк»", "АТ «Ощадбанк»", "АТ «Райффайзен Банк»", "АТ «ПУМБ»", "АТ «Універсал Банк»",
    "АТ «Укрсиббанк»", "АТ «Кредобанк»", "АТ «Укргазбанк»",
};

const QVector<QString> MAIL_DOMAINS = {"gmail.com", "ukr.net", "i.ua", "meta.ua", "outlook.com"};

const QVector<QString> CLIENT_NOTES = {
    "Оплата після підписання акта.", "Постійний клієнт, знижка 10%.", "Рахунки надсилати на бухгалтерію.",
    "Передоплата 50% для нових проєктів.", "Контакт для технічних питань — звукорежисер.",
    "Потрібні оригінали документів поштою.", "Працюємо за договором-офертою.",
    "Терміни здачі — до п'ятниці.",
};

const QVector<QString> ACTOR_NOTES = {
    "Тембр: баритон.", "Тембр: сопрано, дитячі голоси.", "Англійська — вільно.",
    "Доступний лише у вихідні.", "Має домашню студію.", "Тембр: бас, рекламні ролики.",
    "Добре читає аудіокниги.", "Працює віддалено.", "Польська — вільно.",
};

const QVector<QString> PROJECT_NOTES = {
    "Текст погоджено з клієнтом.", "Потрібні дві версії: 30 с і 15 с.", "Здача файлів у WAV 48 кГц.",
    "Правки після першого прослуховування.", "Терміново.", "Матеріали на хмарному диску клієнта.",
};

} // namespace

// Gives the surname followed by initials: "Бойко", "Ірина", "Петрівна" become "Бойко І. П.", and
// without a patronymic "Бойко І.". The first name is expected to be filled, since its full stop is
// added in either case.
QString PersonName::initials() const
{
    QString result = last + QLatin1Char(' ') + first.left(1) + QLatin1Char('.');
    if (!patronymic.isEmpty())
        result += QLatin1Char(' ') + patronymic.left(1) + QLatin1Char('.');
    return result;
}

namespace vocab {

// Gender is drawn first because the other three parts depend on it. Both surname branches take one
// number, so a person uses five draws whichever way it goes.
PersonName person(SeedRng& rng)
{
    PersonName p;
    p.female = rng.chance(0.5);
    p.first = p.female ? rng.pick(FEMALE_FIRST) : rng.pick(MALE_FIRST);
    // About 12 people in 100 get a surname that changes with gender; the pair holds the male form
    // first and the female form second, as the patronymics do.
    if (rng.chance(0.12)) {
        const auto& s = rng.pick(GENDERED_SURNAMES);
        p.last = p.female ? s.second : s.first;
    } else {
        p.last = rng.pick(SURNAMES);
    }
    const auto& pat = rng.pick(PATRONYMICS);
    p.patronymic = p.female ? pat.second : pat.first;
    return p;
}

// Does not check for repeats. With 990 combinations, a studio of 2,000 clients is bound to get
// some brands twice if it takes one for each client.
QString brand(SeedRng& rng)
{
    return rng.pick(BRAND_BASES) + QLatin1Char(' ') + rng.pick(BRAND_SUFFIXES);
}

// Joins an adjective stem, the ending for a drawn gender and a noun from the list of that gender.
// The stem "Зимов" becomes "Зимовий ліс" for 0, "Зимова казка" for 1 and "Зимове місто" for 2.
QString creative_name(SeedRng& rng)
{
    const QString stem = rng.pick(ADJECTIVES);
    const int gender = rng.range(0, 2);
    QString name;
    // Stems ending in к/г take -ий too (hard group); the ending table is the same.
    if (gender == 0)
        name = stem + "ий " + rng.pick(NOUNS_M);
    else if (gender == 1)
        name = stem + "а " + rng.pick(NOUNS_F);
    else
        name = stem + "е " + rng.pick(NOUNS_N);
    // About 8 titles in 100 get a number from 2 to 4, as in "Зимовий ліс 3", and read like a
    // sequel.
    if (rng.chance(0.08))
        name += QLatin1Char(' ') + QString::number(rng.range(2, 4));
    return name;
}

QString city(SeedRng& rng) { return rng.pick(CITIES); }
QString street(SeedRng& rng) { return rng.pick(STREETS); }
QString bank(SeedRng& rng) { return rng.pick(BANKS); }
QString mail_domain(SeedRng& rng) { return rng.pick(MAIL_DOMAINS); }

// Returns text, not a number, so leading zeros survive and the length is exactly count; a count of
// 0 gives an empty string.
QString digits(SeedRng& rng, int count)
{
    QString s;
    s.reserve(count);
    for (int i = 0; i < count; ++i)
        s += QChar(u'0' + rng.range(0, 9));
    return s;
}

// After the country code come two digits from the list and seven random ones grouped 3-2-2, nine
// in all.
QString phone(SeedRng& rng)
{
    static const QVector<QString> codes = {"50", "66", "67", "68", "63", "73", "93", "95", "96", "97", "98", "99"};
    return QStringLiteral("+380 %1 %2 %3 %4")
        .arg(rng.pick(codes), digits(rng, 3), digits(rng, 2), digits(rng, 2));
}

// The raw text has 2 + 27 = 29 characters, which makes seven groups of four and a last group of
// one, with seven spaces between them. The check digits are drawn like the rest, not computed from
// the account. Code that needs the bare number has to remove the spaces.
QString iban(SeedRng& rng)
{
    // UA, two check digits, then 25 digits, grouped by four as printed on invoices.
    const QString raw = QStringLiteral("UA") + digits(rng, 27);
    QString grouped;
    for (int i = 0; i < raw.size(); i += 4) {
        if (!grouped.isEmpty())
            grouped += QLatin1Char(' ');
        grouped += raw.mid(i, 4);
    }
    return grouped;
}

// Reduces text to lower-case Latin letters and digits. Spaces, hyphens and other characters not in
// the table are dropped: "Івано-Франківськ" becomes "ivanofrankivsk" and "Мар'яна" becomes
// "mariana". Different texts can give the same result, since і, ї and й all become i, and text
// with no letters or digits gives an empty string.
QString translit(const QString& text)
{
    // Built once, on the first call, and shared by later calls.
    static const QHash<QChar, QString> table = [] {
        QHash<QChar, QString> t;
        // Paired by position with the list below, 34 entries in each. The loop runs over the
        // length of this string, so a letter added here needs its counterpart at the same place
        // there. The soft sign and the apostrophe map to nothing.
        const QString from = QStringLiteral("абвгґдеєжзиіїйклмнопрстуфхцчшщьюя'");
        const QStringList to = {"a", "b", "v", "h", "g", "d", "e", "ie", "zh", "z", "y", "i", "i", "i",
                                "k", "l", "m", "n", "o", "p", "r", "s", "t", "u", "f", "kh", "ts",
                                "ch", "sh", "shch", "", "iu", "ia", ""};
        for (int i = 0; i < from.size(); ++i)
            t.insert(from[i], to[i]);
        return t;
    }();
    QString out;
    // Lowering the case first is what lets the table hold small letters only.
    for (const QChar c : text.toLower()) {
        if (table.contains(c))
            out += table.value(c);
        else if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            out += c;
    }
    return out;
}

// The reference stays valid until the program ends, because the table is a local static made on
// the first call. Values in a row must follow the member order of ProjectKind. %1 stands in every
// title, but %2 only in the one for a series, which needs an episode number as well.
const QVector<ProjectKind>& project_kinds()
{
    static const QVector<ProjectKind> kinds = {
        {"Озвучення рекламного ролику «%1»", 2500, 18000, 30, 0.4},
        {"Дубляж серіалу «%1», серія %2", 9000, 35000, 15, 3.0},
        {"Закадровий переклад документального фільму «%1»", 12000, 45000, 6, 1.0},
        {"Запис аудіокниги «%1»", 18000, 90000, 6, 0.3},
        {"Озвучення відеогри «%1»", 25000, 120000, 4, 3.0},
        {"Локалізація мобільного застосунку «%1»", 6000, 30000, 5, 1.0},
        {"Запис IVR-меню «%1»", 1500, 6000, 6, 0.2},
        {"Озвучення корпоративного фільму «%1»", 7000, 30000, 8, 0.8},
        {"Радіоролик «%1»", 1500, 9000, 12, 0.6},
        {"Озвучення анімаційного фільму «%1»", 20000, 100000, 3, 4.0},
        {"Аудіогід для музею «%1»", 8000, 25000, 2, 0.5},
        {"Озвучення навчального курсу «%1»", 10000, 40000, 3, 0.5},
    };
    return kinds;
}

// The three note functions always return a text, so leaving a record without a note is up to the
// caller.
QString client_note(SeedRng& rng) { return rng.pick(CLIENT_NOTES); }
QString actor_note(SeedRng& rng) { return rng.pick(ACTOR_NOTES); }
QString project_note(SeedRng& rng) { return rng.pick(PROJECT_NOTES); }

} // namespace vocab
