// Sound playback with QSoundEffect, which loads and plays on its own without blocking the
// event loop; the file's kind is checked first so that a wrong file says why.
#include "platform/uSound.h"

#include <QAudioDevice>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace qm {
namespace {

constexpr qsizetype kMaxTold = 256; // distinct problems remembered, so that each is told once

} // namespace

TSoundPlayer::TSoundPlayer(QObject* parent) : QObject(parent) {}

QString TSoundPlayer::FileProblem(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return tr("The sound file \"%1\" does not exist.").arg(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return tr("The sound file \"%1\" cannot be read.").arg(path);
    // A WAV file is a RIFF file of the WAVE form: "RIFF", its size, "WAVE".
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return tr("The sound file \"%1\" is not a WAV file.").arg(path);
    return {};
}

void TSoundPlayer::Play(const QString& path) {
    if (path.isEmpty()) return;
    if (const QString problem = FileProblem(path); !problem.isEmpty()) {
        Tell(problem);
        return;
    }
    if (QMediaDevices::audioOutputs().isEmpty()) {
        Tell(tr("No sound device is available, so the new-mail sound is not played."));
        return;
    }
    if (!Effect_) {
        Effect_ = new QSoundEffect(this);
        // A file that passed the check but does not decode ends in Error while loading.
        connect(Effect_, &QSoundEffect::statusChanged, this, [this] {
            if (Effect_->status() != QSoundEffect::Error) return;
            const QString file = Effect_->source().toLocalFile();
            Tell(tr("The sound file \"%1\" could not be played.").arg(file));
        });
    }
    const QUrl source = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (Effect_->source() != source) Effect_->setSource(source);
    Effect_->stop();
    Effect_->play(); // plays once loaded when it is still loading
}

void TSoundPlayer::Tell(const QString& text) {
    if (Told_.contains(text)) return;
    if (Told_.size() >= kMaxTold) Told_.clear();
    Told_.insert(text);
    if (Report_) Report_(text);
}

} // namespace qm
