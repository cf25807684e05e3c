// The new-mail sound: WAV files started through Qt Multimedia and left to play; the program
// never waits on them.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class QSoundEffect;

namespace qm {

class TSoundPlayer : public QObject {
    Q_OBJECT
public:
    // Where problems go (the log and the status bar); each is told once.
    using TReport = std::function<void(const QString&)>;

    explicit TSoundPlayer(QObject* parent = nullptr);
    void SetReport(TReport report) { Report_ = std::move(report); }

    // Starts the file and returns at once; an empty name plays nothing. A missing file, a
    // file that is not WAV or no sound device is reported, and nothing plays.
    void Play(const QString& path);

    // Why the file cannot be played (it is missing, unreadable or not WAV), or empty.
    static QString FileProblem(const QString& path);

private:
    void Tell(const QString& text);

    TReport Report_;
    QSoundEffect* Effect_ = nullptr; // made with the first sound: it opens the audio output
    QSet<QString> Told_;
};

} // namespace qm
