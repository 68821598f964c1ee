#include "LabelText.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include "QtBridge.h"

namespace {

struct LineCursor {
    QPainter& Painter;
    const QFontMetrics& Metrics;
    const int Left;
    const int TabWidth;
    int X;
    int Baseline;

    void Draw(const QString& run, bool underline)
    {
        if (run.isEmpty()) {
            return;
        }
        QFont font = Painter.font();
        font.setUnderline(underline);
        Painter.setFont(font);
        Painter.drawText(X, Baseline, run);
        X += QFontMetrics(font).horizontalAdvance(run);
    }

    void Tab() { X = Left + ((X - Left) / TabWidth + 1) * TabWidth; }
};

void DrawLine(LineCursor& cursor, const QString& line)
{
    QString run;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\t') {
            cursor.Draw(run, false);
            run.clear();
            cursor.Tab();
        } else if (c == u'&' && i + 1 < line.size()) {
            ++i;
            if (line[i] == u'&') {
                run += u'&';
            } else if (line[i] == u'\t') {
                cursor.Draw(run, false);
                run.clear();
                cursor.Tab();
            } else {
                cursor.Draw(run, false);
                run.clear();
                cursor.Draw(QString(line[i]), true);
            }
        } else if (c != u'&') {
            run += c;
        }
    }
    cursor.Draw(run, false);
}

}  // namespace

void DrawLabelText(QPainter& painter, const QRect& rect, const AnsiString& caption, const QFont& font,
                   const QColor& color)
{
    painter.save();
    painter.setClipRect(rect);
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetrics metrics(font);
    LineCursor cursor{painter,     metrics,
                      rect.left(), 8 * std::max(1, metrics.averageCharWidth()),
                      rect.left(), rect.top() + metrics.ascent()};

    const QString text = ToQString(caption);
    QString line;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const QChar c = end ? QChar() : text[i];
        if (!end && c != u'\r' && c != u'\n') {
            line += c;
            continue;
        }
        DrawLine(cursor, line);
        line.clear();
        if (!end && c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        cursor.X = rect.left();
        cursor.Baseline += metrics.height();
        if (cursor.Baseline - metrics.ascent() > rect.bottom()) {
            break;
        }
    }
    painter.restore();
}
