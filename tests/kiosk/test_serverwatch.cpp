#include "formtimer.h"
#include "httpserver.h"
#include "kioskfixture.h"
#include "kiosksettings.h"
#include "serverlist.h"
#include "serverwatch.h"
#include "servicestatus.h"

#include <QSignalSpy>

namespace {

class ServerWatchTest : public RuleFixture
{
protected:
    // The servers and settings as start-up reads them; the checks on, as play leaves them.
    void start(const std::string &servers, const std::string &failure)
    {
        const KioskSettings settings =
            readSettings("web_server=" + servers + "\r\nstart_page=start.html\r\nadmin_page=admin.html\r\n", failure);
        list.configure(settings);
        watch.configure(settings);
        watch.statusChanged(ServiceStatus::Play);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            watch.tick();
    }

    FormTimer checks{0};
    ServerList list;
    ServerWatch watch{&checks, list, navigator, log};
    QSignalSpy down{&watch, &ServerWatch::serverDown};
};

TEST_F(ServerWatchTest, WithoutFailoverTheRetryStaysOnTheFirstServerAndNothingIsChecked)
{
    start("http://a.invalid/, http://b.invalid/", "");
    watch.retryStartPage();
    watch.retryStartPage();
    EXPECT_EQ(navigator.asked,
              (std::vector<std::string>{"http://a.invalid/start.html", "http://a.invalid/start.html"}));
    EXPECT_EQ(checks.interval(), 0) << "switched by the status, the checks never tick";
    EXPECT_EQ(kioskLog(), "");
}

TEST_F(ServerWatchTest, FailoverMovesToTheNextEntryAtEachRetryAndThePagesFollow)
{
    start("http://a.invalid/, http://op:secret@b.invalid/", "failover=1\r\ngeturl_failure_limit=2\r\n");
    std::string switches;
    for (const char *server : {"b", "a", "b", "a", "b"}) { // a, b, a, b, then round again
        watch.retryStartPage();
        switches += "Passaggio al server http://" + std::string(server) + ".invalid/\r\n";
    }
    EXPECT_EQ(kioskLog(), switches) << "never with the password written in it";
    EXPECT_EQ(navigator.asked.back(), "http://op:secret@b.invalid/start.html");
    EXPECT_EQ(list.adminPage(), "http://op:secret@b.invalid/admin.html");
    EXPECT_EQ(list.index(), 1);
    EXPECT_EQ(checks.interval(), 1000);
}

TEST_F(ServerWatchTest, TheChecksRunOnlyInPlayAndTheDesignsSwitchIgnoresOtherValues)
{
    start("http://a.invalid/", "watch_interval=5\r\n");
    EXPECT_TRUE(watch.checking());
    for (const int16_t code : {ServiceStatus::Pause, ServiceStatus::Play, ServiceStatus::Error}) {
        watch.statusChanged(code);
        EXPECT_EQ(watch.checking(), code == ServiceStatus::Play) << code;
    }
    watch.Serviziotesmora(2);
    EXPECT_FALSE(watch.checking());
    watch.Serviziotesmora(1);
    watch.Serviziotesmora(-1);
    EXPECT_TRUE(watch.checking());
}

TEST_F(ServerWatchTest, TheWatchCountsAServerThatTakesTheQuestionButNeverAnswersAsDown)
{
    TestHttpServer server;
    server.serveNoAnswer("/start.html");
    start(server.baseUrl(), "watch_interval=5\r\nload_timeout=2\r\n");
    ticks(4);
    EXPECT_EQ(server.requestCount("/start.html"), 0u);
    ticks(1);
    ASSERT_TRUE(requested(server, "/start.html"));
    EXPECT_EQ(server.requests().back().userAgent, "tesmora/1.0.1 (server check)");
    ticks(2);
    EXPECT_TRUE(down.isEmpty()) << "load_timeout not yet passed";
    ticks(1);
    ASSERT_EQ(down.size(), 1);
    EXPECT_EQ(down[0][0].toUrl().toString().toStdString(), server.baseUrl() + "start.html");
    EXPECT_EQ(down[0][1].toInt(), 0);
    EXPECT_EQ(down[0][2].toString(), "no answer in time");
}

TEST_F(ServerWatchTest, AnErrorStatusIsDownButAnAnswerForAServerLeftOrOutsidePlayIsOld)
{
    TestHttpServer server;
    server.serve("/start.html", "busy", 503, "text/html");
    start(server.baseUrl(), "watch_interval=5\r\n");
    ticks(5);
    ASSERT_TRUE(down.wait(10000));
    EXPECT_EQ(down[0][1].toInt(), 503);
    EXPECT_EQ(down[0][2].toString(), "Service Unavailable");

    ticks(5);
    watch.statusChanged(ServiceStatus::Pause);
    EXPECT_TRUE(requested(server, "/start.html", 2));
    EXPECT_FALSE(down.wait(1000)) << "the kiosk no longer plays";
}

TEST_F(ServerWatchTest, FailbackReturnsToTheFirstServerOnlyWhenItAnswersBelow400)
{
    TestHttpServer first;
    first.serve("/start.html", "first", 503, "text/html");
    start(first.baseUrl() + ", http://backup.invalid/", "failover=1\r\nfailback_interval=3\r\n");
    ticks(5);
    EXPECT_EQ(first.requestCount("/start.html"), 0u) << "on the first server there is no failback";
    watch.retryStartPage();
    ticks(3);
    ASSERT_TRUE(requested(first, "/start.html"));
    EXPECT_FALSE(QTest::qWaitFor([&] { return list.index() == 0; }, 1000));
    first.serve("/start.html", "first", 200, "text/html");
    ticks(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.index() == 0; }, 10000));
    EXPECT_EQ(navigator.asked.back(), first.baseUrl() + "start.html");
    EXPECT_EQ(kioskLog(),
              "Passaggio al server http://backup.invalid/\r\nRitorno al primo server " + first.baseUrl() + "\r\n");
    EXPECT_TRUE(down.isEmpty());
}

} // namespace
