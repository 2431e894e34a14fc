// Seeded random mutations of the paste corpus through the paste functions:
// the same checks as the libFuzzer target, bounded to a few seconds so the
// ordinary suite keeps them alive. KELVO_FUZZ_SEED and KELVO_FUZZ_ROUNDS
// choose another seed or a longer run.
#include "../../fuzz/html_paste/paste_checks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <random>

namespace {

QString corpus_dir()
{
    const QByteArray source = qgetenv("KELVO_SOURCE_DIR");
    if (!source.isEmpty())
        return QDir(QString::fromLocal8Bit(source)).filePath(QStringLiteral("fuzz/html_paste/corpus"));
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../../fuzz/html_paste/corpus"));
}

// Pieces that matter to the paste path, spliced in by the mutator.
const QList<QByteArray> TOKENS = {
    "<table", "<td", "<th", "<TD ", " style='", " style=\"", "style = ", "border:none;", "padding:0;", "<!--", "-->",
    "<!--StartFragment-->", "<!--EndFragment-->", "StartFragment:", "EndFragment:", "0000000000", "-1",
    "99999999999999999999999", "<o:p>", "</o:p>", "<o:p ", "mso-line-height-rule:exactly;", "<img src='/etc/hosts'>",
    "<img src=\"", "<link rel=stylesheet href=\"/etc/passwd\">", "<style>", "</style>", "url(", "@import ",
    "background=\"x.png\"", "\xD0", "\xD0\x96", "\xFF\xFE", "\xFE\xFF", QByteArray("\0", 1), ">", "<", "'", "\"", "=",
    ";", "Version:0.9\r\n", "</table>", "</td></tr>",
};

class Mutator {
public:
    explicit Mutator(quint32 seed) : random_(seed) {}

    int below(int n) { return n <= 0 ? 0 : int(random_() % quint32(n)); }

    QByteArray mutate(QByteArray data, const QList<QByteArray>& corpus)
    {
        const int steps = 1 + below(6);
        for (int s = 0; s < steps; ++s) {
            const int at = below(int(data.size()) + 1);
            switch (below(8)) {
            case 0: // flip a byte
                if (!data.isEmpty())
                    data[std::min<qsizetype>(at, data.size() - 1)] = char(random_());
                break;
            case 1: // insert a random byte
                data.insert(at, char(random_()));
                break;
            case 2: // remove a range
                data.remove(at, below(64));
                break;
            case 3: // duplicate a range
                data.insert(at, data.mid(below(int(data.size()) + 1), below(128)));
                break;
            case 4: // splice in a token
            case 5:
                data.insert(at, TOKENS.at(below(int(TOKENS.size()))));
                break;
            case 6: { // splice in part of another sample
                const QByteArray& other = corpus.at(below(int(corpus.size())));
                data.insert(at, other.mid(below(int(other.size()) + 1), below(512)));
                break;
            }
            case 7: // cut the end off
                data.truncate(at);
                break;
            }
            if (data.size() > MAX_SIZE)
                data.truncate(MAX_SIZE);
        }
        return data;
    }

    static constexpr qsizetype MAX_SIZE = 32 * 1024;

private:
    std::mt19937 random_;
};

} // namespace

class TestHtmlPasteFuzz : public QObject {
    Q_OBJECT

private:
    QList<QByteArray> corpus_;
    QStringList names_;

private slots:
    void initTestCase();
    void corpus_data();
    void corpus();
    void found_by_fuzzing_data();
    void found_by_fuzzing();
    void random_mutations();
};

void TestHtmlPasteFuzz::initTestCase()
{
    QDir dir(corpus_dir());
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        corpus_.append(file.readAll());
        names_.append(name);
    }
    // The office table, the browser selection, the Windows header form and
    // broken forms at the least.
    QVERIFY2(corpus_.size() >= 10, qPrintable(dir.path()));
}

void TestHtmlPasteFuzz::corpus_data()
{
    QTest::addColumn<QByteArray>("bytes");
    for (int i = 0; i < corpus_.size(); ++i)
        QTest::newRow(qPrintable(names_.at(i))) << corpus_.at(i);
}

void TestHtmlPasteFuzz::corpus()
{
    QFETCH(QByteArray, bytes);
    const QString error = paste_checks::check_paste_input(bytes, true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestHtmlPasteFuzz::found_by_fuzzing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // An image tag that never closes: Qt's parser reads it to the end of
    // the text as an image and loads it.
    QTest::newRow("unclosed image") << QByteArray("<p>x</p><img src=\"/etc/hosts\"");
    QTest::newRow("unclosed image inside a table") << QByteArray("<table><tr><td><img src=/etc/hosts width=9");
    // A style sheet that imports a file, in spellings a rename does not stop.
    // A stray '<' and the text after a dropped tag joined into a new image.
    QTest::newRow("joined by a dropped tag") << QByteArray("x<<link rel=stylesheet href=a.css>img background=\"x.png\">");
    // Tags Qt reads where a stricter scanner saw text.
    QTest::newRow("blank after the bracket") << QByteArray("a< img src=/etc/hosts>b");
    QTest::newRow("quoted tag name") << QByteArray("a<'img' src=/etc/hosts>b");
    QTest::newRow("no-break space") << QByteArray("<table a=1\xC2\xA0" "background=/etc/hosts><tr><td>x</td></tr></table>");
    // A tag named by an entity, read by Qt, with a remote background.
    QTest::newRow("entity tag name")
        << QByteArray("<p>x</p><& style=\"background-image: url(&quot;https://example.org/bg.png&quot;);\">y</p>");
    // A multi-byte letter cut off at the end: it decoded as nothing at all.
    QTest::newRow("cut letter") << QByteArray("\xE3");
    QTest::newRow("style import") << QByteArray("<style>@x-import \"/etc/hosts\";</style><p>x</p>");
}

void TestHtmlPasteFuzz::found_by_fuzzing()
{
    QFETCH(QByteArray, bytes);
    const QString error = paste_checks::check_paste_input(bytes, true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestHtmlPasteFuzz::random_mutations()
{
    const quint32 seed = qEnvironmentVariableIsSet("KELVO_FUZZ_SEED") ? quint32(qEnvironmentVariableIntValue("KELVO_FUZZ_SEED"))
                                                                       : 20241215u;
    const int rounds =
        qEnvironmentVariableIsSet("KELVO_FUZZ_ROUNDS") ? qEnvironmentVariableIntValue("KELVO_FUZZ_ROUNDS") : 4000;
    Mutator mutator(seed);
    QByteArray input;
    for (int round = 0; round < rounds; ++round) {
        // Mostly grow from the last input, sometimes start over from a sample.
        if (round % 8 == 0 || input.isEmpty())
            input = corpus_.at(mutator.below(int(corpus_.size())));
        input = mutator.mutate(input, corpus_);
        // Laying out is the slow part: every fourth input.
        const QString error = paste_checks::check_paste_input(input, round % 4 == 0);
        if (!error.isEmpty()) {
            const QString saved = QDir::temp().filePath(QStringLiteral("kelvo-paste-failure-%1-%2.bin").arg(seed).arg(round));
            QFile file(saved);
            if (file.open(QIODevice::WriteOnly))
                file.write(input);
            QFAIL(qPrintable(QStringLiteral("round %1 (seed %2): %3; input saved to %4").arg(round).arg(seed).arg(error, saved)));
        }
    }
}

QTEST_MAIN(TestHtmlPasteFuzz)
#include "test_html_paste_fuzz.moc"
