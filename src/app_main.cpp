#include "app_main.h"

#include "config/logger.h"
#include "lib/accessibility.h"
#include "lib/auto_updater.h"
#include "lib/font_manager.h"
#include "lib/func.h"
#include "lib/single.h"
#include "lib/thread.h"
#include "platform/env.h"
#include "platform/library.h"
#include "platform/memory.h"
#include "ui/login_window.h"

#include <exception>
#include <memory>

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QWebEngineProfile>

int plumora_main(int argc, char *argv[])
{
    // Before any thread: the memory of a million-recipient import or send goes back once freed.
    plat::returnLargeBlocksWhenFreed();

    // 1-2: high-DPI environment, and Qt's own binaries found first.
    plat::setEnv("QT_ENABLE_HIGHDPI_SCALING", "1");
    plat::setEnv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    {
        const std::string bin = QLibraryInfo::location(QLibraryInfo::BinariesPath).toStdString();
        const std::string path = plat::getEnv("PATH").value_or(std::string());
        plat::setEnv("PATH", bin + plat::pathListSeparator() + path);
    }

    // 3: logger.
    Logger &log = setup_logger();

    // 4: common controls; nothing depends on it succeeding.
    {
        std::string error;
        if (!plat::loadSystemLibrary("comctl32.dll", &error))
            log.error(QString::fromStdString(error));
    }

    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<LoginWindow> login;
    try {
        // 5: the application object.
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // the web engine needs it before the app
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setWindowIcon(QIcon(resource_path(QStringLiteral("img/logo.ico"))));
        a11y::install(); // the focus ring in every window, notices read out as alerts

        // 6: updates, in every instance that starts.
        if (run_auto_update()) {
            log.info(QStringLiteral("업데이트 설치 프로그램을 실행하여 현재 프로그램을 종료합니다."));
            return 0;
        }

        // 7: one instance per user.
        instance = std::make_unique<SingleInstance>(QStringLiteral("Vantoli_Plumora_UniqueKey"));
        if (instance->already_running()) {
            show_custom_warning(QStringLiteral("플루모라가 이미 실행 중입니다!"));
            return 0;
        }

        // What a run cut off during an upload left behind; only now, with no other instance running.
        removeStalePayloadFiles(get_appdata_dir(QStringLiteral("tempdata")), QDateTime::currentDateTime());

        // 8: fonts.
        FontManager::instance();
        QApplication::setFont(FontManager::get_font(12));

        // 9-10: the login window. Every view shares the default profile; its cookie policy is set
        // before the first view exists, since changing it later makes the engine reopen its cookie
        // database.
        QWebEngineProfile::defaultProfile()->setPersistentCookiesPolicy(
            QWebEngineProfile::ForcePersistentCookies);
        login = std::make_unique<LoginWindow>();
        login->show();
        log.info(QStringLiteral("플루모라 시작"));
    } catch (const std::exception &e) {
        log.critical(QStringLiteral("앱 실행 중 오류 발생 : ") + QString::fromUtf8(e.what()));
        return 0;
    } catch (...) {
        log.critical(QStringLiteral("앱 실행 중 오류 발생 : unknown error"));
        return 0;
    }

    // 11: the event loop.
    return app->exec();
}
