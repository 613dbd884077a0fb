/*
 * Registers the program's font files with Qt once and hands out fonts by type name. The
 * constructor maps each type to the family name Qt reports for its file, and lookups use a
 * fallback family for types that did not register. A separate helper measures text with
 * whole-pixel advances.
 */
#include "lib/font_manager.h"

#include "config/cfg.h"
#include "lib/func.h"

#include <cmath>
#include <cstdio>

#include <QFontDatabase>
#include <QFontMetricsF>

FontManager &FontManager::instance()
{
    // Built on the first call, which must come after the QGuiApplication exists because
    // QFontDatabase needs it.
    static FontManager manager(cfg::FONT_PATHS);
    return manager;
}

QFont FontManager::get_font(int size, const QString &font_type)
{
    return instance().font(size, font_type);
}

FontManager::FontManager(const FontList &fonts)
{
    for (const auto &entry : fonts) {
        const int id = QFontDatabase::addApplicationFont(resource_path(entry.second));
        // A file that fails to load leaves its type out of the map, so family() later answers with
        // the fallback.
        if (id < 0)
            continue;
        const QStringList declared = QFontDatabase::applicationFontFamilies(id);
        if (declared.isEmpty())
            continue;
        m_families.insert(entry.first, declared.first());
        if (entry.first == QLatin1String("REGULAR"))
            m_fallback = declared.first();
    }
    if (m_fallback.isEmpty()) {
        std::fputs("폰트 등록 실패\n", stdout);
        std::fflush(stdout);
        m_fallback = QStringLiteral("맑은 고딕");
    }
}

QString FontManager::family(const QString &font_type) const
{
    return m_families.value(font_type, m_fallback);
}

QFont FontManager::font(int size, const QString &font_type) const
{
    // The four files declare one family and differ by weight, so the weight picks the face.
    static const QMap<QString, int> weights = {
        {QStringLiteral("LIGHT"), QFont::Light},
        {QStringLiteral("REGULAR"), QFont::Normal},
        {QStringLiteral("MEDIUM"), QFont::Medium},
        {QStringLiteral("BOLD"), QFont::Bold},
    };
    QFont result(family(font_type), size);
    // An unregistered type keeps the fallback family at its default weight, even when "BOLD" was
    // asked for.
    if (m_families.contains(font_type))
        result.setWeight(weights.value(font_type, QFont::Normal));
    return result;
}

int wholePixelWidth(const QFont &font, const QString &text)
{
    const QFontMetricsF metrics(font);
    double width = 0;
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character.
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // Rounding per character adds up: three advances of 7.2 give 24, not 22.
        width += std::ceil(metrics.horizontalAdvance(text.mid(i, length)));
        i += length - 1;
    }
    return static_cast<int>(width);
}
