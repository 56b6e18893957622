/*
 * Opens the named clip with automatic device selection, then plays it.
 */
#include "media/Voice.h"

#include "media/TMediaPlayer.h"

void voice(TMediaPlayer& player, const QString& fileName)
{
    player.setDeviceType(TMediaPlayer::dtAutoSelect);
    player.setFileName(fileName);
    player.Open();
    player.Play();
}
