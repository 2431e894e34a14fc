#pragma once

// The studio-wide search: one query over clients, projects, voice actors,
// documents, payments of both sides, the e-mails sent and the notes, answered
// from an index in memory.
//
// The index holds each record's searchable texts folded (search_text.h) in
// one long text per kind, so a keystroke is a scan of a few megabytes and no
// query of the database; the lines shown are read from the store for the few
// records that are shown. It is built once (on a read-only connection on a
// thread of its own when the database is a file) and then kept current: the
// connection's update hook (shared by every search over it) names every row
// this connection inserts, changes or deletes (the cascades of a delete included, and writes outside the
// journal's actions too), and the next search reads those rows again. A
// commit by another connection (`PRAGMA data_version`) makes it build anew.
//
// Ranking: an exact number or name first, then a match at the beginning of a
// word, then a match anywhere; a query typed on the wrong keyboard layout is
// tried on the other one too, and what only that finds is marked and comes
// after what the query itself finds equally well. Groups come best first.

#include "core/store/db.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

enum class SearchKind { Clients, Projects, Actors, Documents, Payments, Emails, Notes };
inline constexpr int SEARCH_KIND_COUNT = 7;

// The group heading of a kind ("Замовники", "Проєкти", ...).
QString search_kind_heading(SearchKind kind);

// Where a found record opens: the panel of a client, a project or a voice
// actor, on one of its tabs.
struct SearchTarget {
    enum class Panel { Client, Project, VoiceActor };
    enum class Tab { Main, Payments, Documents, Reports, Data };
    Panel panel = Panel::Client;
    qint64 id = 0;
    Tab tab = Tab::Main;
};

// How well a record matched.
enum class SearchTier { Exact = 0, WordStart = 1, Inside = 2 };

struct SearchHit {
    SearchKind kind = SearchKind::Clients;
    QString table;      // the record's table: "clients", "client_payments", ...
    qint64 record_id = 0;
    QString text;       // the line shown: "1042 · Назва проєкту — Замовник"
    SearchTier tier = SearchTier::Inside;
    bool via_layout = false; // found only through the other keyboard layout
    SearchTarget target;
};

struct SearchGroup {
    SearchKind kind = SearchKind::Clients;
    QString heading;
    std::vector<SearchHit> hits; // the best ones, at most the limit asked for
    int total = 0;               // everything of this kind that matched
    int more() const { return total - int(hits.size()); }
};

struct SearchResults {
    QString query;        // as folded
    QString layout_query; // the query on the other layout, when it was tried
    bool ready = true;    // false: the index is still being built; no groups yet
    std::vector<SearchGroup> groups; // the non-empty ones, best first
    const SearchHit* first() const { return groups.empty() ? nullptr : &groups.front().hits.front(); }
    int total() const;
};

struct SearchOptions {
    int per_kind = 8;
};

struct SearchIndexData;
struct SearchChanges;

class StudioSearch {
public:
    // The search over `conn`, the program's connection (the index listens
    // to its writes while the search lives). Nothing is read until
    // start_build or the first search.
    explicit StudioSearch(ConnectionPtr conn);
    ~StudioSearch();
    StudioSearch(const StudioSearch&) = delete;
    StudioSearch& operator=(const StudioSearch&) = delete;

    // Starts building the index: on a thread of its own for a database
    // file, at once otherwise. Nothing when it is built or being built.
    // `on_ready` runs on the building thread once it is done (or at once),
    // and after every later build too (an empty one keeps the earlier).
    void start_build(std::function<void()> on_ready = {});
    // Whether a search now answers from the index (starting the build when
    // none was started).
    bool ready();
    // Builds the index, or waits for the build in progress.
    void wait_until_ready();

    // The groups for `query`. While the index is being built the result is
    // not ready and has no groups; the first search starts the build.
    SearchResults search(const QString& query, const SearchOptions& options = {});

    // Stops listening and never reads again (the database was replaced).
    void stop();

    // Records in the index, per kind (for the benchmarks and the tests).
    int indexed(SearchKind kind) const;

private:
    void _adopt_build();
    void _catch_up();
    void _install_hook();
    void _remove_hook();
    qint64 _data_version();

    ConnectionPtr conn_;
    std::unique_ptr<SearchIndexData> index_;
    std::unique_ptr<SearchChanges> changes_;
    struct Build;
    std::shared_ptr<Build> build_;
    std::function<void()> on_ready_; // told of every build, the first and any later one
    bool hooked_ = false;
    sqlite3* hooked_db_ = nullptr;
    bool stopped_ = false;
    qint64 data_version_ = -1;
};
