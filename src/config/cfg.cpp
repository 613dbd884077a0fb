#include "config/cfg.h"

#include "config/build_settings.h"

#include <QByteArray>
#include <QtGlobal>

namespace cfg {
namespace {

QString fromEnvOr(const char *name, const char *fallback)
{
    const QByteArray value = qgetenv(name);
    if (!value.isEmpty())
        return QString::fromUtf8(value);
    return QString::fromUtf8(fallback);
}

} // namespace

QString HOME_URL()
{
    QString url = fromEnvOr("PLUMORA_HOME_URL", PLUMORA_BUILD_HOME_URL);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

const QString &OPTOUT_NUMBER()
{
    static const QString number = QString::fromUtf8(PLUMORA_BUILD_OPTOUT_NUMBER);
    return number;
}

QString CA_FILE()
{
    return fromEnvOr("PLUMORA_CA_FILE", "");
}

QString MSGTYPE(const QString &panelType)
{
    return MSGTYPE_LABELS.value(panelType);
}

} // namespace cfg
