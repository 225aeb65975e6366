#include "app/window/window_icons.h"

#include <QPainter>
#include <QPixmap>

namespace tarvento::app {
namespace {

// A power sign (an open ring with a bar through its gap) inside `box`.
void drawPowerSign(QPainter& p, const QRectF& box, const QColor& colour) {
    qreal s = box.width();
    QPen pen(colour, s * 0.11, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QRectF ring = box.adjusted(s * 0.2, s * 0.22, -s * 0.2, -s * 0.18);
    // Angles in sixteenths of a degree, counter-clockwise from three o'clock; the gap is at the
    // top, between 60 and 120 degrees.
    p.drawArc(ring, 120 * 16, 300 * 16);
    QPointF centre = box.center();
    p.drawLine(QPointF(centre.x(), box.top() + s * 0.12), QPointF(centre.x(), centre.y()));
}

QPixmap canvas(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QIcon serverIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap = canvas(size);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x4e, 0x8c));
        p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
        drawPowerSign(p, QRectF(0, 0, size, size), Qt::white);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon powerIcon(const QColor& colour) {
    QPixmap pixmap = canvas(64);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawPowerSign(p, QRectF(0, 0, 64, 64), colour);
    p.end();
    return QIcon(pixmap);
}

}  // namespace tarvento::app
