// reltime: prints the phrase for each interval in seconds (negative ones lie in the past), one a
// line; an interval with nothing to say prints an empty line. With no interval, the usage and
// status 2.
#include "RTTimeIntervalFormatter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// Prints the message to standard error after a "reltime:" prefix and returns 2, the same status as
// the usage case, so every bad input ends the run with 2.
int fail(const QString& message)
{
    QTextStream(stderr) << "reltime: " << message << '\n';
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Phrases time intervals in words."));
    parser.addHelpOption();
    const QCommandLineOption locale(QStringLiteral("locale"), QStringLiteral("Language of the idioms."), QStringLiteral("L"));
    const QCommandLineOption idioms(QStringLiteral("idioms"), QStringLiteral("Say \"yesterday\", \"next week\" where the language can."));
    const QCommandLineOption abbreviated(QStringLiteral("abbreviated"), QStringLiteral("Abbreviate the unit names."));
    const QCommandLineOption approximate(QStringLiteral("approximate"), QStringLiteral("Say \"about\" when units are left out."));
    const QCommandLineOption units(QStringLiteral("units"), QStringLiteral("Most units to show; 0 shows all."), QStringLiteral("N"), QStringLiteral("1"));
    parser.addOptions({locale, idioms, abbreviated, approximate, units});
    parser.addPositionalArgument(QStringLiteral("seconds"), QStringLiteral("Intervals; put -- before negative ones."), QStringLiteral("SECONDS…"));
    // Handles --help and unknown options itself, exiting before any interval is read.
    parser.process(application);
    // With no interval, the help text goes to standard error rather than standard output, and the
    // status is 2.
    if (parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << parser.helpText();
        return 2;
    }

    RTTimeIntervalFormatter formatter;
    // Without --locale, the formatter keeps its own default locale.
    if (parser.isSet(locale))
        formatter.setLocale(QLocale(parser.value(locale)));
    formatter.setUsesIdiomaticDeicticExpressions(parser.isSet(idioms));
    formatter.setUsesAbbreviatedCalendarUnits(parser.isSet(abbreviated));
    formatter.setUsesApproximateQualifier(parser.isSet(approximate));
    bool ok = false;
    // --units defaults to "1", so a single unit is shown unless it is given; a value such as "two"
    // fails here before any interval is printed.
    const qulonglong count = parser.value(units).toULongLong(&ok);
    if (!ok)
        return fail(QStringLiteral("--units wants a whole number, not \"%1\"").arg(parser.value(units)));
    formatter.setNumberOfSignificantUnits(count);

    QTextStream out(stdout);
    // Intervals are read and printed in order, so a bad one stops the run after the lines for
    // those before it have already gone out; for example, "60 x" prints one line, then fails.
    for (const QString& argument : parser.positionalArguments()) {
        const double seconds = argument.toDouble(&ok);
        if (!ok)
            return fail(QStringLiteral("not a number of seconds: \"%1\"").arg(argument));
        // A phrase that comes back empty still prints its newline, keeping one line per interval.
        out << formatter.stringForTimeInterval(seconds) << '\n';
    }
    return 0;
}
