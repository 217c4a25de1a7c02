// The files installed beside kavro-host say what the program says: its manual page and its bash
// completion know exactly the commands and options that its help texts name, and the version
// it prints is the project's, as is the newest entry of the package's changelog.

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// Runs a program to its end and returns its standard output; the test fails on a non-zero exit.
QString output(const QString &program, const QStringList &arguments)
{
    // Standard error goes to the test's own output, so the program's messages show up in the log;
    // only standard output is returned.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // A timeout after 30 seconds or a crash also gives an empty string, which makes the caller's
    // comparison fail.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s %s failed", qPrintable(program), qPrintable(arguments.join(u' ')));
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString hostOutput(const QStringList &arguments)
{
    // KAVRO_HOST_BINARY is a string macro naming the program under test.
    return output(QStringLiteral(KAVRO_HOST_BINARY), arguments);
}

QStringList sorted(QStringList list)
{
    // Sorting and removing duplicates make lists comparable regardless of order or of how often a
    // name is mentioned.
    list.sort();
    list.removeDuplicates();
    return list;
}

// The option names a text mentions: --rate, -h. Words with an inner hyphen (kavro-host,
// hide-all, Ctrl-C) and negative numbers are not options.
QStringList optionsIn(const QString &text)
{
    // The lookbehind rejects a dash that follows a word character or another dash, so kavro-host
    // and hide-all yield nothing; a letter must follow the one or two dashes, which leaves out -5.
    // In --rate=N the capture stops before the =.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[A-Za-z][\\w-]*)"));
    QStringList names;
    for (const QRegularExpressionMatch &match : option.globalMatch(text))
        names.append(match.captured(1));
    return sorted(names);
}

// The commands the top-level help lists: the first word of each indented line of its
// "commands:" paragraph.
QStringList helpCommands(const QString &help)
{
    QStringList commands;
    bool inside = false;
    for (const QString &line : help.split(u'\n')) {
        // The heading is matched case-insensitively after trimming; an indented line such as "
        // send  Send a packet" contributes send, and the first blank or unindented line ends the
        // paragraph and the reading.
        if (line.trimmed().compare(QStringLiteral("commands:"), Qt::CaseInsensitive) == 0)
            inside = true;
        else if (inside && line.startsWith(u' ') && !line.trimmed().isEmpty())
            commands.append(line.trimmed().section(u' ', 0, 0));
        else if (inside)
            break;
    }
    return sorted(commands);
}

// A manual page read as plain text: each section's text by its name, and in the COMMANDS
// section each subsection's text by its first word, the command.
struct ManPage
{
    // Keyed by the .SH heading with its quotes removed; lines before the first heading collect
    // under the empty name.
    QMap<QString, QString> sections;
    // Keyed by the first word of each .SS heading inside COMMANDS; each text starts with its
    // heading line, so options named in the heading count too.
    QMap<QString, QString> commands;
};

ManPage readManPage(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty page, which the NAME check in initTestCase then reports.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression request(QStringLiteral("^\\.[A-Za-z]+\\s*"));
    static const QRegularExpression font(QStringLiteral("\\\\f[BIRP]"));
    ManPage page;
    QString section;
    QString command;
    for (QString line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // Font escapes and the \- escape are removed first, so option names appear as plain --name
        // for optionsIn.
        line.replace(font, QString()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        if (line.startsWith(QStringLiteral(".SH "))) {
            section = line.mid(4).remove(u'"').trimmed();
            // A new section ends any command subsection, so the lines that follow go to sections
            // again.
            command.clear();
            continue;
        }
        if (section == QStringLiteral("COMMANDS") && line.startsWith(QStringLiteral(".SS "))) {
            command = line.mid(4).remove(u'"').trimmed().section(u' ', 0, 0);
            page.commands[command] += line.mid(4) + u'\n';
            continue;
        }
        // Other requests such as .TP or .B are cut from the start of the line, while their
        // argument text stays.
        line.remove(request);
        (command.isEmpty() ? page.sections[section] : page.commands[command]) += line + u'\n';
    }
    return page;
}

// What the bash completion offers when the cursor ends words (after "kavro-host").
QStringList completions(const QStringList &words)
{
    // $0 is the completion script and $@ the words; COMP_WORDS gets kavro-host in front, so
    // COMP_CWORD=$# points at the last word, the one being completed.
    const QString script = QStringLiteral(
        "source \"$0\" && COMP_WORDS=(kavro-host \"$@\") && COMP_CWORD=$# && _kavro_host && "
        "printf '%s\\n' \"${COMPREPLY[@]}\"");
    const QString replies =
        output(QStringLiteral("bash"),
               QStringList{QStringLiteral("-c"), script, QStringLiteral(KAVRO_COMPLETION)} + words);
    // printf with no arguments still prints one newline; SkipEmptyParts drops that line along with
    // the final newline, so an empty COMPREPLY gives an empty list.
    return sorted(replies.split(u'\n', Qt::SkipEmptyParts));
}

} // namespace

class tst_InstallFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manPageCommands();
    void manPageOptions_data();
    void manPageOptions();
    void completionCommands();
    void completionOptions_data();
    void completionOptions();
    void completionValues_data();
    void completionValues();
    void version();

private:
    QString m_mainHelp;
    QStringList m_commands;
    ManPage m_manPage;
};

void tst_InstallFiles::initTestCase()
{
    m_mainHelp = hostOutput({QStringLiteral("--help")});
    m_commands = helpCommands(m_mainHelp);
    // Fewer than four commands means the help layout was not recognised, and the per-command data
    // functions would then build no rows and pass trivially; the help text is printed as the
    // failure message.
    QVERIFY2(m_commands.size() >= 4, qPrintable(m_mainHelp));
    m_manPage = readManPage(QStringLiteral(KAVRO_MAN_PAGE));
    QVERIFY(m_manPage.sections.contains(QStringLiteral("NAME")));
}

void tst_InstallFiles::manPageCommands()
{
    // QMap keys come out sorted, matching the sorted command list.
    QCOMPARE(m_manPage.commands.keys(), m_commands);
}

void tst_InstallFiles::manPageOptions_data()
{
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("documented");
    // One row compares the top-level help with the OPTIONS section, then one row per command
    // compares its help with its subsection; a command missing from the page compares with an
    // empty string.
    QTest::newRow("kavro-host") << m_mainHelp
                                << m_manPage.sections.value(QStringLiteral("OPTIONS"));
    for (const QString &command : std::as_const(m_commands))
        QTest::newRow(qPrintable(command))
            << hostOutput({command, QStringLiteral("--help")}) << m_manPage.commands.value(command);
}

void tst_InstallFiles::manPageOptions()
{
    QFETCH(QString, help);
    QFETCH(QString, documented);
    // Without this check, a help text naming no options would match an empty manual section.
    QVERIFY(!optionsIn(help).isEmpty());
    QCOMPARE(optionsIn(documented), optionsIn(help));
}

void tst_InstallFiles::completionCommands()
{
    // An empty last word stands for the cursor after a space; completing the command word offers
    // help besides the listed commands, and a lone dash offers the top-level options.
    QCOMPARE(completions({QString()}), sorted(m_commands + QStringList{QStringLiteral("help")}));
    QCOMPARE(completions({QStringLiteral("-")}), optionsIn(m_mainHelp));
}

void tst_InstallFiles::completionOptions_data()
{
    QTest::addColumn<QString>("command");
    for (const QString &command : std::as_const(m_commands))
        QTest::newRow(qPrintable(command)) << command;
}

// Every command takes --help as well as the options its help names.
void tst_InstallFiles::completionOptions()
{
    QFETCH(QString, command);
    const QString help = hostOutput({command, QStringLiteral("--help")});
    QCOMPARE(completions({command, QStringLiteral("-")}),
             sorted(optionsIn(help) + QStringList{QStringLiteral("--help")}));
}

void tst_InstallFiles::completionValues_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("offered");
    const QStringList two{QStringLiteral("pidgrid"), QStringLiteral("visual")};
    const QStringList targets = two + QStringList{QStringLiteral("pidgrid,visual")};
    // After send comes a packet type; free text after the type offers nothing, and the type is
    // still offered after --to and its value.
    QTest::newRow("send type") << QStringList{QStringLiteral("send"), QString()}
                               << QStringList{QStringLiteral("data"), QStringLiteral("init"),
                                              QStringLiteral("parameter"), QStringLiteral("save")};
    QTest::newRow("send type after --to")
        << QStringList{QStringLiteral("send"), QStringLiteral("--to"), QStringLiteral("visual"),
                       QStringLiteral("d")}
        << QStringList{QStringLiteral("data")};
    QTest::newRow("send text") << QStringList{QStringLiteral("send"), QStringLiteral("init"),
                                              QString()}
                               << QStringList{};
    QTest::newRow("post message") << QStringList{QStringLiteral("post"), QStringLiteral("check")}
                                  << QStringList{QStringLiteral("checking-off"),
                                                 QStringLiteral("checking-on")};
    // send --to offers only single targets, while simulate and replay also offer both targets
    // joined by a comma.
    QTest::newRow("send --to") << QStringList{QStringLiteral("send"), QStringLiteral("--to"),
                                              QString()}
                               << two;
    QTest::newRow("simulate --to")
        << QStringList{QStringLiteral("simulate"), QStringLiteral("--to"), QString()} << targets;
    // Bash splits --to=pid at the = into three words, and the reply is only the value; given as
    // one word, the reply repeats the --to= prefix.
    QTest::newRow("replay --to=, = breaking words")
        << QStringList{QStringLiteral("replay"), QStringLiteral("--to"), QStringLiteral("="),
                       QStringLiteral("pid")}
        << QStringList{QStringLiteral("pidgrid"), QStringLiteral("pidgrid,visual")};
    QTest::newRow("replay --to=, one word")
        << QStringList{QStringLiteral("replay"), QStringLiteral("--to=v")}
        << QStringList{QStringLiteral("--to=visual")};
    // A numeric value such as --rate's gets no completion, while a file argument completes against
    // the file system, here under the examples directory.
    QTest::newRow("a number") << QStringList{QStringLiteral("simulate"), QStringLiteral("--rate"),
                                             QString()}
                              << QStringList{};
    QTest::newRow("replay file") << QStringList{QStringLiteral("replay"), QStringLiteral("--speed"),
                                                QStringLiteral("2"),
                                                QStringLiteral(KAVRO_SOURCE_DIR "/examples/dri")}
                                 << QStringList{
                                        QStringLiteral(KAVRO_SOURCE_DIR "/examples/drive.csv")};
    QTest::newRow("help command") << QStringList{QStringLiteral("help"), QStringLiteral("s")}
                                  << QStringList{QStringLiteral("send"),
                                                 QStringLiteral("simulate"),
                                                 QStringLiteral("status"),
                                                 QStringLiteral("stream"),
                                                 QStringLiteral("subscribe")};
}

void tst_InstallFiles::completionValues()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    QCOMPARE(completions(words), sorted(offered));
}

void tst_InstallFiles::version()
{
    // The version line must match exactly, trailing newline included.
    QCOMPARE(hostOutput({QStringLiteral("--version")}),
             QStringLiteral("kavro-host " KAVRO_VERSION "\n"));
    QFile changelog(QStringLiteral(KAVRO_SOURCE_DIR "/dist/debian/changelog"));
    QVERIFY(changelog.open(QIODevice::ReadOnly));
    // The first changelog line begins with the package name and its version in parentheses; its
    // first two space-separated words must carry the same version that the program prints.
    QCOMPARE(QString::fromUtf8(changelog.readLine()).section(u' ', 0, 1),
             QStringLiteral("kavro-gauges (" KAVRO_VERSION ")"));
}

QTEST_MAIN(tst_InstallFiles)
#include "tst_installfiles.moc"
