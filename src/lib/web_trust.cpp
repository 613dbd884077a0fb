/*
 * Decides whether a page load may continue after a certificate error. Without a configured
 * authority file the answer is no; with one, the presented chain and the host name must pass
 * plat::chainsToAuthority. Each refusal is logged with its reason and with the address stripped of
 * its query.
 */
#include "lib/web_trust.h"

#include "config/cfg.h"
#include "config/logger.h"
#include "platform/tls_trust.h"

#include <QSslCertificate>
#include <QWebEngineCertificateError>

bool accept_certificate_error(const QWebEngineCertificateError &error)
{
    const QString caFile = cfg::CA_FILE();
    const QString host = error.url().host();
    if (!caFile.isEmpty()) {
        std::vector<std::string> chain;
        for (const QSslCertificate &cert : error.certificateChain()) {
            const QByteArray der = cert.toDer();
            // DER is binary and may hold zero bytes, so the length is passed explicitly.
            chain.emplace_back(der.constData(), static_cast<size_t>(der.size()));
        }
        std::string why;
        if (plat::chainsToAuthority(chain, caFile.toStdString(), host.toStdString(), &why))
            return true;
        logger().error(QStringLiteral("인증서 확인 실패 : ") + error.url().toString(QUrl::RemoveQuery) +
                       QStringLiteral(" ") + QString::fromStdString(why));
        return false;
    }
    logger().error(QStringLiteral("인증서 확인 실패 : ") + error.url().toString(QUrl::RemoveQuery) +
                   QStringLiteral(" ") + error.errorDescription());
    return false;
}
