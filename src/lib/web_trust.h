// Which certificate errors the embedded web engine may get past: none, except a certificate that
// chains to the extra authority of PLUMORA_CA_FILE (the local stand-in service's own; development
// builds only, see cfg::CA_FILE).
#pragma once

class QWebEngineCertificateError;

bool accept_certificate_error(const QWebEngineCertificateError &error);
