/*
 * Drives a QObject timer whose id comes from an allocator that all TTimer instances share. Each
 * interval change kills any running timer and asks for a new one. Timer events whose id matches
 * the current one emit OnTimer.
 */
#include "components/Timer.h"

#include "content/Errors.h"

#include <QTimerEvent>

namespace pikora {

namespace {

int startSystemTimer(QObject* owner, int milliseconds)
{
    return owner->startTimer(milliseconds, Qt::PreciseTimer);
}

TTimer::Allocator g_allocator = startSystemTimer;

} // namespace

TTimer::TTimer(QObject* parent) : QObject(parent)
{
}

TTimer::~TTimer() = default;

TTimer::Allocator TTimer::setAllocator(Allocator allocator)
{
    Allocator previous = g_allocator;
    // A null argument restores the system allocator, so updateTimer never calls a null pointer.
    g_allocator = allocator ? allocator : startSystemTimer;
    return previous;
}

void TTimer::setInterval(int milliseconds)
{
    if (milliseconds == m_interval)
        return;
    m_interval = milliseconds;
    updateTimer();
}

void TTimer::updateTimer()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    if (m_interval > 0) {
        m_timerId = g_allocator(this, m_interval);
        // An id of 0 means allocation failed. m_timerId is left at 0, so isRunning reports false.
        if (m_timerId == 0)
            throw EOutOfResources(std::string(texts::NoTimers));
    }
}

void TTimer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        emit OnTimer();
    else
        QObject::timerEvent(event);
}

} // namespace pikora
