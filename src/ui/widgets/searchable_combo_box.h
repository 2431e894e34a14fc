#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QCompleter;
class QStringListModel;
class SearchItemModel;

// One entry of a SearchableComboBox: what the list shows, the value it
// stands for, and the lower-case text a query is looked up in.
struct SearchItem {
    QString label;
    QVariant data;
    QString search; // lower case: the label, a blank, the extra search text
};

// A combo box with an editable text field whose typed text narrows a pop-up
// list to the items whose search text contains it.
//
// - Items keep the order in which they were added; typed text never becomes
//   an item.
// - The value (`currentData()`) is the data of the item last chosen: from the
//   search pop-up, from the combo's own drop-down list or by the program
//   (`setCurrentIndex`). Editing the text never changes it; with no item
//   chosen it is null. `currentText()` is whatever the edit field shows.
// - Focus entering the field or a click on it opens the pop-up (once that
//   event is handled) with the matches of the field's text; typing refreshes
//   the matches and opens or closes the pop-up. Both lists show at most
//   MAX_VISIBLE entries.
// - A pick in the pop-up chooses exactly the item the user picked, also when
//   several items share a label, and the combo emits currentIndexChanged when
//   the chosen item changed.
//
// Large lists: build the items once with `make_item` and hand the same vector
// to every combo with `set_search_items` (the vector is shared, not copied).
class SearchableComboBox : public QComboBox {
    Q_OBJECT
public:
    static constexpr int MAX_VISIBLE = 10;

    explicit SearchableComboBox(QWidget* parent = nullptr);

    // An item with its search text made from the label and `search_text`.
    static SearchItem make_item(const QString& label, const QVariant& user_data,
                                const QString& search_text = QString());

    // Removes every item, forgets the value, empties the pop-up and the field.
    void clear();
    // Appends one item; the pop-up list goes back to the first labels.
    void add_search_item(const QString& label, const QVariant& user_data,
                         const QString& search_text = QString());
    // Replaces all items at once (like clear() and one add_search_item per
    // item, without per-item work); nothing is chosen afterwards.
    void set_search_items(const QVector<SearchItem>& items);
    const QVector<SearchItem>& search_items() const;

    // The value: the data of the chosen item, null when none is chosen.
    QVariant currentData(int role = Qt::UserRole) const;
    // The text of the edit field.
    QString currentText() const;
    // Chooses the item at `index` (-1 chooses none); the field shows its label.
    void setCurrentIndex(int index);
    // The row of the first item whose data equals `value`, else -1.
    int index_of_data(const QVariant& value) const;

    // The placeholder of the edit field.
    void set_placeholder(const QString& text);

    // The search pop-up (made on first use; for tests and styling).
    QCompleter* search_completer() const;
    bool search_popup_visible() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TestSearchableComboBox;
    friend class TestProjectDetail;

    // The labels of the items matching `query` (trimmed, any case): the first
    // MAX_VISIBLE items when it is empty, else the first MAX_VISIBLE items
    // whose search text contains it, in item order.
    QStringList _matches(const QString& query) const;
    // The item rows behind the labels of `_matches(query)`.
    QVector<int> _match_rows(const QString& query) const;

    void _set_popup_rows(const QVector<int>& rows);
    void _open_later();
    void _on_text_edited(const QString& text);
    void _on_popup_activated(const QModelIndex& index);
    void _keep_no_choice(int previous_index);

    SearchItemModel* items_ = nullptr;
    QStringListModel* popup_model_ = nullptr;
    QCompleter* completer_ = nullptr;
    QVector<int> popup_rows_;   // item row of each pop-up entry
    bool program_change_ = false;
    bool open_pending_ = false;
};
