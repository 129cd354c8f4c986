// The about box: what it shows of the running program file, the same content
// on every opening, and the support link.

#include "TAboutForm.h"
#include "TWebPhoneForm.h"
#include "TestRun.h"
#include "WindowFixture.h"

#include <QProcess>
#include <QtTest>

// Qt Test runs each private slot as a test, feeding the rows of a slot ending in _data to the slot
// of the same name without that ending.
class TestAboutForm : public QObject {
    Q_OBJECT

private slots:
    void showsProgramFileAndVersion();
    void programFileWithoutVersionGivesEmptyLabels();
    void alteredVersionTable_data();
    void alteredVersionTable();
    void programFileName_data();
    void programFileName();
    void onlyTheButtonTakesFocus();
    void sameContentOnEveryOpening();
    void linkOpensAndBoxStaysOpen();
    void desktopEntryValidates();
};

// useProgramFile is called before the box is built, because the box takes its labels from the
// program file when it is constructed. The sizes and positions checked below are exact pixels.
void TestAboutForm::showsProgramFileAndVersion()
{
    // This test program carries the same version information as the program.
    testrun::useProgramFile(QCoreApplication::applicationFilePath().toStdString());
    TAboutForm box;
    QCOMPARE(box.windowTitle(), QStringLiteral("バージョン情報"));
    QCOMPARE(box.AppLabel->text(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QCOMPARE(box.VersionInfoFileVersionLabel1->text(), QStringLiteral("1.3.3.4"));
    QVERIFY(box.VersionInfoLegalCopyrightLabel1->text().startsWith(QStringLiteral("Copyright")));
    QCOMPARE(box.Label2->text(), QStringLiteral("Quorrix"));
    QCOMPARE(box.Label1->text(), QStringLiteral("サポート"));
    QCOMPARE(box.UrlLabel->toolTip(), QStringLiteral("クリックするとアクセスします"));
    QCOMPARE(box.UrlLabel->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(box.Label2->font().pixelSize(), 21);
    QVERIFY(box.Label2->font().bold() && box.Label2->font().italic());
    QCOMPARE(box.UrlLabel->font().pixelSize(), 12);
    QVERIFY(box.UrlLabel->font().underline());
    QCOMPARE(box.size(), QSize(370, 94));
    QCOMPARE(box.Button1->geometry(), QRect(288, 64, 75, 25));
}

void TestAboutForm::programFileWithoutVersionGivesEmptyLabels()
{
    // The file named by this environment variable has no version table, so only the file name is
    // shown.
    testrun::useProgramFile(qEnvironmentVariable("QUORRIX_SAMPLE_SERVER").toStdString());
    TAboutForm box;
    QCOMPARE(box.AppLabel->text(), QStringLiteral("sample_server"));
    QCOMPARE(box.VersionInfoFileVersionLabel1->text(), QString());
    QCOMPARE(box.VersionInfoLegalCopyrightLabel1->text(), QString());
}

void TestAboutForm::alteredVersionTable_data()
{
    // Entries are given as key and value apart, so that this program holds
    // the joined "key=value" bytes only in its version table.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("alteredKey");
    QTest::addColumn<QByteArray>("alteredValue");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("copyright");
    QTest::newRow("& shown as a plain character")
        << QByteArray("LegalCopyright") << QByteArray("Copyright (C)") << QByteArray("LegalCopyright")
        << QByteArray("Copyright A&B") << QStringLiteral("1.3.3.4") << QStringLiteral("Copyright A&B");
    QTest::newRow("missing FileVersion leaves only its label empty")
        << QByteArray("FileVersion") << QByteArray("1.3.3.4") << QByteArray("FileVersioX") << QByteArray("1.3.3.4")
        << QString() << QStringLiteral("Copyright (C)");
    // The value is given as code page 932 bytes, and the box is expected to convert it to the text
    // in the version column.
    QTest::newRow("code page 932 value")
        << QByteArray("FileVersion") << QByteArray("1.3.3.4") << QByteArray("FileVersion")
        << QByteArray("\x95\x5C\x8E\xA6" "3.4") << QStringLiteral("表示3.4") << QStringLiteral("Copyright (C)");
}

// A copy of this test program with one entry of its version table altered
// in place.
void TestAboutForm::alteredVersionTable()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, alteredKey);
    QFETCH(QByteArray, alteredValue);
    QFETCH(QString, version);
    QFETCH(QString, copyright);
    // The key and value are joined at run time, so that the count below finds only the entry in
    // the version table.
    const QByteArray from = key + '=' + value;
    const QByteArray to = alteredKey + '=' + alteredValue;
    QFile self(QCoreApplication::applicationFilePath());
    QVERIFY(self.open(QIODevice::ReadOnly));
    QByteArray program = self.readAll();
    // Equal sizes keep every later byte of the program at its offset, so the copy still loads as a
    // program file.
    QCOMPARE(from.size(), to.size());
    // Exactly one match is required, so the replace changes only the version table entry.
    QCOMPARE(program.count(from), 1);
    program.replace(from, to);
    // The temporary directory, and the copy in it, is removed when the test ends.
    QTemporaryDir dir;
    QFile copy(dir.filePath(QStringLiteral("quorrix")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    QCOMPARE(copy.write(program), program.size());
    copy.close();

    testrun::useProgramFile(copy.fileName().toStdString());
    TAboutForm box;
    QCOMPARE(box.VersionInfoFileVersionLabel1->text(), version);
    QVERIFY2(box.VersionInfoLegalCopyrightLabel1->text().startsWith(copyright),
             qPrintable(box.VersionInfoLegalCopyrightLabel1->text()));
}

void TestAboutForm::programFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("directory dropped, extension kept") << QStringLiteral("/opt/q.d/quorrix.bin") << QStringLiteral("quorrix.bin");
    QTest::newRow("renamed program") << QStringLiteral("/home/u/.local/lib/quorrix/qx2") << QStringLiteral("qx2");
    QTest::newRow("long name grows to the right")
        << QStringLiteral("/some/dir/a rather long program file name.bin") << QStringLiteral("a rather long program file name.bin");
    QTest::newRow("name in the file system's encoding") << QStringLiteral("/tmp/表示ソフト.bin") << QStringLiteral("表示ソフト.bin");
}

void TestAboutForm::programFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, shown);
    // encodeName gives the path in the file system's encoding, the form in which the program would
    // receive its own path.
    testrun::useProgramFile(QFile::encodeName(path).toStdString());
    TAboutForm box;
    QCOMPARE(box.AppLabel->text(), shown);
    // The name label stays at a fixed position and widens to fit the name, while the version label
    // stays at x 96.
    QCOMPARE(box.AppLabel->pos(), QPoint(16, 40));
    QVERIFY(box.AppLabel->width() >= box.AppLabel->fontMetrics().horizontalAdvance(shown));
    QCOMPARE(box.VersionInfoFileVersionLabel1->pos(), QPoint(96, 40));
}

void TestAboutForm::onlyTheButtonTakesFocus()
{
    TAboutForm box;
    // Every child widget is checked: it may take focus only if it is Button1.
    for (const QWidget* child : box.findChildren<QWidget*>())
        QCOMPARE(child->focusPolicy() != Qt::NoFocus, child == box.Button1);
}

void TestAboutForm::sameContentOnEveryOpening()
{
    WindowFixture files;
    TWebPhoneForm form;
    // The main form's tool button opens the box through this global, so the test builds the box
    // with the form as parent.
    AboutForm = new TAboutForm(&form);
    auto snapshot = [] {
        QStringList texts;
        for (const QLabel* label : AboutForm->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    };
    const QStringList first = snapshot();
    for (int i = 0; i < 2; ++i) {
        // The zero-delay timer runs from within the event loop the tool-button click enters while
        // the box is open, and clicking Button1 closes the box so that mouseClick can return.
        QTimer::singleShot(0, AboutForm, [] { AboutForm->Button1->click(); });
        QTest::mouseClick(form.ToolButton13, Qt::LeftButton);
        QVERIFY(!AboutForm->isVisible());
        QCOMPARE(snapshot(), first);
    }
    // The form, which owns the box, is destroyed when this test ends, so the global is cleared
    // rather than left pointing at a freed box.
    AboutForm = nullptr;
}

void TestAboutForm::linkOpensAndBoxStaysOpen()
{
    QStringList opened;
    // The URL opener is replaced, so clicks only record the address and no browser starts.
    testrun::useOpenUrl([&](const std::string& address) { opened << QString::fromStdString(address); });
    TAboutForm box;
    box.show();
    QTest::mouseClick(box.UrlLabel, Qt::LeftButton);
    QTest::mouseClick(box.UrlLabel, Qt::LeftButton);
    // The opener is restored before the checks, because a failing QCOMPARE returns from the test
    // at once.
    testrun::useOpenUrl({});
    // Each of the two clicks opens the label's own text once.
    QCOMPARE(opened, (QStringList{box.UrlLabel->text(), box.UrlLabel->text()}));
    QVERIFY(box.isVisible());
}

void TestAboutForm::desktopEntryValidates()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed");
    QProcess process;
    process.start(validator, {QStringLiteral(QUORRIX_SOURCE_DIR "/data/quorrix.desktop")});
    QVERIFY(process.waitForFinished(30000));
    // Any output at all, warnings included, fails the test, not only a non-zero exit code.
    QCOMPARE(process.readAllStandardOutput() + process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitCode(), 0);
}

QTEST_MAIN(TestAboutForm)
#include "tst_aboutform.moc"
