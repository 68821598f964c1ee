#include "QtBridge.h"

#include <QFontDatabase>
#include <QHash>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five holes map
// to the C1 controls, as the code page's best-fit table does.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Where a machine lacks the faces the windows were designed with, the
// nearest look-alikes from the distribution stand in.
void InstallFontSubstitutes()
{
    static const bool installed = [] {
        QFont::insertSubstitution(QStringLiteral("Segoe Print"), QStringLiteral("Comic Neue"));
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
        return true;
    }();
    (void)installed;
}

// Looked up in the list of installed families, read once: asking Qt whether
// a family exists runs fontconfig's alias matching for each name, a
// twentieth of the start-up.
bool IsInstalled(const QString& family)
{
    static const QStringList Installed = [] {
        QStringList names = QFontDatabase::families();
        // A family that several foundries make is listed as "Name [Foundry]".
        for (QString& name : names) {
            name = name.section(QStringLiteral(" ["), 0, 0);
        }
        return names;
    }();
    return Installed.contains(family, Qt::CaseInsensitive);
}

// A face that is not installed sends Qt through its fallback search at every
// font it builds, a tenth of the start-up; so each face is resolved once to
// the installed family: itself, else its first installed stand-in. With
// neither, Qt's own search picks as before.
QString InstalledFamily(const QString& face)
{
    static QHash<QString, QString> Resolved;
    const auto known = Resolved.constFind(face);
    if (known != Resolved.cend()) {
        return *known;
    }
    InstallFontSubstitutes();
    QString family = face;
    if (!IsInstalled(face)) {
        for (const QString& substitute : QFont::substitutes(face)) {
            if (IsInstalled(substitute)) {
                family = substitute;
                break;
            }
        }
    }
    Resolved.insert(face, family);
    return family;
}

}  // namespace

QString ToQString(const char* bytes, int length)
{
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += (byte >= 0x80 && byte < 0xA0) ? QChar(Cp1252High[byte - 0x80]) : QChar(byte);
    }
    return text;
}

QString ToQString(const AnsiString& text) { return ToQString(text.c_str(), text.Length()); }

QColor ToQColor(TColor color)
{
    switch (color) {
        case clWindowText:
            return QColor(0, 0, 0);
        case clBtnFace:
            return QColor(240, 240, 240);
        default:
            return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                          static_cast<int>((color >> 16) & 0xFF));
    }
}

QFont ToQFont(const TFont& font)
{
    QFont qfont(InstalledFamily(ToQString(font.Name())));
    if (font.Height() < 0) {
        qfont.setPixelSize(-font.Height());
    } else if (font.Height() > 0) {
        // A cell height includes the internal leading, about a fifth of it.
        qfont.setPixelSize(font.Height() * 4 / 5);
    }
    qfont.setBold(font.Style().Bold);
    qfont.setItalic(font.Style().Italic);
    qfont.setStyleStrategy(QFont::PreferAntialias);
    return qfont;
}
