#include "ui/widgets/searchable_combo_box.h"

#include "ui/widgets/search_item_model.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QCompleter>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QTimer>

namespace {

// Sets a flag for the life of the object and puts back its old value.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = old_; }

private:
    bool& flag_;
    bool old_;
};

} // namespace

SearchableComboBox::SearchableComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(MAX_VISIBLE);
    // Thousands of items: never measure them all for the size hint.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);

    // Thousands of rows of one height: the list never measures them one by one.
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
    items_ = new SearchItemModel(this);
    setModel(items_);

    // The combo's own completer would pick the first item with a matching
    // label; typed text must never choose anything, so it goes, and so do
    // the combo's own reactions to Return and to leaving the field.
    QComboBox::setCompleter(nullptr);
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);

    connect(lineEdit(), &QLineEdit::textEdited, this, &SearchableComboBox::_on_text_edited);
    lineEdit()->installEventFilter(this);
    QComboBox::setCurrentIndex(-1);
}

// The pop-up is made when it is first needed: a panel holds many combos and
// most of them are never searched.
QCompleter* SearchableComboBox::search_completer() const
{
    if (completer_)
        return completer_;
    auto* self = const_cast<SearchableComboBox*>(this);
    self->popup_model_ = new QStringListModel(self);
    self->completer_ = new QCompleter(popup_model_, self);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setMaxVisibleItems(MAX_VISIBLE);
    completer_->setWidget(lineEdit());
    completer_->popup()->setObjectName(QStringLiteral("SearchPopup"));
    connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), self,
            &SearchableComboBox::_on_popup_activated);
    self->_set_popup_rows(popup_rows_);
    return completer_;
}

SearchItem SearchableComboBox::make_item(const QString& label, const QVariant& user_data, const QString& search_text)
{
    return SearchItem{label, user_data, (label + QLatin1Char(' ') + search_text).toLower()};
}

void SearchableComboBox::clear()
{
    FlagGuard guard(program_change_);
    items_->replace({});
    QComboBox::setCurrentIndex(-1);
    lineEdit()->clear();
    _set_popup_rows({});
    if (completer_)
        completer_->popup()->hide();
}

void SearchableComboBox::add_search_item(const QString& label, const QVariant& user_data, const QString& search_text)
{
    FlagGuard guard(program_change_);
    const int previous = QComboBox::currentIndex();
    const QString text = lineEdit()->text();
    {
        // The combo picks the first row of an empty list by itself; that is
        // no choice.
        const QSignalBlocker blocker(this);
        items_->append(make_item(label, user_data, search_text));
        _keep_no_choice(previous);
    }
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    _set_popup_rows(_match_rows(QString()));
}

void SearchableComboBox::set_search_items(const QVector<SearchItem>& items)
{
    FlagGuard guard(program_change_);
    {
        const QSignalBlocker blocker(this);
        items_->replace(items);
        _keep_no_choice(-1);
    }
    lineEdit()->clear();
    _set_popup_rows(_match_rows(QString()));
}

const QVector<SearchItem>& SearchableComboBox::search_items() const
{
    return items_->items;
}

// Puts back the current index the combo had before rows were added.
void SearchableComboBox::_keep_no_choice(int previous_index)
{
    if (QComboBox::currentIndex() != previous_index)
        QComboBox::setCurrentIndex(previous_index);
}

QVariant SearchableComboBox::currentData(int role) const
{
    const int index = QComboBox::currentIndex();
    if (index < 0)
        return {};
    return itemData(index, role);
}

QString SearchableComboBox::currentText() const
{
    return lineEdit()->text();
}

void SearchableComboBox::setCurrentIndex(int index)
{
    FlagGuard guard(program_change_);
    if (index < -1 || index >= count())
        index = -1;
    const bool same = index == QComboBox::currentIndex();
    QComboBox::setCurrentIndex(index);
    // The same index again still puts its label back into the field.
    if (same)
        lineEdit()->setText(index >= 0 ? itemText(index) : QString());
}

int SearchableComboBox::index_of_data(const QVariant& value) const
{
    if (value.isNull())
        return -1;
    const QVector<SearchItem>& items = items_->items;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].data == value)
            return i;
    }
    return -1;
}

void SearchableComboBox::set_placeholder(const QString& text)
{
    lineEdit()->setPlaceholderText(text);
    setPlaceholderText(text);
}

QVector<int> SearchableComboBox::_match_rows(const QString& query) const
{
    const QString q = query.trimmed().toLower();
    const QVector<SearchItem>& items = items_->items;
    QVector<int> rows;
    rows.reserve(MAX_VISIBLE);
    for (int i = 0; i < items.size() && rows.size() < MAX_VISIBLE; ++i) {
        if (q.isEmpty() || items[i].search.contains(q))
            rows.append(i);
    }
    return rows;
}

QStringList SearchableComboBox::_matches(const QString& query) const
{
    QStringList labels;
    for (int row : _match_rows(query))
        labels.append(std::as_const(items_->items)[row].label);
    return labels;
}

void SearchableComboBox::_set_popup_rows(const QVector<int>& rows)
{
    popup_rows_ = rows;
    if (!popup_model_)
        return;
    QStringList labels;
    labels.reserve(rows.size());
    const QVector<SearchItem>& items = items_->items;
    for (int row : rows)
        labels.append(items[row].label);
    popup_model_->setStringList(labels);
}

bool SearchableComboBox::search_popup_visible() const
{
    return completer_ && completer_->popup()->isVisible();
}

void SearchableComboBox::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    // Focus coming back from a closing pop-up is not the user entering.
    if (!program_change_ && event->reason() != Qt::PopupFocusReason)
        _open_later();
}

bool SearchableComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress && !program_change_ && isEnabled())
        _open_later();
    return QComboBox::eventFilter(watched, event);
}

void SearchableComboBox::_open_later()
{
    if (open_pending_)
        return;
    open_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        open_pending_ = false;
        if (!isEnabled() || !isVisible())
            return;
        FlagGuard guard(program_change_);
        _set_popup_rows(_match_rows(lineEdit()->text()));
        lineEdit()->setFocus(Qt::OtherFocusReason);
        lineEdit()->end(false);
        if (!popup_rows_.isEmpty())
            search_completer()->complete();
    });
}

void SearchableComboBox::_on_text_edited(const QString& text)
{
    if (program_change_)
        return;
    FlagGuard guard(program_change_);
    _set_popup_rows(_match_rows(text));
    if (!lineEdit()->hasFocus())
        lineEdit()->setFocus(Qt::OtherFocusReason);
    lineEdit()->end(false);
    if (popup_rows_.isEmpty()) {
        if (completer_)
            completer_->popup()->hide();
    } else {
        search_completer()->complete();
    }
}

void SearchableComboBox::_on_popup_activated(const QModelIndex& index)
{
    // The entry's own row: two items with one label stay two choices.
    QModelIndex source = index;
    if (source.isValid() && source.model() != popup_model_) {
        if (auto* proxy = qobject_cast<QAbstractProxyModel*>(completer_->completionModel()))
            source = proxy->mapToSource(source);
    }
    if (!source.isValid() || source.row() >= popup_rows_.size())
        return;
    const int row = popup_rows_[source.row()];
    FlagGuard guard(program_change_);
    if (row != QComboBox::currentIndex()) {
        QComboBox::setCurrentIndex(row);
        emit activated(row);
    } else {
        lineEdit()->setText(itemText(row));
    }
    lineEdit()->end(false);
}
