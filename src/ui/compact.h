#pragma once

class QWidget;

// The compact pass: margins 4 and spacing 3 on every layout, and small
// control heights, over `root` and every widget under it that exists now.
void apply_compact_ui(QWidget* root);

// Row heights the pass gives tables: the default and the least a row may be.
inline constexpr int COMPACT_ROW_HEIGHT = 18;
inline constexpr int COMPACT_MIN_ROW_HEIGHT = 16;
