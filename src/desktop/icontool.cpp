// Draws the program's icon, two sheets side by side whose marked lines
// differ, and writes it as PNG files of the sizes given on the command line:
//   kestrim-icon <output folder> <size>...
// writes <output folder>/<size>.png for each size, and kestrim.ico with every
// size up to 256 for Windows. Runs at build time, so the icon needs no image
// editor and no SVG renderer.
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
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

void put16(QByteArray& out, int value)
{
    out.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
}

void put32(QByteArray& out, qint64 value)
{
    put16(out, int(value & 0xffff));
    put16(out, int((value >> 16) & 0xffff));
}

// A Windows icon file holding every size, each as its PNG image (which
// Windows reads in icon files since Vista).
QByteArray iconFile(const QList<QPair<int, QByteArray>>& pngs)
{
    QByteArray out;
    put16(out, 0);
    put16(out, 1); // an icon, not a cursor
    put16(out, int(pngs.size()));
    qint64 offset = 6 + 16 * pngs.size();
    for (const auto& [size, png] : pngs) {
        out.append(char(size >= 256 ? 0 : size)).append(char(size >= 256 ? 0 : size));
        out.append(char(0)).append(char(0)); // no palette
        put16(out, 1);                       // planes
        put16(out, 32);                      // bits a pixel
        put32(out, png.size());
        put32(out, offset);
        offset += png.size();
    }
    for (const auto& entry : pngs)
        out.append(entry.second);
    return out;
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
    QList<QPair<int, QByteArray>> pngs;
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "size out of range: %s\n", argv[i]);
            return 2;
        }
        const QString file = QDir(folder).filePath(QStringLiteral("%1.png").arg(size));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QFile out(file);
        if (!drawIcon(size).save(&buffer, "PNG") || !out.open(QIODevice::WriteOnly)
            || out.write(png) != png.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        if (size <= 256)
            pngs.append({size, png});
    }
    QFile ico(QDir(folder).filePath(QStringLiteral("kestrim.ico")));
    const QByteArray icon = iconFile(pngs);
    if (!ico.open(QIODevice::WriteOnly) || ico.write(icon) != icon.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(ico.fileName()));
        return 1;
    }
    return 0;
}
