#include "lib/func.h"

#include "config/cfg.h"
#include "config/logger.h"
#include "lib/prompts.h"
#include "platform/env.h"
#include "platform/process.h"

#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

QString resource_path(const QString &relative_path)
{
    static const QString root = QString::fromStdString(plat::pathToUtf8(plat::executableDirectory()));
    return QDir::cleanPath(QDir(root).filePath(relative_path));
}

QString get_appdata_dir(const QString &name)
{
    QString base;
    if (const auto local = plat::getEnv("LOCALAPPDATA"); local && !local->empty()) {
        base = QDir(QString::fromStdString(*local)).filePath(QStringLiteral("Plumora"));
    } else if (const auto xdg = plat::getEnv("XDG_DATA_HOME"); xdg && !xdg->empty()) {
        base = QDir(QString::fromStdString(*xdg)).filePath(QStringLiteral("Plumora"));
    } else {
        base = QDir::home().filePath(QStringLiteral(".local/share/Plumora"));
    }
    const QString dir = name.isEmpty() ? base : QDir(base).filePath(name);
    QDir().mkpath(dir);
    return QDir::toNativeSeparators(dir);
}

QString custom_warning_html(const QString &message)
{
    QString padded = message;
    const int missing = 20 - message.size();
    for (int i = 0; i < missing; ++i)
        padded += QStringLiteral("&nbsp;");
    return QStringLiteral("<div height=\"64\"><br />") + padded + QStringLiteral("</div>");
}

namespace {
bool g_warningShowing = false;
}

void show_custom_warning(const QString &message)
{
    if (g_warningShowing)
        return;
    g_warningShowing = true;
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Plumora"));
    box.setWindowIcon(QIcon(resource_path(QStringLiteral("img/logo.ico"))));
    box.setTextFormat(Qt::RichText);
    box.setText(custom_warning_html(message));
    box.setIconPixmap(QPixmap(resource_path(QStringLiteral("img/logo64.png")))
                          .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    box.setStyleSheet(QStringLiteral("QMessageBox { padding: 20px; }"
                                     "QMessageBox QLabel { font-size: 13px; padding: 20px 10px 20px 10px; }"
                                     "QPushButton { min-width: 80px; padding: 6px; background-color: white;"
                                     " border: 1px solid #CCCCCC; }"));
    box.setStandardButtons(QMessageBox::NoButton);
    box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    QObject::connect(&box, &QDialog::finished, [] { g_warningShowing = false; });
    prompts::exec(box);
    g_warningShowing = false;
}

bool open_url_in_system(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        logger().warning(QStringLiteral("http/https 가 아닌 주소는 열지 않습니다 : ") + url);
        return false;
    }
    return plat::openUrl(parsed.toString(QUrl::FullyEncoded).toStdString());
}

void open_webpage(const QString &path)
{
    open_url_in_system(cfg::HOME_URL() + path);
}

void install_event_filters_recursively(QObject *target, QWidget *parent)
{
    if (!target || !parent)
        return;
    const auto widgets = parent->findChildren<QWidget *>();
    for (QWidget *w : widgets)
        w->installEventFilter(target);
}
