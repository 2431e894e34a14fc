// Project folders and the cleaning rule of file and folder names.
#include "core/paths.h"
#include "core/errors.h"
#include "core/project_folders.h"
#include "support/temp_root.h"

#include <QtTest>

#include <QDir>
#include <QTemporaryDir>

using namespace project_folders;

namespace {

// Single-digit day, month, minute and second make the zero padding visible: 9 seconds must come
// out as "09".
const QDateTime STAMP(QDate(2025, 3, 5), QTime(14, 7, 9));
// The time uses dashes because a colon is among the characters the cleaning rule replaces.
const QString STAMP_TEXT = QStringLiteral("(05.03.2025 - 14-07-09)");

// The path below "Projects" as its levels.
QStringList levels(const QString& path)
{
    // The root is asked for on each call, since every test runs with its own application root.
    const QString root = project_root_dir();
    // The added slash keeps a sibling such as "Projects2" from passing as a path below the root. A
    // path outside comes back as a marker plus the path itself, so the failed comparison shows it.
    if (!path.startsWith(root + '/'))
        return {"<outside Projects>", path};
    return path.mid(root.size() + 1).split('/');
}

} // namespace

// Checks how names are cleaned, how the folder path of a project is composed, and when folders are
// made, reused, opened or removed. QtTest runs each slot once per row of its "_data" partner, with
// init() before and cleanup() after every row, so no row sees folders left by another. Path tests
// pass STAMP to get a fixed last level and compare the result level by level through levels().
class TestProjectFolders : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sanitize_data();
    void sanitize();
    void safe_name_data();
    void safe_name();
    void months();
    void folder_path_example();
    void folder_levels_data();
    void folder_levels();
    void malformed_dates_use_current_month_data();
    void malformed_dates_use_current_month();
    void only_projects_dir_is_made();
    void ensure_reuses_existing_and_makes_new();
    void ensure_failure_is_an_error();
    void open_missing_folder();
    void removal_spares_the_studio_data();
    void removal_spares_the_studio();

private:
    // Owned here only for the length of one test row: set by init(), emptied by cleanup().
    std::unique_ptr<TempAppRoot> root_;
};

void TestProjectFolders::init()
{
    // cleanup() has already emptied the pointer, so a new root is never built while the previous
    // one is alive.
    root_ = std::make_unique<TempAppRoot>();
    // A failure here makes QtTest skip the test function, so nothing runs against an unusable
    // root.
    QVERIFY(root_->isValid());
}

void TestProjectFolders::cleanup()
{
    root_.reset();
}

void TestProjectFolders::sanitize_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("clean");
    // All nine forbidden characters, each alone between letters, so each gives its own underscore.
    QTest::newRow("each forbidden char") << "a\\b/c:d*e?f\"g<h>i|j" << "a_b_c_d_e_f_g_h_i_j";
    // A run may mix different forbidden characters: six of them in a row still give one
    // underscore.
    QTest::newRow("runs become one") << "a//::**b" << "a_b";
    // Tabs and line breaks count as white space, not as control characters, so they become a blank
    // and not an underscore.
    QTest::newRow("white space runs") << "a \t\n  b\r\nc" << "a b c";
    // No-break space, em space and line separator are white space too; the first two stand
    // together and collapse into one blank.
    QTest::newRow("unicode spaces") << QString("a") + QChar(0x00A0) + QChar(0x2003) + "b" + QChar(0x2028) + "c" << "a b c";
    // Blanks and forbidden characters form separate runs, so the blanks around the underscore are
    // kept.
    QTest::newRow("separated runs") << "a / b" << "a _ b";
    QTest::newRow("trimmed") << "  Звук  " << "Звук";
    QTest::newRow("empty") << "" << "document";
    QTest::newRow("null") << QString() << "document";
    // Nothing is left after trimming, so the fallback name applies as it does for empty input.
    QTest::newRow("blank") << " \t " << "document";
    // This rule leaves dots alone; stripping them is the job of _safe_name.
    QTest::newRow("dots stay") << "..." << "...";
    // The adjacent characters 0 and 1 make one underscore and 0x7F makes another, so the zero
    // character does not end the text.
    QTest::newRow("control chars") << QString("a") + QChar(0) + QChar(1) + "b" + QChar(0x7F) << "a_b_";
    QTest::newRow("80 chars") << QString(100, 'x') << QString(80, 'x');
    // Trimming leaves 79 + 1 + 1 = 81 characters, and the cut to 80 drops the "z". The blank
    // before it stays, because nothing is trimmed after the cut.
    QTest::newRow("cut after trim") << "  " + QString(79, 'y') + " z" << QString(79, 'y') + " ";
}

void TestProjectFolders::sanitize()
{
    QFETCH(QString, value);
    QFETCH(QString, clean);
    QCOMPARE(sanitize_filename_part(value), clean);
}

void TestProjectFolders::safe_name_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("example") << "Реклама: весна?" << "Реклама_ весна_";
    QTest::newRow("tabs and double blanks") << "Нова\tреклама  для\t\tрадіо" << "Нова реклама для радіо";
    // Once dots and blanks are stripped from the ends nothing remains, so the caller's fallback is
    // returned.
    QTest::newRow("dots and blanks only") << ". . .." << "FALLBACK";
    QTest::newRow("empty") << "" << "FALLBACK";
    QTest::newRow("blank") << " \t\n" << "FALLBACK";
    QTest::newRow("leading and trailing dots") << "..Назва.." << "Назва";
    // Only dots at the ends go; the one inside "1.2" is part of the name.
    QTest::newRow("inner dots stay") << "v1.2 final." << "v1.2 final";
}

void TestProjectFolders::safe_name()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    // The fallback differs from "document", which sanitize_filename_part gives for blank input, so
    // a blank row shows which of the two was used.
    QCOMPARE(_safe_name(text, "FALLBACK"), name);
}

void TestProjectFolders::months()
{
    // Rules out extra entries, which the loop over 1 to 12 would not notice.
    QCOMPARE(MONTHS_UA.size(), 12);
    const QStringList names = {"01 Січень",   "02 Лютий",    "03 Березень", "04 Квітень",  "05 Травень",  "06 Червень",
                               "07 Липень",   "08 Серпень",  "09 Вересень", "10 Жовтень",  "11 Листопад", "12 Грудень"};
    // Months are keyed from 1 while the list starts at 0, hence m - 1.
    for (int m = 1; m <= 12; ++m)
        QCOMPARE(MONTHS_UA.value(m), names[m - 1]);
}

void TestProjectFolders::folder_path_example()
{
    const QString path = build_project_folder_path(
        {.project_title = "Реклама: весна?", .company_name = "Звук/Студія", .created_date = "2024-03-15", .stamp = STAMP});
    // The expected root is made canonical because a temporary directory may be reached through a
    // symbolic link, while the built path holds the resolved form.
    QCOMPARE(path, QDir(QFileInfo(root_->path()).canonicalFilePath())
                       .filePath("Projects/2024/03 Березень/Звук_Студія/Реклама_ весна_ " + STAMP_TEXT));
    // Building a path only computes it; the project folder itself must not appear on disk.
    QVERIFY(!QFileInfo::exists(path));
}

void TestProjectFolders::folder_levels_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("tabs and blanks") << "Озвучення\t\tролика  №2" << "  ТОВ   Звук " << "2025-12-01"
                                     << QStringList{"2025", "12 Грудень", "ТОВ Звук", "Озвучення ролика №2 " + STAMP_TEXT};
    // Title and client each have their own fallback, and the stamp still follows the fallback
    // title.
    QTest::newRow("dots only, empty client") << " . . " << "" << "2025-01-31"
                                             << QStringList{"2025", "01 Січень", "Без назви замовника",
                                                            "Без назви проєкту " + STAMP_TEXT};
    QTest::newRow("empty title") << "" << "..." << "2025-06-01"
                                 << QStringList{"2025", "06 Червень", "Без назви замовника", "Без назви проєкту " + STAMP_TEXT};
    // The first 80 characters are 78 letters, a blank and a dot. The trailing blank and dot are
    // stripped after the cut, leaving 78 letters before the stamp.
    const QString long_title = QString(78, QChar(0x0416)) + " .xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    QTest::newRow("200 characters") << long_title.left(200) << "К" << "2025-02-10"
                                    << QStringList{"2025", "02 Лютий", "К", QString(78, QChar(0x0416)) + " " + STAMP_TEXT};
    // A numeric month without a name is kept as its bare number; the date does not count as
    // malformed.
    QTest::newRow("month 13") << "Т" << "К" << "2024-13-01" << QStringList{"2024", "13", "К", "Т " + STAMP_TEXT};
    // The month is read as a number, so "3" finds the same name as "03".
    QTest::newRow("month without zero") << "Т" << "К" << "2024-3-01" << QStringList{"2024", "03 Березень", "К", "Т " + STAMP_TEXT};
}

void TestProjectFolders::folder_levels()
{
    QFETCH(QString, title);
    QFETCH(QString, client);
    QFETCH(QString, date);
    QFETCH(QStringList, expected);
    QCOMPARE(levels(build_project_folder_path({.project_title = title, .company_name = client, .created_date = date,
                                               .stamp = STAMP})),
             expected);
}

void TestProjectFolders::malformed_dates_use_current_month_data()
{
    QTest::addColumn<QString>("date");
    QTest::newRow("empty") << "";
    QTest::newRow("day first") << "15.03.2024";
    QTest::newRow("two pieces") << "2024-03";
    // Year and month are readable here, yet a day that is not a number rejects the whole date.
    QTest::newRow("not numbers") << "2024-03-xx";
    // Split at the dashes, the last piece is "15T10:00", which is not a number.
    QTest::newRow("time glued on") << "2024-03-15T10:00";
}

void TestProjectFolders::malformed_dates_use_current_month()
{
    QFETCH(QString, date);
    const QDate today = QDate::currentDate();
    const QStringList l = levels(build_project_folder_path({.project_title = "Т", .company_name = "К", .created_date = date,
                                                            .stamp = STAMP}));
    // Both levels come from today, so no part of the malformed date is reused.
    QCOMPARE(l.value(0), QString::number(today.year()));
    QCOMPARE(l.value(1), MONTHS_UA.value(today.month()));
}

void TestProjectFolders::only_projects_dir_is_made()
{
    const QString path = build_project_folder_path({.project_title = "Т", .company_name = "К", .created_date = "2024-01-01",
                                                    .stamp = std::nullopt});
    QVERIFY(QFileInfo(QDir(root_->path()).filePath("Projects")).isDir());
    // Without NoDotAndDotDot the listing would hold "." and ".." and could not be empty.
    QVERIFY(QDir(QDir(root_->path()).filePath("Projects")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // Without a stamp: now, to the second.
    const auto m = QRegularExpression("\\((\\d\\d\\.\\d\\d\\.\\d{4} - \\d\\d-\\d\\d-\\d\\d)\\)$").match(path);
    QVERIFY2(m.hasMatch(), qPrintable(path));
    // The capture leaves out the brackets, so the text matches the date format exactly.
    const QDateTime made = QDateTime::fromString(m.captured(1), "dd.MM.yyyy - HH-mm-ss");
    // The stamp drops fractions of a second and the clock moves on during the test, so a few
    // seconds of difference are allowed.
    QVERIFY(qAbs(made.secsTo(QDateTime::currentDateTime())) <= 5);
}

void TestProjectFolders::ensure_reuses_existing_and_makes_new()
{
    const QString made = ensure_project_folder({.project_title = "Ролик", .company_name = "Звук", .created_date = "2024-05-05",
                                                .existing_path = ""});
    QVERIFY(QFileInfo(made).isDir());
    // The fourth level carries the current time, so only the first three are compared in full and
    // the title is checked by its start.
    QCOMPARE(levels(made).mid(0, 3), QStringList({"2024", "05 Травень", "Звук"}));
    QVERIFY(levels(made).value(3).startsWith("Ролик ("));
    // An existing path comes back unchanged, whatever the other values are.
    const QString again = ensure_project_folder({.project_title = "Інше", .company_name = "Інший", .created_date = "2020-01-01",
                                                 .existing_path = made});
    QCOMPARE(again, made);
    // The year 2020 occurs only in the second call, so its absence shows that no folder was made
    // beside the reused one.
    QVERIFY(!QFileInfo::exists(QDir(project_root_dir()).filePath("2020")));
    // A stored path that has gone: a new folder.
    const QString gone = QDir(root_->path()).filePath("gone/folder");
    // Another year than in the first call, so the new folder cannot be mistaken for the earlier
    // one.
    const QString fresh = ensure_project_folder({.project_title = "Ролик", .company_name = "Звук", .created_date = "2023-01-01",
                                                 .existing_path = gone});
    QVERIFY(fresh != gone);
    QVERIFY(QFileInfo(fresh).isDir());
    QCOMPARE(levels(fresh).mid(0, 2), QStringList({"2023", "01 Січень"}));
}

void TestProjectFolders::ensure_failure_is_an_error()
{
    // A file stands where the year directory should be.
    QDir(project_root_dir()).mkpath(".");
    QFile blocker(QDir(project_root_dir()).filePath("2024"));
    // Opening for writing creates the empty file; a directory of the same name can then no longer
    // be made.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(KelvoError, ensure_project_folder({.project_title = "Т", .company_name = "К",
                                                                .created_date = "2024-01-01", .existing_path = ""}));
    // And a file where "Projects" should be.
    QVERIFY(QDir(QDir(root_->path()).filePath("Projects")).removeRecursively());
    // The name is free only because the whole directory, with the blocker inside, was removed just
    // before.
    QFile projects(QDir(root_->path()).filePath("Projects"));
    QVERIFY(projects.open(QIODevice::WriteOnly));
    projects.close();
    // project_root_dir() makes the directory itself, so the failure already shows there, before
    // any project path is built.
    QVERIFY_THROWS_EXCEPTION(KelvoError, project_root_dir());
}

void TestProjectFolders::open_missing_folder()
{
    QVERIFY(!open_folder(QDir(root_->path()).filePath("no/such/folder")));
    QVERIFY(!open_folder(QString()));
}

void TestProjectFolders::removal_spares_the_studio_data()
{
    QTest::addColumn<QString>("target"); // relative to the application root; "/" is the file-system root
    QTest::addColumn<bool>("removed");
    QTest::newRow("a project folder") << "Projects/2025/03/Клієнт/Проєкт" << true;
    QTest::newRow("the projects root") << "Projects" << false;
    // "." and ".." are joined to the root as they stand, so the refusal must also hold for paths
    // that are not normalised.
    QTest::newRow("the application root") << "." << false;
    QTest::newRow("a parent of the application root") << ".." << false;
    QTest::newRow("the file-system root") << "/" << false;
    // It lies below "Projects" like a project folder does, but it is not a directory.
    QTest::newRow("a file") << "Projects/note.txt" << false;
    QTest::newRow("nothing stored") << "" << false;
}

void TestProjectFolders::removal_spares_the_studio()
{
    QFETCH(QString, target);
    QFETCH(bool, removed);
    const QDir root(get_app_root());
    // The inner "audio" directory makes the project folder non-empty, so removing it has to be
    // recursive.
    QVERIFY(root.mkpath("Projects/2025/03/Клієнт/Проєкт/audio"));
    QFile note(root.filePath("Projects/note.txt"));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();
    // An empty target becomes a null path, because filePath("") would give the application root
    // and repeat another row.
    const QString path = target.isEmpty() ? QString() : target == "/" ? QString("/") : root.filePath(target);
    QCOMPARE(project_folders::remove_project_folder(path), removed);
    // Checked for every row: a refused target must leave the project folder in place, not merely
    // return false.
    QCOMPARE(QFileInfo::exists(root.filePath("Projects/2025/03/Клієнт/Проєкт")), !removed);
    // The note is a neighbour of the year folder, so it must survive a successful removal as well.
    QVERIFY(QFileInfo::exists(root.filePath("Projects/note.txt")));
    QVERIFY(QFileInfo(root.filePath("Projects")).isDir());
}

QTEST_MAIN(TestProjectFolders)
#include "test_project_folders.moc"
