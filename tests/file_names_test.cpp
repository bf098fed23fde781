// Path, format and status-text helpers, checked byte for byte without any window.

#include "names/file_names.h"
#include "names/window_title.h"

#include "std_string_printing.h"

#include <QDir>
#include <QtTest>

#include <optional>

// QtTest columns need registered types, so ImageFormat and std::string are declared as metatypes
// before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(ImageFormat)
Q_DECLARE_METATYPE(std::string)

class FileNamesTest : public QObject {
    Q_OBJECT

private slots:
    // Each _data slot fills a table whose rows QtTest feeds to the slot of the same name without
    // the suffix; the slots without a table run once.
    void extension_and_format_data();
    void extension_and_format();
    void default_save_name_data();
    void default_save_name();
    void size_text_data();
    void size_text();
    void window_title_data();
    void window_title();
    void text_to_int_data();
    void text_to_int();
    void status_pieces_are_exact_bytes();
    void dialog_filters();
    void dialog_filter_texts();
};

void FileNamesTest::extension_and_format_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("extension");
    QTest::addColumn<ImageFormat>("format");
    // The rows expect the extension to be everything after the last full stop, separators
    // included, or the whole path when there is none ("C:\my.pics\photo" gives "pics\photo"). Only
    // lower-case png, bmp, gif, jpg and ico name a format, so "PNG", "jpeg" and "icon" map to
    // Unknown.
    const std::initializer_list<std::tuple<const char*, std::string, std::string, ImageFormat>> rows{
        {"empty path", "", "", ImageFormat::Unknown},
        {"png", "C:\\pics\\photo.png", "png", ImageFormat::Png},
        {"upper-case PNG", "C:\\pics\\photo.PNG", "PNG", ImageFormat::Unknown},
        {"jpeg", "C:\\pics\\photo.jpeg", "jpeg", ImageFormat::Unknown},
        {"icon", "/home/u/logo.icon", "icon", ImageFormat::Unknown},
        {"double extension", "C:\\pics\\a.tar.gz", "gz", ImageFormat::Unknown},
        {"ends in full stop", "C:\\pics\\photo.", "", ImageFormat::Unknown},
        {"only an extension", "C:\\pics\\.png", "png", ImageFormat::Png},
        {"no full stop", "C:\\pics\\photo", "C:\\pics\\photo", ImageFormat::Unknown},
        {"full stop in folder", "C:\\my.pics\\photo", "pics\\photo", ImageFormat::Unknown},
        {"bmp", "/tmp/a.bmp", "bmp", ImageFormat::Bmp},
        {"gif", "/tmp/a.gif", "gif", ImageFormat::Gif},
        {"jpg", "/tmp/a.jpg", "jpg", ImageFormat::Jpeg},
        {"ico", "/tmp/a.ico", "ico", ImageFormat::Ico},
        {"chinese name", "/照片/花.png", "png", ImageFormat::Png},
    };
    for (const auto& [name, path, extension, format] : rows)
        QTest::newRow(name) << path << extension << format;
}

void FileNamesTest::extension_and_format()
{
    QFETCH(std::string, path);
    QFETCH(std::string, extension);
    QFETCH(ImageFormat, format);
    QCOMPARE(file_extension(path), extension);
    // The format is looked up from what file_extension returned, so a wrong extension also fails
    // this line.
    QCOMPARE(format_for_extension(file_extension(path)), format);
}

void FileNamesTest::default_save_name_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("name");
    // The name is the last path part, cut at its last full stop, with .jpg added, and either
    // separator counts. With no full stop after the last separator the stem is empty, so
    // "C:\pics\photo" and "C:\my.pics\photo" both give ".jpg", while "photo.JPG" gives
    // "photo.jpg".
    const std::initializer_list<std::tuple<const char*, std::string, std::string>> rows{
        {"empty path", "", ".jpg"},
        {"png", "C:\\pics\\photo.png", "photo.jpg"},
        {"two full stops", "C:\\pics\\my.photo.bmp", "my.photo.jpg"},
        {"upper-case JPG", "C:\\pics\\photo.JPG", "photo.jpg"},
        {"ends in full stop", "C:\\pics\\photo.", "photo.jpg"},
        {"no full stop", "C:\\pics\\photo", ".jpg"},
        {"full stop in folder", "C:\\my.pics\\photo", ".jpg"},
        {"no backslash", "photo.png", "photo.jpg"},
        {"only an extension", "C:\\pics\\.png", ".jpg"},
        {"forward slashes", "/home/u/pics/photo.png", "photo.jpg"},
        {"full stop in a slash folder", "/home/u/my.pics/photo", ".jpg"},
        {"mixed separators", "C:/pics\\sub/花.gif", "花.jpg"},
    };
    for (const auto& [name, path, preset] : rows)
        QTest::newRow(name) << path << preset;
}

void FileNamesTest::default_save_name()
{
    QFETCH(std::string, path);
    QFETCH(std::string, name);
    QCOMPARE(::default_save_name(path), name);
}

void FileNamesTest::size_text_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<std::string>("text");
    // The text is bytes / 1024, rounded to three decimals, with trailing zeros dropped and no
    // digit grouping. For example, 100000 / 1024 = 97.65625 gives 97.656, 1088 / 1024 = 1.0625
    // gives 1.063 (the tie rounds up), and 2048 gives 2.
    QTest::newRow("nothing") << qint64{0} << std::string("0 KB");
    QTest::newRow("one byte") << qint64{1} << std::string("0.001 KB");
    QTest::newRow("rounds down") << qint64{100000} << std::string("97.656 KB");
    QTest::newRow("tie rounds up") << qint64{1088} << std::string("1.063 KB");
    QTest::newRow("half") << qint64{1536} << std::string("1.5 KB");
    QTest::newRow("whole") << qint64{2048} << std::string("2 KB");
    QTest::newRow("no grouping") << qint64{1048576} << std::string("1024 KB");
    // Five billion bytes does not fit in an int, hence qint64; 5000000000 / 1024 = 4882812.5.
    QTest::newRow("large") << qint64{5'000'000'000} << std::string("4882812.5 KB");
}

void FileNamesTest::size_text()
{
    QFETCH(qint64, bytes);
    QFETCH(std::string, text);
    QCOMPARE(::size_text(bytes), text);
}

void FileNamesTest::text_to_int_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("value");
    // The rows expect leading spaces and one sign to be skipped and digits to be read up to the
    // first other character. Text with no digits gives 0, and values past int's range are clamped
    // to its ends.
    QTest::newRow("digits") << std::string("37") << 37;
    QTest::newRow("leading zero") << std::string("050") << 50;
    QTest::newRow("empty") << std::string("") << 0;
    QTest::newRow("letters") << std::string("abc") << 0;
    QTest::newRow("digits then letters") << std::string("12ab") << 12;
    QTest::newRow("leading spaces") << std::string("  8") << 8;
    QTest::newRow("sign") << std::string("-5") << -5;
    QTest::newRow("plus") << std::string("+5") << 5;
    QTest::newRow("fraction") << std::string("2.9") << 2;
    QTest::newRow("saturates high") << std::string("99999999999") << 2147483647;
    // This is written as -2147483647 - 1 because the literal 2147483648 is not an int, so negating
    // it would not give an int.
    QTest::newRow("saturates low") << std::string("-99999999999") << -2147483647 - 1;
}

void FileNamesTest::text_to_int()
{
    QFETCH(std::string, text);
    QFETCH(int, value);
    QCOMPARE(::text_to_int(text), value);
}

void FileNamesTest::status_pieces_are_exact_bytes()
{
    // Each segment carries its own leading spaces and bar, and the spacing differs (three spaces
    // before resolution and size, four before path and zoom), so whole strings are compared.
    QCOMPARE(resolution_segment(800, 600), std::string("   |  分辨率: 800 × 600"));
    QCOMPARE(size_segment("97.656 KB"), std::string("   |   图片尺寸: 97.656 KB"));
    QCOMPARE(size_segment(""), std::string("   |   图片尺寸: "));
    QCOMPARE(path_segment(""), std::string("    |  "));
    QCOMPARE(path_segment("/tmp/a.png"), std::string("    |  /tmp/a.png"));
    QCOMPARE(zoom_segment(400, 300), std::string("    |  缩放:400 × 300"));
    QCOMPARE(zoom_caption(100), std::string("缩放: 100%"));
    // The multiplication sign is U+00D7, two bytes in UTF-8.
    QCOMPARE(resolution_segment(1, 2).substr(resolution_segment(1, 2).size() - 5),
             std::string(" \xC3\x97 2"));
}

namespace {

// The patterns of a dialog filter "description|patterns|description|patterns...", one list each.
QList<QStringList> filter_patterns(std::string_view filter)
{
    // Splitting on '|' gives description, patterns, description, patterns and so on; the odd
    // indices are the pattern lists, each split on ';'. For example, "bmp|*.bmp|gif|*.gif" gives
    // [[*.bmp], [*.gif]].
    const QStringList parts = QString::fromUtf8(filter.data(), qsizetype(filter.size())).split(QLatin1Char('|'));
    QList<QStringList> patterns;
    for (qsizetype i = 1; i < parts.size(); i += 2)
        patterns.append(parts[i].split(QLatin1Char(';')));
    return patterns;
}

bool matches(const QStringList& patterns, const QString& name)
{
    return QDir::match(patterns, name);
}

}  // namespace

void FileNamesTest::dialog_filters()
{
    // The open dialog offers every file the loader reads, whatever the spelling of JPEG's extension.
    const QList<QStringList> open = filter_patterns(open_filter());
    // The open filter is a single pair whose description equals its patterns, so it yields one
    // list.
    QCOMPARE(open.size(), 1);
    for (const char* name : {"a.jpg", "a.jpeg", "a.png", "a.gif", "a.bmp", "a.ico"})
        QVERIFY2(matches(open[0], QString::fromLatin1(name)), name);
    QVERIFY2(!matches(open[0], QStringLiteral("a.txt")), "the open dialog offers files that are no picture");

    // Each type the save dialog offers is one the writer writes, and the one it starts on is the
    // type of the name it suggests.
    const QList<QStringList> save = filter_patterns(save_filter());
    // Every save pair must hold exactly one pattern, since the extension below is read from
    // patterns[0] alone.
    for (const QStringList& patterns : save) {
        QCOMPARE(patterns.size(), 1);
        // A pattern such as "*.bmp" gives the extension "bmp", which the format lookup must know.
        const std::string extension = file_extension(patterns[0].toStdString());
        QVERIFY2(format_for_extension(extension) != ImageFormat::Unknown,
                 qPrintable(patterns[0] + QStringLiteral(" is offered but not written")));
    }
    QVERIFY2(save_filter_index() >= 0 && save_filter_index() < save.size(), "the preset type is not offered");
    // With the save filter as written below, index 2 is *.jpg, and
    // default_save_name("/p/photo.png") is "photo.jpg", which matches it.
    QVERIFY2(matches(save[save_filter_index()], QString::fromStdString(::default_save_name("/p/photo.png"))),
             "the type the save dialog starts on is not that of the name it suggests");
}

// The filters are made from the list of formats; these are the texts they were written out as by
// hand, byte for byte.
void FileNamesTest::dialog_filter_texts()
{
    QCOMPARE(std::string(open_filter()),
             std::string("*.jpg;*.jpeg;*.png;*.gif;*.bmp;*.ico;*.icon|*.jpg;*.jpeg;*.png;*.gif;*.bmp;*.ico;*.icon"));
    QCOMPARE(std::string(save_filter()), std::string("bmp|*.bmp|gif|*.gif|jpg|*.jpg|png|*.png|ico|*.ico"));
    // Pairs count from zero (bmp, gif, jpg), so 2 is the jpg entry.
    QCOMPARE(save_filter_index(), 2);
}

namespace {

using Failed = TitleFacts::Failed;

// One window-title row. A byte count of -1 means unknown or not yet worked out: opened -1 drops
// the opened size and the percentage, on_disk -1 leaves out the 打开时…现在 part, and save -1 shows
// 计算中…. The last two fields have defaults, so most rows end at title.
struct TitleCase {
    const char* name;
    std::string path;
    std::int64_t opened;
    std::int64_t on_disk;
    ImageFormat format;
    std::int64_t save;
    bool incomplete;
    Failed failed;
    std::string title;
    bool unreadable{false};
    std::optional<LeftOut> left_out{};
};

// Worked numbers: 1884129 / 1024 = 1839.9697 shows as 1839.97 KB, and 2170132 is 15.2% more. The
// percentage is taken against the opened size, not the size on disk: 1536000 against 1884129 is
// -18.5%. 99990 against 100000 shows as -0.0%, keeping its sign. A JPEG target is not named, other
// formats are, and an empty opened file gets no percentage.
const TitleCase title_cases[] = {
    {"no file yet", "", -1, -1, ImageFormat::Unknown, -1, false, Failed::None, "图片压缩"},
    {"opened, being worked out", "/pics/a.jpg", 2048, -1, ImageFormat::Jpeg, -1, false, Failed::None,
     "a.jpg  2 KB → 计算中… - 图片压缩"},
    {"grows", "/pics/2004default.jpg", 1884129, -1, ImageFormat::Jpeg, 2170132, false, Failed::None,
     "2004default.jpg  1839.97 KB → 2119.27 KB (+15.2%) - 图片压缩"},
    {"another format is named", "C:\\pics\\b.png", 4096, -1, ImageFormat::Png, 1024, false, Failed::None,
     "b.png  4 KB → PNG 1 KB (-75.0%) - 图片压缩"},
    {"same size", "c.bmp", 1000, -1, ImageFormat::Bmp, 1000, false, Failed::None,
     "c.bmp  0.977 KB → BMP 0.977 KB (0.0%) - 图片压缩"},
    {"a hair smaller rounds to zero, keeping its sign", "d.gif", 100000, -1, ImageFormat::Gif, 99990, false,
     Failed::None, "d.gif  97.656 KB → GIF 97.646 KB (-0.0%) - 图片压缩"},
    {"icon being worked out", "e.ico", 1024, -1, ImageFormat::Ico, -1, false, Failed::None,
     "e.ico  1 KB → ICO 计算中… - 图片压缩"},
    {"a code that names no format names nothing", "g.png", 4096, -1, static_cast<ImageFormat>(9), 1024, false,
     Failed::None, "g.png  4 KB → 1 KB (-75.0%) - 图片压缩"},
    {"size when opened unknown", "/gone/e.jpg", -1, -1, ImageFormat::Jpeg, 1024, false, Failed::None,
     "e.jpg → 1 KB - 图片压缩"},
    {"empty file", "f.jpg", 0, -1, ImageFormat::Jpeg, 1024, false, Failed::None, "f.jpg  0 KB → 1 KB - 图片压缩"},
    {"saved over: the saving made stays", "/p/photo.jpg", 1884129, 1536000, ImageFormat::Jpeg, 1536000, false,
     Failed::None, "photo.jpg  打开时 1839.97 KB，现在 1500 KB → 1500 KB (-18.5%) - 图片压缩"},
    {"saved over, then moved on", "/p/photo.jpg", 1884129, 1536000, ImageFormat::Jpeg, 1024000, false,
     Failed::None, "photo.jpg  打开时 1839.97 KB，现在 1500 KB → 1000 KB (-45.7%) - 图片压缩"},
    {"saved over, being worked out", "/p/photo.png", 4096, 2048, ImageFormat::Png, -1, false, Failed::None,
     "photo.png  打开时 4 KB，现在 2 KB → PNG 计算中… - 图片压缩"},
    {"capitals: saving writes nothing", "/p/photo.JPG", 1884129, -1, ImageFormat::Unknown, -1, false,
     Failed::None, "photo.JPG  1839.97 KB（“保存”不写 .JPG 文件，请用“另存为”） - 图片压缩"},
    {"jpeg", "/p/photo.jpeg", 2048, -1, ImageFormat::Unknown, -1, false, Failed::None,
     "photo.jpeg  2 KB（“保存”不写 .jpeg 文件，请用“另存为”） - 图片压缩"},
    {"no full stop", "/p/photo", 2048, -1, ImageFormat::Unknown, -1, false, Failed::None,
     "photo  2 KB（“保存”不写此文件，请用“另存为”） - 图片压缩"},
    {"incomplete", "/p/cut.jpg", 2048, -1, ImageFormat::Jpeg, 1024, true, Failed::None,
     "cut.jpg（不完整）  2 KB → 1 KB (-50.0%) - 图片压缩"},
    {"save failed", "/ro/a.png", 2048, -1, ImageFormat::Png, 1024, false, Failed::Save,
     "a.png（保存失败）  2 KB → PNG 1 KB (-50.0%) - 图片压缩"},
    {"save as failed, incomplete", "/p/cut.jpg", 2048, -1, ImageFormat::Jpeg, 1024, true, Failed::SaveAs,
     "cut.jpg（不完整）（另存为失败）  2 KB → 1 KB (-50.0%) - 图片压缩"},
    {"nothing could be read", "/p/text.png", 12, -1, ImageFormat::Png, -1, false, Failed::None,
     "text.png（无法读取）  0.012 KB - 图片压缩", true},
    {"a TIFF's pages, saved as GIF", "/p/scan.gif", 4096, -1, ImageFormat::Gif, 1024, false, Failed::None,
     "scan.gif  4 KB → GIF 1 KB (-75.0%)（“保存”只写 3 页中的第 1 页） - 图片压缩", false,
     LeftOut{LeftOut::Kind::Pages, 3}},
    {"an animation's frames, being worked out", "/p/anim.png", 4096, -1, ImageFormat::Png, -1, true, Failed::None,
     "anim.png（不完整）  4 KB → PNG 计算中…（“保存”只写 12 帧中的第 1 帧） - 图片压缩", false,
     LeftOut{LeftOut::Kind::Frames, 12}},
    {"an icon's entries", "/p/logo.jpg", 4096, -1, ImageFormat::Jpeg, 2048, false, Failed::None,
     "logo.jpg  4 KB → 2 KB (-50.0%)（“保存”只写 6 个图标中最大的一个） - 图片压缩", false,
     LeftOut{LeftOut::Kind::Icons, 6}},
};

}  // namespace

void FileNamesTest::window_title_data()
{
    QTest::addColumn<int>("row");
    // Rows carry only an index into title_cases, so TitleCase needs no metatype.
    for (int row = 0; row < int(std::size(title_cases)); ++row)
        QTest::newRow(title_cases[row].name) << row;
}

void FileNamesTest::window_title()
{
    QFETCH(int, row);
    const TitleCase& c = title_cases[row];
    // Designated initializers must follow TitleFacts' member order, so a new field goes in the
    // place where it is declared there.
    const TitleFacts facts{.path = c.path, .opened_bytes = c.opened, .on_disk_bytes = c.on_disk, .save_format = c.format,
                           .save_bytes = c.save, .left_out = c.left_out, .incomplete = c.incomplete,
                           .unreadable = c.unreadable, .failed = c.failed};
    QCOMPARE(::window_title(facts), c.title);
}

// No application object is created; these helpers are called without one.
QTEST_APPLESS_MAIN(FileNamesTest)
#include "file_names_test.moc"
