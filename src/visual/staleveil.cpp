/*
 * Draws a dark layer over another widget to show the age of that widget's value, and shows nothing
 * while the value is fresh. show() first moves the veil onto the part's current geometry, then
 * repaints only when the age changes. The paint darkens more for a missing value and writes "--"
 * on it.
 */
#include "staleveil.h"

#include <QPainter>

namespace visual {

StaleVeil::StaleVeil(QWidget *part, QWidget *parent) : QWidget(parent), part_(part)
{
    setObjectName(part->objectName() + QStringLiteral("Veil"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void StaleVeil::show(Age age)
{
    if (age != Age::Fresh && geometry() != part_->geometry())
        setGeometry(part_->geometry());
    if (age == age_)
        return;
    age_ = age;
    setVisible(age != Age::Fresh);
    update();
}

void StaleVeil::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, age_ == Age::Missing ? 200 : 150));
    if (age_ != Age::Missing)
        return;
    QFont font = this->font();
    // The text is a third of the veil's height, kept between 9 and 48 pixels: a 60 px veil gets 20
    // px text, and a 300 px veil gets 48 px.
    font.setPixelSize(qBound(9, height() / 3, 48));
    painter.setFont(font);
    painter.setPen(QColor(0x90, 0x90, 0x90));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("--"));
}

} // namespace visual
