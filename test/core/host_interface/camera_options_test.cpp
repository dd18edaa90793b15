/*
 * Camera options, mode, zoom and look input go in through the host functions and are read back
 * through HostGetCameraOptions, the option store or the look state. The fixture marks the core as
 * embedded and sets the current contract version before each test, because the mode and zoom calls
 * change nothing without the first and look input is dropped under too low a version. Afterwards
 * it takes the mark back and resets the first-person state. Values out of range are corrected,
 * whereas a camera value that is not finite makes the whole call void.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "first_person/first_person.hpp"
#include "engine/lifecycle.hpp"
#include "host_interface/game_thread_state.hpp"
#include "host_interface/host_api.hpp"
#include "options/options.hpp"

namespace morvellian {
namespace {

// NaN compares false with every limit, so a plain range check does not catch it.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

class CameraOptionsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		EmbeddedFlag = true;
		SetHostContractVersion(HostCurrentContractVersion);
	}
	void TearDown() override
	{
		EmbeddedFlag = false;
		ResetFirstPersonState();
	}

	static CameraOptions Read()
	{
		CameraOptions options;
		HostGetCameraOptions(&options);
		return options;
	}
};

TEST_F(CameraOptionsTest, ValuesAreClampedAndRoundedBeforeTheyAreStored)
{
	// Limits and rounding work together: 59.4 ends at the lower limit of 60, 0.84 becomes 0.8, and
	// a style of 2 is stored as 0.
	const struct {
		CameraOptions in;
		float fieldOfView, sensitivity, distance;
		uint32_t style;
	} cases[] = {
		{ { 200, 25, 0.84F, 2, 0 }, 110, 20, 0.8F, 0 },
		{ { 59.4F, 0, 10, 1, 0 }, 60, 1, 6, 1 },
		{ { 87.5F, 4.5F, 2.25F, 0, 0 }, 88, 5, 2.3F, 0 }, // halves round away from zero
	};
	for (const auto &c : cases) {
		HostSetCameraOptions(&c.in);
		const CameraOptions out = Read();
		EXPECT_FLOAT_EQ(out.fieldOfView, c.fieldOfView) << c.in.fieldOfView;
		EXPECT_FLOAT_EQ(out.mouseSensitivity, c.sensitivity) << c.in.mouseSensitivity;
		EXPECT_FLOAT_EQ(out.distance, c.distance) << c.in.distance;
		EXPECT_EQ(out.style, c.style) << c.in.style;
	}
	// The distance is kept as a whole number of tenths: 2.25 from the last case became 2.3, stored
	// as 23.
	EXPECT_EQ(*OptionsInstance().Graphics.thirdPersonDistance, 23);

	const CameraOptions flags { 90, 5, 2, 0, CameraOptionFlagFullBody | CameraOptionFlagInvertY };
	HostSetCameraOptions(&flags);
	EXPECT_EQ(Read().flags, CameraOptionFlagFullBody | CameraOptionFlagInvertY);

	// Anything not finite leaves every option as it was, the flags included.
	const CameraOptions before = Read();
	// Style 1 and flags 15 differ from what is stored, so a call that wrote some fields before
	// noticing the bad one would show.
	for (const CameraOptions bad : { CameraOptions { NaN, 5, 2, 1, 15 }, CameraOptions { 90, NaN, 2, 1, 15 },
	         CameraOptions { 90, 5, std::numeric_limits<float>::infinity(), 1, 15 } }) {
		HostSetCameraOptions(&bad);
		const CameraOptions after = Read();
		EXPECT_EQ(after.flags, before.flags);
		EXPECT_FLOAT_EQ(after.fieldOfView, before.fieldOfView);
		EXPECT_EQ(after.style, before.style);
	}
	// A null pointer only has to be survived; nothing is read back.
	HostSetCameraOptions(nullptr);
}

TEST_F(CameraOptionsTest, ModeAndZoom)
{
	// A number that names no mode selects third person.
	HostSetCameraMode(7);
	EXPECT_EQ(*OptionsInstance().Graphics.cameraMode, CameraMode::ThirdPerson);
	HostSetCameraMode(1);
	EXPECT_EQ(*OptionsInstance().Graphics.cameraMode, CameraMode::FirstPerson);
	HostSetCameraZoom(3.14F, 1);
	EXPECT_FLOAT_EQ(Read().distance, 3.1F);
	EXPECT_EQ(Read().style, 1u);
	// The bad distance also keeps style 0 from being stored.
	HostSetCameraZoom(NaN, 0);
	EXPECT_FLOAT_EQ(Read().distance, 3.1F);
	EXPECT_EQ(Read().style, 1u);

	EmbeddedFlag = false;
	HostSetCameraMode(0);
	HostSetCameraZoom(1, 0);
	EXPECT_EQ(*OptionsInstance().Graphics.cameraMode, CameraMode::FirstPerson) << "not embedded: nothing changes";
	EXPECT_FLOAT_EQ(Read().distance, 3.1F);
}

TEST_F(CameraOptionsTest, LookInputIsNormalizedAndNeedsContractSix)
{
	// Each field needs its own correction: the yaw of three half turns loses one full turn, the
	// pitch stops at its limit, forward 3 becomes 1, and the two NaN fields become 0.
	const LookInput look { LookInputFlagAngles, 3 * 3.1415927F, 2.0F, NaN, 3, NaN };
	SetHostContractVersion(5);
	HostSubmitLook(&look);
	EXPECT_EQ(HostLook.look.flags, 0u) << "ignored under contract 5";

	SetHostContractVersion(6);
	HostSubmitLook(&look);
	EXPECT_EQ(HostLook.look.flags, LookInputFlagAngles);
	EXPECT_NEAR(HostLook.look.yaw, 3.1415927F, 1e-5);
	EXPECT_FLOAT_EQ(HostLook.look.pitch, 1.308997F);
	EXPECT_FLOAT_EQ(HostLook.look.moveYaw, 0) << "the roll carries the movement yaw";
	EXPECT_FLOAT_EQ(HostLook.look.forward, 1);
	EXPECT_FLOAT_EQ(HostLook.look.right, 0);
	EXPECT_FLOAT_EQ(FirstPersonControl.aimPitch, 0) << "no game runs: the aim keeps its angles";
}

} // namespace
} // namespace morvellian
