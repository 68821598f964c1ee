#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include "LabelText.h"
#include "LinkSettings.h"
#include "Native.h"
#include "Prog.h"
#include "QtBridge.h"
#include "Serial_port.h"
#include "support/BoxRecorder.h"
#include "support/ProgramForms.h"
#include "support/Render.h"
#include "support/ScratchDir.h"

namespace {

const QColor SkyBlue(166, 202, 240);
const QColor Maroon(128, 0, 0);
const QColor DialogFace(240, 240, 240);

// The client area drawn as on a screen of ratio 1, for comparison.
QImage RenderAtRatioOne(const TForm& form)
{
    QWidget* client = ClientOf(form);
    QImage image(client->size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    client->render(&image);
    return image;
}

// The smallest rectangle inside `area` of pixels other than `background`.
QRect Ink(const QImage& image, const QRect& area, const QColor& background)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) != background) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

QRect Doubled(const QRect& r) { return {2 * r.x(), 2 * r.y(), 2 * r.width(), 2 * r.height()}; }

// Sum over the pixels of the differences of their grey levels.
long Distance(const QImage& a, const QImage& b)
{
    long sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        }
    }
    return sum;
}

// Of the pixels touched by ink, the share only partly covered: the soft
// edges of the strokes.
double EdgeShare(const QImage& image, int background, int ink)
{
    const int margin = std::abs(background - ink) / 8;
    int touched = 0;
    int partly = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            if (std::abs(grey - background) > margin) {
                ++touched;
                partly += std::abs(grey - ink) > margin ? 1 : 0;
            }
        }
    }
    return touched > 0 ? static_cast<double>(partly) / touched : 0;
}

QImage SmoothlyDoubled(const QImage& image)
{
    return image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

class HighDensityScreen : public ::testing::Test {
protected:
    HighDensityScreen()
    {
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
    }
    ~HighDensityScreen() override { CloseProgram(); }

    ScratchDir Scratch;
    BoxRecorder Boxes;
};

TEST_F(HighDensityScreen, MainWindowLaysOutAtTwiceItsDesign)
{
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "QT_SCALE_FACTOR=2 set before the application started";
    Form1->Temp->SetCaption("WWWWWWWW");
    const QImage dense = RenderClient(*Form1);
    const QImage single = RenderAtRatioOne(*Form1);
    EXPECT_EQ(dense.size(), QSize(392, 220)) << "device pixels";
    EXPECT_EQ(single.size(), QSize(196, 110));

    for (const TLabel* label : {Form1->Label1, Form1->Temp}) {
        const QRect bounds(label->Left(), label->Top(), label->Width(), label->Height());
        const QRect singleInk = Ink(single, bounds, SkyBlue);
        const QRect denseInk = Ink(dense, Doubled(bounds), SkyBlue);
        ASSERT_FALSE(singleInk.isEmpty());
        const QRect expected = Doubled(singleInk);
        EXPECT_LE(std::abs(denseInk.left() - expected.left()), 2) << label->Caption().c_str();
        EXPECT_LE(std::abs(denseInk.top() - expected.top()), 2) << label->Caption().c_str();
        EXPECT_LE(std::abs(denseInk.right() - expected.right()), 3) << label->Caption().c_str();
        EXPECT_LE(std::abs(denseInk.bottom() - expected.bottom()), 3) << label->Caption().c_str();
    }
    EXPECT_TRUE(AnyPixel(dense, QRect(96, 96, 128, 84), Maroon)) << "the reading";
    EXPECT_TRUE(AllPixels(dense, QRect(224, 96, 82, 84), SkyBlue)) << "the empty unit covers the reading from 224";
}

// A bitmap of the ratio-1 drawing scaled up has soft or blocky strokes; the
// text must be as the font draws it at twice the size.
TEST_F(HighDensityScreen, MenuBarsBottomLineRunsUnbrokenPastTheMenu)
{
    QWidget* bar = MenuBarOf(*Form1->Menu_T);
    const QImage image = bar->grab().toImage();
    ASSERT_EQ(image.devicePixelRatio(), 2);
    const QColor face = image.pixelColor(image.width() - 4, image.height() / 2);
    // The line: the lowest device row that differs from the bar's face at its far end.
    int line = -1;
    for (int y = image.height() - 1; y >= 0 && line < 0; --y) {
        if (image.pixelColor(image.width() - 4, y) != face) {
            line = y;
        }
    }
    ASSERT_GE(line, 0) << "no bottom line";
    for (int x = 0; x < image.width() - 2; ++x) {
        EXPECT_NE(image.pixelColor(x, line), face) << "a gap at device pixel " << x;
    }
}

TEST_F(HighDensityScreen, TextIsDrawnAtTheDoubledSize)
{
    const TLabel* label = Form1->Label1;
    const QRect bounds(label->Left(), label->Top(), label->Width(), label->Height());
    const QImage dense = RenderClient(*Form1).copy(Doubled(bounds));
    const QImage single = RenderAtRatioOne(*Form1).copy(bounds);

    TFont doubledFont;
    doubledFont.Assign(*Form1->Label1->Font());
    doubledFont.SetHeight(2 * doubledFont.Height());
    const QColor ink = ToQColor(doubledFont.Color());
    QImage direct(dense.size(), QImage::Format_RGB32);
    direct.fill(SkyBlue);
    QPainter painter(&direct);
    DrawLabelText(painter, direct.rect(), label->Caption(), ToQFont(doubledFont), ink);
    painter.end();

    const auto edges = [&](const QImage& image) { return EdgeShare(image, qGray(SkyBlue.rgb()), qGray(ink.rgb())); };
    const double shown = edges(dense);
    EXPECT_NEAR(shown, edges(direct), 0.1) << "as the font draws at twice the size";
    EXPECT_LT(shown, 0.8 * edges(single)) << "not a blocky bitmap (doubled pixels keep their share)";
    EXPECT_LT(shown, 0.8 * edges(SmoothlyDoubled(single))) << "not a blurred bitmap";
}

TEST_F(HighDensityScreen, DialogPictureIsScaledSmoothlyFromTheDrawingForDenseScreens)
{
    const QImage dense = RenderClient(*Form2);
    EXPECT_EQ(dense.size(), QSize(422, 322));
    const QRect picture = Doubled(QRect(128, 32, 73, 73));

    // Drawn straight from the 64 x 64 drawing to the picture's device size.
    // Qt 6.4 crashes scaling a large indexed image on its threads: converted
    // first. Qt reads "@2x" as a ratio of 2, which would halve it as drawn.
    QImage source = QImage(":/art/serial-plug@2x.xpm").convertToFormat(QImage::Format_ARGB32);
    source.setDevicePixelRatio(1);
    const QImage small = QImage(":/art/serial-plug.xpm").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(source.isNull());
    ASSERT_FALSE(small.isNull());
    // On the dialog's face, the picture's white background seen through.
    const auto over = [&](const QImage& scaled) {
        QImage image(picture.size(), QImage::Format_RGB32);
        image.fill(DialogFace);
        QImage withoutBackground = scaled.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < withoutBackground.height(); ++y) {
            for (int x = 0; x < withoutBackground.width(); ++x) {
                if (qGray(withoutBackground.pixel(x, y)) > 250) {
                    withoutBackground.setPixel(x, y, DialogFace.rgb());
                }
            }
        }
        QPainter(&image).drawImage(0, 0, withoutBackground);
        return image;
    };
    const QImage smooth = over(source.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QImage blocky = over(source.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    const QImage fromRatioOne =
        over(SmoothlyDoubled(source.scaled(73, 73, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    const QImage stretched = over(small.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QImage shown = dense.copy(picture);
    EXPECT_LT(2 * Distance(shown, smooth), Distance(shown, blocky)) << "smooth, not blocky";
    EXPECT_LT(2 * Distance(shown, smooth), Distance(shown, fromRatioOne))
        << "from the source, not from a 73 x 73 bitmap";
    EXPECT_LT(2 * Distance(shown, smooth), Distance(shown, stretched))
        << "from the drawing for twice the size, not the 32 x 32 one stretched";
}

TEST_F(HighDensityScreen, DialogIconComesAtTheScreensSize)
{
    const QIcon icon = WindowOf(*Form2)->windowIcon();
    const QImage dense = icon.pixmap(QSize(32, 32), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(dense.size(), QSize(64, 64));
    EXPECT_EQ(dense, QImage(":/art/serial-port-icon@2x.xpm").convertToFormat(QImage::Format_ARGB32))
        << "the icon drawn at 64 x 64, not the small one scaled";
    EXPECT_EQ(icon.pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32),
              QImage(":/art/serial-port-icon.xpm").convertToFormat(QImage::Format_ARGB32));
}

}  // namespace
