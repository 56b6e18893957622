#include "media/TMediaPlayer.h"

#include "media/AudioOutput.h"
#include "media/Clip.h"
#include "media/HelperOutput.h"
#include "media/MciError.h"

#include <QFile>
#include <QTimer>

#include <new>

TMediaPlayer::TMediaPlayer(QObject* parent)
    : TMediaPlayer(std::make_unique<pikora::HelperOutput>(pikora::HelperOutput::installedProgram()), parent)
{
}

TMediaPlayer::TMediaPlayer(std::unique_ptr<pikora::AudioOutput> output, QObject* parent)
    : QObject(parent), m_output(std::move(output))
{
    connect(m_output.get(), &pikora::AudioOutput::finished, this, &TMediaPlayer::onFinished);
    connect(m_output.get(), &pikora::AudioOutput::failed, this, &TMediaPlayer::onFailed);
    // The decoder is loaded ahead of the first voice, as the voice process is
    // started, and not while the program starts up. A voice before then
    // loads it; one that cannot be loaded fails the voice's open, not this.
    QTimer::singleShot(pikora::HelperOutput::prestartMilliseconds, this, [] { pikora::loadClipDecoder(); });
}

TMediaPlayer::~TMediaPlayer()
{
    Close();
}

void TMediaPlayer::Open()
{
    Close();

    const pikora::DeviceSelection selection
        = m_deviceType == dtWaveAudio ? pikora::DeviceSelection::waveAudio : pikora::DeviceSelection::automatic;
    try {
        m_clip = std::make_unique<pikora::ClipReader>(QFile::encodeName(m_fileName).toStdString(), selection);
    } catch (const pikora::EMCIDeviceError& error) {
        m_error = error.code();
        throw;
    } catch (const std::bad_alloc&) {
        m_error = pikora::mci::OutOfMemory;
        throw pikora::EMCIDeviceError(m_error);
    }

    if (++m_lastDeviceId == 0)
        ++m_lastDeviceId;
    m_deviceId = m_lastDeviceId;
    m_mode = mpStopped;
    m_error = pikora::mci::NoError;
}

void TMediaPlayer::Play()
{
    if (!m_clip) {
        m_error = pikora::mci::InvalidDeviceId;
        return;
    }
    if (m_mode == mpPlaying)
        m_output->stop();
    m_mode = mpStopped;
    // The output reads the clip afresh from its first frame, and reports a
    // failure to play later, through onFailed().
    m_error = m_output->start(*m_clip);
    if (m_error == pikora::mci::NoError)
        m_mode = mpPlaying;
}

void TMediaPlayer::Close()
{
    if (!m_clip)
        return;
    m_output->stop();
    m_clip.reset();
    m_mode = mpNotReady;
    m_deviceId = 0;
    m_error = pikora::mci::NoError;
}

QString TMediaPlayer::ErrorMessage() const
{
    return QString::fromStdString(pikora::mciErrorText(m_error));
}

void TMediaPlayer::onFinished()
{
    if (m_mode != mpPlaying)
        return;
    m_mode = mpStopped;
    emit Notify();
}

void TMediaPlayer::onFailed(int code)
{
    if (m_mode != mpPlaying)
        return;
    m_error = code;
    m_mode = mpStopped;
    emit Notify();
}
