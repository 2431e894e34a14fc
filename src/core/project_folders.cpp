// Project working folders and the cleaning rule of file and folder names.
#include "core/project_folders.h"

#include "core/errors.h"
#include "core/paths.h"

#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace project_folders {

namespace {

bool is_white(QChar c)
{
    // The white space of names: Unicode separators, the ASCII controls TAB..CR,
    // NEL and the information separators U+001C..U+001F.
    const char16_t u = c.unicode();
    return c.isSpace() || (u >= 0x1C && u <= 0x1F);
}

bool is_forbidden(QChar c)
{
    switch (c.unicode()) {
    case u'\\': case u'/': case u':': case u'*': case u'?':
    case u'"': case u'<': case u'>': case u'|':
        return true;
    default:
        break;
    }
    // Other control characters cannot stand in a file name either (NUL ends it).
    const char16_t u = c.unicode();
    // White space is left out so that a TAB becomes a blank in clean_runs rather than "_". That
    // function tests for forbidden characters first, so the exclusion has to be made here.
    return (u < 0x20 || u == 0x7F) && !is_white(c);
}

// Replaces runs of forbidden characters by "_" and runs of white space by one
// blank, then trims blanks.
QString clean_runs(const QString& value)
{
    QString out;
    out.reserve(value.size());
    bool in_forbidden = false;
    bool in_white = false;
    // Each kind of character ends a run of the other. "a::b", two blanks and "c" give "a_b c",
    // while ": :" gives "_ _" because the blank between starts a new run.
    for (const QChar c : value) {
        if (is_forbidden(c)) {
            if (!in_forbidden)
                out += QLatin1Char('_');
            in_forbidden = true;
            in_white = false;
        } else if (is_white(c)) {
            if (!in_white)
                out += QLatin1Char(' ');
            in_white = true;
            in_forbidden = false;
        } else {
            out += c;
            in_forbidden = in_white = false;
        }
    }
    qsizetype a = 0, b = out.size();
    while (a < b && out[a] == QLatin1Char(' '))
        ++a;
    while (b > a && out[b - 1] == QLatin1Char(' '))
        --b;
    return out.mid(a, b - a);
}

// The first `count` characters (code points, never half a surrogate pair).
QString first_chars(const QString& s, int count)
{
    qsizetype i = 0;
    int n = 0;
    while (i < s.size() && n < count) {
        // A character outside the basic plane takes two units, and cutting between them would
        // leave an invalid half. A lone surrogate counts as one character.
        i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
        ++n;
    }
    return s.left(i);
}

} // namespace

QString sanitize_filename_part(const QString& value)
{
    // Cut after cleaning, so the limit of 80 counts the characters that end up in the name. The
    // cut can leave a blank at the end, which _safe_name strips for folder names.
    const QString cleaned = first_chars(clean_runs(value), 80);
    return cleaned.isEmpty() ? QStringLiteral("document") : cleaned;
}


// The leading number keeps the month folders in calendar order when they are sorted by name.
const QMap<int, QString> MONTHS_UA = {
    {1, QStringLiteral("01 Січень")},   {2, QStringLiteral("02 Лютий")},
    {3, QStringLiteral("03 Березень")}, {4, QStringLiteral("04 Квітень")},
    {5, QStringLiteral("05 Травень")},  {6, QStringLiteral("06 Червень")},
    {7, QStringLiteral("07 Липень")},   {8, QStringLiteral("08 Серпень")},
    {9, QStringLiteral("09 Вересень")}, {10, QStringLiteral("10 Жовтень")},
    {11, QStringLiteral("11 Листопад")}, {12, QStringLiteral("12 Грудень")},
};

QString _safe_name(const QString& text, const QString& fallback)
{
    const QString trimmed = text.trimmed();
    // Must come before sanitize_filename_part, which turns an empty text into "document" and would
    // hide the caller's fallback.
    if (trimmed.isEmpty())
        return fallback;
    QString name = sanitize_filename_part(trimmed);
    // Cleaned once more: white space runs to one blank, then blanks and full
    // stops off both ends (a folder name must not end in a dot).
    QString collapsed;
    bool white = false;
    for (const QChar c : name) {
        if (c.isSpace()) {
            if (!white)
                collapsed += QLatin1Char(' ');
            white = true;
        } else {
            collapsed += c;
            white = false;
        }
    }
    // Inner full stops stay and only the ends are stripped: "Part 1.5." gives "Part 1.5". A text
    // of nothing but stops, such as "..", ends up empty and takes the fallback, so it cannot act
    // as a step up in the path.
    auto strip = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
    qsizetype a = 0, b = collapsed.size();
    while (a < b && strip(collapsed[a]))
        ++a;
    while (b > a && strip(collapsed[b - 1]))
        --b;
    name = collapsed.mid(a, b - a);
    return name.isEmpty() ? fallback : name;
}

QString project_root_dir()
{
    const QString dir = QDir(get_app_root()).filePath(QStringLiteral("Projects"));
    // Run on each call, so the folder is made again if it has been removed meanwhile; mkpath also
    // succeeds when it is already there.
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw KelvoError(cannot_create_directory_text(dir));
    return dir;
}

namespace {

QString month_dir(int month)
{
    if (MONTHS_UA.contains(month))
        return MONTHS_UA.value(month);
    // A number outside 1..12 still gets a folder, as in "13" or "00", instead of failing.
    return month < 0 ? QString::number(month) : QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
}

} // namespace

QString build_project_folder_path(const ProjectFolderPathArgs& args)
{
    const QDateTime stamp = args.stamp.value_or(QDateTime::currentDateTime());
    const QStringList pieces = args.created_date.split(QLatin1Char('-'));
    int year = 0, month = 0;
    // Expects year-month-day. The day only has to be a number and its value is dropped;
    // "2024-05-17" gives 2024 and 5. With fewer pieces or one that is no number, year and month
    // both come from today, never mixed with what was read.
    bool ok = pieces.size() >= 3;
    if (ok) {
        bool y_ok = false, m_ok = false, d_ok = false;
        year = pieces[0].trimmed().toInt(&y_ok);
        month = pieces[1].trimmed().toInt(&m_ok);
        pieces[2].trimmed().toInt(&d_ok);
        ok = y_ok && m_ok && d_ok;
    }
    if (!ok) {
        const QDate today = QDate::currentDate();
        year = today.year();
        month = today.month();
    }
    const QString client = _safe_name(args.company_name, QStringLiteral("Без назви замовника"));
    const QString title = _safe_name(args.project_title, QStringLiteral("Без назви проєкту"));
    // The time is written with hyphens because a colon is forbidden in names here and this part is
    // not cleaned again. Being exact to the second, it tells apart projects of the same client and
    // title.
    const QString leaf = QStringLiteral("%1 (%2)").arg(title, stamp.toString(QStringLiteral("dd.MM.yyyy - HH-mm-ss")));
    QDir root(project_root_dir());
    // Gives, for example, "2024/05 Травень/Client/Title (17.05.2024 - 10-30-00)" under Projects.
    // Client and title hold no slash after _safe_name, so each stays a single level. Only Projects
    // is created here; the rest is left to ensure_project_folder.
    return root.filePath(QString::number(year) + QLatin1Char('/') + month_dir(month) + QLatin1Char('/') + client +
                         QLatin1Char('/') + leaf);
}

QString ensure_project_folder(const EnsureProjectFolderArgs& args)
{
    // A path that still exists is kept even if title or client has changed since, so files already
    // there stay with the project.
    if (!args.existing_path.isEmpty() && QFileInfo::exists(args.existing_path))
        return args.existing_path;
    // Without a stamp the current time is used, so a project whose folder is gone gets a new path
    // rather than the old one. The caller has to store the path returned.
    const QString path = build_project_folder_path(
        {.project_title = args.project_title,
         .company_name = args.company_name,
         .created_date = args.created_date,
         .stamp = std::nullopt});
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
        throw KelvoError(QStringLiteral("Не вдалося створити теку проєкту %1. Перевірте, чи є місце на диску і чи можна "
                                        "писати в цю теку.")
                             .arg(path));
    return path;
}

bool open_folder(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    // True means the desktop accepted the request, not that a window has opened.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool remove_project_folder(const QString& path)
{
    if (path.trimmed().isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    // Links and ".." are resolved first, so the comparisons below work on real locations and not
    // on how the path was spelled.
    const QString target = info.canonicalFilePath();
    if (target.isEmpty() || QDir(target).isRoot())
        return false;
    // Refuses the application root, Projects and every folder above them. Projects is spelled out
    // here because project_root_dir would create it.
    for (const QString& keep : {get_app_root(), QDir(get_app_root()).filePath(QStringLiteral("Projects"))}) {
        const QString k = QFileInfo(keep).canonicalFilePath();
        // The added slash makes the match stop at whole folder names: "/data/Pro" does not count
        // as a parent of "/data/Projects", but "/data" does.
        if (!k.isEmpty() && (k == target || k.startsWith(target + QLatin1Char('/'))))
            return false;
    }
    QDir(target).removeRecursively(); // what resists stays
    // Tells that removal was attempted, not that the folder is gone.
    return true;
}

} // namespace project_folders
