// Build tool: writes Qt's own web channel client script (the resource :/qtwebchannel/qwebchannel.js of
// the QtWebChannel library) as a C++ source, so the service can serve the very script the program's
// web engine speaks to, without depending on Qt itself.
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QWebChannel>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    QWebChannel keepLinked; // the resource lives in this library: make sure it is loaded
    Q_UNUSED(keepLinked);
    QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the QtWebChannel library has no qwebchannel.js resource\n");
        return 1;
    }
    const QByteArray data = script.readAll();
    QByteArray out = "// Generated at build time from Qt's :/qtwebchannel/qwebchannel.js; do not edit.\n"
                     "extern const char kQWebChannelJs[];\nextern const unsigned long kQWebChannelJsSize;\n"
                     "const char kQWebChannelJs[] = {";
    for (int i = 0; i < data.size(); ++i) {
        if (i % 24 == 0)
            out += "\n";
        out += QByteArray::number(static_cast<int>(static_cast<signed char>(data[i]))) + ",";
    }
    out += "0};\nconst unsigned long kQWebChannelJsSize = " + QByteArray::number(data.size()) + "UL;\n";
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
