// seed-studio DIR [--factor F] [--seed N]
//
// Makes DIR/data with the layout of the program and fills its database with a
// realistic, reproducible studio: at factor 1 ten years of work (2,000 clients,
// 500 voice actors, 50,000 projects, 100,000 engagements, 30,000 client and
// 20,000 actor payments, 10,000 documents). Other factors scale every count.
// Every record goes through Repo; the same factor and seed give the same rows.

#include "studio_fill.h"
#include "studio_plan.h"

#include "core/store/db.h"
#include "core/paths.h"
#include "core/store/repository.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr quint32 DEFAULT_SEED = 20160111u;

int usage(const QString& problem)
{
    QTextStream err(stderr);
    if (!problem.isEmpty())
        err << "seed-studio: " << problem << "\n";
    err << "usage: seed-studio DIR [--factor F] [--seed N]\n"
           "  DIR        the application root to fill (DIR/data is made)\n"
           "  --factor F scale of the studio, 1 = ten years, 2,000 clients (default 1)\n"
           "  --seed N   random seed (default "
        << DEFAULT_SEED << ")\n";
    return 2;
}

qint64 count(Connection& conn, const QString& sql)
{
    return query_value(conn, sql, {}, 0).toLongLong();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString dir;
    double factor = 1.0;
    quint32 seed = DEFAULT_SEED;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--factor" || a == "--seed") {
            if (i + 1 >= args.size())
                return usage(a + " needs a value");
            bool ok = false;
            if (a == "--factor") {
                factor = args[++i].toDouble(&ok);
                if (!ok || !(factor > 0) || factor > 20)
                    return usage("the factor must be a number above 0 and at most 20");
            } else {
                seed = args[++i].toUInt(&ok);
                if (!ok)
                    return usage("the seed must be a whole number");
            }
        } else if (a == "-h" || a == "--help") {
            return usage(QString());
        } else if (a.startsWith("-") || !dir.isEmpty()) {
            return usage("unexpected argument " + a);
        } else {
            dir = a;
        }
    }
    if (dir.isEmpty())
        return usage("DIR is required");

    QTextStream out(stdout);
    QElapsedTimer timer;
    timer.start();
    try {
        if (!QDir().mkpath(dir))
            throw KelvoError("Cannot create directory: " + dir);
        set_app_root_for_tests(QDir(dir).absolutePath());
        const DataPaths paths = ensure_dirs();
        const QString db_path = QDir(paths["db"]).filePath(DB_FILE_NAME);
        ConnectionPtr conn = connect(db_path);
        init_db(*conn);
        if (count(*conn, "SELECT COUNT(*) FROM clients") > 0 || count(*conn, "SELECT COUNT(*) FROM voice_actors") > 0)
            throw KelvoError("The database already holds records: " + db_path);

        // Every Repo call commits on its own. The journal stays WAL; for the fill
        // SQLite does not wait for the disk at each commit (a crash during the
        // fill only loses the fill itself, which is then run again).
        conn->db().exec("PRAGMA synchronous = OFF");
        conn->db().exec("PRAGMA cache_size = -262144");
        // Nobody else opens the file meanwhile: keep the lock instead of taking
        // it again at every commit.
        {
            SQLite::Statement exclusive(conn->db(), "PRAGMA locking_mode = EXCLUSIVE");
            while (exclusive.executeStep()) {
            }
        }

        const StudioPlan plan = make_studio_plan(factor, seed);
        out << "plan made for factor " << factor << " (" << timer.elapsed() / 1000.0 << " s)\n";
        out.flush();
        Repo repo(*conn);
        fill_studio(repo, plan, paths["root"], [&](const QString& line) {
            out << line << "\n";
            out.flush();
        });
        {
            SQLite::Statement checkpoint(conn->db(), "PRAGMA wal_checkpoint(TRUNCATE)");
            while (checkpoint.executeStep()) {
            }
        }
        conn->db().exec("PRAGMA synchronous = FULL");
        {
            SQLite::Statement normal(conn->db(), "PRAGMA locking_mode = NORMAL");
            while (normal.executeStep()) {
            }
        }

        Connection& c = *conn;
        out << "\nstudio in " << db_path << "\n";
        out << "  clients:              " << count(c, "SELECT COUNT(*) FROM clients") << "\n";
        out << "  voice actors:         " << count(c, "SELECT COUNT(*) FROM voice_actors") << " ("
            << count(c, "SELECT COUNT(*) FROM voice_actors WHERE deleted_at IS NOT NULL") << " deleted)\n";
        out << "  projects:             " << count(c, "SELECT COUNT(*) FROM projects") << " ("
            << count(c, "SELECT COUNT(*) FROM projects WHERE work_status = 'IN_PROGRESS'") << " in progress, "
            << count(c, "SELECT COUNT(*) FROM projects WHERE client_paid = 1") << " paid)\n";
        out << "  engagements:          " << count(c, "SELECT COUNT(*) FROM project_voice_actors") << " ("
            << count(c, "SELECT COUNT(*) FROM project_voice_actors WHERE paid_to_actor > 0") << " paid)\n";
        out << "  client payments:      " << count(c, "SELECT COUNT(*) FROM client_payments") << "\n";
        out << "  voice actor payments: " << count(c, "SELECT COUNT(*) FROM voice_actor_payments") << "\n";
        out << "  documents:            " << count(c, "SELECT COUNT(*) FROM documents") << " ("
            << count(c, "SELECT COUNT(*) FROM document_projects") << " project snapshots)\n";
        out << "  debtor clients:       " << repo.count_debtor_clients() << "\n";
        out << "elapsed: " << QString::number(timer.elapsed() / 1000.0, 'f', 1) << " s\n";
    } catch (const std::exception& e) {
        out.flush();
        std::fprintf(stderr, "seed-studio: %s\n", e.what());
        return 1;
    }
    return 0;
}
