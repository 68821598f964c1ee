#include <functional>

#include <QCoreApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "Forms.h"
#include "LabelText.h"
#include "Native.h"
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
    const int baselineRows = QFontMetrics(ClientOf(Form)->font()).ascent();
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

// Qt clips a label's widget already; the label's own clip is what keeps its
// text inside the rectangle when it is painted into a larger device.
TEST(LabelText, NothingOutsideItsRectangle)
{
    TFont font;
    font.SetName("Segoe Print");
    font.SetHeight(-24);
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Background);
    const QRect rect(20, 20, 40, 30);
    QPainter painter(&image);
    DrawLabelText(painter, rect, "WWWWWWWWWWWW\r\n\tWWWWWWWWWWWW\r\nW&WWWWWWWW", ToQFont(font), Ink);
    painter.end();
    QImage outside = image;
    QPainter(&outside).fillRect(rect, Background);
    EXPECT_TRUE(AllPixels(outside, outside.rect(), Background));
    EXPECT_FALSE(AllPixels(image, rect, Background));
}

// Repaints as counted by a filter on the label's widget.
class PaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        Paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

TEST_F(LabelDrawing, RepaintsOnlyWhenItsLookChanges)
{
    TLabel* label = AddLabel("23.5");
    Form.Show();
    PaintCounter counter;
    WidgetOf(*label)->installEventFilter(&counter);
    const auto paintsAfter = [&](const std::function<void()>& change) {
        QCoreApplication::processEvents();
        counter.Paints = 0;
        change();
        QCoreApplication::processEvents();
        return counter.Paints;
    };
    struct Change {
        const char* What;
        std::function<void()> Apply;
        int Paints;
    };
    for (const Change& c : {
             Change{"the same caption", [&] { label->SetCaption("23.5"); }, 0},
             {"the same caption up to a NUL",
              [&] {
                  label->SetCaption(
                      AnsiString("23.5\0"
                                 "7",
                                 6));
              },
              0},
             {"another caption", [&] { label->SetCaption("23.6"); }, 1},
             {"the same font",
              [&] {
                  label->Font()->SetName("Segoe Print");
                  label->Font()->SetHeight(-24);
                  label->Font()->SetColor(clMaroon);
                  label->Font()->SetStyle({});
              },
              0},
             {"the same font assigned",
              [&] {
                  TFont same;
                  same.Assign(*label->Font());
                  label->Font()->Assign(same);
              },
              0},
             {"another colour", [&] { label->Font()->SetColor(clWindowText); }, 1},
             {"another height", [&] { label->Font()->SetHeight(-20); }, 1},
             {"another style", [&] { label->Font()->SetStyle({.Bold = true}); }, 1},
         }) {
        EXPECT_EQ(paintsAfter(c.Apply), c.Paints) << c.What;
    }
    Form.Close();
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

// The design faces are not installed here: each reaches Qt as the stand-in
// the package installs, and an installed face as itself.
TEST(DesignFaces, ReachQtAsTheInstalledFamily)
{
    struct Case {
        const char* Face;
        const char* Family;
    };
    for (const Case& c :
         {Case{"Segoe Print", "Comic Neue"}, {"MS Sans Serif", "Liberation Sans"}, {"DejaVu Sans", "DejaVu Sans"}}) {
        TFont font;
        font.SetName(c.Face);
        const QFont qfont = ToQFont(font);
        // Fontconfig names families in any letter case.
        EXPECT_EQ(qfont.family().toLower(), QString::fromLatin1(c.Family).toLower()) << c.Face;
        EXPECT_EQ(QFontInfo(qfont).family().toLower(), QString::fromLatin1(c.Family).toLower()) << c.Face;
    }
}

}  // namespace
