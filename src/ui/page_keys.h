#pragma once

#include <QList>

#include <functional>

class QAbstractItemView;
class QWidget;

// What the window's keys ask of the list page shown. Every page answers the
// same few requests the way its own button or a click would:
//   Ctrl+F  focus_search     the cursor into the page's search field
//   Ctrl+N  new_record       a new record, as the page's "+" makes it
//   Enter   open_selected    the current row of a list opens, as a click on it
//   Delete  delete_selected  the current row's record is asked about and
//                            deleted as its delete button does
//   F5      refresh_page     the page read again, in its own order
// Enter and Delete act only while one of the page's key_lists() has the
// focus: in a text field they keep their meaning. Esc closes the right panel
// when no widget takes it for itself (an open pop-up closes first).
class PageKeys {
public:
    virtual ~PageKeys() = default;
    // False: the page has no search field.
    virtual bool focus_search() = 0;
    // False: the page makes no records.
    virtual bool new_record() = 0;
    virtual void open_selected(QAbstractItemView* list) = 0;
    virtual void delete_selected(QAbstractItemView* list) = 0;
    virtual void refresh_page() = 0;
    virtual QList<QAbstractItemView*> key_lists() const = 0;
};

// What the keys need of the window around the pages.
struct PageKeysHost {
    // The page shown now (null: none answers the keys).
    std::function<PageKeys*()> current_page;
    // Esc: the right panel closes, unless the panel refuses.
    std::function<void()> close_panel;
    // Before F5: what a panel still holds is written, so the list shows it.
    std::function<void()> flush_panel;
};

// After Delete: the focus back on `list` and the current row at `row` (the
// row that took the deleted one's place, else the last), skipping lines that
// cannot be selected, so that the next key acts on the list again.
void return_to_list(QAbstractItemView* list, int row);

// Puts the keys above on `window` and on the lists of `pages`.
void install_page_keys(QWidget* window, const QList<PageKeys*>& pages, PageKeysHost host);
