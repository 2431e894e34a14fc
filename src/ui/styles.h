#pragma once

#include <QString>

// The application style sheet, installed at start-up.
extern const QString QSS;
