#include "skin.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>

#include <cmath>
#include <stdexcept>
#include <string>

// The resources live in a static library; naming the generated initialiser here makes the
// linker keep it, and registering it before the first look-up makes ":/skin/" resolvable no
// matter how the executable was linked. Q_INIT_RESOURCE declares a global function, so it
// must not be expanded inside a namespace.
static void InitSkinResources() {
    Q_INIT_RESOURCE(skin);
}

namespace {

void RegisterResources() {
    static const bool registered = [] {
        InitSkinResources();
        // Qt's SVG reader takes the art's font-family list for one family
        // name, which no system has. Made a substitution of its own, the
        // list is read as a browser reads it: the first family the system
        // has. Linux's fonts happened to fall back to DejaVu Sans; Windows
        // fell back to a serif. Arial, metric for metric Liberation Sans,
        // is the one Windows has.
        QFont::insertSubstitutions("DejaVu Sans, Liberation Sans, sans-serif",
                                   {"DejaVu Sans", "Liberation Sans", "Arial"});
        return true;
    }();
    (void)registered;
}

[[noreturn]] void Fail(const QString& name, const QString& why) {
    throw std::runtime_error(QStringLiteral("skin picture '%1': %2").arg(name, why).toStdString());
}

}  // namespace

namespace quorvel::skin {

QPixmap Picture(const QString& name, QSize logicalSize, qreal devicePixelRatio) {
    if (logicalSize.isEmpty()) {
        throw std::invalid_argument("skin picture '" + name.toStdString() +
                                    "': requested size is empty");
    }
    if (!std::isfinite(devicePixelRatio) || devicePixelRatio <= 0) {
        throw std::invalid_argument("skin picture '" + name.toStdString() +
                                    "': device pixel ratio must be positive");
    }

    RegisterResources();
    const QString path = QStringLiteral(":/skin/%1.svg").arg(name);
    if (!QFile::exists(path)) {
        Fail(name, QStringLiteral("%1 is not in the resources").arg(path));
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        Fail(name, QStringLiteral("%1 is not a valid SVG").arg(path));
    }

    // Allow for rounding of the requested size only; 2 % of slack is well under one pixel for
    // every picture in the skin.
    const QSizeF art = renderer.viewBoxF().size();
    const qreal requestedAspect = qreal(logicalSize.width()) / logicalSize.height();
    const qreal artAspect = art.width() / art.height();
    if (!(std::abs(requestedAspect / artAspect - 1.0) <= 0.02)) {
        Fail(name, QStringLiteral("requested %1x%2 does not keep the picture's %3x%4 proportions")
                       .arg(logicalSize.width())
                       .arg(logicalSize.height())
                       .arg(art.width())
                       .arg(art.height()));
    }

    const QSize pixels(qMax(1, qRound(logicalSize.width() * devicePixelRatio)),
                       qMax(1, qRound(logicalSize.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        Fail(name, QStringLiteral("cannot allocate %1x%2 pixels")
                       .arg(pixels.width())
                       .arg(pixels.height()));
    }
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }

    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace quorvel::skin
