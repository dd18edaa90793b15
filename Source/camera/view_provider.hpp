#pragma once
// Camera view providers: each turns one frame's camera input (the hero's state and the camera settings)
// into a camera: where the eye is, where it looks, its field of view and whether the hero's body is drawn.
// The 3D view code owns the providers, fills their input each frame and uses their output.
#include <cstdint>
#include <string_view>

#include "camera/camera_math.hpp"

namespace morvellian {

/// One frame's camera input: the fields the third-person provider reads, in record order.
struct ViewCameraInput {
	float elapsedSeconds = 0; ///< negative counts as 0
	float heroX = 0;          ///< tiles
	float heroZ = 0;
	float groundHeight = 0;
	float yaw = 0; ///< the user's, radians
	float pitch = 0;
	float heroFacing = 0; ///< as a yaw
	uint8_t heroMoving = 0;
	float heroSpeed = 0;
	float fieldOfView = 70;        ///< degrees
	uint8_t style = 0;             ///< third person: 0 over the shoulder, 1 orbit chase
	float distance = 2.2F;         ///< tiles
	float shoulderOffset = 0;      ///< signed: the side to shift to
	float ceilingHeight = 1e9F;    ///< above the hero; the eye stays 0.1 below it
	PointBlockedTest pointBlocked; ///< may be empty
};

/// A provider's result; it starts from every field zero and a field of view of 70.
struct ViewCamera {
	Vec3 eye;
	float yaw = 0;
	float pitch = 0;
	float fieldOfView = 70;
	uint8_t bodyVisible = 0;
	uint8_t firstPersonFlag = 0; ///< a flag only the first-person provider sets
	uint8_t firstPerson = 0;
	uint8_t thirdPerson = 0; ///< pointer rays then start at the look-at depth less 0.35 tiles
	Vec3 lookAt;
	float distance = 0; ///< from the head, tiles
	float extra = 0;    ///< a value neither provider sets
	uint8_t extraSet = 0;
};

class ViewProvider {
public:
	virtual ~ViewProvider() = default;
	[[nodiscard]] virtual std::string_view Name() const = 0;
	/// Called when the view becomes active.
	virtual void Begin(const ViewCameraInput &input) = 0;
	virtual ViewCamera Update(const ViewCameraInput &input) = 0;

	// Shared by both providers.
	/// Neither provider takes the pointer over.
	[[nodiscard]] virtual bool TakesPointer() const { return false; }
	/// The view's render parameters, filled from one value.
	virtual void SetRenderParameters(float value) { renderValue_ = value; }
	/// Neither provider asks for extra render passes.
	[[nodiscard]] virtual int ExtraRenderPasses() const { return 0; }
	void SetDefaultRenderParameters() { SetRenderParameters(DefaultRenderValue); }
	[[nodiscard]] float RenderValue() const { return renderValue_; }

	static constexpr float DefaultRenderValue = 1;

private:
	float renderValue_ = DefaultRenderValue;
};

/// The third-person camera: behind and above the hero at the input distance, shifted to a shoulder in the
/// "Over the shoulder" style, swinging behind a running hero in the "Orbit chase" style, pulled in at
/// once where a wall is in the way and eased back out when the way clears.
class ThirdPersonView final : public ViewProvider {
public:
	[[nodiscard]] std::string_view Name() const override { return "third-person"; }
	void Begin(const ViewCameraInput &input) override;
	ViewCamera Update(const ViewCameraInput &input) override;

	static constexpr float MinPitch = -1.2217306F; ///< -70 degrees
	static constexpr float MaxPitch = 0.5235988F;  ///< +30 degrees
	static constexpr float MinDistance = 0.8F;
	static constexpr float MaxDistance = 6;

private:
	float smoothedDistance_ = 0;
	float smoothedShoulder_ = 0;
	float smoothedYaw_ = 0;
	bool initialized_ = false;
};

} // namespace morvellian
