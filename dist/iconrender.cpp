// tessaly-iconrender LOGO.svg OUT_DIR NAME SIZE...: builds the desktop icon of the program from the
// logo glyph of the skin and writes OUT_DIR/scalable/NAME.svg and OUT_DIR/<n>x<n>/NAME.png.
//
// The icon is the one the skin generator paints for the window (icon 219): a rounded tile with
// the accent gradient and the white logo on it. Here it is composed as SVG, so that the scalable
// icon and every bitmap size come from the same drawing.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cstdio>

namespace {

constexpr int kCanvas = 256;  // the SVG's own coordinate system

// The inner drawing of the glyph file: everything between the <svg ...> tag and </svg>.
bool glyphBody(const QString& path, QString& body, double& viewSize)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(f.readAll());
    const QRegularExpression open(QStringLiteral("<svg\\b[^>]*>"));
    const QRegularExpressionMatch m = open.match(text);
    const qsizetype close = text.lastIndexOf(QStringLiteral("</svg>"));
    if (!m.hasMatch() || close < m.capturedEnd())
        return false;
    // Glyphs are drawn on a square view box ("0 0 24 24").
    const QRegularExpressionMatch vb =
        QRegularExpression(QStringLiteral("viewBox=\"0 0 ([0-9.]+) ([0-9.]+)\"")).match(m.captured());
    if (!vb.hasMatch() || vb.captured(1) != vb.captured(2))
        return false;
    viewSize = vb.captured(1).toDouble();
    body = text.mid(m.capturedEnd(), close - m.capturedEnd()).trimmed();
    return viewSize > 0;
}

QString iconSvg(const QString& glyph, double glyphView)
{
    // Same proportions as the skin generator's window icon: the tile inset by 1/32 of the size,
    // corners of 22 %, the glyph in the middle 76 %.
    const double inset = kCanvas / 32.0;
    const double tile = kCanvas - 2 * inset;
    const double radius = kCanvas * 0.22;
    const double glyphAt = kCanvas * 0.12;
    const double scale = kCanvas * 0.76 / glyphView;
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n"
               "<defs><linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"%1\" gradientUnits=\"userSpaceOnUse\">"
               "<stop offset=\"0\" stop-color=\"#37b6ff\"/><stop offset=\"1\" stop-color=\"#1e6fd9\"/>"
               "</linearGradient></defs>\n"
               "<rect x=\"%2\" y=\"%2\" width=\"%3\" height=\"%3\" rx=\"%4\" ry=\"%4\" fill=\"url(#tile)\"/>\n"
               "<g transform=\"translate(%5 %5) scale(%6)\">\n%7\n</g>\n"
               "</svg>\n")
        .arg(kCanvas)
        .arg(inset)
        .arg(tile)
        .arg(radius)
        .arg(glyphAt)
        .arg(scale)
        .arg(glyph);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: tessaly-iconrender LOGO.svg OUT_DIR NAME SIZE...\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);

    QString glyph;
    double glyphView = 0;
    if (!glyphBody(QString::fromLocal8Bit(argv[1]), glyph, glyphView)) {
        std::fprintf(stderr, "tessaly-iconrender: cannot read the glyph %s\n", argv[1]);
        return 1;
    }
    const QByteArray svg = iconSvg(glyph, glyphView).toUtf8();
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "tessaly-iconrender: the composed icon is not valid SVG\n");
        return 1;
    }

    const QString svgPath = outDir + QStringLiteral("/scalable/") + name + QStringLiteral(".svg");
    QDir().mkpath(outDir + QStringLiteral("/scalable"));
    QFile out(svgPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(svg) != svg.size()) {
        std::fprintf(stderr, "tessaly-iconrender: cannot write %s\n", qPrintable(svgPath));
        return 1;
    }
    out.close();

    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > 4096) {
            std::fprintf(stderr, "tessaly-iconrender: bad size %s\n", argv[i]);
            return 2;
        }
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer.render(&p, QRectF(0, 0, size, size));
        }
        const QString dir = outDir + QStringLiteral("/%1x%1").arg(size);
        QDir().mkpath(dir);
        const QString png = dir + u'/' + name + QStringLiteral(".png");
        if (!img.convertToFormat(QImage::Format_ARGB32).save(png, "PNG")) {
            std::fprintf(stderr, "tessaly-iconrender: cannot write %s\n", qPrintable(png));
            return 1;
        }
    }
    return 0;
}
