// The application's own wiring, over loopback sockets: the settings reach
// the relay, the relay's reports reach the rendezvous state, and the
// router's address is written into invitations until the service speaks.

#include "app/application.h"
#include "harness.h"
#include "platform/settingsstore.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using fixtures::Hex;
using fixtures::OwnInfo;
using fixtures::Patch;
using fixtures::ReferenceInvitation;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;

namespace {

// An application as a headless run makes it, its login server a fake one,
// no router asked, and its settings in a folder of the test's own.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_store.isValid());
        platform::UseSettingsFolder(m_store.path());
    }
    void TearDown() override { platform::UseSettingsFolder(QString()); }

    void Store(const QString& key, const QString& text)
    {
        QSettings(m_store.filePath(QStringLiteral("Tesmarin.conf")), QSettings::IniFormat)
            .setValue(QStringLiteral("Ostrel/") + key, text);
    }

    // Started on five loopback ports that it really holds: a base found free
    // can still be taken by another test process first, which "Cannot
    // Listen" tells, and the next base is tried.
    void Start(app::LoginOverride login)
    {
        for (int attempt = 0; attempt < 20 && !application; ++attempt) {
            app::Environment environment;
            environment.login = login;
            environment.listenBase = testing_support::findListenBase();
            environment.router.enabled = false;
            ASSERT_NE(environment.listenBase, 0);
            auto started = std::make_unique<app::Application>(environment);
            started->LoadSettings();
            started->Start();
            if (!started->Log().Lines().join(u'\n').contains(QStringLiteral("Cannot Listen")))
                application = std::move(started);
        }
        ASSERT_TRUE(application) << "no five free loopback ports";
    }

    // A client through the login port, its channel open end to end.
    std::unique_ptr<Client> Connect()
    {
        auto client = std::make_unique<Client>(quint16(application->Environment().listenBase));
        EXPECT_TRUE(login.waitForConnections(1));
        EXPECT_TRUE(client->waitConnected());
        EXPECT_TRUE(waitFor([&] { return application->Log().Lines().contains(QStringLiteral("Channel #1 Created")); }));
        return client;
    }

    // Sends frame from the client and returns it as the server got it.
    QByteArray Send(Client& client, const QByteArray& frame)
    {
        const qsizetype before = login.received(0).size();
        client.socket.write(frame);
        EXPECT_TRUE(login.waitForBytes(0, before + frame.size()));
        return login.received(0).mid(before);
    }

    // Five ports from base, the login server the fake one, no router.
    app::Environment heldEnvironment(qint32 base) const
    {
        app::Environment environment;
        environment.login = {QStringLiteral("127.0.0.1"), login.port()};
        environment.listenBase = base;
        environment.router.enabled = false;
        return environment;
    }

    void ServerSays(Client& client, const QByteArray& frame)
    {
        const qsizetype before = client.data.size();
        login.conn(0)->write(frame);
        ASSERT_TRUE(client.waitForBytes(before + frame.size()));
    }

    FakeServer login;
    std::unique_ptr<app::Application> application;

private:
    QTemporaryDir m_store;
};

TEST_F(ApplicationTest, TheRoutersAddressIsWrittenUntilTheServiceSpeaks)
{
    Start({QStringLiteral("127.0.0.1"), login.port()});
    auto client = Connect();
    app::RendezvousState& rendezvous = application->Rendezvous();
    QSignalSpy handedOver(&rendezvous, &app::RendezvousState::ForwardInvitation);

    application->Settings().ReplacePort().Save(44431);
    rendezvous.RouterReportedAddress(Hex("CB 00 71 07"));
    EXPECT_EQ(application->Log().Lines().last(), QStringLiteral("Determined IP Address: 203.0.113.7 (from router)"));
    EXPECT_EQ(Send(*client, ReferenceInvitation()),
              Patch(Patch(ReferenceInvitation(), 75, "CB 00 71 07"), 83, "AD 8F"));
    ASSERT_TRUE(waitFor([&] { return handedOver.count() == 1; }));
    EXPECT_EQ(handedOver.at(0).at(0).value<QList<qint32>>(), QList<qint32>{44431});

    // The service's address replaces the router's, and a later router
    // answer changes nothing.
    ServerSays(*client, OwnInfo("C6 33 64 09"));
    EXPECT_EQ(application->Log().Lines().last(), QStringLiteral("Determined IP Address: 198.51.100.9"));
    EXPECT_EQ(rendezvous.Source(), app::AddressSource::Service);
    const QStringList before = application->Log().Lines();
    rendezvous.RouterReportedAddress(Hex("CB 00 71 08"));
    EXPECT_EQ(application->Log().Lines(), before);
    EXPECT_EQ(Send(*client, ReferenceInvitation()),
              Patch(Patch(ReferenceInvitation(), 75, "C6 33 64 09"), 83, "AD 8F"));
}

TEST_F(ApplicationTest, TheStoredSettingsHoldFromTheStartAndTheEnvironmentOverTheLoginServer)
{
    // The stored server's port with the environment's host: the stored host
    // is never looked up.
    Store(QStringLiteral("LoginServer"), QStringLiteral("aim.example.org:") + QString::number(login.port()));
    Store(QStringLiteral("ReplacePort"), QStringLiteral("5000"));
    Store(QStringLiteral("ForwardPort"), QStringLiteral("0"));
    Start({QStringLiteral("127.0.0.1"), 0});
    EXPECT_EQ(application->LoginPortLeadsTo().host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(application->LoginPortLeadsTo().port, login.port());
    EXPECT_EQ(application->Rendezvous().ReplacePort(), 5000);
    EXPECT_FALSE(application->Rendezvous().Forwarding());

    auto client = Connect();
    EXPECT_EQ(Send(*client, ReferenceInvitation()), Patch(ReferenceInvitation(), 83, "13 88"));

    // A server chosen later leads the next connection there, the
    // environment's host still in force.
    FakeServer other;
    application->Settings().LoginServer().Save(app::ServerAddress{QStringLiteral("aim.example.org"), other.port()});
    EXPECT_EQ(application->LoginPortLeadsTo().port, other.port());
    Client second(quint16(application->Environment().listenBase));
    EXPECT_TRUE(other.waitForConnections(1));
}

} // namespace

namespace {

// A port another program holds at start-up is reported, tried again at the
// interval and, once freed, listened on and logged; the start-up lines stay
// as they are, and nothing is tried after the end of the run.
TEST_F(ApplicationTest, APortHeldAtStartUpIsTriedAgainUntilItOpens)
{
    const qint32 base = testing_support::findListenBase();
    ASSERT_NE(base, 0);
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(QHostAddress::LocalHost, quint16(base + 1)));

    app::Application held(heldEnvironment(base));
    held.SetListenRetryInterval(std::chrono::milliseconds(50));
    QSignalSpy cannot(&held, &app::Application::CannotListen);
    QSignalSpy listening(&held, &app::Application::ListeningOnPort);
    held.LoadSettings();
    held.Start();
    const QString cannotLine = QStringLiteral("Cannot Listen on Port %1").arg(base + 1);
    if (held.Log().Lines().count() != 2 || held.Log().Lines().first() != cannotLine)
        GTEST_SKIP() << "another test took one of the ports: " << held.Log().Lines().join(u'|').toStdString();
    EXPECT_EQ(held.Log().Lines(), (QStringList{cannotLine, QStringLiteral("Sockets Listening")}));
    ASSERT_EQ(cannot.count(), 1);
    EXPECT_EQ(cannot.at(0).at(0).toInt(), base + 1);
    EXPECT_EQ(held.UnopenedPorts(), QList<qint32>{base + 1});

    // Still held: tried and not opened, nothing said. A failed retry
    // leaves no trace to wait on: four retry intervals in which no line and
    // no report may come while the port stays taken.
    testing_support::settle(200);
    EXPECT_EQ(held.Log().Lines().count(), 2);
    EXPECT_EQ(listening.count(), 0);

    holder.reset();
    ASSERT_TRUE(waitFor([&] { return listening.count() == 1; }, 5000));
    EXPECT_EQ(listening.at(0).at(0).toInt(), base + 1);
    EXPECT_TRUE(held.ListeningPorts().contains(base + 1));
    EXPECT_EQ(held.Log().Lines().last(), QStringLiteral("Listening on Port %1").arg(base + 1));
    EXPECT_TRUE(held.UnopenedPorts().isEmpty());
    testing_support::settle(200); // no second report for a port that listens: nothing to wait on
    EXPECT_EQ(listening.count(), 1);

    // A client on the port that opened late reaches a slot as any other.
    Client late{quint16(base + 1)};
    EXPECT_TRUE(late.waitForClose()) << "slot 1 holds no server yet, so the request is refused";
}

TEST_F(ApplicationTest, AfterTheEndOfTheRunNoPortIsTriedAgain)
{
    const qint32 base = testing_support::findListenBase();
    ASSERT_NE(base, 0);
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(QHostAddress::LocalHost, quint16(base)));
    app::Application held(heldEnvironment(base));
    held.SetListenRetryInterval(std::chrono::milliseconds(20));
    QSignalSpy listening(&held, &app::Application::ListeningOnPort);
    held.Start();
    held.Stop();
    holder.reset();
    // Ten retry intervals in which the freed port may not be taken; a retry
    // that never comes leaves nothing to wait on.
    testing_support::settle(200);
    EXPECT_EQ(listening.count(), 0);
    EXPECT_FALSE(held.ListeningPorts().contains(base));
}

// The application writes the change of the login server to the log, once
// per change; the start-up read and a save of the same server log nothing.
TEST_F(ApplicationTest, AChangeOfTheLoginServerIsLoggedOnce)
{
    Store(QStringLiteral("LoginServer"), QStringLiteral("aim.example.org:5190"));
    Start({});
    const qsizetype before = application->Log().Lines().size();
    app::LoginServerSetting& server = application->Settings().LoginServer();
    server.Save(app::ServerAddress{QStringLiteral("aim.example.org"), 5190});
    EXPECT_EQ(application->Log().Lines().size(), before) << "the same server";
    server.Save(app::ServerAddress{QStringLiteral("other.example"), 5191});
    EXPECT_EQ(application->Log().Lines().last(), QStringLiteral("Login Server Set to other.example:5191"));
    application->Settings().ReplacePort().Save(5000);
    application->Settings().ForwardPort().Save(false);
    EXPECT_EQ(application->Log().Lines().size(), before + 1) << "no lines for the other settings";
    EXPECT_EQ(application->LoginPortLeadsTo().host, QStringLiteral("other.example"));
}

} // namespace
