// Draws the program's icon, two sheets side by side whose marked lines
// differ, and writes it as PNG files of the sizes given on the command line:
//   kestrim-icon <output folder> <size>...
// writes <output folder>/<size>.png for each size. Runs at build time, so the
// icon needs no image editor and no SVG renderer.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>

namespace {

// The design is drawn on a 64-unit grid and scaled; sizes below 32 drop the
// text lines, which would only blur at that scale.
void drawSheet(QPainter& p, QRectF sheet, QColor body, QColor fold, bool detailed, double unit)
{
    const double corner = sheet.width() * 0.32;
    QPainterPath outline;
    outline.moveTo(sheet.topLeft());
    outline.lineTo(sheet.right() - corner, sheet.top());
    outline.lineTo(sheet.right(), sheet.top() + corner);
    outline.lineTo(sheet.bottomRight());
    outline.lineTo(sheet.bottomLeft());
    outline.closeSubpath();
    p.setPen(QPen(body.darker(150), unit * 1.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(body);
    p.drawPath(outline);

    QPainterPath ear;
    ear.moveTo(sheet.right() - corner, sheet.top());
    ear.lineTo(sheet.right() - corner, sheet.top() + corner);
    ear.lineTo(sheet.right(), sheet.top() + corner);
    ear.closeSubpath();
    p.setBrush(fold);
    p.drawPath(ear);

    if (!detailed)
        return;
    p.setPen(QPen(QColor(255, 255, 255, 220), unit * 2.2, Qt::SolidLine, Qt::RoundCap));
    const double left = sheet.left() + unit * 4.5;
    for (double y : {sheet.top() + corner + unit * 4, sheet.top() + corner + unit * 10,
                     sheet.bottom() - unit * 6}) {
        const double right = sheet.right() - unit * (y < sheet.top() + corner + unit * 5 ? 9 : 4.5);
        p.drawLine(QPointF(left, y), QPointF(right, y));
    }
}

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double unit = size / 64.0;
    const bool detailed = size >= 32;

    const QRectF a(unit * 3, unit * 6, unit * 27, unit * 52);
    const QRectF b(unit * 34, unit * 6, unit * 27, unit * 52);
    drawSheet(p, a, QColor(0x2f, 0x6f, 0xd6), QColor(0xa9, 0xc6, 0xf2), detailed, unit);
    drawSheet(p, b, QColor(0xe8, 0x86, 0x2a), QColor(0xf6, 0xcf, 0xa6), detailed, unit);

    // The band across both sheets marks the line that differs.
    const QRectF band(unit * 1, unit * 33, unit * 62, unit * 9);
    p.setPen(QPen(QColor(0x9a, 0x10, 0x10), unit * 1.2));
    p.setBrush(QColor(0xe0, 0x26, 0x26));
    p.drawRoundedRect(band, unit * 2, unit * 2);
    // An arrow each way on the band: the two sides are held against each other.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const double mid = band.center().y();
    const double h = band.height() * 0.32;
    QPolygonF right{{unit * 39, mid - h}, {unit * 46, mid}, {unit * 39, mid + h}};
    QPolygonF left{{unit * 25, mid - h}, {unit * 18, mid}, {unit * 25, mid + h}};
    p.drawPolygon(right);
    p.drawPolygon(left);
    p.drawRect(QRectF(unit * 24, mid - h * 0.45, unit * 16, h * 0.9));
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output folder> <size>...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "size out of range: %s\n", argv[i]);
            return 2;
        }
        const QString file = QDir(folder).filePath(QStringLiteral("%1.png").arg(size));
        if (!drawIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
