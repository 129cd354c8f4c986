#include "WindowFont.h"

#include <QFontDatabase>
#include <QStringList>

QFont WindowFont()
{
    // Looked up once per run: the entry, the window and the about box all
    // ask, and the fonts installed do not change meanwhile. The names are
    // looked for among the installed families themselves: asking the font
    // database about each name would run the configuration's substitution
    // rules for every absent one, the largest cost of the window's start.
    static const QString chosen = [] {
        const QStringList installed = QFontDatabase::families();
        for (const QString& family : {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"),
                                      QStringLiteral("IPAGothic"), QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans CJK JP")}) {
            if (installed.contains(family, Qt::CaseInsensitive))
                return family;
        }
        return QString();
    }();
    QFont font;
    if (!chosen.isEmpty())
        font.setFamily(chosen);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}
