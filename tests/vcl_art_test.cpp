#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "ArtLoading.h"
#include "support/Files.h"
#include "support/ScratchDir.h"

namespace {

TEST(BuiltInArt, ReadsPixelForPixelAsQtsOwnReader)
{
    for (const char* path : {":/art/serial-plug.xpm", ":/art/serial-plug@2x.xpm", ":/art/serial-port-icon.xpm", ":/art/serial-port-icon@2x.xpm",
                             ":/art/application-icon.xpm", ":/art/application-icon@2x.xpm"}) {
        const QImage byQt(QString::fromLatin1(path));
        ASSERT_FALSE(byQt.isNull()) << path;
        const QImage ours = LoadArt(QString::fromLatin1(path)).toImage();
        EXPECT_EQ(ours.convertToFormat(QImage::Format_ARGB32), byQt.convertToFormat(QImage::Format_ARGB32)) << path;
    }
}

TEST(BuiltInArt, ArtItCannotReadGivesNoPicture)
{
    struct Case {
        const char* Name;
        const char* Rows;  // the literals' lines, each "...",
    };
    const Case cases[] = {
        {"two characters a pixel", "\"2 1 1 2\",\n\"aa c #FF0000\",\n\"aaaa\",\n"},
        {"a named colour", "\"2 1 1 1\",\n\"a c red\",\n\"aa\",\n"},
        {"a short row", "\"4 1 1 1\",\n\"a c #FF0000\",\n\"aa\",\n"},
        {"a pixel of no colour", "\"2 1 1 1\",\n\"a c #FF0000\",\n\"ab\",\n"},
        {"fewer rows than the height", "\"1 3 1 1\",\n\"a c #FF0000\",\n\"a\",\n"},
        {"a header of three numbers", "\"1 1 1\",\n\"a c #FF0000\",\n\"a\",\n"},
        {"a colour of bad digits", "\"1 1 1 1\",\n\"a c #FF00GG\",\n\"a\",\n"},
    };
    const ScratchDir scratch;
    const auto load = [&scratch](const std::string& rows) {
        const auto file = scratch.path() / "art.xpm";
        WriteBytes(file, "static const char* art[] = {\n" + rows + "};\n");
        return LoadArt(QString::fromStdString(file.string())).toImage();
    };
    const QImage wellFormed = load("\"2 1 2 1\",\n\"a c #FF0000\",\n\"b c None\",\n\"ab\",\n");
    ASSERT_EQ(wellFormed.size(), QSize(2, 1));
    EXPECT_EQ(wellFormed.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(wellFormed.pixel(1, 0), qRgba(0, 0, 0, 0));
    for (const Case& c : cases) {
        EXPECT_TRUE(load(c.Rows).isNull()) << c.Name;
    }
    EXPECT_TRUE(LoadArt(QString::fromStdString((scratch.path() / "missing.xpm").string())).isNull()) << "no file";
}

}  // namespace
