#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "Forms.h"
#include "QtBridge.h"
#include "StdCtrls.h"
#include "support/Render.h"

namespace {

const QColor Background(166, 202, 240);
const QColor Ink(128, 0, 0);

// A form holding one label of 120 x 60 at (10, 10), rendered.
class LabelDrawing : public ::testing::Test {
protected:
    LabelDrawing()
    {
        Form.SetClientSize(200, 100);
        Form.SetColor(clSkyBlue);
    }

    TLabel* AddLabel(const AnsiString& caption, int left = 10, int top = 10, int width = 120, int height = 60)
    {
        auto* label = new TLabel(&Form);
        label->SetBounds(left, top, width, height);
        label->Font()->SetName("Segoe Print");
        label->Font()->SetHeight(-24);
        label->Font()->SetColor(clMaroon);
        label->SetCaption(caption);
        return label;
    }

    QImage Render(const AnsiString& caption)
    {
        TLabel* label = AddLabel(caption);
        const QImage image = RenderClient(Form);
        delete label;
        return image;
    }

    int LineHeight()
    {
        TFont font;
        font.SetName("Segoe Print");
        font.SetHeight(-24);
        return QFontMetrics(ToQFont(font)).height();
    }

    // Columns of the label that hold ink in the given band of rows.
    static int FirstInkColumn(const QImage& image, int top, int bottom)
    {
        for (int x = 0; x < image.width(); ++x) {
            for (int y = top; y < bottom; ++y) {
                if (image.pixelColor(x, y) != Background) {
                    return x;
                }
            }
        }
        return -1;
    }

    TForm Form{nullptr};
};

TEST_F(LabelDrawing, CaptionEndsAtTheFirstNul)
{
    TLabel* label =
        AddLabel(AnsiString("23\0"
                            "45",
                            5));
    EXPECT_EQ(label->Caption(), "23");
    EXPECT_EQ(RenderClient(Form), Render("23"));
}

TEST_F(LabelDrawing, LeadingNulLeavesItBlank)
{
    const QImage image =
        Render(AnsiString("\0"
                          "23",
                          3));
    EXPECT_TRUE(AllPixels(image, image.rect(), Background));
}

TEST_F(LabelDrawing, CarriageReturnAndLineFeedBreakLines)
{
    const int line = LineHeight();
    const QImage oneLine = Render("23.5");
    const QImage crlf = Render("23.5\r\n7");
    EXPECT_EQ(crlf.copy(0, 0, 200, 10 + line), oneLine.copy(0, 0, 200, 10 + line)) << "first line as alone";
    EXPECT_FALSE(AllPixels(crlf, QRect(10, 10 + line, 120, 60 - line), Background)) << "second line drawn";
    EXPECT_EQ(Render("23.5\n7"), crlf) << "LF alone breaks as CR LF does";
    EXPECT_EQ(Render("23.5\r7"), crlf) << "CR alone breaks as CR LF does";
    EXPECT_NE(Render("23.5\n\n7"), crlf) << "two breaks leave an empty line";
}

TEST_F(LabelDrawing, TabsAdvanceToTheNextStop)
{
    TFont font;
    font.SetName("Segoe Print");
    font.SetHeight(-24);
    const int stop = 8 * QFontMetrics(ToQFont(font)).averageCharWidth();
    Form.SetClientSize(400, 100);
    TLabel* label = AddLabel("\t7", 10, 10, 300, 60);
    const QImage image = RenderClient(Form);
    EXPECT_GE(FirstInkColumn(image, 10, 70), 10 + stop - 2);
    delete label;
}

TEST_F(LabelDrawing, AmpersandMarksTheHotKey)
{
    const QImage plain = Render("C");
    const QImage marked = Render("&C");
    EXPECT_NE(plain, marked) << "the hot key is underlined";
    const int baselineRows = QFontMetrics(Form.ClientArea()->font()).ascent();
    EXPECT_EQ(plain.copy(0, 0, 200, 10 + baselineRows / 2), marked.copy(0, 0, 200, 10 + baselineRows / 2))
        << "the '&' itself is not drawn";

    TFont font;
    font.SetName("Segoe Print");
    font.SetHeight(-24);
    font.SetColor(clMaroon);
    QImage expected(200, 100, QImage::Format_RGB32);
    expected.fill(Background);
    QPainter painter(&expected);
    painter.setFont(ToQFont(font));
    painter.setPen(Ink);
    painter.drawText(10, 10 + QFontMetrics(ToQFont(font)).ascent(), QStringLiteral("&"));
    painter.end();
    EXPECT_EQ(Render("&&"), expected) << "a doubled '&' draws one";
}

TEST_F(LabelDrawing, NothingOutsideItsRectangle)
{
    AddLabel("WWWWWWWWWWWW\r\nWWWWWWWWWWWW\r\nWWWWWWWWW", 20, 20, 40, 30);
    const QImage image = RenderClient(Form);
    QImage outside = image;
    QPainter(&outside).fillRect(20, 20, 40, 30, Background);
    EXPECT_TRUE(AllPixels(outside, outside.rect(), Background));
    EXPECT_FALSE(AllPixels(image, QRect(20, 20, 40, 30), Background));
}

TEST_F(LabelDrawing, LaterLabelsAreOpaqueAndOnTop)
{
    AddLabel("WWWWWW", 10, 10, 120, 42);
    AddLabel("", 60, 10, 30, 42);
    const QImage image = RenderClient(Form);
    EXPECT_TRUE(AllPixels(image, QRect(60, 10, 30, 42), Background));
    EXPECT_FALSE(AllPixels(image, QRect(10, 10, 50, 42), Background));
}

TEST_F(LabelDrawing, EightBitTextShowsInItsCodePage)
{
    EXPECT_EQ(ToQString("\xB0"
                        "C"),
              QStringLiteral(u"\u00B0C"));
    EXPECT_EQ(ToQString("\x80\x9F\xFF"), QStringLiteral(u"\u20AC\u0178\u00FF"));
}

}  // namespace
