// One application object for all GUI tests, offscreen, with the settings
// store and the owner's socket kept in a throw-away folder whatever the
// environment says: a Quorvel open on the desktop never meets the tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string config = (std::filesystem::temp_directory_path() / "quorvel-gui-XXXXXX").string();
    setenv("XDG_CONFIG_HOME", mkdtemp(config.data()), 1);
    setenv("XDG_RUNTIME_DIR", config.c_str(), 1);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(config);
    return result;
}
