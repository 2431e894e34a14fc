#pragma once

class QWidget;

// The compact pass: margins 4 and spacing 3 on every layout, and small
// control heights, over `root` and every widget under it that exists now.
void apply_compact_ui(QWidget* root);
