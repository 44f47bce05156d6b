// The Standalone's input mute: off with no input device (no feedback banner), on when an input
// opens, and the user's choice kept until the input closes or opens again.
#include "plugin/InputMuteFollower.h"

#include <gtest/gtest.h>

using namespace kelto::morva;

TEST(InputMuteFollower, MutesOnlyWhileAnInputIsOpenAndKeepsTheUsersChoice)
{
    juce::AudioDeviceManager devices; // no device opened: no input
    juce::Value mute(true);
    InputMuteFollower follower(devices, mute);
    EXPECT_FALSE(static_cast<bool>(mute.getValue())) << "nothing to mute, so no warning";

    follower.follow(true);
    EXPECT_TRUE(static_cast<bool>(mute.getValue())) << "an input opens muted";
    mute = false;
    follower.follow(true);
    EXPECT_FALSE(static_cast<bool>(mute.getValue())) << "the user's unmute holds while the input stays open";

    follower.follow(false);
    follower.follow(true);
    EXPECT_TRUE(static_cast<bool>(mute.getValue())) << "an input opened again starts muted";
}
