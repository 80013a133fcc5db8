#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <stdexcept>

#include "skin.h"

namespace {

using quorvel::skin::Picture;

struct Art {
    const char* name;
    QSize size;
};

// Every picture the windows ask for, at the size they ask for it.
const Art kBackgrounds[] = {{"bg", {514, 640}},         {"prefs_bg", {250, 350}},
                            {"dumpmem_bg", {250, 250}}, {"dumpregs_bg", {250, 250}},
                            {"args_bg", {350, 250}},    {"progress_bg", {342, 22}},
                            {"progress", {340, 20}}};
const Art kButtons[] = {{"run", {65, 39}},      {"reset", {64, 39}},    {"shutdown", {64, 39}},
                        {"dumpmem", {64, 39}},  {"dumpregs", {64, 39}}, {"startvu0", {42, 39}},
                        {"stopvu0", {42, 39}},  {"startvu1", {42, 39}}, {"stopvu1", {42, 39}},
                        {"clearlog", {71, 39}}, {"savelog", {71, 39}},  {"prefs", {43, 39}},
                        {"args", {43, 39}},     {"rerun", {92, 31}}};

QImage Render(const QString& name, QSize size, qreal dpr = 1) {
    return Picture(name, size, dpr).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool AllOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 255) {
                return false;
            }
        }
    }
    return true;
}

bool ColumnsTransparent(const QImage& image, int from, int to) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = from; x < to; ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Fraction of pixels whose colour differs noticeably between two same-sized images.
double ChangedShare(const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int d = qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) +
                          qAbs(qBlue(p) - qBlue(q)) + qAbs(qAlpha(p) - qAlpha(q));
            changed += d > 24 ? 1 : 0;
        }
    }
    return double(changed) / (a.width() * a.height());
}

TEST(Skin, WindowBackgroundsCoverEveryPixel) {
    // A hole in a background would show whatever lies behind the window.
    for (const char* name : {"bg", "prefs_bg", "dumpmem_bg", "dumpregs_bg", "args_bg"}) {
        for (const Art& art : kBackgrounds) {
            if (QLatin1String(art.name) == QLatin1String(name)) {
                EXPECT_TRUE(AllOpaque(Render(name, art.size))) << name;
            }
        }
    }
}

TEST(Skin, PicturesAreSharpAtDoubleDensity) {
    const QPixmap pixmap = Picture("run", {65, 39}, 2);
    EXPECT_EQ(pixmap.size(), QSize(130, 78));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2);
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(65, 39));
}

TEST(Skin, EveryButtonHasAVisibleHoverState) {
    for (const Art& art : kButtons) {
        const QString name = QString::fromLatin1(art.name);
        const QImage normal = Render(name, art.size);
        const QImage hover = Render(name + "_hover", art.size);
        EXPECT_FALSE(ColumnsTransparent(normal, 0, normal.width())) << art.name;
        EXPECT_GT(ChangedShare(normal, hover), 0.3) << art.name;
    }
}

TEST(Skin, ButtonsKeepOutOfTheirHiddenColumns) {
    // Vector unit buttons are clipped to 39 pixels, so a face reaching further is cut off.
    // Save Log lies over Clear Log from x 68 on with a transparent margin, so anything Clear
    // Log draws there shows as a sliver against Save Log.
    for (const char* name : {"startvu0", "stopvu0", "startvu1", "stopvu1"}) {
        for (const QString& state : {QString(), QStringLiteral("_hover")}) {
            const QImage image = Render(QLatin1String(name) + state, {42, 39});
            EXPECT_TRUE(ColumnsTransparent(image, 40, 42)) << name << qPrintable(state);
        }
    }
    for (const QString& state : {QString(), QStringLiteral("_hover")}) {
        EXPECT_TRUE(ColumnsTransparent(Render("clearlog" + state, {71, 39}), 68, 71))
            << qPrintable(state);
    }
}

TEST(Skin, ProgressBarFillsItsWholeWidth) {
    // The bar is shown cropped from the left at any width, so its last column must be filled.
    const QImage bar = Render("progress", {340, 20});
    EXPECT_GT(qAlpha(bar.pixel(339, 10)), 200);
    EXPECT_GT(qAlpha(bar.pixel(0, 10)), 200);
}

TEST(Skin, MissingPictureNamesItself) {
    try {
        Picture("no_such_picture", {10, 10}, 1);
        FAIL() << "a missing picture rendered silently";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no_such_picture"), std::string::npos) << e.what();
    }
}

TEST(Skin, StretchedRequestIsRefused) {
    // The main window's client area is shorter than its background picture.
    EXPECT_THROW(Picture("bg", {514, 585}, 1), std::runtime_error);
    EXPECT_NO_THROW(Picture("icon", {48, 48}, 1.5));
}

TEST(Skin, NonsenseGeometryIsRefused) {
    EXPECT_THROW(Picture("run", {0, 39}, 1), std::invalid_argument);
    EXPECT_THROW(Picture("run", {65, 39}, 0), std::invalid_argument);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
