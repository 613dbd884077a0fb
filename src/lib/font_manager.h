// The program's four font weights, registered once from the resource folder.
#pragma once

#include <QFont>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

// The width `text` takes in `font` when every character's advance is rounded up to a whole pixel,
// as a system drawing with whole-pixel advances may: what a fixed-width widget must leave for it.
int wholePixelWidth(const QFont &font, const QString &text);

class FontManager
{
public:
    using FontList = QVector<QPair<QString, QString>>; // type -> relative file name, in order

    // The shared instance; the first call registers the fonts of FONT_PATHS.
    static FontManager &instance();

    // A font of the family registered for `font_type` (or the fallback family) at `size` points.
    static QFont get_font(int size = 11, const QString &font_type = QStringLiteral("REGULAR"));

    // Registers `fonts` (relative to the resource root). Used by instance(), and by tests directly.
    explicit FontManager(const FontList &fonts);

    QFont font(int size, const QString &font_type) const;
    QString family(const QString &font_type) const;
    const QString &fallbackFamily() const { return m_fallback; }

private:
    QMap<QString, QString> m_families;
    QString m_fallback;
};
