#pragma once

#include <QTranslator>

// Qt's own texts (standard buttons, the text fields' context menu, the file
// chooser) in Ukrainian: the system's Qt catalogue (qtbase_uk.qm from
// qt6-translations-l10n), with the few texts it leaves in English filled in.
class QtUkrainianTranslator : public QTranslator {
public:
    explicit QtUkrainianTranslator(QObject* parent = nullptr);

    // Loads the system's catalogue; false when it is not installed (the
    // filled-in texts still apply).
    bool load_system_catalogue();

    QString translate(const char* context, const char* source_text, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};
