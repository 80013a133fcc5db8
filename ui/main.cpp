// Start-up: the application object, the five windows, the message loop.
#include <QStyleFactory>

#include "application.h"
#include "base.h"
#include "forms.h"
#include "look.h"
#include "qt_choices.h"

int main(int argc, char** argv) {
    quorvel::QuorvelApplication app(argc, argv);
    try {
        // One style everywhere, so the skinned windows look as designed.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        quorvel::CreateForms(quorvel::NetPorts{}, std::make_unique<quorvel::QtChoices>());
        quorvel::TForm1& main_window = *quorvel::Form1;
        QApplication::setWindowIcon(quorvel::SkinPicture(&main_window, "icon", QSize(256, 256)));
        main_window.show();
        return QApplication::exec();
    } catch (...) {
        quorvel::ShowExceptionBox(quorvel::CurrentExceptionText());
        return 0;
    }
}
