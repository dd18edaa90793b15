// The two process-wide network mutexes exist before the game starts: the provider calls lock the one
// network doorway mutex, and the game thread's turn lock is the turn mutex, so another thread waits on it.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "multiplayer/multiplayer_services.hpp"
#include "network/network.hpp"
#include "utils/sdl_mutex.hpp"

namespace morvellian {
namespace {

/// Whether another thread can take the mutex now (it gives it back at once).
bool FreeForAnotherThread(SdlMutex &mutex)
{
	bool taken = false;
	std::thread([&] {
		taken = mutex.try_lock();
		if (taken)
			mutex.unlock();
	}).join();
	return taken;
}

TEST(ProcessMutexesTest, TheGameThreadsTurnLockIsTheTurnMutex)
{
	MultiplayerServices services;
	EXPECT_TRUE(FreeForAnotherThread(NetTurnMutex()));
	services.SetTurnThreadRunning(false);
	EXPECT_TRUE(services.IsNetMutexHeld());
	EXPECT_FALSE(FreeForAnotherThread(NetTurnMutex()));
	EXPECT_TRUE(FreeForAnotherThread(NetProviderMutex()));
	services.SetTurnThreadRunning(true);
	EXPECT_TRUE(FreeForAnotherThread(NetTurnMutex()));
}

TEST(ProcessMutexesTest, TheProviderCallsWaitOnTheProviderMutex)
{
	std::atomic<bool> passed = false;
	NetProviderMutex().lock();
	std::thread barrier([&] {
		NetworkLockBarrier();
		passed = true;
	});
	// The barrier cannot pass while the mutex is held here; it passes once it is released.
	std::this_thread::yield();
	EXPECT_FALSE(passed);
	NetProviderMutex().unlock();
	barrier.join();
	EXPECT_TRUE(passed);
}

} // namespace
} // namespace morvellian
