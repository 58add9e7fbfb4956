#include "kiosksettings.h"
#include "pageaddress.h"
#include "serverlist.h"

#include <gtest/gtest.h>

namespace {

using List = std::vector<std::string>;

List laidOut(const std::string &list, int16_t repeat)
{
    List a{"stale"};
    ReturnUrl(list, a, repeat);
    return a;
}

TEST(ServerList, ItemsLoseTheirSurroundingSpaces)
{
    EXPECT_EQ(laidOut("  a , b,c  ", 1), (List{"a", "b", "c"}));
    EXPECT_EQ(laidOut("http://x/\t", 1), (List{"http://x/\t"})) << "only spaces are removed";
}

TEST(ServerList, TheListIsRepeatedInOrder)
{
    EXPECT_EQ(laidOut("a, b ,c", 2), (List{"a", "b", "c", "a", "b", "c"}));
    EXPECT_EQ(laidOut("a", 3), (List{"a", "a", "a"}));
}

TEST(ServerList, EmptyItemsStayAsEmptyEntries)
{
    EXPECT_EQ(laidOut("a,,b", 1), (List{"a", "", "b"}));
    EXPECT_EQ(laidOut("a,b,", 2), (List{"a", "b", "", "a", "b", ""}));
    EXPECT_EQ(laidOut("", 2), (List{"", ""}));
    EXPECT_EQ(laidOut(" ", 1), (List{""}));
}

TEST(ServerList, ARepeatBelowOneLeavesNoEntries)
{
    EXPECT_TRUE(laidOut("a,b", 0).empty());
    EXPECT_TRUE(laidOut("a,b", -3).empty());
}

TEST(PageAddress, ServerAndPageAreJoinedExactly)
{
    const List a = laidOut("http://s1/app, http://s2/", 1);
    EXPECT_EQ(pageAddress(a, 0, "start.html"), "http://s1/appstart.html");
    EXPECT_EQ(pageAddress(a, 0, "/start.html"), "http://s1/app/start.html");
    EXPECT_EQ(pageAddress(a, 1, "/x"), "http://s2//x") << "no slash is removed either";
    EXPECT_EQ(pageAddress(laidOut("", 1), 0, "file:///demo/index.html"), "file:///demo/index.html");
    EXPECT_EQ(pageAddress({}, 0, "index.html"), "index.html");
    EXPECT_EQ(pageAddress(a, 5, "index.html"), "index.html");
}

TEST(ServerList, TheEntryInUseGoesRoundTheListLaidOutAndThePagesFollowIt)
{
    KioskSettings settings;
    settings.serverList = "http://a.invalid/, http://op:secret@b.invalid/";
    settings.failureLimit = 2;
    settings.startPage = "start.html";
    settings.adminPage = "admin.html";
    settings.logoutPage = "logout.html";
    ServerList servers;
    servers.configure(settings);
    EXPECT_EQ(
        servers.entries(),
        (List{"http://a.invalid/", "http://op:secret@b.invalid/", "http://a.invalid/", "http://op:secret@b.invalid/"}));
    servers.moveToNext();
    EXPECT_EQ(servers.logoutPage(), "http://op:secret@b.invalid/logout.html");
    EXPECT_EQ(servers.shownServer(), "http://b.invalid/") << "the log and the metrics never show the password";
    servers.moveToNext();
    EXPECT_TRUE(servers.onFirst()) << "the same server as the first, laid out again";
    EXPECT_EQ(servers.index(), 2);
    servers.moveToNext();
    servers.moveToNext();
    EXPECT_EQ(servers.index(), 0);
    servers.moveToNext();
    servers.returnToFirst();
    EXPECT_EQ(servers.adminPage(), "http://a.invalid/admin.html");
    EXPECT_EQ(servers.firstStartPage(), "http://a.invalid/start.html");
}

} // namespace
