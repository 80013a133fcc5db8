// The application object: an exception that leaves an event handler is
// shown in an error box and the program goes on.
#pragma once

#include <QApplication>
#include <QString>

namespace quorvel {

inline constexpr char kApplicationTitle[] = "Quorvel - Beta 1";

class QuorvelApplication : public QApplication {
  public:
    QuorvelApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The exception box: the application's title as caption and the exception's
// text, given a full stop when it ends in a letter or digit.
void ShowExceptionBox(const QString& text);

// The text of the exception being handled; empty for a thrown object that is
// not an exception. Call it only inside a catch block.
QString CurrentExceptionText();

}  // namespace quorvel
