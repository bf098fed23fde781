// What "保存" does to the size of JPEG files: each file is opened as the window opens it (at the
// quality read from its tables, ratio 1) and saved as a JPEG again, and both sizes are printed
// with the change and the chroma layout kept.
//
//   resave_sizes FILE.jpg...

#include "image/image_library.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    std::printf("| file | quality read | size before | size after | change |\n|---|---|---|---|---|\n");
    for (int i = 1; i < argc; ++i) {
        const QFileInfo source(QString::fromLocal8Bit(argv[i]));
        ImageObject image;
        ImageLibrary::load_file(image, source.filePath().toStdString(), ImageFormat::Unknown);
        const QString saved = dir.filePath(QStringLiteral("resaved.jpg"));
        if (!ImageLibrary::save_file(image, saved.toStdString(), ImageFormat::Jpeg)) {
            std::printf("| %s | - | %lld | not saved | - |\n", qPrintable(source.fileName()), source.size());
            continue;
        }
        const qint64 after = QFileInfo(saved).size();
        std::printf("| %s | %d | %lld | %lld | %+.1f %% |\n", qPrintable(source.fileName()),
                    int(ImageLibrary::quality(image)), source.size(), after,
                    100.0 * double(after - source.size()) / double(source.size()));
    }
    return 0;
}
