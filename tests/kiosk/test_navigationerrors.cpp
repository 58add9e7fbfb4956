#include "formtimer.h"
#include "kioskfixture.h"
#include "kiosksettings.h"
#include "navigationerrors.h"
#include "servicestatus.h"

#include <QSignalSpy>

namespace {

using namespace std::chrono_literals;

class NavigationErrorsTest : public RuleFixture
{
protected:
    NavigationErrorsTest()
    {
        QObject::connect(&status, &ServiceStatus::changed, &errors, &NavigationErrors::statusChanged);
    }

    // The settings as start-up reads them; the status play, as start-up leaves it.
    void start(const std::string &data, const std::string &failure)
    {
        errors.configure(readSettings(data, failure));
        status.change(ServiceStatus::Play);
    }
    void fail(const char *address, int statusCode = 0) { errors.navigateError(QUrl(address), statusCode, {}); }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            errors.countdownTick();
    }
    QString label() const { return labels.isEmpty() ? QString() : labels.last()[0].toString(); }

    ServiceStatus status{log};
    FormTimer countdown{0};
    NavigationErrors errors{&countdown, navigator, status, counts, log, clock};
    QSignalSpy labels{&errors, &NavigationErrors::labelChanged};
    QSignalSpy retries{&errors, &NavigationErrors::countdownEnded};
};

TEST_F(NavigationErrorsTest, AnErrorShowsTheErrorPageThenTheCountdownCountsDownToARetry)
{
    start("", "time_restart_exe=3\r\nerror_page=http://kiosk.invalid/error.html\r\n");
    fail("http://kiosk.invalid/start.html", 503);
    EXPECT_EQ(navigator.asked, (std::vector<std::string>{"http://kiosk.invalid/error.html"}));
    EXPECT_EQ(status.applied(), ServiceStatus::Error);
    EXPECT_TRUE(errors.countdownRunning());
    EXPECT_TRUE(labels.isEmpty()) << "the countdown's text follows a tick later";

    ticks(1);
    EXPECT_EQ(label(), "Service error 3");
    fail("http://kiosk.invalid/error.html"); // a further error continues the running countdown
    EXPECT_EQ(errors.countdown(), 2);
    ticks(1);
    EXPECT_EQ(label(), "Service error 2");
    EXPECT_EQ(retries.size(), 0);
    ticks(1);
    EXPECT_EQ(label(), "Service error 1");
    EXPECT_EQ(retries.size(), 1);
    EXPECT_FALSE(errors.countdownRunning());
    EXPECT_EQ(errors.countdown(), 3);
    EXPECT_EQ(status.applied(), ServiceStatus::Error) << "the countdown changes no status";
}

TEST_F(NavigationErrorsTest, TheCountdownReadsItsLengthAgainAfterEachUse)
{
    start("", "time_restart_exe=1\r\nerror_page=x\r\n");
    fail("http://kiosk.invalid/start.html");
    writeSettings("[failure]\r\ntime_restart_exe=4\r\n");
    ticks(1);
    EXPECT_EQ(label(), "Service error 1");
    EXPECT_EQ(errors.countdown(), 4);
    // A value that cannot be used falls back to 1 with one log line, and the kiosk goes on.
    writeSettings("[failure]\r\ntime_restart_exe=0\r\n");
    fail("http://kiosk.invalid/start.html");
    ticks(4);
    EXPECT_EQ(errors.countdown(), 1);
    EXPECT_EQ(kioskLog(), "Valore non valido per time_restart_exe: '0', uso il valore 1\r\n");
}

TEST_F(NavigationErrorsTest, AFailingErrorPageShowsTheKiosksOwnTextInsteadOfLooping)
{
    start("", "error_page=http://kiosk.invalid/error.html\r\n");
    fail("http://kiosk.invalid/start.html");
    fail("http://kiosk.invalid/error.html", 404);
    EXPECT_EQ(navigator.asked, (std::vector<std::string>{"http://kiosk.invalid/error.html", "<own text>"}));
    fail("data:text/html,own", 0); // the own text failing too is not shown again
    EXPECT_EQ(navigator.asked.size(), 2u);
    EXPECT_TRUE(errors.countdownRunning());

    // The countdown's retry asks for a page of the service: its failure asks for the error page again.
    navigator.Navigate("http://kiosk.invalid/start.html");
    fail("http://kiosk.invalid/start.html");
    EXPECT_EQ(navigator.asked.back(), "http://kiosk.invalid/error.html");
}

TEST_F(NavigationErrorsTest, WithoutAnErrorPageTheKiosksOwnTextIsShown)
{
    start("", "");
    fail("http://kiosk.invalid/start.html");
    EXPECT_EQ(navigator.asked, (std::vector<std::string>{"<own text>"}));
    EXPECT_TRUE(navigator.showsBuiltInErrorText());
}

TEST_F(NavigationErrorsTest, TheEventLogTellsEachErrorOnceACountdownAndTheRecovery)
{
    start("log_events=1\r\n", "time_restart_exe=1\r\nerror_page=file:///error.html\r\n");
    const char *start = "http://op:secret@kiosk.invalid/start.html";
    errors.navigateError(QUrl(start), 503, "Service Unavailable");
    errors.navigateError(QUrl(start), 503, "Service Unavailable");
    errors.documentComplete(QUrl("file:///error.html")); // the error page is no recovery
    ticks(1);
    errors.navigateError(QUrl(start), 503, "Service Unavailable"); // in a countdown of its own
    ticks(1);
    navigator.Navigate(start);
    clock.advance(5s);
    errors.documentComplete(QUrl(start));
    errors.documentComplete(QUrl(start));

    const std::string t0 = "07/12/2026 09:00:00 - ", t5 = "07/12/2026 09:00:05 - ";
    const std::string error = "Errore di navigazione: http://kiosk.invalid/start.html (503) Service Unavailable\r\n";
    EXPECT_EQ(kioskLog(),
              t0 + "Stato del servizio: play\r\n" + t0 + error + t0 + "Stato del servizio: error\r\n" + t0 + error + t5
                  + "Pagina di nuovo caricata: http://kiosk.invalid/start.html\r\n");
    EXPECT_EQ(status.applied(), ServiceStatus::Error) << "the design keeps the error status until a restart";
    EXPECT_EQ(errors.errorCount(), 3u);
    EXPECT_EQ(errors.lastPageLoaded(), clock.now());
}

TEST_F(NavigationErrorsTest, WithServerChecksOrMetricsALoadedPageBringsPlayBackButNotDuringTheCountdown)
{
    start("metrics_file=kiosk.prom\r\n", "error_page=file:///error.html\r\n");
    fail("http://kiosk.invalid/start.html");
    navigator.Navigate("http://kiosk.invalid/start.html");
    errors.documentComplete(QUrl("http://kiosk.invalid/start.html"));
    EXPECT_EQ(status.applied(), ServiceStatus::Error) << "the countdown still runs";
    ticks(1);
    errors.documentComplete(QUrl("http://kiosk.invalid/start.html"));
    EXPECT_EQ(status.applied(), ServiceStatus::Play);
}

} // namespace
