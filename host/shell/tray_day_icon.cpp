#include "shell/tray_day_icon.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kelvora {
namespace {

// What panels ask for: 16 and 22 (and 24) in most bars, 32 to 64 on high
// density screens and in overflow menus.
constexpr int icon_sizes[] = {16, 22, 24, 32, 48, 64};

// The calendar's holiday crimson under white digits: 5.9:1, readable on a
// light or a dark panel alike.
const QColor card_colour(0xB9, 0x1C, 0x1C);
const QColor digit_colour(Qt::white);

QPixmap day_pixmap(const QString& day, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const qreal radius = size * 0.2;
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.fillPath(card, card_colour);

    // The largest bold face whose digits fit the card with a small margin.
    QFont font(QStringLiteral("Noto Sans Devanagari UI"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    const qreal room = size * (size <= 24 ? 0.94 : 0.84);
    qreal pixels = size;
    for (; pixels > 4; pixels -= 0.5) {
        font.setPixelSize(static_cast<int>(pixels));
        const QRectF ink = QFontMetricsF(font).tightBoundingRect(day);
        if (ink.width() <= room && ink.height() <= room) break;
    }
    painter.setFont(font);
    painter.setPen(digit_colour);
    // Centred on the digits' ink, not on the line box, which carries room for
    // the script's marks above and below.
    const QRectF ink = QFontMetricsF(font).tightBoundingRect(day);
    const QPointF origin((size - ink.width()) / 2 - ink.left(),
                         (size - ink.height()) / 2 - ink.top());
    painter.drawText(QPointF(std::round(origin.x()), std::round(origin.y())), day);
    return pixmap;
}

}  // namespace

QIcon tray_day_icon(const QString& day) {
    QIcon icon;
    for (int size : icon_sizes) icon.addPixmap(day_pixmap(day, size));
    return icon;
}

}  // namespace kelvora
