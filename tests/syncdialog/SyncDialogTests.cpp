#include "../recordstore/PostgresTestServer.h"
#include "../store/StoreTestSupport.h"

#include "CloudSetup.h"
#include "shell/SyncDialog.h"

#include "Cloud/FolderAppleCloud.h"
#include "Cloud/NoteRecord.h"
#include "Cloud/StoreCKCloud.h"

#include "Dispatch.h"
#include "Folders.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

namespace {

const QString FolderKey = QString::fromLatin1(DriveContainer::FolderKey);
const QString ConnectionKey = QString::fromLatin1(Container::StoreConnectionKey);

} // namespace

// The dialog over the application's own cloud: a sync folder and this computer's record store.
class SyncDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Core::Configuration configuration;
        configuration.makeAppleCloud = CloudSetup::makeAppleCloud;
        sharedTestCore(configuration);
    }
    void SetUp() override
    {
        Core::shared().setEnabledAppleCloud(true);
        cloud = std::dynamic_pointer_cast<FolderAppleCloud>(Core::shared().appleCloud());
        ASSERT_TRUE(cloud);
        static int generation = 0;
        root = TestSupport::home() + QStringLiteral("/Sync-%1").arg(++generation);
        QDir().mkpath(root);
        ASSERT_TRUE(CloudSetup::setDriveFolder(*cloud, root));
        UserDefaults::standard().removeObject(ConnectionKey);
        dialog = std::make_unique<SyncDialog>(cloud, Core::shared(), UserDefaults::standard());
    }
    void TearDown() override
    {
        dialog.reset();
        cloud->stopQuery();
        Dispatch::waitUntilIdle();
    }

    // Waits for the change under way; whether the dialog was busy meanwhile.
    bool settle()
    {
        const bool wasBusy = dialog->isBusy();
        EXPECT_TRUE(DispatchQueue::runMainUntil([&] { return !dialog->isBusy(); }, 10));
        Dispatch::waitUntilIdle();
        return wasBusy;
    }
    // True when a save reaches this computer's own store file.
    bool savesToTheLocalStore(const QString& key)
    {
        auto note = std::make_shared<Note>(key, NoteStorageInbox);
        note->setText(QStringLiteral("text"));
        note->setUpdatedOn(Clock::now());
        note->setCreatedOn(Clock::now());
        auto& relay = static_cast<StoreCKCloud&>(*cloud->ckCloud());
        std::optional<bool> saved;
        relay.saveNote(note, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(DispatchQueue::runMainUntil([&] { return saved.has_value(); }, 10));
        const auto local = Container::open(QStringLiteral("observer"),
                                           {Container::defaultSqlitePath(relay.containerIdentifier()),
                                            QStringLiteral("observer"), {}, {}});
        std::optional<bool> found;
        local->privateDatabase()->fetchRecord(RecordID{NoteRecord::recordName(NoteStorageInbox, key)},
                                              [&](auto record, Error) { found = record.has_value(); });
        EXPECT_TRUE(DispatchQueue::runMainUntil([&] { return found.has_value(); }, 10));
        return saved.value_or(false) && found.value_or(false);
    }

    std::shared_ptr<FolderAppleCloud> cloud;
    QString root;
    std::unique_ptr<SyncDialog> dialog;
};

TEST_F(SyncDialogTest, RefusalsAreShownAndLeaveThePreviousSettingsWorking)
{
    QTemporaryDir nowhere;
    const QString inside = Core::shared().documentDirectory() + QStringLiteral("/Inside");
    QDir().mkpath(inside);
    const QString unreachable = QStringLiteral("host=%1 port=5432 dbname=notes user=me").arg(nowhere.path());
    const struct {
        const char* name;
        std::function<void(SyncDialog&)> apply;
        QString shown;
        bool checkedOffTheMainThread;
    } cases[] = {
        {"a folder inside the notes", [&](SyncDialog& d) { d.applyFolder(inside); }, inside, false},
        {"a missing folder", [&](SyncDialog& d) { d.applyFolder(root + QStringLiteral("/gone")); },
         QStringLiteral("does not exist"), false},
        {"an unreachable store", [&](SyncDialog& d) { d.applyStore(unreachable); }, nowhere.path(), true},
        {"a string libpq refuses", [&](SyncDialog& d) { d.applyStore(QStringLiteral("host=")); },
         QStringLiteral("cannot be used"), true},
        {"a password", [&](SyncDialog& d) { d.applyStore(QStringLiteral("host=db password=secret")); },
         QStringLiteral("~/.pgpass"), true},
        {"a URI with a password", [&](SyncDialog& d) { d.applyStore(QStringLiteral("postgresql://me:secret@db/notes")); },
         QStringLiteral("~/.pgpass"), true},
        {"a short URI with a password", [&](SyncDialog& d) { d.applyStore(QStringLiteral("postgres://me:secret@db")); },
         QStringLiteral("~/.pgpass"), true},
        {"a file path", [&](SyncDialog& d) { d.applyStore(root + QStringLiteral("/store.sqlite")); },
         QStringLiteral("not a PostgreSQL connection string"), false},
        {"another kind of URI", [&](SyncDialog& d) { d.applyStore(QStringLiteral("mysql://me:secret@db/notes")); },
         QStringLiteral("not a PostgreSQL connection string"), false},
    };
    ASSERT_TRUE(savesToTheLocalStore(QStringLiteral("Before.txt")));
    const QString inUse = QStringLiteral("Records go to: ")
                          + Container::defaultSqlitePath(static_cast<StoreCKCloud&>(*cloud->ckCloud()).containerIdentifier());
    for (const auto& c : cases) {
        c.apply(*dialog);
        EXPECT_EQ(settle(), c.checkedOffTheMainThread) << c.name;
        // The status names the store still in use, and a store refused on opening as not in use.
        const QStringList status = dialog->statusText().split(QLatin1Char('\n'));
        EXPECT_TRUE(status.contains(inUse)) << c.name << ": " << dialog->statusText().toStdString();
        EXPECT_TRUE(!c.checkedOffTheMainThread || status.last().startsWith(QStringLiteral("Not in use: ")))
            << c.name << ": " << dialog->statusText().toStdString();
        EXPECT_FALSE(dialog->statusText().contains(QStringLiteral("secret"))) << c.name;
        EXPECT_TRUE(dialog->errorText().contains(c.shown)) << c.name << ": " << dialog->errorText().toStdString();
        EXPECT_FALSE(dialog->errorText().contains(QStringLiteral("secret"))) << c.name;
        EXPECT_EQ(cloud->container().root(), root) << c.name;
        EXPECT_EQ(UserDefaults::standard().stringForKey(FolderKey), root) << c.name;
        EXPECT_FALSE(UserDefaults::standard().objectForKey(ConnectionKey).isValid()) << c.name;
    }
    EXPECT_TRUE(savesToTheLocalStore(QStringLiteral("After.txt")));
}

TEST_F(SyncDialogTest, AcceptedChangesApplyAtOnceAndAreKept)
{
    const QString other = TestSupport::home() + QStringLiteral("/Other-") + QFileInfo(root).fileName();
    QDir().mkpath(other);
    dialog->applyFolder(other);
    settle();
    EXPECT_EQ(dialog->errorText(), QString());
    EXPECT_EQ(cloud->container().root(), other);
    EXPECT_EQ(UserDefaults::standard().stringForKey(FolderKey), other);

    const struct {
        bool on;
        QString status;
    } switches[] = {{false, QStringLiteral("Disabled")}, {true, QString()}};
    for (const auto& s : switches) {
        dialog->applyCloudSwitch(s.on);
        EXPECT_EQ(UserDefaults::standard().boolForKey(QStringLiteral("icloud")), s.on);
        EXPECT_EQ(Core::shared().enabledAppleCloud(), s.on);
        EXPECT_EQ(dialog->statusText().contains(QStringLiteral("Disabled")), !s.on) << dialog->statusText().toStdString();
    }
}

TEST_F(SyncDialogTest, TheSwitchAgreesWithTheFolderAndTheDialogCloses)
{
    UserDefaults::standard().removeObject(FolderKey);
    dialog = std::make_unique<SyncDialog>(cloud, Core::shared(), UserDefaults::standard());
    QCheckBox* syncSwitch = dialog->findChild<QCheckBox*>();
    ASSERT_TRUE(syncSwitch);
    const struct {
        const char* name;
        std::function<void()> step;
        bool checked;
        bool enabled;
    } steps[] = {
        {"no folder", [] {}, false, false},
        {"a folder chosen", [&] { dialog->applyFolder(root); }, true, true},
        {"switched off", [&] { syncSwitch->click(); }, false, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.step();
        settle();
        EXPECT_EQ(syncSwitch->isChecked(), s.checked);
        EXPECT_EQ(syncSwitch->isEnabled(), s.enabled);
        EXPECT_EQ(dialog->statusText().contains(QStringLiteral("Disabled")), !s.checked) << dialog->statusText().toStdString();
    }
    dialog->show();
    QPushButton* close = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text().remove(QLatin1Char('&')) == QStringLiteral("Close"))
            close = button;
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(SyncDialogTest, PresentingTwiceShowsTheOneDialog)
{
    SyncDialog* first = SyncDialog::present(nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(SyncDialog::present(nullptr), first);
    EXPECT_TRUE(first->isVisible());
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SyncDialog* second = SyncDialog::present(nullptr);
    ASSERT_TRUE(second);
    second->close();
}

TEST_F(SyncDialogTest, APostgresStoreIsKeptAndLeftAgainForThisComputersFile)
{
    PostgresTestBackend postgres;
    postgres.setUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString connection = PostgresTest::dsnFor(postgres.schema);
    dialog->applyStore(connection);
    EXPECT_TRUE(settle());
    EXPECT_EQ(dialog->errorText(), QString());
    EXPECT_EQ(UserDefaults::standard().stringForKey(ConnectionKey), connection);
    EXPECT_FALSE(savesToTheLocalStore(QStringLiteral("Elsewhere.txt"))) << "saves go to the database";
    EXPECT_TRUE(dialog->statusText().split(QLatin1Char('\n')).contains(QStringLiteral("Records go to: ") + connection))
        << dialog->statusText().toStdString();

    dialog->applyStore(QString());
    settle();
    EXPECT_FALSE(UserDefaults::standard().objectForKey(ConnectionKey).isValid());
    EXPECT_TRUE(savesToTheLocalStore(QStringLiteral("Home.txt")));
}

TEST(SyncStoreString, PostgresFormsAreConnectionsAndFilesStayUnderTheDataFolder)
{
    const QString data = QDir::cleanPath(Folders::data());
    const struct {
        QString store;
        QString connection;
        QString sqlitePath;
    } cases[] = {
        {QStringLiteral("host=db dbname=notes"), QStringLiteral("host=db dbname=notes"), {}},
        {QStringLiteral("postgresql://db/notes"), QStringLiteral("postgresql://db/notes"), {}},
        {QStringLiteral("POSTGRES://me@db"), QStringLiteral("POSTGRES://me@db"), {}},
        // The password is refused when the store opens, as in the key=value form.
        {QStringLiteral("postgresql://me:secret@db/notes"), QStringLiteral("postgresql://me:secret@db/notes"), {}},
        {QStringLiteral("/srv/notes/store.sqlite"), {}, QStringLiteral("/srv/notes/store.sqlite")},
        {QStringLiteral("stores/../store.sqlite"), {}, data + QStringLiteral("/store.sqlite")},
        {QStringLiteral("../store.sqlite"), {}, {}},
        {QStringLiteral("stores/../../store.sqlite"), {}, {}},
        {QStringLiteral("mysql://me:secret@db/notes"), {}, {}},
        {QStringLiteral("http://db/notes?a=b"), {}, {}},
        {QString(), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store.toStdString());
        Error error;
        const auto config = CloudSetup::storeConfig(c.store, &error);
        const bool refused = c.connection.isEmpty() && c.sqlitePath.isEmpty();
        ASSERT_EQ(config.has_value(), !refused) << error.localizedDescription().toStdString();
        if (refused) {
            EXPECT_FALSE(error.localizedDescription().isEmpty());
            EXPECT_FALSE(error.localizedDescription().contains(QStringLiteral("secret")));
            continue;
        }
        EXPECT_EQ(config->connection, c.connection);
        EXPECT_EQ(config->sqlitePath, c.sqlitePath);
    }
}

// sync-sim's store command: every answer one line, no file named after a URI.
TEST(SyncStoreString, SyncSimAnswersEachStoreInOneLine)
{
    QTemporaryDir home, working, noServer;
    QProcess sim;
    sim.setWorkingDirectory(working.path());
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start(QStringLiteral(CLI_DIR "/sync-sim"), {QStringLiteral("--home"), home.path()});
    ASSERT_TRUE(sim.waitForStarted());
    const auto ask = [&sim](const QString& command) {
        sim.write((command + QLatin1Char('\n')).toUtf8());
        while (!sim.canReadLine())
            if (!sim.waitForReadyRead(30000))
                return QStringLiteral("no answer");
        return QString::fromUtf8(sim.readLine()).trimmed();
    };
    const struct {
        QString store;
        QString answerStart;
    } cases[] = {
        {QStringLiteral("postgresql://me:secret@localhost/notes"), QStringLiteral("error")},
        {QStringLiteral("postgres://me:secret@localhost"), QStringLiteral("error")},
        // libpq says why over two lines.
        {QStringLiteral("host=%1 dbname=notes").arg(noServer.path()), QStringLiteral("error")},
        {QStringLiteral("sqlite://store"), QStringLiteral("error")},
        {QStringLiteral("../outside.sqlite"), QStringLiteral("error")},
        {QStringLiteral("mine.sqlite"), QStringLiteral("ok")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store.toStdString());
        const QString answer = ask(QStringLiteral("store ") + c.store);
        EXPECT_TRUE(answer.startsWith(c.answerStart)) << answer.toStdString();
        EXPECT_FALSE(answer.contains(QStringLiteral("secret"))) << answer.toStdString();
        const QString status = ask(QStringLiteral("status"));
        EXPECT_TRUE(status.startsWith(QStringLiteral("ok"))) << "the answer ran over one line";
        // A store refused on opening is said not to be in use; records never go to it unsaid.
        EXPECT_EQ(status.contains(QStringLiteral("Not in use: ")), c.answerStart == QLatin1String("error"))
            << status.toStdString();
        EXPECT_FALSE(status.contains(QStringLiteral("secret"))) << status.toStdString();
    }
    EXPECT_TRUE(ask(QStringLiteral("status"))
                    .contains(QStringLiteral("Records go to: ") + home.path() + QStringLiteral("/.local/share/brindlewick/mine.sqlite")));
    sim.closeWriteChannel();
    EXPECT_TRUE(sim.waitForFinished(20000));
    EXPECT_TRUE(QDir(working.path()).isEmpty());
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/.local/share/brindlewick/mine.sqlite")));
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/.local/share/outside.sqlite")));
}

TEST_F(SyncDialogTest, APostgresAddressOpensTheSameStoreAsItsPairs)
{
    PostgresTestBackend postgres;
    postgres.setUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    // The test server's key=value pairs as the query of a postgresql:// address.
    QStringList query;
    for (const QString& pair : PostgresTest::dsn().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        query.append(pair.section(QLatin1Char('='), 0, 0) + QLatin1Char('=')
                     + QString::fromLatin1(QUrl::toPercentEncoding(pair.section(QLatin1Char('='), 1))));
    query.append(QStringLiteral("options=") + QString::fromLatin1(QUrl::toPercentEncoding(
                                                   QStringLiteral("-c search_path=") + postgres.schema)));
    const QString address = QStringLiteral("postgresql:///?") + query.join(QLatin1Char('&'));
    dialog->applyStore(address);
    EXPECT_TRUE(settle());
    EXPECT_EQ(dialog->errorText(), QString());
    EXPECT_EQ(UserDefaults::standard().stringForKey(ConnectionKey), address);
    EXPECT_FALSE(savesToTheLocalStore(QStringLiteral("Addressed.txt"))) << "saves go to the database";
    // The address's options reached the server: the store is in the schema they name.
    EXPECT_EQ(PostgresTest::admin("SELECT count(*) FROM pg_tables WHERE schemaname = $1 AND tablename = 'meta'",
                                  {postgres.schema})
                  .integer(0, 0),
              1);
    dialog->applyStore(QString());
    settle();
}
