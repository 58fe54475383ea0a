// What reltime prints and how it ends, for intervals given and for command lines it cannot use.
#include <QProcess>

#include <gtest/gtest.h>

// Status 2 marks a command line that cannot be used. No arguments prints a usage text naming
// SECONDS, while a non-number or a non-numeric --units value prints a message prefixed "reltime:".
// After "--", each argument is an interval in seconds, negative for the past, printed as one
// phrase per line with status 0.
TEST(RelativeTimeCommand, PrintsAPhraseALineOrItsUsageAndStatusTwo)
{
    const struct {
        QStringList arguments;
        int status;
        const char* out;
        const char* errStarts;
    } cases[] = {
        {{}, 2, "", "Usage: "},
        {{"--", "-3600", "60"}, 0, "1 hour ago\n1 minute from now\n", ""},
        {{"soon"}, 2, "", "reltime: not a number of seconds: \"soon\""},
        {{"--units", "all", "60"}, 2, "", "reltime: --units wants a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess process;
        // CLI_DIR is a build-time macro naming the folder that holds the reltime binary.
        process.start(QStringLiteral(CLI_DIR "/reltime"), c.arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), c.status);
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray(c.out));
        const QByteArray err = process.readAllStandardError();
        EXPECT_TRUE(err.startsWith(c.errStarts)) << err.constData();
        if (c.status == 2 && c.arguments.isEmpty()) {
            EXPECT_TRUE(err.contains("SECONDS")) << err.constData();
        }
    }
}
