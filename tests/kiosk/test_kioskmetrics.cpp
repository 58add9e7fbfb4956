#include "formtimer.h"
#include "kioskfixture.h"
#include "kioskmetrics.h"
#include "kiosksettings.h"
#include "navigationerrors.h"
#include "serverlist.h"
#include "servicestatus.h"

namespace {

using namespace std::chrono_literals;

class KioskMetricsTest : public RuleFixture
{
protected:
    void start(const std::string &file)
    {
        KioskSettings settings;
        settings.serverList = "http://op:secret@kiosk.invalid/";
        settings.metricsFile = file;
        settings.errorPage = "file:///error.html";
        servers.configure(settings);
        errors.configure(settings);
        metrics.configure(settings);
        QObject::connect(&status, &ServiceStatus::statusApplied, &metrics, &KioskMetrics::write);
        QObject::connect(&status, &ServiceStatus::changed, &errors, &NavigationErrors::statusChanged);
    }
    std::string written() const { return readFile(dir / "metrics/kiosk.prom"); }

    FormTimer timer{0};
    FormTimer countdown{0};
    ServerList servers;
    ServiceStatus status{log};
    NavigationErrors errors{&countdown, navigator, status, counts, log, clock};
    KioskMetrics metrics{&timer, dir.path(), log, status, errors, servers};
};

TEST_F(KioskMetricsTest, TheFiguresFollowTheStatusTheErrorsAndTheLoadsAndAFailureIsLoggedOnce)
{
    start("metrics/kiosk.prom");
    EXPECT_TRUE(timer.isEnabled());
    for (int i = 0; i < 3; ++i)
        metrics.write();
    EXPECT_EQ(kioskLog(),
              "Impossibile scrivere metrics_file '" + (dir / "metrics/kiosk.prom").string()
                  + "' (76) Path not found\r\n");

    std::filesystem::create_directory(dir / "metrics");
    status.change(ServiceStatus::Play);
    EXPECT_NE(written().find("\ntesmora_kiosk_status 2\n"), std::string::npos) << "written at once";
    EXPECT_NE(written().find("\ntesmora_kiosk_last_page_loaded_timestamp_seconds 0\n"), std::string::npos);
    const QUrl start("http://kiosk.invalid/start.html");
    errors.navigateError(start, 503, "Service Unavailable");
    errors.navigateError(start, 503, "Service Unavailable");
    EXPECT_NE(written().find("\ntesmora_kiosk_status 4\n"), std::string::npos);
    navigator.Navigate(start.toString().toStdString());
    clock.advance(5s);
    errors.documentComplete(start);
    metrics.write();

    const std::string text = written();
    const auto loadedAt = std::to_string(std::chrono::system_clock::to_time_t(clock.now()));
    for (const std::string &sample : std::vector<std::string>{
             "tesmora_kiosk_navigation_errors_total 2", "tesmora_kiosk_last_page_loaded_timestamp_seconds " + loadedAt,
             "tesmora_kiosk_server{index=\"0\",url=\"http://kiosk.invalid/\"} 1",
             "tesmora_kiosk_info{version=\"1.0.1\"} 1", "# TYPE tesmora_kiosk_navigation_errors_total counter"})
        EXPECT_NE(text.find("\n" + sample + "\n"), std::string::npos) << sample << " in\n" << text;
    EXPECT_EQ(std::ranges::count(kioskLog(), '\n'), 1) << "the failure once, and no line for the success";
}

TEST_F(KioskMetricsTest, WithoutTheSettingNothingIsWritten)
{
    start("");
    status.change(ServiceStatus::Play);
    metrics.write();
    EXPECT_FALSE(timer.isEnabled());
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{});
}

} // namespace
