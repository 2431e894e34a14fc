// qt-texts-shot OUT.png: a screenshot of Qt's own texts as the program prepares
// them (a question box, the file chooser and a text field's context menu),
// taken from the whole screen so that the popup menu is in it. Run it on an
// X display of its own, e.g.
//   xvfb-run -a -s "-screen 0 1400x900x24" build/qt-texts-shot /tmp/qt-texts.png
#include "ui/app.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qt-texts-shot OUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    if (!app_start::_prepare_application(app))
        std::fprintf(stderr, "Qt's Ukrainian catalogue (qt6-translations-l10n) is not installed\n");
    const QString out = QString::fromLocal8Bit(argv[1]);

    QMessageBox box(QMessageBox::Question, QStringLiteral("Видалення"), QStringLiteral("Видалити проєкт №12?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.move(40, 40);
    box.show();

    QTemporaryDir dir;
    QFileDialog chooser(nullptr, QStringLiteral("Виберіть файл договору"), dir.path(),
                        QStringLiteral("PDF (*.pdf);;Усі файли (*)"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.resize(760, 460);
    chooser.move(40, 300);
    chooser.show();

    QWidget field_window;
    field_window.setWindowTitle(QStringLiteral("Поле"));
    auto* layout = new QVBoxLayout(&field_window);
    auto* field = new QLineEdit(QStringLiteral("Студія Світанок"), &field_window);
    layout->addWidget(field);
    field_window.resize(360, 80);
    field_window.move(860, 40);
    field_window.show();

    std::unique_ptr<QMenu> menu;
    int status = 1;
    QTimer::singleShot(800, [&] {
        field->selectAll();
        menu.reset(field->createStandardContextMenu());
        menu->popup(field->mapToGlobal(QPoint(20, field->height())));
    });
    QTimer::singleShot(1800, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        status = shot.save(out) ? 0 : 1;
        if (status != 0)
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
        app.quit();
    });
    app.exec();
    return status;
}
