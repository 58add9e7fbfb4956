#include "httpserver.h"
#include "kioskfixture.h"
#include "pagedialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

class Fleet : public KioskFixture
{
protected:
    std::unique_ptr<frmTesmora> started(const std::string &servers, const std::string &extraData,
                                        const std::string &extraFailure = {})
    {
        writeSettings("[data]\r\n" + extraData + "web_server=" + servers
                      + "\r\nstart_page=start.html\r\nadmin_page=admin.html\r\n"
                        "shutdown_check_interval=600\r\n[failure]\r\n"
                      + extraFailure + "error_page=file:///error.html\r\n");
        auto w = makeWindow();
        w->Form_Load();
        // The test gives the seconds: these timers keep their switch but no longer fire by themselves.
        for (FormTimer *t : {w->tmrTestWebServer, w->tmrRestartApp, w->tmrIdleReset, w->tmrLoadTimeout}) {
            t->stop();
            t->setInterval(0);
        }
        return w;
    }

    static bool loaded(frmTesmora &w, const std::string &address)
    {
        return QTest::qWaitFor(
            [&] { return w.WebBrowser->url().toString().toStdString() == address && !w.page()->isLoading(); }, 30000);
    }

    static void ticks(frmTesmora &w, void (frmTesmora::*handler)(), int n)
    {
        for (int i = 0; i < n; ++i)
            (w.*handler)();
    }
};

TEST_F(Fleet, AnIdleResetEmptiesTheSessionOnceAfterAVisitorAndNeverWhileThePanelOrACountdownRuns)
{
    TestHttpServer server;
    server.serve("/start.html", "<html><body>start</body></html>", 200, "text/html");
    auto w = started(server.baseUrl(), "idle_reset=3\r\n");
    ASSERT_TRUE(loaded(*w, server.baseUrl() + "start.html"));
    const QString session = "document.cookie + '|' + localStorage.getItem('v') + '|' + sessionStorage.getItem('v')";
    evaluate(*w,
             "document.cookie = 'v=1; max-age=3600'; localStorage.setItem('v', '1'); sessionStorage.setItem('v', '1')");
    ASSERT_EQ(evaluate(*w, session).toString(), "v=1|1|1");
    ticks(*w, &frmTesmora::tmrIdleReset_Timer, 10);
    EXPECT_EQ(kioskLog(), "") << "nobody has touched the screen";

    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(w->WebBrowser->focusProxy(), &key);
    w->pitAdmin->show();
    ticks(*w, &frmTesmora::tmrIdleReset_Timer, 5);
    w->pitAdmin->hide();
    w->tmrRestartApp->setEnabled(true);
    ticks(*w, &frmTesmora::tmrIdleReset_Timer, 5);
    w->tmrRestartApp->setEnabled(false);
    ticks(*w, &frmTesmora::tmrIdleReset_Timer, 2);
    EXPECT_EQ(kioskLog(), "");
    ticks(*w, &frmTesmora::tmrIdleReset_Timer, 10);
    EXPECT_EQ(kioskLog(), "Sessione azzerata dopo 3 secondi di inattività\r\n");
    ASSERT_TRUE(loaded(*w, server.baseUrl() + "start.html"));
    EXPECT_EQ(evaluate(*w, session).toString(), "|null|null");

    // The seconds pass while a page's message box waits, inside the page's own call; a page that
    // asks again at once does not hold the reset off.
    QApplication::sendEvent(w->WebBrowser->focusProxy(), &key);
    QTimer second;
    QObject::connect(&second, &QTimer::timeout, [&] {
        if (w->pageDialog()->waiting() || w->IdleSeconds > 0)
            w->tmrIdleReset_Timer();
    });
    second.start(20);
    evaluate(*w, "setTimeout(() => { for (;;) alert('Sessione in scadenza'); }, 0)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::ranges::count(kioskLog(), '\n') == 2; }, 20000));
    ASSERT_TRUE(loaded(*w, server.baseUrl() + "start.html"));
}

TEST_F(Fleet, TheAllowListRefusesLinksAndRedirectsToOtherHostsAndLogsOnceAMinutePerHost)
{
    TestHttpServer server;
    const std::string outside = "http://localhost:" + std::to_string(server.port()) + "/other.html";
    server.serve("/start.html", "<html><body>start</body></html>", 200, "text/html");
    server.serve("/other.html", "<html><body>other</body></html>", 200, "text/html");
    server.serveRedirect("/moved", outside);
    // 256 characters: the last entry, cut to "*.bank.co", would allow another domain.
    const std::string list = "*.example.org, https://pay.example.org, " + std::string(200, 'x') + ".net, *.bank.com";
    auto w = started(server.baseUrl(), "allowed_hosts=" + list + "\r\n");
    ASSERT_TRUE(loaded(*w, server.baseUrl() + "start.html"));
    const std::string bad = "Voce troncata in allowed_hosts (oltre 255 caratteri): '*.bank.co'\r\n"
                            "Voce non valida in allowed_hosts: 'https://pay.example.org'\r\n";
    const std::string refused = "Navigazione rifiutata verso localhost: non in allowed_hosts\r\n";
    const auto go = [&](const std::string &address) {
        evaluate(*w, QString::fromStdString("location.href = '" + address + "'"));
    };
    QSignalSpy refusals(w->page(), &KioskPage::navigationRefused);
    go(outside);
    ASSERT_TRUE(QTest::qWaitFor([&] { return kioskLog() == bad + refused; }, 10000));
    go("/moved"); // refused before the other host is asked, and within the minute
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusals.size() == 2; }, 10000));
    EXPECT_EQ(server.requestCount("/moved"), 1u);
    clock.advance(61s);
    w->page()->load(QUrl(QString::fromStdString("blob:" + outside))); // a document a frame of that host made
    ASSERT_TRUE(QTest::qWaitFor([&] { return kioskLog() == bad + refused + refused; }, 10000));
    EXPECT_EQ(server.requestCount("/other.html"), 0u);
    EXPECT_EQ(evaluate(*w, "location.href").toString().toStdString(), server.baseUrl() + "start.html");

    // A page trying one made-up host after another cannot flood the log.
    for (int i = 0; i < 50; ++i)
        w->WebBrowser_NavigationRefused(QUrl(QString("http://h%1.example.com/").arg(i)));
    const auto lines = [&] { return std::ranges::count(kioskLog(), '\n'); };
    EXPECT_EQ(lines(), 4 + 19) << "localhost is one of the minute's 20";
    clock.advance(61s);
    w->WebBrowser_NavigationRefused(QUrl("http://h49.example.com/"));
    EXPECT_EQ(lines(), 4 + 20);
}

TEST_F(Fleet, MetricsAndTheEventLogFollowErrorsRecoveryStatusAndTheUpdaterLaunch)
{
    auto w = started("http://op:secret@kiosk.invalid/",
                     "metrics_file=metrics/kiosk.prom\r\nlog_events=1\r\nupdate_start=9:0\r\n");
    ticks(*w, &frmTesmora::tmrMetrics_Timer, 3);
    std::filesystem::create_directory(dir / "metrics");
    const QUrl start("http://kiosk.invalid/start.html");
    w->WebBrowser_NavigateError(start, 503, "Service Unavailable");
    w->WebBrowser_NavigateError(start, 503, "Service Unavailable");
    w->tmrRestartApp_Timer();
    w->WebBrowser_NavigateError(start, 503, "Service Unavailable"); // in a countdown of its own
    w->tmrRestartApp_Timer();
    clock.advance(5s);
    w->WebBrowser_DocumentComplete(start);
    w->tmrUpdate_Timer();
    clock.advance(60s);
    w->tmrUpdate_Timer();

    const std::string t0 = "07/12/2026 09:00:00 - ", t5 = "07/12/2026 09:00:05 - ", t65 = "07/12/2026 09:01:05 - ";
    const std::string error =
        t0 + "Errore di navigazione: http://kiosk.invalid/start.html (503) Service Unavailable\r\n";
    EXPECT_EQ(kioskLog(),
              t0 + "Stato del servizio: play\r\n" + t0 + "Impossibile scrivere metrics_file '"
                  + (dir / "metrics/kiosk.prom").string() + "' (76) Path not found\r\n" + error + t0
                  + "Stato del servizio: error\r\n" + error + t5
                  + "Pagina di nuovo caricata: http://kiosk.invalid/start.html\r\n" + t5
                  + "Stato del servizio: play\r\n" + t65 + "Avvio di tesmoraUpdate\r\n" + t65
                  + "Errore nell'avvio di tesmoraUpdate\r\n");
    const std::string metrics = readFile(dir / "metrics/kiosk.prom");
    const auto loadedAt = std::to_string(std::chrono::system_clock::to_time_t(clock.now()) - 60);
    for (const std::string sample :
         {"tesmora_kiosk_status 2", "tesmora_kiosk_navigation_errors_total 3",
          "tesmora_kiosk_server{index=\"0\",url=\"http://kiosk.invalid/\"} 1",
          "tesmora_kiosk_info{version=\"1.0.1\"} 1", "# TYPE tesmora_kiosk_navigation_errors_total counter"})
        EXPECT_NE(metrics.find("\n" + sample + "\n"), std::string::npos) << sample << " in\n" << metrics;
    EXPECT_NE(metrics.find("\ntesmora_kiosk_last_page_loaded_timestamp_seconds " + loadedAt + "\n"), std::string::npos);
}

TEST_F(Fleet, TheWatchSeesTheOutageFailoverMovesOnAndFailbackComesBackWhenTheFirstAnswersAgain)
{
    // A page that never reloads itself: only the watch can see its server go.
    auto first = std::make_unique<TestHttpServer>();
    const int port = first->port();
    const std::string firstBase = first->baseUrl();
    first->serve("/start.html", "<html><body>first</body></html>", 200, "text/html");
    TestHttpServer second;
    second.serve("/start.html", "<html><body>second</body></html>", 200, "text/html");
    // The window's own timers give the seconds.
    writeSettings(
        "[data]\r\nweb_server=" + firstBase + ", " + second.baseUrl()
        + "\r\nstart_page=start.html\r\nshutdown_check_interval=600\r\n[failure]\r\nfailover=1\r\n"
          "failback_interval=1\r\nwatch_interval=5\r\ntime_restart_exe=1\r\nerror_page=file:///error.html\r\n");
    auto w = makeWindow();
    w->Form_Load();
    ASSERT_TRUE(loaded(*w, firstBase + "start.html"));
    first.reset();
    ASSERT_TRUE(requested(second, "/start.html")) << kioskLog();
    ASSERT_TRUE(loaded(*w, second.baseUrl() + "start.html"));

    first = std::make_unique<TestHttpServer>(port);
    first->serve("/start.html", "<html><body>first again</body></html>", 200, "text/html");
    ASSERT_TRUE(loaded(*w, firstBase + "start.html")) << kioskLog();
    EXPECT_EQ(kioskLog(),
              "Passaggio al server " + second.baseUrl() + "\r\nRitorno al primo server " + firstBase + "\r\n");
    EXPECT_EQ(first->requests().at(0).userAgent, "tesmora/1.0.1 (server check)") << "the check, then the page";
    EXPECT_EQ(w->lblStatus->text(), "Service play");
}

} // namespace
