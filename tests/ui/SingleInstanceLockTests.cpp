#include <gtest/gtest.h>

#include "platform/SingleInstanceLock.h"
#include "tests/support/Artifacts.h"
#include "tests/support/ScopedEnvironment.h"

#include <chrono>
#include <thread>

// The per-user single-instance lock: one holder per lock file, whether the other holder is
// in this process or another; another user (another folder) is never in the way; a holder
// that ends gives the lock up.

namespace
{
    using Outcome = SingleInstanceLock::Outcome;
}

TEST (SingleInstanceLock, OneHolderPerUserAndTheLockEndsWithItsHolder)
{
    const auto dir = testsupport::scratchDir ("instance-lock");
    const auto userA = dir.getChildFile ("a/Tolm/instance.lock");
    const auto userB = dir.getChildFile ("b/Tolm/instance.lock");

    auto first = std::make_unique<SingleInstanceLock> (userA);
    EXPECT_EQ (first->acquire(), Outcome::acquired);
    EXPECT_TRUE (first->isHeld());
    EXPECT_EQ (first->acquire(), Outcome::acquired) << "asking again keeps it";

    SingleInstanceLock second (userA);
    EXPECT_EQ (second.acquire(), Outcome::heldElsewhere);
    EXPECT_FALSE (second.isHeld());

    // Another user's folder: not in the way.
    SingleInstanceLock otherUser (userB);
    EXPECT_EQ (otherUser.acquire(), Outcome::acquired);

    first = nullptr;
    EXPECT_EQ (second.acquire(), Outcome::acquired) << "the first holder ended";

    dir.deleteRecursively();
}

TEST (SingleInstanceLock, AnotherProcessHoldingTheFileKeepsItAndItsEndFreesIt)
{
    const auto dir = testsupport::scratchDir ("instance-lock-process");
    const auto file = dir.getChildFile ("Tolm/instance.lock");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.create());

    // flock(1) takes the same kind of lock in a process of its own (and, with --close,
    // keeps it from the command it runs).
    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { "flock", "--exclusive", "--close", file.getFullPathName(), "sleep", "20" }));

    // Until the holder has it, a lock of ours may get there first: that one lets go (and
    // flock(1), which waits, takes it) before the next one asks.
    std::unique_ptr<SingleInstanceLock> lock;
    Outcome outcome = Outcome::acquired;
    for (int i = 0; i < 500 && outcome == Outcome::acquired; ++i)
    {
        lock = nullptr;
        if (i > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        lock = std::make_unique<SingleInstanceLock> (file);
        outcome = lock->acquire();
    }
    EXPECT_EQ (outcome, Outcome::heldElsewhere);

    holder.kill();
    holder.waitForProcessToFinish (5000);
    bool freed = false;
    for (int i = 0; i < 200 && ! freed; ++i)
    {
        freed = lock->acquire() == Outcome::acquired;
        if (! freed)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_TRUE (freed) << "the lock outlived the process that held it";

    dir.deleteRecursively();
}

TEST (SingleInstanceLock, AFolderThatCannotBeMadeLeavesTheCheckUnavailable)
{
    const auto dir = testsupport::scratchDir ("instance-lock-bad");
    const auto plainFile = dir.getChildFile ("not-a-folder");
    ASSERT_TRUE (plainFile.create());

    SingleInstanceLock lock (plainFile.getChildFile ("Tolm/instance.lock"));
    EXPECT_EQ (lock.acquire(), Outcome::unavailable);
    EXPECT_FALSE (lock.isHeld());

    dir.deleteRecursively();
}

TEST (SingleInstanceLock, LivesInTheUsersRuntimeFolderOrElseTheirCache)
{
    const auto dir = testsupport::scratchDir ("instance-lock-runtime");
    {
        testsupport::ScopedEnvironment runtime ("XDG_RUNTIME_DIR", dir.getFullPathName().toRawUTF8());
        EXPECT_EQ (SingleInstanceLock::defaultLockFile(), dir.getChildFile ("Tolm/instance.lock"));
    }

    const auto cache = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache/Tolm/instance.lock");
    for (const char* value : { (const char*) nullptr, "", "relative/dir", "/no/such/folder/here" })
    {
        testsupport::ScopedEnvironment runtime ("XDG_RUNTIME_DIR", value);
        EXPECT_EQ (SingleInstanceLock::defaultLockFile(), cache) << (value != nullptr ? value : "(unset)");
    }

    dir.deleteRecursively();
}

// A holder that is ending says so in the lock file, for a launch that finds the lock
// held; a file left behind by a holder that ended says nothing.
TEST (SingleInstanceLock, AHolderThatIsEndingSaysSo)
{
    const auto dir = testsupport::scratchDir ("instance-lock-finishing");
    const auto file = dir.getChildFile ("Tolm/instance.lock");

    auto holder = std::make_unique<SingleInstanceLock> (file);
    ASSERT_EQ (holder->acquire(), Outcome::acquired);
    SingleInstanceLock launch (file);
    EXPECT_EQ (launch.acquire(), Outcome::heldElsewhere);
    EXPECT_FALSE (launch.holderIsFinishing());

    SingleInstanceLock::setProcessFinishing (true);
    EXPECT_TRUE (launch.holderIsFinishing());
    SingleInstanceLock::setProcessFinishing (false);
    EXPECT_FALSE (launch.holderIsFinishing()) << "the user kept the program open";

    SingleInstanceLock::setProcessFinishing (true);
    holder = nullptr;
    EXPECT_FALSE (launch.holderIsFinishing()) << "the holder has ended";
    EXPECT_EQ (launch.acquire(), Outcome::acquired);
    EXPECT_FALSE (launch.holderIsFinishing()) << "a new holder starts as running";
    SingleInstanceLock::setProcessFinishing (false);

    dir.deleteRecursively();
}
