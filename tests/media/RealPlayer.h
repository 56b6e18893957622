#pragma once
// A player on the real output: the voice process built with the program.

#include "media/HelperOutput.h"
#include "media/TMediaPlayer.h"

#include <memory>

inline std::unique_ptr<TMediaPlayer> realPlayer(pikora::HelperOutput** output = nullptr)
{
    auto helper = std::make_unique<pikora::HelperOutput>(QStringLiteral(PIKORA_VOICE_PROGRAM));
    if (output)
        *output = helper.get();
    return std::make_unique<TMediaPlayer>(std::move(helper));
}
