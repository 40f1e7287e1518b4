// make_icons: the program icon in the hicolor sizes, from the one bitmap in res/.
// usage: make_icons SOURCE.png OUTPUT_FOLDER SIZE...  (writes
// OUTPUT_FOLDER/NxN/apps/debugparam.png)
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_icons SOURCE.png OUTPUT_FOLDER SIZE...\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "make_icons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QImage rgba = source.convertToFormat(QImage::Format_ARGB32);
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "make_icons: bad size %s\n", argv[i]);
            return 2;
        }
        // Enlarged by whole pixels the bitmap stays sharp; made smaller it is smoothed.
        const Qt::TransformationMode mode =
            size >= rgba.width() ? Qt::FastTransformation : Qt::SmoothTransformation;
        const QImage icon = rgba.scaled(size, size, Qt::IgnoreAspectRatio, mode);
        const QString folder =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        if (!QDir().mkpath(folder) || !icon.save(folder + QStringLiteral("/debugparam.png"))) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
