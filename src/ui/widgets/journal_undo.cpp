/*
 * Runs one journal undo and turns its outcome into a message box, so the caller has only to check
 * whether a result came back. Exceptions derived from std::exception end here and do not reach the
 * caller.
 */
#include "ui/widgets/journal_undo.h"

#include "core/errors.h"
#include "ui/message_box.h"

std::optional<UndoResult> undo_with_messages(QWidget* parent, Connection& conn, qint64 action_id)
{
    try {
        UndoResult result = undo_action(conn, action_id);
        // The undo already stands at this point. Missing files add a note, but the result is still
        // returned as a success.
        if (!result.missing_files.isEmpty()) {
            MessageBox::information(parent, QStringLiteral("Готово"),
                                    QStringLiteral("Дію скасовано: записи повернуто. Ці файли вже видалено з диска, "
                                                   "їх не відновлено:\n")
                                        + result.missing_files.join(QLatin1Char('\n')));
        }
        return result;
    } catch (const KelvoError& e) {
        // These kinds mean the undo was turned down, so they get a warning; other kinds count as
        // failures.
        if (e.kind() == ErrorKind::Refused || e.kind() == ErrorKind::InsufficientBalance
            || e.kind() == ErrorKind::NotFound) {
            MessageBox::warning(parent, QStringLiteral("Увага"),
                                MessageBox::with_error(QStringLiteral("Дію не скасовано, нічого не змінено."),
                                                       error_text(e)));
        } else {
            MessageBox::critical(parent, QStringLiteral("Помилка"),
                                 MessageBox::with_error(QStringLiteral("Не вдалося скасувати дію."), error_text(e)));
        }
    } catch (const std::exception& e) {
        MessageBox::critical(parent, QStringLiteral("Помилка"),
                             MessageBox::with_error(QStringLiteral("Не вдалося скасувати дію."), error_text(e)));
    }
    // Reached only through a catch branch, so the user has already been told why.
    return std::nullopt;
}
