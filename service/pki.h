// The service's private certificate authority and its server certificate for 127.0.0.1 and localhost.
#pragma once

#include <string>

namespace svc {

struct PkiPaths
{
    std::string caCert, caKey, serverCert, serverKey;
};

// Creates DIR/ca.pem and DIR/ca-key.pem when missing, and (re)issues DIR/server.pem with its key when
// missing, close to expiry or not signed by the authority in DIR. Throws on failure.
PkiPaths ensurePki(const std::string &dir);

} // namespace svc
