#pragma once

#include "core/search/studio_search.h"
#include "core/store/db.h"

#include <QLineEdit>
#include <QPointer>

#include <memory>

class QFrame;
class QListWidget;
class QListWidgetItem;

// The search field of the window's header: the whole studio in one box.
// Results show under it as the user types, grouped by kind; the arrow keys
// move, Enter or a click asks to open the record (open_requested), Esc
// closes. The index is built the first time the field gets the cursor.
class StudioSearchBox : public QLineEdit {
    Q_OBJECT
public:
    // `window` holds the results list above everything else it shows.
    StudioSearchBox(ConnectionPtr conn, QWidget* window, QWidget* parent = nullptr);
    ~StudioSearchBox() override;

    // Ctrl+K: the cursor here with the text selected, and the results open.
    void activate();
    // Hides the results; the text stays.
    void close_results();
    bool results_open() const;
    // The database was replaced: the box never reads again.
    void stop();

    // The results as shown, a line per hit, heading and "ще N…"; the
    // benchmarks and the tests read them.
    QListWidget* results_list = nullptr;
    const SearchResults& shown() const { return shown_; }
    StudioSearch& search() { return *search_; }
    // Searches the text now and shows what it finds (each keystroke does).
    void refresh_results();

signals:
    void open_requested(const SearchTarget& target);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _start_build();
    void _show_line(const QString& text);
    void _place_results();
    void _move_current(int step);
    void _open_item(QListWidgetItem* item);

    std::unique_ptr<StudioSearch> search_;
    QWidget* window_ = nullptr;
    QFrame* popup_ = nullptr;
    SearchResults shown_;
    // The hits of the shown lines, by the line's hit number.
    std::vector<SearchHit> hits_;
    QPointer<QWidget> focus_before_;
    bool stopped_ = false;
};
