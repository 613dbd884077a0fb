#include "config/cfg.h"

#include "config/build_settings.h"

#include <QByteArray>
#include <QtGlobal>

namespace cfg {
namespace {

// A development build lets the tests and the stand-in service set these through the environment;
// a release never reads it, so no other process can redirect the login or add an authority.
QString setting(const char *environmentName, const char *compiledIn)
{
#if PLUMORA_TEST_SETTINGS
    const QByteArray value = qgetenv(environmentName);
    if (!value.isEmpty())
        return QString::fromUtf8(value);
#else
    Q_UNUSED(environmentName)
#endif
    return QString::fromUtf8(compiledIn);
}

} // namespace

QString HOME_URL()
{
    QString url = setting("PLUMORA_HOME_URL", PLUMORA_BUILD_HOME_URL);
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
    return setting("PLUMORA_CA_FILE", "");
}

const QString &INSTALLER_SIGNER()
{
    static const QString signer = QString::fromUtf8(PLUMORA_BUILD_INSTALLER_SIGNER);
    return signer;
}

bool TEST_SETTINGS()
{
    return PLUMORA_TEST_SETTINGS != 0;
}

QString MSGTYPE(const QString &panelType)
{
    return MSGTYPE_LABELS.value(panelType);
}

} // namespace cfg
