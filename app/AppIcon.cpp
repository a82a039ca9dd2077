/*
 * Paints the program icon, a blue cylinder with a yellow five-pointed star over its lower right,
 * into a transparent image of any size. makeAppIcon bundles the 16- and 32-pixel renderings into
 * one icon.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QImage>
#include <QPixmap>
#include <QtMath>

QImage drawAppIcon(int size) {
    QImage pm(size, size, QImage::Format_ARGB32_Premultiplied);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are on a 32-unit grid, so at size 16 each unit is half a pixel.
    p.scale(size / 32.0, size / 32.0);

    // Cylinder.
    const QColor body(40, 90, 160), top(90, 150, 220);
    p.setPen(QPen(QColor(20, 40, 80), 1.2));
    p.setBrush(body);
    QPainterPath cyl;
    cyl.moveTo(3, 8);
    cyl.lineTo(3, 26);
    cyl.arcTo(QRectF(3, 22, 20, 8), 180, 180);
    cyl.lineTo(23, 8);
    cyl.closeSubpath();
    p.drawPath(cyl);
    p.setBrush(top);
    p.drawEllipse(QRectF(3, 4, 20, 8));

    // Star.
    QPolygonF star;
    const QPointF c(23, 19);
    for (int i = 0; i < 10; ++i) {
        // Even points take the outer radius 9 and odd points the inner 3.8. Ten points 36 degrees
        // apart, starting straight up at -90, give five tips; the top tip lands at (23, 10).
        const double r = (i % 2 == 0) ? 9.0 : 3.8;
        const double a = qDegreesToRadians(-90.0 + i * 36.0);
        star << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    }
    p.setPen(QPen(QColor(150, 90, 0), 1.0));
    p.setBrush(QColor(255, 200, 40));
    p.drawPolygon(star);
    p.end();
    return pm;
}

QIcon makeAppIcon() {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(drawAppIcon(16)));
    icon.addPixmap(QPixmap::fromImage(drawAppIcon(32)));
    return icon;
}
