// The one place 8-bit text, colours and fonts become Qt's.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "AnsiString.h"
#include "Graphics.h"

QString ToQString(const AnsiString& text);
QString ToQString(const char* bytes, int length);
QColor ToQColor(TColor color);
QFont ToQFont(const TFont& font);
