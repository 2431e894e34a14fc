#pragma once

class QWidget;

// The compact pass: margins 4 and spacing 3 on every layout, and small
// control heights, over `root` and every widget under it that exists now.
void apply_compact_ui(QWidget* root);

// A widget whose layouts line fields up with each other (a form whose rows
// nest layouts, rows added while the user works) keeps them as built: the
// pass would shift every nested row by its margins. Its controls still get
// the pass's heights.
void keep_layout_as_built(QWidget* widget);

// Row heights the pass gives tables: the default and the least a row may be.
inline constexpr int COMPACT_ROW_HEIGHT = 18;
inline constexpr int COMPACT_MIN_ROW_HEIGHT = 16;
