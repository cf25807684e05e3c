// The new-mail sound's player: files it cannot play are reported once, and playing never
// waits for the sound.
#include "platform/uSound.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qm;

namespace {

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// A valid WAV file of 0.1 s of silence, 8 kHz mono 8-bit.
QByteArray Wav() {
    const QByteArray samples(800, char(0x80));
    auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    auto le16 = [](quint16 v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); };
    return "RIFF" + le32(36 + quint32(samples.size())) + "WAVE" + "fmt " + le32(16) + le16(1) +
           le16(1) + le32(8000) + le32(8000) + le16(1) + le16(8) + "data" +
           le32(quint32(samples.size())) + samples;
}

} // namespace

class SoundTest : public QObject {
    Q_OBJECT
private slots:
    void FileProblems() {
        QTemporaryDir dir;
        const QString wav = dir.filePath("ok.wav"), text = dir.filePath("notes.wav"),
                      empty = dir.filePath("empty.wav"), missing = dir.filePath("gone.wav");
        Write(wav, Wav());
        Write(text, "This is not a sound at all.\n");
        Write(empty, "");
        QVERIFY(TSoundPlayer::FileProblem(wav).isEmpty());
        QVERIFY(TSoundPlayer::FileProblem(text).contains("is not a WAV file"));
        QVERIFY(TSoundPlayer::FileProblem(empty).contains("is not a WAV file"));
        QVERIFY(TSoundPlayer::FileProblem(missing).contains("does not exist"));
        QVERIFY(TSoundPlayer::FileProblem(dir.path()).contains("cannot be read"));
    }

    // Each problem is told once, however often the sound is asked for; an empty name is
    // silence, not a problem.
    void ProblemsAreToldOnce() {
        QTemporaryDir dir;
        const QString text = dir.filePath("notes.wav");
        Write(text, "not a sound");
        QStringList told;
        TSoundPlayer player;
        player.SetReport([&](const QString& problem) { told << problem; });
        player.Play("");
        QVERIFY(told.isEmpty());
        for (int i = 0; i < 3; ++i) {
            player.Play(text);
            player.Play(dir.filePath("gone.wav"));
        }
        QCOMPARE(told.size(), 2);
        QVERIFY(told[0].contains("notes.wav"));
        QVERIFY(told[1].contains("gone.wav"));
    }

    // A good file starts (or, with no sound device here, is reported once) and Play returns.
    void GoodFileStartsWithoutWaiting() {
        QTemporaryDir dir;
        const QString wav = dir.filePath("ok.wav");
        Write(wav, Wav());
        QStringList told;
        TSoundPlayer player;
        player.SetReport([&](const QString& problem) { told << problem; });
        player.Play(wav);
        player.Play(wav);
        QTest::qWait(300);
        QVERIFY2(told.size() <= 1, qPrintable(told.join("; ")));
        for (const QString& problem : told)
            QVERIFY(problem.contains("No sound device") || problem.contains("could not be played"));
    }
};

QTEST_MAIN(SoundTest)
#include "SoundTest.moc"
