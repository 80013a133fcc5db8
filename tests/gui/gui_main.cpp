// One application object for all GUI tests, offscreen, with the settings
// store and the owner's socket kept in a throw-away folder whatever the
// environment says: a Quorvel open on the desktop never meets the tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>

#include "support/temp_dir.h"
#include "user_files.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const quorvel::test::TempDir folder;
    quorvel::test::KeepSettingsIn(folder.Path());
    quorvel::test::KeepRuntimeFilesIn(folder.Path());
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
