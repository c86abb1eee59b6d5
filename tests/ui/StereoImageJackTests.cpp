#include "app/MainComponent.h"
#include "panels/tuning/ChannelCenterPanel.h"
#include "panels/tuning/DashPositionPanel.h"
#include "tests/support/JackTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/ShellAppSupport.h"

#include <gtest/gtest.h>

// The stereo-image screens on a JACK server with eight playback ports, as a 3- or 4-way
// front on a larger interface: their output columns follow the device that is open when
// they are shown. Real time: a private server, no measurement.

TEST (StereoImageJack, OutputColumnsFollowADeviceWithEightOutputs)
{
    if (const auto why = testsupport::jackSkipReason (false); why.isNotEmpty())
        GTEST_SKIP() << why;
    shelltest::useScratchSettings();

    auto dir = testsupport::scratchDir ("stereo-image-jack");
    testsupport::JackServerProcess server (testsupport::privateServerName ("outputs8"), dir, 8);
    ASSERT_TRUE (server.start());
    testsupport::ScopedEnvironment environment ("JACK_DEFAULT_SERVER", server.getName());

    auto m = std::make_unique<MainComponent>();
    auto& manager = m->getEngine().deviceManager;
    ASSERT_EQ (testsupport::openJackDevice (manager, 2, 8), "");
    ASSERT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 8);

    auto* centre = dynamic_cast<ChannelCenterPanel*> (m->findPanel ("channelcenter"));
    auto* dashboard = dynamic_cast<DashPositionPanel*> (m->findPanel ("dashpos"));
    ASSERT_NE (centre, nullptr);
    ASSERT_NE (dashboard, nullptr);

    m->showPanel ("channelcenter");
    testsupport::runMessageLoopFor (50);
    for (auto* list : { &centre->leftList, &centre->rightList, &centre->subList })
    {
        ASSERT_EQ (list->size(), 8);
        EXPECT_EQ (list->toggle (7).getButtonText(), "Out 8");
    }

    m->showPanel ("dashpos");
    testsupport::runMessageLoopFor (50);
    EXPECT_EQ (dashboard->leftList.size(), 8);
    EXPECT_EQ (dashboard->rightList.size(), 8);

    m = nullptr;
    server.stop();
    dir.deleteRecursively();
}
