// Compiled-in configuration of the program.
#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

namespace cfg {

inline const QString APP_VERSION = QStringLiteral("2.1.7.3");
inline const QString USER_AGENT = QStringLiteral("Plumora PC");

// The service origin (https, no trailing "/"). Compiled in; in a build with PLUMORA_TEST_SETTINGS,
// PLUMORA_HOME_URL in the environment replaces it for tests and the local stand-in service (read at
// each call). A release ignores the environment.
QString HOME_URL();

// The service's free opt-out number, ten digits beginning "080".
const QString &OPTOUT_NUMBER();

// An extra certificate authority (PEM file) to trust besides the system's, from PLUMORA_CA_FILE in
// a build with PLUMORA_TEST_SETTINGS; always empty in a release.
QString CA_FILE();

// The publisher whose signature an update installer must carry (PLUMORA_INSTALLER_SIGNER): the
// SHA-256 thumbprint of the signing certificate or its subject. Empty: no installer is accepted.
const QString &INSTALLER_SIGNER();

// Whether this build obeys the two environment settings above.
bool TEST_SETTINGS();

// The Korean label of each message type.
QString MSGTYPE(const QString &panelType);
inline const QMap<QString, QString> MSGTYPE_LABELS = {
    {QStringLiteral("sms"), QStringLiteral("단문")},
    {QStringLiteral("lms"), QStringLiteral("장문")},
    {QStringLiteral("mms"), QStringLiteral("멀티")},
};

// Font files by type, in registration order.
inline const QVector<QPair<QString, QString>> FONT_PATHS = {
    {QStringLiteral("LIGHT"), QStringLiteral("font/notokr-light.ttf")},
    {QStringLiteral("REGULAR"), QStringLiteral("font/notokr-regular.ttf")},
    {QStringLiteral("BOLD"), QStringLiteral("font/notokr-bold.ttf")},
    {QStringLiteral("MEDIUM"), QStringLiteral("font/notokr-medium.ttf")},
};

} // namespace cfg
