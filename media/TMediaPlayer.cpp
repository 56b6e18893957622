#include "media/TMediaPlayer.h"

#include "media/AudioOutput.h"
#include "media/Clip.h"
#include "media/HelperOutput.h"
#include "media/MciError.h"

#include <QFile>

#include <new>

TMediaPlayer::TMediaPlayer(QObject *parent)
    : TMediaPlayer(std::make_unique<pikora::HelperOutput>(pikora::HelperOutput::installedProgram()), parent)
{
}

TMediaPlayer::TMediaPlayer(std::unique_ptr<pikora::AudioOutput> output, QObject *parent)
    : QObject(parent)
    , output_(std::move(output))
{
    connect(output_.get(), &pikora::AudioOutput::finished, this, &TMediaPlayer::onFinished);
    connect(output_.get(), &pikora::AudioOutput::failed, this, &TMediaPlayer::onFailed);
}

TMediaPlayer::~TMediaPlayer()
{
    Close();
}

void TMediaPlayer::Open()
{
    Close();

    const pikora::DeviceSelection selection =
        deviceType_ == dtWaveAudio ? pikora::DeviceSelection::waveAudio : pikora::DeviceSelection::automatic;
    try {
        clip_ = std::make_unique<pikora::ClipReader>(QFile::encodeName(fileName_).toStdString(), selection);
    } catch (const pikora::EMCIDeviceError &error) {
        error_ = error.code();
        throw;
    } catch (const std::bad_alloc &) {
        error_ = pikora::mci::OutOfMemory;
        throw pikora::EMCIDeviceError(error_);
    }

    if (++lastDeviceId_ == 0)
        ++lastDeviceId_;
    deviceId_ = lastDeviceId_;
    mode_ = mpStopped;
    error_ = pikora::mci::NoError;
}

void TMediaPlayer::Play()
{
    if (!clip_) {
        error_ = pikora::mci::InvalidDeviceId;
        return;
    }
    if (mode_ == mpPlaying)
        output_->stop();
    mode_ = mpStopped;
    // The output reads the clip afresh from its first frame, and reports a
    // failure to play later, through onFailed().
    error_ = output_->start(*clip_);
    if (error_ == pikora::mci::NoError)
        mode_ = mpPlaying;
}

void TMediaPlayer::Close()
{
    if (!clip_)
        return;
    output_->stop();
    clip_.reset();
    mode_ = mpNotReady;
    deviceId_ = 0;
    error_ = pikora::mci::NoError;
}

QString TMediaPlayer::ErrorMessage() const
{
    return QString::fromStdString(pikora::mciErrorText(error_));
}

void TMediaPlayer::onFinished()
{
    if (mode_ != mpPlaying)
        return;
    mode_ = mpStopped;
    emit Notify();
}

void TMediaPlayer::onFailed(int code)
{
    if (mode_ != mpPlaying)
        return;
    error_ = code;
    mode_ = mpStopped;
    emit Notify();
}
