// mkres: renders the program's images from their SVG sources at build time.
//
//   mkres [--font <file>]... <manifest> <svg-dir> <out-dir>
//
// The fonts are registered first, so that labels are drawn with the program's own faces. Each
// manifest line names an output (relative to <out-dir>), its size and its SVG source (relative
// to <svg-dir>), plus ${name} substitutions for sources shared by several images:
//
//   img/menu/topmenubtn1.png  50x50  menu/topmenubtn.svg  @menu-normal icon=sms label=단문
//   @menu-normal  fg=#dfe4ee ...       (a named set of substitutions, usable on later lines)
//
// The output's suffix picks the writer: .png; .ico with a size list ("16,32,48,256"); .gif with
// frames=N (each frame turns the picture a further 1/N of a turn about its centre) and delay=ms.
// Any SVG warning, unknown substitution or failed write fails the run.
#include "gif_writer.h"
#include "ico_writer.h"

#include <cstdio>
#include <stdexcept>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSvgRenderer>

namespace {

// Grows with each warning from QtSvg and is not reset; make compares its value before and after a
// job.
int g_svgWarnings = 0;
QtMessageHandler g_defaultHandler = nullptr;

// QtSvg reports unsupported or broken markup only as warnings; a build must not shrug them off.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return; // build machines often have none; nothing here needs it
    if (type != QtDebugMsg && type != QtInfoMsg && context.category &&
        QByteArray(context.category).startsWith("qt.svg"))
        ++g_svgWarnings;
    g_defaultHandler(type, context, message);
}

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

// One output line of the manifest, with its sets already expanded into vars. The line number is
// kept for the error message that main builds.
struct Job
{
    int line = 0;
    QString output;
    QString size;
    QString source;
    QHash<QString, QString> vars;
};

// Reads the whole manifest before main makes the first picture, so an error in its last line
// leaves the outputs untouched. Sets are stored under their name with the @, and a line sees only
// those defined above it.
QList<Job> readManifest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + path);
    QHash<QString, QHash<QString, QString>> sets;
    QList<Job> jobs;
    int number = 0;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        ++number;
        const QString line = raw.trimmed(); // "#" starts a comment line only: colours are values
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        const auto where = [&] {
            return path + QLatin1Char(':') + QString::number(number) + QStringLiteral(": ");
        };
        QHash<QString, QString> vars;
        const bool defining = words[0].startsWith(QLatin1Char('@'));
        // A set line has only its name in front, an output line three words. Later words override
        // earlier ones: in "@menu-normal fg=#fff" the given fg wins, in the reverse order that of
        // the set.
        for (int i = defining ? 1 : 3; i < words.size(); ++i) {
            const QString &w = words[i];
            if (w.startsWith(QLatin1Char('@'))) {
                if (!sets.contains(w))
                    fail(where() + QStringLiteral("unknown set ") + w);
                for (auto it = sets[w].begin(); it != sets[w].end(); ++it)
                    vars.insert(it.key(), it.value());
            } else if (const int eq = w.indexOf(QLatin1Char('=')); eq > 0) {
                // The first = divides, so a value may be empty or hold further ones; a word that
                // starts with = is refused below.
                vars.insert(w.left(eq), w.mid(eq + 1));
            } else {
                fail(where() + QStringLiteral("expected name=value, found ") + w);
            }
        }
        if (defining) {
            // The values are held as a copy, so redefining a set later changes neither the sets
            // built from it nor earlier jobs.
            sets.insert(words[0], vars);
            continue;
        }
        if (words.size() < 3)
            fail(where() + QStringLiteral("expected <output> <size> <source>"));
        jobs.push_back({number, words[0], words[1], words[2], vars});
    }
    return jobs;
}

// Replaces each ${name} in the text before the SVG is parsed, so a value can stand anywhere in the
// markup and must already be valid there. Names the source does not use are ignored, which is why
// frames and delay can share vars with the substitutions.
QByteArray substituted(const QString &svgPath, const QHash<QString, QString> &vars)
{
    QFile file(svgPath);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + svgPath);
    QString text = QString::fromUtf8(file.readAll());
    for (auto it = vars.begin(); it != vars.end(); ++it)
        text.replace(QStringLiteral("${") + it.key() + QLatin1Char('}'), it.value());
    const auto left = QRegularExpression(QStringLiteral("\\$\\{[^}]*\\}")).match(text);
    if (left.hasMatch())
        fail(svgPath + QStringLiteral(": no value for ") + left.captured());
    return text.toUtf8();
}

// Draws into a transparent image of the given size, turned clockwise by turn degrees; corners that
// pass the edge are cut off. Painting uses premultiplied pixels, and the result is converted to
// plain ARGB for the writers.
QImage render(QSvgRenderer &svg, QSize size, qreal turn = 0)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    if (turn != 0) {
        // The calls act on the picture in reverse: its centre is moved to the origin, then it is
        // turned, then moved back.
        painter.translate(size.width() / 2.0, size.height() / 2.0);
        painter.rotate(turn);
        painter.translate(-size.width() / 2.0, -size.height() / 2.0);
    }
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QSize parseSize(const QString &text)
{
    const auto m = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(text);
    // A number too large for int converts to 0 and is refused along with real zeros.
    if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(2).toInt() < 1)
        fail(QStringLiteral("bad size ") + text + QStringLiteral(" (expected WxH)"));
    return {m.captured(1).toInt(), m.captured(2).toInt()};
}

int intVar(const Job &job, const QString &name)
{
    bool ok = false;
    // A missing name gives an empty string, which fails the conversion, so absent, malformed, zero
    // and negative values end in the same message.
    const int v = job.vars.value(name).toInt(&ok);
    if (!ok || v < 1)
        fail(job.output + QStringLiteral(": needs a positive ") + name);
    return v;
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path); // replaced only when complete
    // commit is reached only after a full write; otherwise the QSaveFile is dropped and an
    // existing file stays as it was. A directory that could not be made shows up as a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        fail(QStringLiteral("cannot write ") + path);
}

QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        fail(QStringLiteral("cannot encode PNG"));
    return bytes;
}

void make(const Job &job, const QString &svgDir, const QString &outDir)
{
    const QByteArray svgText = substituted(QDir(svgDir).filePath(job.source), job.vars);
    // Taken before the renderer is built, since parsing can already warn.
    const int warningsBefore = g_svgWarnings;
    QSvgRenderer svg(svgText);
    if (!svg.isValid())
        fail(job.source + QStringLiteral(" is not a valid SVG"));
    QByteArray bytes;
    if (job.output.endsWith(QLatin1String(".png"))) {
        bytes = encodePng(render(svg, parseSize(job.size)));
    } else if (job.output.endsWith(QLatin1String(".ico"))) {
        QVector<QImage> images;
        for (const QString &side : job.size.split(QLatin1Char(','))) {
            // Text that is no number, or an empty entry as in "16,,32", gives 0 and is refused.
            const int n = side.toInt();
            if (n < 1 || n > 256)
                fail(QStringLiteral("bad icon size ") + side);
            images.push_back(render(svg, QSize(n, n)));
        }
        bytes = mkres::encodeIco(images);
    } else if (job.output.endsWith(QLatin1String(".gif"))) {
        const int frames = intVar(job, QStringLiteral("frames"));
        QVector<QImage> images;
        // 4 frames give 0, 90, 180 and 270 degrees; 360 is left out because it would repeat the
        // first frame when the animation loops.
        for (int i = 0; i < frames; ++i)
            images.push_back(render(svg, parseSize(job.size), 360.0 * i / frames));
        bytes = mkres::encodeGif(images, intVar(job, QStringLiteral("delay")));
    } else {
        fail(QStringLiteral("no writer for ") + job.output);
    }
    // Checked after drawing, which can warn as well, and before write, so a picture with warnings
    // does not replace an older output.
    if (g_svgWarnings != warningsBefore)
        fail(job.source + QStringLiteral(": the SVG renderer reported problems (see above)"));
    write(QDir(outDir).filePath(job.output), bytes);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to precede the QGuiApplication, which loads its platform plugin when constructed.
    // offscreen needs no display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_defaultHandler = qInstallMessageHandler(messageHandler);
    QGuiApplication app(argc, argv);
    try {
        QStringList args = app.arguments().mid(1);
        QStringList fonts;
        // A lone --font without a file stays in args and leads to the usage text.
        while (args.size() >= 2 && args.first() == QLatin1String("--font")) {
            fonts << args.at(1);
            args = args.mid(2);
        }
        if (args.size() != 3) {
            std::fputs("usage: mkres [--font <file>]... <manifest> <svg-dir> <out-dir>\n", stderr);
            return 2;
        }
        for (const QString &font : fonts) {
            if (QFontDatabase::addApplicationFont(font) < 0)
                fail(QStringLiteral("cannot register the font ") + font);
        }
        // The first failing job ends the run; outputs of earlier jobs stay in place.
        for (const Job &job : readManifest(args[0])) {
            try {
                make(job, args[1], args[2]);
            } catch (const std::exception &e) {
                fail(args[0] + QLatin1Char(':') + QString::number(job.line) + QStringLiteral(": ") +
                     QString::fromStdString(e.what()));
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mkres: %s\n", e.what());
        return 1;
    }
    return 0;
}
