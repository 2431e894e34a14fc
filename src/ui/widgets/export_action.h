#pragma once

#include "core/export/table_export.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QPushButton;
class QShortcut;
class QWidget;
class Repo;

// Cells of an ExportTable made from what a list holds.
namespace export_cell {
// A date of the store ("2025-01-31", a time after it ignored) or as shown
// ("31.01.2025"): a date cell; empty: an empty cell; anything else: its text.
QVariant date(const QString& text);
// An amount: whole hundredths; not a number or null: an empty cell.
QVariant money(double amount);
QVariant money(const QVariant& amount);
// A whole number as a number cell (leading zeros keep it a text); empty: an empty
// cell; anything else: its text.
QVariant number_or_text(const QString& text);
// The currencies of money maps (code -> amount) in the order money texts list
// them (the catalogue's, then the others), each once; a currency whose
// amounts are all 0.00 is left out.
QStringList currencies(const QVector<QVariantMap>& maps);
} // namespace export_cell

// The export of a list as it is shown: the "Експорт…" button of the list's
// top row (in the action-button look) and Ctrl+E anywhere on the page or
// panel. It asks where through FileChooser (XLSX or CSV, the list's name as
// the proposed file name), writes the table the list gives at that moment,
// and says what happened through MessageBox: a saved file only once it is in
// place, a failure with the writer's message.
class ExportAction : public QObject {
    Q_OBJECT
public:
    using MakeTable = std::function<ExportTable()>;

    // `scope` is the page or panel Ctrl+E works on (and the boxes' parent);
    // the button is made as its child for the caller to lay out. The store
    // gives the studio's title for the workbook (a tab made before its
    // panel's store is known gets it through set_repo).
    ExportAction(QWidget* scope, Repo* repo, MakeTable make_table);
    void set_repo(Repo* repo) { repo_ = repo; }

    QPushButton* button() const { return button_; }
    QShortcut* shortcut() const { return shortcut_; }

    // Asks for a file and writes the list there. The file written, empty
    // when nothing was (cancelled or failed).
    QString run();

    // The file name proposed for a list: its name without the characters a
    // file name cannot hold, with the format's suffix.
    static QString proposed_file_name(const QString& list_name);

private:
    QPointer<QWidget> scope_;
    Repo* repo_ = nullptr;
    MakeTable make_table_;
    QPushButton* button_ = nullptr;
    QShortcut* shortcut_ = nullptr;
};
