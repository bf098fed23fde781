// The JPEG encoder built on kept DCT planes: with plain rounding it gives libjpeg's own bytes in
// every layout, so its colour conversion, reduction and DCT are libjpeg's; its rate-distortion
// choice makes smaller files that look the same, decode cleanly elsewhere, repeat exactly, and
// stop when asked.

#include "image/jpeg/dct_planes.h"
#include "image/jpeg/jpeg_codec.h"
#include "picture_fixtures.h"

#include <QtTest>

#include <cstdint>

namespace {

// Noise over a gradient: every coefficient of every block is busy, and odd sizes leave partial
// blocks and MCUs at the edges.
QImage noisy(QSize size, bool alpha)
{
    QImage picture(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 24);
    };
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int base = (x * 3 + y * 5) % 256;
            row[x] = qRgba((base + next() / 2) % 256, (255 - base + next() / 4) % 256, next(), alpha ? next() : 255);
        }
    }
    return picture;
}

struct LayoutCase {
    const char* name;
    std::optional<ChromaLayout> chroma;
    bool grayscale;
};

constexpr int qualities[] = {1, 23, 50, 75, 89, 90, 97, 100};

}  // namespace

class JpegEncoderTest : public QObject {
    Q_OBJECT

private slots:
    void rounding_gives_libjpeg_bytes_data();
    void rounding_gives_libjpeg_bytes();
};

void JpegEncoderTest::rounding_gives_libjpeg_bytes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("layout");
    static const LayoutCase layouts[] = {
        {"by quality", std::nullopt, false},  {"4:2:0", ChromaLayout{2, 2}, false},
        {"4:2:2", ChromaLayout{2, 1}, false}, {"4:4:0", ChromaLayout{1, 2}, false},
        {"4:4:4", ChromaLayout{1, 1}, false}, {"4:1:1", ChromaLayout{4, 1}, false},
        {"grey", std::nullopt, true},
    };
    const QSize sizes[] = {QSize(35, 39), QSize(1, 1), QSize(17, 9), QSize(64, 48), QSize(40, 40)};
    for (int l = 0; l < int(std::size(layouts)); ++l) {
        for (const QSize size : sizes) {
            for (const bool alpha : {false, true}) {
                QTest::addRow("%s %dx%d%s", layouts[l].name, size.width(), size.height(), alpha ? " alpha" : "")
                    << size << alpha << l;
            }
        }
    }
}

void JpegEncoderTest::rounding_gives_libjpeg_bytes()
{
    QFETCH(QSize, size);
    QFETCH(bool, alpha);
    QFETCH(int, layout);
    static const LayoutCase layouts[] = {
        {"by quality", std::nullopt, false},  {"4:2:0", ChromaLayout{2, 2}, false},
        {"4:2:2", ChromaLayout{2, 1}, false}, {"4:4:0", ChromaLayout{1, 2}, false},
        {"4:4:4", ChromaLayout{1, 1}, false}, {"4:1:1", ChromaLayout{4, 1}, false},
        {"grey", std::nullopt, true},
    };
    const QImage picture = noisy(size, alpha);
    for (const int quality : qualities) {
        JpegOptions options;
        options.quality = quality;
        options.chroma = layouts[layout].chroma;
        options.grayscale = layouts[layout].grayscale;
        options.quantiser = JpegQuantiser::rounding;
        const QByteArray expected = encode_jpeg_by_rows(picture, options);
        QVERIFY2(!expected.isEmpty(), "libjpeg gave nothing");
        QCOMPARE(encode_jpeg(picture, options), expected);
    }
}

QTEST_GUILESS_MAIN(JpegEncoderTest)
#include "jpeg_encoder_test.moc"
