#pragma once

#include "core/store/journal.h"

#include <optional>

class QWidget;

// Undoes the journal's action `action_id` and tells the user what came of
// it: a refusal (a money rule, a later change) in a warning that says which,
// a failure in an error box, and the files that could not come back in a
// note. Nothing is said when the undo simply worked. Gives the result when
// the undo was kept.
std::optional<UndoResult> undo_with_messages(QWidget* parent, Connection& conn, qint64 action_id);
